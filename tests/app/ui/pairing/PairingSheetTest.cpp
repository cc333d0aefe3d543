/*
 * Drives a real PairingSheet through pairing offers and checks that the sheet, the flag that
 * presents it, the current PairingSession and the fixture's server stay in step. A test usually
 * calls present(), then finishStart() to bring the offer from preparing to showing its code, then
 * sets a phase or presses a key and lets settle() carry the change through. advance() moves the
 * time in exact steps, so the closing delay is checked to the millisecond. The sheet can be opened
 * more than once in a test, which is how leftovers of an earlier opening are found.
 */
#include "app/ui/pairing/PairingSheet.h"
#include "app/ui/pairing/PairingLinkButtons.h"
#include "app/ui/pairing/PairingMessage.h"
#include "app/ui/pairing/PairingPanel.h"

#include "PairingFixture.h"

#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;
using Phase = PairingSession::Phase;

class PairingSheetTest : public PairingFixture {
  protected:
    // The sheet as the main window presents it: when the flag turns true.
    PairingSheet& present() {
        subject().setIsPairingSheetPresented(true);
        // Built only once: a further call opens the same object again, and a test that needs other
        // constructor arguments may put its own sheet here first.
        if (!sheet) {
            sheet = std::make_unique<PairingSheet>(subject());
        }
        sheet->show();
        settle();
        return *sheet;
    }

    // Both halves must hold. A sheet that only hid itself would leave the session or the flag
    // behind, and the offer would not count as ended.
    bool offerEnded() { return !subject().pairing() && !subject().isPairingSheetPresented(); }

    // Owned here so that a test can destroy it early with reset(). As a member of the derived
    // class it also goes before the members of PairingFixture do.
    std::unique_ptr<PairingSheet> sheet;
};

TEST_F(PairingSheetTest, ShowingStartsOneOfferAndKeepsAnOfferThatIsUnderway) {
    PairingSheet& shown = present();
    ASSERT_NE(subject().pairing(), nullptr);
    EXPECT_EQ(subject().pairing()->phase(), Phase::preparing);
    // The start stays pending until finishStart(), which is why the phase above is still
    // preparing.
    EXPECT_EQ(server->pendingStarts.size(), 1u);
    finishStart();
    // Holding the session keeps it alive, so the pointer comparison below cannot be met by a new
    // session that happens to get the same address.
    const std::shared_ptr<PairingSession> offer = subject().pairing();
    ASSERT_EQ(offer->phase(), Phase::showingCode);

    // Shown again without being closed (a window manager's doing): the same offer goes on.
    shown.hide();
    shown.show();
    settle();
    EXPECT_EQ(subject().pairing(), offer);
    EXPECT_EQ(server->offers, 1);
    EXPECT_TRUE(shown.cancelButton()->isVisible());
    EXPECT_FALSE(shown.doneButton()->isVisible());
}

TEST_F(PairingSheetTest, AnOfferShowingACodeOrAwaitingApprovalStaysWhenTheSheetOpens) {
    for (const Phase phase : {Phase::showingCode, Phase::waitingForApproval}) {
        const std::shared_ptr<PairingSession> offer = sessionIn(phase);
        subject().setPairing(offer);
        // A sheet of its own for each phase, shown without raising the flag, so what is tested is
        // showing it over an offer that is already there.
        PairingSheet shown(subject());
        shown.show();
        settle();
        EXPECT_EQ(subject().pairing(), offer);
        EXPECT_EQ(offer->phase(), phase);
        shown.reject();
        settle();
    }
}

TEST_F(PairingSheetTest, PairedSwapsCancelForDoneAndClosesTwoSecondsLater) {
    PairingSheet& shown = present();
    finishStart();
    // Only growth from here on counts; cancels counted during the start do not satisfy the check
    // at the end.
    const int cancels = server->cancels;
    subject().pairing()->setPaired("Workshop iPhone");
    settle();
    EXPECT_TRUE(shown.doneButton()->isVisible());
    EXPECT_FALSE(shown.cancelButton()->isVisible());
    EXPECT_TRUE(shown.doneButton()->isDefault());

    // 1999 ms and then 1 ms make exactly 2000: the sheet must still be open just before the delay
    // ends and be gone when it does.
    advance(1999ms);
    EXPECT_TRUE(shown.isVisible());
    advance(1ms);
    EXPECT_FALSE(shown.isVisible());
    EXPECT_EQ(shown.result(), QDialog::Accepted);
    EXPECT_TRUE(offerEnded());
    EXPECT_GT(server->cancels, cancels);
}

// With a screen reader listening the sheet stays until Done: a reader seconds behind would
// come to "Paired with …" after the sheet had closed and read a notice with no words.
TEST_F(PairingSheetTest, PairedStaysOpenForAScreenReadersUser) {
    subject().setIsPairingSheetPresented(true);
    // The third argument answers whether a screen reader is listening, here yes. present() then
    // finds the sheet already made and only shows it.
    sheet = std::make_unique<PairingSheet>(subject(), nullptr, [] { return true; });
    PairingSheet& shown = present();
    finishStart();
    subject().pairing()->setPaired("Workshop iPhone");
    settle();
    advance(PairingSheet::closeDelay * 10);
    EXPECT_TRUE(shown.isVisible());
    EXPECT_FALSE(shown.closesSoon());
    EXPECT_TRUE(shown.doneButton()->isVisible());
    QTest::mouseClick(shown.doneButton(), Qt::LeftButton);
    EXPECT_FALSE(shown.isVisible());
    EXPECT_EQ(shown.result(), QDialog::Accepted);
}

