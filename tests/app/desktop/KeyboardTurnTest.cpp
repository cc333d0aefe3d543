#include "app/desktop/x11/KeyboardTurn.h"
#include "app/desktop/x11/TurnTakingKeyPoster.h"
#include "app/output/TypingEngine.h"

#include "../output/OutputFakes.h"
#include "EventJournal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

using Journal = testing::EventJournal;

// Sends keys without waiting; `whilePosting` runs inside the given post.
struct AsyncKeys final : KeyEventPosting {
    Journal& journal;
    std::uint64_t sent = 0;
    std::uint64_t postToStall = 0;
    std::function<void()> whilePosting;

    explicit AsyncKeys(Journal& j) : journal(j) {}
    bool post(std::uint16_t, std::uint64_t, std::u16string_view unicode) override {
        ++sent;
        if (sent == postToStall && whilePosting) {
            whilePosting();
        }
        journal.add("key " + std::string(unicode.begin(), unicode.end()));
        return true;
    }
    std::uint64_t mark() override { return sent; }
};

TypingRequest text(const std::string& characters) {
    auto map = std::make_shared<KeyMap>();
    for (char c : characters) {
        map->strokes.emplace(std::string(1, c), KeyStroke{38, false});
    }
    return {{TypingStep::text(characters)}, TextDelivery::keystrokes, 0, map};
}

// A popup that shows while a key is on its way: it waits for that key and for the keys sent to
// arrive, then takes the keyboard; the run stops at its next check with every key sent counted,
// and no key goes out after.
TEST(KeyboardTurn, APopupTakesTheKeyboardOnlyAfterTheKeysOnTheirWayArrived) {
    Journal journal;
    auto turn = std::make_shared<KeyboardTurn>();
    turn->setDrain([&](std::chrono::steady_clock::time_point) { journal.add("arrived"); });
    auto keys = std::make_shared<AsyncKeys>(journal);
    TurnTakingKeyPoster poster(keys, turn);

    std::thread popup;
    keys->postToStall = 3;
    keys->whilePosting = [&] {
        popup = std::thread([&] {
            turn->hold(10s, 10s);
            journal.add("popup shown");
        });
        // The popup holds the turn while this key is still going out.
        while (!turn->held()) {
            std::this_thread::yield();
        }
    };
    testing::ManualClock clock;
    TypingEngine engine(poster, nullptr, clock);
    const TypingCheck check = [&](bool) {
        return turn->held() ? TypingCheckResult::targetLost : TypingCheckResult::proceed;
    };
    const TypingResult result = engine.type(text("abcdef"), check, {});
    popup.join();

    EXPECT_EQ(result, (TypingResult{TypingCheckResult::targetLost, 3, false}));
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"key a", "key b", "key c", "arrived", "popup shown"}));
}

// A key whose check passed just before a popup held the turn does not go out, and does not
// count.
TEST(KeyboardTurn, AKeyAfterThePopupHeldTheTurnIsNotSent) {
    Journal journal;
    auto turn = std::make_shared<KeyboardTurn>();
    auto keys = std::make_shared<AsyncKeys>(journal);
    TurnTakingKeyPoster poster(keys, turn);
    testing::ManualClock clock;
    TypingEngine engine(poster, nullptr, clock);
    std::size_t checks = 0;
    const TypingCheck check = [&](bool) {
        if (++checks == 3) {
            turn->hold(0ms, 0ms);
        }
        return TypingCheckResult::proceed;
    };
    EXPECT_EQ(engine.type(text("abcdef"), check, {}), (TypingResult{TypingCheckResult::cancelled, 2, true}));
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"key a", "key b"}));

    turn->release();
    EXPECT_TRUE(poster.post(38, 0, u"z")) << "with the popup gone, keys go again";
}

// A popup whose grab cannot take the keys (on Wayland, a native window has the keyboard) holds
// nothing back: the typing goes on, and the popup waits for nothing.
TEST(KeyboardTurn, APopupThatKeysCannotReachLeavesTheTypingAlone) {
    Journal journal;
    auto turn = std::make_shared<KeyboardTurn>();
    bool reaches = false;
    turn->setReachesPopups([&] { return reaches; });
    turn->setDrain([&](std::chrono::steady_clock::time_point) { journal.add("drain"); });
    auto keys = std::make_shared<AsyncKeys>(journal);
    TurnTakingKeyPoster poster(keys, turn);

    ASSERT_TRUE(poster.post(38, 0, u"a"));
    turn->hold();
    EXPECT_FALSE(turn->held());
    EXPECT_TRUE(poster.post(38, 0, u"b"));
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"key a", "key b"}));

    // The X window came in front under the open popup.
    reaches = true;
    EXPECT_TRUE(turn->held());
    EXPECT_FALSE(poster.post(38, 0, u"c"));
}

// The wait is for keys sent since the last one, and a post that hangs holds the popup back
// only for a while.
TEST(KeyboardTurn, APopupWaitsOnlyForKeysSentAndOnlyForAWhile) {
    Journal journal;
    auto turn = std::make_shared<KeyboardTurn>();
    turn->setDrain([&](std::chrono::steady_clock::time_point) { journal.add("drain"); });

    turn->hold();
    turn->release();
    EXPECT_TRUE(journal.read().empty()) << "nothing was sent";

    ASSERT_TRUE(turn->beginPost());
    std::atomic<bool> held{false};
    std::thread popup([&] {
        turn->hold(20ms, 20ms);
        held = true;
    });
    popup.join();
    EXPECT_TRUE(held) << "the hanging post did not hold the popup for ever";
    turn->endPost();
    turn->release();
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"drain"}));

    turn->hold();
    EXPECT_EQ(journal.read().size(), 1u) << "what was sent had arrived already";
}

// A post that waits long before its key (a paste) asks again right before it: once a popup
// holds the turn the key stays back; a key let go just before the hold is drained after it,
// however long the post took.
TEST(KeyboardTurn, ALateKeyOfAPostGoesOnlyBeforeAHoldAndIsDrainedAfter) {
    Journal journal;
    auto turn = std::make_shared<KeyboardTurn>();
    turn->setDrain([&](std::chrono::steady_clock::time_point) { journal.add("drain"); });

    ASSERT_TRUE(turn->beginPost());
    ASSERT_TRUE(turn->keyMayGo());
    std::thread popup([&] {
        turn->hold(1ms, 10s);
        journal.add("popup shown");
    });
    // The popup's wait for the post ran out; the key still on its way holds it back.
    std::this_thread::sleep_for(50ms);
    journal.add("key");
    turn->keyGone();
    popup.join();
    EXPECT_FALSE(turn->keyMayGo()) << "the popup holds the turn";
    turn->endPost();
    EXPECT_EQ(journal.read(), (std::vector<std::string>{"key", "drain", "popup shown"}));
}

} // namespace
} // namespace vantorel
