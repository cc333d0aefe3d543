/*
 * Turns an AppSettings into one stored value per field and back, over the backing store it was
 * given. Loading starts from default-constructed settings, lets a Reader overwrite just the fields
 * whose stored value has the right kind, and then bounds the two numeric limits. Saving sends the
 * fields through a Writer under the same key names, so a key spelled differently in load() and
 * save() would lose its field at the next start. The block list travels with a version number that
 * tells load() whether to upgrade it. The advertised name's suffix shares the store but is no part
 * of AppSettings, so save() leaves it alone.
 */
#include "app/runtime/SettingsStore.h"

#include <QRandomGenerator>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace vantorel {
namespace {

constexpr const char* templateKey = "outputTemplate";
constexpr std::string_view bonjourNamePrefix = "Vantorel-";

// Each overload leaves the field untouched when nothing suitable is stored, so the default the
// caller put there survives. Kinds are matched exactly: a double 5.0 under an integer key is not
// converted.
class Reader {
  public:
    explicit Reader(const SettingsBackingStore& store) : store_(store) {}

    void read(const char* key, bool& field) const {
        if (auto value = settingOfKind<bool>(store_.object(key))) {
            field = *value;
        }
    }
    void read(const char* key, std::int64_t& field) const {
        if (auto value = settingOfKind<std::int64_t>(store_.object(key))) {
            field = *value;
        }
    }
    // A removed key and one never stored look alike here, so an absent optional comes back as
    // whatever default the field has.
    void read(const char* key, std::optional<std::string>& field) const {
        if (auto value = store_.string(key)) {
            field = std::move(*value);
        }
    }
    void read(const char* key, std::vector<std::string>& field) const {
        if (auto value = store_.stringArray(key)) {
            field = std::move(*value);
        }
    }
    // An enumeration stored as its case name; any other text keeps the default.
    template <class E, class Parse> void read(const char* key, E& field, Parse parse) const {
        if (auto text = store_.string(key)) {
            if (std::optional<E> value = parse(*text)) {
                field = *value;
            }
        }
    }
    // Without the constraint a field type no overload supports would be taken for an enumeration,
    // not rejected at the call.
    template <class E>
    requires std::is_enum_v<E>
    void read(const char* key, E& field) const { read(key, field, settingFromRawValue<E>); }

  private:
    const SettingsBackingStore& store_;
};

class Writer {
  public:
    explicit Writer(SettingsBackingStore& store) : store_(store) {}

    void write(const char* key, bool value) const { store_.set(value, key); }
    void write(const char* key, std::int64_t value) const { store_.set(value, key); }
    // None must reach set() as none, since that is what removes the key; skipping the call would
    // leave the old text to come back at the next load.
    void write(const char* key, const std::optional<std::string>& value) const {
        store_.set(value ? std::optional<SettingsValue>(*value) : std::nullopt, key);
    }
    void write(const char* key, const std::vector<std::string>& value) const { store_.set(value, key); }
    // Enumerations go out as names rather than numbers, so reordering the cases does not change
    // what a stored setting means. The names must stay the ones the parser in load() accepts.
    template <class E> void write(const char* key, E value) const requires std::is_enum_v<E> {
        store_.set(std::string(rawValue(value)), key);
    }

