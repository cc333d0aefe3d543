/*
 * Keeps secrets in the desktop's Secret Service through libsecret, as items looked up by a service
 * and an account attribute. copyData, update, add and remove first wait for a connection begun by
 * connectAhead, then call find, which connects and searches, and work on the items it returns.
 * GLib objects sit in unique_ptrs with matching deleters; errors pass through ErrorSlot to fail,
 * which throws them as KeychainError. The connection is libsecret's shared one, so dropping it
 * after a failure affects the whole process.
 */
#include "platform/linux/SecretServiceStore.h"

#include "protocol/pairing/KeychainError.h"

#include <libsecret/secret.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {
namespace {

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
struct TableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SchemaUnref {
    void operator()(SecretSchema* schema) const { secret_schema_unref(schema); }
};
// Releases the items together with the list nodes, so item pointers taken from a list are good
// only while the list lives, unless they hold a reference of their own.
struct ListFree {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};

using Error = std::unique_ptr<GError, ErrorFree>;
template <typename T> using Object = std::unique_ptr<T, ObjectUnref>;
using Value = std::unique_ptr<SecretValue, ValueUnref>;
using Attributes = std::unique_ptr<GHashTable, TableUnref>;
using Items = std::unique_ptr<GList, ListFree>;

// A GError out-parameter that ends up owned.
class ErrorSlot {
  public:
    // GLib expects the pointer to be null when a call starts, so a slot can be passed again only
    // while no error is in it or after take().
    GError** out() { return &raw_; }
    // Empties the slot while handing the error over, which keeps the destructor from freeing it a
    // second time.
    Error take() { return Error(std::exchange(raw_, nullptr)); }
    explicit operator bool() const { return raw_ != nullptr; }
    ~ErrorSlot() {
        if (raw_ != nullptr) {
            g_error_free(raw_);
        }
    }

  private:
    GError* raw_ = nullptr;
};

const SecretSchema* schema() {
    // Built on first use and shared by all threads. With SECRET_SCHEMA_NONE the schema name takes
    // part in the matching, so a changed name would leave items stored under the present one
    // unfound.
    static const std::unique_ptr<SecretSchema, SchemaUnref> shared(secret_schema_new(
        "dev.uzuvazi.vidurido.GenericPassword", SECRET_SCHEMA_NONE, "service", SECRET_SCHEMA_ATTRIBUTE_STRING,
        "account", SECRET_SCHEMA_ATTRIBUTE_STRING, nullptr));
    return shared.get();
}

// Tells a service that cannot be reached from one that answered with a refusal: the name has no
// owner, the service could not be started, or the connection is closed. fail drops the shared
// connection only in this case.
bool isUnreachable(const GError* error) {
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
        }
    }
    return error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED;
}

[[noreturn]] void fail(std::int32_t status, const GError* error) {
    throw KeychainError(status, error != nullptr ? error->message : "");
}

// Chooses the status for an error and throws it: locked, unreachable, or plain I/O for the rest.
// The error must not be null, as it is read at once. Owning it here frees it when the exception
// leaves.
[[noreturn]] void fail(Error error) {
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) {
        fail(KeychainError::errSecInteractionNotAllowed, error.get());
    }
    if (isUnreachable(error.get())) {
        // The next call connects afresh, so that Try Again can succeed once a keyring runs.
        secret_service_disconnect();
        fail(KeychainError::errSecNotAvailable, error.get());
    }
    fail(KeychainError::errSecIO, error.get());
}

Object<SecretService> connect() {
    ErrorSlot error;
    // libsecret returns the same shared service until it is disconnected, so later calls are
    // cheap. Asking for the session now moves that exchange into the connecting step, which
    // connectAhead can run in the background.
    Object<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (!service) {
        Error failure = error.take();
        secret_service_disconnect();
        // No session bus to connect to (no address, a dead socket) is as good as no service.
        if (failure->domain == G_IO_ERROR) {
            // Wider than isUnreachable, which accepts only the closed code of this domain: while
            // connecting, any I/O error means there is no bus to talk to.
            fail(KeychainError::errSecNotAvailable, failure.get());
        }
        fail(std::move(failure));
    }
    // The shared session-bus connection would end the process when the bus goes away.
    g_dbus_connection_set_exit_on_close(g_dbus_proxy_get_connection(G_DBUS_PROXY(service.get())), FALSE);
    return service;
}

Attributes attributes(std::string_view service, std::string_view account) {
    // The copies supply the terminating zeros that a string_view does not promise. They may end
    // with this function because the table gets its own copies.
    std::string serviceText(service);
    std::string accountText(account);
    return Attributes(secret_attributes_build(schema(), "service", serviceText.c_str(), "account",
                                              accountText.c_str(), nullptr));
}

