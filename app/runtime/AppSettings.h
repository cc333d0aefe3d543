#pragma once

#include "core/output/OutputOptions.h"
#include "core/output/OutputTemplate.h"
#include "protocol/wire/WireTypes.h"

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// The setting enumerations. Stored as their case names; each lists its cases in declaration
// order (the pickers' order) through allCases<E>().
enum class SoundStyle { classicScanner, macAlert, off };
enum class HUDMode { always, problemsOnly, never };
enum class TypingSpeed { fast, normal, careful };
enum class InputMethodBehavior { pasteText, switchToABC, typeAnyway };
enum class NoticeMode { off, batches, everyScan };
// The key typed after the code, as picked in the menu bar.
enum class AfterScanPreset { enter, tab, none };

std::string_view rawValue(SoundStyle value);
std::string_view rawValue(HUDMode value);
std::string_view rawValue(TypingSpeed value);
std::string_view rawValue(InputMethodBehavior value);
std::string_view rawValue(NoticeMode value);
std::string_view rawValue(AfterScanPreset value);

// Every case of E in declaration order (E one of the six enumerations above).
template <class E> std::span<const E> allCases();
// The case whose name is exactly `text`.
template <class E> std::optional<E> settingFromRawValue(std::string_view text);

// Which frontmost apps may receive output, by app identifier.
struct TargetPolicy {
    enum class Kind { blockList, allowList };
    Kind kind = Kind::blockList;
    std::set<std::string> apps;

    static TargetPolicy blockList(std::set<std::string> apps) { return {Kind::blockList, std::move(apps)}; }
    static TargetPolicy allowList(std::set<std::string> apps) { return {Kind::allowList, std::move(apps)}; }

    bool operator==(const TargetPolicy&) const = default;
};

// Apps never typed into unless the user edits the list: terminals, launchers and run
// dialogs, lock screens, file managers and the desktop, authentication prompts, by the
// desktop-entry ids and window classes they have on Linux.
const std::vector<std::string>& defaultBlockedApps();
// What block-list version 2 added to the lists saved before it: macOS bundle identifiers, kept
// so such lists migrate as they always did; not among the defaults.
std::span<const std::string> blockedAppsAddedInVersion2();

// Every user setting; a plain value. The default value is the app's first-run settings.
struct AppSettings {
    bool showDockIcon = true;
    SoundStyle soundStyle = SoundStyle::classicScanner;
    HUDMode hudMode = HUDMode::always;
    bool keepAwakeWhileConnected = false;
    OutputMode outputMode = OutputMode::type;
    OutputTemplate outputTemplate = OutputTemplate::barcodeEnter();
    TypingSpeed typingSpeed = TypingSpeed::normal;
    InputMethodBehavior inputMethodBehavior = InputMethodBehavior::pasteText;
    LineBreakHandling lineBreaks = LineBreakHandling::space;
    OutputCharacterSet characterSet = OutputCharacterSet::printableASCII;
    // None: group separators get no replacement. Empty text is a different value.
    std::optional<std::string> groupSeparatorReplacement;
    bool uppercase = false;
    NoticeMode notice = NoticeMode::batches;
    // Order matters: a reordered list is a different value.
    std::vector<std::string> blockedApps = defaultBlockedApps();
    // When true only `allowedApps` receive output and `blockedApps` is not used.
    bool allowlistMode = false;
    std::vector<std::string> allowedApps;
    std::int64_t maxScansPerSecond = 5; // kept in 1...20 by the store
    std::int64_t maxCodeLength = 512;   // kept in 16...4096 by the store
    bool csvEnabled = true;
    // None: the default CSV folder.
    std::optional<std::string> csvFolderPath;
    bool allowPeerToPeer = true;
    bool paused = false;
    bool welcomeCompleted = false;
    bool closeNoticeShown = false;

    // The preset whose template equals `outputTemplate`, or none for a custom template.
    std::optional<AfterScanPreset> presetIndex() const;

    bool operator==(const AppSettings&) const = default;
};

// The template that choosing `preset` stores.
const OutputTemplate& presetTemplate(AfterScanPreset preset);

} // namespace vantorel
