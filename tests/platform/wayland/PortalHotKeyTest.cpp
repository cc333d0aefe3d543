// The pause key through the desktop portal's global shortcuts, against the stand-in portal: a
// desktop that binds it, one whose user says no, one that withdraws it, one without the portal,
// a portal that comes after the app or starts again.
#include "platform/wayland/PortalHotKey.h"

#include "support/LogCapture.h"
#include "support/TestServices.h"
#include "support/wayland/PumpUntil.h"
#include "support/wayland/StandInPortal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantorel::wayland {
namespace {

using namespace std::chrono_literals;
using vantorel::testing::pumpUntil;
using vantorel::testing::StandInPortal;

// Keeps events running for a fixed 200 ms, for checks that something does not happen: with no
// condition to wait for, a stray press or report gets this long to show up before the test
// compares.
void settle() {
    vantorel::testing::pumpFor(200ms);
}

// Qt's own warnings while it lives ("postEvent: Unexpected null receiver", say).
class QtWarnings {
  public:
    // Qt has one message handler for the whole process and hands back the one it replaces, so
    // nested objects must end in reverse order for the right handler to be restored.
    QtWarnings() { previous_ = qInstallMessageHandler(&QtWarnings::record); }
    ~QtWarnings() { qInstallMessageHandler(previous_); }
    QtWarnings(const QtWarnings&) = delete;
    QtWarnings& operator=(const QtWarnings&) = delete;

    // Empties the list as it returns it, under one lock. The list is static and outlives the
    // object, so messages not taken here would be counted against the next case.
    static std::vector<std::string> taken() {
        std::lock_guard lock(mutex_);
        return std::exchange(messages_, {});
    }

  private:
    // Static because Qt takes a plain function pointer, which is why the list is static too. The
    // lock is needed because Qt calls the handler on whichever thread logs the message.
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            std::lock_guard lock(mutex_);
            messages_.push_back(message.toStdString());
        }
    }
    static inline std::mutex mutex_;
    static inline std::vector<std::string> messages_;
    QtMessageHandler previous_ = nullptr;
};

class PortalHotKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_SERVICE("wayland");
        // GoogleTest runs TearDown even when SetUp stopped early, so this records that the service
        // check was passed and the portal may be used there.
        up_ = true;
        portal_.reset();
        // Tasks run right where they are handed over, so no second queue stands between the
        // portal's signal and the counters the tests read.
        hotKey_.emplace([](std::function<void()> task) { task(); });
        // Every report is kept, not just the latest, so a test can compare the order and catch a
        // repeated one.
        hotKey_->setAvailabilityHandler([this](bool available) { availability_.push_back(available); });
    }
    void TearDown() override {
        // The key must end before the fixture's members do: its handler writes to availability_,
        // which is declared later and so destroyed earlier.
        hotKey_.reset();
        if (up_) {
            portal_.reset();
        }
    }

    // Registers and waits for the desktop's answer.
    void registerAndBind() {
        EXPECT_FALSE(hotKey_->registerHotKey([this] { ++presses_; })) << "bound later, never at once";
        // Needs an empty availability_ on entry. A failed ASSERT leaves only this function, so
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(pumpUntil([this] { return !availability_.empty(); })) << "the desktop never answered";
        ASSERT_EQ(availability_, std::vector<bool>{true});
        ASSERT_TRUE(hotKey_->isRegistered());
    }

    StandInPortal portal_;
    bool up_ = false;
    std::optional<PortalHotKey> hotKey_;
    std::vector<bool> availability_;
    int presses_ = 0;
};

TEST_F(PortalHotKeyTest, BoundShortcutRunsTheActionOnEachPress) {
    ASSERT_NO_FATAL_FAILURE(registerAndBind());
    EXPECT_EQ(hotKey_->triggerDescription(), "CTRL+ALT+LOGO+p");
    EXPECT_EQ(portal_.calls("Dialog"), 1u);

    EXPECT_EQ(portal_.activateShortcut("pause"), 1u);
    // The first press is awaited before the second is sent: if both arrived in one pump, the count
    // could go from 0 to 2 and this wait would never see 1.
    EXPECT_TRUE(pumpUntil([this] { return presses_ == 1; }));
    EXPECT_EQ(portal_.activateShortcut("pause"), 1u);
    EXPECT_TRUE(pumpUntil([this] { return presses_ == 2; }));

    hotKey_->unregister();
    // The session's end reaches the portal only after a while, so the press below waits for it.
    EXPECT_TRUE(pumpUntil([this] { return portal_.liveSessions("GlobalShortcuts") == 0; }));
    EXPECT_EQ(portal_.activateShortcut("pause"), 0u);
    settle();
    EXPECT_EQ(presses_, 2);
}

