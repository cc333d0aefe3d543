/*
 * Drives the approval view by key and mouse and checks what it shows against the answer its
 * request gets. Each test puts a request on the centre and builds a view on the centre's current
 * approval, so typed digits pass through the field into that approval, and the status line and the
 * Allow button follow from it. The centre has no window controller here, so the fixture owns the
 * view and must drop it before the centre. The fixture's clock stands still unless a test moves
 * it.
 */
#include "ApprovalTestSupport.h"

#include "app/devices/PendingApproval.h"
#include "app/ui/approval/ApprovalTexts.h"
#include "app/ui/approval/ApprovalView.h"

#include "../system/NoticesHeard.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// One request on the view, without a window (the centre shows nothing).
class ApprovalViewTest : public testing::ApprovalTestBase {
  protected:
    ApprovalViewTest() { center = std::make_unique<ApprovalCenter>(scheduler, nullptr, clock); }

    // Ends the request on screen first, so the new one comes up.
    void open(const std::string& name = "Anna's iPhone", bool duplicateName = false) {
        if (center->current()) {
            center->current()->resolve(false);
        }
        answer = decide(name, duplicateName);
        // The new view is built before the assignment destroys the old one, so for a moment both
        // exist, each on its own approval.
        view = std::make_unique<ApprovalView>(center->current(), clock);
        view->show();
    }

    void TearDown() override {
        // The view shows an approval that came from the centre, so it goes before the base class
        // resets the centre.
        view.reset();
        ApprovalTestBase::TearDown();
    }

    // keyClicks sends Latin-1 only; other characters arrive as key events with their text, as
    // an input method delivers them.
    void type(const QString& text) {
        // The loop sends one UTF-16 unit at a time, which is enough for the full-width digits used
        // here, as each of them is a single unit.
        for (const QChar character : text) {
            if (character.unicode() < 0x80) {
                QTest::keyClicks(view->codeField(), QString(character));
            } else {
                QTest::sendKeyEvent(QTest::Click, view->codeField(), Qt::Key_unknown, QString(character),
                                    Qt::NoModifier);
            }
        }
    }

    Answer answer;
    std::unique_ptr<ApprovalView> view;
};

// Characters that are not digits are dropped one by one: "04a2b9" leaves 0, 4, 2 and 9. The long
// case has to begin with the request's own code, because six digits that do not match would empty
// the field before the seventh arrived.
TEST_F(ApprovalViewTest, TheFieldKeepsTheFirstSixDigits) {
    const struct {
        QString typed;
        const char* field;
    } cases[] = {
        {QStringLiteral("ab!?-"), ""},
        {QStringLiteral("04a2b9"), "0429"},
        {QStringLiteral("０４２９"), "0429"},  // full-width digits
        {QStringLiteral("0429178"), "042917"}, // the seventh digit goes
    };
    for (const auto& [typed, field] : cases) {
        open();
        type(typed);
        EXPECT_EQ(view->codeField()->text().toStdString(), field) << typed.toStdString();
        // The approval must hold the filtered text too, since the code is judged there and not in
        // the field.
        EXPECT_EQ(center->current()->typedCode(), field);
    }
}

TEST_F(ApprovalViewTest, APastedCodeLosesItsSpacesAndDashes) {
    open();
    // insert() brings the whole text in one change, as a paste does. Its digits are 04291755, and
    // the first six are the right code, so Allow comes on.
    view->codeField()->insert(QStringLiteral("04 29-17 55"));
    EXPECT_EQ(view->codeField()->text(), QStringLiteral("042917"));
    EXPECT_TRUE(view->allowButton()->isEnabled());
}

