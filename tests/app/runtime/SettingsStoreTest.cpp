/*
 * Checks how SettingsStore turns stored key/value pairs into an AppSettings and back. The
 * table-driven tests seed a new in-memory store for each case with one or two raw values, call
 * load() and compare a field, so no case inherits a value from the one before. Tests on the
 * fixture share one counting store with the SettingsStore, which lets them look at the raw keys
 * after save(). Values of the wrong kind or out of range are expected to end in a fallback or a
 * clamped number, not in an error. The last test repeats the round trip through a file on disk,
 * read by a second store.
 */
#include "app/runtime/SettingsStore.h"
#include "app/runtime/InMemorySettingsBackingStore.h"
#include "app/runtime/QSettingsBackingStore.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <functional>
#include <regex>

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using Apps = std::vector<std::string>;

// Counts writes, to show that loading writes nothing.
class CountingStore final : public SettingsBackingStore {
  public:
    // Reads are forwarded without being counted, so `writes` reflects calls to set() alone.
    std::optional<SettingsValue> object(const std::string& key) const override { return inner.object(key); }
    std::optional<std::string> string(const std::string& key) const override { return inner.string(key); }
    std::optional<SettingsBytes> data(const std::string& key) const override { return inner.data(key); }
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const override {
        return inner.stringArray(key);
    }
    // Removing a key also goes through here, as an empty optional, so removals count as writes
    // too.
    void set(std::optional<SettingsValue> value, const std::string& key) override {
        ++writes;
        inner.set(std::move(value), key);
    }

    InMemorySettingsBackingStore inner;
    // Counts calls, not changes: storing the same value twice adds two.
    int writes = 0;
};

// Copies the characters without a terminator. The template is stored as bytes, and a std::string
// with the same content is a different kind that load() turns down.
SettingsBytes bytesOf(const std::string& text) {
    return SettingsBytes(text.begin(), text.end());
}

// The entries that the upgrade of an old block list appends, in the order it appends them. Order
// matters because the lists are compared as vectors. "org.alacritty" is left out since its place
// depends on the list being upgraded.
const Apps version2Entries = {"dev.warp.Warp-Preview",
                              "org.tabby",
                              "com.termius-dmg.mac",
                              "com.apple.finder",
                              "com.apple.coreservices.uiagent",
                              "com.apple.UserNotificationCenter",
                              "com.apple.SecurityAgent"};

class SettingsStoreTest : public ::testing::Test {
  protected:
    // Must stay above store_: members are initialised in declaration order, and store_ copies this
    // pointer when it is built.
    std::shared_ptr<CountingStore> backing_ = std::make_shared<CountingStore>();
    SettingsStore store_{backing_};
};

TEST_F(SettingsStoreTest, EmptyDomainLoadsTheDefaultsAndWritesNothing) {
    EXPECT_EQ(store_.load(), AppSettings{});
    // A load that stored the defaults, or a version for the block list, would show up here.
    EXPECT_EQ(backing_->writes, 0);
}

