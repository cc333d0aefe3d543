/*
 * Holds the tests a SecretStore implementation has to pass, run through Keychain and
 * StaticIdentity on a store the traits type makes. SetUp() gives a test a fresh store and a random
 * service name, the test writes under a few fixed accounts, and TearDown() deletes those again.
 * Labels are read through the traits, one per item, which also shows whether a write made a second
 * item. The registration at the end is what a program instantiates with its traits.
 */
#pragma once

// The keychain behaviour every SecretStore must give, as a typed test pattern. A test program
// instantiates it with a traits type:
//   struct Traits {
//       static void setUp();                         // may GTEST_SKIP
//       static std::unique_ptr<SecretStore> make();
//       // The labels of the items under service and account (one per item).
//       static std::vector<std::string> labels(SecretStore&, const std::string& service,
//                                              const std::string& account);
//   };
// Each test uses a service name of its own, so tests may share one real keyring.

#include "core/base/DecodingError.h"
#include "protocol/pairing/Keychain.h"
#include "protocol/pairing/KeychainError.h"
#include "protocol/pairing/StaticIdentity.h"
#include "protocol/pairing/TrustedDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {

template <typename Traits> class SecretStoreContract : public ::testing::Test {
  protected:
    void SetUp() override {
        Traits::setUp();
        // GTEST_SKIP in Traits::setUp() returns from that function only, so the skip has to be
        // noticed here, before a store is made.
        if (IsSkipped()) {
            return;
        }
        store_ = Traits::make();
        std::random_device random;
        // Two random numbers make it unlikely that an item left by an interrupted run is met again
        // under the same name.
        service_ = "dev.uzuvazi.vidurido.test." + std::to_string(random()) + std::to_string(random());
    }

    void TearDown() override {
        // TearDown() also runs after a skipped SetUp(), and then there is no store.
        if (!store_) {
            return;
        }
        // The accounts the tests write to. A test that uses another one has to add it here, or its
        // item stays in a real keyring.
        for (const char* account : {"a", "identity", "devices"}) {
            try {
                Keychain::deleteItem(*store_, service_, account);
            } catch (const KeychainError&) {
            }
        }
    }

    std::vector<std::string> labels(const std::string& account) {
        return Traits::labels(*store_, service_, account);
    }

    // The status of the KeychainError that body throws, or 0 when it throws none.
    template <typename Body> std::int32_t statusOf(Body body) {
        // Catches KeychainError only; another exception passes through to the caller.
        try {
            body();
        } catch (const KeychainError& error) {
            return error.status();
        }
        return KeychainError::errSecSuccess;
    }

    SecretStore& store() { return *store_; }

    std::unique_ptr<SecretStore> store_;
    std::string service_;
};

TYPED_TEST_SUITE_P(SecretStoreContract);

TYPED_TEST_P(SecretStoreContract, MissingItemReadsAsNothingAndDeletes) {
    // `this->` is needed in these tests: the fixture is a dependent base class, and plain names
    // are not looked up in it.
    EXPECT_EQ(Keychain::readData(this->store(), this->service_, "a"), std::nullopt);
    EXPECT_EQ((Keychain::readJSON<std::vector<TrustedDevice>>(this->store(), this->service_, "a")),
              std::nullopt);
    // Deleting a missing item is no error: TearDown() goes through its accounts whichever of them
    // the test wrote.
    EXPECT_NO_THROW(Keychain::deleteItem(this->store(), this->service_, "a"));
}

TYPED_TEST_P(SecretStoreContract, WritingCreatesOneItemAndKeepsItsLabelUnlessGiven) {
    // Holds all 256 byte values, 0 among them, so a store that treats the value as text or stops
    // at a NUL is caught.
    Bytes all(256);
    for (std::size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }
    Keychain::writeData(this->store(), all, this->service_, "a");
    EXPECT_EQ(Keychain::readData(this->store(), this->service_, "a"), all);
    EXPECT_EQ(this->labels("a"), std::vector<std::string>{"Vantorel"});

    // Shorter than before, so nothing of the old 256 bytes may remain, and without a label
    // argument the label has to stay.
    Keychain::writeData(this->store(), Bytes{1, 0, 2}, this->service_, "a");
    EXPECT_EQ(Keychain::readData(this->store(), this->service_, "a"), (Bytes{1, 0, 2}));
    EXPECT_EQ(this->labels("a"), std::vector<std::string>{"Vantorel"});

    // An empty value is still an item: it reads back as empty bytes, not as nullopt. A label given
    // with an overwrite replaces the old one.
    Keychain::writeData(this->store(), Bytes{}, this->service_, "a", "Renamed");
    EXPECT_EQ(Keychain::readData(this->store(), this->service_, "a"), Bytes{});
    EXPECT_EQ(this->labels("a"), std::vector<std::string>{"Renamed"});

    // Items of another account or service are apart.
    Keychain::writeData(this->store(), Bytes{9}, this->service_, "devices", "Vantorel paired devices");
    EXPECT_EQ(this->labels("devices"), std::vector<std::string>{"Vantorel paired devices"});
    // The same account under another service finds nothing, so the service has to be part of the
    // lookup.
    EXPECT_EQ(Keychain::readData(this->store(), this->service_ + ".other", "a"), std::nullopt);

    Keychain::deleteItem(this->store(), this->service_, "a");
    EXPECT_EQ(Keychain::readData(this->store(), this->service_, "a"), std::nullopt);
    EXPECT_EQ(Keychain::readData(this->store(), this->service_, "devices"), Bytes{9});
}

