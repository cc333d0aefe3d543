/*
 * Turns the setting enumerations into stored names and back, supplies the blocked-app lists, and
 * matches output templates to presets. One constexpr table per enumeration is the single source
 * for names and cases: nameOf indexes it, settingFromRawValue searches it, and casesOf copies its
 * first column at compile time. The blocked apps likewise sit in one table, which is split once
 * into two lists that the public accessors then hand out by reference or span. presetIndex walks
 * the preset cases and compares templates, so it stores no choice of its own.
 */
#include "app/runtime/AppSettings.h"

#include <array>
#include <utility>

namespace vantorel {
namespace {

// Rows pair a case with its stored name. Row order must equal the enum's declaration order,
// because nameOf uses the case's value as the row index.
template <class E, std::size_t N> using NameTable = std::array<std::pair<E, std::string_view>, N>;

// These texts are what gets stored, so renaming one makes values saved under the old name
// unreadable: settingFromRawValue would find no row for them.
constexpr NameTable<SoundStyle, 3> soundStyleNames{{
    {SoundStyle::classicScanner, "classicScanner"},
    {SoundStyle::macAlert, "macAlert"},
    {SoundStyle::off, "off"},
}};
constexpr NameTable<HUDMode, 3> hudModeNames{{
    {HUDMode::always, "always"},
    {HUDMode::problemsOnly, "problemsOnly"},
    {HUDMode::never, "never"},
}};
constexpr NameTable<TypingSpeed, 3> typingSpeedNames{{
    {TypingSpeed::fast, "fast"},
    {TypingSpeed::normal, "normal"},
    {TypingSpeed::careful, "careful"},
}};
constexpr NameTable<InputMethodBehavior, 3> inputMethodBehaviorNames{{
    {InputMethodBehavior::pasteText, "pasteText"},
    {InputMethodBehavior::switchToABC, "switchToABC"},
    {InputMethodBehavior::typeAnyway, "typeAnyway"},
}};
constexpr NameTable<NoticeMode, 3> noticeModeNames{{
    {NoticeMode::off, "off"},
    {NoticeMode::batches, "batches"},
    {NoticeMode::everyScan, "everyScan"},
}};
constexpr NameTable<AfterScanPreset, 3> afterScanPresetNames{{
    {AfterScanPreset::enter, "enter"},
    {AfterScanPreset::tab, "tab"},
    {AfterScanPreset::none, "none"},
}};

// Picks the table for E at compile time. It returns a reference to a namespace-scope constant,
// which lets casesOf take the table's size in a constant expression.
template <class E> constexpr const auto& namesOf() {
    if constexpr (std::is_same_v<E, SoundStyle>) {
        return soundStyleNames;
    } else if constexpr (std::is_same_v<E, HUDMode>) {
        return hudModeNames;
    } else if constexpr (std::is_same_v<E, TypingSpeed>) {
        return typingSpeedNames;
    } else if constexpr (std::is_same_v<E, InputMethodBehavior>) {
        return inputMethodBehaviorNames;
    } else if constexpr (std::is_same_v<E, NoticeMode>) {
        return noticeModeNames;
    } else {
        // An enumeration without a branch above stops the build here instead of silently receiving
        // the preset names.
        static_assert(std::is_same_v<E, AfterScanPreset>);
        return afterScanPresetNames;
    }
}

// Drops the names and keeps the cases in row order, so the pickers' order follows the table. For
// HUDMode the result is always, problemsOnly, never.
template <class E> constexpr auto casesOf() {
    constexpr const auto& names = namesOf<E>();
    std::array<E, names.size()> cases{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        cases[i] = names[i].first;
    }
    return cases;
}

// Takes constant time and does no bounds check, so the value must be a declared case.
// HUDMode::never has the value 2 and reads the third row, "never".
template <class E> std::string_view nameOf(E value) {
    // Tables are in declaration order, so the case's value is its index.
    return namesOf<E>()[static_cast<std::size_t>(value)].second;
}

// Lists saved by block-list version 1 gain the version-2 entries; the defaults hold only the
// ids that can match on Linux.
enum class BlockedGroup { version2, linuxDesktop };

// One row of the blocked-app table; the group decides which of the two lists the identifier goes
// to, never both.
struct BlockedApp {
    const char* identifier;
    BlockedGroup group;
};

// The one table of blocked apps. Block-list migration appends exactly the version-2 group, in
// this order.
constexpr BlockedApp blockedAppTable[] = {
    {"dev.warp.Warp-Preview", BlockedGroup::version2},
    {"org.tabby", BlockedGroup::version2},
    {"com.termius-dmg.mac", BlockedGroup::version2},
    {"com.apple.finder", BlockedGroup::version2},
    {"com.apple.coreservices.uiagent", BlockedGroup::version2},
    {"com.apple.UserNotificationCenter", BlockedGroup::version2},
    {"com.apple.SecurityAgent", BlockedGroup::version2},
    // Terminals.
    {"org.gnome.Terminal", BlockedGroup::linuxDesktop},
    {"org.gnome.Console", BlockedGroup::linuxDesktop},
    {"org.kde.konsole", BlockedGroup::linuxDesktop},
    {"xfce4-terminal", BlockedGroup::linuxDesktop},
    {"mate-terminal", BlockedGroup::linuxDesktop},
    {"lxterminal", BlockedGroup::linuxDesktop},
    {"qterminal", BlockedGroup::linuxDesktop},
    {"xterm", BlockedGroup::linuxDesktop},
    {"uxterm", BlockedGroup::linuxDesktop},
    {"URxvt", BlockedGroup::linuxDesktop},
    {"Alacritty", BlockedGroup::linuxDesktop},
    {"kitty", BlockedGroup::linuxDesktop},
    {"org.wezfurlong.wezterm", BlockedGroup::linuxDesktop},
    {"foot", BlockedGroup::linuxDesktop},
    {"terminator", BlockedGroup::linuxDesktop},
    {"com.gexperts.Tilix", BlockedGroup::linuxDesktop},
    {"tilda", BlockedGroup::linuxDesktop},
    {"guake", BlockedGroup::linuxDesktop},
    {"org.kde.yakuake", BlockedGroup::linuxDesktop},
    {"sakura", BlockedGroup::linuxDesktop},
    {"terminology", BlockedGroup::linuxDesktop},
    {"io.elementary.terminal", BlockedGroup::linuxDesktop},
    {"com.mitchellh.ghostty", BlockedGroup::linuxDesktop},
    {"dev.warp.Warp", BlockedGroup::linuxDesktop},
    {"tabby", BlockedGroup::linuxDesktop},
    {"hyper", BlockedGroup::linuxDesktop},
    // Launchers and run dialogs.
    {"org.kde.krunner", BlockedGroup::linuxDesktop},
    {"albert", BlockedGroup::linuxDesktop},
    {"ulauncher", BlockedGroup::linuxDesktop},
    {"rofi", BlockedGroup::linuxDesktop},
    {"dmenu", BlockedGroup::linuxDesktop},
    {"xfce4-appfinder", BlockedGroup::linuxDesktop},
    {"gmrun", BlockedGroup::linuxDesktop},
    // Lock screens.
    {"xscreensaver", BlockedGroup::linuxDesktop},
    {"light-locker", BlockedGroup::linuxDesktop},
    {"i3lock", BlockedGroup::linuxDesktop},
    {"xsecurelock", BlockedGroup::linuxDesktop},
    {"kscreenlocker_greet", BlockedGroup::linuxDesktop},
    {"cinnamon-screensaver", BlockedGroup::linuxDesktop},
    {"mate-screensaver", BlockedGroup::linuxDesktop},
    {"xfce4-screensaver", BlockedGroup::linuxDesktop},
    // File managers and the desktop.
    {"org.gnome.Nautilus", BlockedGroup::linuxDesktop},
    {"org.kde.dolphin", BlockedGroup::linuxDesktop},
    {"thunar", BlockedGroup::linuxDesktop},
    {"pcmanfm", BlockedGroup::linuxDesktop},
    {"pcmanfm-qt", BlockedGroup::linuxDesktop},
    {"caja", BlockedGroup::linuxDesktop},
    {"nemo", BlockedGroup::linuxDesktop},
    {"nemo-desktop", BlockedGroup::linuxDesktop},
    {"xfdesktop", BlockedGroup::linuxDesktop},
    {"plasmashell", BlockedGroup::linuxDesktop},
    // Authentication and keyring prompts.
    {"gcr-prompter", BlockedGroup::linuxDesktop},
    {"pinentry-gtk-2", BlockedGroup::linuxDesktop},
    {"pinentry-gnome3", BlockedGroup::linuxDesktop},
    {"pinentry-qt", BlockedGroup::linuxDesktop},
    {"polkit-gnome-authentication-agent-1", BlockedGroup::linuxDesktop},
    {"org.kde.polkit-kde-authentication-agent-1", BlockedGroup::linuxDesktop},
    {"polkit-mate-authentication-agent-1", BlockedGroup::linuxDesktop},
    {"lxpolkit", BlockedGroup::linuxDesktop},
    {"ssh-askpass", BlockedGroup::linuxDesktop},
    {"ksshaskpass", BlockedGroup::linuxDesktop},
};

// The table split by group, each list keeping the table's row order.
struct BlockedLists {
    // The linuxDesktop group only, despite the name: these are the defaults for a new settings
    // value.
    std::vector<std::string> all;
    // The entries that migration appends, from "dev.warp.Warp-Preview" to
    // "com.apple.SecurityAgent".
    std::vector<std::string> version2;
};

const BlockedLists& blockedLists() {
    // Built once, thread-safely, on first use.
    static const BlockedLists lists = [] {
        BlockedLists built;
        // A single pass keeps the relative order within each group, which migration relies on for
        // the version-2 entries.
        for (const BlockedApp& app : blockedAppTable) {
            (app.group == BlockedGroup::version2 ? built.version2 : built.all).emplace_back(app.identifier);
        }
        return built;
    }();
    return lists;
}

} // namespace

std::string_view rawValue(SoundStyle value) {
    return nameOf(value);
}
std::string_view rawValue(HUDMode value) {
    return nameOf(value);
}
std::string_view rawValue(TypingSpeed value) {
    return nameOf(value);
}
std::string_view rawValue(InputMethodBehavior value) {
    return nameOf(value);
}
std::string_view rawValue(NoticeMode value) {
    return nameOf(value);
}
std::string_view rawValue(AfterScanPreset value) {
    return nameOf(value);
}

// The array is static because the span only points at it; a local array would be gone by the time
// the caller iterates.
template <class E> std::span<const E> allCases() {
    static constexpr auto cases = casesOf<E>();
    return cases;
}

// Compares texts exactly, so "tab" gives AfterScanPreset::tab while "Tab" or an empty text gives
// nothing. E selects the table, which keeps the "off" of SoundStyle apart from the "off" of
// NoticeMode.
template <class E> std::optional<E> settingFromRawValue(std::string_view text) {
    for (const auto& [value, name] : namesOf<E>()) {
        if (name == text) {
            return value;
        }
    }
    return std::nullopt;
}

// The two templates are defined in this source file, so other files can link only to the
// instantiations listed here. A new enumeration needs its table, a branch in namesOf, a rawValue
// overload and a line below.
#define VANTOREL_SETTING_ENUM(E)                                                                             \
    template std::span<const E> allCases<E>();                                                               \
    template std::optional<E> settingFromRawValue<E>(std::string_view);
VANTOREL_SETTING_ENUM(SoundStyle)
VANTOREL_SETTING_ENUM(HUDMode)
VANTOREL_SETTING_ENUM(TypingSpeed)
VANTOREL_SETTING_ENUM(InputMethodBehavior)
VANTOREL_SETTING_ENUM(NoticeMode)
VANTOREL_SETTING_ENUM(AfterScanPreset)
#undef VANTOREL_SETTING_ENUM

const std::vector<std::string>& defaultBlockedApps() {
    // Refers to the static list, so callers may keep the reference; AppSettings copies it into
    // blockedApps, and a user's edits leave the defaults untouched.
    return blockedLists().all;
}

std::span<const std::string> blockedAppsAddedInVersion2() {
    return blockedLists().version2;
}

// Has no default label, so compilers that check enum switches can point out a new preset that is
// not handled.
const OutputTemplate& presetTemplate(AfterScanPreset preset) {
    switch (preset) {
    case AfterScanPreset::enter:
        return OutputTemplate::barcodeEnter();
    case AfterScanPreset::tab:
        return OutputTemplate::barcodeTab();
    case AfterScanPreset::none:
        // Leaves the switch for the shared return below, which also gives the function a result
        // for a value outside the enumeration.
        break;
    }
    return OutputTemplate::barcodeOnly();
}

// Derives the preset from the template by value, so a custom template that happens to equal a
// preset's is shown as that preset. First-run settings hold barcodeEnter and give
// AfterScanPreset::enter.
std::optional<AfterScanPreset> AppSettings::presetIndex() const {
    // First match wins, in the presets' order.
    for (AfterScanPreset preset : allCases<AfterScanPreset>()) {
        if (outputTemplate == presetTemplate(preset)) {
            return preset;
        }
    }
    // No preset has this template: it is a custom one.
    return std::nullopt;
}

} // namespace vantorel
