// The pause key through the desktop portal's global shortcuts, against the stand-in portal: a
// desktop that binds it, one whose user says no, one that withdraws it, one without the portal.
#include "platform/wayland/PortalHotKey.h"

#include "support/TestServices.h"
#include "support/wayland/PumpUntil.h"
#include "support/wayland/StandInPortal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <optional>
#include <vector>

namespace vantorel::wayland {
namespace {

using namespace std::chrono_literals;
using vantorel::testing::pumpUntil;
using vantorel::testing::StandInPortal;

void settle() {
    vantorel::testing::pumpFor(200ms);
}

class PortalHotKeyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_SERVICE("wayland");
        up_ = true;
        portal_.reset();
        hotKey_.emplace([](std::function<void()> task) { task(); });
        hotKey_->setAvailabilityHandler([this](bool available) { availability_.push_back(available); });
    }
    void TearDown() override {
        hotKey_.reset();
        if (up_) {
            portal_.reset();
        }
    }

    // Registers and waits for the desktop's answer.
    void registerAndBind() {
        ASSERT_TRUE(hotKey_->registerHotKey([this] { ++presses_; }));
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
    EXPECT_TRUE(pumpUntil([this] { return presses_ == 1; }));
    EXPECT_EQ(portal_.activateShortcut("pause"), 1u);
    EXPECT_TRUE(pumpUntil([this] { return presses_ == 2; }));

    hotKey_->unregister();
    EXPECT_TRUE(pumpUntil([this] { return portal_.liveSessions("GlobalShortcuts") == 0; }));
    EXPECT_EQ(portal_.activateShortcut("pause"), 0u);
    settle();
    EXPECT_EQ(presses_, 2);
}

TEST_F(PortalHotKeyTest, DesktopWithoutGlobalShortcutsHasNoKey) {
    portal_.setInterface("GlobalShortcuts", 0);
    EXPECT_FALSE(hotKey_->registerHotKey([this] { ++presses_; }));
    EXPECT_FALSE(hotKey_->isRegistered());
    EXPECT_EQ(portal_.calls("GlobalShortcuts.CreateSession"), 0u);
}

struct LostCase {
    const char* name;
    // What the desktop does to a registration: before the bind (refusing it) or after.
    void (*before)(StandInPortal&);
    void (*after)(StandInPortal&);
};
void PrintTo(const LostCase& lost, std::ostream* out) {
    *out << lost.name;
}

class LostShortcut : public PortalHotKeyTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(LostShortcut, IsReportedAndNoLongerRunsTheAction) {
    if (GetParam().before) {
        GetParam().before(portal_);
        ASSERT_TRUE(hotKey_->registerHotKey([this] { ++presses_; }));
        ASSERT_TRUE(pumpUntil([this] { return !availability_.empty(); }));
    } else {
        ASSERT_NO_FATAL_FAILURE(registerAndBind());
        GetParam().after(portal_);
        ASSERT_TRUE(pumpUntil([this] { return availability_.size() == 2; })) << "the loss was not noticed";
    }
    EXPECT_FALSE(availability_.back());
    EXPECT_FALSE(hotKey_->isRegistered());
    portal_.activateShortcut("pause");
    settle();
    EXPECT_EQ(presses_, 0);
    EXPECT_EQ(portal_.liveSessions("GlobalShortcuts"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, LostShortcut,
    ::testing::Values(
        LostCase{"userRefused", [](StandInPortal& portal) { portal.queueAnswer(StandInPortal::refuse); },
                 nullptr},
        LostCase{"dialogFailed", [](StandInPortal& portal) { portal.queueAnswer(StandInPortal::otherError); },
                 nullptr},
        LostCase{"desktopEndedTheSession", nullptr,
                 [](StandInPortal& portal) { EXPECT_EQ(portal.closeSessions("GlobalShortcuts"), 1u); }},
        LostCase{"portalRestarted", nullptr, [](StandInPortal& portal) { portal.restart(); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vantorel::wayland