  private:
    SettingsBackingStore& store_;
};

// The stored template when it decodes and holds the scanned code somewhere.
std::optional<OutputTemplate> decodeTemplate(const SettingsBytes& bytes) {
    // With exceptions turned off, malformed or empty input gives a discarded value instead of
    // throwing.
    const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    // Well-formed JSON can still have the wrong shape for a template, and that conversion does
    // throw.
    try {
        OutputTemplate decoded = json.get<OutputTemplate>();
        bool hasBarcode =
            std::any_of(decoded.components.begin(), decoded.components.end(),
                        [](const auto& c) { return c.type() == OutputComponent::Type::barcode; });
        // A template without the barcode component counts as unreadable, so load() keeps the
        // default one.
        return hasBarcode ? std::optional(std::move(decoded)) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Exactly four digits in either case: "00aF" passes, "123" and "12g4" do not.
bool isHexSuffix(const std::string& text) {
    return text.size() == 4 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

} // namespace

// load(), save() and loadBonjourServiceSuffix() dereference this pointer unchecked, so it must not
// be null.
SettingsStore::SettingsStore(std::shared_ptr<SettingsBackingStore> defaults)
    : defaults_(std::move(defaults)) {}

AppSettings SettingsStore::load() const {
    AppSettings settings;
    const SettingsBackingStore& store = *defaults_;
    const Reader in(store);

    in.read("showDockIcon", settings.showDockIcon);
    // The newer key wins whenever its text is a known style, because save() leaves the old switch
    // in place and that one may be out of date. With no usable style, a stored true gives
    // classicScanner and false gives off; with neither key the default stays.
    std::optional<SoundStyle> style;
    if (auto text = store.string("soundStyle")) {
        style = settingFromRawValue<SoundStyle>(*text);
    }
    if (style) {
        settings.soundStyle = *style;
    } else if (auto enabled = settingOfKind<bool>(store.object(legacySoundKey))) {
        settings.soundStyle = *enabled ? SoundStyle::classicScanner : SoundStyle::off;
    }
    in.read("hudMode", settings.hudMode);
    in.read("keepAwakeWhileConnected", settings.keepAwakeWhileConnected);
    in.read("outputMode", settings.outputMode, fromRawValue<OutputMode>);
    if (auto bytes = store.data(templateKey)) {
        if (auto decoded = decodeTemplate(*bytes)) {
            settings.outputTemplate = std::move(*decoded);
        }
    }
    in.read("typingSpeed", settings.typingSpeed);
    in.read("inputMethodBehavior", settings.inputMethodBehavior);
    in.read("lineBreaks", settings.lineBreaks, lineBreakHandlingFromRawValue);
    in.read("characterSet", settings.characterSet, outputCharacterSetFromRawValue);
    in.read("groupSeparatorReplacement", settings.groupSeparatorReplacement);
    in.read("uppercase", settings.uppercase);
    in.read("notice", settings.notice);
    // A list without a version counts as version 1 and is migrated. The result lives in memory
    // until the next save(), so until then each load migrates again.
    if (auto list = store.stringArray("blockedApps")) {
        auto version = settingOfKind<std::int64_t>(store.object(blockedAppsVersionKey)).value_or(1);
        settings.blockedApps = migrateBlockedApps(std::move(*list), version);
    }
    in.read("allowlistMode", settings.allowlistMode);
    in.read("allowedApps", settings.allowedApps);
    in.read("maxScansPerSecond", settings.maxScansPerSecond);
    in.read("maxCodeLength", settings.maxCodeLength);
    in.read("csvEnabled", settings.csvEnabled);
    in.read("csvFolderPath", settings.csvFolderPath);
    in.read("allowPeerToPeer", settings.allowPeerToPeer);
    in.read("paused", settings.paused);
    in.read("welcomeCompleted", settings.welcomeCompleted);
    in.read("closeNoticeShown", settings.closeNoticeShown);

    // save() stores these numbers as given, so the range is enforced on reading: 0 scans per
    // second becomes 1 and 50 becomes 20, while a length of 8 becomes 16.
    settings.maxScansPerSecond = std::clamp<std::int64_t>(settings.maxScansPerSecond, 1, 20);
    settings.maxCodeLength = std::clamp<std::int64_t>(settings.maxCodeLength, 16, 4096);
    return settings;
}

void SettingsStore::save(const AppSettings& settings) const {
    SettingsBackingStore& store = *defaults_;
    const Writer out(store);

    out.write("showDockIcon", settings.showDockIcon);
    out.write("soundStyle", settings.soundStyle);
    out.write("hudMode", settings.hudMode);
    out.write("keepAwakeWhileConnected", settings.keepAwakeWhileConnected);
    out.write("outputMode", settings.outputMode);
    // dump() throws when a string in the template is not valid UTF-8.
    try {
        const std::string json = nlohmann::ordered_json(settings.outputTemplate).dump();
        store.set(SettingsBytes(json.begin(), json.end()), templateKey);
    } catch (const std::exception&) {
        // Left as it was; the other keys are still written.
    }
    out.write("typingSpeed", settings.typingSpeed);
    out.write("inputMethodBehavior", settings.inputMethodBehavior);
    out.write("lineBreaks", settings.lineBreaks);
    out.write("characterSet", settings.characterSet);
    out.write("groupSeparatorReplacement", settings.groupSeparatorReplacement);
    out.write("uppercase", settings.uppercase);
    out.write("notice", settings.notice);
    out.write("blockedApps", settings.blockedApps);
    // Goes out with the list at each save. Without it the next load would migrate again and bring
    // back entries the user has removed.
    out.write(blockedAppsVersionKey, currentBlockedAppsVersion);
    out.write("allowlistMode", settings.allowlistMode);
    out.write("allowedApps", settings.allowedApps);
    out.write("maxScansPerSecond", settings.maxScansPerSecond);
    out.write("maxCodeLength", settings.maxCodeLength);
    out.write("csvEnabled", settings.csvEnabled);
    out.write("csvFolderPath", settings.csvFolderPath);
    out.write("allowPeerToPeer", settings.allowPeerToPeer);
    out.write("paused", settings.paused);
    out.write("welcomeCompleted", settings.welcomeCompleted);
    out.write("closeNoticeShown", settings.closeNoticeShown);
}

std::string SettingsStore::loadBonjourServiceSuffix() const {
    if (auto stored = defaults_->string(bonjourSuffixKey); stored && isHexSuffix(*stored)) {
        return std::string(bonjourNamePrefix) + *stored; // as stored, case and all
    }
    // Four digits and the terminator.
    char suffix[5];
    // The draw covers 0 to 65535, and the padding keeps small numbers at the four digits
    // isHexSuffix() demands: 10 becomes "000a".
    std::snprintf(suffix, sizeof suffix, "%04x", QRandomGenerator::system()->bounded(0x10000u));
    defaults_->set(std::string(suffix), bonjourSuffixKey);
    return std::string(bonjourNamePrefix) + suffix;
}

std::vector<std::string> SettingsStore::migrateBlockedApps(std::vector<std::string> list,
                                                           std::int64_t version) {
    if (version >= currentBlockedAppsVersion) {
        return list;
    }
    // The terminal's identifier changed; version 2 also added entries every list should have.
    std::replace(list.begin(), list.end(), std::string("io.alacritty"), std::string("org.alacritty"));
    list.emplace_back("org.alacritty");
    for (const std::string& added : blockedAppsAddedInVersion2()) {
        list.push_back(added);
    }
    // The additions above go in without looking for duplicates; this pass keeps the first of each
    // entry and the order. A list of "io.alacritty", "x", "org.alacritty" thus starts
    // "org.alacritty", "x", followed by those additions it lacked.
    std::vector<std::string> unique;
    std::unordered_set<std::string> seen;
    for (std::string& entry : list) {
        // insert() copies the entry, so it is still whole when it is moved on the next line.
        if (seen.insert(entry).second) {
            unique.push_back(std::move(entry));
        }
    }
    return unique;
}

} // namespace vantorel
