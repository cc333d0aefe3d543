#pragma once

#include "protocol/pairing/SecretStore.h"

#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace vantorel {

// A SecretStore in memory, for tests: one item per service and account, every call atomic.
// A test can intercept the next call of an operation to stage a race or a failure.
class InMemorySecretStore : public SecretStore {
  public:
    struct Item {
        std::string label;
        Bytes data;
        friend bool operator==(const Item&, const Item&) = default;
    };

    enum class Operation { copyData, update, add, remove };
    // Runs once, at the start of the next call of the operation and outside the store's lock.
    // A status it returns is that call's answer (for copyData: errSecItemNotFound gives nothing,
    // anything else is thrown); nothing lets the call go on.
    using Interception = std::function<std::optional<std::int32_t>()>;

    std::optional<Bytes> copyData(std::string_view service, std::string_view account) override;
    std::int32_t update(std::string_view service, std::string_view account,
                        std::span<const std::uint8_t> data, const std::optional<std::string>& label) override;
    std::int32_t add(std::string_view service, std::string_view account, std::string_view label,
                     std::span<const std::uint8_t> data) override;
    std::int32_t remove(std::string_view service, std::string_view account) override;

    void interceptNext(Operation operation, Interception interception);

    std::optional<Item> item(std::string_view service, std::string_view account) const;
    std::size_t itemCount() const;

  private:
    using Key = std::pair<std::string, std::string>;

    std::optional<std::int32_t> intercepted(Operation operation);

    mutable std::mutex lock_;
    std::map<Key, Item, std::less<>> items_;
    std::map<Operation, Interception> interceptions_;
};

} // namespace vantorel
