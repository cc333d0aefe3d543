#include "platform/wayland/RemoteDesktopSession.h"

#include "support/TestServices.h"
#include "support/WaylandTarget.h"
#include "support/wayland/PumpUntil.h"
#include "support/wayland/StandInPortal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::wayland {
namespace {

using namespace std::chrono_literals;
using State = RemoteDesktopSession::State;
using testing::pumpUntil;
using testing::StandInPortal;

void settle() {
    testing::pumpFor(300ms);
}

class RemoteDesktopSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_SERVICE("wayland");
        portal.reset();
    }
    void TearDown() override {
        session.reset();
        if (checkedService()) {
            portal.reset();
        }
    }
    static bool checkedService() {
        return testing::checkService("wayland").outcome == testing::ServiceCheck::Outcome::run;
    }

    // A session object that records its states and tokens.
    void make(std::chrono::milliseconds portalGrace = RemoteDesktopSession::defaultPortalGrace) {
        session = std::make_unique<RemoteDesktopSession>(
            std::string(), Logger("dev.uzuvazi.vidurido.mac", "system"), portalGrace);
        states.clear();
        session->setStateHandler([this](State state) { states.push_back(state); });
        session->setRestoreTokenHandler([this](const std::string& token) { tokens.push_back(token); });
    }
    bool settlesAt(State state) {
        return pumpUntil([&] { return session->state() == state; });
    }

    StandInPortal portal;
    std::unique_ptr<RemoteDesktopSession> session;
    std::vector<State> states;
    std::vector<std::string> tokens;
};

// Asked once, the desktop's dialog grants the keyboard and a restore token; the next run
// starts with that token and no dialog, and gets a new token (each is good for one start).
TEST_F(RemoteDesktopSessionTest, GrantedOnceThenRestoredWithoutADialog) {
    make();
    session->start();
    EXPECT_EQ(session->state(), State::asking);
    ASSERT_TRUE(settlesAt(State::started));
    EXPECT_TRUE(session->keepsGrants());
    ASSERT_EQ(tokens.size(), 1u);
    ASSERT_FALSE(tokens[0].empty());
    EXPECT_EQ(portal.calls("Dialog"), 1u);
    EXPECT_TRUE(session->keysym(0x61, true) && session->keysym(0x61, false));
    EXPECT_TRUE(session->flush());
    EXPECT_EQ(portal.calls("NotifyKeyboardKeysym"), 4u)
        << "a modifier first, for the desktop's keyboard set-up";

    make();
    EXPECT_TRUE(pumpUntil([&] { return portal.liveSessions("RemoteDesktop") == 0; }))
        << "a session ends with its object";
    session->start(tokens[0]);
    ASSERT_TRUE(settlesAt(State::started));
    EXPECT_EQ(portal.calls("Dialog"), 1u);
    EXPECT_EQ(portal.calls("Restored"), 1u);
    ASSERT_EQ(tokens.size(), 2u);
    EXPECT_NE(tokens[1], tokens[0]);
    EXPECT_EQ(portal.tokenState(tokens[0]), "used");
    EXPECT_EQ(portal.tokenState(tokens[1]), "valid");
}

