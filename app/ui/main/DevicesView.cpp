/*
 * Shows the controller's devices as a scrolling card of rows, or a pairing prompt when there are
 * none. Changes to the devices or connections lead to render(), which throws the old rows away and
 * builds new ones. Between such events a repeating one-minute task refreshes just the relative
 * times. Row signals come back here, where a flip is stored before it is broadcast and a removal
 * is confirmed before it is handed to the services.
 */
#include "app/ui/main/DevicesView.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/Card.h"
#include "app/ui/kit/ConfirmationDialog.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/main/DeviceRow.h"
#include "app/ui/main/DevicesPresenter.h"
#include "app/ui/main/MainStyle.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantorel {

DevicesView::DevicesView(ReceiverController& controller, const MainWindowServices& services, QWidget* parent)
    : QWidget(parent), controller_(controller), services_(services), pages_(new QStackedWidget(this)),
      list_(new QWidget) {
    setWindowTitle(tr("Devices"));

    auto* listColumn = new QVBoxLayout(list_);
    listColumn->setContentsMargins(24, 24, 24, 24);
    listColumn->setSpacing(10);
    auto* card = new Card(16, list_);
    rowsLayout_ = card->contentLayout();
    rowsLayout_->setSpacing(0);
    listColumn->addWidget(card);
    auto* footer =
        new SettingsNote(tr("Turning an iPhone off keeps it paired. Its new scans wait on that iPhone "
                            "and are typed after you turn it on again."),
                         list_);
    footer->setContentsMargins(16, 0, 16, 0);
    listColumn->addWidget(footer);
    listColumn->addStretch(1);
    auto* scroll = new QScrollArea(pages_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Tab goes to the controls inside: the area itself would be an unmarked, unnamed stop.
    scroll->setFocusPolicy(Qt::NoFocus);
    // list_ was created without a parent, and the scroll area takes ownership of it here.
    scroll->setWidget(list_);

    // The order matters: the empty state becomes index 0 and the list index 1, and render() and
    // showsEmptyState() rely on those numbers.
    pages_->addWidget(emptyState());
    pages_->addWidget(scroll);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages_);

    connect(&controller_, &ReceiverController::devicesChanged, this, &DevicesView::render);
    connect(&controller_, &ReceiverController::connectedHostsChanged, this, &DevicesView::render);
    // Needs the card's layout and both stacked pages in place, so it comes after the construction
    // above.
    render();
    followTheClock();
}

