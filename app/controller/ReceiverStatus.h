#pragma once

#include <cstdint>

namespace vantorel {

// The receiver server's state as the windows show it. Only `listening` carries a value: the
// bound port.
class ReceiverStatus {
  public:
    enum class Kind { listening, stopped, starting, failed };

    constexpr ReceiverStatus() = default;

    static constexpr ReceiverStatus listening(std::uint16_t port) { return {Kind::listening, port}; }
    static constexpr ReceiverStatus stopped() { return {Kind::stopped, 0}; }
    static constexpr ReceiverStatus starting() { return {Kind::starting, 0}; }
    static constexpr ReceiverStatus failed() { return {Kind::failed, 0}; }

    constexpr Kind kind() const { return kind_; }
    constexpr bool isListening() const { return kind_ == Kind::listening; }
    // The listening port; 0 in every other state.
    constexpr std::uint16_t port() const { return port_; }

    friend constexpr bool operator==(ReceiverStatus, ReceiverStatus) = default;

  private:
    constexpr ReceiverStatus(Kind kind, std::uint16_t port) : kind_(kind), port_(port) {}

    Kind kind_ = Kind::stopped;
    std::uint16_t port_ = 0;
};

} // namespace vantorel
