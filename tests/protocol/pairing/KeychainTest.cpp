/*
 * Tests how identities and other secrets are loaded, written and deleted through a SecretStore,
 * using the in-memory one. Races and failures are staged with interceptNext, whose hook runs at
 * the next call of the named operation: a status it returns becomes that call's outcome, while
 * nullopt lets the call go on against whatever the hook has just changed. The hook is used up by
 * that call, so it can call the same operation itself. The same store is also run through the
 * shared SecretStoreContract suite.
 */
#include "protocol/pairing/Keychain.h"
#include "protocol/crypto/NoiseError.h"
#include "protocol/pairing/InMemorySecretStore.h"
#include "protocol/pairing/StaticIdentity.h"
#include "protocol/wire/VantorelProtocol.h"
#include "support/SecretStoreContract.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace vantorel {
namespace {

using Operation = InMemorySecretStore::Operation;

struct InMemoryTraits {
    static void setUp() {}
    static std::unique_ptr<SecretStore> make() { return std::make_unique<InMemorySecretStore>(); }
    static std::vector<std::string> labels(SecretStore& store, const std::string& service,
                                           const std::string& account) {
        // The cast holds because make() creates no other kind of store. An account has at most one
        // item here, so the result has one label or none.
        auto item = static_cast<InMemorySecretStore&>(store).item(service, account);
        return item ? std::vector<std::string>{item->label} : std::vector<std::string>{};
    }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(InMemory, SecretStoreContract, InMemoryTraits);

namespace {

constexpr std::string_view service = "svc";

class KeychainInMemory : public ::testing::Test {
  protected:
    // Turns a thrown KeychainError into its status and a normal return into errSecSuccess, so a
    // call that should have failed shows up as a mismatch. Other exceptions pass through and fail
    // the test.
    std::int32_t statusOf(const std::function<void()>& body) {
        try {
            body();
        } catch (const KeychainError& error) {
            return error.status();
        }
        return KeychainError::errSecSuccess;
    }

