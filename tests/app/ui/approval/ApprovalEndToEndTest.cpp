// The approval window as the user meets it: a phone (the command-line one, its own process)
// pairs with the link the headless controller offers, over the real receiver on loopback; the
// code the phone shows is typed into the real window under the X server.

#include "../../controller/loopback/LoopbackController.h"

#include "app/ui/Screenshots.h"
#include "app/ui/XServer.h"
#include "app/ui/approval/ApprovalView.h"
#include "app/ui/approval/ApprovalWindowController.h"
#include "app/ui/pairing/PairingTexts.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;
using Phase = PairingSession::Phase;

class ApprovalEndToEndTest : public LoopbackController {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_X_SERVER();
        auto window = std::make_unique<ApprovalWindowController>([clock = clock] { return clock->now(); });
        windows = window.get();
        approvalWindow = std::move(window);
        prepare();
    }

    // Starts the phone's pairing and returns the code it shows, once the window asks for it.
    std::string phoneAsksToPair(const std::vector<std::string>& options = {}) {
        const std::string link = offerLink();
        EXPECT_FALSE(link.empty()) << "no code showed";
        phone.emplace(PhoneProcess::pair(phoneFolder, address(), link, options));
        const std::optional<std::string> code = phone->readCode(10s, pump());
        EXPECT_TRUE(code) << phone->wait().err;
        EXPECT_TRUE(settleUntil([&] { return windows->window() && windows->window()->isVisible(); }));
        EXPECT_TRUE(QTest::qWaitForWindowActive(windows->window()));
        return code.value_or("");
    }

    // Types into the field as a user does: key by key, where the focus is.
    void type(const std::string& text) {
        ASSERT_EQ(QApplication::focusWidget(), windows->view()->codeField());
        QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(text));
    }

    ApprovalWindowController* windows = nullptr;
    std::optional<PhoneProcess> phone;
};

TEST_F(ApprovalEndToEndTest, TheCodeThePhoneShowsTypedIntoTheWindowPairsIt) {
    const std::string code = phoneAsksToPair();
    ASSERT_EQ(code.size(), 6u);
    type(code);
    EXPECT_TRUE(windows->window()->grab().toImage().save(testing::screenshotPath("approval-end-to-end.png")));
    ASSERT_TRUE(windows->view()->allowButton()->isEnabled());
    QTest::mouseClick(windows->view()->allowButton(), Qt::LeftButton);

    const PhoneProcess::Ended paired = phone->wait(20s, pump());
    EXPECT_EQ(paired.status, 0) << paired.err;
    ASSERT_EQ(paired.out.size(), 1u);
    EXPECT_TRUE(paired.out[0].starts_with("paired ")) << "the phone was welcomed: " << paired.out[0];
    EXPECT_TRUE(settleUntil([&] { return controller().pairing()->phase() == Phase::paired; }));
    EXPECT_EQ(controller().deviceStore().activeDevices().size(), 1u);
    EXPECT_TRUE(settleUntil([&] { return windows->window() == nullptr || !windows->window()->isVisible(); }));
}

TEST_F(ApprovalEndToEndTest, ThreeWrongCodesDeclineThePhone) {
    const std::string code = phoneAsksToPair();
    ASSERT_EQ(code.size(), 6u);
    const std::string wrong = code == "000000" ? "111111" : "000000";
    for (int attempt = 0; attempt < 3; ++attempt) {
        type(wrong);
    }

    const PhoneProcess::Ended declined = phone->wait(20s, pump());
    EXPECT_EQ(declined.status, 1);
    EXPECT_EQ(declined.err, "vantorel-phone: pairing failed: the computer's user declined this phone\n");
    EXPECT_TRUE(settleUntil([&] { return controller().pairing()->phase() == Phase::declined; }));
    EXPECT_TRUE(controller().deviceStore().activeDevices().empty());
    EXPECT_EQ(pairingMessageContent(controller().pairing().get())->title, "Pairing was declined");
}

// Nobody at the computer declined anything: the sheet says the request ran out of time.
TEST_F(ApprovalEndToEndTest, NoAnswerForAMinuteReadsExpiredNotDeclined) {
    ASSERT_EQ(phoneAsksToPair().size(), 6u);
    clock->advance(PendingApproval::lifetime);
    scheduler->advance(PendingApproval::lifetime);

    const PhoneProcess::Ended declined = phone->wait(20s, pump());
    EXPECT_EQ(declined.status, 1) << declined.err;
    ASSERT_TRUE(settleUntil([&] { return controller().pairing()->phase() == Phase::declined; }));
    const std::optional<PairingMessageContent> message = pairingMessageContent(controller().pairing().get());
    ASSERT_TRUE(message);
    EXPECT_EQ(message->title, "Pairing request expired");
    EXPECT_EQ(message->symbol, "clock.badge.exclamationmark");

    // A new code starts afresh.
    controller().regeneratePairing();
    ASSERT_TRUE(settleUntil([&] { return controller().pairing()->phase() == Phase::showingCode; }));
    EXPECT_FALSE(controller().pairing()->approvalExpired());
}

// The phone's minute counts from a moment before the computer's: when the phone stops waiting
// first, its closed connection is no more a decline than the computer's own time-out.
TEST_F(ApprovalEndToEndTest, APhoneThatStopsWaitingFirstReadsExpiredNotDeclined) {
    ASSERT_EQ(phoneAsksToPair({"--wait", "1"}).size(), 6u);

    const PhoneProcess::Ended gaveUp = phone->wait(20s, pump());
    EXPECT_EQ(gaveUp.status, 1) << gaveUp.err;
    ASSERT_TRUE(settleUntil([&] { return controller().pairing()->phase() == Phase::declined; }));
    EXPECT_EQ(pairingMessageContent(controller().pairing().get())->title, "Pairing request expired");
    EXPECT_TRUE(settleUntil([&] { return windows->window() == nullptr || !windows->window()->isVisible(); }));
}

} // namespace
} // namespace vantorel::testing
