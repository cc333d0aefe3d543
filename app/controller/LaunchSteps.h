#pragma once

#include "app/devices/DeviceStore.h"
#include "app/services/Alerts.h"
#include "protocol/ledger/FileScanLedger.h"
#include "protocol/pairing/SecretStore.h"
#include "protocol/pairing/StaticIdentity.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace vantorel {

// The storage steps of launch: each is tried until it succeeds or the user quits, with no
// limit on the tries. A failure is logged and explained; Try Again runs the step again.
class LaunchSteps {
  public:
    static constexpr std::int64_t ledgerCapacityPerDevice = 5000;

    explicit LaunchSteps(Alerts& alerts);

    // None when the user chose to quit.
    std::optional<StaticIdentity> runIdentityStep(LaunchFailureKind kind, SecretStore& store);
    // True when the user chose to quit.
    bool runDevicesStep(LaunchFailureKind kind, DeviceStore& store);
    // The ledger in "Ledger" below the support folder; none when the user chose to quit.
    std::unique_ptr<FileScanLedger> runLedgerStep(LaunchFailureKind kind,
                                                  const std::filesystem::path& supportFolder,
                                                  std::shared_ptr<FileSystem> fileSystem = FileSystem::live());

    // The loop itself: false when the user chose to quit. `place` is what the step opens, for
    // the alert to name.
    bool run(LaunchFailureKind kind, const std::function<void()>& attempt,
             const std::filesystem::path& place = {});

  private:
    Alerts& alerts_;
};

} // namespace vantorel
