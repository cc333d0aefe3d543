#pragma once

#include "app/runtime/AppSettings.h"
#include "app/runtime/SettingsBackingStore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

// Keeps AppSettings in the settings backing store, one key per field. Reading never fails:
// a missing, mistyped or unknown value falls back to that field's default alone.
class SettingsStore {
  public:
    // Keys of the two bookkeeping values and of the older sound switch (read, never written).
    static constexpr const char* blockedAppsVersionKey = "blockedAppsDefaultsVersion";
    static constexpr const char* bonjourSuffixKey = "bonjourServiceSuffix";
    static constexpr const char* legacySoundKey = "soundEnabled";
    static constexpr std::int64_t currentBlockedAppsVersion = 2;

    explicit SettingsStore(std::shared_ptr<SettingsBackingStore> defaults);

    // Writes nothing.
    AppSettings load() const;
    // Writes every field (and the block-list version); an absent optional removes its key.
    void save(const AppSettings& settings) const;

    // "Vantorel-" and the stored 4-hex-digit suffix; draws and stores a new suffix when
    // none usable is stored, so the name stays the same across launches.
    std::string loadBonjourServiceSuffix() const;

    // A block list stored under an older version, brought up to the current one.
    static std::vector<std::string> migrateBlockedApps(std::vector<std::string> list, std::int64_t version);

    const std::shared_ptr<SettingsBackingStore>& defaults() const { return defaults_; }

  private:
    std::shared_ptr<SettingsBackingStore> defaults_;
};

} // namespace vantorel
