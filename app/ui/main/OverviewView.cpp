/*
 * Draws the overview page: a scrolling column of sections kept in step with the controller. The
 * controller's signals lead to render(), which makes a new plan, lets arrange() add, drop and
 * reorder sections, and then has update() refresh those that stand. The column owns the section
 * widgets, while members such as typed_ or note_ point into them and are valid just as long as
 * their section stands. A section whose contents no longer fit is rebuilt and swapped in by
 * replace(); others are changed in place. While the page is hidden, render() puts the work off
 * until showEvent().
 */
#include "app/ui/main/OverviewView.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/AccentLinkButton.h"
#include "app/ui/kit/Card.h"
#include "app/ui/kit/CodeText.h"
#include "app/ui/kit/ConnectionDot.h"
#include "app/ui/kit/DeviceTexts.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/NumberedStep.h"
#include "app/ui/kit/OverviewStateTexts.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/RecentRows.h"
#include "app/ui/kit/ResultLabel.h"
#include "app/ui/kit/SectionHeader.h"
#include "app/ui/kit/StatTile.h"
#include "app/ui/kit/StatusBadge.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/kit/Translation.h"
#include "app/ui/main/MainStyle.h"
#include "app/ui/settings/OutputPreview.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {

// sections_ is built on column_, so column_ must be declared first in the class: members are
// initialised in declaration order. column_ starts without a parent and gets one when it joins the
// centring layout.
OverviewView::OverviewView(ReceiverController& controller, const MainWindowServices& services,
                           QWidget* parent)
    : QWidget(parent), controller_(controller), services_(services), column_(new QWidget),
      sections_(new QVBoxLayout(column_)) {
    setWindowTitle(tr("Overview"));
    sections_->setContentsMargins(24, 24, 24, 24);
    sections_->setSpacing(24);
    // Stays the last item: sections are inserted in front of it, and it takes the spare height so
    // that they gather at the top.
    sections_->addStretch(1);
    column_->setMaximumWidth(maximumContentWidth);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* centred = new QWidget;
    auto* centring = new QHBoxLayout(centred);
    centring->setContentsMargins(0, 0, 0, 0);
    centring->addStretch(0);
    centring->addWidget(column_, 1);
    centring->addStretch(0);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls inside: the area itself would be an unmarked, unnamed stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(centred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    // The list holds member pointers of one type, so a signal with other parameters needs a
    // connect() of its own. When a value the page shows has no signal here, the page stays out of
    // date until another one fires.
    for (const auto signal :
         {&ReceiverController::settingsChanged, &ReceiverController::devicesChanged,
          &ReceiverController::connectedHostsChanged, &ReceiverController::receiverStatusChanged,
          &ReceiverController::localNetworkBlockedChanged, &ReceiverController::accessibilityTrustedChanged,
          &ReceiverController::typingAccessChanged, &ReceiverController::inputSourceChanged,
          &ReceiverController::recentLogChanged, &ReceiverController::todayTotalsChanged}) {
        connect(&controller_, signal, this, &OverviewView::render);
    }
    // Runs although the page is not visible yet, because shown_ is still empty. After it title_
    // and message_ exist, which stateTitle() and stateMessage() count on.
    render();
}

OverviewView::~OverviewView() = default;

QString OverviewView::stateTitle() const {
    return title_->text();
}

QString OverviewView::stateMessage() const {
    return message_->text();
}

QString OverviewView::stateHint() const {
    return hint_ != nullptr ? hint_->text() : QString();
}

QString OverviewView::outputNote() const {
    return note_ != nullptr ? note_->text() : QString();
}

std::vector<QString> OverviewView::sectionTitles() const {
    std::vector<QString> titles;
    for (const Section& shown : shown_) {
        if (const auto* header = shown.widget->findChild<SectionHeader*>()) {
            titles.push_back(header->title());
        }
    }
    return titles;
}

int OverviewView::recentRowCount() const {
    return recentRows_ ? static_cast<int>(recentRows_->size()) : 0;
}

std::vector<QWidget*> OverviewView::recentRows() const {
    std::vector<QWidget*> rows;
    for (std::size_t i = 0; recentRows_ && i < recentRows_->size(); ++i) {
        rows.push_back(recentRows_->widget(i));
    }
    return rows;
}

// Qt marks a widget visible before it delivers this event, so render() gets past its own
// visibility check.
void OverviewView::showEvent(QShowEvent* event) {
    if (stale_) {
        render();
    }
    QWidget::showEvent(event);
}

void OverviewView::render() {
    // Nobody reads a hidden page: it catches up when shown (made once, though, so it has parts).
    if (!isVisible() && !shown_.empty()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    plan_ = planOverview(OverviewFacts::of(controller_));
    arrange();
    // update() may swap a section's widget in shown_ but does not add or remove entries, so the
    // loop stays valid. Sections just made pass through it too: the state card's texts and the
    // recent rows are filled in there, not when the section is made.
    for (const Section& shown : shown_) {
        update(shown.kind);
    }
}

// Brings shown_ and the layout in line with plan_.sections in three passes: gather the next list
// from kept and new widgets, drop what is left over, then put each widget in its place. Kept
// sections are not rebuilt here.
void OverviewView::arrange() {
    std::vector<Section> next;
    for (const OverviewSection kind : plan_.sections) {
        const auto kept =
            std::find_if(shown_.begin(), shown_.end(), [kind](const Section& s) { return s.kind == kind; });
        if (kept != shown_.end()) {
            next.push_back(*kept);
            // Marks the widget as taken over; in the next loop an entry that still has one belongs
            // to a section the plan has dropped.
            kept->widget = nullptr;
        } else {
            next.push_back({kind, make(kind)});
        }
    }
    for (const Section& gone : shown_) {
        if (gone.widget != nullptr) {
            // A dropped kind is not in the plan, so this cannot clear pointers that make() has
            // just set for a new section.
            forget(gone.kind);
            // It goes once the event that asked for this is done: one of its buttons may be
            // what asked.
            sections_->removeWidget(gone.widget);
            gone.widget->hide();
            gone.widget->setParent(nullptr);
            gone.widget->deleteLater();
        }
    }
    // Places above i are already settled. Going from stateCard, output to stateCard, today,
    // connectedDevices, output, recentScans: today goes in at 1 and connectedDevices at 2, which
    // pushes output to 3, where it belongs; recentScans goes in at 4, before the stretch. For a
    // new widget indexOf() gives -1 and removeWidget() does nothing.
    for (std::size_t i = 0; i < next.size(); ++i) {
        if (sections_->indexOf(next[i].widget) != static_cast<int>(i)) {
            sections_->removeWidget(next[i].widget);
            sections_->insertWidget(static_cast<int>(i), next[i].widget);
        }
    }
    shown_ = std::move(next);
}

// Swaps the widget of a section that stands. `kind` must be in shown_, since `old` is used
// unchecked, and `takesFocus`, if given, must be inside `made`. The new widget goes in at the old
// one's index and moves that one down a place, so the section keeps its position once the old one
// is removed.
void OverviewView::replace(OverviewSection kind, QWidget* made, QWidget* takesFocus) {
    const auto old =
        std::find_if(shown_.begin(), shown_.end(), [kind](const Section& s) { return s.kind == kind; });
    sections_->insertWidget(sections_->indexOf(old->widget), made);
    if (takesFocus != nullptr) {
        // Before the old one hides, or Qt hands the focus to the next control down.
        made->show();
        takesFocus->setFocus(Qt::OtherFocusReason);
    }
    sections_->removeWidget(old->widget);
    old->widget->hide();
    old->widget->setParent(nullptr);
    old->widget->deleteLater();
    old->widget = made;
}

// Clears members that point into a section about to go. The state card needs nothing here: it
// stands in every plan, and stateCard() sets its pointers anew. How It Works keeps no pointers.
void OverviewView::forget(OverviewSection kind) {
    switch (kind) {
    case OverviewSection::stateCard:
    case OverviewSection::howItWorks:
        break;
    case OverviewSection::today:
        typed_ = notTyped_ = rejected_ = nullptr;
        break;
    case OverviewSection::connectedDevices:
        connectedRows_.clear();
        connectedTexts_.clear();
        break;
    case OverviewSection::output:
        outputSettings_.reset();
        outputNote_.reset();
        changeOutput_ = nullptr;
        note_ = nullptr;
        break;
    case OverviewSection::recentScans:
        showAll_ = nullptr;
        recentEmpty_ = nullptr;
        recentRows_.reset();
        break;
    }
}

QWidget* OverviewView::make(OverviewSection kind) {
    switch (kind) {
    case OverviewSection::stateCard:
        return stateCard();
    case OverviewSection::howItWorks:
        return howItWorksSection();
    case OverviewSection::today:
        return todaySection();
    case OverviewSection::connectedDevices:
        return connectedSection(controller_.connectedDevices());
    case OverviewSection::output:
        return outputSection();
    case OverviewSection::recentScans:
        return recentScansSection();
    }
    return new QWidget(column_);
}

void OverviewView::update(OverviewSection kind) {
    switch (kind) {
    case OverviewSection::stateCard:
        // Compares every field of the action. Waiting to ready keeps Pause and so the card, with
        // badge and texts refreshed; ready to paused turns Pause into Resume and builds a new
        // card.
        if (plan_.action != shownAction_) {
            // Pause pressed by keyboard becomes Resume: the focus stays on it, and a reader
            // hears the new label with the state it describes.
            const bool hadFocus = stateButton_ != nullptr && stateButton_->hasFocus();
            // Moves stateButton_ to the new card, which is why the focus was read before it. If
            // the new action has no button, stateButton_ is null and replace() sets no focus.
            QWidget* card = stateCard();
            replace(kind, card, hadFocus ? stateButton_ : nullptr);
        }
        showState();
        break;
    case OverviewSection::howItWorks:
        break;
    case OverviewSection::today:
        showToday();
        break;
    case OverviewSection::connectedDevices: {
        const std::vector<TrustedDevice> connected = controller_.connectedDevices();
        // Must be put together just as connectedSection() fills connectedRows_, label then version
        // for each device, or the two would differ at each render. Comparing the texts shown
        // rather than the devices spares a rebuild when other fields change.
        std::vector<QString> rows;
        for (const TrustedDevice& device : connected) {
            rows.push_back(deviceLabel(device));
            rows.push_back(versionSummary(device).value_or(QString()));
        }
        if (rows != connectedRows_) {
            // connectedSection() appends to connectedRows_ and connectedTexts_, so the old lines
            // must be gone first.
            forget(kind);
            replace(kind, connectedSection(connected));
        }
        break;
    }
    case OverviewSection::output:
        // Compares with what outputSection() last drew from; that method stores both values
        // itself, so no forget() is needed. The whole settings are compared, so a change unrelated
        // to output rebuilds the card too.
        if (controller_.settings() != outputSettings_ || plan_.inputMethodNote != outputNote_) {
            replace(kind, outputSection());
        }
        break;
    case OverviewSection::recentScans:
        showRecent();
        break;
    }
}

// `content` is handed to the frame, so deleting the frame deletes it as well. The header made here
// is what sectionTitles() looks for.
QWidget* OverviewView::section(const QString& title, QWidget* content, QWidget* trailing) {
    auto* frame = new QWidget(column_);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(new SectionHeader(title, trailing, frame));
    content->setParent(frame);
    layout->addWidget(content);
    return frame;
}

// Builds the card for plan_.action with empty texts; showState() must follow to fill them, as
// update() sees to. Both pointers are cleared first because a card has either a hint or a button,
// and the other one would still lead into the old card.
QWidget* OverviewView::stateCard() {
    hint_ = nullptr;
    stateButton_ = nullptr;
    shownAction_ = plan_.action;
    auto* card = new Card(20, column_);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    card->contentLayout()->addLayout(row);

    const OverviewBadge look = overviewBadge(controller_.overviewState(), controller_.typingAccess());
    badge_ = new StatusBadge(look.symbol, tintColor(look.tint, palette()), 44, look.pulses, card);
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = plainLabel(QString(), TextStyle::title2, card);
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    message_ = plainLabel(QString(), TextStyle::callout, card, true);
    message_->setWordWrap(true);
    texts->addWidget(title_);
    texts->addWidget(message_);
    row->addLayout(texts, 1);

    const StateAction& action = plan_.action;
    if (action.command == StateCommand::none) {
        // What to do instead of a button, read right after the message and drawn like it.
        texts->addSpacing(4);
        hint_ = plainLabel(action.hint, TextStyle::callout, card, true);
        hint_->setWordWrap(true);
        texts->addWidget(hint_);
        return card;
    }
    row->addSpacing(12);
    auto* button = new QPushButton(action.label, card);
    if (!action.symbol.isEmpty()) {
        button->setIcon(SymbolIcons::icon(action.symbol));
        button->setMinimumWidth(96);
    }
    if (action.prominent) {
        makeProminent(*button);
    } else {
        button->setAutoDefault(false);
    }
    if (!action.help.isEmpty()) {
        setPlainToolTip(*button, action.help);
    }
    button->setMinimumHeight(32);
    // The slot reads plan_.action when clicked, not the action this button was made for; update()
    // keeps the two alike by rebuilding the card when they differ.
    connect(button, &QPushButton::clicked, this, &OverviewView::runStateAction);
    stateButton_ = button;
    row->addWidget(button, 0, Qt::AlignVCenter);
    return card;
}

// Refreshes what can change while the button stays the same. The title and message are set before
// the button's description, which is put together from their texts.
void OverviewView::showState() {
    const OverviewState state = controller_.overviewState();
    const OverviewBadge look = overviewBadge(state, controller_.typingAccess());
    badge_->setLook(look.symbol, tintColor(look.tint, palette()), look.pulses);
    setPlainText(*title_, overviewTitle(state, controller_.typingAccess()));
    setPlainText(*message_,
                 overviewMessage(state, static_cast<std::int64_t>(controller_.connectedDevices().size()),
                                 controller_.typingAccess(), sessionPortalDialog()));
    if (stateButton_ != nullptr) {
        // The card's texts are no control's; the button is where a reader's user is.
        stateButton_->setAccessibleDescription(
            stateButtonDescription(title_->text(), message_->text(), plan_.action.help));
    }
}

// An operation can change the controller, and a signal from it can replace the very card whose
// button was clicked; deleteLater() in replace() keeps the old button alive until the click is
// over.
void OverviewView::runStateAction() {
    switch (plan_.action.command) {
    case StateCommand::restartReceiver:
        // Nothing here waits: the card follows the controller's state when it changes.
        controller_.restartReceiver();
        break;
    case StateCommand::presentPairing:
        if (services_.presentPairing) {
            services_.presentPairing();
        }
        break;
    case StateCommand::togglePause: {
        // Works on a copy and hands the whole settings back, so fields other than `paused` keep
        // their values.
        AppSettings settings = controller_.settings();
        settings.paused = !settings.paused;
        controller_.setSettings(std::move(settings));
        break;
    }
    case StateCommand::requestTyping:
        controller_.requestAccessibility();
        break;
    case StateCommand::none:
        break;
    }
}

QWidget* OverviewView::todaySection() {
    const DailyTotals& today = controller_.todayTotals();
    auto* tiles = new QWidget;
    auto* row = new QHBoxLayout(tiles);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    const QPalette& colours = palette();
    typed_ = new StatTile(today.typed, translateWithDefault("OverviewView", "overview.typed", "Typed"),
                          QStringLiteral("checkmark.circle.fill"), tintColor(Tint::accent, colours), tiles);
    notTyped_ =
        new StatTile(today.notTyped, translateWithDefault("OverviewView", "overview.notTyped", "Not typed"),
                     QStringLiteral("exclamationmark.triangle.fill"), warningOrange(), tiles);
    rejected_ =
        new StatTile(today.rejected, translateWithDefault("OverviewView", "overview.rejected", "Rejected"),
                     QStringLiteral("xmark.octagon.fill"), errorRed(), tiles);
    for (StatTile* tile : {typed_, notTyped_, rejected_}) {
        row->addWidget(tile);
    }
    return section(tr("Today"), tiles);
}

// Needs the three tiles todaySection() made. Going from 4, 1, 0 to 5, 1, 0 sets the first tile
// alone.
void OverviewView::showToday() {
    const DailyTotals& today = controller_.todayTotals();
    const auto show = [](StatTile& tile, std::int64_t value) {
        if (tile.value() != value) {
            tile.setValue(value);
        }
    };
    show(*typed_, today.typed);
    show(*notTyped_, today.notTyped);
    show(*rejected_, today.rejected);
}

QWidget* OverviewView::howItWorksSection() {
    auto* card = new Card(16);
    card->contentLayout()->setSpacing(12);
    const QString steps[] = {
        tr("Get Vantorel for iPhone from the App Store."),
        tr("Click Pair iPhone… and scan the code with your iPhone."),
        tr("Click into any app and scan. Vantorel types the code for you."),
    };
    std::int64_t number = 1;
    for (const QString& step : steps) {
        card->contentLayout()->addWidget(new NumberedStep(number++, step, card));
    }
    return section(tr("How It Works"), card);
}

// Draws the list it is given and does not ask the controller, so that update() compares and draws
// the same devices.
QWidget* OverviewView::connectedSection(const std::vector<TrustedDevice>& connected) {
    auto* card = new Card(16);
    QVBoxLayout* rows = card->contentLayout();
    rows->setSpacing(0);
    if (connected.empty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->setContentsMargins(0, 2, 0, 2);
        row->addWidget(new ConnectionDot(false, card));
        const QString nobody = tr("No iPhone connected right now");
        row->addWidget(plainLabel(nobody, TextStyle::body, card, true), 1);
        rows->addLayout(row);
        // Goes into connectedTexts_ alone: connectedRows_ stays empty and equals the empty list
        // update() makes for no devices, so the card is not rebuilt at each render.
        connectedTexts_.push_back(nobody);
        return section(tr("Connected Devices"), card);
    }
    for (std::size_t i = 0; i < connected.size(); ++i) {
        const TrustedDevice& device = connected[i];
        if (i > 0) {
            rows->addSpacing(8);
            rows->addWidget(rowDivider(card));
            rows->addSpacing(8);
        }
        auto* row = new QWidget(card);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(new ConnectionDot(true, row));
        const QString label = deviceLabel(device);
        line->addWidget(plainLabel(label, TextStyle::body, row), 1);
        const std::optional<QString> detail = versionSummary(device);
        if (detail) {
            line->addWidget(plainLabel(*detail, TextStyle::callout, row, true));
        }
        row->setAccessibleName(tr("%1, connected").arg(label));
        rows->addWidget(row);
        connectedTexts_.push_back(label);
        connectedRows_.push_back(label);
        // A missing version is kept as an empty string, so each device takes two places, as in
        // update().
        connectedRows_.push_back(detail.value_or(QString()));
    }
    return section(tr("Connected Devices"), card);
}

QWidget* OverviewView::outputSection() {
    auto* card = new Card(16);
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(12);
    // In seconds; dividing by 1000.0 keeps the fraction, so 1500 ms gives 1.5. Read when the card
    // is built, so the preview does not run on with the clock.
    const double now =
        services_.now ? services_.now() : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    outputSettings_ = controller_.settings();
    outputNote_ = plan_.inputMethodNote;
    // update() rebuilds without forget(), so the old card's label must be let go here in case
    // there is no note now.
    note_ = nullptr;
    const OutputPreview preview = OutputPreview::make(*outputSettings_, std::nullopt, now);
    const bool failed = std::holds_alternative<OutputRenderError>(preview.kind);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(
        failed ? symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), warningOrange(), 16, card)
               : symbolLabel(QStringLiteral("keyboard"), secondaryText(palette()), 16, card),
        0, Qt::AlignTop);
    line->addWidget(new OutputPreviewText(preview, TextStyle::callout, card), 1);
    content->addLayout(line);
    if (plan_.inputMethodNote) {
        content->addWidget(rowDivider(card));
        auto* noteLine = new QHBoxLayout;
        noteLine->setSpacing(8);
        noteLine->addWidget(symbolLabel(QStringLiteral("character.cursor.ibeam"), warningOrange(), 16, card),
                            0, Qt::AlignTop);
        note_ = plainLabel(*plan_.inputMethodNote, TextStyle::callout, card);
        note_->setWordWrap(true);
        noteLine->addWidget(note_, 1);
        content->addLayout(noteLine);
    }
    auto* change = new AccentLinkButton(tr("Change…"));
    connect(change, &AccentLinkButton::clicked, this,
            [this] { controller_.showSettings(SettingsTab::output); });
    changeOutput_ = change;
    return section(tr("Output"), card, change);
}

