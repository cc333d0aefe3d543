/*
 * Builds the tray panel once and then refreshes its parts from the controller, which holds the
 * settings, devices and log shown here. User choices are written to the controller and the
 * controls are drawn again from what it stored, so the panel does not keep a setting of its own.
 * Most controller signals redraw everything, while a new scan takes a shorter path that a closed
 * panel may put off until it is shown. Refreshes that can change the content end by fitting the
 * height, because the width is fixed and a visible panel may have to move to stay on screen.
 */
#include "app/ui/tray/MenuBarView.h"

#include "app/controller/ReceiverController.h"
#include "app/output/VisibleCode.h"
#include "app/runtime/AppSettings.h"
#include "app/ui/kit/AccentFill.h"
#include "app/ui/kit/CodeText.h"
#include "app/ui/kit/ConnectionDot.h"
#include "app/ui/kit/DeviceLabelText.h"
#include "app/ui/kit/Divider.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/LogOutcome.h"
#include "app/ui/kit/OverviewStateTexts.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/RecentRows.h"
#include "app/ui/kit/ResultLabel.h"
#include "app/ui/kit/Shortcuts.h"
#include "app/ui/kit/StatusBadge.h"
#include "app/ui/kit/Switch.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TabOrder.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/kit/Translation.h"
#include "app/ui/log/TextClipboard.h"
#include "app/ui/tray/TwoLineText.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDateTime>
#include <QEnterEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

// The context must stay "MenuBarView" for translations to be found; a text without a translation
// comes back as it was passed.
QString panelText(const char* text) {
    return QCoreApplication::translate("MenuBarView", text);
}

QLabel* caption(const QString& text, QWidget* parent) {
    QLabel* label = plainLabel(text, TextStyle::caption, parent, true);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* symbolLabel(const QString& symbol, const QColor& colour, int side, QWidget* parent) {
    auto* label = new QLabel(parent);
    // The column is at least 18 wide, so symbols of side 12 and 14 take the same width and the
    // texts beside them line up.
    label->setFixedWidth(side < 18 ? 18 : side);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(SymbolIcons::tinted(symbol, QSize(side, side), symbolTint(colour, label->palette()),
                                         label->devicePixelRatioF()));
    return label;
}

// A whole-row button: its label padded 8 by 5, on a faint rounded highlight while the pointer
// is over it or it is pressed.
class RowButton final : public QAbstractButton {
  public:
    explicit RowButton(QWidget* parent) : QAbstractButton(parent), layout_(new QHBoxLayout(this)) {
        layout_->setContentsMargins(8, 5, 8, 5);
        layout_->setSpacing(8);
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
        // With a fixed vertical policy the size hint is the row's height, and that hint comes from
        // the inner layout.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QHBoxLayout* row() const { return layout_; }
    bool highlighted() const { return hovering_ || isDown(); }
    QSize sizeHint() const override { return layout_->sizeHint(); }

  protected:
    // Paints just the highlight; the labels in the row are child widgets and paint themselves. The
    // fill is the palette's text colour at 8% opacity, so it shows on light and dark backgrounds
    // alike.
    void paintEvent(QPaintEvent*) override {
        if (!highlighted()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.08f);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(shape, fill);
    }
    void enterEvent(QEnterEvent* event) override {
        hovering_ = true;
        // The flag alone changes nothing on screen; a repaint has to be asked for here and again
        // on leaving.
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        hovering_ = false;
        update();
        QAbstractButton::leaveEvent(event);
    }

  private:
    QHBoxLayout* layout_;
    bool hovering_ = false;
};

struct ResultLook {
    const char* symbol;
    Tint tint;
};

ResultLook recentLook(AckResult result) {
    switch (outcome(result)) {
    case LogOutcome::typed:
        return {"checkmark.circle.fill", Tint::accent};
    case LogOutcome::notTyped:
        return {"exclamationmark.triangle.fill", Tint::orange};
    case LogOutcome::rejected:
        return {"xmark.octagon.fill", Tint::red};
    }
    // Reached only by a value outside the three outcomes above.
    return {"checkmark.circle.fill", Tint::accent};
}

// Shared by the drawing of the rows and the check in logChanged(); with two different limits that
// check would compare counts that never meet.
constexpr std::size_t recentLimit = 5;

// The order is that of the first three segments, since an index here is also the button id: 0
// Enter, 1 Tab, 2 None.
constexpr std::array<AfterScanPreset, 3> presets{AfterScanPreset::enter, AfterScanPreset::tab,
                                                 AfterScanPreset::none};
// The id right after the presets. A preset added above moves it and needs a text at the same place
// in the constructor's segment list.
constexpr int customSegment = 3;

// Empties a layout whose items are plain widgets. A taken item belongs to the caller and is
// deleted at once, but its widget still belongs to its parent. The widget is deleted later, when
// control is back in the event loop, so it is hidden now to keep it from showing beside its
// replacement.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->deleteLater();
            widget->hide();
        }
        delete item;
    }
}

} // namespace

