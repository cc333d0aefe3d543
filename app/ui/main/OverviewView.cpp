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
#include <QVBoxLayout>

#include <algorithm>

namespace vantorel {

OverviewView::OverviewView(ReceiverController& controller, const MainWindowServices& services,
                           QWidget* parent)
    : QWidget(parent), controller_(controller), services_(services), column_(new QWidget),
      sections_(new QVBoxLayout(column_)) {
    setWindowTitle(tr("Overview"));
    sections_->setContentsMargins(24, 24, 24, 24);
    sections_->setSpacing(24);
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
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(centred);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    for (const auto signal :
         {&ReceiverController::settingsChanged, &ReceiverController::devicesChanged,
          &ReceiverController::connectedHostsChanged, &ReceiverController::receiverStatusChanged,
          &ReceiverController::localNetworkBlockedChanged, &ReceiverController::accessibilityTrustedChanged,
          &ReceiverController::typingAccessChanged, &ReceiverController::inputSourceChanged,
          &ReceiverController::recentLogChanged, &ReceiverController::todayTotalsChanged}) {
        connect(&controller_, signal, this, &OverviewView::render);
    }
    render();
}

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
    for (QWidget* shown : shown_) {
        if (const auto* header = shown->findChild<SectionHeader*>()) {
            titles.push_back(header->title());
        }
    }
    return titles;
}

void OverviewView::render() {
    // Sections are made afresh; the old ones go once the event that asked for this is done,
    // since one of their buttons may be what asked.
    for (QWidget* old : shown_) {
        sections_->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    shown_.clear();
    hint_ = nullptr;
    stateButton_ = nullptr;
    showAll_ = nullptr;
    changeOutput_ = nullptr;
    note_ = nullptr;
    connectedTexts_.clear();
    recentRows_ = 0;

    plan_ = planOverview(OverviewFacts::of(controller_));
    for (const OverviewSection kind : plan_.sections) {
        QWidget* made = nullptr;
        switch (kind) {
        case OverviewSection::stateCard:
            made = stateCard();
            break;
        case OverviewSection::howItWorks:
            made = howItWorksSection();
            break;
        case OverviewSection::today:
            made = todaySection();
            break;
        case OverviewSection::connectedDevices:
            made = connectedSection();
            break;
        case OverviewSection::output:
            made = outputSection();
            break;
        case OverviewSection::recentScans:
            made = recentScansSection();
            break;
        }
        sections_->insertWidget(sections_->count() - 1, made);
        shown_.push_back(made);
    }
}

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

QWidget* OverviewView::stateCard() {
    const OverviewState state = controller_.overviewState();
    auto* card = new Card(20, column_);
    auto* row = new QHBoxLayout;
    row->setSpacing(16);
    card->contentLayout()->addLayout(row);

    const OverviewBadge look = overviewBadge(state);
    badge_ = new StatusBadge(look.symbol, tintColor(look.tint, palette()), 44, look.pulses, card);
    row->addWidget(badge_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    title_ = plainLabel(overviewTitle(state, controller_.typingAccess()), TextStyle::title2, card);
    QFont titleFont = title_->font();
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    message_ =
        plainLabel(overviewMessage(state, static_cast<std::int64_t>(controller_.connectedDevices().size()),
                                   controller_.typingAccess()),
                   TextStyle::callout, card, true);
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
    connect(button, &QPushButton::clicked, this, &OverviewView::runStateAction);
    stateButton_ = button;
    row->addWidget(button, 0, Qt::AlignVCenter);
    return card;
}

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
    row->addWidget(new StatTile(today.typed, translateWithDefault("OverviewView", "overview.typed", "Typed"),
                                QStringLiteral("checkmark.circle.fill"), tintColor(Tint::accent, colours),
                                tiles));
    row->addWidget(new StatTile(today.notTyped,
                                translateWithDefault("OverviewView", "overview.notTyped", "Not typed"),
                                QStringLiteral("exclamationmark.triangle.fill"), warningOrange(), tiles));
    row->addWidget(new StatTile(today.rejected,
                                translateWithDefault("OverviewView", "overview.rejected", "Rejected"),
                                QStringLiteral("xmark.octagon.fill"), errorRed(), tiles));
    return section(tr("Today"), tiles);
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

QWidget* OverviewView::connectedSection() {
    auto* card = new Card(16);
    QVBoxLayout* rows = card->contentLayout();
    rows->setSpacing(0);
    const std::vector<TrustedDevice> connected = controller_.connectedDevices();
    if (connected.empty()) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->setContentsMargins(0, 2, 0, 2);
        row->addWidget(new ConnectionDot(false, card));
        const QString nobody = tr("No iPhone connected right now");
        row->addWidget(plainLabel(nobody, TextStyle::body, card, true), 1);
        rows->addLayout(row);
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
        if (const std::optional<QString> detail = versionSummary(device)) {
            line->addWidget(plainLabel(*detail, TextStyle::callout, row, true));
        }
        row->setAccessibleName(tr("%1, connected").arg(label));
        rows->addWidget(row);
        connectedTexts_.push_back(label);
    }
    return section(tr("Connected Devices"), card);
}

QWidget* OverviewView::outputSection() {
    auto* card = new Card(16);
    QVBoxLayout* content = card->contentLayout();
    content->setSpacing(12);
    const double now =
        services_.now ? services_.now() : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const OutputPreview preview = OutputPreview::make(controller_.settings(), std::nullopt, now);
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

QWidget* OverviewView::recentScansSection() {
    const std::vector<LogEntry>& log = controller_.recentLog();
    auto* showAll = new AccentLinkButton(tr("Show All"));
    showAll->setEnabled(!log.empty());
    connect(showAll, &AccentLinkButton::clicked, this, [this] {
        if (controller_.sidebarSelection() != SidebarItem::log) {
            controller_.setSidebarSelection(SidebarItem::log);
        }
    });
    showAll_ = showAll;

    auto* card = new Card(16);
    QVBoxLayout* rows = card->contentLayout();
    rows->setSpacing(0);
    if (log.empty()) {
        QLabel* empty =
            plainLabel(tr("No scans yet. Scans from your iPhone appear here."), TextStyle::body, card, true);
        empty->setContentsMargins(0, 2, 0, 2);
        empty->setWordWrap(true);
        rows->addWidget(empty);
        return section(tr("Recent Scans"), card, showAll);
    }
    const std::size_t count = std::min(log.size(), recentScanRows);
    for (std::size_t i = 0; i < count; ++i) {
        const LogEntry& entry = log[i];
        if (i > 0) {
            rows->addSpacing(7);
            rows->addWidget(rowDivider(card));
            rows->addSpacing(7);
        }
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("recentScan"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        QLabel* time = plainLabel(recentScanTime(entry.date), TextStyle::callout, row, true);
        time->setMinimumWidth(64);
        line->addWidget(time);
        line->addWidget(new CodeText(entry.code, TextStyle::callout, true, row), 1);
        line->addWidget(plainLabel(QString::fromStdString(entry.deviceName), TextStyle::callout, row, true));
        auto* result = new ResultLabel(row);
        result->setEntry(entry);
        result->setFont(textStyleFont(TextStyle::callout));
        result->setMinimumWidth(96);
        line->addWidget(result);
        rows->addWidget(row);
        ++recentRows_;
    }
    return section(tr("Recent Scans"), card, showAll);
}

} // namespace vantorel