// Builds the frame with no rows; showRecent() fills it and chooses between the rows and the empty
// text.
QWidget* OverviewView::recentScansSection() {
    auto* showAll = new AccentLinkButton(tr("Show All"));
    connect(showAll, &AccentLinkButton::clicked, this, [this] {
        if (controller_.sidebarSelection() != SidebarItem::log) {
            controller_.setSidebarSelection(SidebarItem::log);
        }
    });
    showAll_ = showAll;

    auto* card = new Card(16);
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(0);
    recentEmpty_ =
        plainLabel(tr("No scans yet. Scans from your iPhone appear here."), TextStyle::body, card, true);
    recentEmpty_->setContentsMargins(0, 2, 0, 2);
    recentEmpty_->setWordWrap(true);
    content->addWidget(recentEmpty_);
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    content->addLayout(rows);
    // The callback must return a RecentScanRow, because showRecent() casts the rows to that type
    // unchecked.
    recentRows_ =
        std::make_unique<RecentRows>(*rows, [this](const LogEntry& entry) { return recentScanRow(entry); });
    return section(tr("Recent Scans"), card, showAll);
}

namespace {

// A recent scan's line, with the divider above it that every row but the first shows.
class RecentScanRow final : public QWidget {
  public:
    // The divider sits in a widget of its own with its 7 pixel margins. Hidden widgets take no
    // room in a layout, so hiding it removes the line and the space around it, and the first row
    // gets no gap above.
    explicit RecentScanRow(QWidget* parent = nullptr) : QWidget(parent), divider_(new QWidget(this)) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        auto* around = new QVBoxLayout(divider_);
        around->setContentsMargins(0, 7, 0, 7);
        around->addWidget(rowDivider(divider_));
        stack->addWidget(divider_);
        line_ = new QWidget(this);
        line_->setObjectName(QStringLiteral("recentScan"));
        stack->addWidget(line_);
    }
    QWidget* line() const { return line_; }
    void setDivided(bool divided) { divider_->setVisible(divided); }