TYPED_TEST_P(SecretStoreContract, DeviceListRoundTripsAsJson) {
    TrustedDevice device;
    device.name = "Anna's phone";
    device.publicKey = Bytes(32, 7);
    device.deviceKey = Bytes(32, 9);
    // The fractions .25 and .5 are exact in binary, so comparing for equality after the round trip
    // does not hang on rounding.
    device.pairedAt = 1700000000.25;
    device.platform = "iOS";
    // Both entries carry the same keys: the list must come back as written, without merging equal
    // devices. Only the second sets lastSeenAt, so both forms are covered.
    std::vector<TrustedDevice> devices{device, device};
    devices[1].enabled = false;
    devices[1].lastSeenAt = 1700000100.5;

    Keychain::writeJSON(this->store(), devices, this->service_, "devices",
                        std::string(Keychain::devicesLabel));
    EXPECT_EQ(Keychain::readJSON<std::vector<TrustedDevice>>(this->store(), this->service_, "devices"),
              devices);

    // JSON cut off after a colon. Reading it has to throw, because nullopt would mean that there
    // is no item.
    std::string notJson = "[{\"name\":";
    Keychain::writeData(this->store(), Bytes(notJson.begin(), notJson.end()), this->service_, "devices");
    EXPECT_THROW(Keychain::readJSON<std::vector<TrustedDevice>>(this->store(), this->service_, "devices"),
                 DecodingError);
}

TYPED_TEST_P(SecretStoreContract, IdentityIsCreatedOnceAndReadBack) {
    StaticIdentity created = StaticIdentity::loadOrCreate(this->store(), this->service_, "identity");
    EXPECT_EQ(Keychain::readData(this->store(), this->service_, "identity"), created.rawKey());
    EXPECT_EQ(this->labels("identity"), std::vector<std::string>{"Vantorel pairing key"});

    // The second call must find the stored key: same raw key, same computer id and still a single
    // item.
    StaticIdentity loaded = StaticIdentity::loadOrCreate(this->store(), this->service_, "identity");
    EXPECT_EQ(loaded.rawKey(), created.rawKey());
    EXPECT_EQ(loaded.computerId(), created.computerId());
    EXPECT_EQ(this->labels("identity").size(), 1u);
}

TYPED_TEST_P(SecretStoreContract, DamagedIdentityIsAnErrorAndStaysAsItIs) {
    // One byte short of 32, one byte over, and an item without bytes, which must not pass for a
    // missing one and be filled with a new key.
    for (const Bytes& damaged : {Bytes(31, 1), Bytes(33, 1), Bytes{}}) {
        Keychain::writeData(this->store(), damaged, this->service_, "identity");
        EXPECT_EQ(
            this->statusOf([&] { StaticIdentity::loadOrCreate(this->store(), this->service_, "identity"); }),
            KeychainError::errSecDecode)
            << damaged.size();
        EXPECT_EQ(Keychain::readData(this->store(), this->service_, "identity"), damaged);
    }
}

TYPED_TEST_P(SecretStoreContract, ConcurrentFirstStartsAgreeOnOneIdentity) {
    constexpr int starts = 4;
    // Sized up front so that each thread writes only to its own element and no lock is needed.
    std::vector<std::string> ids(starts);
    std::vector<std::int32_t> statuses(starts);
    {
        // jthread joins when the vector goes out of scope, so the results below are read only
        // after all the threads have ended.
        std::vector<std::jthread> threads;
        for (int i = 0; i < starts; ++i) {
            threads.emplace_back([&, i] {
                // Keeps a KeychainError inside the thread; an exception that leaves a thread's
                // function ends the program.
                statuses[i] = this->statusOf([&] {
                    ids[i] =
                        StaticIdentity::loadOrCreate(this->store(), this->service_, "identity").computerId();
                });
            });
        }
    }
    for (int i = 0; i < starts; ++i) {
        // A call that throws leaves its id empty, and empty ids would agree with one another, so
        // the status is checked as well.
        EXPECT_EQ(statuses[i], KeychainError::errSecSuccess);
        EXPECT_EQ(ids[i], ids[0]);
    }
    EXPECT_EQ(this->labels("identity").size(), 1u);
}

// A new TYPED_TEST_P has to be named here too; gtest compares this list with the tests defined.
REGISTER_TYPED_TEST_SUITE_P(SecretStoreContract, MissingItemReadsAsNothingAndDeletes,
                            WritingCreatesOneItemAndKeepsItsLabelUnlessGiven, DeviceListRoundTripsAsJson,
                            IdentityIsCreatedOnceAndReadBack, DamagedIdentityIsAnErrorAndStaysAsItIs,
                            ConcurrentFirstStartsAgreeOnOneIdentity);

} // namespace vantorel
