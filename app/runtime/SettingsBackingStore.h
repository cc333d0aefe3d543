#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantorel {

using SettingsBytes = std::vector<std::uint8_t>;

// A stored setting keeps its kind: the text "7" is not the integer 7, and neither is 7.0.
using SettingsValue =
    std::variant<bool, std::int64_t, double, std::string, std::vector<std::string>, SettingsBytes>;

// A settings file that could not be read at start: the app runs on defaults.
struct UnreadableSettings {
    // What stood in the file's place: a link is never read through, whatever it points to.
    enum class Found { unreadable, symbolicLink };

    std::string file;
    // Why, for the log.
    std::string reason;
    // Where the file was moved; none when it could not be moved and stays, never written over.
    std::optional<std::string> keptAs;
    Found found = Found::unreadable;
};

// Where the settings live: one value per key. Reads return none for a missing key and,
// except for object(), for a value of another kind.
class SettingsBackingStore {
  public:
    virtual ~SettingsBackingStore() = default;

    // The stored value of any kind (none also when it has no SettingsValue form).
    virtual std::optional<SettingsValue> object(const std::string& key) const = 0;
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    virtual std::optional<SettingsBytes> data(const std::string& key) const = 0;
    virtual std::optional<std::vector<std::string>> stringArray(const std::string& key) const = 0;
    // Stores `value`; none removes the key.
    virtual void set(std::optional<SettingsValue> value, const std::string& key) = 0;

    // Puts what was set on lasting storage now; false when it could not. Stores that keep
    // nothing outside memory have nothing to do.
    virtual bool commit() { return true; }
    // Where the values are kept, as the user can find it; empty for memory.
    virtual std::string location() const { return {}; }
    // The stored settings could not be read when the store opened.
    virtual std::optional<UnreadableSettings> unreadable() const { return std::nullopt; }
};

// `value` when it holds a T, else none: the typed reads of every store.
template <class T> std::optional<T> settingOfKind(std::optional<SettingsValue> value) {
    if (value && std::holds_alternative<T>(*value)) {
        return std::get<T>(std::move(*value));
    }
    return std::nullopt;
}

} // namespace vantorel
