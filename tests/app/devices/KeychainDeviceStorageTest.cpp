/*
 * These tests save and load the paired device list through KeychainDeviceStorage, first alone and
 * then under a DeviceStore. Two of them use an in-memory secret store whose items can be
 * inspected, damaged or made to reject an update; the last goes through the Secret Service. The
 * same fixture list is built anew wherever it is needed, so expected values stay independent of
 * what the code under test was handed.
 */
#include "app/devices/KeychainDeviceStorage.h"
#include "app/devices/DeviceStore.h"
#include "core/base/DecodingError.h"
#include "platform/linux/SecretServiceStore.h"
#include "protocol/pairing/InMemorySecretStore.h"
#include "protocol/pairing/KeychainError.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace vantorel {
namespace {

std::vector<TrustedDevice> twoPhones() {
    TrustedDevice first;
    first.name = "Anna’s iPhone";
    first.publicKey = Bytes(32, 1);
    first.deviceKey = Bytes(32, 2);
    first.pairedAt = 1'700'000'000.25;
    first.platform = "iOS 18.1";
    TrustedDevice second = first;
    second.name = "Ben";
    second.publicKey = Bytes(32, 3);
    second.enabled = false;
    second.lastSeenAt = 1'700'000'100.5;
    second.removedAt = 1'700'000'200;
    return {first, second};
}

TEST(KeychainDeviceStorage, KeepsTheListInOneLabelledItem) {
    auto secrets = std::make_shared<InMemorySecretStore>();
    KeychainDeviceStorage storage(secrets);
    EXPECT_TRUE(storage.load().empty());

    storage.save(twoPhones());
    // Saving again must replace the item rather than add a second one.
    storage.save(twoPhones());
    EXPECT_EQ(secrets->itemCount(), 1u);
    const auto item = secrets->item("dev.uzuvazi.vidurido.mac", "devices");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, "Vantorel paired devices");
    EXPECT_EQ(storage.load(), twoPhones());

    // Well-formed JSON whose entry lacks everything but the name: load must throw, not pass for an
    // empty list.
    const std::string damaged = R"([{"name":"x"}])";
    secrets->update("dev.uzuvazi.vidurido.mac", "devices", Bytes(damaged.begin(), damaged.end()),
                    std::nullopt);
    EXPECT_THROW(storage.load(), DecodingError);
}

TEST(KeychainDeviceStorage, ARejectedSaveLeavesStoreAndItemAsTheyWere) {
    auto secrets = std::make_shared<InMemorySecretStore>();
    auto storage = std::make_shared<KeychainDeviceStorage>(secrets);
    storage->save(twoPhones());
    DeviceStore store(storage);
    store.load();

    // The item already exists from the save above, so the store's next save reaches the update
    // that is rejected here.
    secrets->interceptNext(InMemorySecretStore::Operation::update,
                           [] { return KeychainError::errSecInteractionNotAllowed; });
    try {
        store.setEnabled(twoPhones()[0].id(), false);
        // FAIL returns from the test, so the checks after the catch run only when the save threw.
        FAIL() << "the save was rejected";
    } catch (const KeychainError& error) {
        EXPECT_EQ(error.status(), KeychainError::errSecInteractionNotAllowed);
    }
    // The change must be undone in memory too, or the store would show a state the item never got.
    EXPECT_TRUE(store.activeDevices()[0].enabled);
    EXPECT_EQ(storage->load(), twoPhones());
}

TEST(KeychainDeviceStorage, RoundTripsThroughTheSecretService) {
    VANTOREL_REQUIRE_SERVICE("secrets");
    auto secrets = std::make_shared<SecretServiceStore>();
    std::random_device random;
    const std::string service =
        "dev.uzuvazi.vidurido.test." + std::to_string(random()) + std::to_string(random());
    // The destructor removes the item even when a failed assertion or an exception leaves the test
    // early. It swallows KeychainError because an exception escaping a destructor ends the
    // process. It holds references, so it must be declared after `secrets` and `service`.
    struct Cleanup {
        SecretStore& secrets;
        const std::string& service;
        ~Cleanup() {
            try {
                Keychain::deleteItem(secrets, service, "devices");
            } catch (const KeychainError&) {
            }
        }
    } cleanup{*secrets, service};

    auto storage = std::make_shared<KeychainDeviceStorage>(secrets, service, "devices");
    DeviceStore writer(storage);
    writer.load();
    EXPECT_FALSE(writer.hasActiveDevice());
    for (const TrustedDevice& phone : twoPhones()) {
        writer.upsert(phone);
    }
    writer.markSeen(twoPhones()[0].id(), 1'700'000'300.125);

    // A second run of the app reads back what the first one stored.
    DeviceStore reader(std::make_shared<KeychainDeviceStorage>(secrets, service, "devices"));
    reader.load();
    std::vector<TrustedDevice> expected = twoPhones();
    expected[0].lastSeenAt = 1'700'000'300.125;
    // Only the first phone is active, yet a lookup by public key still finds the removed one.
    EXPECT_EQ(reader.activeDevices(), std::vector<TrustedDevice>{expected[0]});
    EXPECT_EQ(reader.lookup(Bytes(32, 3)), expected[1]);
}

} // namespace
} // namespace vantorel