TEST_F(PairingSheetTest, AnOfferAlreadyPairedWhenShownIsReplacedAndDoesNotCloseTheSheet) {
    // The finished offer is set before the sheet is shown, so paired is a leftover here and not a
    // change seen while the sheet is open.
    subject().setPairing(sessionIn(Phase::paired));
    PairingSheet& shown = present();
    ASSERT_NE(subject().pairing(), nullptr);
    EXPECT_EQ(subject().pairing()->phase(), Phase::preparing);
    advance(5s);
    EXPECT_TRUE(shown.isVisible());
    EXPECT_FALSE(shown.closesSoon());
}

TEST_F(PairingSheetTest, EveryWayOutEndsTheOffer) {
    const struct {
        const char* name;
        bool paired;
        std::function<void(PairingSheet&)> close;
    } cases[] = {
        {"Cancel", false,
         [](PairingSheet& sheet) { QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton); }},
        {"Escape", false, [](PairingSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Escape); }},
        {"Done", true, [](PairingSheet& sheet) { QTest::mouseClick(sheet.doneButton(), Qt::LeftButton); }},
        {"Return when paired", true, [](PairingSheet& sheet) { QTest::keyClick(&sheet, Qt::Key_Return); }},
        {"the window's close button", false, [](PairingSheet& sheet) { sheet.close(); }},
        {"the flag turning false", false,
         [this](PairingSheet&) { subject().setIsPairingSheetPresented(false); }},
    };
    // The rows share one sheet, so each also checks that the way out before it left the sheet fit
    // to be opened again.
    for (const auto& way : cases) {
        PairingSheet& shown = present();
        finishStart();
        ASSERT_TRUE(subject().pairing()) << way.name;
        if (way.paired) {
            subject().pairing()->setPaired("Workshop iPhone");
        }
        settle();
        // Read after settle(), so the count can only rise through the way out itself. It has to
        // rise for the paired rows too.
        const int cancels = server->cancels;
        way.close(shown);
        settle();
        EXPECT_FALSE(shown.isVisible()) << way.name;
        EXPECT_TRUE(offerEnded()) << way.name;
        EXPECT_GT(server->cancels, cancels) << way.name;
        // In the paired rows the closing timer is already running when the way out is taken, and
        // it must not outlive the closing.
        EXPECT_FALSE(shown.closesSoon()) << way.name;
        // Let the receiver stop, so the next opening starts afresh.
        advance(5s);
    }
}

TEST_F(PairingSheetTest, ReturnDoesNothingUntilPaired) {
    PairingSheet& shown = present();
    finishStart();
    // Done becomes the default button only once paired. Until then Return must neither accept the
    // sheet nor set off Cancel, which would end the offer.
    QTest::keyClick(&shown, Qt::Key_Return);
    settle();
    EXPECT_TRUE(shown.isVisible());
    EXPECT_TRUE(subject().pairing());
}

// The mended fault: the close timer belongs to one opening of the sheet.
TEST_F(PairingSheetTest, AnOldCloseTimerNeverReachesASheetOpenedAgainOrAGoneOne) {
    PairingSheet& shown = present();
    finishStart();
    subject().pairing()->setPaired("Workshop iPhone");
    settle();
    ASSERT_TRUE(shown.closesSoon());
    advance(1s);
    QTest::keyClick(&shown, Qt::Key_Escape);
    settle();
    ASSERT_FALSE(shown.isVisible());

    present();
    // The first timer was due 2 s after pairing. Escape came at 1 s, and 1.5 s more makes 2.5 s,
    // so an old timer left running would have fired by now.
    advance(1500ms);
    EXPECT_TRUE(shown.isVisible()) << "closed by the earlier opening's timer";
    ASSERT_TRUE(subject().pairing());

    // The receiver was still up: the new offer shows its code at once.
    ASSERT_EQ(subject().pairing()->phase(), Phase::showingCode);
    subject().pairing()->setPaired("Workshop iPhone");
    settle();
    // Counted while the second opening's timer is waiting, so destroying the sheet must remove
    // exactly that one task.
    const std::size_t pendingWithTimer = scheduler->pending();
    sheet.reset();
    EXPECT_EQ(scheduler->pending(), pendingWithTimer - 1);
    // Goes past the moment the removed timer was due; a callback left behind would run here on a
    // destroyed sheet.
    advance(3s);
}

TEST_F(PairingSheetTest, SixHundredTwentyWideWithRoomForThePanelInEveryPhase) {
    PairingSheet& shown = present();
    finishStart();
    for (const Phase phase : {Phase::showingCode, Phase::waitingForApproval, Phase::declined, Phase::expired,
                              Phase::failed, Phase::saveFailed, Phase::preparing}) {
        subject().pairing()->setPhase(phase);
        settle();
        EXPECT_EQ(shown.width(), PairingSheet::sheetWidth) << static_cast<int>(phase);
        // The width is exact but the height only a lower bound, so a phase may take more room.
        EXPECT_GE(shown.panel()->height(), PairingSheet::panelMinimumHeight) << static_cast<int>(phase);
        EXPECT_TRUE(shown.isVisible());
    }
    EXPECT_EQ(shown.windowModality(), Qt::WindowModal);
}

} // namespace
} // namespace vantorel::testing
