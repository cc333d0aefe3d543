/*
 * Runs the welcome window: a header, the step rail beside a scrolling page, and a footer of
 * buttons. User actions become lists of effects, computed from a snapshot of the controller's
 * facts, and perform() carries them out on the controller. The controller's signals then lead back
 * here: a new step goes to showPage(), which swaps the page, and other changes go to render(),
 * which refreshes rail, footer, focus and Return key. Permission for typing into this app is
 * withdrawn whenever the flow is hidden or destroyed.
 */
#include "app/ui/welcome/WelcomeFlow.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/AccentFill.h"
#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/Divider.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SpokenText.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/system/Announcer.h"
#include "app/ui/welcome/AccessibilityStep.h"
#include "app/ui/welcome/LocalNetworkStep.h"
#include "app/ui/welcome/PairStep.h"
#include "app/ui/welcome/StepHeader.h"
#include "app/ui/welcome/StepRail.h"
#include "app/ui/welcome/TryItStep.h"
#include "app/ui/welcome/WelcomeAccessibility.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {
namespace {

// The order is that of the buttons in the footer, and the index is shared with buttons_,
// wantsDefault_ and the local showing array in render(). A new role needs an entry here and room
// in each of them.
constexpr std::array<FooterButton::Role, 5> footerRoles{
    FooterButton::Role::continueToLocalNetwork, FooterButton::Role::continueToPairing,
    FooterButton::Role::pairLater, FooterButton::Role::continueToTryIt, FooterButton::Role::done};

// The footer's buttons are the flow's large controls: taller and wider than a form's.
void makeLarge(QPushButton& button) {
    button.setMinimumSize(WelcomeFlow::largeButtonWidth, WelcomeFlow::largeButtonHeight);
}

} // namespace

WelcomeFlow::WelcomeFlow(ReceiverController& controller, QWidget* parent, WelcomeServices services)
    : QWidget(parent), controller_(controller), guard_(&controller),
      services_(WelcomeServices::withLiveDefaults(controller, std::move(services))) {
    setMinimumSize(820, 640);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(28, 20, 28, 20);
    headerRow->setSpacing(16);
    auto* icon = new QLabel(header);
    icon->setFixedSize(64, 64);
    icon->setPixmap(AppAssets::applicationIcon().pixmap(QSize(64, 64), devicePixelRatioF()));
    icon->setScaledContents(true);
    markDecorative(*icon);
    headerRow->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto* title = new QLabel(tr("Welcome to Vantorel"), header);
    QFont titleFont = textStyleFont(TextStyle::largeTitle);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setTextFormat(Qt::PlainText);
    titles->addWidget(title);
    auto* subtitle = new QLabel(tr("Scan with your iPhone, type into any app on this computer."), header);
    subtitle->setFont(textStyleFont(TextStyle::title3));
    subtitle->setTextFormat(Qt::PlainText);
    setForeground(*subtitle, secondaryText(subtitle->palette()));
    titles->addWidget(subtitle);
    headerRow->addLayout(titles);
    headerRow->addStretch(1);
    column->addWidget(header);
    column->addWidget(regionSeparator(QFrame::HLine, this));

    auto* middle = new QHBoxLayout;
    middle->setSpacing(0);
    rail_ = new StepRail(this);
    middle->addWidget(rail_);
    middle->addWidget(regionSeparator(QFrame::VLine, this));
    scroll_ = new QScrollArea(this);
    // The page's frame follows the width of the area, so long texts wrap instead of needing the
    // horizontal bar, which is switched off below.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls inside: the area itself would be an unmarked, unnamed stop.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    middle->addWidget(scroll_, 1);
    column->addLayout(middle, 1);
    column->addWidget(regionSeparator(QFrame::HLine, this));

    auto* footer = new QWidget(this);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(28, 16, 28, 16);
    back_ = new QPushButton(tr("Back"), footer);
    makeLarge(*back_);
    connect(back_, &QPushButton::clicked, this, &WelcomeFlow::goBack);
    footerRow->addWidget(back_);
    footerRow->addStretch(1);
    footerButtons_ = new QWidget(footer);
    auto* buttonsRow = new QHBoxLayout(footerButtons_);
    buttonsRow->setContentsMargins(0, 0, 0, 0);
    for (std::size_t i = 0; i < footerRoles.size(); ++i) {
        const FooterButton::Role role = footerRoles[i];
        auto* button = new QPushButton(footerButtons_);
        // In a dialog an auto-default button becomes the default by taking the focus. Here
        // showDefault() alone decides that.
        button->setAutoDefault(false);
        makeLarge(*button);
        connect(button, &QPushButton::clicked, this, [this, role] {
            // Finishing depends on the login choice and the login item's state, which the facts do
            // not carry, so it takes its own way.
            if (role == FooterButton::Role::done) {
                finish();
            } else {
                perform(footerEffects(role, facts()));
            }
        });
        buttonsRow->addWidget(button);
        buttons_[i] = button;
    }
    footerRow->addWidget(footerButtons_);
    column->addWidget(footer);

    // Return stands for the page's Continue wherever the focus is; on the try-it page it must
    // reach the field only.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // Qt tells the main Return key from the keypad's Enter, so each gets a shortcut. render()
        // switches both on or off together.
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &WelcomeFlow::pressReturn);
        returnKeys_.push_back(shortcut);
    }

    announcer_ = new Announcer(this);
    // Moving the focus can change which button should look like the default, even when no fact has
    // changed.
    connect(qApp, &QApplication::focusChanged, this, &WelcomeFlow::showDefault);
    connect(&controller_, &ReceiverController::welcomeStepChanged, this, &WelcomeFlow::showPage);
    connect(&controller_, &ReceiverController::accessibilityTrustedChanged, this, &WelcomeFlow::render);
    connect(&controller_, &ReceiverController::devicesChanged, this, &WelcomeFlow::render);
    connect(&controller_, &ReceiverController::tryItCodeChanged, this, &WelcomeFlow::render);
    connect(&controller_, &ReceiverController::pairingChanged, this, [this] {
        // The previous session's connection goes first, so a session that was replaced can no
        // longer cause a render. With no new session nothing is connected.
        disconnect(phaseConnection_);
        if (const auto& session = controller_.pairing()) {
            phaseConnection_ =
                connect(session.get(), &PairingSession::phaseChanged, this, &WelcomeFlow::render);
        }
        render();
    });
    // Comes last because it renders and announces: the rail, the buttons, the shortcuts and the
    // announcer must exist by then.
    showPage();
}