// One stored value each; every other field keeps its default.
TEST_F(SettingsStoreTest, EachValueIsReadByItsOwnRuleAndBadOnesFallBack) {
    using Check = std::function<void(const AppSettings&)>;
    struct Case {
        // Several cases share a key, so the key alone doesn't identify a case.
        const char* key;
        SettingsValue stored;
        // A function instead of an expected value, because the fields under test have different
        // types.
        Check check;
    };
    // The returned lambda outlives this call, so `expected` has to be captured by value; a
    // reference would dangle.
    auto scans = [](std::int64_t expected) -> Check {
        return [=](const AppSettings& s) { EXPECT_EQ(s.maxScansPerSecond, expected); };
    };
    auto length = [](std::int64_t expected) -> Check {
        return [=](const AppSettings& s) { EXPECT_EQ(s.maxCodeLength, expected); };
    };
    // These helpers fix the kind of the stored value, and the kind decides the result: the integer
    // 7 loads as 7, while the text "7" and the double 7.0 both leave the default of 5.
    auto text = [](const char* t) { return SettingsValue(std::string(t)); };
    auto integer = [](std::int64_t n) { return SettingsValue(n); };
    // Numbers are clamped, not rejected: scans per second stay within 1 to 20, so -4 gives 1 and
    // 50 gives 20, and code length stays within 16 to 4096, so 8 gives 16. Enum names must match
    // in case, so "Never" falls back to always. Nothing is converted between kinds: the integer 0
    // doesn't switch showDockIcon off.
    const Case cases[] = {
        {"maxScansPerSecond", integer(7), scans(7)},
        {"maxScansPerSecond", integer(0), scans(1)},
        {"maxScansPerSecond", integer(-4), scans(1)},
        {"maxScansPerSecond", integer(50), scans(20)},
        {"maxScansPerSecond", text("7"), scans(5)},
        {"maxScansPerSecond", SettingsValue(7.0), scans(5)},
        {"maxScansPerSecond", SettingsValue(true), scans(5)},
        {"maxCodeLength", integer(8), length(16)},
        {"maxCodeLength", integer(100000), length(4096)},
        {"maxCodeLength", integer(1000), length(1000)},
        {"hudMode", text("never"), [](auto& s) { EXPECT_EQ(s.hudMode, HUDMode::never); }},
        {"hudMode", text("Never"), [](auto& s) { EXPECT_EQ(s.hudMode, HUDMode::always); }},
        {"hudMode", integer(2), [](auto& s) { EXPECT_EQ(s.hudMode, HUDMode::always); }},
        {"outputMode", text("paste"), [](auto& s) { EXPECT_EQ(s.outputMode, OutputMode::paste); }},
        {"outputMode", text("Off"), [](auto& s) { EXPECT_EQ(s.outputMode, OutputMode::type); }},
        {"typingSpeed", text("careful"), [](auto& s) { EXPECT_EQ(s.typingSpeed, TypingSpeed::careful); }},
        {"inputMethodBehavior", text("switchToABC"),
         [](auto& s) { EXPECT_EQ(s.inputMethodBehavior, InputMethodBehavior::switchToABC); }},
        {"lineBreaks", text("remove"), [](auto& s) { EXPECT_EQ(s.lineBreaks, LineBreakHandling::remove); }},
        {"lineBreaks", text("newline"), [](auto& s) { EXPECT_EQ(s.lineBreaks, LineBreakHandling::space); }},
        {"characterSet", text("unicode"),
         [](auto& s) { EXPECT_EQ(s.characterSet, OutputCharacterSet::unicode); }},
        {"notice", text("everyScan"), [](auto& s) { EXPECT_EQ(s.notice, NoticeMode::everyScan); }},
        {"showDockIcon", SettingsValue(false), [](auto& s) { EXPECT_FALSE(s.showDockIcon); }},
        {"showDockIcon", text("false"), [](auto& s) { EXPECT_TRUE(s.showDockIcon); }},
        {"showDockIcon", integer(0), [](auto& s) { EXPECT_TRUE(s.showDockIcon); }},
        {"csvEnabled", SettingsValue(false), [](auto& s) { EXPECT_FALSE(s.csvEnabled); }},
        {"paused", SettingsValue(true), [](auto& s) { EXPECT_TRUE(s.paused); }},
        {"groupSeparatorReplacement", text(""),
         [](auto& s) { EXPECT_EQ(s.groupSeparatorReplacement, std::optional<std::string>("")); }},
        {"groupSeparatorReplacement", integer(5),
         [](auto& s) { EXPECT_EQ(s.groupSeparatorReplacement, std::nullopt); }},
        {"csvFolderPath", text(" /data/scans "),
         [](auto& s) { EXPECT_EQ(s.csvFolderPath, std::optional<std::string>(" /data/scans ")); }},
        {"allowedApps", SettingsValue(Apps{"b", "a"}),
         [](auto& s) {
             // The order is kept as stored, not sorted. The extra parentheses stop the macro from
             // taking the comma in the braces as the end of an argument.
             EXPECT_EQ(s.allowedApps, (Apps{"b", "a"}));
         }},
        {"allowedApps", text("a"), [](auto& s) { EXPECT_TRUE(s.allowedApps.empty()); }},
        {"blockedApps", text("a"), [](auto& s) { EXPECT_EQ(s.blockedApps, defaultBlockedApps()); }},
    };
    for (const Case& c : cases) {
        // The pointer difference gives the index in the table, which works only because `c` is a
        // reference into `cases` and not a copy.
        SCOPED_TRACE(std::string(c.key) + " case " + std::to_string(&c - cases));
        // A new store for each case keeps the keys of earlier cases from leaking into this one.
        auto backing = std::make_shared<InMemorySettingsBackingStore>();
        backing->set(c.stored, c.key);
        const AppSettings loaded = SettingsStore(backing).load();
        c.check(loaded);
    }
}

