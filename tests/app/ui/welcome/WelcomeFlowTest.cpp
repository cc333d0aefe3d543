/*
 * Opens the welcome window against a test controller and checks what the user would see, hear or
 * trigger. The controller holds the current step, the phones, the pairing offer and the typing and
 * login state. A test changes that state or presses the window's buttons and keys, then reads the
 * page, rail, footer, focus or controller. State that decides how a page opens has to be set
 * before makeFlow(), since the page is built from it. Changes made later test that an open window
 * follows. Calls that would reach the desktop go to functions kept in the fixture.
 */
#include "app/ui/welcome/WelcomeFlow.h"
#include "app/ui/kit/AccentFill.h"
#include "app/ui/kit/TintedIconLabel.h"
#include "app/ui/welcome/AccessibilityStep.h"
#include "app/ui/welcome/BusyIndicator.h"
#include "app/ui/welcome/LocalNetworkStep.h"
#include "app/ui/welcome/PairStep.h"
#include "app/ui/welcome/StepHeader.h"
#include "app/ui/welcome/StepRail.h"
#include "app/ui/welcome/TryItStep.h"

#include "../../controller/controller/ControllerFixture.h"
#include "../system/NoticesHeard.h"
#include "app/ui/Screenshots.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

namespace vantorel::testing {
namespace {

using Role = FooterButton::Role;

// The service functions capture this fixture, so a flow must be gone before the fixture is; the
// tests keep each flow in a local variable for that reason.
class WelcomeFlowTest : public ControllerFixture {
  protected:
    // With the welcome shown and typing not yet allowed, a new flow opens on its first step. Tests
    // about later steps move the controller themselves.
    WelcomeFlowTest() {
        controller().setShowsWelcome(true);
        controller().setAccessibilityTrusted(false);
    }

    // Requests are written to actions instead of reaching the desktop. Asking for access therefore
    // never grants it: a test that needs trust must call setAccessibilityTrusted() itself.
    WelcomeServices services() {
        WelcomeServices services;
        services.requestAccessibility = [this] { actions.push_back("request access"); };
        services.setLoginItemEnabled = [this](bool on) {
            actions.push_back(on ? "login on" : "login off");
            controller().setLoginItemState(LoginItem::State::enabled);
        };
        // Reads the member at each call, so a test can change normalLocation between two flows.
        services.launchLocationIsNormal = [this] { return normalLocation; };
        // The object name lets a test find the panel with findChild(), and the parent owns the
        // label.
        services.makePairingPanel = [](ReceiverController&, QWidget* parent) {
            auto* panel = new QLabel(QStringLiteral("panel"), parent);
            panel->setObjectName(QStringLiteral("panel"));
            return panel;
        };
        return services;
    }

    // Waits until the window is active, because Qt reports a focus widget only for the active
    // window and the focus and key tests would otherwise fail at random. EXPECT is used since
    // ASSERT cannot return from a function that has a result.
    std::unique_ptr<WelcomeFlow> makeFlow() {
        auto flow = std::make_unique<WelcomeFlow>(controller(), nullptr, services());
        flow->show();
        flow->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(flow.get()));
        return flow;
    }

    // An offer showing its code, as the controller publishes it.
    std::shared_ptr<PairingSession> showingCode() {
        // The caller gets the same session the controller holds, so a test can move it on with
        // setPaired() or compare it with a later offer. The code is put in before the controller
        // publishes the session, and its expiry is 300 past the test clock.
        auto session = std::make_shared<PairingSession>();
        session->showCode("vantorel://pair?x", clock->now() + 300, {"127.0.0.1"}, 52801);
        controller().setPairing(session);
        return session;
    }

    // Appends to the current list and publishes the whole list again. The number passed to
    // makeDevice() follows the position: 1 for the first phone, 2 for the second.
    void addPhone(const std::string& name = "Desk iPhone") {
        auto devices = controller().devices();
        devices.push_back(makeDevice(name, static_cast<std::uint8_t>(devices.size() + 1)));
        controller().setDevices(devices);
    }

    // Takes a fresh snapshot at each call, so it shows the value after the last update.
    bool selfTarget() { return controller().runtime().snapshot().selfTargetAllowed; }

