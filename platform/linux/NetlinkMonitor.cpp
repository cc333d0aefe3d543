/*
 * Reports link and address changes from a background thread that polls a netlink socket and an
 * eventfd. The socket delivers the changes, whose content is not examined, and the eventfd tells
 * the thread to end. cancel signals, joins and only then closes both descriptors, because run uses
 * them until it returns. start and cancel share the members without a lock, so calls to them must
 * not overlap.
 */
#include "platform/linux/NetlinkMonitor.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantorel {
namespace {

void closeIfOpen(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

NetlinkMonitor::NetlinkMonitor(std::function<void()> onChange) : onChange_(std::move(onChange)) {}

NetlinkMonitor::~NetlinkMonitor() {
    cancel();
}

void NetlinkMonitor::start() {
    // A thread that ended by itself is still joinable, so after a socket error the monitor starts
    // again only once cancel has joined it.
    if (thread_.joinable()) {
        return;
    }
    socket_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (socket_ < 0) {
        throw std::system_error(errno, std::generic_category(), "netlink socket");
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        closeIfOpen(socket_);
        throw std::system_error(error, std::generic_category(), "netlink bind");
    }
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0) {
        const int error = errno;
        closeIfOpen(socket_);
        throw std::system_error(error, std::generic_category(), "eventfd");
    }
    thread_ = std::thread([this] { run(); });
}

void NetlinkMonitor::cancel() {
    if (thread_.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
        // This must not be reached from onChange_, as the thread would then be joining itself.
        thread_.join();
    }
    closeIfOpen(socket_);
    closeIfOpen(wake_);
}

void NetlinkMonitor::run() {
    std::array<pollfd, 2> watched{{{socket_, POLLIN, 0}, {wake_, POLLIN, 0}}};
    alignas(nlmsghdr) std::array<char, 16384> buffer;
    for (;;) {
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Tested before the socket, so a cancel wins over changes that are still waiting.
        if (watched[1].revents != 0) {
            return;
        }
        if ((watched[0].revents & (POLLERR | POLLNVAL)) != 0 && (watched[0].revents & POLLIN) == 0) {
            // An overrun (ENOBUFS) lost messages, which still means something changed.
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error != ENOBUFS) {
                return;
            }
        }
        bool changed = false;
        // Reads until the non-blocking socket has nothing left, so a burst of messages ends in one
        // callback. ENOBUFS counts as a change as well, because messages were dropped.
        for (;;) {
            const ssize_t received = ::recv(socket_, buffer.data(), buffer.size(), 0);
            if (received > 0) {
                changed = true;
                continue;
            }
            if (received < 0 && errno == EINTR) {
                continue;
            }
            if (received < 0 && errno == ENOBUFS) {
                changed = true;
                continue;
            }
            break;
        }
        if (changed) {
            onChange_();
        }
    }
}

} // namespace vantorel