// A known style name wins over the old switch. Without one, a boolean switch decides: true gives
// classicScanner and false gives off. A switch of another kind, such as the text "false", is
// ignored and leaves classicScanner.
TEST_F(SettingsStoreTest, SoundStyleFallsBackToTheOlderSwitch) {
    struct Case {
        std::optional<SettingsValue> style;
        std::optional<SettingsValue> oldSwitch;
        SoundStyle expected;
    };
    // The right kind but no known style name, so it must be treated like a missing style.
    const SettingsValue bogus = std::string("loud");
    const Case cases[] = {
        {std::string("macAlert"), false, SoundStyle::macAlert},
        {bogus, false, SoundStyle::off},
        {bogus, true, SoundStyle::classicScanner},
        {std::nullopt, false, SoundStyle::off},
        {std::int64_t{2}, false, SoundStyle::off},
        {bogus, std::string("false"), SoundStyle::classicScanner},
        {bogus, std::int64_t{0}, SoundStyle::classicScanner},
        {std::string("off"), true, SoundStyle::off},
    };
    for (const Case& c : cases) {
        auto backing = std::make_shared<InMemorySettingsBackingStore>();
        // An empty optional leaves the key absent, which is how the case without a style is set
        // up.
        backing->set(c.style, "soundStyle");
        backing->set(c.oldSwitch, SettingsStore::legacySoundKey);
        EXPECT_EQ(SettingsStore(backing).load().soundStyle, c.expected) << (&c - cases);
    }
}

TEST_F(SettingsStoreTest, TemplateMustDecodeAndHoldTheBarcode) {
    using C = OutputComponent;
    // Differs from the barcodeEnter() fallback, so a template that was really decoded can't be
    // confused with the fallback.
    const OutputTemplate custom{{C::text("#"), C::barcode(), C::key(OutputKey::tab), C::quantity()}};
    const std::string customJson = nlohmann::ordered_json(custom).dump();
    // This one decodes well and is turned down only because it has no barcode component.
    const std::string noBarcode =
        nlohmann::ordered_json(OutputTemplate{{C::text("x"), C::key(OutputKey::enter)}}).dump();

    struct Case {
        SettingsValue stored;
        OutputTemplate expected;
    };
    // One bad component discards the whole template: the entry with "laser" falls back although a
    // barcode comes before it. The last case holds the same JSON as the first and fails only
    // because of its kind.
    const Case cases[] = {
        {bytesOf(customJson), custom},
        {bytesOf(noBarcode), OutputTemplate::barcodeEnter()},
        {bytesOf(R"({"components":[]})"), OutputTemplate::barcodeEnter()},
        {bytesOf(R"({"components":[{"type":"barcode"},{"type":"laser"}]})"), OutputTemplate::barcodeEnter()},
        {bytesOf("{\"components\":"), OutputTemplate::barcodeEnter()},
        {bytesOf(""), OutputTemplate::barcodeEnter()},
        {std::string(customJson), OutputTemplate::barcodeEnter()}, // text, not bytes
    };
    for (const Case& c : cases) {
        auto backing = std::make_shared<InMemorySettingsBackingStore>();
        backing->set(c.stored, "outputTemplate");
        EXPECT_EQ(SettingsStore(backing).load().outputTemplate, c.expected) << (&c - cases);
    }
}

