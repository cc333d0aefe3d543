/*
 * Applies the TCP options to a raw socket and recognises the errors of a port that cannot be
 * bound. An option the system refuses becomes a std::system_error, which ends applyTo at that
 * point; options set before it stay set.
 */
#include "protocol/transport/TcpParameters.h"

#include <asio/error.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>

namespace vantorel {
namespace {

void setOption(int socket, int level, int name, int value, const char* what) {
    if (setsockopt(socket, level, name, &value, sizeof value) != 0) {
        throw std::system_error(errno, std::system_category(), what);
    }
}

} // namespace

void TcpParameters::applyTo(int socket) const {
    setOption(socket, IPPROTO_TCP, TCP_NODELAY, noDelay ? 1 : 0, "TCP_NODELAY");
    setOption(socket, SOL_SOCKET, SO_KEEPALIVE, enableKeepalive ? 1 : 0, "SO_KEEPALIVE");
    // The timings matter only while probing is on. With the defaults, an idle connection whose
    // peer has vanished is given up after about 15 + 3 * 5 = 30 seconds.
    if (enableKeepalive) {
        setOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(keepaliveIdle.count()), "TCP_KEEPIDLE");
        setOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(keepaliveInterval.count()),
                  "TCP_KEEPINTVL");
        setOption(socket, IPPROTO_TCP, TCP_KEEPCNT, keepaliveCount, "TCP_KEEPCNT");
    }
}

TcpParameters makeTCPParameters(bool includePeerToPeer) {
    TcpParameters parameters;
    parameters.includePeerToPeer = includePeerToPeer;
    return parameters;
}

bool isPortUnavailable(const std::error_code& error) {
    // Only errno values count, whichever category carries them (Asio has its own), compared by
    // name: their numbers differ between systems.
    const std::error_category& category = error.category();
    // Other categories number their errors independently, so an equal value there could mean
    // something else.
    if (category != std::system_category() && category != std::generic_category() &&
        category != asio::error::get_system_category()) {
        return false;
    }
    switch (error.value()) {
    case EACCES:
    case EADDRINUSE:
    case EADDRNOTAVAIL:
        return true;
    default:
        return false;
    }
}

} // namespace vantorel
