/*
 * Builds one page holding two alternatives, a label for granted access and a block with
 * instruction and button, and shows one of them according to the controller's trust. The
 * constructor creates every widget once; after that render only switches visibility and replaces
 * texts. It runs at the end of construction and again on either of two controller signals. A press
 * on the button changes nothing on the page directly: it records the press and passes the request
 * on, and the page moves when the controller reports back.
 */
#include "app/ui/welcome/AccessibilityStep.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/kit/TintedIconLabel.h"
#include "app/ui/welcome/BusyIndicator.h"
#include "app/ui/welcome/StepHeader.h"
#include "app/ui/welcome/WelcomePresenter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

AccessibilityStep::AccessibilityStep(ReceiverController& controller, std::function<void()> requestAccess,
                                     QWidget* parent)
    : QWidget(parent), controller_(controller), requestAccess_(std::move(requestAccess)),
      dialog_(sessionPortalDialog()) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    // The message is left empty because render fills it in before the constructor returns.
    header_ = new StepHeader(WelcomeStep::accessibility, tr("Allow Vantorel to type"), {}, true, this);
    column->addWidget(header_);

    allowed_ =
        new TintedIconLabel(tr("Typing is available"), QStringLiteral("checkmark.circle.fill"),
                            palette().color(QPalette::Highlight), textStyleFont(TextStyle::headline), this);
    column->addWidget(allowed_);

    // One parent for instruction and button, so a single setVisible call hides or shows them
    // together.
    waiting_ = new QWidget(this);
    auto* waiting = new QVBoxLayout(waiting_);
    waiting->setContentsMargins(0, 0, 0, 0);
    waiting->setSpacing(20);
    auto* explanation = new QVBoxLayout;
    explanation->setSpacing(10);
    // On X11 nobody is asked: typing works exactly when the server has XTEST. On Wayland the
    // desktop asks the user in its own dialog, which the button opens.
    auto* instructionRow = new QHBoxLayout;
    instructionRow->setSpacing(8);
    activity_ = new BusyIndicator(waiting_);
    instructionRow->addWidget(activity_, 0, Qt::AlignTop);
    instruction_ = new QLabel(waiting_);
    instruction_->setFont(textStyleFont(TextStyle::callout));
    setForeground(*instruction_, secondaryText(instruction_->palette()));
    instruction_->setWordWrap(true);
    instructionRow->addWidget(instruction_, 1);
    explanation->addLayout(instructionRow);
    waiting->addLayout(explanation);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(14);
    check_ = new QPushButton(waiting_);
    // Drawn as the page's main action; Return stays with the footer.
    check_->setDefault(true);
    actions->addWidget(check_);
    actions->addStretch(1);
    waiting->addLayout(actions);
    column->addWidget(waiting_);
    column->addStretch(1);

    connect(check_, &QPushButton::clicked, this, [this] {
        // Set before the request goes out, so a render triggered while the request is still
        // running already counts the button as pressed.
        askedHere_ = true;
        if (requestAccess_) {
            requestAccess_();
        }
    });
    connect(&controller_, &ReceiverController::accessibilityTrustedChanged, this, &AccessibilityStep::render);
    connect(&controller_, &ReceiverController::typingAccessChanged, this, &AccessibilityStep::render);
    // Must come last, as render uses the header, both blocks, the button and the indicator without
    // checking them.
    render();
}

bool AccessibilityStep::showsAllowed() const {
    // Asks for the explicit hidden flag, not isVisible, which would be false whenever the page or
    // its window is not on screen, even with access granted.
    return !allowed_->isHidden();
}

void AccessibilityStep::render() {
    const bool trusted = controller_.accessibilityTrusted();
    allowed_->setVisible(trusted);
    waiting_->setVisible(!trusted);
    // Worked out with access granted too, since the header stays on screen in both cases and takes
    // its message from here.
    const TypingStepTexts texts = typingStepTexts(controller_.typingAccess(), dialog_, askedHere_);
    header_->setMessage(texts.message);
    setPlainText(*instruction_, texts.instruction);
    check_->setText(texts.button);
    check_->setEnabled(texts.buttonEnabled);
    // Visibility also drives the animation: the indicator's timer starts when it is shown and
    // stops when it is hidden.
    activity_->setVisible(texts.waiting);
}

} // namespace vantorel
