/*
 * Keeps the module's two loggers in one locked box and returns them by value. Changing the
 * subsystem replaces both under a single lock, so the pair in the box shares one id.
 */
#include "protocol/support/ProtocolLog.h"

#include "protocol/support/Protected.h"

#include <string_view>

namespace vantorel {
namespace {

constexpr std::string_view defaultSubsystem = "dev.uzuvazi.vidurido";

struct Loggers {
    Logger receiver{std::string(defaultSubsystem), "receiver"};
    Logger ledger{std::string(defaultSubsystem), "ledger"};
};

Protected<Loggers>& loggers() {
    // Built on first use, so it is ready even for another file's static initialisers.
    static Protected<Loggers> box{Loggers{}};
    return box;
}

} // namespace

void setProtocolLogSubsystem(std::string subsystem) {
    if (subsystem.empty()) {
        subsystem = defaultSubsystem;
    }
    loggers().withLock([&](Loggers& current) {
        current.receiver = Logger(subsystem, "receiver");
        current.ledger = Logger(subsystem, "ledger");
    });
}

std::string protocolLogSubsystem() {
    // Either logger would do, as both are given the same subsystem.
    return loggers().withLock([](const Loggers& current) { return current.receiver.subsystem(); });
}

Logger receiverLogger() {
    return loggers().withLock([](const Loggers& current) { return current.receiver; });
}

Logger ledgerLogger() {
    return loggers().withLock([](const Loggers& current) { return current.ledger; });
}

} // namespace vantorel