    // Holds the service calls in the order they came. Nothing empties it within a test, so a test
    // that loops over cases must clear it.
    std::vector<std::string> actions;
    bool normalLocation = true;
};

// False for another type of page and also for no page at all. It looks at the page shown at the
// moment of the call, so it has to be asked again after a step change.
template <class Page> bool shows(const WelcomeFlow& flow) {
    return qobject_cast<Page*>(flow.page()) != nullptr;
}

// The checks follow each controller call directly, with no event processing between them, so the
// window has to update within the call itself.
TEST_F(WelcomeFlowTest, PageFollowsTheControllersStep) {
    auto flow = makeFlow();
    EXPECT_TRUE(shows<AccessibilityStep>(*flow));
    EXPECT_TRUE(flow->rail()->row(WelcomeStep::accessibility).current);
    EXPECT_FALSE(flow->backButton()->isVisible());

    // Other parts of the app move the flow (opening pairing jumps to the pair page).
    controller().setWelcomeStep(WelcomeStep::pair);
    EXPECT_TRUE(shows<PairStep>(*flow));
    EXPECT_TRUE(flow->rail()->row(WelcomeStep::pair).current);
    // This step counts as done because the flow is past it. The typing step is also behind but
    // stays unchecked until trust arrives, as tested further down.
    EXPECT_TRUE(flow->rail()->row(WelcomeStep::localNetwork).showsCheckmark);
    EXPECT_TRUE(flow->backButton()->isVisible());

    controller().setWelcomeStep(WelcomeStep::tryIt);
    EXPECT_TRUE(shows<TryItStep>(*flow));
    controller().setWelcomeStep(WelcomeStep::localNetwork);
    ASSERT_TRUE(shows<LocalNetworkStep>(*flow));
    // Linux asks nobody about the local network.
    EXPECT_EQ(static_cast<LocalNetworkStep*>(flow->page())->header()->message(),
              "Vantorel receives scans directly over your local network.");
    EXPECT_FALSE(controller().localNetworkBlocked());

    // Trust arriving marks the first step done on the rail at once.
    EXPECT_FALSE(flow->rail()->row(WelcomeStep::accessibility).showsCheckmark);
    // The current step is the local network here, so the typing row is free to show its checkmark;
    // a current row shows its own mark instead.
    controller().setAccessibilityTrusted(true);
    EXPECT_TRUE(flow->rail()->row(WelcomeStep::accessibility).showsCheckmark);
    // A screen reader cannot see the checkmark, so the row has to give the same fact as its
    // accessible value.
    QAccessibleInterface* row =
        QAccessible::queryAccessibleInterface(flow->rail()->rowWidget(WelcomeStep::accessibility));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(QAccessible::Value), "Completed");
    EXPECT_EQ(row->text(QAccessible::Name), "Allow typing");
}

// The footer's buttons are large on every step; "Done", the flow's last step, is filled with
// the accent colour and no other footer button is.
TEST_F(WelcomeFlowTest, FooterButtonsAreLargeAndDoneIsProminent) {
    auto flow = makeFlow();
    for (const WelcomeStep step :
         {WelcomeStep::accessibility, WelcomeStep::localNetwork, WelcomeStep::pair, WelcomeStep::tryIt}) {
        SCOPED_TRACE(static_cast<int>(step));
        controller().setWelcomeStep(step);
        // Lets pending layout and show events run, so that the sizes measured below are those of
        // the new step.
        QTest::qWait(0);
        std::vector<QPushButton*> shown;
        // The search also finds buttons inside the page. Only Back and the buttons that share a
        // parent with Done belong to the footer, and hidden ones are left out because their size
        // does not matter.
        for (QPushButton* button : flow->findChildren<QPushButton*>()) {
            if (button->isVisible() &&
                (button == flow->backButton() ||
                 button->parentWidget() == flow->footerButton(Role::done)->parentWidget())) {
                shown.push_back(button);
            }
        }
        // With an empty list the loop below would check nothing and the test would still pass.
        ASSERT_FALSE(shown.empty());
        for (QPushButton* button : shown) {
            SCOPED_TRACE(button->text().toStdString());
            EXPECT_GE(button->height(), WelcomeFlow::largeButtonHeight);
            EXPECT_GE(button->width(), WelcomeFlow::largeButtonWidth);
            // Comparing the two conditions checks both directions: Done must have the accent, and
            // any other button must not.
            EXPECT_EQ(AccentFill::isApplied(*button), button == flow->footerButton(Role::done));
        }
    }
    // Drawn filled, not only marked: the middle of its left edge has the accent fill.
    QPushButton* done = flow->footerButton(Role::done);
    // The loop ended on the try-it step, so Done is the button on screen.
    ASSERT_TRUE(done->isVisible());
    const QImage drawn = done->grab().toImage();
    // The point is taken as a fraction of the grabbed image, so it also fits a scaled display: in
    // an image of 160 by 32 it is (20, 16).
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 8, drawn.height() / 2).rgb(), AccentFill::fill(*done).rgb());
}

