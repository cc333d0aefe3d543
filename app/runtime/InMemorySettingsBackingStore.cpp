/*
 * Keeps settings in a locked map and hands out copies. The typed getters go through object, which
 * takes the lock and returns a copy, so settingOfKind works on that copy after the lock is
 * released.
 */
#include "app/runtime/InMemorySettingsBackingStore.h"

namespace vantorel {

// The explicit return type makes the lambda return an optional by value, so no reference into the
// map outlives the lock.
std::optional<SettingsValue> InMemorySettingsBackingStore::object(const std::string& key) const {
    return values_.withLock([&](const auto& values) -> std::optional<SettingsValue> {
        auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    });
}

std::optional<std::string> InMemorySettingsBackingStore::string(const std::string& key) const {
    return settingOfKind<std::string>(object(key));
}

std::optional<SettingsBytes> InMemorySettingsBackingStore::data(const std::string& key) const {
    return settingOfKind<SettingsBytes>(object(key));
}

std::optional<std::vector<std::string>>
InMemorySettingsBackingStore::stringArray(const std::string& key) const {
    return settingOfKind<std::vector<std::string>>(object(key));
}

// No value means removal; erasing an absent key does nothing.
void InMemorySettingsBackingStore::set(std::optional<SettingsValue> value, const std::string& key) {
    values_.withLock([&](auto& values) {
        if (value) {
            values.insert_or_assign(key, std::move(*value));
        } else {
            values.erase(key);
        }
    });
}

} // namespace vantorel