WelcomeFlow::~WelcomeFlow() {
    clearSelfTarget();
}

QPushButton* WelcomeFlow::footerButton(FooterButton::Role role) const {
    for (std::size_t i = 0; i < footerRoles.size(); ++i) {
        if (footerRoles[i] == role) {
            return buttons_[i];
        }
    }
    // Reached only for a role that is missing from footerRoles.
    return nullptr;
}

// Read afresh from the controller at each call, so nothing here has to be kept in step. Without a
// session the pairing phase keeps its default.
WelcomeFacts WelcomeFlow::facts() const {
    WelcomeFacts facts;
    facts.step = controller_.welcomeStep();
    facts.accessibilityTrusted = controller_.accessibilityTrusted();
    facts.hasDevices = !controller_.devices().empty();
    facts.hasTryItCode = controller_.tryItCode().has_value();
    if (const auto& session = controller_.pairing()) {
        facts.pairingPhase = session->phase();
    }
    return facts;
}

void WelcomeFlow::goToStep(WelcomeStep step) {
    perform(goToStepEffects(step, facts()));
}

void WelcomeFlow::goBack() {
    perform(goBackEffects(facts()));
}

void WelcomeFlow::continueToPairing() {
    perform(continueToPairingEffects(facts()));
}

void WelcomeFlow::finish() {
    // Takes both the choice and the present state, so the effects can depend on whether the two
    // differ.
    perform(finishEffects(openAtLogin_, controller_.loginItemState()));
}

void WelcomeFlow::perform(const WelcomeEffects& effects) {
    // Carries the effects out in list order. The list was worked out beforehand, so a step change
    // halfway, which can bring in a new page through the controller's signal, does not alter what
    // follows.
    for (const WelcomeEffect& effect : effects) {
        switch (effect.kind) {
        case WelcomeEffect::Kind::cancelPairing:
            controller_.cancelPairing();
            break;
        case WelcomeEffect::Kind::startPairing:
            controller_.startPairing();
            break;
        case WelcomeEffect::Kind::setStep:
            controller_.setWelcomeStep(effect.step);
            break;
        case WelcomeEffect::Kind::clearSelfTarget:
            clearSelfTarget();
            break;
        case WelcomeEffect::Kind::enableLoginItem:
            // A failure is shown by the login item itself; finishing goes on regardless.
            services_.setLoginItemEnabled(true);
            break;
        case WelcomeEffect::Kind::saveWelcomeCompleted: {
            // The settings are copied, changed in one field and handed back whole, which leaves
            // the other settings as they were.
            AppSettings settings = controller_.settings();
            settings.welcomeCompleted = true;
            controller_.setSettings(std::move(settings));
            break;
        }
        case WelcomeEffect::Kind::hideWelcome:
            controller_.setShowsWelcome(false);
            break;
        }
    }
}

