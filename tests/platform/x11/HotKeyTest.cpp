/*
 * Registers the pause hot key on an X server, sends its combination through the fixture's keyboard
 * and counts how often the action runs. The action raises presses only while a test pumps
 * mainThread, so every check of the count comes after runUntil, which ends once its condition
 * holds, or runFor, which waits out its time to show that nothing more arrives. Grabs are also
 * tested against modifier bits that move, a second client that holds the same combination, and a
 * display that cannot be opened.
 */
#include "platform/x11/HotKey.h"

#include "core/base/KeyCombination.h"

#include "support/LogCapture.h"

#include "X11TestSupport.h"

#include <X11/keysym.h>

namespace vantorel::x11 {
namespace {

using namespace std::chrono_literals;

// The keys every text tells the user to press; the grab must answer exactly these.
std::vector<unsigned long> shownCombination() {
    std::vector<unsigned long> keys;
    // The modifiers go in before the letter, so pressing the list in order has them all down when
    // the letter is struck.
    for (const auto& [on, keysym] :
         {std::pair{pauseHotKey.control, XK_Control_L}, std::pair{pauseHotKey.alt, XK_Alt_L},
          std::pair{pauseHotKey.super, XK_Super_L}, std::pair{pauseHotKey.shift, XK_Shift_L}}) {
        if (on) {
            keys.push_back(keysym);
        }
    }
    // Latin letter keysyms are consecutive, so the distance from 'A' picks the lower-case one: for
    // 'P' it is 15, and XK_a + 15 is XK_p. This works only while the key is a capital from A to Z.
    keys.push_back(XK_a + (pauseHotKey.key - 'A'));
    return keys;
}

const std::vector<unsigned long> combination = shownCombination();

class HotKeyTest : public testing::X11Test {
  protected:
    // The grab follows a mapping change a moment later: presses until one arrives (ten seconds
    // at most, for a loaded machine).
    bool pressUntilItArrives() {
        // Comparing with the count on entry keeps earlier presses from ending the wait. A press
        // sent before the new grab is in place is lost, so each of the 50 rounds of 200 ms sends a
        // fresh one instead of waiting longer for the first.
        const int before = presses;
        for (int attempt = 0; attempt < 50; ++attempt) {
            keyboard->pressCombination(combination);
            if (mainThread.runUntil([&] { return presses > before; }, 200ms)) {
                return true;
            }
        }
        return false;
    }

