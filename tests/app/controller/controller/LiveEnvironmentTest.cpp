/*
 * Checks that LiveEnvironment keeps no copies of what it reports: runtime values, device records
 * and desktop state are looked up when a question is asked. The tests build it over a real
 * RuntimeState, a lookup function and a stub desktop, change those behind its back and ask again.
 * The device check adds a rule of its own on top of the lookup, which the first test covers.
 */
#include "app/controller/LiveEnvironment.h"

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace vantorel {
namespace {

// The environment works on this very object and not on a copy, so a test changes an answer by
// writing a field between two calls.
class StubDesktop final : public DesktopInspecting {
  public:
    std::optional<AppIdentity> frontmostApplication() const override { return frontmost; }
    std::optional<std::int32_t> focusedApplicationPID() const override { return 42; }
    std::optional<AppIdentity> application(std::int32_t pid) const override {
        return AppIdentity{pid, "org.example.Editor", "Editor", {}};
    }
    bool accessibilityTrusted() const override { return trusted; }
    bool secureInputActive() const override { return secure; }

    std::optional<AppIdentity> frontmost;
    bool trusted = false;
    bool secure = false;
};

// The key byte fills the whole public key, so device(1, ...) is found again under Bytes(32, 1).
// enabled and removedAt are independent: a removed phone may still carry enabled = true.
TrustedDevice device(std::uint8_t keyByte, bool enabled, std::optional<double> removedAt) {
    TrustedDevice result;
    result.name = "Phone";
    result.publicKey = Bytes(32, keyByte);
    result.deviceKey = Bytes(32, 0xEE);
    result.enabled = enabled;
    result.removedAt = removedAt;
    return result;
}

TEST(LiveEnvironment, ADeviceMayTypeOnlyWhenStoredEnabledAndNotRemoved) {
    std::map<Bytes, TrustedDevice> store;
    for (const TrustedDevice& entry :
         {device(1, true, std::nullopt), device(2, false, std::nullopt), device(3, true, 1'700'000'000.0)}) {
        store[entry.publicKey] = entry;
    }
    RuntimeState runtime{RuntimeState::Values{}};
    StubDesktop desktop;
    LiveEnvironment environment(
        runtime,
        [&](std::span<const std::uint8_t> key) -> std::optional<TrustedDevice> {
            // The key arrives as a view while the map is keyed by owned bytes, so the search needs
            // a copy.
            auto found = store.find(Bytes(key.begin(), key.end()));
            // Disabled and removed entries are handed over like any other, so the refusals below
            // come from checkDevice and not from the lookup.
            return found == store.end() ? std::nullopt : std::optional(found->second);
        },
        desktop);

    EXPECT_TRUE(environment.checkDevice(Bytes(32, 1)));
    EXPECT_FALSE(environment.checkDevice(Bytes(32, 2))) << "disabled";
    // removedAt alone must be enough to refuse, even though this entry is enabled.
    EXPECT_FALSE(environment.checkDevice(Bytes(32, 3))) << "enabled but removed";
    EXPECT_FALSE(environment.checkDevice(Bytes(32, 4))) << "unknown";
}

TEST(LiveEnvironment, ReadsTheRuntimeValuesAndTheDesktopLiveAtEveryCall) {
    RuntimeState::Values start;
    start.accessibilityTrusted = true; // the stored flag; trust is asked of the desktop
    RuntimeState runtime{start};
    StubDesktop desktop;
    // No lookup is given here, so the device check at the end has to refuse without calling one.
    LiveEnvironment environment(runtime, {}, desktop);

    EXPECT_FALSE(environment.paused());
    // The environment already exists when these values change; answers taken from a copy made at
    // construction would still say unpaused.
    runtime.update([](auto& v) {
        v.paused = true;
        v.selfTargetAllowed = true;
        v.configuration.mode = OutputMode::paste;
    });
    EXPECT_TRUE(environment.paused());
    EXPECT_TRUE(environment.selfTargetAllowed());
    // The same values once more, this time as one snapshot.
    PipelineEnvironment::Values values = environment.runtimeValues();
    EXPECT_TRUE(values.paused);
    EXPECT_TRUE(values.selfTargetAllowed);
    EXPECT_EQ(values.configuration.mode, OutputMode::paste);

    // The stored flag is true and the stub says false, so a false answer proves that the desktop
    // was asked.
    EXPECT_FALSE(environment.accessibilityTrusted());
    desktop.trusted = true;
    EXPECT_TRUE(environment.accessibilityTrusted());
    desktop.frontmost = AppIdentity{7, "org.example.Sheet", "Sheet", {}};
    EXPECT_EQ(environment.frontmostApplication(), desktop.frontmost);
    // The environment runs inside the test process, so its own id is the id of the test.
    EXPECT_EQ(environment.ownProcessID(), ::getpid());
    EXPECT_FALSE(environment.checkDevice(Bytes(32, 1))) << "no device store yet";
}

} // namespace
} // namespace vantorel
