/*
 * Posts characters, named keys and pastes with KeyPoster and compares them with what a focused
 * window receives. A character with a stroke in the key map is typed on that key; one without is
 * put on a spare key, which finishRun blanks again. Strokes are key codes of the layout in force,
 * so the map is read after the layout and group are set, and the window takes the focus before the
 * first key. Switching the input source and losing the display are covered as well.
 */
#include "platform/x11/KeyPoster.h"
#include "platform/x11/InputSourceSwitcher.h"
#include "platform/x11/KeyMap.h"
#include "platform/x11/KeySymbols.h"

#include "core/base/Unicode.h"

#include "X11TestSupport.h"

#include <X11/keysym.h>

#include <optional>
#include <string>
#include <vector>

namespace vantorel::x11 {
namespace {

using testing::Keyboard;
using testing::TestWindow;

// Types each character as the typing engine does: the map's stroke when it has one.
bool typeCharacters(KeyPoster& poster, const KeyMap& map, const std::vector<std::string>& characters) {
    // Stops at the first character that fails, so nothing after a gap is typed.
    for (const std::string& character : characters) {
        if (!poster.postCharacter(character, testing::strokeFor(map, character))) {
            return false;
        }
    }
    return true;
}

// Covers ASCII, characters many layouts lack, code points above U+FFFF and a thumb made of two
// code points sent as one character. Ŵ and ŵ, Ω and ω differ only in case, so a spare key whose
// symbol Caps Lock could alter would show. The text below must stay the exact concatenation of
// this list.
const std::vector<std::string> sample{"a", "A",        "1", "!", "é", "€", "😀",
                                      " ", "👍🏽", "ü", "Ω", "ŵ", "Ŵ", "ω"};
const std::string sampleText = "aA1!é€😀 👍🏽üΩŵŴω";
// Both lists share one order: each name here must produce the keysym at the same index below.
// Every name must be known to keysymForKeyName, whose result is dereferenced unchecked.
const std::vector<const char*> namedKeys{"enter", "tab", "left", "right", "up", "down", "backspace"};
const std::vector<std::string> namedKeySyms{"Return", "Tab", "Left", "Right", "Up", "Down", "BackSpace"};

class KeyPosterTest : public testing::X11Test {
  protected:
    void expectSampleArrives(const std::string& situation) {
        TestWindow window;
        window.takeFocus();
        KeyPoster poster;
        const KeyMap map = testing::currentKeyMap();
        ASSERT_TRUE(typeCharacters(poster, map, sample)) << situation;
        for (const char* name : namedKeys) {
            ASSERT_TRUE(poster.postKey(*keysymForKeyName(name))) << situation << " " << name;
        }
        ASSERT_TRUE(poster.finishRun());
        EXPECT_TRUE(window.waitForText(sampleText)) << situation << ": got \"" << window.text() << "\"";
        // Keys arrive asynchronously, so the comparison waits until as many as were sent are
        // there.
        ASSERT_TRUE(window.waitForKeys(namedKeySyms.size()));
        EXPECT_EQ(window.keys(), namedKeySyms) << situation;
    }
};

TEST_F(KeyPosterTest, CharactersAndNamedKeysArriveWhateverTheLayout) {
    const struct {
        const char* layout;
        const char* variant;
        unsigned group;
    } layouts[] = {{"us", "", 0}, {"de", "", 0}, {"de", "nodeadkeys", 0}, {"us,ru", "", 0}, {"us,ru", "", 1}};
    for (const auto& layout : layouts) {
        keyboard->setLayout(layout.layout, layout.variant);
        // The group is locked after the layout is set, as group 1 exists only once "us,ru" is
        // loaded.
        keyboard->lockGroup(layout.group);
        expectSampleArrives(std::string(layout.layout) + "(" + layout.variant + ") group " +
                            std::to_string(layout.group));
    }
}

TEST_F(KeyPosterTest, CapsLockAndNumLockDoNotChangeWhatArrives) {
    keyboard->setCapsLock(true);
    expectSampleArrives("Caps Lock on");

    // A character a layout offers only on the keypad: its level depends on Num Lock.
    keyboard->setCapsLock(false);
    X11Connection connection;
    const std::optional<CoreKeyboard> xkb = CoreKeyboard::read(connection);
    ASSERT_TRUE(xkb);
    // KP1 types End on its first level and 1 on its second. Num Lock and Shift each select the
    // second, and together they cancel out, so Shift has to be down with Num Lock off and up with
    // it on. A wrong choice would leave End in the window's keys.
    const KeyStroke keypadOne{static_cast<std::uint16_t>(*xkb->keyByName("KP1")), true};
    for (const bool numLock : {false, true}) {
        keyboard->setNumLock(numLock);
        TestWindow window;
        window.takeFocus();
        KeyPoster poster;
        ASSERT_TRUE(poster.postCharacter("1", keypadOne));
        EXPECT_TRUE(window.waitForText("1")) << "Num Lock " << numLock << ": " << window.text();
        EXPECT_TRUE(window.keys().empty()) << window.keys().front();
    }
}

TEST_F(KeyPosterTest, KeypadCharactersTypeOnTheKeypad) {
    keyboard->setLayout("us", "", "keypad:future");
    const KeyMap map = testing::currentKeyMap();
    ASSERT_TRUE(testing::strokeFor(map, "∕"));
    TestWindow window;
    window.takeFocus();
    const std::vector<unsigned> blankBefore = keyboard->blankKeys();
    KeyPoster poster;
    ASSERT_TRUE(typeCharacters(poster, map, {"∕", "⋅", "7"}));
    EXPECT_TRUE(window.waitForText("∕⋅7")) << window.text();
    // finishRun has not been called, so a spare key taken for one of the three characters would
    // still be missing from the blank ones.
    EXPECT_EQ(keyboard->blankKeys(), blankBefore) << "no spare key was needed";
}

TEST_F(KeyPosterTest, SwitchingToAsciiFromRussianAndBack) {
    keyboard->setLayout("us,ru");
    keyboard->lockGroup(1);
    InputSourceSwitcher switcher;
    // The first switch moves from group 1 to 0 and remembers where it came from. The second finds
    // that pending and must not overwrite it with 0, or restore could not lead back to group 1.
    ASSERT_EQ(switcher.switchToASCII(), InputSourceSwitcher::Result::switched);
    EXPECT_EQ(keyboard->lockedGroup(), 0u);
    EXPECT_EQ(switcher.switchToASCII(), InputSourceSwitcher::Result::notNeeded) << "a switch is pending";

    const KeyMap map = testing::currentKeyMap();
    EXPECT_EQ(map.layoutID, "us");
    TestWindow window;
    window.takeFocus();
    KeyPoster poster;
    ASSERT_TRUE(typeCharacters(poster, map, sample));
    ASSERT_TRUE(poster.finishRun());
    EXPECT_TRUE(window.waitForText(sampleText)) << window.text();

    switcher.restore();
    EXPECT_EQ(keyboard->lockedGroup(), 1u);
    switcher.restore();
    EXPECT_EQ(keyboard->lockedGroup(), 1u) << "nothing left to restore";

    // With us alone there is nothing to switch; with ru alone there is no ASCII group to switch
    // to, which is a failure and not "not needed".
    keyboard->setLayout("us");
    EXPECT_EQ(switcher.switchToASCII(), InputSourceSwitcher::Result::notNeeded);
    keyboard->setLayout("ru");
    EXPECT_EQ(switcher.switchToASCII(), InputSourceSwitcher::Result::failed);
}

TEST_F(KeyPosterTest, PasteIsControlWithTheVKey) {
    for (const unsigned group : {0u, 1u}) {
        keyboard->setLayout("us,ru");
        keyboard->lockGroup(group);
        TestWindow window;
        window.takeFocus();
        KeyPoster poster;
        // Pastes once with the key code from the map and once with the default; both must arrive
        // as the same shortcut.
        ASSERT_TRUE(poster.postPaste(testing::currentKeyMap().commandVKeyCode));
        ASSERT_TRUE(poster.postPaste());
        ASSERT_TRUE(window.waitForKeys(2));
        // Under the Russian group the V position types "м"; receivers find Control+V through the
        // Latin group, as Xlib does here, as they do for the user's own shortcuts.
        const std::string expected = "Control+v";
        EXPECT_EQ(window.keys(), (std::vector<std::string>{expected, expected}));
    }
}

TEST_F(KeyPosterTest, SpareKeysAreRestoredAndReusedAfterTheirSettleTime) {
    TestWindow window;
    window.takeFocus();
    const std::vector<unsigned> blankBefore = keyboard->blankKeys();
    ASSERT_GE(blankBefore.size(), 2u);
    // More distinct characters than there are spare keys: keys are remapped again.
    std::string expected;
    KeyPoster poster;
    // With 20 blank keys this would be 30 characters, so at least 10 have to go on a key already
    // used. Were such a key remapped before the window had decoded its earlier press, that press
    // would read as the newer character and the text would differ.
    for (char32_t scalar = 0x4E00; scalar < 0x4E00 + blankBefore.size() + 10; ++scalar) {
        std::string character;
        unicode::appendScalar(character, scalar);
        expected += character;
        ASSERT_TRUE(poster.postCharacter(character));
    }
    // Checked before finishRun, this shows that spare keys really were taken, so the equality
    // after it proves they were given back.
    EXPECT_NE(keyboard->blankKeys(), blankBefore);
    ASSERT_TRUE(poster.finishRun());
    EXPECT_EQ(keyboard->blankKeys(), blankBefore);
    EXPECT_TRUE(window.waitForText(expected)) << window.text();
}

TEST_F(KeyPosterTest, ALostDisplayIsReportedAsFailure) {
    // A server of its own, since killing the fixture's would take the shared keyboard with it. The
    // first post proves that the connection worked, so the failures below come from the loss.
    testing::PrivateXServer server;
    KeyPoster poster(server.displayName());
    ASSERT_TRUE(poster.postCharacter("a"));
    server.kill();
    EXPECT_FALSE(poster.postCharacter("a"));
    EXPECT_FALSE(poster.postKey(*keysymForKeyName("enter")));
    EXPECT_FALSE(poster.postPaste());
    EXPECT_FALSE(poster.finishRun());

    // A display that was never there shows up in the same way: constructing the poster goes
    // through, and posting returns false.
    KeyPoster nowhere(":999");
    EXPECT_FALSE(nowhere.postCharacter("a"));
}

} // namespace
} // namespace vantorel::x11