    // GoogleTest builds a new fixture for each test, so neither items nor unused hooks carry over.
    InMemorySecretStore store;
};

TEST(StaticIdentityTest, RawKeyRoundTripsAndOtherLengthsAreRefused) {
    StaticIdentity fresh;
    EXPECT_EQ(fresh.rawKey().size(), 32u);
    EXPECT_EQ(fresh.publicKey().size(), 32u);
    EXPECT_EQ(fresh.computerId(), keyId(fresh.publicKey()));
    EXPECT_NE(StaticIdentity().rawKey(), fresh.rawKey());

    StaticIdentity copy(fresh.rawKey());
    EXPECT_EQ(copy.publicKey(), fresh.publicKey());
    EXPECT_EQ(copy.computerId(), fresh.computerId());

    // 31 and 33 sit on either side of the one accepted length, 32.
    for (std::size_t length : {0u, 31u, 33u}) {
        try {
            StaticIdentity refused{Bytes(length, 1)};
            ADD_FAILURE() << length;
        } catch (const NoiseError& error) {
            EXPECT_EQ(error.kind(), NoiseError::Kind::invalidKey);
        }
    }
}

TEST_F(KeychainInMemory, IdentityStoredByARacingStartIsTheOneUsed) {
    StaticIdentity other;
    // The first lookup finds nothing, so loadOrCreate goes on to add. The hook stores the other
    // identity just before that, the add meets a duplicate, and the stored key has to be read and
    // used instead.
    store.interceptNext(Operation::add, [&]() -> std::optional<std::int32_t> {
        store.add(service, "identity", "theirs", other.rawKey());
        return std::nullopt;
    });
    StaticIdentity identity = StaticIdentity::loadOrCreate(store, service, "identity");
    EXPECT_EQ(identity.computerId(), other.computerId());
    // The label shows that their item was kept, not overwritten with ours.
    EXPECT_EQ(store.item(service, "identity")->label, "theirs");
}

TEST_F(KeychainInMemory, IdentityRaceOutcomes) {
    // The racing start's item is gone again, or unusable, when we look.
    store.interceptNext(Operation::add, [] { return KeychainError::errSecDuplicateItem; });
    // The add reports a duplicate but the store is empty, so the second look finds nothing and the
    // duplicate status is what the caller gets.
    EXPECT_EQ(statusOf([&] { StaticIdentity::loadOrCreate(store, service, "identity"); }),
              KeychainError::errSecDuplicateItem);

    // 16 bytes cannot be a key, so the winner's item is reported as undecodable. It must also be
    // left as it was, since replacing it would destroy data that another writer owns.
    store.interceptNext(Operation::add, [&]() -> std::optional<std::int32_t> {
        store.add(service, "identity", "theirs", Bytes(16, 1));
        return std::nullopt;
    });
    EXPECT_EQ(statusOf([&] { StaticIdentity::loadOrCreate(store, service, "identity"); }),
              KeychainError::errSecDecode);
    EXPECT_EQ(store.item(service, "identity")->data, Bytes(16, 1));
}

TEST_F(KeychainInMemory, IdentityReadBackAfterAddingIsWhatCounts) {
    // Another writer replaced our new item before we read it back.
    StaticIdentity other;
    store.interceptNext(Operation::add, [&]() -> std::optional<std::int32_t> {
        // Set from inside the add hook so that it fires at the read after the add. Set any
        // earlier, it would be used up by the first lookup, when there is no item to update yet.
        store.interceptNext(Operation::copyData, [&]() -> std::optional<std::int32_t> {
            store.update(service, "identity", other.rawKey(), std::nullopt);
            return std::nullopt;
        });
        return std::nullopt;
    });
    EXPECT_EQ(StaticIdentity::loadOrCreate(store, service, "identity").computerId(), other.computerId());
}

TEST_F(KeychainInMemory, FailuresPassThroughAsTheirStatus) {
    constexpr std::int32_t locked = KeychainError::errSecInteractionNotAllowed;
    // A failed read must not pass for a missing item, or a locked store would get a second
    // identity; the item count shows that nothing was added.
    store.interceptNext(Operation::copyData, [] { return locked; });
    EXPECT_EQ(statusOf([&] { StaticIdentity::loadOrCreate(store, service, "identity"); }), locked);
    EXPECT_EQ(store.itemCount(), 0u);

    store.interceptNext(Operation::add, [] { return locked; });
    EXPECT_EQ(statusOf([&] { StaticIdentity::loadOrCreate(store, service, "identity"); }), locked);

    // A write tries update first and goes on to add only when the item is not found, so this
    // failure ends it with nothing stored.
    store.interceptNext(Operation::update, [] { return locked; });
    EXPECT_EQ(statusOf([&] { Keychain::writeData(store, Bytes{1}, service, "a"); }), locked);
    EXPECT_EQ(store.itemCount(), 0u);

    // Here the update really finds no item, which leads the write to the add that fails.
    store.interceptNext(Operation::add, [] { return locked; });
    EXPECT_EQ(statusOf([&] { Keychain::writeData(store, Bytes{1}, service, "a"); }), locked);

    store.interceptNext(Operation::remove, [] { return locked; });
    EXPECT_EQ(statusOf([&] { Keychain::deleteItem(store, service, "a"); }), locked);
}

TEST_F(KeychainInMemory, WriteRacingAnotherWriterUpdatesTheirItem) {
    // The write's update finds nothing, its add then collides with the item stored by the hook,
    // and a second update puts our data and label on that item.
    store.interceptNext(Operation::add, [&]() -> std::optional<std::int32_t> {
        store.add(service, "a", "theirs", Bytes{7});
        return std::nullopt;
    });
    Keychain::writeData(store, Bytes{1, 2}, service, "a", "ours");
    EXPECT_EQ(store.item(service, "a"), (InMemorySecretStore::Item{"ours", Bytes{1, 2}}));
    EXPECT_EQ(store.itemCount(), 1u);

    // When their item is gone again before the second update, that update's status counts.
    store.interceptNext(Operation::update, [] { return KeychainError::errSecItemNotFound; });
    // The update hook above is used up by the first attempt. After this duplicate the second
    // update runs for real, and "b" was never stored.
    store.interceptNext(Operation::add, [] { return KeychainError::errSecDuplicateItem; });
    EXPECT_EQ(statusOf([&] { Keychain::writeData(store, Bytes{3}, service, "b"); }),
              KeychainError::errSecItemNotFound);
}

TEST_F(KeychainInMemory, EncodingErrorWritesNothing) {
    TrustedDevice device;
    // JSON has no way to write NaN, so encoding fails.
    device.pairedAt = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(Keychain::writeJSON(store, std::vector<TrustedDevice>{device}, service, "devices"),
                 EncodingError);
    // Made valid again so that the name, which is not UTF-8, is the only cause of the second
    // failure.
    device.pairedAt = 0;
    device.name = "\xFF";
    EXPECT_THROW(Keychain::writeJSON(store, std::vector<TrustedDevice>{device}, service, "devices"),
                 EncodingError);
    // Holds only if the whole value is encoded before the store is touched.
    EXPECT_EQ(store.itemCount(), 0u);
}

TEST_F(KeychainInMemory, JsonOfAnotherShapeIsADecodingError) {
    // Each text replaces the one before under the same account. They range from the wrong outer
    // type to an array whose element lacks fields.
    for (std::string text : {"{}", "[{\"name\":\"x\"}]", "[1]", ""}) {
        Keychain::writeData(store, Bytes(text.begin(), text.end()), service, "devices");
        EXPECT_THROW(Keychain::readJSON<std::vector<TrustedDevice>>(store, service, "devices"), DecodingError)
            << text;
    }
}

TEST(KeychainErrorTest, EqualByStatusWithAClearMessage) {
    // The detail text takes no part in equality, only in the message.
    EXPECT_EQ(KeychainError(KeychainError::errSecNotAvailable, "bus gone"), KeychainError(-25291));
    EXPECT_NE(KeychainError(KeychainError::errSecDecode), KeychainError(KeychainError::errSecDuplicateItem));
    // A position of 0 means that the message begins with these words.
    EXPECT_EQ(std::string(KeychainError(-25291, "bus gone").what()).find("No Secret Service"), 0u);
    EXPECT_NE(KeychainError(-25291, "bus gone").message().find("(bus gone)"), std::string::npos);
    EXPECT_NE(KeychainError(-25308).message().find("locked"), std::string::npos);
    // A status without wording of its own still shows its number.
    EXPECT_NE(KeychainError(-99).message().find("-99"), std::string::npos);
}

} // namespace
} // namespace vantorel