MenuBarView::MenuBarView(ReceiverController& controller, MenuBarCommands commands,
                         std::shared_ptr<TextClipboard> clipboard, QWidget* parent)
    : QWidget(parent), controller_(controller), commands_(std::move(commands)),
      clipboard_(std::move(clipboard)) {
    setFixedWidth(panelWidth);
    setWindowTitle(panelText("Vantorel"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header.
    auto* header = new QWidget(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 14, 14, 10);
    headerRow->setSpacing(10);
    // Badge, title and detail start empty; the render() at the end of the constructor fills them.
    badge_ = new StatusBadge(QString(), QColor(), 32, false, header);
    headerRow->addWidget(badge_, 0, Qt::AlignVCenter);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(1);
    title_ = plainLabel(QString(), TextStyle::headline, header);
    detail_ = new TwoLineText(TextStyle::caption, header);
    headerTexts->addWidget(title_);
    headerTexts->addWidget(detail_);
    headerRow->addLayout(headerTexts, 1);
    stack->addWidget(header);

    // Pause and after-scan choice.
    auto* controls = new QWidget(this);
    auto* controlStack = new QVBoxLayout(controls);
    controlStack->setContentsMargins(14, 0, 14, 12);
    controlStack->setSpacing(10);
    auto* pauseRow = new QHBoxLayout;
    pauseRow->addWidget(plainLabel(panelText("Pause typing"), TextStyle::body, controls));
    pauseRow->addStretch(1);
    pause_ = new Switch(panelText("Pause typing"), Switch::Size::small, controls);
    pauseRow->addWidget(pause_);
    controlStack->addLayout(pauseRow);
    auto* afterStack = new QVBoxLayout;
    afterStack->setSpacing(5);
    afterStack->addWidget(plainLabel(panelText("After each scan"), TextStyle::caption, controls, true));
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    afterScan_ = new QButtonGroup(this);
    afterScan_->setExclusive(true);
    const std::array<QString, 4> segmentTexts{panelText("\u23CE Enter"), panelText("\u21E5 Tab"),
                                              panelText("None"), panelText("Custom")};
    for (int i = 0; i < static_cast<int>(segmentTexts.size()); ++i) {
        auto* segment = new QPushButton(segmentTexts[static_cast<std::size_t>(i)], controls);
        segment->setCheckable(true);
        AccentFill::apply(*segment, AccentFill::Kind::segment);
        segment->setAccessibleDescription(panelText("After each scan"));
        // The id given here is what idClicked reports and what renderControls() looks buttons up
        // by, so it must equal the place in the text list.
        afterScan_->addButton(segment, i);
        segments->addWidget(segment, 1);
    }
    afterStack->addLayout(segments);
    controlStack->addLayout(afterStack);
    stack->addWidget(controls);
    stack->addWidget(rowDivider(this));

    // Connected phones.
    auto* connected = new QWidget(this);
    auto* connectedStack = new QVBoxLayout(connected);
    connectedStack->setContentsMargins(14, 10, 14, 10);
    connectedStack->setSpacing(6);
    connectedStack->addWidget(caption(panelText("Connected"), connected));
    connectedRows_ = new QWidget(connected);
    connectedLayout_ = new QVBoxLayout(connectedRows_);
    connectedLayout_->setContentsMargins(0, 0, 0, 0);
    connectedLayout_->setSpacing(6);
    connectedStack->addWidget(connectedRows_);
    stack->addWidget(connected);
    stack->addWidget(rowDivider(this));

    // Recent scans.
    recent_ = new QWidget(this);
    auto* recentStack = new QVBoxLayout(recent_);
    recentStack->setContentsMargins(8, 8, 8, 8);
    recentStack->setSpacing(2);
    QLabel* recentTitle = caption(panelText("Recent Scans"), recent_);
    recentTitle->setContentsMargins(6, 0, 6, 3);
    recentStack->addWidget(recentTitle);
    auto* recentRows = new QWidget(recent_);
    auto* recentLayout = new QVBoxLayout(recentRows);
    recentLayout->setContentsMargins(0, 0, 0, 0);
    recentLayout->setSpacing(2);
    recentStack->addWidget(recentRows);
    // The row list gets the layout to fill and a factory for its rows. The factory captures this
    // panel, so it is usable only while the panel lives.
    recentRows_ = std::make_unique<RecentRows>(*recentLayout,
                                               [this](const LogEntry& entry) { return recentRow(entry); });
    recentEmpty_ = plainLabel(panelText("No scans yet"), TextStyle::callout, recent_, true);
    recentEmpty_->setContentsMargins(6, 0, 6, 0);
    recentStack->addWidget(recentEmpty_);
    stack->addWidget(recent_);
    stack->addWidget(rowDivider(this));

    // Commands.
    auto* commandBox = new QWidget(this);
    auto* commandStack = new QVBoxLayout(commandBox);
    commandStack->setContentsMargins(6, 6, 6, 6);
    commandStack->setSpacing(0);
    struct Command {
        QString title;
        const char* symbol;
        QString shortcut;
        std::function<void()> action;
    };
    const std::vector<Command> commandList{
        {panelText("Pair iPhone\u2026"),
         "qrcode",
         {},
         [this] {
             // The app may leave a command unset, and calling an empty std::function throws, so
             // each one is tested first.
             if (commands_.presentPairing) {
                 commands_.presentPairing();
             }
         }},
        {panelText("Open Vantorel"),
         "macwindow",
         {},
         [this] {
             if (commands_.showMainWindow) {
                 commands_.showMainWindow();
             }
         }},
        {panelText("Configure Vantorel\u2026"), "gearshape", Shortcuts::text(Shortcuts::settings()),
         [this] { controller_.showSettings(); }},
        {panelText("Quit Vantorel"), "power", Shortcuts::text(Shortcuts::quit()),
         [this] {
             if (commands_.quit) {
                 commands_.quit();
             }
         }},
    };
    for (const Command& command : commandList) {
        auto* row = new RowButton(commandBox);
        row->setAccessibleName(command.title);
        row->row()->addWidget(
            symbolLabel(QString::fromLatin1(command.symbol), secondaryText(palette()), 14, row));
        row->row()->addWidget(plainLabel(command.title, TextStyle::body, row), 1);
        if (!command.shortcut.isEmpty()) {
            QLabel* shortcut = plainLabel(command.shortcut, TextStyle::body, row);
            setForeground(*shortcut, tertiaryText(palette()));
            row->row()->addWidget(shortcut);
        }
        // The action is copied into the connection because the command list is local to the
        // constructor and gone by the time of a click.
        connect(row, &QAbstractButton::clicked, this, [this, action = command.action] {
            // Each command opens or ends something else: the panel must not stay over it.
            if (isWindow()) {
                hide();
            }
            action();
        });
        commandStack->addWidget(row);
        commandRows_.push_back(row);
    }
    stack->addWidget(commandBox);
    stack->addWidget(rowDivider(this));

    hint_ = plainLabel(panelText("%1 pauses or resumes typing from anywhere").arg(Shortcuts::pauseText()),
                       TextStyle::caption, this, true);
    hint_->setWordWrap(true);
    hint_->setContentsMargins(14, 9, 14, 9);
    stack->addWidget(hint_);

    // Changes a copy of the stored settings, so the other fields keep their values.
    connect(pause_, &Switch::toggled, this, [this](bool paused) {
        AppSettings settings = controller_.settings();
        settings.paused = paused;
        controller_.setSettings(std::move(settings));
        renderControls(); // a refused write shows the stored value again
    });
    // idClicked comes from clicks and not from setChecked(), so redrawing the segments does not
    // write the settings again.
    connect(afterScan_, &QButtonGroup::idClicked, this, &MenuBarView::chooseAfterScan);

    // The loop takes the signals as one pointer type, so a signal added here must have the same
    // signature as the others.
    for (auto signal :
         {&ReceiverController::settingsChanged, &ReceiverController::devicesChanged,
          &ReceiverController::connectedHostsChanged, &ReceiverController::receiverStatusChanged,
          &ReceiverController::localNetworkBlockedChanged, &ReceiverController::accessibilityTrustedChanged,
          &ReceiverController::typingAccessChanged}) {
        connect(&controller_, signal, this, &MenuBarView::render);
    }
    connect(&controller_, &ReceiverController::recentLogChanged, this, &MenuBarView::logChanged);
    // Signals tell only of later changes; the state at construction has to be drawn once by hand.
    render();
}

// Defined here, where RecentRows is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
MenuBarView::~MenuBarView() = default;

QString MenuBarView::title() const {
    return title_->text();
}

QString MenuBarView::detail() const {
    return detail_->text();
}

bool MenuBarView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A row shown or dropped, a phone's name, the header's message: whatever changed inside,
    // the panel takes the height its layout needs.
    if (event->type() == QEvent::LayoutRequest) {
        fitToLayout();
    }
    return handled;
}

QString MenuBarView::recentEmptyText() const {
    // isHidden() tells whether the label itself was hidden, so the answer is also right while the
    // whole panel is closed; isVisible() would be false then.
    return recentEmpty_->isHidden() ? QString() : recentEmpty_->text();
}

QString MenuBarView::shortcutHint() const {
    return hint_->text();
}

std::vector<QAbstractButton*> MenuBarView::recentRows() const {
    std::vector<QAbstractButton*> rows;
    for (std::size_t i = 0; i < recentRows_->size(); ++i) {
        // The cast holds because recentRow() is the factory for these widgets and returns a
        // RowButton.
        rows.push_back(static_cast<QAbstractButton*>(recentRows_->widget(i)));
    }
    return rows;
}

std::vector<QAbstractButton*> MenuBarView::afterScanSegments() const {
    std::vector<QAbstractButton*> shown;
    for (QAbstractButton* button : afterScan_->buttons()) {
        // Leaves out Custom when renderControls() has hidden it, whether or not the panel itself
        // is open.
        if (!button->isHidden()) {
            shown.push_back(button);
        }
    }
    return shown;
}

std::vector<QString> MenuBarView::connectedTexts() const {
    std::vector<QString> texts;
    for (int i = 0; i < connectedLayout_->count(); ++i) {
        if (QWidget* row = connectedLayout_->itemAt(i)->widget()) {
            // Reads the accessible name, which renderConnected() sets on device rows and on the
            // "none" label alike; a new kind of row must set it too.
            texts.push_back(row->accessibleName());
        }
    }
    return texts;
}

// The height comes last because the parts before it decide how many rows and lines there are.
void MenuBarView::render() {
    renderHeader();
    renderControls();
    renderConnected();
    renderRecent();
    fitHeight();
}

void MenuBarView::logChanged() {
    // A closed panel takes a scan when it opens. Only a new number of rows is shown at once:
    // it changes the height, which the tray reads to place the panel before showing it.
    const std::size_t rows = std::min(controller_.recentLog().size(), recentLimit);
    if (!isVisible() && rows == recentRows_->size()) {
        recentStale_ = true;
        return;
    }
    renderRecent();
    fitHeight();
}

// Catches up before the base class handles the event. The height needs no new fit here, as the
// stale mark is set only while the number of rows is unchanged.
void MenuBarView::showEvent(QShowEvent* event) {
    if (recentStale_) {
        renderRecent();
    }
    QWidget::showEvent(event);
}

void MenuBarView::fitHeight() {
    // What changed inside posted its layout requests, which a closed panel never handles:
    // every part says it now, so the height counts the rows just made or dropped. Rows made
    // while the panel is open would be shown only after this (their layout shows them later):
    // they are shown now, or the panel keeps the height without them and squeezes them in.
    for (QWidget* part : findChildren<QWidget*>()) {
        // The explicit show/hide mark tells a part hidden on purpose, such as an unused Custom
        // segment or the empty text, from a new one that was simply never shown. Only the latter
        // is shown, and only under a visible parent.
        if (isVisible() && part->isHidden() && !part->testAttribute(Qt::WA_WState_ExplicitShowHide) &&
            part->parentWidget()->isVisible()) {
            part->show();
        }
        if (part->layout() != nullptr) {
            part->updateGeometry();
        }
    }
    fitToLayout();
}

void MenuBarView::fitToLayout() {
    // The width stays fixed whatever the rows hold (a long code is cut in the middle); only
    // the height follows the content.
    QLayout* stack = layout();
    if (stack == nullptr) {
        return;
    }
    // Settles pending layout work first, so the height read below is that of the current content.
    stack->activate();
    const QRect before = geometry();
    // The wrapped hint needs more lines when it is narrower, so the height is asked for at the
    // panel's width where the layout supports that.
    setFixedHeight(stack->hasHeightForWidth() ? stack->totalHeightForWidth(panelWidth)
                                              : stack->sizeHint().height());
    // A closed or embedded panel is placed by others, and an unchanged height needs no move.
    if (!isWindow() || !isVisible() || height() == before.height() || screen() == nullptr) {
        return;
    }
    // Open above an icon at the foot of the screen, it grows upwards, and it stays on screen.
    const QRect area = screen()->availableGeometry();
    // A panel whose middle lies in the lower half keeps its bottom edge, any other its top edge.
    // On an area from 0 to 1079, a panel at 600 with height 400 ends at 999 and has its middle at
    // 799, below 539. Growing to 450 puts the top at 1000 - 450 = 550, so it still ends at 999.
    int top = before.center().y() > area.center().y() ? before.bottom() + 1 - height() : before.top();
    // The inner max matters when the panel is taller than the area: the upper bound would fall
    // below the lower one, which std::clamp does not allow. The panel then sits at the area's top.
    top = std::clamp(top, area.top(), std::max(area.top(), area.bottom() + 1 - height()));
    if (top != y()) {
        move(x(), top);
    }
}

void MenuBarView::renderHeader() {
    const OverviewState state = controller_.overviewState();
    const OverviewBadge look = overviewBadge(state, controller_.typingAccess());
    badge_->setLook(look.symbol, tintColor(look.tint, palette()), look.pulses);
    setPlainText(*title_, overviewTitle(state, controller_.typingAccess()));
    const auto connected = static_cast<std::int64_t>(controller_.connectedDevices().size());
    QString line;
    // Paused, waiting and ready have short lines of their own here; the states that need the user
    // to act take the shared overview message.
    if (state == OverviewState::paused) {
        line = panelText("New scans wait on your iPhone");
    } else if (state == OverviewState::waiting || state == OverviewState::ready) {
        // The %n form lets the translation choose its plural by the count; zero gets a sentence of
        // its own.
        line = connected > 0 ? QCoreApplication::translate("MenuBarView", "%n devices connected", nullptr,
                                                           countArgument(connected))
                             : panelText("No iPhone connected right now");
    } else {
        line = overviewMessage(state, connected, controller_.typingAccess(), sessionPortalDialog());
    }
    detail_->setText(line);
}

void MenuBarView::renderControls() {
    const AppSettings& settings = controller_.settings();
    {
        // Without the blocker, setChecked() would emit toggled, whose handler writes the settings
        // and calls this method again.
        const QSignalBlocker blocker(pause_);
        pause_->setChecked(settings.paused);
    }
    // Empty when the stored settings match none of the presets; only then is Custom shown and
    // selected.
    const std::optional<AfterScanPreset> preset = settings.presetIndex();
    QAbstractButton* custom = afterScan_->button(customSegment);
    custom->setVisible(!preset);
    int selected = customSegment;
    for (int i = 0; i < static_cast<int>(presets.size()); ++i) {
        // An empty optional equals no preset, so the selection stays at 3. With the Tab preset the
        // match is at 1, so segment 1 is checked and Custom is hidden.
        if (preset == presets[static_cast<std::size_t>(i)]) {
            selected = i;
        }
    }
    const QSignalBlocker blocker(afterScan_);
    // Checking one button is enough: the group is exclusive and unchecks the previous one.
    afterScan_->button(selected)->setChecked(true);
}

// A click on Custom is outside the preset range and writes nothing. The redraw is still needed
// after each click, because Qt has already checked the clicked button and the stored settings may
// say otherwise.
void MenuBarView::chooseAfterScan(int segment) {
    if (segment >= 0 && segment < static_cast<int>(presets.size())) {
        AppSettings settings = controller_.settings();
        settings.outputTemplate = presetTemplate(presets[static_cast<std::size_t>(segment)]);
        controller_.setSettings(std::move(settings));
    }
    renderControls();
}

void MenuBarView::renderConnected() {
    // The rows are rebuilt from scratch each time, so no device row has to be matched with an
    // older one.
    clearLayout(connectedLayout_);
    const std::vector<TrustedDevice> devices = controller_.connectedDevices();
    for (const TrustedDevice& device : devices) {
        auto* row = new QWidget(connectedRows_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new ConnectionDot(true, row));
        auto* label = new DeviceLabelText(device.name, device.id(), TextStyle::callout, row);
        line->addWidget(label, 1);
        row->setAccessibleName(label->wholeText());
        connectedLayout_->addWidget(row);
    }
    if (devices.empty()) {
        // Tells apart having no paired phone at all from having paired phones of which none is
        // connected.
        QLabel* none = plainLabel(controller_.devices().empty() ? panelText("No iPhone paired yet")
                                                                : panelText("No iPhone connected"),
                                  TextStyle::callout, connectedRows_, true);
        none->setAccessibleName(none->text());
        connectedLayout_->addWidget(none);
    }
}

void MenuBarView::renderRecent() {
    // Cleared on each redraw, whatever caused it, so opening the panel does not repeat work
    // already done.
    recentStale_ = false;
    const std::vector<LogEntry>& log = controller_.recentLog();
    recentRows_->show(log, recentLimit);
    recentEmpty_->setVisible(log.empty());
    // Rows made now join the end of the panel's Tab order, after Quit far below them.
    QList<QWidget*> rows;
    for (std::size_t i = 0; i < recentRows_->size(); ++i) {
        rows << recentRows_->widget(i);
    }
    chainTabOrder(tabStopBefore(*recent_), rows);
}

QString MenuBarView::trailingText(const LogEntry& entry) const {
    // Before the first copy the optional is empty and equals no id, so each row shows its time.
    // The date is in seconds and Qt wants milliseconds: 1700000000.25 becomes 1700000000250.
    return copiedId_ == entry.id
               ? panelText("Copied")
               : QLocale().toString(
                     QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(entry.date * 1000.0)).time(),
                     QLocale::ShortFormat);
}