// Each case opens a new flow on a given step, presses Return and compares the step and the offer
// afterwards.
TEST_F(WelcomeFlowTest, ReturnContinuesOnlyWhereTheFooterSaysSo) {
    struct Case {
        const char* name;
        WelcomeStep step;
        bool paired;
        WelcomeStep after;
        bool offers; // a pairing offer exists afterwards
    };
    const std::vector<Case> cases{
        {"accessibility", WelcomeStep::accessibility, false, WelcomeStep::localNetwork, false},
        {"local network", WelcomeStep::localNetwork, false, WelcomeStep::pair, true},
        // Continue is disabled until a phone is paired.
        {"pair, nothing paired", WelcomeStep::pair, false, WelcomeStep::pair, true},
        {"pair, paired", WelcomeStep::pair, true, WelcomeStep::tryIt, false},
        {"try it", WelcomeStep::tryIt, true, WelcomeStep::tryIt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The controller outlives each case, so the offer and phones left by the previous one are
        // removed first. Phones and step are then set before the flow opens, as the page starts
        // from them.
        controller().cancelPairing();
        controller().setDevices({});
        if (c.paired) {
            addPhone();
        }
        controller().setWelcomeStep(c.step);
        auto flow = makeFlow();
        QWidget* target = flow->page();
        // Becomes null if the key press destroys the page, so the checks below never read a
        // deleted field.
        QPointer<QLineEdit> field;
        if (auto* tryIt = qobject_cast<TryItStep*>(flow->page())) {
            field = tryIt->field();
            field->setText("4006381333931");
            target = field;
        }
        // The key goes to the page or its field, not to a button, so Continue is reached only if
        // the window passes Return on to it.
        QTest::keyClick(target, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(controller().welcomeStep(), c.after);
        // In the case with nothing paired the offer was cancelled above, yet one exists here: the
        // pair page starts it by itself, not the key.
        EXPECT_EQ(controller().pairing() != nullptr, c.offers);
        EXPECT_TRUE(controller().showsWelcome());
        if (field) {
            EXPECT_EQ(field->text(), "4006381333931");
            // The field's parent is the page, so this shows that Return neither replaced the page
            // nor moved on.
            EXPECT_EQ(flow->page(), field->parentWidget());
        }
    }
}

// A reader's user presses Continue by keyboard: the focus stays in the footer, so the new step's
// title and instructions are heard as a notice; the button that takes Continue's place keeps the
// focus; and only the focused button draws as the default.
TEST_F(WelcomeFlowTest, AStepShownIsHeardAndTheFocusAndDefaultFrameStayWithTheFooter) {
    // Has to exist before the flow, or the notice for the opening step would be missed.
    NoticesHeard notices;
    auto flow = makeFlow();
    const QStringList first = notices.take();
    ASSERT_EQ(first.size(), 1);
    EXPECT_TRUE(first[0].startsWith("Allow Vantorel to type. ")) << first[0].toStdString();

    QPushButton* toNetwork = flow->footerButton(Role::continueToLocalNetwork);
    toNetwork->setFocus(Qt::TabFocusReason);
    QTest::keyClick(toNetwork, Qt::Key_Space);
    ASSERT_TRUE(shows<LocalNetworkStep>(*flow));
    // Title and instructions must come as one notice. Comparing the whole list also rules out a
    // second one.
    EXPECT_EQ(notices.take(),
              QStringList{"Let your iPhone find this computer. Vantorel receives scans directly over "
                          "your local network."});
    QPushButton* toPairing = flow->footerButton(Role::continueToPairing);
    EXPECT_EQ(QApplication::focusWidget(), toPairing);
    EXPECT_TRUE(toPairing->isDefault());

    flow->backButton()->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(toPairing->isDefault()) << "two buttons would look focused";
    // Back is pressed while it has the focus, and the step it leads to hides it. The focus must
    // then move to that step's Continue instead of being lost.
    QTest::keyClick(flow->backButton(), Qt::Key_Space);
    EXPECT_EQ(controller().welcomeStep(), WelcomeStep::accessibility);
    ASSERT_TRUE(shows<AccessibilityStep>(*flow));
    EXPECT_EQ(notices.take().size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), toNetwork) << "Back hid on the first step";
}

// Opened on a later step (typing allowed already, or the flow taken up again after a quit), the
// focus starts on the step's own action, not on Back, the footer's first button.
TEST_F(WelcomeFlowTest, AFlowOpenedOnALaterStepStartsOnItsAction) {
    // With typing allowed, the later steps are a natural place for the flow to open.
    controller().setAccessibilityTrusted(true);
    // The try-it step starts in its field, where the scan is to land.
    const struct {
        WelcomeStep step;
        const char* action;
        // False for Pair Later: it takes the focus because Continue is still disabled, but it is
        // not drawn as the default.
        bool drawnAsDefault;
    } cases[] = {{WelcomeStep::localNetwork, "Continue", true}, {WelcomeStep::pair, "Pair Later", false}};
    for (const auto& [step, action, drawnAsDefault] : cases) {
        controller().setWelcomeStep(step);
        auto flow = makeFlow();
        // Null if nothing has the focus or something other than a button has it; both fail the
        // check that follows.
        const auto* focused = qobject_cast<const QPushButton*>(QApplication::focusWidget());
        ASSERT_NE(focused, nullptr) << action;
        EXPECT_NE(focused, flow->backButton()) << action;
        EXPECT_EQ(focused->text().toStdString(), action);
        EXPECT_EQ(focused->isDefault(), drawnAsDefault) << action;
        if (step == WelcomeStep::localNetwork) {
            EXPECT_TRUE(flow->grab().save(screenshotPath("welcome-opened-on-local-network.png")));
        }
    }
}

// Adding a phone changes the footer without a step change, so the button pointers taken at the
// start are still used afterwards.
TEST_F(WelcomeFlowTest, PairFooterFollowsThePairedPhones) {
    controller().setWelcomeStep(WelcomeStep::pair);
    auto flow = makeFlow();
    QPushButton* later = flow->footerButton(Role::pairLater);
    QPushButton* next = flow->footerButton(Role::continueToTryIt);
    EXPECT_TRUE(later->isVisible());
    EXPECT_TRUE(next->isVisible());
    EXPECT_FALSE(next->isEnabled());
    EXPECT_FALSE(flow->footerButton(Role::done)->isVisible());

    addPhone();
    EXPECT_FALSE(later->isVisible());
    EXPECT_TRUE(next->isEnabled());
}

TEST_F(WelcomeFlowTest, LeavingThePairPageEndsOnlyAnUnfinishedOffer) {
    controller().setWelcomeStep(WelcomeStep::pair);
    auto flow = makeFlow();
    // Takes the place of any offer the page has started, so the test knows which session Back
    // should end.
    auto session = showingCode();
    flow->backButton()->click();
    EXPECT_EQ(controller().welcomeStep(), WelcomeStep::localNetwork);
    EXPECT_EQ(controller().pairing(), nullptr);
    // Back on the previous page it is no longer done; its Continue starts a new offer.
    EXPECT_FALSE(flow->rail()->row(WelcomeStep::localNetwork).showsCheckmark);
    flow->footerButton(Role::continueToPairing)->click();
    EXPECT_EQ(controller().welcomeStep(), WelcomeStep::pair);
    ASSERT_NE(controller().pairing(), nullptr);
    // The local pointer keeps the old session alive, so a new one cannot get the same address and
    // the comparison is reliable.
    EXPECT_NE(controller().pairing(), session);

    // A phone that just paired keeps its offer.
    session = showingCode();
    // Now the offer has finished, so leaving the page must keep this very session, unlike the
    // unfinished one above.
    session->setPaired("Desk iPhone");
    addPhone();
    flow->footerButton(Role::continueToTryIt)->click();
    EXPECT_EQ(controller().welcomeStep(), WelcomeStep::tryIt);
    EXPECT_EQ(controller().pairing(), session);
}

TEST_F(WelcomeFlowTest, PairPageStartsAnOfferOnlyWhenNothingIsPaired) {
    controller().setWelcomeStep(WelcomeStep::pair);
    addPhone("Old iPhone");
    addPhone("Desk iPhone");
    {
        // The inner block closes this flow before the phones are removed, so only the second flow
        // can start the offer checked at the end.
        auto flow = makeFlow();
        auto* page = qobject_cast<PairStep*>(flow->page());
        ASSERT_NE(page, nullptr);
        EXPECT_TRUE(page->showsPaired());
        EXPECT_EQ(controller().pairing(), nullptr);
        // The page names the phone at the end of the list and adds the first four characters of
        // its id, which tells apart phones with the same name.
        const std::string id = controller().devices().back().id();
        EXPECT_EQ(page->header()->message().toStdString(),
                  "Desk iPhone · " + id.substr(0, 4) + " can send scans to this computer.");
        // A new offer turns the page back to pairing until it has paired.
        page->pairAnotherButton()->click();
        ASSERT_NE(controller().pairing(), nullptr);
        EXPECT_FALSE(page->showsPaired());
        EXPECT_NE(page->findChild<QLabel*>(QStringLiteral("panel")), nullptr);
        // The phones are in the list already, so the offer's own change is enough to turn the page
        // back.
        controller().pairing()->setPaired("Desk iPhone");
        EXPECT_TRUE(page->showsPaired());
    }
    controller().cancelPairing();
    controller().setDevices({});
    auto flow = makeFlow();
    // Runs whatever the page queued while opening before the offer is looked for.
    QApplication::processEvents();
    EXPECT_FALSE(qobject_cast<PairStep*>(flow->page())->showsPaired());
    EXPECT_NE(controller().pairing(), nullptr);
}

TEST_F(WelcomeFlowTest, AccessibilityPageFollowsTrust) {
    auto flow = makeFlow();
    auto* page = qobject_cast<AccessibilityStep*>(flow->page());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->showsAllowed());
    EXPECT_TRUE(page->checkButton()->isVisible());
    // Pressing twice shows that the button stays usable after a request: each press asks again,
    // and neither changes the trust.
    page->checkButton()->click();
    page->checkButton()->click();
    EXPECT_EQ(actions, (std::vector<std::string>{"request access", "request access"}));
    controller().setAccessibilityTrusted(true);
    EXPECT_TRUE(page->showsAllowed());
    EXPECT_FALSE(page->waitingBlock()->isVisible());
    // Trust can also be withdrawn while the page is open, and the page has to go back to asking.
    controller().setAccessibilityTrusted(false);
    EXPECT_FALSE(page->showsAllowed());
}