TEST_F(PortalHotKeyTest, DesktopWithoutGlobalShortcutsHasNoKey) {
    portal_.setInterface("GlobalShortcuts", 0);
    EXPECT_FALSE(hotKey_->registerHotKey([this] { ++presses_; }));
    ASSERT_TRUE(pumpUntil([this] { return !availability_.empty(); }));
    settle();
    EXPECT_EQ(availability_, std::vector<bool>{false});
    EXPECT_FALSE(hotKey_->isRegistered());
    // The missing interface is noticed before any session is asked for.
    EXPECT_EQ(portal_.calls("GlobalShortcuts.CreateSession"), 0u);
}

// At login the portal often starts after the app: the key is missing until it comes, then
// bound without the app doing anything, and the GUI thread never waited for it.
TEST_F(PortalHotKeyTest, APortalThatComesAfterTheAppBindsTheKeyThen) {
    portal_.away(3000);
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(hotKey_->registerHotKey([this] { ++presses_; }));
    EXPECT_LT(waited.elapsed(), 500) << "the GUI thread waited for the portal";
    ASSERT_TRUE(pumpUntil([this] { return !availability_.empty(); }));
    EXPECT_EQ(availability_, std::vector<bool>{false}) << "no portal yet";

    ASSERT_TRUE(pumpUntil([this] { return availability_.size() == 2; }, 10s)) << "never asked again";
    // The timer starts after away() has begun its 3000 ms, so slightly less may be measured; 2500
    // leaves room for that and still rules out an early bind.
    EXPECT_GE(waited.elapsed(), 2500);
    EXPECT_EQ(availability_, (std::vector<bool>{false, true}));
    EXPECT_TRUE(hotKey_->isRegistered());
    EXPECT_EQ(portal_.activateShortcut("pause"), 1u);
    EXPECT_TRUE(pumpUntil([this] { return presses_ == 1; }));
}

// A portal that keeps its name but lets the question time out (busy at login) is asked again a
// while later, and again, until it answers.
TEST_F(PortalHotKeyTest, APortalThatAnswersTooLateIsAskedAgainLater) {
    // The three values add up to 900 ms: each is below the 1000 ms answer delay, and all fit
    // within the 1500 ms pump below.
    hotKey_->setPatience({300ms, 200ms, 400ms});
    portal_.delayProperties("GlobalShortcuts", 1000);
    EXPECT_FALSE(hotKey_->registerHotKey([this] { ++presses_; }));
    ASSERT_TRUE(pumpUntil([this] { return !availability_.empty(); }));
    EXPECT_EQ(availability_, std::vector<bool>{false});
    vantorel::testing::pumpFor(1500ms);
    EXPECT_EQ(portal_.calls("GlobalShortcuts.CreateSession"), 0u) << "no answer came in time";

    portal_.delayProperties("GlobalShortcuts", 0);
    // Further timeouts must not report false again, or the list would reach two entries as {false,
    // false}.
    ASSERT_TRUE(pumpUntil([this] { return availability_.size() == 2; })) << "never asked again";
    EXPECT_EQ(availability_, (std::vector<bool>{false, true}));
    EXPECT_EQ(portal_.activateShortcut("pause"), 1u);
    EXPECT_TRUE(pumpUntil([this] { return presses_ == 1; }));
}