QWidget* MenuBarView::recentRow(const LogEntry& entry) {
    auto* row = new RowButton(recent_);
    const ResultLook look = recentLook(entry.result);
    row->row()->addWidget(
        symbolLabel(QString::fromLatin1(look.symbol), tintColor(look.tint, palette()), 12, row));
    auto* code = new CodeText(entry.code, TextStyle::callout, false, row);
    // Lets a click on the code text fall through to the row button, which does the copying.
    code->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->row()->addWidget(code, 1);
    row->row()->addSpacing(6);
    QLabel* time = plainLabel(trailingText(entry), TextStyle::caption, row, true);
    // copyRecent() finds the label by this name and uses the result unchecked, so both places must
    // spell it alike.
    time->setObjectName(QStringLiteral("trailing"));
    row->row()->addWidget(time);
    row->setToolTip(panelText("Click to copy"));
    row->setAccessibleName(
        panelText("%1, %2").arg(QString::fromStdString(visibleCode(entry.code)), resultText(entry)));
    row->setAccessibleDescription(panelText("Copies the code"));
    // Id and code are captured by value, as the entry is only borrowed for this call. The raw code
    // is kept for the clipboard, not the visible form used in the name above.
    connect(row, &QAbstractButton::clicked, this,
            [this, id = entry.id, raw = entry.code] { copyRecent(id, raw); });
    return row;
}

void MenuBarView::copyRecent(const Uuid& id, const std::string& code) {
    clipboard_->setText(QString::fromStdString(code));
    // Only one id is remembered, so a new copy takes the mark from the row copied before. It
    // outlives the rows: one rebuilt for the same entry says "Copied" again.
    copiedId_ = id;
    // Goes over all rows, not just the clicked one, so that the previously marked row gets its
    // time back.
    for (std::size_t i = 0; i < recentRows_->size(); ++i) {
        setPlainText(*recentRows_->widget(i)->findChild<QLabel*>(QStringLiteral("trailing")),
                     trailingText(recentRows_->entry(i)));
    }
}

} // namespace vantorel