// The items under service and account, unlocked when asked (which may prompt the user); an
// item that stays locked fails the call.
std::vector<SecretItem*> search(SecretService* secretService, GHashTable* query, SecretSearchFlags flags,
                                Items& owner) {
    ErrorSlot error;
    // The owner keeps the references; the returned vector only borrows the pointers, so the caller
    // has to keep the owner as long as it uses them.
    owner.reset(secret_service_search_sync(secretService, schema(), query, flags, nullptr, error.out()));
    // A null list is also the normal answer when nothing matches, so failure is read from the
    // error and not from the list.
    if (error) {
        fail(error.take());
    }
    std::vector<SecretItem*> items;
    for (GList* node = owner.get(); node != nullptr; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        // Only a search that asked for unlocking refuses locked items. Without that flag they are
        // returned like the others, which lets add notice a locked duplicate.
        if ((flags & SECRET_SEARCH_UNLOCK) != 0 && secret_item_get_locked(item)) {
            throw KeychainError(KeychainError::errSecInteractionNotAllowed);
        }
        items.push_back(item);
    }
    return items;
}

constexpr auto allUnlocked = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);

// The items under one service and account, found on the shared connection.
struct Found {
    Object<SecretService> secretService;
    Attributes query;
    Items owner;
    // Borrowed from owner. Moving the struct hands over the list without copying it, so these
    // pointers stay good.
    std::vector<SecretItem*> items;
};

Found find(std::string_view service, std::string_view account, SecretSearchFlags flags) {
    Found found{connect(), attributes(service, account), nullptr, {}};
    found.items = search(found.secretService.get(), found.query.get(), flags, found.owner);
    return found;
}

Value secretValue(std::span<const std::uint8_t> data) {
    // The length is given explicitly, so zero bytes inside the data survive.
    return Value(secret_value_new(reinterpret_cast<const gchar*>(data.data()),
                                  static_cast<gssize>(data.size()), "application/octet-stream"));
}