// The upgrade runs when the version is missing, is 1 or isn't an integer, as with the text "2".
// From version 2 on the list is left alone, even if it is empty or still holds an old name, so
// entries the user removed stay removed.
TEST_F(SettingsStoreTest, BlockListFromAnOlderVersionIsUpgraded) {
    // `head` is taken by value, so it can be extended and returned without touching the caller's
    // list.
    auto concat = [](Apps head, const Apps& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    struct Case {
        SettingsValue list;
        std::optional<SettingsValue> version;
        Apps expected;
    };
    // In the last case "io.alacritty" becomes "org.alacritty" and repeats are dropped in favour of
    // the first, leaving "org.tabby", "x", "org.alacritty". The new entries then follow, without
    // "org.tabby", which is already there.
    const Case cases[] = {
        {Apps{"io.alacritty", "com.example.editor"}, std::nullopt,
         concat({"org.alacritty", "com.example.editor"}, version2Entries)},
        {Apps{}, std::int64_t{2}, Apps{}},
        {Apps{}, std::int64_t{1}, concat({"org.alacritty"}, version2Entries)},
        {Apps{}, std::string("2"), concat({"org.alacritty"}, version2Entries)},
        {Apps{"io.alacritty", "x"}, std::int64_t{3}, Apps{"io.alacritty", "x"}},
        {Apps{"org.tabby", "x", "x", "io.alacritty", "org.alacritty"},
         std::int64_t{1},
         {"org.tabby", "x", "org.alacritty", "dev.warp.Warp-Preview", "com.termius-dmg.mac",
          "com.apple.finder", "com.apple.coreservices.uiagent", "com.apple.UserNotificationCenter",
          "com.apple.SecurityAgent"}},
    };
    for (const Case& c : cases) {
        auto backing = std::make_shared<InMemorySettingsBackingStore>();
        backing->set(c.list, "blockedApps");
        backing->set(c.version, SettingsStore::blockedAppsVersionKey);
        EXPECT_EQ(SettingsStore(backing).load().blockedApps, c.expected) << (&c - cases);
    }
}

// Uses values away from the defaults, such as 20 scans per second instead of 5, so that a field
// skipped by save() or load() comes back changed and breaks the comparison. A new field in
// AppSettings needs a line here to be covered.
AppSettings everythingChanged() {
    AppSettings s;
    s.showDockIcon = false;
    s.soundStyle = SoundStyle::macAlert;
    s.hudMode = HUDMode::problemsOnly;
    s.keepAwakeWhileConnected = true;
    s.outputMode = OutputMode::off;
    s.outputTemplate = OutputTemplate::barcodeTabQuantityEnter();
    s.typingSpeed = TypingSpeed::fast;
    s.inputMethodBehavior = InputMethodBehavior::typeAnyway;
    s.lineBreaks = LineBreakHandling::tab;
    s.characterSet = OutputCharacterSet::unicode;
    s.groupSeparatorReplacement = "|";
    s.uppercase = true;
    s.notice = NoticeMode::off;
    // Holds none of the entries the upgrade adds, so this list survives a reload only if save()
    // stores the version along with it.
    s.blockedApps = {"b", "a"};
    s.allowlistMode = true;
    // The non-ASCII entry checks that text comes back byte for byte.
    s.allowedApps = {"org.example.Editor", "ünïcode"};
    // This and the next value sit exactly on a limit, which clamping must leave as it is.
    s.maxScansPerSecond = 20;
    s.maxCodeLength = 16;
    s.csvEnabled = false;
    s.csvFolderPath = "/srv/scans";
    s.allowPeerToPeer = false;
    s.paused = true;
    s.welcomeCompleted = true;
    s.closeNoticeShown = true;
    return s;
}

TEST_F(SettingsStoreTest, SaveWritesEveryFieldAndLoadReadsItBack) {
    const AppSettings changed = everythingChanged();
    store_.save(changed);
    EXPECT_EQ(store_.load(), changed);
    // Without this version the next load would treat the list as an old one and append entries to
    // it.
    EXPECT_EQ(backing_->object(SettingsStore::blockedAppsVersionKey), SettingsValue(std::int64_t{2}));
    EXPECT_EQ(backing_->object("maxCodeLength"), SettingsValue(std::int64_t{16}));
    EXPECT_EQ(backing_->object("outputMode"), SettingsValue(std::string("off")));
    // Saving leaves alone the two keys that aren't AppSettings fields: the old sound switch, which
    // is only a fallback for reading, and the suffix, which loadBonjourServiceSuffix() writes.
    EXPECT_EQ(backing_->object(SettingsStore::legacySoundKey), std::nullopt);
    EXPECT_EQ(backing_->object(SettingsStore::bonjourSuffixKey), std::nullopt);

    auto bytes = backing_->data("outputTemplate");
    ASSERT_TRUE(bytes);
    // Compared as parsed JSON, so spacing and the order of keys in an object don't matter, while
    // the order of the components does.
    EXPECT_EQ(nlohmann::json::parse(bytes->begin(), bytes->end()),
              nlohmann::json::parse(R"({"components":[{"type":"barcode"},{"type":"key","key":"tab"},
                                   {"type":"quantity"},{"type":"key","key":"enter"}]})"));

    // Absent optionals remove their keys.
    store_.save(AppSettings{});
    // The first save stored "|" here, so a save that merely skipped empty optionals would leave it
    // behind.
    EXPECT_EQ(backing_->object("groupSeparatorReplacement"), std::nullopt);
    EXPECT_EQ(backing_->object("csvFolderPath"), std::nullopt);
    EXPECT_EQ(store_.load(), AppSettings{});
}

