/*
 * Checks how the X11 classes turn native data into the app's own types: text into UTF-8 bytes, key
 * codes into keysyms, an application's identity, and a keyboard map. The calls are static
 * conversions on values built in the test, so no X server connection is opened here.
 */
#include "app/desktop/x11/X11Desktop.h"
#include "app/desktop/x11/X11KeyEventPoster.h"
#include "app/desktop/x11/X11KeyboardLayouts.h"
#include "app/output/TypingKey.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(X11KeyEventPoster, CarriesTextAcrossAsUtf8WholeScalars) {
    EXPECT_EQ(X11KeyEventPoster::utf8(u"A"), "A");
    EXPECT_EQ(X11KeyEventPoster::utf8(u"é€"), "\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(X11KeyEventPoster::utf8(u"\U0001F600"), "\xF0\x9F\x98\x80") << "a surrogate pair is one scalar";
    // 0xD83D is the first half of a pair with nothing after it. It comes out as U+FFFD, the
    // replacement character, so the output stays valid UTF-8.
    EXPECT_EQ(X11KeyEventPoster::utf8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD")
        << "a lone surrogate is no scalar";
}

TEST(X11KeyEventPoster, EveryNamedKeyHasAKeysym) {
    for (TypingKey key : allTypingKeys()) {
        SCOPED_TRACE(std::string(rawValue(key)));
        EXPECT_TRUE(X11KeyEventPoster::keysym(keyCode(key)));
    }
    // 0xff0d is the X11 keysym for Return. Code 0 yields an empty optional, so a caller can tell
    // an unmapped key from a real one.
    EXPECT_EQ(X11KeyEventPoster::keysym(keyCode(TypingKey::enter)), 0xff0du);
    EXPECT_FALSE(X11KeyEventPoster::keysym(0));
}

TEST(X11Desktop, KeepsEveryIdOfAnAppOnceWithTheMainOneApart) {
    x11::AppIdentity app{4242,
                         "org.gnome.Terminal",
                         {"org.gnome.Terminal", "gnome-terminal-server", "Gnome-terminal"},
                         "Terminal"};
    AppIdentity identity = X11Desktop::identity(app);
    EXPECT_EQ(identity.pid, 4242);
    EXPECT_EQ(identity.bundleIdentifier, "org.gnome.Terminal");
    EXPECT_EQ(identity.name, "Terminal");
    // The main identifier was also first in the source list and is left out here.
    EXPECT_EQ(identity.otherIdentifiers,
              (std::vector<std::string>{"gnome-terminal-server", "Gnome-terminal"}));
    EXPECT_TRUE(identity.isListedIn({"gnome-terminal"})) << "a block list naming the class still matches";
}

TEST(X11KeyboardLayouts, ConvertsTheMapKeyForKey) {
    x11::KeyMap map;
    map.strokes.emplace("a", x11::KeyStroke{38, false});
    map.strokes.emplace("A", x11::KeyStroke{38, true});
    map.layoutID = "us";
    map.commandVKeyCode = 55;
    KeyMap converted = X11KeyboardLayouts::convert(map);
    EXPECT_EQ(converted.layoutID, "us");
    EXPECT_EQ(converted.commandVKeyCode, 55);
    ASSERT_NE(converted.find("A"), nullptr);
    EXPECT_EQ(*converted.find("A"), (KeyStroke{38, true}));
    EXPECT_EQ(converted.strokes.size(), 2u);
}

} // namespace
} // namespace vantorel
