/*
 * Tests the store of paired phones, which keeps its list in memory, writes changes to a
 * DeviceStorage and then tells a change handler. A removed phone stays in the list with a removal
 * time, can still be looked up by key, and disappears for good when pruned after thirty days. The
 * tests share the storage object with the store, so they compare what was saved with what the
 * store reports and make loads or saves fail at will. The last tests cover pruning together with a
 * scan ledger, where the store has to save before the ledger forgets.
 */
#include "app/devices/DeviceStore.h"
#include "app/devices/InMemoryDeviceStorage.h"
#include "protocol/ledger/InMemoryScanLedger.h"
#include "protocol/pairing/KeychainError.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

// The key byte fills the public key, and the id does not depend on the name. That is why tests can
// write device("", 1).id() to get the id of Anna's phone.
TrustedDevice device(std::string name, std::uint8_t key, std::optional<double> removedAt = std::nullopt) {
    TrustedDevice made;
    made.name = std::move(name);
    made.publicKey = Bytes(32, key);
    made.deviceKey = Bytes(32, static_cast<std::uint8_t>(key + 1));
    made.pairedAt = 1'700'000'000;
    made.removedAt = removedAt;
    return made;
}

// Memory storage that counts saves, notes the saving thread and fails on request.
class RecordingStorage final : public DeviceStorage {
  public:
    explicit RecordingStorage(std::vector<TrustedDevice> devices = {}) : stored(std::move(devices)) {}

    std::vector<TrustedDevice> load() override {
        if (failLoads) {
            throw KeychainError(KeychainError::errSecInteractionNotAllowed);
        }
        return stored;
    }
    void save(const std::vector<TrustedDevice>& devices) override {
        // A failed save throws before anything is written, so stored, saves and saveThread keep
        // describing the last save that worked.
        if (failSaves) {
            throw KeychainError(KeychainError::errSecInteractionNotAllowed);
        }
        ++saves;
        saveThread = std::this_thread::get_id();
        stored = devices;
    }

    std::vector<TrustedDevice> stored;
    int saves = 0;
    bool failLoads = false;
    bool failSaves = false;
    std::thread::id saveThread;
};