    // Outlives the HotKey of a test: that one is local to the test body and goes before the
    // fixture's members, so the executor it was given stays usable.
    testing::MainThreadQueue mainThread;
    int presses = 0;
};

TEST_F(HotKeyTest, ThePressRunsTheActionOnTheMainThreadWhateverLocksAreOn) {
    // The presses are derived from pauseHotKey and would follow a change to it unnoticed; this
    // literal is what pins the combination down.
    ASSERT_EQ(pauseHotKey.text(), "Ctrl+Alt+Super+P");
    HotKey hotKey(mainThread.executor());
    ASSERT_TRUE(hotKey.registerHotKey([this] { ++presses; }));
    EXPECT_TRUE(hotKey.isRegistered());

    // X counts Caps Lock and Num Lock as modifiers, and a passive grab matches its modifiers
    // exactly. A grab for the plain combination alone would therefore answer in the first
    // situation and miss the other three.
    const struct {
        const char* name;
        bool capsLock;
        bool numLock;
    } situations[] = {{"no lock", false, false},
                      {"Num Lock", false, true},
                      {"Caps Lock", true, false},
                      {"both", true, true}};
    for (const auto& situation : situations) {
        keyboard->setCapsLock(situation.capsLock);
        keyboard->setNumLock(situation.numLock);
        const int before = presses;
        keyboard->pressCombination(combination);
        EXPECT_TRUE(mainThread.runUntil([&] { return presses == before + 1; })) << situation.name;
    }

    // Holding the keys makes the server repeat the press; it still toggles once.
    const int before = presses;
    keyboard->pressCombination(combination, true);
    mainThread.runFor(200ms);
    EXPECT_EQ(presses, before + 1);

    // Without Super it is another combination.
    keyboard->pressCombination({XK_Control_L, XK_Alt_L, XK_p});
    mainThread.runFor(200ms);
    EXPECT_EQ(presses, before + 1);
}

TEST_F(HotKeyTest, RegisteringAgainKeepsOneRegistrationAndTheLatestAction) {
    HotKey hotKey(mainThread.executor());
    int first = 0;
    ASSERT_TRUE(hotKey.registerHotKey([&] { ++first; }));
    // The second registration succeeds over the first and takes its place: one press must leave
    // first at 0 and presses at 1. The 100 ms after it give a leftover grab or the old action time
    // to show up.
    ASSERT_TRUE(hotKey.registerHotKey([this] { ++presses; }));
    keyboard->pressCombination(combination);
    EXPECT_TRUE(mainThread.runUntil([&] { return presses == 1; }));
    mainThread.runFor(100ms);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(presses, 1);

    hotKey.unregister();
    EXPECT_FALSE(hotKey.isRegistered());
    keyboard->pressCombination(combination);
    mainThread.runFor(200ms);
    EXPECT_EQ(presses, 1);
}

TEST_F(HotKeyTest, TheKeyIsGrabbedAgainWhenAModifierMovesToAnotherBit) {
    for (const char* move : {"alt_mod3", "super_mod3"}) {
        SCOPED_TRACE(move);
        // Each round starts from the default mapping, or the second move would come on top of the
        // first.
        keyboard->reset();
        presses = 0;
        HotKey hotKey(mainThread.executor());
        std::vector<bool> availability;
        // Hears of changes only. A regrab that succeeds must not report false and then true, so
        // the list stays empty.
        hotKey.setOnAvailabilityChange([&](bool available) { availability.push_back(available); });
        ASSERT_TRUE(hotKey.registerHotKey([this] { ++presses; }));

        keyboard->moveModifiers(move);
        EXPECT_TRUE(pressUntilItArrives());
        EXPECT_TRUE(hotKey.isRegistered());
        // Once is once: the old grab is gone with the old bits.
        mainThread.runFor(200ms);
        EXPECT_EQ(presses, 1);
        EXPECT_TRUE(availability.empty()) << "it never stopped being available";
    }
}

TEST_F(HotKeyTest, AGrabRefusedAfterAMappingChangeLeavesTheKeyUnavailableUntilALaterOneSucceeds) {
    HotKey hotKey(mainThread.executor());
    std::vector<bool> availability;
    hotKey.setOnAvailabilityChange([&](bool available) { availability.push_back(available); });
    // Both clients can hold a grab at first, because Alt still gives another bit than the Mod3 the
    // helper asks for. They collide only when the mapping moves.
    ASSERT_TRUE(hotKey.registerHotKey([this] { ++presses; }));
    // Another client holds the combination as it will be once Alt gives Mod3.
    testing::ChildClient other({"grab-hotkey", "mod3"});
    ASSERT_EQ(other.readyLine(), "grabbed");

    // The hot key now needs the very bits the other client holds. The refusal must be reported
    // once, as false, and end the registration.
    keyboard->moveModifiers("alt_mod3");
    EXPECT_TRUE(mainThread.runUntil([&] { return !availability.empty(); }, 10s));
    EXPECT_EQ(availability, std::vector<bool>{false});
    EXPECT_FALSE(hotKey.isRegistered());

    // With Alt off Mod3 again the combination is free, though the other client still runs. The hot
    // key takes it back by itself, without another registerHotKey, and the list grows from {false}
    // to {false, true}.
    keyboard->setLayout("us");
    EXPECT_TRUE(mainThread.runUntil([&] { return availability.size() == 2; }, 10s));
    EXPECT_EQ(availability, (std::vector<bool>{false, true}));
    EXPECT_TRUE(hotKey.isRegistered());
    EXPECT_TRUE(pressUntilItArrives());
}

TEST_F(HotKeyTest, ACombinationHeldByAnotherClientIsReportedTaken) {
    vantorel::testing::LogCapture logs;
    {
        testing::ChildClient other({"grab-hotkey"});
        ASSERT_EQ(other.readyLine(), "grabbed");
        HotKey hotKey(mainThread.executor());
        EXPECT_FALSE(hotKey.registerHotKey([this] { ++presses; }));
        EXPECT_FALSE(hotKey.isRegistered());
        const std::vector<LogRecord> records = logs.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].subsystem, "dev.uzuvazi.vidurido.mac");
        EXPECT_EQ(records[0].category, "system");
        EXPECT_EQ(records[0].level, LogLevel::notice);
        EXPECT_EQ(records[0].message, "Ctrl+Alt+Super+P is taken by another app: 10"); // BadAccess
        // Nothing is registered at this point; unregister must cope with that.
        hotKey.unregister();
    }
    // Once the other client has gone, the combination is free again.
    HotKey hotKey(mainThread.executor());
    EXPECT_TRUE(hotKey.registerHotKey([this] { ++presses; }));
}

TEST(HotKeyWithoutDisplay, ReportsThatTheHandlerCouldNotBeInstalled) {
    vantorel::testing::LogCapture logs;
    testing::MainThreadQueue mainThread;
    // No server is expected at :999, so connecting fails. That is an error, unlike the notice for
    // a taken combination, and only the start of its message is compared because the rest depends
    // on the cause.
    HotKey hotKey(mainThread.executor(), Logger("dev.uzuvazi.vidurido.mac", "system"), ":999");
    EXPECT_FALSE(hotKey.registerHotKey([] {}));
    ASSERT_EQ(logs.records().size(), 1u);
    EXPECT_EQ(logs.records()[0].level, LogLevel::error);
    EXPECT_TRUE(logs.records()[0].message.starts_with("could not install the hot key handler: "));
}

} // namespace
} // namespace vantorel::x11
