/*
 * Shows one pairing request and passes the user's answer to its PendingApproval, which holds the
 * state. build() creates the widgets once; after that render() brings the code field, the status
 * line and the Allow button in line with the approval, whether the change came from typing, from
 * the approval's signals or from a new palette. A timer refreshes the remaining time each second.
 * The view itself remembers little more than what it has already announced, so that render() can
 * run repeatedly without repeating an announcement.
 */
#include "app/ui/approval/ApprovalView.h"

#include "app/devices/PendingApproval.h"
#include "app/ui/approval/ApprovalTexts.h"
#include "app/ui/kit/AccentFill.h"
#include "app/ui/kit/DeviceTexts.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/StatusBadge.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TabularText.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/kit/TintedIconLabel.h"
#include "app/ui/system/Announcer.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace vantorel {
namespace {

QLabel* textLabel(const QString& text, TextStyle style, QWidget* parent, bool wrap = false) {
    auto* label = new QLabel(parent);
    setPlainText(*label, text);
    label->setFont(textStyleFont(style));
    label->setWordWrap(wrap);
    return label;
}

// One text line's height, so that a square symbol fits beside text of that style.
int symbolSide(TextStyle style) {
    return QFontMetrics(textStyleFont(style)).height();
}

// The pixmap is sized from the label's current width, so the label needs its fixed size before
// this is called. An empty symbol clears the picture.
void setSymbol(QLabel& label, const QString& symbol, const QColor& colour) {
    const int side = label.width();
    label.setPixmap(symbol.isEmpty()
                        ? QPixmap()
                        : SymbolIcons::tinted(symbol, QSize(side, side), symbolTint(colour, label.palette()),
                                              label.devicePixelRatioF()));
}

QFont codeFont() {
    QFont font = monospacedFont(TextStyle::body);
    // 26 px at 96 dpi is 19.5 points, since a point is 1/72 inch.
    font.setPointSizeF(26 * 0.75); // 26 px at the desktop's 96 dpi
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    return font;
}

} // namespace

ApprovalView::ApprovalView(std::shared_ptr<PendingApproval> approval, std::function<double()> now,
                           QWidget* parent)
    : QWidget(parent), approval_(std::move(approval)), now_(std::move(now)) {
    // Must come first: updateTimeout() and render() below write to the widgets made here. The
    // announcer likewise has to exist before render(), which may speak through it.
    build();
    announcer_ = new Announcer(this);
    connect(approval_.get(), &PendingApproval::typedCodeChanged, this, &ApprovalView::render);
    connect(approval_.get(), &PendingApproval::wrongAttemptsChanged, this, &ApprovalView::render);
    tick_ = new QTimer(this);
    tick_->setInterval(1000);
    connect(tick_, &QTimer::timeout, this, &ApprovalView::updateTimeout);
    tick_->start();
    // The timer first fires after a full second, so the time is filled in once by hand.
    updateTimeout();
    render();
}

ApprovalView::~ApprovalView() = default;

