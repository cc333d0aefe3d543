#pragma once

#include <functional>
#include <thread>

namespace vantorel {

// Watches the kernel's link and address changes on a netlink route socket, on a thread of its
// own. `onChange` runs on that thread, once for every batch of changes read together.
class NetlinkMonitor {
  public:
    explicit NetlinkMonitor(std::function<void()> onChange);
    ~NetlinkMonitor();
    NetlinkMonitor(const NetlinkMonitor&) = delete;
    NetlinkMonitor& operator=(const NetlinkMonitor&) = delete;

    // Opens the socket and starts the thread; throws std::system_error when the socket cannot
    // be opened. Starting a running monitor does nothing.
    void start();
    // Stops the thread and waits for it; no callback runs after it returns. Idempotent.
    void cancel();

  private:
    void run();

    std::function<void()> onChange_;
    int socket_ = -1;
    int wake_ = -1;
    std::thread thread_;
};

} // namespace vantorel
