/*
 * Checks the pairing panel and the copy and regenerate buttons beside it, both against sessions
 * put into a phase by hand and against an offer run through the scripted server. The panel holds
 * either the code or a message, so the tests tell its state by which of the two is null. Sessions
 * reach the widgets through the controller, and settle() delivers the posted updates before a
 * changed panel is read. Time moves only when a test advances the fixture's clock or scheduler,
 * which makes the countdown, the expiry and the "Copied" label exact.
 */
#include "app/ui/pairing/PairingPanel.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/pairing/CountdownRing.h"
#include "app/ui/pairing/PairingCodeContent.h"
#include "app/ui/pairing/PairingLinkButtons.h"
#include "app/ui/pairing/PairingMessage.h"
#include "app/ui/pairing/QRCodeCard.h"

#include "../system/NoticesHeard.h"
#include "PairingFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;
using Phase = PairingSession::Phase;

class PairingPanelTest : public PairingFixture {
  protected:
    // Gives the widget a fixed size and lets its layout run, so that widths and heights read later
    // are real ones.
    void show(QWidget& widget) {
        widget.resize(560, 320);
        widget.show();
        settle();
    }
};

TEST_F(PairingPanelTest, EveryPhaseShowsItsMessageSymbolAndButtons) {
    // Copy is on in one row only, where a code is showing and has a link behind it. Regenerate is
    // on while a code shows and after each failed ending, but off while the app is preparing,
    // waiting for approval or already paired.
    const struct {
        std::optional<Phase> phase; // none: no session
        bool withLink;
        const char* symbol; // empty: a spinner; null: the code shows
        Tint tint;
        const char* title;
        const char* message; // null: none
        bool copy;
        bool regenerate;
    } cases[] = {
        {std::nullopt, true, "", Tint::secondary, "Getting ready…", nullptr, false, false},
        {Phase::preparing, false, "", Tint::secondary, "Getting ready…", nullptr, false, false},
        {Phase::showingCode, true, nullptr, Tint::secondary, nullptr, nullptr, true, true},
        {Phase::showingCode, false, nullptr, Tint::secondary, nullptr, nullptr, false, true},
        {Phase::waitingForApproval, true, "", Tint::secondary, "Waiting for approval…",
         "Type the 6-digit code shown on the iPhone into the window that opened on this computer.", false,
         false},
        {Phase::declined, true, "xmark", Tint::red, "Pairing was declined", "Click Regenerate to try again.",
         false, true},
        {Phase::expired, true, "clock.badge.exclamationmark", Tint::orange, "This code expired",
         "Codes work for 5 minutes and only once. Click Regenerate to show another.", false, true},
        {Phase::failed, true, "exclamationmark.triangle.fill", Tint::orange,
         "Vantorel couldn't start listening for iPhone connections",
         "Check that this computer is connected to a network, then click Regenerate.", false, true},
        {Phase::saveFailed, true, "exclamationmark.triangle.fill", Tint::orange,
         "Vantorel couldn't save the pairing",
         "Make sure your login keyring is unlocked, then click Regenerate and pair again.", false, true},
        {Phase::paired, true, "checkmark", Tint::accent, "Paired with Workshop iPhone",
         "Scans from this iPhone are typed into the app in front.", false, false},
    };
    // The same panel and buttons live through all the rows, so each row also checks that nothing
    // from the phase before it is left over.
    PairingPanel panel(subject(), 240);
    PairingLinkButtons buttons(subject());
    show(panel);
    show(buttons);
    for (const auto& expected : cases) {
        const std::string label = expected.phase ? std::to_string(static_cast<int>(*expected.phase)) : "none";
        subject().setPairing(expected.phase ? sessionIn(*expected.phase, expected.withLink) : nullptr);
        settle();
        EXPECT_EQ(buttons.copyButton()->isEnabled(), expected.copy) << label;
        EXPECT_EQ(buttons.regenerateButton()->isEnabled(), expected.regenerate) << label;
        // A null symbol stands for the code itself. The row ends here because there is no message
        // widget for the checks below to read.
        if (expected.symbol == nullptr) {
            EXPECT_NE(panel.codeContent(), nullptr) << label;
            EXPECT_EQ(panel.message(), nullptr) << label;
            continue;
        }
        ASSERT_NE(panel.message(), nullptr) << label;
        EXPECT_EQ(panel.codeContent(), nullptr) << label;
        const PairingMessageContent& shown = panel.message()->content();
        EXPECT_EQ(shown.symbol.toStdString(), expected.symbol) << label;
        if (!shown.symbol.isEmpty()) {
            EXPECT_FALSE(SymbolIcons::bundledPath(shown.symbol).isEmpty()) << "ships with the app: " << label;
        }
        // An empty string starts with '\0', so this expects a spinner just for the rows with an
        // empty symbol. Null was dealt with above and is not dereferenced here.
        EXPECT_EQ(panel.message()->showsSpinner(), *expected.symbol == '\0') << label;
        EXPECT_EQ(shown.tint, expected.tint) << label;
        EXPECT_EQ(panel.message()->titleLabel()->text().toStdString(), expected.title) << label;
        if (expected.message == nullptr) {
            EXPECT_EQ(panel.message()->messageLabel(), nullptr) << label;
        } else {
            ASSERT_NE(panel.message()->messageLabel(), nullptr) << label;
            EXPECT_EQ(panel.message()->messageLabel()->text().toStdString(), expected.message) << label;
            EXPECT_LE(panel.message()->messageLabel()->width(), PairingMessage::messageWidth) << label;
        }
        EXPECT_GE(panel.message()->height(), PairingMessage::minimumHeight) << label;
    }
}

