#pragma once

#include "protocol/client/ServiceBrowser.h"

#include <memory>

namespace vantorel {

// DNS-SD browsing through the Avahi daemon: a service browser, and a resolver for each service
// it finds; a result is reported once its resolver has found the address, port and TXT
// record. Avahi's calls run on a thread of their own; every handler runs on the queue. While
// the daemon is not running the browse waits for it (state `waiting`) and goes on when it comes.
class AvahiServiceBrowser final : public ServiceBrowser {
  public:
    explicit AvahiServiceBrowser(Parameters parameters);
    ~AvahiServiceBrowser() override;
    AvahiServiceBrowser(const AvahiServiceBrowser&) = delete;
    AvahiServiceBrowser& operator=(const AvahiServiceBrowser&) = delete;

    static ServiceBrowserFactory factory();

    void setStateUpdateHandler(StateHandler handler) override;
    void setResultsChangedHandler(ResultsHandler handler) override;
    void start(const asio::any_io_executor& queue) override;
    void cancel() override;

  private:
    class Delivery;
    class Session;

    const Parameters parameters_;
    std::shared_ptr<Delivery> delivery_;
    std::unique_ptr<Session> session_;
};

} // namespace vantorel