void ApprovalView::build() {
    const PairingRequest& request = approval_->request();
    setFixedWidth(fixedWidth);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 24, 24, 24);
    root->setSpacing(18);

    auto* header = new QHBoxLayout;
    header->setSpacing(14);
    header->addWidget(new StatusBadge(QStringLiteral("iphone.radiowaves.left.and.right"),
                                      tintColor(Tint::accent, palette()), 44, false, this),
                      0, Qt::AlignTop);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(4);
    title_ = textLabel(approvalTitle(request), TextStyle::title3, this, true);
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    headerTexts->addWidget(title_);
    auto* subtitle =
        textLabel(tr("Scans from this iPhone will be typed on this computer."), TextStyle::body, this, true);
    setForeground(*subtitle, secondaryText(palette()));
    headerTexts->addWidget(subtitle);
    header->addLayout(headerTexts, 1);
    root->addLayout(header);

    auto* facts = new QGridLayout;
    facts->setHorizontalSpacing(14);
    facts->setVerticalSpacing(6);
    // Takes the value as a finished label, because the rows differ: the device ID is monospaced,
    // and it and the address can be selected for copying.
    const auto addFact = [&](int row, const QString& name, QLabel* value) {
        auto* label = textLabel(name, TextStyle::callout, this);
        setForeground(*label, secondaryText(palette()));
        facts->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignTop);
        facts->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignTop);
    };
    auto* deviceId = new QLabel(this);
    setPlainText(*deviceId, groupedInFours(request.deviceId));
    deviceId->setFont(monospacedFont(TextStyle::callout));
    deviceId->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    addFact(0, tr("Device ID"), deviceId);
    auto* address = textLabel(QString::fromStdString(request.host), TextStyle::callout, this);
    address->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    addFact(1, tr("Address"), address);
    addFact(2, tr("Version"), textLabel(approvalVersionLine(request), TextStyle::callout, this));
    // Gives spare width to the values, so the names stay in a narrow column beside them.
    facts->setColumnStretch(1, 1);
    root->addLayout(facts);

    // Decided once, while the view is built; without a duplicate no label is made and the layout
    // has no gap.
    if (approval_->duplicateName()) {
        QFont medium = textStyleFont(TextStyle::callout);
        medium.setWeight(QFont::Medium);
        duplicateWarning_ = new TintedIconLabel(tr("A device with this name is already paired"),
                                                QStringLiteral("exclamationmark.triangle.fill"),
                                                warningOrange(), medium, this);
        root->addWidget(duplicateWarning_);
    }

    auto* codeSection = new QVBoxLayout;
    codeSection->setSpacing(8);
    codeSection->addWidget(
        textLabel(tr("Enter the 6-digit code shown on the iPhone"), TextStyle::headline, this));
    // No maximum length or validator is set, as the approval does the filtering. The field is
    // connected through textEdited, which fires for the user's edits but not for setText(), so
    // render() can write the field without ending up in codeEdited() again.
    codeField_ = new QLineEdit(this);
    codeField_->setPlaceholderText(QStringLiteral("000000"));
    codeField_->setFont(codeFont());
    codeField_->setAlignment(Qt::AlignCenter);
    codeField_->setFixedWidth(210);
    setPlainToolTip(*codeField_, tr("6-digit code"));
    codeField_->setAccessibleName(tr("Verification code"));
    // The approval decides what the field holds; Return is not an answer.
    connect(codeField_, &QLineEdit::textEdited, this, &ApprovalView::codeEdited);
    codeSection->addWidget(codeField_, 0, Qt::AlignLeft);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    statusIcon_ = new QLabel(this);
    // The fixed size is what setSymbol() reads as the side of the picture.
    statusIcon_->setFixedSize(symbolSide(TextStyle::callout), symbolSide(TextStyle::callout));
    statusRow->addWidget(statusIcon_);
    status_ = textLabel(QString(), TextStyle::callout, this, true);
    statusRow->addWidget(status_, 1);
    codeSection->addLayout(statusRow);
    root->addLayout(codeSection);

    auto* footer = new QHBoxLayout;
    timeout_ = new TabularLabel(this);
    timeout_->setFont(textStyleFont(TextStyle::callout));
    setForeground(*timeout_, secondaryText(palette()));
    footer->addWidget(timeout_);
    footer->addStretch(1);
    deny_ = new QPushButton(tr("Deny"), this);
    allow_ = new QPushButton(tr("Allow"), this);
    for (QPushButton* button : {deny_, allow_}) {
        // In a dialog, Return presses an auto-default button. Turning that off goes with
        // keyPressEvent(), which swallows Return, so that the key cannot answer the request.
        button->setAutoDefault(false);
        button->setMinimumSize(88, 32);
    }
    // The accent-filled button; its text stays readable when disabled.
    AccentFill::apply(*allow_, AccentFill::Kind::button);
    connect(deny_, &QPushButton::clicked, this, &ApprovalView::deny);
    connect(allow_, &QPushButton::clicked, this, &ApprovalView::allow);
    footer->addWidget(deny_);
    footer->addWidget(allow_);
    root->addLayout(footer);
}

