// Writes pairing-sheet-code.png, pairing-sheet-waiting.png and pairing-sheet-expired.png into
// the build folder for a person to look at, and checks what the eye would: no text cut off.
#include "app/ui/pairing/PairingSheet.h"

#include "PairingFixture.h"
#include "app/ui/Screenshots.h"
#include "support/TestServices.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorel::testing {
namespace {

// Labels on screen that are shorter than their text needs at their width.
std::vector<std::string> clippedLabels(const QWidget& root) {
    std::vector<std::string> clipped;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&root) || label->text().isEmpty()) {
            continue;
        }
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        // The address line stops at two lines on purpose.
        const bool capped = label->maximumHeight() < QWIDGETSIZE_MAX;
        if ((!capped && label->height() < needed) ||
            (!label->wordWrap() && label->width() < label->sizeHint().width())) {
            clipped.push_back(label->text().toStdString());
        }
    }
    return clipped;
}

class PairingScreenshotTest : public PairingFixture {};

TEST_F(PairingScreenshotTest, TheSheetWithACodeWaitingForApprovalAndExpired) {
    VANTOREL_REQUIRE_SERVICE("x11");
    addresses = {{"eth0", "192.168.178.24", false, false, false}, {"wg0", "10.8.0.3", false, false, false}};
    subject().setIsPairingSheetPresented(true);
    PairingSheet sheet(subject());
    sheet.show();
    settle();
    finishStart();

    const struct {
        const char* file;
        std::function<void()> step;
    } shots[] = {
        {"pairing-sheet-code.png", [] {}},
        {"pairing-sheet-waiting.png", [this] { subject().markAwaitingApproval(); }},
        {"pairing-sheet-expired.png",
         [this] { subject().pairing()->setPhase(PairingSession::Phase::expired); }},
    };
    for (const auto& shot : shots) {
        shot.step();
        // Past the fade of a new phase.
        QTest::qWait(500);
        EXPECT_EQ(clippedLabels(sheet), std::vector<std::string>{}) << shot.file;
        EXPECT_EQ(sheet.width(), PairingSheet::sheetWidth);
        ASSERT_TRUE(sheet.grab().toImage().save(testing::screenshotPath(shot.file))) << shot.file;
    }
}

} // namespace
} // namespace vantorel::testing
