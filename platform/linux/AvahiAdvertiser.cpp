#include "platform/linux/AvahiAdvertiser.h"

#include "protocol/support/ProtocolLog.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <ifaddrs.h>
#include <net/if.h>

#include <memory>
#include <utility>

namespace vantorel {
namespace {

// The index of the first loopback interface, or any interface when there is none.
AvahiIfIndex loopbackInterface() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return AVAHI_IF_UNSPEC;
    }
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, freeifaddrs);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name != nullptr && (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            if (const unsigned index = if_nametoindex(entry->ifa_name); index != 0) {
                return static_cast<AvahiIfIndex>(index);
            }
        }
    }
    return AVAHI_IF_UNSPEC;
}

// Everything after the constructor runs on the poll's thread, with the poll's lock held, so the
// fields need no lock of their own.
class AvahiRegistration final : public ServiceAdvertiser::Registration {
  public:
    AvahiRegistration(ServiceAdvertiser::Service service, ServiceAdvertiser::FailureHandler onFailure)
        : service_(std::move(service)), name_(service_.name), onFailure_(std::move(onFailure)),
          interface_(service_.loopbackOnly ? loopbackInterface() : AVAHI_IF_UNSPEC) {
        poll_ = avahi_threaded_poll_new();
        if (poll_ == nullptr) {
            fail(AVAHI_ERR_NO_MEMORY);
            return;
        }
        if (avahi_threaded_poll_start(poll_) < 0) {
            fail(AVAHI_ERR_FAILURE);
            return;
        }
        // The client talks to the bus synchronously: it is made on the poll's thread, so that
        // publishing never blocks the caller.
        avahi_threaded_poll_lock(poll_);
        const AvahiPoll* api = avahi_threaded_poll_get(poll_);
        const timeval past{};
        api->timeout_new(
            api, &past,
            [](AvahiTimeout* timeout, void* context) {
                auto& self = *static_cast<AvahiRegistration*>(context);
                avahi_threaded_poll_get(self.poll_)->timeout_free(timeout);
                self.connect();
            },
            this);
        avahi_threaded_poll_unlock(poll_);
    }

    ~AvahiRegistration() override {
        if (poll_ == nullptr) {
            return;
        }
        // Joins the poll's thread: no callback runs after this.
        avahi_threaded_poll_stop(poll_);
        if (client_ != nullptr) {
            // Frees the entry group too, which withdraws the service.
            avahi_client_free(client_);
        }
        avahi_threaded_poll_free(poll_);
    }

    AvahiRegistration(const AvahiRegistration&) = delete;
    AvahiRegistration& operator=(const AvahiRegistration&) = delete;

  private:
    void connect() {
        int error = 0;
        // NO_FAIL: a missing daemon is waited for (state CONNECTING) instead of failing.
        AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll_), AVAHI_CLIENT_NO_FAIL,
                                               clientChanged, this, &error);
        if (client == nullptr) {
            fail(error);
            return;
        }
        client_ = client;
    }

    // Called from within avahi_client_new the first time: use `client`, not client_.
    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context) {
        auto& self = *static_cast<AvahiRegistration*>(context);
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            self.outageReported_ = false;
            self.registerService(client);
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // The host name is being (re)established; ours follow once the daemon runs again.
            if (self.group_ != nullptr) {
                avahi_entry_group_reset(self.group_);
            }
            break;
        case AVAHI_CLIENT_CONNECTING:
            self.reportOutage(AVAHI_ERR_NO_DAEMON);
            break;
        case AVAHI_CLIENT_FAILURE: {
            const int error = avahi_client_errno(client);
            if (error != AVAHI_ERR_DISCONNECTED) {
                self.fail(error);
                break;
            }
            // The daemon went away: a new client waits for it and registers again.
            self.reportOutage(error);
            self.group_ = nullptr;
            avahi_client_free(client);
            self.client_ = nullptr;
            self.connect();
            break;
        }
        }
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context) {
        auto& self = *static_cast<AvahiRegistration*>(context);
        switch (state) {
        case AVAHI_ENTRY_GROUP_COLLISION:
            self.takeAlternativeName();
            avahi_entry_group_reset(group);
            self.registerService(avahi_entry_group_get_client(group));
            break;
        case AVAHI_ENTRY_GROUP_FAILURE:
            self.fail(avahi_client_errno(avahi_entry_group_get_client(group)));
            break;
        case AVAHI_ENTRY_GROUP_UNCOMMITED:
        case AVAHI_ENTRY_GROUP_REGISTERING:
        case AVAHI_ENTRY_GROUP_ESTABLISHED:
            break;
        }
    }

    void registerService(AvahiClient* client) {
        if (group_ == nullptr) {
            group_ = avahi_entry_group_new(client, groupChanged, this);
            if (group_ == nullptr) {
                fail(avahi_client_errno(client));
                return;
            }
        }
        if (!avahi_entry_group_is_empty(group_)) {
            return;
        }
        for (;;) {
            AvahiStringList* txt = nullptr;
            for (const auto& [key, value] : service_.txt) {
                txt = avahi_string_list_add_pair(txt, key.c_str(), value.c_str());
            }
            // The list is built in reverse; Avahi keeps what it is given.
            txt = avahi_string_list_reverse(txt);
            const int added = avahi_entry_group_add_service_strlst(
                group_, interface_, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name_.c_str(),
                service_.type.c_str(), nullptr, nullptr, service_.port, txt);
            avahi_string_list_free(txt);
            if (added == AVAHI_ERR_COLLISION) {
                // Another service of ours on this host has the name.
                takeAlternativeName();
                avahi_entry_group_reset(group_);
                continue;
            }
            if (added < 0) {
                fail(added);
                return;
            }
            break;
        }
        if (const int committed = avahi_entry_group_commit(group_); committed < 0) {
            fail(committed);
        }
    }

    void takeAlternativeName() {
        char* alternative = avahi_alternative_service_name(name_.c_str());
        receiverLogger().notice("service name \"" + name_ + "\" taken, advertising as \"" + alternative +
                                "\"");
        name_ = alternative;
        avahi_free(alternative);
    }

    // Once per stretch without a daemon: its loss and the wait for it are one failure.
    void reportOutage(int error) {
        if (!std::exchange(outageReported_, true)) {
            fail(error);
        }
    }

    void fail(int error) {
        ServiceAdvertiser::Failure failure{
            error == AVAHI_ERR_ACCESS_DENIED || error == AVAHI_ERR_NOT_PERMITTED, avahi_strerror(error)};
        onFailure_(failure);
    }

    const ServiceAdvertiser::Service service_;
    std::string name_;
    const ServiceAdvertiser::FailureHandler onFailure_;
    const AvahiIfIndex interface_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    bool outageReported_ = false;
};

} // namespace

std::unique_ptr<ServiceAdvertiser::Registration> AvahiAdvertiser::publish(Service service,
                                                                          FailureHandler onFailure) {
    return std::make_unique<AvahiRegistration>(std::move(service), std::move(onFailure));
}

} // namespace vantorel
