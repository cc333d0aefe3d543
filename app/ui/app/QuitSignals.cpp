/*
 * Carries a termination signal out of the signal handler and into the Qt event loop through a
 * non-blocking pipe. The handler writes the signal's number as one byte; a socket notifier on the
 * read end empties the pipe, logs the first number and calls the quit callback. The pipe is
 * file-scope state because a signal handler receives no object pointer.
 */
#include "app/ui/app/QuitSignals.h"

#include "core/base/Log.h"

#include <QSocketNotifier>

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace vantorel {
namespace {

// Read end, then write end; -1 marks an end that is not open, which the destructor skips.
int pipeEnds[2] = {-1, -1};
constexpr std::array handledSignals{SIGTERM, SIGINT, SIGHUP};

const Logger& logger() {
    static const Logger app("dev.uzuvazi.vidurido.mac", "app");
    return app;
}

std::string signalName(int signal) {
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

// May interrupt any code, so it keeps to the async-signal-safe write(), and restores errno in case
// the interrupted code is about to read it.
extern "C" void onQuitSignal(int signal) {
    const int saved = errno;
    // The signal's number, so the quit can say which one asked for it.
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a quit request.
    [[maybe_unused]] const ssize_t ignored = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(std::function<void()> quit, QObject* parent)
    : QObject(parent), quit_(std::move(quit)) {
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the read loop ends
    // instead of hanging the GUI thread. If no pipe can be made, no handler is installed and the
    // signals keep their previous action.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    notifier_ = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
        unsigned char buffer[16];
        int first = 0;
        // Empties the pipe so that signals arriving together cause one quit. SIGTERM followed by
        // SIGINT leaves the bytes 15 and 2; first stays 15 and the log names SIGTERM.
        for (ssize_t count = 0; (count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
            if (first == 0) {
                first = buffer[0];
            }
        }
        if (first == 0) {
            return;
        }
        logger().notice("Quitting on " + signalName(first) + ".");
        if (quit_) {
            quit_();
        }
    });
    struct sigaction action {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // Lets many interrupted system calls resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : handledSignals) {
        ::sigaction(signal, &action, nullptr);
    }
}

// The default actions come back first, so the handler can no longer write to a closed descriptor;
// the notifier goes before the descriptor it watches.
QuitSignals::~QuitSignals() {
    for (const int signal : handledSignals) {
        ::signal(signal, SIG_DFL);
    }
    notifier_.reset();
    for (int& end : pipeEnds) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

} // namespace vantorel
