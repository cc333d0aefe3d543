#pragma once

#include "protocol/wire/Endpoint.h"

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantorel {

// One DNS-SD browse for a service type, with every service found resolved to an address, a port
// and its TXT record. Live on Avahi (platform/linux); tests drive a fake.
class ServiceBrowser {
  public:
    struct Parameters {
        std::string type;
        std::optional<std::string> domain; // nothing: the default domains
        bool includePeerToPeer = false;
    };

    struct Error {
        // The DNS-SD error code, when the failure has one.
        std::optional<std::int32_t> dnsServiceError;
        std::string description;
    };

    // DNS-SD's "policy denied" (kDNSServiceErr_PolicyDenied): the system refuses local-network access.
    static constexpr std::int32_t policyDenied = -65570;

    struct State {
        enum class Kind { setup, ready, waiting, failed, cancelled };
        Kind kind = Kind::setup;
        Error error; // waiting and failed
    };

    struct Result {
        Endpoint endpoint;
        // Nothing when the result came without a TXT record.
        std::optional<std::map<std::string, std::string>> txt;
    };

    using StateHandler = std::function<void(const State&)>;
    // Always the whole current set of results.
    using ResultsHandler = std::function<void(const std::vector<Result>&)>;

    virtual ~ServiceBrowser() = default;

    // Handlers may be set or cleared at any time; a cleared handler is not called afterwards.
    virtual void setStateUpdateHandler(StateHandler handler) = 0;
    virtual void setResultsChangedHandler(ResultsHandler handler) = 0;
    // Begins browsing; every handler runs on the queue, one at a time.
    virtual void start(const asio::any_io_executor& queue) = 0;
    // Stops for good; nothing is reported afterwards but `cancelled`.
    virtual void cancel() = 0;
};

using ServiceBrowserFactory =
    std::function<std::unique_ptr<ServiceBrowser>(const ServiceBrowser::Parameters&)>;

} // namespace vantorel
