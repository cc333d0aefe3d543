/*
 * Compiles keymaps in memory, without an X server, and checks which key and Shift state
 * KeyMap::build picks for each character. Expected strokes are looked up by XKB key name, so the
 * tests hold no key codes of their own. The choice follows a ranking: main keys come before the
 * keypad even when they need Shift, and unshifted comes before shifted. Dead keys and control
 * characters are left out, and the paste key is found separately.
 */
#include "platform/x11/KeyMap.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantorel::x11 {
namespace {

// Keymaps compiled here from the system's XKB data, as setxkbmap would load them.
class KeyMapTest : public ::testing::Test {
  protected:
    CoreKeyboard fromNames(const std::string& layout, const std::string& options = {},
                           xkb_layout_index_t group = 0, const std::string& variant = {}) {
        // The struct only points into the strings, which belong to the caller and outlive the
        // compile call.
        xkb_rule_names names{"evdev", "pc105", layout.c_str(), variant.c_str(), options.c_str()};
        XkbKeymapPtr keymap(xkb_keymap_new_from_names(context_.get(), &names, XKB_KEYMAP_COMPILE_NO_FLAGS));
        EXPECT_NE(keymap, nullptr) << layout;
        std::vector<std::string> ids;
        // Gives one id per group, in group order. For "us,ru" the first comma is at 2, which
        // yields "us"; the next search starts at 3 and finds none, so substr takes the rest, "ru",
        // and the loop ends. A name without a comma gives a single id.
        for (std::size_t start = 0, comma = 0; comma != std::string::npos; start = comma + 1) {
            comma = layout.find(',', start);
            ids.push_back(layout.substr(start, comma - start));
        }
        return CoreKeyboard(std::move(keymap), group, ids);
    }