class DeviceStoreTest : public ::testing::Test {
  protected:
    // An enabled, a seen-never and a removed phone.
    void SetUp() override {
        // Keys 1, 2 and 3 sit at positions 0, 1 and 2, which later tests use as indexes. Ben was
        // removed at 1'700'000'500, the time the pruning tests count from.
        storage->stored = {device("Anna's Phone", 1), device("Ben", 2, 1'700'000'500), device("Cara", 3)};
        store->load();
        handled.clear();
        // Set after the load, so handled starts empty and holds only the changes a test makes
        // itself.
        store->setChangeHandler(
            [this](const std::vector<TrustedDevice>& devices) { handled.push_back(devices); });
    }

    // The store gets a share of this object, and storage->stored shows directly what has been
    // saved.
    std::shared_ptr<RecordingStorage> storage = std::make_shared<RecordingStorage>();
    std::unique_ptr<DeviceStore> store = std::make_unique<DeviceStore>(storage);
    std::vector<std::vector<TrustedDevice>> handled;
};

TEST_F(DeviceStoreTest, LoadReplacesTheListAndTellsTheHandlerUnlessItFails) {
    auto empty = std::make_shared<RecordingStorage>();
    DeviceStore fresh(empty);
    int calls = 0;
    fresh.setChangeHandler([&](const std::vector<TrustedDevice>& devices) {
        ++calls;
        EXPECT_TRUE(devices.empty());
    });
    fresh.load();
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(fresh.hasActiveDevice());

    // Had the failed load touched the store, the emptied storage would show up as an empty list.
    // The two active phones must survive, and the handler must not hear of it.
    storage->stored.clear();
    storage->failLoads = true;
    EXPECT_THROW(store->load(), KeychainError);
    EXPECT_EQ(store->activeDevices().size(), 2u);
    EXPECT_TRUE(handled.empty());
}

TEST_F(DeviceStoreTest, WritesThatChangeNothingSaveNothing) {
    const std::string anna = device("", 1).id();
    const std::string ben = device("", 2).id();
    // Each case is a write with nothing to change, because the value is already set, the id is
    // unknown or the phone is removed. The prune case asks 2'591'999 seconds after Ben's removal,
    // one second short of thirty days. The last case builds a record equal to the stored one in
    // all its fields.
    const struct {
        const char* name;
        std::function<void(DeviceStore&)> write;
    } cases[] = {
        {"enable an enabled phone", [&](DeviceStore& s) { s.setEnabled(anna, true); }},
        {"disable an unknown id", [](DeviceStore& s) { s.setEnabled("0123456789abcdef", false); }},
        {"see an unknown id", [](DeviceStore& s) { s.markSeen("0123456789abcdef", 1'700'001'000); }},
        {"see a removed phone", [&](DeviceStore& s) { s.markSeen(ben, 1'700'001'000); }},
        {"remove a removed phone", [&](DeviceStore& s) { EXPECT_FALSE(s.markRemoved(ben, 1'700'001'000)); }},
        {"prune too early",
         [](DeviceStore& s) { EXPECT_TRUE(s.pruneRemoved(1'700'000'500 + 2'591'999).empty()); }},
        {"upsert the same record", [](DeviceStore& s) { s.upsert(device("Cara", 3)); }},
    };
    for (const auto& c : cases) {
        // All cases run on the same store, so a case that wrongly changed something would also
        // upset the checks of those after it.
        c.write(*store);
        EXPECT_EQ(storage->saves, 0) << c.name;
        EXPECT_TRUE(handled.empty()) << c.name;
    }
}

TEST_F(DeviceStoreTest, AFailedSaveKeepsTheListAsItWasAndIsReported) {
    const std::vector<TrustedDevice> before = storage->stored;
    storage->failSaves = true;
    EXPECT_THROW(store->setEnabled(device("", 1).id(), false), KeychainError);
    EXPECT_THROW(store->upsert(device("Dan", 4)), KeychainError);
    // This time is more than three years after Ben's removal, so there is a phone to prune and a
    // save is really tried.
    EXPECT_THROW(store->pruneRemoved(1'800'000'000), KeychainError);
    // Anna must still be enabled and Dan absent. Ben is not in this list because he is removed, so
    // the lookup by key below shows that pruning did not take him either.
    EXPECT_EQ(store->activeDevices(), (std::vector<TrustedDevice>{before[0], before[2]}));
    EXPECT_TRUE(store->lookup(Bytes(32, 2)).has_value());
    EXPECT_TRUE(handled.empty());

    // Last-seen times are best effort: logged, never thrown.
    testing::LogCapture log;
    store->markSeen(device("", 1).id(), 1'700'002'000);
    EXPECT_FALSE(store->activeDevices()[0].lastSeenAt);
    const std::vector<std::string> messages = log.messages("devices");
    ASSERT_EQ(messages.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the prefix of the message.
    EXPECT_EQ(messages[0].rfind("could not save last-seen time: ", 0), 0u) << messages[0];
    // -25308 is the value of errSecInteractionNotAllowed, the error the storage throws.
    EXPECT_NE(messages[0].find("(code -25308)"), std::string::npos) << messages[0];
}

TEST_F(DeviceStoreTest, ChangesAreSavedThenPublished) {
    const std::string anna = device("", 1).id();
    store->markSeen(anna, 1'700'003'000);
    store->setEnabled(anna, false);
    ASSERT_EQ(storage->saves, 2);
    EXPECT_EQ(storage->stored[0].lastSeenAt, 1'700'003'000);
    EXPECT_FALSE(storage->stored[0].enabled);
    ASSERT_EQ(handled.size(), 2u);
    // The last published list equals the saved one, so a handler does not see a state that storage
    // lacks.
    EXPECT_EQ(handled.back(), storage->stored);

    // Removal keeps the record, so a resumed connection still finds it.
    const std::optional<TrustedDevice> removed = store->markRemoved(anna, 1'700'004'000);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->removedAt, 1'700'004'000);
    EXPECT_EQ(store->lookup(Bytes(32, 1)), removed);
    EXPECT_EQ(store->activeDevices().size(), 1u);
}

TEST_F(DeviceStoreTest, TheHandlerRunsOutsideTheStoresLocks) {
    // A handler that reads and writes the store would wait for ever on a lock still held.
    std::vector<std::size_t> activeSeen;
    // The seen time triggers the first call, which finds Anna enabled and disables her. That
    // change triggers a second call, which finds her disabled and stops, so the chain ends after
    // two. Both calls count 2 active phones, because a disabled phone still counts as active until
    // it is removed.
    store->setChangeHandler([&](const std::vector<TrustedDevice>& devices) {
        activeSeen.push_back(store->activeDevices().size());
        if (devices[0].enabled) {
            store->setEnabled(devices[0].id(), false);
        }
    });
    store->markSeen(device("", 1).id(), 1'700'003'000);
    EXPECT_EQ(activeSeen, (std::vector<std::size_t>{2, 2}));
    EXPECT_FALSE(storage->stored[0].enabled);
}

TEST_F(DeviceStoreTest, PruningTakesRemovalsExactlyThirtyDaysOld) {
    // Cara is removed one second after Ben. When Ben is exactly 2'592'000 seconds (thirty days)
    // old, Cara is at 2'591'999 and stays; a second later she goes too. The limit itself is
    // therefore included.
    store->markRemoved(device("", 3).id(), 1'700'000'501);
    EXPECT_EQ(store->pruneRemoved(1'700'000'500 + 2'592'000), std::vector<std::string>{device("", 2).id()});
    EXPECT_FALSE(store->lookup(Bytes(32, 2)));
    EXPECT_TRUE(store->lookup(Bytes(32, 3)));
    EXPECT_EQ(store->pruneRemoved(1'700'000'501 + 2'592'000), std::vector<std::string>{device("", 3).id()});
    EXPECT_EQ(storage->stored, std::vector<TrustedDevice>{device("Anna's Phone", 1)});
}

TEST_F(DeviceStoreTest, PairingARemovedPhoneAgainRevivesItInPlace) {
    // The same public key makes this Ben's record, although the name differs. It replaces the old
    // one at position 1 and has no removal time, so the phone is active again, while Dan's unknown
    // key is appended at the end.
    TrustedDevice again = device("Ben 2", 2);
    again.pairedAt = 1'700'009'000;
    store->upsert(again);
    store->upsert(device("Dan", 4));
    ASSERT_EQ(storage->stored.size(), 4u);
    EXPECT_EQ(storage->stored[1], again);
    EXPECT_EQ(storage->stored[3].name, "Dan");
}

TEST_F(DeviceStoreTest, NameCheckTrimsIgnoresCaseAndSkipsRemovedAndOwnKey) {
    const Bytes otherKey(32, 9);
    // The excluded key leaves out one phone from the comparison, so a phone pairing again does not
    // clash with its own name. A name of nothing but white space matches no phone, and "Anna"
    // shows that part of a name is not enough.
    const struct {
        const char* name;
        Bytes excluded;
        bool expected;
    } cases[] = {
        {"  anna's PHONE\n", otherKey, true},
        {"Anna's Phone", Bytes(32, 1), false}, // the phone re-pairing with its own key
        {"ben", otherKey, false},              // removed
        {" \n\t", otherKey, false},
        {"Anna", otherKey, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(store->hasDevice(c.name, c.excluded), c.expected) << c.name;
    }
}

TEST_F(DeviceStoreTest, SeenTimesAreSavedOffTheCallingThread) {
    store->markSeenInBackground(device("", 3).id(), 1'700'005'000);
    // Destroying the store waits for the queued save, so the storage can be read below without
    // racing against it.
    store.reset(); // drains the queue
    EXPECT_EQ(storage->saves, 1);
    EXPECT_NE(storage->saveThread, std::this_thread::get_id());
    EXPECT_EQ(storage->stored[2].lastSeenAt, 1'700'005'000);
}

TEST(DeviceStore, ConcurrentWritersLoseNoChange) {
    auto storage = std::make_shared<InMemoryDeviceStorage>();
    DeviceStore store(storage);
    std::vector<std::thread> writers;
    for (std::uint8_t key = 1; key <= 8; ++key) {
        // The key is captured by value because the loop goes on changing it while the threads run.
        writers.emplace_back([&store, key] {
            store.upsert(device("phone " + std::to_string(key), key));
            store.markSeen(device("", key).id(), 1'700'000'000 + key);
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    const std::vector<TrustedDevice> saved = storage->load();
    ASSERT_EQ(saved.size(), 8u);
    for (const TrustedDevice& stored : saved) {
        // Each phone was paired at 1'700'000'000 and seen key seconds later, and the first byte of
        // its public key is that key. For key 5 the seen time must be 1'700'000'005. The check
        // does not rely on positions, since the threads may add their phones in any order.
        EXPECT_EQ(stored.lastSeenAt, stored.pairedAt + stored.publicKey[0]) << stored.name;
    }
    EXPECT_EQ(store.activeDevices(), saved);
}

// A ledger whose forget fails for chosen devices.
class FailingForgetLedger final : public ScanLedger {
  public:
    std::optional<ScanDecision> decision(std::string_view, const Uuid&) override { return std::nullopt; }
    void record(std::string_view, const Uuid&, const ScanDecision&) override {}
    void forget(std::string_view deviceKey) override {
        // The failing device is not added to forgotten, which therefore lists only the devices
        // whose forget succeeded.
        if (failing.contains(std::string(deviceKey))) {
            throw std::system_error(EIO, std::generic_category(), "journal write");
        }
        forgotten.emplace_back(deviceKey);
    }

    std::set<std::string> failing;
    std::vector<std::string> forgotten;
};

TEST_F(DeviceStoreTest, PruningGoesOnPastALedgerThatCannotForget) {
    store->markRemoved(device("", 1).id(), 1'700'000'600);
    const std::string anna = device("", 1).id();
    const std::string ben = device("", 2).id();
    FailingForgetLedger ledger;
    ledger.failing = {ben};
    std::vector<std::string> seen;
    testing::LogCapture log;

    const std::vector<std::string> pruned = pruneRemovedDevices(
        *store, &ledger, 1'800'000'000, [&](const std::string& id) { seen.push_back(id); });

    // The ids come in the order of the list, not of removal: Ben was removed 100 seconds before
    // Anna, yet Anna is first.
    EXPECT_EQ(pruned, (std::vector<std::string>{anna, ben}));
    // Ben's forget throws, yet his id is still returned and passed to the callback, since the
    // store has already dropped him. The failure shows only as one logged error that names his id.
    EXPECT_EQ(seen, pruned);
    EXPECT_EQ(ledger.forgotten, std::vector<std::string>{anna});
    const std::vector<LogRecord> records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].category, "devices");
    EXPECT_NE(records[0].message.find(ben), std::string::npos) << records[0].message;
}

TEST_F(DeviceStoreTest, PruningThatCannotSaveForgetsNothing) {
    FailingForgetLedger ledger;
    storage->failSaves = true;
    testing::LogCapture log;
    // The failed save is logged instead of thrown, and an empty result means that no phone was
    // pruned. The ledger must stay untouched in that case, or a phone that is still stored would
    // lose the record of its scans.
    EXPECT_TRUE(pruneRemovedDevices(*store, &ledger, 1'800'000'000, {}).empty());
    EXPECT_TRUE(ledger.forgotten.empty());
    ASSERT_EQ(log.messages("devices").size(), 1u);
    EXPECT_EQ(log.messages("devices")[0].rfind("could not prune removed devices: ", 0), 0u);
    EXPECT_TRUE(store->lookup(Bytes(32, 2)));
}

} // namespace
} // namespace vantorel
