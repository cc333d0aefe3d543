#include "platform/linux/SecretServiceStore.h"
#include "support/PrivateSession.h"
#include "support/SecretStoreContract.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

namespace vantorel {
namespace {

constexpr const char* raceServiceVariable = "VANTOREL_RACE_SERVICE";

// Started by the race test below, this program is one first start: it prints the status and
// the computer id it ended up with, and exits before any test runs.
const bool startedForRace = [] {
    const char* service = std::getenv(raceServiceVariable);
    if (service == nullptr) {
        return false;
    }
    SecretServiceStore store;
    try {
        std::printf("0 %s\n", StaticIdentity::loadOrCreate(store, service, "identity").computerId().c_str());
    } catch (const KeychainError& error) {
        std::printf("%d -\n", static_cast<int>(error.status()));
    }
    std::exit(0);
}();

struct SecretServiceTraits {
    static void setUp() { VANTOREL_REQUIRE_SERVICE("secrets"); }
    static std::unique_ptr<SecretStore> make() { return std::make_unique<SecretServiceStore>(); }

    // Looked up through libsecret directly, with the schema the store documents.
    static std::vector<std::string> labels(SecretStore&, const std::string& service,
                                           const std::string& account) {
        SecretSchema* schema = secret_schema_new("dev.uzuvazi.vidurido.GenericPassword", SECRET_SCHEMA_NONE,
                                                 "service", SECRET_SCHEMA_ATTRIBUTE_STRING, "account",
                                                 SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr);
        GHashTable* attributes =
            secret_attributes_build(schema, "service", service.c_str(), "account", account.c_str(), nullptr);
        SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
        GList* items = secret_service_search_sync(secretService, schema, attributes, SECRET_SEARCH_ALL,
                                                  nullptr, nullptr);
        std::vector<std::string> labels;
        for (GList* node = items; node != nullptr; node = node->next) {
            gchar* label = secret_item_get_label(static_cast<SecretItem*>(node->data));
            labels.emplace_back(label);
            g_free(label);
        }
        g_list_free_full(items, g_object_unref);
        g_object_unref(secretService);
        g_hash_table_unref(attributes);
        secret_schema_unref(schema);
        return labels;
    }
};

// The store as the app makes it: connecting while the app starts, called before that ended.
struct ConnectedAheadTraits : SecretServiceTraits {
    static std::unique_ptr<SecretStore> make() {
        auto store = std::make_unique<SecretServiceStore>();
        store->connectAhead();
        return store;
    }
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(SecretService, SecretStoreContract, SecretServiceTraits);
INSTANTIATE_TYPED_TEST_SUITE_P(SecretServiceConnectedAhead, SecretStoreContract, ConnectedAheadTraits);

namespace {

// Runs body in a fresh process (libsecret and GLib keep their first connection for the
// process) against the bus at address, or on a private bus when address is empty, and exits
// with 0 when it throws KeychainError with the expected status, after printing its text.
template <typename Body>
[[noreturn]] void expectFailureOnBus(const std::string& address, bool withKeyring, std::int32_t expected,
                                     Body body) {
    int code = 2;
    {
        std::optional<PrivateSession> session;
        std::string busAddress = address;
        if (busAddress.empty()) {
            session.emplace(withKeyring);
            if (session->failed()) {
                std::fprintf(stderr, "%s\n", session->error().c_str());
                std::exit(3);
            }
            busAddress = session->busAddress();
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
        SecretServiceStore store;
        try {
            body(store);
        } catch (const KeychainError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            code = error.status() == expected ? 0 : 1;
        }
    }
    std::exit(code);
}

void readItem(SecretStore& store) {
    store.copyData("dev.uzuvazi.vidurido.test", "a");
}

// A connection begun ahead that fails is met again by the first call, not lost or hung on.
void readItemConnectedAhead(SecretServiceStore& store) {
    store.connectAhead();
    readItem(store);
}

TEST(SecretServiceStoreFailures, NoSessionBus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(expectFailureOnBus("unix:path=/nonexistent/vantorel-test-bus", false,
                                   KeychainError::errSecNotAvailable, readItem),
                ::testing::ExitedWithCode(0), "No Secret Service is available");
    EXPECT_EXIT(expectFailureOnBus("unix:path=/nonexistent/vantorel-test-bus", false,
                                   KeychainError::errSecNotAvailable, readItemConnectedAhead),
                ::testing::ExitedWithCode(0), "No Secret Service is available");
}

TEST(SecretServiceStoreFailures, BusWithoutSecretService) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(expectFailureOnBus("", false, KeychainError::errSecNotAvailable, readItem),
                ::testing::ExitedWithCode(0), "No Secret Service is available");
    EXPECT_EXIT(expectFailureOnBus("", false, KeychainError::errSecNotAvailable, readItemConnectedAhead),
                ::testing::ExitedWithCode(0), "No Secret Service is available");
}

// Something owns the Secret Service's name on the bus but serves nothing behind it.
void claimSecretServiceName(const std::string& address) {
    GDBusConnection* impostor = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_NE(impostor, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(impostor, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.secrets", 0u),
                                                  nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(reply, nullptr);
    g_variant_unref(reply);
    // Kept open for the rest of this short-lived process.
}

TEST(SecretServiceStoreFailures, ServiceThatDoesNotAnswerAsOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(expectFailureOnBus("", false, KeychainError::errSecIO,
                                   [](SecretStore& store) {
                                       claimSecretServiceName(std::getenv("DBUS_SESSION_BUS_ADDRESS"));
                                       readItem(store);
                                   }),
                ::testing::ExitedWithCode(0), "The Secret Service did not answer as expected");
}

// Locks the default collection; on this bus no prompt can unlock it again.
void lockKeyring() {
    SecretService* secretService = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    SecretCollection* collection = secret_collection_for_alias_sync(secretService, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, nullptr);
    GList one{collection, nullptr, nullptr};
    secret_service_lock_sync(secretService, &one, nullptr, nullptr, nullptr);
    g_object_unref(collection);
    g_object_unref(secretService);
}

// The keyring daemon owns its bus name a moment after it starts.
void writeOnceReady(SecretStore& store, const std::string& account) {
    for (int attempt = 0;; ++attempt) {
        try {
            Keychain::writeData(store, Bytes{1}, "dev.uzuvazi.vidurido.test", account);
            return;
        } catch (const KeychainError& error) {
            if (error.status() != KeychainError::errSecNotAvailable || attempt == 100) {
                throw;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
}

TEST(SecretServiceStoreFailures, LockedKeyring) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr auto locked = KeychainError::errSecInteractionNotAllowed;
    EXPECT_EXIT(
        expectFailureOnBus(
            "", true, locked,
            [](SecretStore& store) {
                writeOnceReady(store, "a");
                lockKeyring();
                for (auto operation : std::initializer_list<std::function<void()>>{
                         [&] { Keychain::writeData(store, Bytes{2}, "dev.uzuvazi.vidurido.test", "a"); },
                         [&] { Keychain::writeData(store, Bytes{2}, "dev.uzuvazi.vidurido.test", "new"); },
                         [&] { Keychain::deleteItem(store, "dev.uzuvazi.vidurido.test", "a"); }}) {
                    try {
                        operation();
                        std::exit(4);
                    } catch (const KeychainError& error) {
                        if (error.status() != locked) {
                            throw;
                        }
                    }
                }
                readItem(store);
            }),
        ::testing::ExitedWithCode(0), "The keyring is locked");
}

// Processes cannot share a mutex as threads do: first starts in several processes at once must
// still all succeed with one identity, and leave one item.
TEST(SecretServiceStoreRace, FirstStartsInSeveralProcessesAgree) {
    VANTOREL_REQUIRE_SERVICE("secrets");
    std::string service = "dev.uzuvazi.vidurido.test.race" + std::to_string(getpid());
    std::string command = std::string(raceServiceVariable) + "=" + service + " '" +
                          std::filesystem::read_symlink("/proc/self/exe").string() + "'";
    std::vector<FILE*> starts;
    for (int i = 0; i < 6; ++i) {
        starts.push_back(popen(command.c_str(), "r"));
        ASSERT_NE(starts.back(), nullptr);
    }
    std::set<std::string> ids;
    for (FILE* start : starts) {
        char line[256] = {};
        int status = 1;
        char id[64] = {};
        ASSERT_NE(std::fgets(line, sizeof line, start), nullptr);
        ASSERT_EQ(std::sscanf(line, "%d %63s", &status, id), 2) << line;
        EXPECT_EQ(status, KeychainError::errSecSuccess);
        ids.insert(id);
        EXPECT_EQ(pclose(start), 0);
    }
    EXPECT_EQ(ids.size(), 1u);
    SecretServiceStore store;
    EXPECT_EQ(StaticIdentity::loadOrCreate(store, service, "identity").computerId(), *ids.begin());
    EXPECT_EQ(SecretServiceTraits::labels(store, service, "identity").size(), 1u);
    Keychain::deleteItem(store, service, "identity");
}

} // namespace
} // namespace vantorel