// While the desktop's portal is awaited nothing can be clicked: the page shows it is waiting,
// and stops once the desktop answers.
TEST_F(WelcomeFlowTest, AccessibilityPageShowsActivityWhileTheDesktopIsAwaited) {
    // Set before the flow opens, so the page must start out waiting and not only react to a
    // change. The last value says whether the desktop keeps the grant between runs.
    controller().setTypingAccess({TypingAccess::Route::portal, TypingAccess::State::waitingForDesktop, true});
    auto flow = makeFlow();
    auto* page = qobject_cast<AccessibilityStep*>(flow->page());
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->checkButton()->isEnabled());
    EXPECT_TRUE(page->activity()->isVisible());
    // Visible and spinning are checked apart, because a hidden indicator could still be running
    // its timer.
    EXPECT_TRUE(page->activity()->isSpinning());

    controller().setTypingAccess({TypingAccess::Route::portal, TypingAccess::State::notAsked, true});
    EXPECT_TRUE(page->checkButton()->isEnabled());
    EXPECT_FALSE(page->activity()->isVisible());
    EXPECT_FALSE(page->activity()->isSpinning()) << "no timer left turning";

    controller().setTypingAccess({TypingAccess::Route::portal, TypingAccess::State::asking, true});
    EXPECT_TRUE(page->activity()->isSpinning());
    controller().setTypingAccess({TypingAccess::Route::portal, TypingAccess::State::granted, true});
    controller().setAccessibilityTrusted(true);
    EXPECT_FALSE(page->activity()->isVisible());
    EXPECT_FALSE(page->activity()->isSpinning());
}

