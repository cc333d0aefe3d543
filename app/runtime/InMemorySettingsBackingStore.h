/*
 * Declares a settings store that lives and dies with the object, with one mutex-guarded map behind
 * its reads and writes.
 */
#pragma once

#include "app/runtime/Locked.h"
#include "app/runtime/SettingsBackingStore.h"

#include <map>

namespace vantorel {

// Settings held in memory only, for tests and previews.
class InMemorySettingsBackingStore final : public SettingsBackingStore {
  public:
    std::optional<SettingsValue> object(const std::string& key) const override;
    std::optional<std::string> string(const std::string& key) const override;
    std::optional<SettingsBytes> data(const std::string& key) const override;
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const override;
    void set(std::optional<SettingsValue> value, const std::string& key) override;

  private:
    // An absent key means the setting is unset. Each withLock call is atomic by itself, but a read
    // followed by a set is not.
    Locked<std::map<std::string, SettingsValue, std::less<>>> values_;
};

} // namespace vantorel
