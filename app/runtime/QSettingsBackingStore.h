#pragma once

#include "app/runtime/SettingsBackingStore.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

class QSettings;

namespace vantorel {

// The live settings: QSettings over a JSON file, so that every value reads back with the
// kind it was stored with (INI would hand every value back as text). A file that cannot be
// read is moved aside and never written over; when it cannot be moved either, the store keeps
// its values in memory only.
class QSettingsBackingStore final : public SettingsBackingStore {
  public:
    // $XDG_CONFIG_HOME/dev.uzuvazi.vidurido.mac/settings.json (~/.config when unset).
    static std::filesystem::path defaultFile();

    explicit QSettingsBackingStore(const std::filesystem::path& file = defaultFile());
    ~QSettingsBackingStore() override; // writes pending changes

    std::optional<SettingsValue> object(const std::string& key) const override;
    std::optional<std::string> string(const std::string& key) const override;
    std::optional<SettingsBytes> data(const std::string& key) const override;
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const override;
    void set(std::optional<SettingsValue> value, const std::string& key) override;
    bool commit() override;
    std::string location() const override { return file_.string(); }
    std::optional<UnreadableSettings> unreadable() const override { return unreadable_; }

    // Writes pending changes to the file now.
    void sync();

  private:
    const std::filesystem::path file_;
    std::optional<UnreadableSettings> unreadable_;
    // QSettings is reentrant, not thread-safe.
    mutable std::mutex lock_;
    // None when an unreadable file stays in place: then the values live in `memory_`.
    std::unique_ptr<QSettings> settings_;
    std::map<std::string, SettingsValue> memory_;
};

} // namespace vantorel