TEST_F(ApprovalViewTest, ThreeWrongCodesDeny) {
    open();
    EXPECT_EQ(view->statusText(), QStringLiteral("Only allow an iPhone you recognise."));
    EXPECT_EQ(view->statusSymbol(), QString());
    for (const char* expected : {"Wrong code — 2 tries left", "Wrong code — 1 try left"}) {
        // Five digits are not judged yet and cost no try. The sixth completes 111111, which
        // differs from 042917, and only then does the count go down.
        type(QStringLiteral("11111"));
        EXPECT_FALSE(view->allowButton()->isEnabled());
        type(QStringLiteral("1"));
        EXPECT_EQ(view->codeField()->text(), QString()) << "a wrong code empties the field";
        EXPECT_EQ(view->statusText().toStdString(), expected);
        EXPECT_EQ(view->statusSymbol(), QStringLiteral("xmark.circle.fill"));
        EXPECT_FALSE(answer->has_value());
    }
    // The third wrong code uses up the last try and answers the request with a denial, without a
    // click on Deny.
    type(QStringLiteral("111111"));
    EXPECT_EQ(*answer, false);
}

// The line under the field changes away from the focus: a reader hears each result as it comes,
// never the hint again, and the field keeps the focus.
TEST_F(ApprovalViewTest, EachResultOfACodeIsHeardWhileTheFieldKeepsTheFocus) {
    testing::NoticesHeard notices;
    open();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_EQ(QApplication::focusWidget(), view->codeField());
    // Drops whatever was announced while the view opened, so that the checks below hear only what
    // typing causes.
    notices.take();
    type(QStringLiteral("0429"));
    EXPECT_EQ(notices.take(), QStringList()) << "typing alone says nothing";
    // Together with the four digits before, this makes 042911, one digit off the right code. The
    // wrong try empties the field, so the next code is typed from its start.
    type(QStringLiteral("11"));
    EXPECT_EQ(notices.take(), QStringList{QStringLiteral("Wrong code — 2 tries left")});
    type(QStringLiteral("042917"));
    EXPECT_EQ(notices.take(), QStringList{QStringLiteral("The code matches")});
    view->codeField()->backspace();
    EXPECT_EQ(notices.take(), QStringList()) << "back to the hint";
    // Completing the code again is a new result, so it is announced again although the same words
    // were the last ones heard.
    type(QStringLiteral("7"));
    EXPECT_EQ(notices.take(), QStringList{QStringLiteral("The code matches")});
    EXPECT_EQ(QApplication::focusWidget(), view->codeField());
}

TEST_F(ApprovalViewTest, AllowNeedsTheExactCodeAndReturnDoesNotAllow) {
    open();
    // Goes straight to the approval, past the field, so that a try is already lost when the right
    // code comes. The status line then has two things it could say, and the match must win.
    center->current()->setTypedCode("999999"); // one wrong try first
    type(QStringLiteral("04291"));
    EXPECT_FALSE(view->allowButton()->isEnabled());
    type(QStringLiteral("7"));
    EXPECT_TRUE(view->allowButton()->isEnabled());
    EXPECT_EQ(view->statusText(), QStringLiteral("The code matches")) << "the match is told before the tries";
    EXPECT_EQ(view->statusSymbol(), QStringLiteral("checkmark.circle.fill"));

    // Return and the keypad's Enter are separate keys in Qt, so both are tried while the code
    // matches and Allow is enabled.
    QTest::keyClick(view->codeField(), Qt::Key_Return);
    QTest::keyClick(view->codeField(), Qt::Key_Enter);
    EXPECT_FALSE(answer->has_value());

    // One digit less leaves 04291 and takes the match away. Typing the 7 again restores it, so the
    // click below lands on an enabled button.
    QTest::keyClick(view->codeField(), Qt::Key_Backspace);
    EXPECT_FALSE(view->allowButton()->isEnabled());
    type(QStringLiteral("7"));
    QTest::mouseClick(view->allowButton(), Qt::LeftButton);
    EXPECT_EQ(*answer, true);

    // A second answer would show up as a failure in decide()'s callback, which expects its slot to
    // be empty.
    QTest::mouseClick(view->denyButton(), Qt::LeftButton); // the request has ended: nothing
    QTest::keyClick(view->codeField(), Qt::Key_Escape);
}

