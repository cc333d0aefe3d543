/*
 * Pins down the values that a fresh AppSettings starts with, the contents of the default block
 * list, and the rules for comparing settings. It also checks that templates map to presets and
 * back, and that enumeration values keep their names and order. The expected values are spelled
 * out here rather than taken from the code under test, so a changed default or renamed case fails
 * until this file is changed too.
 */
#include "app/runtime/AppSettings.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace vantorel {
namespace {

// The order matters: the migration check below takes the entries from index 15,
// "dev.warp.Warp-Preview", to the end as the seven that version 2 added. Insert nothing before
// that point without moving the index.
const std::vector<std::string> macBlockedApps = {
    "com.apple.Terminal",
    "com.googlecode.iterm2",
    "dev.warp.Warp-Stable",
    "org.alacritty",
    "net.kovidgoyal.kitty",
    "com.github.wez.wezterm",
    "co.zeit.hyper",
    "com.mitchellh.ghostty",
    "com.apple.Spotlight",
    "com.runningwithcrayons.Alfred",
    "com.raycast.macos",
    "com.apple.ScriptEditor2",
    "com.apple.Automator",
    "com.apple.shortcuts",
    "com.apple.loginwindow",
    "dev.warp.Warp-Preview",
    "org.tabby",
    "com.termius-dmg.mac",
    "com.apple.finder",
    "com.apple.coreservices.uiagent",
    "com.apple.UserNotificationCenter",
    "com.apple.SecurityAgent",
};

TEST(AppSettingsTest, DefaultsAreTheFirstRunSettings) {
    const AppSettings settings;
    EXPECT_TRUE(settings.showDockIcon);
    EXPECT_EQ(settings.soundStyle, SoundStyle::classicScanner);
    EXPECT_EQ(settings.hudMode, HUDMode::always);
    EXPECT_FALSE(settings.keepAwakeWhileConnected);
    EXPECT_EQ(settings.outputMode, OutputMode::type);
    EXPECT_EQ(settings.outputTemplate, OutputTemplate::barcodeEnter());
    EXPECT_EQ(settings.typingSpeed, TypingSpeed::normal);
    EXPECT_EQ(settings.inputMethodBehavior, InputMethodBehavior::pasteText);
    EXPECT_EQ(settings.lineBreaks, LineBreakHandling::space);
    EXPECT_EQ(settings.characterSet, OutputCharacterSet::printableASCII);
    // Unset is a different value from an empty string; the equality test below relies on that.
    EXPECT_EQ(settings.groupSeparatorReplacement, std::nullopt);
    EXPECT_FALSE(settings.uppercase);
    EXPECT_EQ(settings.notice, NoticeMode::batches);
    EXPECT_FALSE(settings.allowlistMode);
    EXPECT_TRUE(settings.allowedApps.empty());
    EXPECT_EQ(settings.maxScansPerSecond, 5);
    EXPECT_EQ(settings.maxCodeLength, 512);
    EXPECT_TRUE(settings.csvEnabled);
    EXPECT_EQ(settings.csvFolderPath, std::nullopt);
    EXPECT_TRUE(settings.allowPeerToPeer);
    EXPECT_FALSE(settings.paused);
    EXPECT_FALSE(settings.welcomeCompleted);
    EXPECT_FALSE(settings.closeNoticeShown);
    // Compared with the shared list as a whole; the next test looks at what the list holds.
    EXPECT_EQ(settings.blockedApps, defaultBlockedApps());
}

TEST(AppSettingsTest, DefaultBlockListHoldsOnlyIdsThatCanMatchOnLinux) {
    const std::vector<std::string>& list = defaultBlockedApps();
    // macOS bundle ids never match here and would only fill the list with "Not installed" rows;
    // ghostty uses the same id on Linux.
    for (const std::string& macApp : macBlockedApps) {
        if (macApp != "com.mitchellh.ghostty") {
            EXPECT_EQ(std::find(list.begin(), list.end(), macApp), list.end()) << macApp;
        }
    }
    for (const char* linuxApp :
         {"org.gnome.Terminal", "org.kde.konsole", "xterm", "org.kde.krunner", "org.gnome.Nautilus",
          "gcr-prompter", "ssh-askpass", "com.mitchellh.ghostty"}) {
        EXPECT_NE(std::find(list.begin(), list.end(), linuxApp), list.end()) << linuxApp;
    }
    // A set drops repeats, so the sizes agree only if each id occurs once.
    const std::set<std::string> unique(list.begin(), list.end());
    EXPECT_EQ(unique.size(), list.size()) << "duplicate entry";
    // Comparing addresses shows that both calls return the same object and not merely equal lists.
    EXPECT_EQ(&defaultBlockedApps(), &list); // built once, shared

    // Lists saved by version 1 still migrate as before.
    EXPECT_EQ(
        std::vector<std::string>(blockedAppsAddedInVersion2().begin(), blockedAppsAddedInVersion2().end()),
        std::vector<std::string>(macBlockedApps.begin() + 15, macBlockedApps.end()));
}

TEST(AppSettingsTest, EqualityComparesEveryFieldAndListOrder) {
    AppSettings reordered;
    // The same ids in another order make the settings unequal, so the list is compared as a
    // sequence and not as a set.
    std::swap(reordered.blockedApps[0], reordered.blockedApps[1]);
    EXPECT_NE(reordered, AppSettings{});

    AppSettings empty;
    // An empty replacement is not the same as no replacement, so this must differ from the
    // default.
    empty.groupSeparatorReplacement = "";
    EXPECT_NE(empty, AppSettings{});

    AppSettings copy = empty;
    EXPECT_EQ(copy, empty);
    // `copy` equals `empty` until this one flag is flipped, so the inequality below can come only
    // from the flag.
    copy.closeNoticeShown = true;
    EXPECT_NE(copy, empty);
}

TEST(AppSettingsTest, PresetIndexRecognisesOnlyTheThreePresetTemplates) {
    using C = OutputComponent;
    struct Case {
        OutputTemplate outputTemplate;
        std::optional<AfterScanPreset> preset;
    };
    // After the three presets come near misses: a second Enter, Enter before the barcode, a longer
    // template that holds a quantity, and an empty one. Each must give no preset, so a match needs
    // exactly the same components in the same order.
    const Case cases[] = {
        {OutputTemplate::barcodeEnter(), AfterScanPreset::enter},
        {OutputTemplate::barcodeTab(), AfterScanPreset::tab},
        {OutputTemplate::barcodeOnly(), AfterScanPreset::none},
        {{{C::barcode(), C::key(OutputKey::enter), C::key(OutputKey::enter)}}, std::nullopt},
        {{{C::key(OutputKey::enter), C::barcode()}}, std::nullopt},
        {OutputTemplate::barcodeTabQuantityEnter(), std::nullopt},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        AppSettings settings;
        settings.outputTemplate = c.outputTemplate;
        // The template is printed as JSON on failure, since the loop alone would not tell which
        // case broke.
        EXPECT_EQ(settings.presetIndex(), c.preset) << nlohmann::ordered_json(c.outputTemplate).dump();
    }
    // The opposite direction: each preset's own template must lead back to that preset. Looping
    // over allCases brings in an added preset without a change here.
    for (AfterScanPreset preset : allCases<AfterScanPreset>()) {
        AppSettings settings;
        settings.outputTemplate = presetTemplate(preset);
        EXPECT_EQ(settings.presetIndex(), preset);
    }
}

// Walks the cases in the order of allCases, turns each into its name and back, and then compares
// the collected names with the expected list. A missing, extra, renamed or moved case fails the
// final comparison.
template <class E> void expectNamesRoundTrip(std::initializer_list<std::string_view> names) {
    std::vector<std::string_view> actual;
    for (E value : allCases<E>()) {
        actual.push_back(rawValue(value));
        EXPECT_EQ(settingFromRawValue<E>(rawValue(value)), value);
    }
    EXPECT_EQ(actual, std::vector<std::string_view>(names));
}

TEST(AppSettingsTest, EnumerationsUseTheirCaseNamesInDeclarationOrder) {
    expectNamesRoundTrip<SoundStyle>({"classicScanner", "macAlert", "off"});
    expectNamesRoundTrip<HUDMode>({"always", "problemsOnly", "never"});
    expectNamesRoundTrip<TypingSpeed>({"fast", "normal", "careful"});
    expectNamesRoundTrip<InputMethodBehavior>({"pasteText", "switchToABC", "typeAnyway"});
    expectNamesRoundTrip<NoticeMode>({"off", "batches", "everyScan"});
    expectNamesRoundTrip<AfterScanPreset>({"enter", "tab", "none"});
    // Names are matched by exact case, and an unknown or empty name gives no value rather than a
    // default.
    EXPECT_EQ(settingFromRawValue<HUDMode>("Never"), std::nullopt);
    EXPECT_EQ(settingFromRawValue<NoticeMode>(""), std::nullopt);
}

TEST(AppSettingsTest, TargetPoliciesCompareByCaseAndSet) {
    // The order of the ids makes no difference to a policy, unlike the block list in the settings.
    EXPECT_EQ(TargetPolicy::blockList({"a", "b"}), TargetPolicy::blockList({"b", "a"}));
    // The same ids under the other kind of policy must not compare equal.
    EXPECT_NE(TargetPolicy::blockList({"a"}), TargetPolicy::allowList({"a"}));
    EXPECT_NE(TargetPolicy::allowList({"a"}), TargetPolicy::allowList({"a", "b"}));
}

} // namespace
} // namespace vantorel