void WelcomeFlow::showPage() {
    const WelcomeStep step = controller_.welcomeStep();
    // The same step again only refreshes: a rebuilt page would lose its state, such as the text in
    // the try-it field.
    if (page_ && step == pageStep_) {
        render();
        return;
    }
    // A page is made anew on every visit; the one leaving may hold the button being clicked.
    if (QWidget* old = scroll_->takeWidget()) {
        old->hide();
        // takeWidget() passes ownership to the caller, so the old frame must be deleted here. The
        // deletion waits for the event loop, when the click that led here has returned.
        old->deleteLater();
    }
    pageStep_ = step;
    QWidget* page = nullptr;
    switch (step) {
    case WelcomeStep::accessibility:
        page = new AccessibilityStep(controller_, services_.requestAccessibility);
        break;
    case WelcomeStep::localNetwork:
        page = new LocalNetworkStep;
        break;
    case WelcomeStep::pair:
        page = new PairStep(controller_, services_);
        break;
    case WelcomeStep::tryIt:
        // The page gets a reference to the flow's openAtLogin_, so the choice is still there when
        // finish() reads it.
        page = new TryItStep(controller_, openAtLogin_, services_.launchLocationIsNormal());
        break;
    }
    page_ = page;
    // The page grows to 560 wide at most, at the top left of the area.
    auto* frame = new QWidget;
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(40, 32, 40, 32);
    auto* row = new QHBoxLayout;
    page->setMaximumWidth(560);
    row->addWidget(page, 1);
    // Takes the width the page cannot use: in a row of 820 the page stops at 560 and 260 stays
    // empty beside it. In a narrower row the page has all of it.
    row->addStretch(0);
    column->addLayout(row);
    column->addStretch(1);
    // The frame must have its layout before it is handed over; Qt would not show a widget whose
    // layout came later.
    scroll_->setWidget(frame);
    render();
    // Only a real change of page gets this far, so a mere refresh is not read out again.
    announceStep();
}

void WelcomeFlow::announceStep() {
    // The page changes away from the focus, which stays in the footer: a reader would say
    // nothing of what the new step asks.
    if (const auto* header = page_ ? page_->findChild<StepHeader*>() : nullptr) {
        announcer_->say(spokenText(header->title(), header->message()));
    }
}

void WelcomeFlow::render() {
    // One snapshot serves the whole pass. The order below matters: buttons that stay or appear are
    // set up first, then the focus moves, and only then do the others hide, because a hidden
    // button cannot take the focus and hiding the focused one would lose it.
    const WelcomeFacts current = facts();
    rail_->render(current);
    const WelcomeFooter footer = welcomeFooter(current.step, current.hasDevices);
    bool takesReturn = false;
    std::array<bool, 5> showing{};
    QPushButton* main = nullptr;
    for (std::size_t i = 0; i < footerRoles.size(); ++i) {
        QPushButton* button = buttons_[i];
        const auto shown = std::find_if(footer.buttons.begin(), footer.buttons.end(),
                                        [&](const FooterButton& b) { return b.role == footerRoles[i]; });
        showing[i] = shown != footer.buttons.end();
        wantsDefault_[i] = false;
        if (!showing[i]) {
            continue;
        }
        button->setVisible(true);
        button->setText(shown->title);
        button->setEnabled(shown->enabled);
        // Looks like the page's main action; only the shortcut below makes Return press it.
        wantsDefault_[i] = shown->takesReturn || shown->prominent;
        // Each role keeps its button, so a prominent one stays prominent.
        if (shown->prominent) {
            AccentFill::apply(*button, AccentFill::Kind::button);
        }
        // The first enabled button is the fallback, and an enabled one that wants to be the
        // default replaces it. If Pair later is enabled and a prominent Continue after it is
        // disabled, Pair later stays the main action. With nothing enabled it is null.
        if (main == nullptr || wantsDefault_[i]) {
            main = shown->enabled ? button : main;
        }
        // A disabled button does not claim the key, so Return is then left to whatever has the
        // focus.
        takesReturn = takesReturn || (shown->takesReturn && shown->enabled);
    }
    // A footer button pressed by keyboard hands the focus to the one that takes its place, before
    // it hides: Qt would move it to whatever comes next.
    QWidget* focused = QApplication::focusWidget();
    // Back counts as well: it can hold the focus when the flow returns to a page that does not
    // show it.
    bool focusLeaves = focused != nullptr && focused == back_ && !footer.showsBack;
    for (std::size_t i = 0; i < footerRoles.size(); ++i) {
        focusLeaves = focusLeaves || (focused != nullptr && buttons_[i] == focused && !showing[i]);
    }
    // With no enabled button to receive it, the focus is left to Qt.
    if (focusLeaves && main != nullptr) {
        main->setFocus(Qt::OtherFocusReason);
    }
    for (std::size_t i = 0; i < footerRoles.size(); ++i) {
        if (!showing[i]) {
            buttons_[i]->setVisible(false);
        }
    }
    back_->setVisible(footer.showsBack);
    // Kept for showEvent(), which gives this button the focus when the flow opens.
    mainAction_ = main;
    for (QShortcut* key : returnKeys_) {
        // An enabled window shortcut would take the key before the focused widget sees it, so both
        // are off unless an enabled button wants Return.
        key->setEnabled(takesReturn);
    }
    // Showing, disabling or focusing buttons above may already have run this through focusChanged
    // with marks half updated; this call settles them.
    showDefault();
}