TEST_F(RemoteDesktopSessionTest, RefusedOrWithoutAKeyboardIsNotStarted) {
    struct Case {
        std::string name;
        std::function<void(StandInPortal&)> setUp;
        State state;
    };
    const std::vector<Case> cases{
        {"the user says no", [](StandInPortal& p) { p.queueAnswer(StandInPortal::refuse); }, State::refused},
        {"the dialog fails", [](StandInPortal& p) { p.queueAnswer(StandInPortal::otherError); },
         State::refused},
        {"the user unticks the keyboard", [](StandInPortal& p) { p.setGrantedDevices(2); }, State::refused},
        {"no remote desktop", [](StandInPortal& p) { p.setInterface("RemoteDesktop", 0); },
         State::unavailable},
        {"no keyboard offered", [](StandInPortal& p) { p.setAvailableDeviceTypes(2); }, State::unavailable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal.reset();
        c.setUp(portal);
        make();
        session->start();
        EXPECT_TRUE(pumpUntil([&] { return session->state() != State::asking; }));
        EXPECT_EQ(session->state(), c.state);
        EXPECT_FALSE(session->keysym(0x61, true)) << "no key goes anywhere";
        EXPECT_TRUE(tokens.empty());
    }

    // Asking again after a refusal shows the dialog again.
    portal.reset();
    portal.queueAnswer(StandInPortal::refuse);
    make();
    session->start();
    ASSERT_TRUE(settlesAt(State::refused));
    session->start();
    ASSERT_TRUE(settlesAt(State::started));
    EXPECT_EQ(portal.calls("Dialog"), 2u);
}

// A portal of version 1 keeps no grant: the dialog comes at every run, and there is no token.
TEST_F(RemoteDesktopSessionTest, AnOlderPortalAsksEveryRun) {
    portal.setInterface("RemoteDesktop", 1);
    for (int run = 0; run < 2; ++run) {
        make();
        session->start("a-token-from-another-portal");
        ASSERT_TRUE(settlesAt(State::started));
        EXPECT_FALSE(session->keepsGrants());
    }
    EXPECT_EQ(portal.calls("Dialog"), 2u);
    EXPECT_TRUE(tokens.empty());
}

// The user stops the session on the desktop: the state says so at once, and no key is reported
// sent.
TEST_F(RemoteDesktopSessionTest, AnEndedSessionIsNoticedAndRefusesKeys) {
    make();
    session->start();
    ASSERT_TRUE(settlesAt(State::started));
    portal.closeSessions("RemoteDesktop");
    EXPECT_TRUE(settlesAt(State::ended));
    EXPECT_FALSE(session->keysym(0x61, true));
    EXPECT_FALSE(session->flush());
    settle();
    EXPECT_EQ(portal.calls("RemoteDesktop.CreateSession"), 1u) << "not asked again by itself";
}

// At login the portal often comes after the app. A start made without it waits and goes on
// when it comes, with the kept grant and no dialog; a look waits as well. Past the grace the
// portal reads as missing, and its coming still takes the start up.
TEST_F(RemoteDesktopSessionTest, APortalThatComesLaterTakesUpWhatWaitedForIt) {
    make();
    session->start();
    ASSERT_TRUE(settlesAt(State::started));
    ASSERT_EQ(tokens.size(), 1u);
    std::string token = tokens.back();

    struct Case {
        std::string name;
        bool start;
        std::chrono::milliseconds grace;
        std::vector<State> states;
    };
    const std::vector<Case> cases{
        {"a kept grant", true, 30s, {State::asking, State::waiting, State::asking, State::started}},
        {"a look", false, 30s, {State::waiting, State::idle}},
        {"a kept grant past the grace",
         true,
         300ms,
         {State::asking, State::waiting, State::unavailable, State::asking, State::started}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(c.grace);
        ASSERT_TRUE(pumpUntil([&] { return portal.liveSessions("RemoteDesktop") == 0; }));
        portal.away(1500);
        c.start ? session->start(token) : session->probe();
        EXPECT_TRUE(pumpUntil([&] { return session->state() == State::waiting; })) << "no portal yet";
        ASSERT_TRUE(pumpUntil([&] { return states.size() >= c.states.size(); }, 10s)) << states.size();
        settle();
        EXPECT_EQ(states, c.states);
        EXPECT_TRUE(session->keepsGrants()) << "read from the portal that came";
        if (c.start) {
            EXPECT_TRUE(session->keysym(0x61, true) && session->keysym(0x61, false) && session->flush());
            token = tokens.back();
        }
    }
    EXPECT_EQ(portal.calls("Dialog"), 1u);
    EXPECT_EQ(portal.calls("Restored"), 2u);
}

// The portal starts again under a started session. With a kept grant the session is started
// again (the newest token), and only a refusal of that ends it; a portal that keeps no grant
// ends it at once.
TEST_F(RemoteDesktopSessionTest, APortalRestartTakesUpAKeptGrant) {
    struct Case {
        std::string name;
        std::uint32_t version;
        std::optional<StandInPortal::Answer> answer;
        std::vector<State> states;
    };
    const std::vector<Case> cases{
        {"taken up", 2, std::nullopt, {State::waiting, State::asking, State::started}},
        {"taken up and refused", 2, StandInPortal::refuse, {State::waiting, State::asking, State::ended}},
        {"no kept grant", 1, std::nullopt, {State::ended}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        portal.reset();
        portal.setInterface("RemoteDesktop", c.version);
        make();
        session->start();
        ASSERT_TRUE(settlesAt(State::started));
        states.clear();
        portal.restart();
        // The new portal process forgot the grant, so its dialog plays the answer.
        if (c.answer) {
            portal.queueAnswer(*c.answer);
        }
        ASSERT_TRUE(pumpUntil([&] { return states.size() >= c.states.size(); }));
        settle();
        EXPECT_EQ(states, c.states);
        const bool started = c.states.back() == State::started;
        EXPECT_EQ(session->keysym(0x61, true) && session->keysym(0x61, false) && session->flush(), started);
        EXPECT_EQ(portal.liveSessions("RemoteDesktop"), started ? 1u : 0u);
    }
}

// The desktop sets a new session's keyboard up at its first keys and loses those that come
// meanwhile: a scan typed the moment the session started still arrives whole.
TEST_F(RemoteDesktopSessionTest, KeysTypedAtOnceAfterTheStartArriveWhole) {
    testing::WaylandTarget target({}, testing::pump);
    ASSERT_TRUE(target.ready()) << target.failure();
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        make();
        session->start();
        ASSERT_TRUE(settlesAt(State::started));
        for (const char c : std::string("READY")) {
            EXPECT_TRUE(session->keysym(static_cast<unsigned char>(c), true) &&
                        session->keysym(static_cast<unsigned char>(c), false));
        }
        EXPECT_TRUE(session->flush());
        EXPECT_TRUE(target.waitForText("READY", 5s, testing::WaylandTarget::Field::text, testing::pump))
            << target.lastText();
        ASSERT_TRUE(target.clear(testing::pump));
        session.reset();
        settle();
    }
}

// When the desktop ends the session under the keys, the answers say how far it took them:
// the keys before the end, none after.
TEST_F(RemoteDesktopSessionTest, TheAnswersSayHowManyKeysTheDesktopTook) {
    make();
    session->start();
    ASSERT_TRUE(settlesAt(State::started));
    const std::uint64_t mark = session->sent();
    EXPECT_EQ(session->acceptedThrough(mark).through, mark) << "nothing sent since";
    EXPECT_TRUE(session->keysym(0x61, true) && session->keysym(0x61, false));
    // Ended before the next keys reach it; the app has not heard of it yet.
    EXPECT_EQ(portal.closeSessions("RemoteDesktop"), 1u);
    session->keysym(0x62, true);
    EXPECT_EQ(session->sent(), mark + 3);
    const RemoteDesktopSession::Acceptance accepted = session->acceptedThrough(mark);
    EXPECT_EQ(accepted.through, mark + 2);
    EXPECT_FALSE(accepted.unanswered) << "refused: it never reached the desktop";
    EXPECT_EQ(session->acceptedThrough(mark + 2).through, mark + 2) << "counted from a later mark";
    EXPECT_FALSE(session->keysym(0x62, false)) << "nothing goes after a refusal";
}

// A portal that goes away with a key unanswered leaves it unknown whether the key arrived;
// the keys it answered before still count. The key call waits for its answer on the output
// run's thread, and the portal's end ends that wait.
TEST_F(RemoteDesktopSessionTest, AKeyThePortalNeverAnsweredMayHaveArrived) {
    make();
    session->start();
    ASSERT_TRUE(settlesAt(State::started));
    const std::uint64_t mark = session->sent();
    EXPECT_TRUE(session->keysym(0x61, true) && session->keysym(0x61, false));
    settle();
    portal.holdKeys(true);
    std::atomic<bool> answered{false};
    std::atomic<bool> returned{false};
    std::thread output([&] {
        answered = session->keysym(0x62, true);
        returned = true;
    });
    testing::pumpFor(200ms);
    EXPECT_FALSE(returned) << "a key call returns only with the portal's answer";
    states.clear();
    portal.restart();
    ASSERT_TRUE(pumpUntil([&] { return !states.empty() && returned; })) << "the app saw the portal go";
    output.join();
    EXPECT_FALSE(answered);
    const RemoteDesktopSession::Acceptance accepted = session->acceptedThrough(mark);
    EXPECT_EQ(accepted.through, mark + 2);
    EXPECT_TRUE(accepted.unanswered);
}

} // namespace
} // namespace vantorel::wayland
