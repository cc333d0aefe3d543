/*
 * Keeps items in a map keyed by service and account and answers with the status codes of
 * KeychainError. Each of the four store operations first consults intercepted() and touches the
 * items only when no status came back. Items and pending interceptions share one mutex, which is
 * free while an interception runs, so the callback may call the store itself.
 */
#include "protocol/pairing/InMemorySecretStore.h"

#include "protocol/pairing/KeychainError.h"

namespace vantorel {
namespace {

std::pair<std::string, std::string> key(std::string_view service, std::string_view account) {
    return {std::string(service), std::string(account)};
}

} // namespace

// Takes the pending interception out under the lock, so it fires once even when two threads make
// the same call together.
std::optional<std::int32_t> InMemorySecretStore::intercepted(Operation operation) {
    Interception interception;
    {
        std::lock_guard guard(lock_);
        auto found = interceptions_.find(operation);
        if (found == interceptions_.end()) {
            return std::nullopt;
        }
        // The function is moved out because erase destroys the stored one. It runs after the
        // guard's scope ends: std::mutex is not recursive, so a callback that read or changed the
        // store would otherwise deadlock.
        interception = std::move(found->second);
        interceptions_.erase(found);
    }
    // An empty std::function throws std::bad_function_call here, so interceptNext needs a real
    // callable.
    return interception();
}

std::optional<Bytes> InMemorySecretStore::copyData(std::string_view service, std::string_view account) {
    if (auto status = intercepted(Operation::copyData)) {
        if (*status == KeychainError::errSecItemNotFound) {
            return std::nullopt;
        }
        throw KeychainError(*status);
    }
    std::lock_guard guard(lock_);
    auto found = items_.find(key(service, account));
    if (found == items_.end()) {
        return std::nullopt;
    }
    return found->second.data;
}

std::int32_t InMemorySecretStore::update(std::string_view service, std::string_view account,
                                         std::span<const std::uint8_t> data,
                                         const std::optional<std::string>& label) {
    if (auto status = intercepted(Operation::update)) {
        return *status;
    }
    // The lookup comes after the interception, so this call sees whatever the callback changed. A
    // callback that removes the item and returns nothing makes this update answer
    // errSecItemNotFound.
    std::lock_guard guard(lock_);
    auto found = items_.find(key(service, account));
    if (found == items_.end()) {
        return KeychainError::errSecItemNotFound;
    }
    found->second.data.assign(data.begin(), data.end());
    // No label keeps the old one; an empty label is still a label and replaces it.
    if (label) {
        found->second.label = *label;
    }
    return KeychainError::errSecSuccess;
}

std::int32_t InMemorySecretStore::add(std::string_view service, std::string_view account,
                                      std::string_view label, std::span<const std::uint8_t> data) {
    if (auto status = intercepted(Operation::add)) {
        return *status;
    }
    std::lock_guard guard(lock_);
    // try_emplace leaves an existing item untouched, so a duplicate add changes neither data nor
    // label. A new entry starts empty and is filled under the same lock, so no other call sees it
    // half made.
    auto [position, inserted] = items_.try_emplace(key(service, account));
    if (!inserted) {
        return KeychainError::errSecDuplicateItem;
    }
    position->second = Item{std::string(label), Bytes(data.begin(), data.end())};
    return KeychainError::errSecSuccess;
}

std::int32_t InMemorySecretStore::remove(std::string_view service, std::string_view account) {
    if (auto status = intercepted(Operation::remove)) {
        return *status;
    }
    std::lock_guard guard(lock_);
    return items_.erase(key(service, account)) == 0 ? KeychainError::errSecItemNotFound
                                                    : KeychainError::errSecSuccess;
}

void InMemorySecretStore::interceptNext(Operation operation, Interception interception) {
    std::lock_guard guard(lock_);
    // One interception is held per operation: setting another before the first has fired replaces
    // it.
    interceptions_[operation] = std::move(interception);
}

std::optional<InMemorySecretStore::Item> InMemorySecretStore::item(std::string_view service,
                                                                   std::string_view account) const {
    std::lock_guard guard(lock_);
    auto found = items_.find(key(service, account));
    if (found == items_.end()) {
        return std::nullopt;
    }
    // Returns a copy, which stays valid after the lock is released. Looking at an item here uses
    // up no interception.
    return found->second;
}

std::size_t InMemorySecretStore::itemCount() const {
    std::lock_guard guard(lock_);
    return items_.size();
}

} // namespace vantorel