// The portal starts again: the key is lost for a moment and comes back, unless the user had
// said no to it, and the departure is handled once, through no null receiver.
TEST_F(PortalHotKeyTest, APortalThatStartsAgainIsAskedAgainUnlessTheUserSaidNo) {
    struct Case {
        const char* name;
        bool userRefused;
        // The whole list of reports for the case: bound, lost and bound again, or a single refusal
        // that the restart adds nothing to.
        std::vector<bool> availability;
    };
    for (const Case& c : {Case{"bound", false, {true, false, true}}, Case{"refused", true, {false}}}) {
        SCOPED_TRACE(c.name);
        portal_.reset();
        hotKey_->unregister();
        // Cleared after the reset and unregister, so that reports they cause for the previous
        // case's key are not counted in this one.
        availability_.clear();
        presses_ = 0;
        if (c.userRefused) {
            // Queued before registering, since the dialog that registering opens takes this
            // answer.
            portal_.queueAnswer(StandInPortal::refuse);
            hotKey_->registerHotKey([this] { ++presses_; });
            ASSERT_TRUE(pumpUntil([this] { return !availability_.empty(); }));
        } else {
            ASSERT_NO_FATAL_FAILURE(registerAndBind());
        }
        const std::uint32_t dialogs = portal_.calls("Dialog");
        // Set up only now, so that just the messages from the restart onwards are recorded.
        QtWarnings warnings;
        testing::LogCapture logs;
        portal_.restart();
        if (c.userRefused) {
            settle();
            settle();
        } else {
            ASSERT_TRUE(pumpUntil([this] { return availability_.size() == 3; }, 10s)) << "never came back";
        }
        EXPECT_EQ(availability_, c.availability);
        EXPECT_EQ(hotKey_->isRegistered(), !c.userRefused);
        // The restarted portal counts from zero, so 1 is the dialog of the new bind alone.
        EXPECT_EQ(portal_.calls("Dialog"), c.userRefused ? 0u : 1u)
            << "the new portal's count; before: " << dialogs;
        EXPECT_EQ(portal_.activateShortcut("pause"), c.userRefused ? 0u : 1u);
        EXPECT_TRUE(pumpUntil([&] { return presses_ == (c.userRefused ? 0 : 1); }));
        const std::vector<std::string> gone = logs.messages("system");
        EXPECT_EQ(
            std::count(gone.begin(), gone.end(), "the desktop portal went away with the pause shortcut"), 1)
            << "handled once";
        EXPECT_EQ(QtWarnings::taken(), std::vector<std::string>{});
    }
}

// The test branches on before and calls after without a check, so after must be set whenever
// before is null.
struct LostCase {
    const char* name;
    // What the desktop does to a registration: before the bind (refusing it) or after.
    void (*before)(StandInPortal&);
    void (*after)(StandInPortal&);
};
// GoogleTest finds this through the argument's namespace and would otherwise print the raw bytes
// of the struct.
void PrintTo(const LostCase& lost, std::ostream* out) {
    *out << lost.name;
}

class LostShortcut : public PortalHotKeyTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostShortcut, IsReportedAndNoLongerRunsTheAction) {
    if (GetParam().before) {
        GetParam().before(portal_);
        hotKey_->registerHotKey([this] { ++presses_; });
        ASSERT_TRUE(pumpUntil([this] { return !availability_.empty(); }));
    } else {
        ASSERT_NO_FATAL_FAILURE(registerAndBind());
        GetParam().after(portal_);
        ASSERT_TRUE(pumpUntil([this] { return availability_.size() == 2; })) << "the loss was not noticed";
    }
    // Holds for both paths: the list is {false} after a refusal and {true, false} after a loss.
    EXPECT_FALSE(availability_.back());
    EXPECT_FALSE(hotKey_->isRegistered());
    portal_.activateShortcut("pause");
    settle();
    EXPECT_EQ(presses_, 0);
    EXPECT_EQ(portal_.liveSessions("GlobalShortcuts"), 0u);
}

// The lambdas capture nothing, so they convert to the struct's function pointers. Each name
// becomes part of a test name, so it must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Desktops, LostShortcut,
    ::testing::Values(
        LostCase{"userRefused", [](StandInPortal& portal) { portal.queueAnswer(StandInPortal::refuse); },
                 nullptr},
        LostCase{"dialogFailed", [](StandInPortal& portal) { portal.queueAnswer(StandInPortal::otherError); },
                 nullptr},
        LostCase{"desktopEndedTheSession", nullptr,
                 [](StandInPortal& portal) { EXPECT_EQ(portal.closeSessions("GlobalShortcuts"), 1u); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantorel::wayland