  private:
    QWidget* divider_;
    QWidget* line_ = nullptr;
};

} // namespace

QWidget* OverviewView::recentScanRow(const LogEntry& entry) {
    auto* row = new RecentScanRow;
    auto* line = new QHBoxLayout(row->line());
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    QLabel* time = plainLabel(recentScanTime(entry.date), TextStyle::callout, row->line(), true);
    // Each row has its own layout; fixed minimums here and for the result line up the columns as
    // long as the texts fit within them.
    time->setMinimumWidth(64);
    line->addWidget(time);
    line->addWidget(new CodeText(entry.code, TextStyle::callout, true, row->line()), 1);
    line->addWidget(
        plainLabel(QString::fromStdString(entry.deviceName), TextStyle::callout, row->line(), true));
    auto* result = new ResultLabel(row->line());
    result->setEntry(entry);
    result->setFont(textStyleFont(TextStyle::callout));
    result->setMinimumWidth(96);
    line->addWidget(result);
    return row;
}

// With an empty log the section can still stand, when devices are paired: the empty text shows and
// Show All is disabled. The dividers are set after the rows are updated, because a new scan on top
// turns the former first row into the second, which needs one.
void OverviewView::showRecent() {
    const std::vector<LogEntry>& log = controller_.recentLog();
    showAll_->setEnabled(!log.empty());
    recentEmpty_->setVisible(log.empty());
    recentRows_->show(log, recentScanRows);
    for (std::size_t i = 0; i < recentRows_->size(); ++i) {
        static_cast<RecentScanRow*>(recentRows_->widget(i))->setDivided(i > 0);
    }
}

} // namespace vantorel
