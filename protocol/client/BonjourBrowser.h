#pragma once

#include "protocol/client/ServiceBrowser.h"
#include "protocol/support/Protected.h"
#include "protocol/wire/Endpoint.h"

#include <asio/any_io_executor.hpp>
#include <asio/strand.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// Finds the computers that run the receiver on the local network, by the id each one puts in
// its service's TXT record, and reports them with the browse's state through one callback.
// It only reports: it connects to nothing and changes no pairing record.
class BonjourBrowser {
  public:
    struct State {
        // Cases in their order; `failed` carries the platform's description of the error.
        enum class Kind { failed, idle, browsing, denied };
        Kind kind = Kind::idle;
        std::string description;

        static State failed(std::string description) { return State{Kind::failed, std::move(description)}; }
        static State idle() { return State{Kind::idle, {}}; }
        static State browsing() { return State{Kind::browsing, {}}; }
        static State denied() { return State{Kind::denied, {}}; }

        friend bool operator==(const State&, const State&) = default;
    };

    // Computer id (16 lower-case hex digits) to the endpoints where it was seen, sorted by text.
    using Computers = std::map<std::string, std::vector<Endpoint>>;
    // Runs on the browser's queue, never two at a time.
    using UpdateCallback = std::function<void(const Computers&, const State&)>;

    // Every callback is delivered on `queue` (made serial here). Nothing starts yet.
    BonjourBrowser(const asio::any_io_executor& queue, bool peerToPeer, ServiceBrowserFactory factory);
    BonjourBrowser(const BonjourBrowser&) = delete;
    BonjourBrowser& operator=(const BonjourBrowser&) = delete;
    // Stops a running browse.
    ~BonjourBrowser();

    // (Re)starts browsing with this callback. The first callback comes with the first update.
    void start(UpdateCallback callback);
    // Once it returns, the stopped browse never calls its callback again (a callback running on
    // another thread is waited for). Nothing when not browsing.
    void stop();

    bool peerToPeer() const { return peerToPeer_; }

    // "host:port", an IPv6 host in brackets.
    static std::string description(const Endpoint& endpoint);

  private:
    class Browse;
    struct Current {
        std::shared_ptr<ServiceBrowser> browser;
        std::shared_ptr<Browse> browse;
    };

    asio::strand<asio::any_io_executor> queue_;
    const bool peerToPeer_;
    const ServiceBrowserFactory factory_;
    Protected<std::optional<Current>> current_;
};

} // namespace vantorel