TEST_F(PairingPanelTest, APhoneNameIsShownAsItCameWithNothingAfterIt) {
    auto session = std::make_shared<PairingSession>();
    // The name holds both a tag and an entity: read as rich text, the first would vanish into bold
    // type and the second turn into a plain ampersand.
    session->setPaired("<b>Anna's</b> iPhone &amp;");
    subject().setPairing(session);
    PairingPanel panel(subject(), 240);
    ASSERT_NE(panel.message(), nullptr);
    EXPECT_EQ(panel.message()->titleLabel()->text(),
              QStringLiteral("Paired with <b>Anna's</b> iPhone &amp;"));
    // text() returns the same string whatever the label's format, so the comparison above can't
    // show how it is drawn. The format needs its own check.
    EXPECT_EQ(panel.message()->titleLabel()->textFormat(), Qt::PlainText);
}

TEST_F(PairingPanelTest, TheCodeShowsItsStepsCountdownAndUpToThreeAddresses) {
    // Five hosts must give a line with the first three, one host a line with just that one, and no
    // hosts no line at all. The last row has no expiry and so expects no countdown ring.
    const struct {
        std::vector<std::string> hosts;
        std::optional<double> expiresIn;
        const char* addressLine; // null: no line
    } cases[] = {
        {{"192.168.1.20", "10.0.0.7", "fd00::7", "172.16.0.2", "100.64.0.9"},
         300,
         "This computer: 192.168.1.20, 10.0.0.7, fd00::7 · port 50000"},
        {{"192.168.1.20"}, 300, "This computer: 192.168.1.20 · port 50000"},
        {{}, 300, nullptr},
        // Without an expiry the steps stay.
        {{}, std::nullopt, nullptr},
    };
    for (const auto& expected : cases) {
        auto session = std::make_shared<PairingSession>();
        // showCode() takes an expiry, so the row without one sets only the phase, which leaves the
        // session without link, hosts or port.
        if (expected.expiresIn) {
            // The expiry is a point in time on the wall clock, not a duration, so the lifetime is
            // added to the fixture's current time.
            session->showCode(link, clock->wall + *expected.expiresIn, expected.hosts, 50'000);
        } else {
            session->setPhase(Phase::showingCode);
        }
        subject().setPairing(session);
        PairingPanel panel(subject(), 240);
        ASSERT_NE(panel.codeContent(), nullptr);
        const PairingCodeContent& code = *panel.codeContent();
        EXPECT_EQ(code.stepTexts(),
                  QStringList({"Open Vantorel on your iPhone.", "Tap Computer, then Scan Pairing Code.",
                               "Point the camera at this code.",
                               "Type the 6-digit code from the iPhone into the window that opens here."}));
        EXPECT_EQ(code.ring() != nullptr, expected.expiresIn.has_value());
        if (code.ring() != nullptr) {
            // The clock hasn't moved since the code was made, so all 300 seconds are left: 5:00.
            EXPECT_EQ(code.ring()->text(), QStringLiteral("5:00"));
            EXPECT_EQ(code.ring()->total(), 300);
        }
        if (expected.addressLine == nullptr) {
            EXPECT_EQ(code.addressLine(), nullptr);
        } else {
            ASSERT_NE(code.addressLine(), nullptr);
            EXPECT_EQ(code.addressLine()->text().toStdString(), expected.addressLine);
            // The addresses must be selectable, so that they can be copied out of the window with
            // the mouse.
            EXPECT_TRUE(code.addressLine()->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }
}

TEST_F(PairingPanelTest, TheCountdownFollowsTheControllerClock) {
    subject().setPairing(sessionIn(Phase::showingCode));
    PairingPanel panel(subject(), 240);
    ASSERT_NE(panel.codeContent(), nullptr);
    CountdownRing* ring = panel.codeContent()->ring();
    ASSERT_NE(ring, nullptr);
    // Only the clock moves, not the scheduler, so the ring is ticked by hand. With 150 of 300
    // seconds gone, 150 are left: 2:30, a fraction of 0.5.
    clock->advance(150s);
    ring->tick();
    EXPECT_EQ(ring->text(), QStringLiteral("2:30"));
    EXPECT_DOUBLE_EQ(ring->fraction(), 0.5);
}

TEST_F(PairingPanelTest, TheOfferMovesThePanelThroughItsPhases) {
    PairingPanel panel(subject(), 240);
    // The server has not reported that it is listening yet, so the panel has no code to show until
    // finishStart().
    subject().startPairing();
    settle();
    ASSERT_NE(panel.message(), nullptr);
    EXPECT_EQ(panel.message()->titleLabel()->text(), QStringLiteral("Getting ready…"));

    finishStart();
    ASSERT_NE(panel.codeContent(), nullptr);
    // Kept as a value, because the card it came from may be gone once the code is regenerated.
    const QImage first = panel.codeContent()->card()->image();
    EXPECT_FALSE(first.isNull());

    // A new code is a new picture.
    PairingLinkButtons buttons(subject());
    // No second finishStart() follows: the receiver is already listening, so a new code appears as
    // soon as the click has been settled.
    QTest::mouseClick(buttons.regenerateButton(), Qt::LeftButton);
    settle();
    ASSERT_NE(panel.codeContent(), nullptr);
    EXPECT_NE(panel.codeContent()->card()->image(), first);
    EXPECT_EQ(server->offers, 2);

    // The code's whole lifetime passes on the clock and the scheduler together, and the panel must
    // reach the expired message without any call on the session.
    advance(300s);
    ASSERT_NE(panel.message(), nullptr);
    EXPECT_EQ(panel.message()->titleLabel()->text(), QStringLiteral("This code expired"));

    // Cancelling works on an expired offer too, and brings back the text the panel shows when
    // there is no session.
    subject().cancelPairing();
    settle();
    ASSERT_NE(panel.message(), nullptr);
    EXPECT_EQ(panel.message()->titleLabel()->text(), QStringLiteral("Getting ready…"));
}

TEST_F(PairingPanelTest, CopyShowsCopiedForTwoSecondsFromTheFirstCopy) {
    subject().setPairing(sessionIn(Phase::showingCode));
    PairingLinkButtons buttons(subject());
    show(buttons);
    EXPECT_EQ(buttons.copyButton()->text(), QStringLiteral("Copy Link"));
    EXPECT_EQ(buttons.copySymbol(), QStringLiteral("link"));
    EXPECT_EQ(buttons.regenerateButton()->text(), QStringLiteral("Regenerate"));
    for (const char* symbol : {"link", "checkmark", "arrow.clockwise"}) {
        EXPECT_FALSE(SymbolIcons::bundledPath(QString::fromUtf8(symbol)).isEmpty()) << symbol;
    }

    // Listens from here on. take() must also empty the list, since the second call below expects
    // one notice and not two.
    NoticesHeard notices;
    // What a layout gives the button: Regenerate beside it moved by 17 px while "Copied" showed.
    const auto laidOut = [&buttons] {
        return buttons.copyButton()->sizeHint().expandedTo(buttons.copyButton()->minimumSize()).width();
    };
    // Measured before the first click. "Copied" is shorter than "Copy Link", so the button has to
    // hold its width by itself.
    const int copyWidth = laidOut();
    QTest::mouseClick(buttons.copyButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard->text, link);
    EXPECT_EQ(subject().pairingClipboard().changeCount(), clipboard->count);
    EXPECT_EQ(buttons.copyButton()->text(), QStringLiteral("Copied"));
    EXPECT_EQ(buttons.copySymbol(), QStringLiteral("checkmark"));
    EXPECT_EQ(laidOut(), copyWidth);
    // A reader does not speak the focused button's new label: each copy is told.
    EXPECT_EQ(notices.take(), QStringList{QStringLiteral("Link copied")});

    // The first copy is at 0 s, the second at 1 s, and the label must be back at 2 s: copying
    // again does not extend the time.
    advance(1s);
    // Emptied so that finding the link again proves the second click wrote it, even though the
    // button still reads "Copied".
    clipboard->text.clear();
    QTest::mouseClick(buttons.copyButton(), Qt::LeftButton);
    EXPECT_EQ(clipboard->text, link) << "copies again";
    EXPECT_EQ(notices.take(), QStringList{QStringLiteral("Link copied")});
    advance(1s);
    EXPECT_EQ(buttons.copyButton()->text(), QStringLiteral("Copy Link"))
        << "two seconds after the first copy";
    EXPECT_FALSE(buttons.copied());

    // "Copied" outlasts a change of phase, and the buttons may go before their reset.
    QTest::mouseClick(buttons.copyButton(), Qt::LeftButton);
    subject().pairing()->setPhase(Phase::expired);
    settle();
    // The two states are independent: the label keeps its two seconds, while the button is
    // disabled at once because an expired code has no link to offer.
    EXPECT_TRUE(buttons.copied());
    EXPECT_FALSE(buttons.copyButton()->isEnabled());
}

TEST_F(PairingPanelTest, ButtonsGoneBeforeTheirResetLeaveNothingBehind) {
    subject().setPairing(sessionIn(Phase::showingCode));
    // Taken after the session is set, so only entries added by the buttons are counted, whatever
    // else is already scheduled.
    const std::size_t before = scheduler->pending();
    {
        PairingLinkButtons buttons(subject());
        buttons.copyLink();
        buttons.copyLink();
        // Two copies add two entries, so the destructor has more than the latest one to cancel.
        EXPECT_EQ(scheduler->pending(), before + 2);
    }
    EXPECT_EQ(scheduler->pending(), before);
    // Runs past the two-second reset, so a callback that had survived the buttons would fire here,
    // inside the test.
    advance(3s);
}

} // namespace
} // namespace vantorel::testing