// The default collection, unlocked.
Object<SecretCollection> defaultCollection(SecretService* secretService) {
    ErrorSlot error;
    Object<SecretCollection> collection(secret_collection_for_alias_sync(
        secretService, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (error) {
        fail(error.take());
    }
    // No error and no collection means that the default alias points to nothing, which has a
    // status of its own.
    if (!collection) {
        throw KeychainError(KeychainError::errSecNoDefaultKeychain);
    }
    if (secret_collection_get_locked(collection.get())) {
        // A list of one node on the stack is enough, as the call only reads it; nothing here is to
        // be freed with g_list_free.
        GList one{collection.get(), nullptr, nullptr};
        secret_service_unlock_sync(secretService, &one, nullptr, nullptr, error.out());
        if (error) {
            fail(error.take());
        }
        // The unlock call tells by its count how much it unlocked, and a count of zero need not
        // come with an error, so the state is read again.
        if (secret_collection_get_locked(collection.get())) {
            throw KeychainError(KeychainError::errSecInteractionNotAllowed);
        }
    }
    return collection;
}

void deleteItem(SecretItem* item) {
    ErrorSlot error;
    if (!secret_item_delete_sync(item, nullptr, error.out())) {
        Error failure = error.take();
        // An item that is already gone counts as deleted, so losing a race against another removal
        // is not a failure.
        if (failure && !(failure->domain == SECRET_ERROR && failure->code == SECRET_ERROR_NO_SUCH_OBJECT)) {
            fail(std::move(failure));
        }
    }
}

// Held while an item is added: the Secret Service has no "create unless present", so our
// processes (and threads) take turns between looking for the item and creating it. A lock
// file in the user's runtime folder, released by the system when its holder dies.
class AddLock {
  public:
    AddLock() {
        std::string path = std::string(g_get_user_runtime_dir()) + "/dev.uzuvazi.vidurido.secret-store.lock";
        // Each open has a lock of its own under flock, which is why threads of one process exclude
        // each other too. Close-on-exec keeps a child process from inheriting the descriptor and
        // prolonging the lock.
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Without the file the check after adding still keeps a single item.
        while (fd_ >= 0 && flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~AddLock() {
        if (fd_ >= 0) {
            close(fd_); // releases the lock
        }
    }
    AddLock(const AddLock&) = delete;
    AddLock& operator=(const AddLock&) = delete;

  private:
    int fd_ = -1;
};

} // namespace

SecretServiceStore::~SecretServiceStore() {
    // The connecting thread must not outlast the store.
    awaitConnection();
}

void SecretServiceStore::connectAhead() {
    // The returned service is dropped; what remains is libsecret's shared connection, which later
    // calls pick up. Running it on a thread keeps the caller from waiting for the bus.
    connecting_ = std::async(std::launch::async, [] {
                      try {
                          connect();
                      } catch (const KeychainError&) {
                          // met again, and reported, by the first call
                      }
                  }).share();
}

void SecretServiceStore::awaitConnection() const {
    // Without connectAhead there is no valid future and nothing to wait for. wait() rather than
    // get() is used, so an exception kept in the future is not thrown here.
    if (connecting_.valid()) {
        connecting_.wait();
    }
}

std::optional<Bytes> SecretServiceStore::copyData(std::string_view service, std::string_view account) {
    awaitConnection();
    // Loading the secrets as part of the search lets secret_item_get_secret below read them from
    // the item without another request.
    Found found =
        find(service, account, static_cast<SecretSearchFlags>(allUnlocked | SECRET_SEARCH_LOAD_SECRETS));
    if (found.items.empty()) {
        return std::nullopt;
    }
    // When several items match, the first one listed is used.
    Value value(secret_item_get_secret(found.items.front()));
    if (!value) {
        throw KeychainError(KeychainError::errSecDecode, "the item's secret could not be read");
    }
    gsize length = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value.get(), &length));
    // The bytes belong to value, so they are copied before it is released.
    return Bytes(bytes, bytes + length);
}

// Writes to each matching item, so copyData sees the new data whichever it finds first. A failure
// part way throws and leaves the items before it already changed.
std::int32_t SecretServiceStore::update(std::string_view service, std::string_view account,
                                        std::span<const std::uint8_t> data,
                                        const std::optional<std::string>& label) {
    awaitConnection();
    Found found = find(service, account, allUnlocked);
    if (found.items.empty()) {
        return KeychainError::errSecItemNotFound;
    }
    Value value = secretValue(data);
    for (SecretItem* item : found.items) {
        ErrorSlot error;
        if (!secret_item_set_secret_sync(item, value.get(), nullptr, error.out())) {
            fail(error.take());
        }
        // Without a label the present one is kept. The slot can serve again because the call above
        // left it empty.
        if (label && !secret_item_set_label_sync(item, label->c_str(), nullptr, error.out())) {
            fail(error.take());
        }
    }
    return KeychainError::errSecSuccess;
}

// Looks, creates, then looks again. The lock covers the gap between the first two steps for our
// own processes, and the second look catches programs that do not take it. The lock is held until
// return, so an unlock prompt from defaultCollection also keeps other adders waiting.
std::int32_t SecretServiceStore::add(std::string_view service, std::string_view account,
                                     std::string_view label, std::span<const std::uint8_t> data) {
    awaitConnection();
    AddLock turn;
    // No unlocking here: attributes of a locked item can be matched, so a duplicate is reported
    // without a prompt.
    Found found = find(service, account, SECRET_SEARCH_ALL);
    if (!found.items.empty()) {
        return KeychainError::errSecDuplicateItem;
    }
    Object<SecretCollection> collection = defaultCollection(found.secretService.get());
    Value value = secretValue(data);
    std::string labelText(label);
    ErrorSlot error;
    // SECRET_ITEM_CREATE_NONE does not replace an item with the same attributes, so one added in
    // the meantime keeps its secret and shows up in the second search.
    Object<SecretItem> created(secret_item_create_sync(collection.get(), schema(), found.query.get(),
                                                       labelText.c_str(), value.get(),
                                                       SECRET_ITEM_CREATE_NONE, nullptr, error.out()));
    if (!created) {
        fail(error.take());
    }
    Items after;
    // The item just created accounts for one match; only a second one means a rival.
    if (search(found.secretService.get(), found.query.get(), SECRET_SEARCH_ALL, after).size() > 1) {
        // Someone outside the lock added one at the same time: ours goes, theirs stays.
        deleteItem(created.get());
        return KeychainError::errSecDuplicateItem;
    }
    return KeychainError::errSecSuccess;
}

// Removes duplicates as well, so nothing is left for copyData to find afterwards. The first item
// that cannot be deleted throws, and those before it stay deleted.
std::int32_t SecretServiceStore::remove(std::string_view service, std::string_view account) {
    awaitConnection();
    Found found = find(service, account, allUnlocked);
    if (found.items.empty()) {
        return KeychainError::errSecItemNotFound;
    }
    for (SecretItem* item : found.items) {
        deleteItem(item);
    }
    return KeychainError::errSecSuccess;
}

} // namespace vantorel