void ApprovalView::codeEdited(const QString& text) {
    // The setter may rewrite the text (digits only, six at most, emptied after a wrong code);
    // the field then shows what it kept.
    approval_->setTypedCode(text.toStdString());
    // Called directly as well as through typedCodeChanged: if the user types "12a" and the
    // approval keeps "12", its value has not changed, yet the field must still be put back to
    // "12".
    render();
}

void ApprovalView::render() {
    const QString typed = QString::fromStdString(approval_->typedCode());
    // Written only when different, because setText() moves the cursor to the end, which would
    // disturb an edit in the middle of the code. The blocker keeps the field from emitting signals
    // such as textChanged for this write.
    if (codeField_->text() != typed) {
        const QSignalBlocker blocker(codeField_);
        codeField_->setText(typed);
    }
    const CodeStatus status = codeStatus(*approval_);
    QColor colour = palette().color(QPalette::WindowText);
    switch (status.kind) {
    case CodeStatus::Kind::matches:
        colour = tintColor(Tint::accent, palette());
        break;
    case CodeStatus::Kind::wrongCode:
        colour = errorRed();
        break;
    case CodeStatus::Kind::hint:
        colour = secondaryText(palette());
        break;
    }
    // The line changes in place, away from the focus: a reader hears it only when told. Told are
    // the results (a wrong code counted, the code matching), not every edit.
    const bool matches = status.kind == CodeStatus::Kind::matches;
    // A first wrong code raises the count to 1, above the 0 told so far, and is spoken; the next
    // render() compares 1 with 1 and stays silent. A match is spoken when it appears, and again if
    // the code is changed and then made to match once more.
    if ((matches && !toldMatch_) || approval_->wrongAttempts() > toldWrongAttempts_) {
        announcer_->say(status.text);
    }
    // Updated after the test and on every pass: clearing toldMatch_ once the code stops matching
    // is what allows a later match to be announced.
    toldMatch_ = matches;
    toldWrongAttempts_ = approval_->wrongAttempts();
    setPlainText(*status_, status.text);
    setForeground(*status_, textTint(colour, palette()));
    statusSymbol_ = status.symbol;
    statusIcon_->setVisible(!status.symbol.isEmpty());
    // Gets the untouched colour, not the textTint() result used for the text, because setSymbol()
    // applies a tint of its own for symbols.
    setSymbol(*statusIcon_, status.symbol, colour);
    allow_->setEnabled(codeMatches(*approval_));
}

// now_ must run on the same clock as the approval's deadline. This only refreshes the text: when
// the time is up the line stays at zero, and the view gives no answer of its own.
void ApprovalView::updateTimeout() {
    setPlainText(*timeout_, timeoutLine(approval_->deadline(), now_()));
}

QString ApprovalView::titleText() const {
    return title_->text();
}

QString ApprovalView::statusText() const {
    return status_->text();
}

QString ApprovalView::timeoutText() const {
    return timeout_->text();
}

// Serves the Deny button and Escape, and refuses whatever the code field holds.
void ApprovalView::deny() {
    approval_->resolve(false);
}

// Leaves the decision to the approval instead of calling resolve(true), so the answer does not
// rest on the button's enabled state alone.
void ApprovalView::allow() {
    approval_->allowIfCodeMatches();
}

// Receives the keys that the focused child leaves unhandled. Accepting Escape and Return here also
// keeps them from travelling on to a parent widget, where a dialog would act on them.
void ApprovalView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        deny();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        event->accept(); // never Allow by accident
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

// Puts the focus in the code field each time the view is shown, so typing can start without a
// click.
void ApprovalView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    codeField_->setFocus(Qt::OtherFocusReason);
}

void ApprovalView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A palette change may arrive before build() has made the field, and render() would then have
    // nothing to write to. Later changes need render() because the status colour and the tinted
    // symbol are computed from the palette.
    if (event->type() == QEvent::PaletteChange && codeField_ != nullptr) {
        render();
    }
}

} // namespace vantorel
