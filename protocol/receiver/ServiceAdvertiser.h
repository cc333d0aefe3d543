#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

// Publishes the receiver's DNS-SD service. The live one (platform/linux AvahiAdvertiser) keeps
// the service published across daemon restarts and picks another name on a collision; tests
// record what they are asked.
class ServiceAdvertiser {
  public:
    struct Service {
        // One DNS-SD label: at most 63 UTF-8 bytes.
        std::string name;
        std::string type;
        std::uint16_t port = 0;
        // In this order.
        std::vector<std::pair<std::string, std::string>> txt;
        // Publish on the loopback interface only.
        bool loopbackOnly = false;

        friend bool operator==(const Service&, const Service&) = default;
    };

    struct Failure {
        // The system refused the publication as a matter of policy.
        bool denied = false;
        std::string text;
    };

    // May come from any thread, any number of times while the registration lives (the daemon
    // went away, the service could not be registered); never after it is destroyed.
    using FailureHandler = std::function<void(const Failure& failure)>;

    // Withdraws the service when destroyed. Destroy it with no lock held that a failure handler
    // takes: the destructor waits for a running handler.
    class Registration {
      public:
        virtual ~Registration() = default;
    };

    virtual ~ServiceAdvertiser() = default;

    // Never throws for a failure to publish: it reports through onFailure, possibly before
    // returning.
    virtual std::unique_ptr<Registration> publish(Service service, FailureHandler onFailure) = 0;
};

} // namespace vantorel
