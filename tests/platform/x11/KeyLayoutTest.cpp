/*
 * Changes the server's keyboard and checks that KeyLayout reloads its key map and input source,
 * counting the callbacks in changes. startObserving calls back before it returns, so a count
 * starts at 1; later reloads need mainThread to be pumped. To show that no further reload comes,
 * tests pump for three times the debounce.
 */
#include "platform/x11/KeyLayout.h"
#include "platform/x11/KeyPoster.h"

#include "X11TestSupport.h"

namespace vantorel::x11 {
namespace {

using namespace std::chrono_literals;

class KeyLayoutTest : public testing::X11Test {
  protected:
    testing::MainThreadQueue mainThread;
    int changes = 0;
};

TEST_F(KeyLayoutTest, FollowsLayoutAndGroupChanges) {
    KeyLayout layout(mainThread.executor());
    layout.startObserving([this] { ++changes; });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(layout.inputSource(), (InputSourceInfo{"us", "English (US)", true}));
    EXPECT_EQ(layout.currentMap().layoutID, "us");

    keyboard->setLayout("de", "nodeadkeys");
    ASSERT_TRUE(mainThread.runUntil([&] { return layout.inputSource().id == "de(nodeadkeys)"; }));
    const KeyMap german = layout.currentMap();
    EXPECT_EQ(german.layoutID, "de(nodeadkeys)");
    EXPECT_TRUE(german.strokes.contains("ß"));
    // One reload for the burst of events a setxkbmap sends.
    mainThread.runFor(3 * KeyLayout::debounce);
    EXPECT_EQ(changes, 2);

    keyboard->setLayout("us,ru");
    // Both layouts are loaded, and the locked group decides which one is reported: group 1 is the
    // second, ru.
    keyboard->lockGroup(1);
    ASSERT_TRUE(mainThread.runUntil([&] { return layout.inputSource().id == "ru"; }));
    EXPECT_EQ(layout.inputSource(), (InputSourceInfo{"ru", "Russian", false}));
    EXPECT_TRUE(layout.currentMap().strokes.contains("ж"));
    EXPECT_EQ(layout.currentMap().layoutID, "ru");
}

TEST_F(KeyLayoutTest, TheKeyPostersSpareKeysAreNoLayoutChange) {
    KeyLayout layout(mainThread.executor());
    layout.startObserving([this] { ++changes; });
    testing::TestWindow window;
    window.takeFocus();
    {
        // The us layout has neither character, so the poster puts them on spare keys. That changes
        // the server's mapping too, yet it must neither count as a reload nor leave "é" in the
        // map.
        KeyPoster poster;
        ASSERT_TRUE(poster.postCharacter("é"));
        ASSERT_TRUE(poster.postCharacter("€"));
        ASSERT_TRUE(poster.finishRun());
    }
    ASSERT_TRUE(window.waitForText("é€"));
    mainThread.runFor(3 * KeyLayout::debounce);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(layout.currentMap().strokes.contains("é"));

    keyboard->setLayout("de");
    EXPECT_TRUE(mainThread.runUntil([&] { return changes == 2; })) << "still observing";
}

TEST_F(KeyLayoutTest, StoppedObservationRebuildsNothingUntilStartedAgain) {
    KeyLayout layout(mainThread.executor());
    layout.startObserving([this] { ++changes; });
    keyboard->setLayout("de");
    layout.stopObserving(); // a reload already queued must not run either
    mainThread.runFor(3 * KeyLayout::debounce);
    EXPECT_EQ(changes, 1);
    // The server is on de by now; the stored map stays as it was when observation stopped.
    EXPECT_EQ(layout.currentMap().layoutID, "us");

    // Starting again reads the keyboard afresh, so the change missed in between is there without
    // any pumping.
    layout.startObserving([this] { ++changes; });
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(layout.currentMap().layoutID, "de");
    keyboard->setLayout("us");
    EXPECT_TRUE(mainThread.runUntil([&] { return layout.currentMap().layoutID == "us"; }));
}

TEST(KeyLayoutWithoutDisplay, ReloadStoresTheEmptyMap) {
    testing::MainThreadQueue mainThread;
    KeyLayout layout(mainThread.executor(), ":999");
    int changes = 0;
    // Without a server the callback still comes once, and callers find an empty map instead of
    // none.
    layout.startObserving([&] { ++changes; });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(layout.currentMap(), KeyMap::empty);
    EXPECT_EQ(layout.inputSource(), (InputSourceInfo{"", "", true}));
}

} // namespace
} // namespace vantorel::x11