TEST_F(SettingsStoreTest, UnencodableTemplateKeepsTheStoredOneAndTheRestIsSaved) {
    store_.save(everythingChanged());
    AppSettings broken = everythingChanged();
    // These bytes aren't valid UTF-8, which nlohmann::json refuses to serialise. The barcode is
    // present, so the encoding is the only obstacle.
    broken.outputTemplate = OutputTemplate{{OutputComponent::text("\xff\xfe"), OutputComponent::barcode()}};
    // Changed in the same save, to show that the failed template doesn't hold back the other
    // fields.
    broken.paused = false;
    store_.save(broken);
    const AppSettings loaded = store_.load();
    EXPECT_EQ(loaded.outputTemplate, OutputTemplate::barcodeTabQuantityEnter());
    EXPECT_FALSE(loaded.paused);
}

TEST_F(SettingsStoreTest, BonjourSuffixIsDrawnOnceAndKept) {
    const std::string name = store_.loadBonjourServiceSuffix();
    EXPECT_TRUE(std::regex_match(name, std::regex("Vantorel-[0-9a-f]{4}"))) << name;
    // Only the four digits are stored; substr(9) cuts off the prefix with its hyphen.
    EXPECT_EQ(backing_->string(SettingsStore::bonjourSuffixKey), name.substr(9));
    EXPECT_EQ(store_.loadBonjourServiceSuffix(), name);
    // A second SettingsStore on the same backing gives the same name, so it comes from the stored
    // key and not from a member of store_.
    EXPECT_EQ(SettingsStore(backing_).loadBonjourServiceSuffix(), name);

    // Newly drawn suffixes are lower case, but a stored one with capitals is accepted and returned
    // unchanged.
    backing_->set(std::string("aB3F"), SettingsStore::bonjourSuffixKey);
    EXPECT_EQ(store_.loadBonjourServiceSuffix(), "Vantorel-aB3F");

    // A digit outside hex, a wrong length or a wrong kind makes the stored suffix unusable. A new
    // one is then drawn and must also replace the bad value in the store.
    for (const SettingsValue& unusable :
         {SettingsValue(std::string("12G4")), SettingsValue(std::string("12345")),
          SettingsValue(std::string("")), SettingsValue(std::int64_t{1234})}) {
        backing_->set(unusable, SettingsStore::bonjourSuffixKey);
        const std::string fresh = store_.loadBonjourServiceSuffix();
        EXPECT_TRUE(std::regex_match(fresh, std::regex("Vantorel-[0-9a-f]{4}"))) << fresh;
        EXPECT_EQ(backing_->string(SettingsStore::bonjourSuffixKey), fresh.substr(9));
    }
}

TEST(SettingsStoreLiveTest, SettingsSurviveTheLiveStoreWithTheirKinds) {
    std::string pattern = (fs::temp_directory_path() / "settings-XXXXXX").string();
    // mkdtemp fills in the X's in place, so `pattern` names the new directory from here on. A
    // failure has to end the test, since the paths below and the final remove_all depend on it.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    // The directory in between doesn't exist yet, so the store has to create it.
    const fs::path file = fs::path(pattern) / "dev.uzuvazi.vidurido.mac" / "settings.json";
    const AppSettings changed = everythingChanged();
    std::string name;
    {
        // The block destroys this store before the file is opened again below.
        SettingsStore store(std::make_shared<QSettingsBackingStore>(file));
        store.save(changed);
        name = store.loadBonjourServiceSuffix();
    }
    SettingsStore reopened(std::make_shared<QSettingsBackingStore>(file));
    // Equality also proves the kinds survived: a number that came back as text would load as its
    // default.
    EXPECT_EQ(reopened.load(), changed);
    EXPECT_EQ(reopened.loadBonjourServiceSuffix(), name);
    fs::remove_all(pattern);
}

} // namespace
} // namespace vantorel