TEST_F(ApprovalViewTest, EscapeAndDenyDeny) {
    for (const bool escape : {true, false}) {
        open();
        // The right code is typed first, so that denying is tested at the moment when Allow is
        // possible too.
        type(QStringLiteral("042917"));
        if (escape) {
            QTest::keyClick(view->codeField(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(view->denyButton(), Qt::LeftButton);
        }
        EXPECT_EQ(*answer, false) << escape;
    }
}

TEST_F(ApprovalViewTest, AMalformedCodeFromThePhoneNeverMatches) {
    // The slot and the request are made by hand because decide() always builds its request with
    // the same six-digit code.
    answer = std::make_shared<std::optional<bool>>();
    PairingRequest request = testing::pairingRequest("Anna");
    request.verificationCode = "";
    center->decide(request, false, {}, [this](bool allow) { *answer = allow; });
    view = std::make_unique<ApprovalView>(center->current(), clock);
    EXPECT_FALSE(view->allowButton()->isEnabled());
    EXPECT_EQ(view->statusText(), QStringLiteral("Only allow an iPhone you recognise."));
}

TEST_F(ApprovalViewTest, ThePhonesOwnValuesShowAsPlainText) {
    // The name carries tags, an ampersand, quotes and a line break, and the title must repeat them
    // unchanged.
    open("<b>Anna</b> & \"Bo\"\n", true);
    EXPECT_EQ(view->titleText(), QStringLiteral("Allow “<b>Anna</b> & \"Bo\"\n · 3f9a” to send scans?"));
    const auto labels = view->findChildren<QLabel*>();
    for (const QLabel* label : labels) {
        if (!label->text().isEmpty()) { // symbols are pictures
            // A QLabel left on its default format guesses whether its text is rich text, so a
            // phone's name with tags in it could be drawn as markup.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    // Looks for a label by its whole text and gives null when there is none, which the assertion
    // below turns into a failure before any pointer is used.
    const auto labelWith = [&](const QString& text) -> const QLabel* {
        for (const QLabel* label : labels) {
            if (label->text() == text) {
                return label;
            }
        }
        return nullptr;
    };
    // The device id 3f9ab04411cd2e77 is shown in groups of four characters.
    const QLabel* id = labelWith(QStringLiteral("3f9a b044 11cd 2e77"));
    const QLabel* address = labelWith(QStringLiteral("192.168.1.23"));
    const QLabel* version = labelWith(QStringLiteral("iOS 18.2 · Vantorel 1.4.0"));
    ASSERT_TRUE(id && address && version);
    EXPECT_TRUE(id->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_TRUE(address->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_FALSE(version->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(ApprovalViewTest, TheDuplicateWarningShowsOnlyForADuplicateName) {
    for (const bool duplicate : {false, true}) {
        open("Anna", duplicate);
        EXPECT_EQ(view->showsDuplicateWarning(), duplicate);
        // Measured before the next open() replaces this view. The same name without the warning is
        // the yardstick: the heights are equal when no warning shows, and the first is greater
        // when one does.
        const int height = view->heightForWidth(ApprovalView::fixedWidth);
        open("Anna", false);
        const int without = view->heightForWidth(ApprovalView::fixedWidth);
        EXPECT_EQ(height > without, duplicate) << "no gap is left where the warning would be";
    }
}

TEST_F(ApprovalViewTest, TheCountdownRunsToTheDeadlineAndStopsAtZero) {
    open();
    const struct {
        double elapsed;
        const char* shown;
    } cases[] = {
        {0, "Closes in 1:00"},    {0.4, "Closes in 1:00"}, {1.5, "Closes in 0:59"},
        {59.2, "Closes in 0:01"}, {60, "Closes in 0:00"},  {75, "Closes in 0:00"},
    };
    const double created = now;
    for (const auto& [elapsed, shown] : cases) {
        // Only the clock moves, not the scheduler, so no scheduled time-out ends the request while
        // its text is read. In these cases a part of a second left counts as a whole one: at 59.2
        // there is 0.8 left, shown as 0:01. At 75 the text stays at zero and does not go negative.
        now = created + elapsed;
        view->updateTimeout();
        EXPECT_EQ(view->timeoutText().toStdString(), shown) << elapsed;
    }
}

} // namespace
} // namespace vantorel