// Seconds since 1970 with a fraction. A clock supplied by the services takes precedence over the
// system clock, and the rows get their time from here alone.
double DevicesView::now() const {
    return services_.now ? services_.now() : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void DevicesView::followTheClock() {
    // "Last seen 5 minutes ago" grows older with no event to tell the page.
    if (const std::shared_ptr<Scheduler>& scheduler = controller_.scheduler()) {
        // Without a scheduler the relative times are refreshed only when render() runs. The handle
        // sits in a member, and each run queues the call that schedules the next one.
        clockTick_ = scheduler->schedule(std::chrono::minutes(1), [this] {
            for (DeviceRow* row : rows_) {
                row->showStatusAt(now());
            }
            // The next tick once this one is done: replacing a task cancels it.
            QMetaObject::invokeMethod(this, &DevicesView::followTheClock, Qt::QueuedConnection);
        });
    }
}

bool DevicesView::showsEmptyState() const {
    return pages_->currentIndex() == 0;
}

QWidget* DevicesView::emptyState() {
    auto* page = new QWidget(pages_);
    auto* column = new QVBoxLayout(page);
    column->addStretch(1);
    QLabel* symbol = symbolLabel(QStringLiteral("iphone"), secondaryText(palette()), 40, page);
    column->addWidget(symbol);
    QLabel* title = plainLabel(tr("No iPhone Paired"), TextStyle::title2, page);
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    QLabel* description =
        plainLabel(tr("Pair your iPhone to type its scans on this computer."), TextStyle::body, page, true);
    description->setAlignment(Qt::AlignCenter);
    description->setWordWrap(true);
    column->addWidget(description);
    column->addSpacing(8);
    auto* pair = new QPushButton(tr("Pair iPhone…"), page);
    makeProminent(*pair);
    pair->setMinimumHeight(32);
    connect(pair, &QPushButton::clicked, this, [this] {
        // The service is optional; without it the click does nothing.
        if (services_.presentPairing) {
            services_.presentPairing();
        }
    });
    column->addWidget(pair, 0, Qt::AlignHCenter);
    column->addStretch(1);
    emptyPair_ = pair;
    return page;
}

// Rebuilds the list from scratch instead of comparing old and new. Pointers taken from rows() are
// therefore good only until the next call.
void DevicesView::render() {
    // Rows go once the event that asked for this is done: one of their switches may have.
    for (QWidget* old : rowWidgets_) {
        rowsLayout_->removeWidget(old);
        old->hide();
        old->setParent(nullptr);
        old->deleteLater();
    }
    // rowWidgets_ holds rows and dividers, rows_ the rows alone. Both are cleared together, or the
    // clock tick would go on calling rows that have been deleted.
    rowWidgets_.clear();
    rows_.clear();

    const std::vector<TrustedDevice>& devices = controller_.devices();
    pages_->setCurrentIndex(devices.empty() ? 0 : 1);
    // Read once, so that the rows of one pass measure their age from the same moment.
    const double now = this->now();
    const auto& hosts = controller_.connectedHosts();
    for (const TrustedDevice& device : devices) {
        // A divider goes before each row except the first. Three devices give three rows and two
        // dividers, so five entries in rowWidgets_.
        if (!rows_.empty()) {
            auto* divider = new QWidget(list_);
            auto* line = new QVBoxLayout(divider);
            line->setContentsMargins(40, 6, 0, 6);
            line->addWidget(rowDivider(divider));
            rowsLayout_->addWidget(divider);
            rowWidgets_.push_back(divider);
        }
        auto* row = new DeviceRow(device, hosts.contains(device.id()), now, list_);
        // The row is also the sender, so the captured pointer cannot be used after the row is
        // gone: its connection ends with it.
        connect(row, &DeviceRow::enableToggled, this,
                [this, row](bool enabled) { setDeviceEnabled(*row, enabled); });
        // Captures the device by value. The loop's reference points into the controller's list,
        // which may change before the user picks the action or while the question is open.
        connect(row, &DeviceRow::removeRequested, this, [this, device] { requestRemoval(device); });
        rowsLayout_->addWidget(row);
        rowWidgets_.push_back(row);
        rows_.push_back(row);
    }
}

// The value is stored first and broadcast afterwards, so connected phones are not told of a change
// that failed to save. The row stays usable throughout even if render() runs meanwhile, because
// old rows are deleted later from the event loop.
void DevicesView::setDeviceEnabled(DeviceRow& row, bool enabled) {
    try {
        controller_.deviceStore().setEnabled(row.device().id(), enabled);
    } catch (const std::exception& error) {
        // Nothing was stored, so nothing is told; the switch goes back to what is.
        row.showStoredValue();
        if (services_.showSaveFailedAlert) {
            services_.showSaveFailedAlert(error);
        }
        return;
    }
    // With no server running there is nobody to tell, and the stored value is enough.
    if (const auto& server = controller_.server()) {
        server->broadcastState();
    }
}

void DevicesView::requestRemoval(const TrustedDevice& device) {
    // Held in the member while the dialog is open, so deviceToRemove() can report which phone the
    // question is about.
    deviceToRemove_ = device;
    const bool confirmed = ConfirmationDialog::confirm(
        this, removalTitle(deviceToRemove_),
        tr("The iPhone can no longer send scans to this computer. To use it again, pair it again."),
        tr("Remove"));
    // Copied out and cleared before the removal starts, so nothing is pending by the time
    // removeDevice runs, whatever the answer was.
    const TrustedDevice chosen = *deviceToRemove_;
    deviceToRemove_.reset();
    if (confirmed && services_.removeDevice) {
        services_.removeDevice(chosen);
    }
}

} // namespace vantorel