void WelcomeFlow::showDefault() {
    const auto* focused = qobject_cast<const QPushButton*>(QApplication::focusWidget());
    // True for any push button inside the flow, the footer's own included. With the focus on Back
    // no footer button looks like the default; with the focus in a text field, the ones that want
    // it do.
    const bool otherButton = focused != nullptr && isAncestorOf(focused);
    for (std::size_t i = 0; i < footerRoles.size(); ++i) {
        buttons_[i]->setDefault(wantsDefault_[i] && (!otherButton || focused == buttons_[i]));
    }
}

void WelcomeFlow::pressReturn() {
    // Worked out from the controller as it is now, not from the last render. The press goes
    // through click(), so it takes the same path as the mouse.
    const WelcomeFooter footer = welcomeFooter(controller_.welcomeStep(), !controller_.devices().empty());
    for (const FooterButton& button : footer.buttons) {
        if (button.takesReturn && button.enabled) {
            footerButton(button.role)->click();
            return;
        }
    }
}

void WelcomeFlow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Opened on a step after the first (typing allowed already, or a flow taken up again), the
    // window would give the focus to Back, the first button in the chain: it starts on the step's
    // own action instead.
    const QWidget* focused = window()->focusWidget();
    // The focus moves only if it is nowhere, on Back or outside the flow. A page that has placed
    // it itself, as the try-it page does with its field, keeps it.
    if (mainAction_ != nullptr && (focused == nullptr || focused == back_ || !isAncestorOf(focused))) {
        mainAction_->setFocus(Qt::OtherFocusReason);
    }
    // The step shown before the flow was is heard once its window is active: a reader passes
    // over a notice of a window that is not on screen yet, as at a first start.
    if (window()->isActiveWindow()) {
        // Says the current announcement again, for a page that was announced while the flow was
        // not yet on screen.
        announcer_->say(announcer_->text());
    } else if (awaitedWindow_ != window()) {
        if (awaitedWindow_) {
            // The flow may have been moved to another window while waiting; only one window is
            // watched at a time.
            awaitedWindow_->removeEventFilter(this);
        }
        awaitedWindow_ = window();
        awaitedWindow_->installEventFilter(this);
    }
}

bool WelcomeFlow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == awaitedWindow_ && event->type() == QEvent::WindowActivate) {
        // Works once: with the filter gone, later activations do not repeat the announcement.
        awaitedWindow_->removeEventFilter(this);
        awaitedWindow_ = nullptr;
        // The flow may have been hidden while it waited, and then there is nothing to read out.
        if (isVisible()) {
            announcer_->say(announcer_->text());
        }
    }
    return QWidget::eventFilter(watched, event);
}

void WelcomeFlow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Unlike the try-it page, this also withdraws the permission when the window system hides the
    // window.
    clearSelfTarget();
}

void WelcomeFlow::clearSelfTarget() {
    // Also runs from the destructor, hence the test before the controller is used.
    if (guard_) {
        controller_.updateRuntime([](RuntimeState::Values& values) { values.selfTargetAllowed = false; });
    }
}

} // namespace vantorel
