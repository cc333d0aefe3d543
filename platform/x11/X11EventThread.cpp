/*
 * Runs a loop on its own thread that drains queued xcb events into a handler, then sleeps in
 * poll() on the X socket and an eventfd. wake(), also used by the destructor, writes to that
 * eventfd to end the sleep, and an optional deadline limits it. stopping_ is atomic because
 * another thread sets it, whereas deadline_ is unguarded and belongs to the loop's thread.
 */
#include "platform/x11/X11EventThread.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace vantorel::x11 {

X11EventThread::X11EventThread(X11Connection& connection, EventHandler onEvent,
                               std::function<void()> onDeadline)
    : connection_(connection), onEvent_(std::move(onEvent)), onDeadline_(std::move(onDeadline)),
      wakeFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    thread_ = std::thread([this] { run(); });
}

X11EventThread::~X11EventThread() {
    stopping_ = true;
    wake();
    thread_.join();
    if (wakeFd_ >= 0) {
        close(wakeFd_);
    }
}

void X11EventThread::wake() {
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
    }
}

void X11EventThread::run() {
    xcb_connection_t* connection = connection_.get();
    while (!stopping_) {
        // Drain before sleeping: xcb may already have moved events from the socket into its own
        // queue, where poll() cannot see them.
        while (xcb_generic_event_t* raw = xcb_poll_for_event(connection)) {
            XcbReply<xcb_generic_event_t> event(raw);
            onEvent_(*event);
            if (stopping_) {
                return;
            }
        }
        if (xcb_connection_has_error(connection) != 0 || wakeFd_ < 0) {
            return;
        }
        int timeout = -1;
        if (deadline_) {
            // Rounding up avoids a busy loop just before the deadline: 0.4 ms left becomes 1, not
            // 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - Clock::now());
            timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        }
        pollfd fds[2] = {{connection_.fileDescriptor(), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int ready = poll(fds, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            return;
        }
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            [[maybe_unused]] ssize_t got = read(wakeFd_, &count, sizeof count);
        }
        if (deadline_ && Clock::now() >= *deadline_) {
            // Cleared before the callback, so that onDeadline_ can arm a new deadline.
            deadline_.reset();
            if (onDeadline_) {
                onDeadline_();
            }
        }
    }
}

} // namespace vantorel::x11