TEST_F(WelcomeFlowTest, TryItPageShowsTheResultAndTheLoginChoice) {
    controller().setWelcomeStep(WelcomeStep::tryIt);
    controller().setLoginItemState(LoginItem::State::enabled);
    auto flow = makeFlow();
    auto* page = qobject_cast<TryItStep*>(flow->page());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->loginToggle()->isChecked());
    EXPECT_TRUE(flow->openAtLogin());
    ASSERT_NE(page->resultLine(), nullptr);
    EXPECT_EQ(page->resultLine()->title(), "Pair your iPhone first to try a scan.");
    addPhone();
    // There is no line at all when there is nothing to say: a phone is paired but no code has come
    // yet.
    EXPECT_EQ(page->resultLine(), nullptr);
    // The tab must appear as a visible symbol, since a raw one would look like a plain gap.
    controller().setTryItCode("A\tB");
    ASSERT_NE(page->resultLine(), nullptr);
    EXPECT_EQ(page->resultLine()->title(), "It works! Vantorel typed A␉B.");

    // Each visit reads the login item again; a choice from an earlier visit is dropped.
    page->loginToggle()->click();
    EXPECT_FALSE(flow->openAtLogin());
    controller().setWelcomeStep(WelcomeStep::pair);
    controller().setWelcomeStep(WelcomeStep::tryIt);
    // The step changes replaced the page, so the earlier pointer must not be used any more.
    page = qobject_cast<TryItStep*>(flow->page());
    // The click above changed only the flow's choice, not the login item. The item is still
    // enabled, so the new page starts ticked.
    EXPECT_TRUE(page->loginToggle()->isChecked());

    // Both values are set before the second flow opens. Outside a normal location the box is off
    // and disabled, and its tooltip names a folder to use.
    normalLocation = false;
    controller().setLoginItemState(LoginItem::State::disabled);
    auto fromDiskImage = makeFlow();
    auto* other = qobject_cast<TryItStep*>(fromDiskImage->page());
    EXPECT_FALSE(other->loginToggle()->isChecked());
    EXPECT_FALSE(other->loginToggle()->isEnabled());
    EXPECT_TRUE(other->loginToggle()->toolTip().contains("~/.local/bin"));
}

