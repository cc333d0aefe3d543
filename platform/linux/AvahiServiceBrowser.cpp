/*
 * Browses for services of one type through the Avahi daemon and tells handlers on an asio executor
 * about state changes and the resolved services. Session owns the Avahi objects; its callbacks
 * keep a map of announced services with their resolvers and report results as whole lists, not as
 * changes. Delivery posts that news and is shared with the queued work, so it can outlive the
 * browser. start() sets the queue before it begins the session, because news without a queue is
 * dropped. cancel() ends the session, and with it the poll's thread, before it announces
 * `cancelled`.
 */
#include "platform/linux/AvahiServiceBrowser.h"

#include <asio/post.hpp>
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <net/if.h>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace vantorel {

// Hands Avahi's news to the queue; the handlers in place when a delivery runs get it.
class AvahiServiceBrowser::Delivery : public std::enable_shared_from_this<Delivery> {
  public:
    void setStateHandler(StateHandler handler) {
        std::lock_guard guard(lock_);
        stateHandler_ = std::move(handler);
    }
    void setResultsHandler(ResultsHandler handler) {
        std::lock_guard guard(lock_);
        resultsHandler_ = std::move(handler);
    }
    void setQueue(const asio::any_io_executor& queue) {
        std::lock_guard guard(lock_);
        queue_ = queue;
    }

    void state(State state) {
        post([self = shared_from_this(), state = std::move(state)] {
            StateHandler handler;
            {
                // The handler is copied under the lock but called without it, so it may itself set
                // handlers or cancel the browser; the mutex is not recursive.
                std::lock_guard guard(self->lock_);
                // After the cancel only `cancelled` itself is told.
                if (self->cancelled_ && state.kind != State::Kind::cancelled) {
                    return;
                }
                handler = self->stateHandler_;
            }
            if (handler) {
                handler(state);
            }
        });
    }

    void results(std::vector<Result> results) {
        post([self = shared_from_this(), results = std::move(results)] {
            ResultsHandler handler;
            {
                std::lock_guard guard(self->lock_);
                if (self->cancelled_) {
                    return;
                }
                handler = self->resultsHandler_;
            }
            if (handler) {
                handler(results);
            }
        });
    }

    void cancelled() {
        {
            std::lock_guard guard(lock_);
            // Set before the state is posted, so ordinary news still in the queue falls silent
            // while `cancelled` passes the check in state().
            cancelled_ = true;
        }
        state(State{State::Kind::cancelled, {}});
    }

  private:
    template <typename Work> void post(Work work) {
        std::optional<asio::any_io_executor> queue;
        {
            std::lock_guard guard(lock_);
            queue = queue_;
        }
        // Without a queue the work is dropped: a cancel() before start() reaches no handler.
        if (queue) {
            asio::post(*queue, std::move(work));
        }
    }

    std::mutex lock_;
    StateHandler stateHandler_;
    ResultsHandler resultsHandler_;
    std::optional<asio::any_io_executor> queue_;
    // Never cleared: a browser serves one browse and cannot be reused after cancel().
    bool cancelled_ = false;
};

// The Avahi objects of one browse. Everything but the constructor and destructor runs on the
// poll's thread, in Avahi's callbacks.
class AvahiServiceBrowser::Session {
  public:
    Session(const Parameters& parameters, std::shared_ptr<Delivery> delivery)
        : parameters_(parameters), delivery_(std::move(delivery)) {}

    // Starts the poll's thread; reports a failure to start as `failed`.
    void begin() {
        // Runs on the caller's thread. avahi_client_new may call clientChanged before it returns,
        // but the poll's thread is started last, so callbacks and this method never touch the
        // fields at the same time.
        poll_ = avahi_threaded_poll_new();
        if (poll_ == nullptr) {
            failed(AVAHI_ERR_NO_MEMORY);
            return;
        }
        int error = 0;
        // NO_FAIL: without a daemon the client waits for one instead of failing.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                                   &Session::clientChanged, this, &error);
        if (client_ == nullptr) {
            failed(error);
            return;
        }
        if (avahi_threaded_poll_start(poll_) < 0) {
            failed(AVAHI_ERR_FAILURE);
        }
    }

    // Must not run on the poll's thread, which it joins. Resolvers and browser go before the
    // client, since avahi_client_free frees whatever still hangs on it and would leave
    // dropBrowse() with dead pointers; the poll goes last because the client uses it.
    ~Session() {
        if (poll_ != nullptr) {
            avahi_threaded_poll_stop(poll_); // the callbacks have ended when it returns
        }
        dropBrowse();
        if (client_ != nullptr) {
            avahi_client_free(client_);
        }
        if (poll_ != nullptr) {
            avahi_threaded_poll_free(poll_);
        }
    }

  private:
    using Key = std::tuple<AvahiIfIndex, AvahiProtocol, std::string, std::string, std::string>;
    // `resolver` is null once resolving has failed or when it could not be created; `resolved` is
    // empty until an address is known, and such a service is left out of the results.
    struct Service {
        AvahiServiceResolver* resolver = nullptr;
        std::optional<Result> resolved;
    };

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context) {
        static_cast<Session*>(context)->clientChanged(client, state);
    }

    void clientChanged(AvahiClient* client, AvahiClientState state) {
        switch (state) {
        // These states differ in the host name's registration, which browsing does not need.
        // Passing from one to another, such as REGISTERING to RUNNING, finds browser_ set and
        // neither browses nor reports `ready` twice.
        case AVAHI_CLIENT_S_RUNNING:
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            if (browser_ == nullptr) {
                // Called from avahi_client_new too, before client_ is set.
                browser_ = avahi_service_browser_new(
                    client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, parameters_.type.c_str(),
                    parameters_.domain ? parameters_.domain->c_str() : nullptr, AvahiLookupFlags(0),
                    &Session::serviceChanged, this);
                if (browser_ == nullptr) {
                    failed(avahi_client_errno(client));
                    return;
                }
                delivery_->state(State{State::Kind::ready, {}});
            }
            break;
        case AVAHI_CLIENT_CONNECTING:
            // No daemon (yet, or any more): its objects are gone; wait for it to come back.
            if (dropBrowse()) {
                delivery_->results({});
            }
            delivery_->state(
                State{State::Kind::waiting, Error{std::nullopt, avahi_strerror(AVAHI_ERR_NO_DAEMON)}});
            break;
        case AVAHI_CLIENT_FAILURE:
            if (dropBrowse()) {
                delivery_->results({});
            }
            failed(avahi_client_errno(client));
            break;
        }
    }

    static void serviceChanged(::AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                               AvahiBrowserEvent event, const char* name, const char* type,
                               const char* domain, AvahiLookupResultFlags, void* context) {
        auto* self = static_cast<Session*>(context);
        switch (event) {
        case AVAHI_BROWSER_NEW:
            self->serviceAppeared(Key{interface, protocol, name, type, domain});
            break;
        case AVAHI_BROWSER_REMOVE:
            self->serviceGone(Key{interface, protocol, name, type, domain});
            break;
        case AVAHI_BROWSER_FAILURE:
            self->dropBrowse();
            self->failed(avahi_client_errno(self->client()));
            break;
        case AVAHI_BROWSER_ALL_FOR_NOW:
        case AVAHI_BROWSER_CACHE_EXHAUSTED:
            break;
        }
    }

    void serviceAppeared(const Key& key) {
        // emplace() keeps the old entry for a known key, so a second resolver would be left with
        // nobody to free it.
        if (services_.contains(key)) {
            return;
        }
        const auto& [interface, protocol, name, type, domain] = key;
        // The address family of the announcement: a service seen over IPv4 and IPv6 gives both.
        AvahiServiceResolver* resolver = avahi_service_resolver_new(
            client(), interface, protocol, name.c_str(), type.c_str(), domain.c_str(), protocol,
            AvahiLookupFlags(0), &Session::serviceResolved, this);
        // The answer arrives in a later callback, when the entry is in place. A null resolver is
        // stored as well, and the service then stays unresolved until it is removed.
        services_.emplace(key, Service{resolver, std::nullopt});
    }

    void serviceGone(const Key& key) {
        const auto found = services_.find(key);
        if (found == services_.end()) {
            return;
        }
        // Read before the erase: a service without a result was not in the last list, so its going
        // is no news.
        const bool wasReported = found->second.resolved.has_value();
        if (found->second.resolver != nullptr) {
            avahi_service_resolver_free(found->second.resolver);
        }
        services_.erase(found);
        if (wasReported) {
            reportResults();
        }
    }

    static void serviceResolved(AvahiServiceResolver* resolver, AvahiIfIndex interface,
                                AvahiProtocol protocol, AvahiResolverEvent event, const char* name,
                                const char* type, const char* domain, const char*,
                                const AvahiAddress* address, std::uint16_t port, AvahiStringList* txt,
                                AvahiLookupResultFlags, void* context) {
        auto* self = static_cast<Session*>(context);
        const auto found = self->services_.find(Key{interface, protocol, name, type, domain});
        if (found == self->services_.end() || found->second.resolver != resolver) {
            return;
        }
        Service& service = found->second;
        if (event == AVAHI_RESOLVER_FOUND && address != nullptr) {
            // The resolver stays open, so a later change of address, port or TXT data comes back
            // here and overwrites the result.
            service.resolved = Result{Endpoint{hostText(interface, *address), port}, txtRecord(txt)};
        } else {
            // The service stays listed without an address until the browser removes it.
            avahi_service_resolver_free(resolver);
            // Null keeps serviceGone() and dropBrowse() from freeing it again.
            service.resolver = nullptr;
            // exchange() returns the former result: if there was none, the reported list is
            // unchanged and nothing is sent.
            if (!std::exchange(service.resolved, std::nullopt)) {
                return;
            }
        }
        self->reportResults();
    }

    // fe80::1 seen on eth0 becomes "fe80::1%eth0". The mask keeps the top two bits of the second
    // byte, so fe80 to febf count as link-local (0xbf & 0xc0 is 0x80) and fec0 does not. Without
    // an interface name the bare address is returned.
    static std::string hostText(AvahiIfIndex interface, const AvahiAddress& address) {
        char text[AVAHI_ADDRESS_STR_MAX] = {};
        avahi_address_snprint(text, sizeof text, &address);
        std::string host = text;
        // A link-local IPv6 address is only usable with its interface.
        const bool linkLocal = address.proto == AVAHI_PROTO_INET6 && address.data.ipv6.address[0] == 0xfe &&
                               (address.data.ipv6.address[1] & 0xc0) == 0x80;
        char name[IF_NAMESIZE] = {};
        if (linkLocal && interface > 0 && if_indextoname(static_cast<unsigned>(interface), name) != nullptr) {
            host += "%";
            host += name;
        }
        return host;
    }

    // Keys as written; a key without "=" has an empty value; the first of a repeated key counts.
    static std::map<std::string, std::string> txtRecord(AvahiStringList* list) {
        std::map<std::string, std::string> record;
        for (AvahiStringList* entry = list; entry != nullptr; entry = avahi_string_list_get_next(entry)) {
            const auto* bytes = reinterpret_cast<const char*>(avahi_string_list_get_text(entry));
            const std::string text(bytes, avahi_string_list_get_size(entry));
            if (text.empty()) {
                continue;
            }
            // Only the first "=" splits: "path=a=b" gives key "path" and value "a=b".
            const auto equals = text.find('=');
            if (equals == std::string::npos) {
                record.emplace(text, std::string());
            } else {
                record.emplace(text.substr(0, equals), text.substr(equals + 1));
            }
        }
        return record;
    }

    // Sends a full snapshot in key order. A service seen on two interfaces or address families has
    // two keys and can appear twice.
    void reportResults() {
        std::vector<Result> results;
        for (const auto& [key, service] : services_) {
            if (service.resolved) {
                results.push_back(*service.resolved);
            }
        }
        delivery_->results(std::move(results));
    }

    // Whether any result had been reported.
    bool dropBrowse() {
        // Can be called repeatedly: the map and browser_ are cleared, so a second call frees
        // nothing and returns false.
        bool reported = false;
        for (auto& [key, service] : services_) {
            reported = reported || service.resolved.has_value();
            if (service.resolver != nullptr) {
                avahi_service_resolver_free(service.resolver);
            }
        }
        services_.clear();
        if (browser_ != nullptr) {
            avahi_service_browser_free(browser_);
            browser_ = nullptr;
        }
        return reported;
    }

    void failed(int error) {
        delivery_->state(State{State::Kind::failed, Error{std::nullopt, avahi_strerror(error)}});
    }

    // client_ is still unset while avahi_client_new runs its first callback; the browser knows its
    // client then. One of the two must be set.
    AvahiClient* client() const {
        return client_ != nullptr ? client_ : avahi_service_browser_get_client(browser_);
    }

    const Parameters parameters_;
    const std::shared_ptr<Delivery> delivery_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    ::AvahiServiceBrowser* browser_ = nullptr;
    std::map<Key, Service> services_;
};