    // Only the symbols are custom. The evdev key codes are included so that names such as AE01
    // resolve, and the keyboard has one group.
    CoreKeyboard fromSymbols(const std::string& symbols) {
        const std::string text =
            "xkb_keymap { xkb_keycodes { include \"evdev\" }; xkb_types { include \"complete\" };"
            " xkb_compat { include \"complete\" }; xkb_symbols { " +
            symbols + " }; };";
        XkbKeymapPtr keymap(xkb_keymap_new_from_string(
            context_.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
        EXPECT_NE(keymap, nullptr);
        return CoreKeyboard(std::move(keymap), 0, {"custom"});
    }

    // A key name the keymap lacks gives nullopt, just as find does for a character nobody types,
    // so the names in the tests must exist for a comparison to mean something.
    static std::optional<KeyStroke> stroke(const CoreKeyboard& keyboard, const char* keyName, bool shift) {
        const auto key = keyboard.keyByName(keyName);
        if (!key) {
            return std::nullopt;
        }
        return KeyStroke{static_cast<std::uint16_t>(*key), shift};
    }

    static std::optional<KeyStroke> find(const KeyMap& map, const std::string& character) {
        auto found = map.strokes.find(character);
        return found == map.strokes.end() ? std::nullopt : std::optional<KeyStroke>(found->second);
    }

  private:
    // The flag makes libxkbcommon ignore the XKB_DEFAULT_ environment variables, which could
    // otherwise fill in the empty variant and options and change the layouts under test.
    XkbContextPtr context_{xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES)};
};

TEST_F(KeyMapTest, UsLayoutPrefersMainKeysAndUnshiftedLevels) {
    const CoreKeyboard keyboard = fromNames("us");
    const KeyMap map = KeyMap::build(keyboard);
    const struct {
        const char* character;
        const char* key;
        bool shift;
    } cases[] = {
        {"1", "AE01", false}, {"!", "AE01", true},  {"a", "AC01", false}, {"A", "AC01", true},
        {" ", "SPCE", false}, {"/", "AB10", false}, // the keypad's "/" loses to the main key
        {"*", "AE08", true},                        // a shifted main key beats an unshifted keypad key
        {"+", "AE12", true},  {".", "AB09", false},
    };
    for (const auto& expected : cases) {
        EXPECT_EQ(find(map, expected.character), stroke(keyboard, expected.key, expected.shift))
            << expected.character;
    }
    for (const auto& [character, stroke] : map.strokes) {
        EXPECT_FALSE(containsControlCharacter(character)) << "key " << stroke.keyCode;
    }
    EXPECT_EQ(map.layoutID, "us");
    EXPECT_EQ(map.commandVKeyCode, stroke(keyboard, "AB04", false)->keyCode);
}

TEST_F(KeyMapTest, KeypadOnlyCharactersMapToTheKeypad) {
    // This option gives the keypad operators that no main key of the us layout types. The digit 1
    // is on both and still goes to the main row.
    const CoreKeyboard keyboard = fromNames("us", "keypad:future");
    const KeyMap map = KeyMap::build(keyboard);
    EXPECT_EQ(find(map, "∕"), stroke(keyboard, "KPDV", false));
    EXPECT_EQ(find(map, "⋅"), stroke(keyboard, "KPMU", false));
    EXPECT_EQ(find(map, "1"), stroke(keyboard, "AE01", false));
}

TEST_F(KeyMapTest, FirstProducerWinsAndOnlyPlainCharactersCount) {
    const CoreKeyboard keyboard = fromSymbols(R"(
        key <AE01> { [ 1, at ] };
        key <AD01> { [ at, q ] };
        key <AE02> { [ dead_acute, 2 ] };
        key <AB09> { [ v, V ] };
        key <AB04> { [ Cyrillic_em, Cyrillic_EM ] };
        key <SPCE> { [ space ] };
        key <RTRN> { [ Return ] };
        key <TAB>  { [ Tab, ISO_Left_Tab ] };
        key <ESC>  { [ Escape ] };
        key <KPEQ> { [ KP_Equal ] };
    )");
    const KeyMap map = KeyMap::build(keyboard);
    EXPECT_EQ(find(map, "@"), stroke(keyboard, "AD01", false)) << "unshifted beats a shifted lower key code";
    EXPECT_EQ(find(map, "2"), stroke(keyboard, "AE02", true));
    EXPECT_FALSE(find(map, "´")) << "a dead key would start a compose sequence in the receiver";
    EXPECT_EQ(find(map, "="), stroke(keyboard, "KPEQ", false));
    EXPECT_EQ(find(map, "м"), stroke(keyboard, "AB04", false));
    EXPECT_TRUE(find(map, " "));
    // Return, Tab and Escape are all in this keymap and do produce these characters, so they are
    // missing only because build filters them out.
    for (const char* control : {"\r", "\t", "\x1b"}) {
        EXPECT_FALSE(find(map, control));
    }
    EXPECT_EQ(map.strokes.size(), 10u); // 1 @ q 2 v V м М space =
    // Here v sits on AB09 while its usual place, AB04, types Cyrillic; going by position would
    // paste with the wrong key.
    EXPECT_EQ(map.commandVKeyCode, stroke(keyboard, "AB09", false)->keyCode) << "the key that types v";
}

TEST_F(KeyMapTest, PasteKeyOfNonLatinLayouts) {
    // The variants are matched to the groups by position: none for ru, dvorak for us. The active
    // group has no v, so the search goes on to the other group, and only a keyboard without any v
    // falls back to the position AB04.
    const CoreKeyboard withDvorak = fromNames("ru,us", {}, 0, ",dvorak");
    const KeyMap map = KeyMap::build(withDvorak);
    EXPECT_EQ(map.layoutID, "ru");
    EXPECT_EQ(map.commandVKeyCode, stroke(withDvorak, "AB09", false)->keyCode)
        << "where the other group types v";
    const CoreKeyboard russian = fromNames("ru");
    EXPECT_EQ(KeyMap::build(russian).commandVKeyCode, stroke(russian, "AB04", false)->keyCode)
        << "by position";
}

TEST_F(KeyMapTest, InputSourcesSayWhetherTheyTypeAscii) {
    const CoreKeyboard usRu = fromNames("us,ru");
    EXPECT_EQ(usRu.inputSource(0), (InputSourceInfo{"us", "English (US)", true}));
    EXPECT_EQ(usRu.inputSource(1), (InputSourceInfo{"ru", "Russian", false}));
    EXPECT_TRUE(fromNames("de").isASCIICapable(0));
    EXPECT_FALSE(fromNames("gr").isASCIICapable(0));
}

TEST(ControlCharacters, C0DeleteAndC1Count) {
    // These sit on the edges of the ranges: U+001F, U+007F, U+0080 and U+009F count, while space,
    // "~" and U+00A0 just outside do not. Characters must be decoded before the test: the UTF-8
    // bytes of "😀" are F0 9F 98 80, and its 9F and 80 are no controls.
    for (const char* text : {"\x01", "a\x1f", "\x7f", "\u0080", "x\u009f"}) {
        EXPECT_TRUE(containsControlCharacter(text)) << text;
    }
    for (const char* text : {"", " ", "~", "\u00a0", "é", "😀"}) {
        EXPECT_FALSE(containsControlCharacter(text)) << text;
    }
}

} // namespace
} // namespace vantorel::x11