// The cases differ in the login item. It is turned on only if the box was ticked and it was not on
// already; the rest of the result is the same for all three.
TEST_F(WelcomeFlowTest, DoneFinishesTheFlow) {
    struct Case {
        const char* name;
        LoginItem::State state;
        bool check; // the user ticks the box
        std::vector<std::string> actions;
    };
    const std::vector<Case> cases{
        {"turned on", LoginItem::State::disabled, true, {"login on"}},
        {"already on", LoginItem::State::enabled, false, {}},
        {"left off", LoginItem::State::disabled, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Done in one case completes the welcome, hides it and may enable the login item, so all
        // of this is set back before the next.
        actions.clear();
        controller().setShowsWelcome(true);
        controller().setSettings(AppSettings{});
        controller().setLoginItemState(c.state);
        controller().setWelcomeStep(WelcomeStep::tryIt);
        auto flow = makeFlow();
        auto* page = qobject_cast<TryItStep*>(flow->page());
        if (c.check) {
            page->loginToggle()->click();
        }
        // Switched on by hand, as is the offer below, so that finding both gone afterwards proves
        // Done cleared them.
        controller().updateRuntime([](RuntimeState::Values& v) { v.selfTargetAllowed = true; });
        showingCode();
        flow->footerButton(Role::done)->click();
        // The first case expects exactly one call; the other two expect none, so leaving the box
        // alone never turns the login item off.
        EXPECT_EQ(actions, c.actions);
        EXPECT_TRUE(controller().settings().welcomeCompleted);
        EXPECT_FALSE(controller().showsWelcome());
        EXPECT_FALSE(selfTarget());
        EXPECT_EQ(controller().pairing(), nullptr);
    }
}

} // namespace
} // namespace vantorel::testing