AvahiServiceBrowser::AvahiServiceBrowser(Parameters parameters)
    : parameters_(std::move(parameters)), delivery_(std::make_shared<Delivery>()) {}

AvahiServiceBrowser::~AvahiServiceBrowser() {
    // Ends the callbacks without posting `cancelled`; deliveries already queued hold the Delivery
    // and can still call their handlers.
    session_.reset();
}

ServiceBrowserFactory AvahiServiceBrowser::factory() {
    return [](const Parameters& parameters) -> std::unique_ptr<ServiceBrowser> {
        return std::make_unique<AvahiServiceBrowser>(parameters);
    };
}

void AvahiServiceBrowser::setStateUpdateHandler(StateHandler handler) {
    delivery_->setStateHandler(std::move(handler));
}

void AvahiServiceBrowser::setResultsChangedHandler(ResultsHandler handler) {
    delivery_->setResultsHandler(std::move(handler));
}

void AvahiServiceBrowser::start(const asio::any_io_executor& queue) {
    // A repeated start is ignored, also after begin() has failed, since session_ stays set.
    if (session_) {
        return;
    }
    delivery_->setQueue(queue);
    delivery_->state(State{State::Kind::setup, {}});
    session_ = std::make_unique<Session>(parameters_, delivery_);
    session_->begin();
}

void AvahiServiceBrowser::cancel() {
    // Waits for the poll's thread, so no callback can post news after `cancelled`.
    session_.reset();
    delivery_->cancelled();
}

} // namespace vantorel
