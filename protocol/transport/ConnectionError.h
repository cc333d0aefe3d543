#pragma once

#include <exception>
#include <string>

namespace vantorel {

// Every connection-level failure of the transport and of its users. Only `failed` carries a
// text (the description of the underlying error); the other cases have no message of their own.
class ConnectionError : public std::exception {
  public:
    enum class Kind {
        failed,
        closed,
        timeout,
        unauthenticatedFailure,
        removed,
        declined,
        localNetworkDenied,
        unsupportedVersion,
        protocolViolation,
    };

    static ConnectionError failed(std::string text) { return ConnectionError(Kind::failed, std::move(text)); }
    static ConnectionError closed() { return ConnectionError(Kind::closed); }
    static ConnectionError timeout() { return ConnectionError(Kind::timeout); }
    static ConnectionError unauthenticatedFailure() { return ConnectionError(Kind::unauthenticatedFailure); }
    static ConnectionError removed() { return ConnectionError(Kind::removed); }
    static ConnectionError declined() { return ConnectionError(Kind::declined); }
    static ConnectionError localNetworkDenied() { return ConnectionError(Kind::localNetworkDenied); }
    static ConnectionError unsupportedVersion() { return ConnectionError(Kind::unsupportedVersion); }
    static ConnectionError protocolViolation() { return ConnectionError(Kind::protocolViolation); }

    // The error that stands for any failure: itself; protocolViolation for Noise, frame and
    // decoding errors; closed for a cancelled operation; failed with the description otherwise.
    static ConnectionError from(std::exception_ptr error);

    Kind kind() const noexcept { return kind_; }
    // The text of `failed`; empty for every other case.
    const std::string& text() const noexcept { return text_; }
    // The text of `failed`, the case name otherwise.
    const char* what() const noexcept override;

    friend bool operator==(const ConnectionError& a, const ConnectionError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_;
    }

  private:
    explicit ConnectionError(Kind kind, std::string text = {}) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

} // namespace vantorel
