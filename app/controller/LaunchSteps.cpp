/*
 * Runs the storage steps of launch through one retry loop, which logs each failure and asks the
 * user whether to try again. The steps hand their result out through a captured local, so a result
 * that is still empty after the loop means the user quit.
 */
#include "app/controller/LaunchSteps.h"

#include "app/runtime/ErrorCode.h"
#include "core/base/Log.h"

#include <string>

namespace vantorel {
namespace {

const Logger& appLog() {
    static const Logger logger("dev.uzuvazi.vidurido.mac", "app");
    return logger;
}

} // namespace

LaunchSteps::LaunchSteps(Alerts& alerts) : alerts_(alerts) {}

bool LaunchSteps::run(LaunchFailureKind kind, const std::function<void()>& attempt,
                      const std::filesystem::path& place) {
    for (;;) {
        try {
            attempt();
            // Reached only when the attempt did not throw. Exceptions not derived from
            // std::exception are not caught and leave the loop.
            return true;
        } catch (const std::exception& error) {
            appLog().error("launch step failed: " + std::string(error.what()) + " (code " +
                           std::to_string(errorCode(error)) + ")");
            if (!alerts_.showLaunchFailureAlert(kind, error, place)) {
                return false;
            }
        }
    }
}

std::optional<StaticIdentity> LaunchSteps::runIdentityStep(LaunchFailureKind kind, SecretStore& store) {
    std::optional<StaticIdentity> identity;
    // The return value can be ignored: a throwing attempt never fills the optional, so it is empty
    // exactly when the user quit.
    run(kind, [&] {
        identity.emplace(StaticIdentity::loadOrCreate(store, "dev.uzuvazi.vidurido.mac", "identity"));
    });
    return identity;
}

bool LaunchSteps::runDevicesStep(LaunchFailureKind kind, DeviceStore& store) {
    // Inverted, because run answers true for success and this method answers true for quitting.
    return !run(kind, [&] { store.load(); });
}

std::unique_ptr<FileScanLedger> LaunchSteps::runLedgerStep(LaunchFailureKind kind,
                                                           const std::filesystem::path& supportFolder,
                                                           std::shared_ptr<FileSystem> fileSystem) {
    std::unique_ptr<FileScanLedger> ledger;
    const std::filesystem::path folder = supportFolder / "Ledger";
    run(
        kind,
        [&] {
            // The file system is passed without being moved, so a later try still has it.
            ledger = std::make_unique<FileScanLedger>(folder, ledgerCapacityPerDevice,
                                                      FileScanLedger::defaultCompactionThreshold, fileSystem);
        },
        folder);
    return ledger;
}

} // namespace vantorel
