/*
 * Builds the settings page that shows how phones can reach this computer, and offers a restart of
 * the receiver. The constructor lays out the rows once and reads the two names. A group of
 * controller signals then leads to render(), which reads the status, addresses and port afresh and
 * rebuilds the address lines. The restart button calls a supplied service and changes nothing on
 * the page directly; the page follows when the controller reports a change.
 */
#include "app/ui/settings/NetworkSettingsView.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/settings/SettingsTexts.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantorel {

// The receiver's state as a small filled circle; the text beside it says the same.
class StatusDot final : public QWidget {
  public:
    explicit StatusDot(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(8, 8); }
    void setColour(const QColor& colour) {
        // Storing the colour does not repaint by itself; update() schedules the paint event that
        // uses it.
        colour_ = colour;
        update();
    }
    QColor colour() const { return colour_; }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With a pen set, an outline would be drawn around the fill and show clearly at this small
        // size.
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour_);
        painter.drawEllipse(QRectF(rect()));
    }

  private:
    // An invalid colour until the first render() sets it, which happens before the view's
    // constructor returns.
    QColor colour_;
};

namespace {

// Returns a label without a parent, so the caller must place it in a layout or give it a parent
// that will delete it. Plain text keeps names and addresses from being read as markup.
QLabel* valueLabel() {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

} // namespace

NetworkSettingsView::NetworkSettingsView(ReceiverController& controller, SettingsServices services,
                                         QWidget* parent)
    : SettingsForm(parent), controller_(controller), services_(std::move(services)) {
    first_ = addSection();

    auto* statusRow = new QWidget;
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    // The stretch takes the spare width and pushes the dot and its text to the right edge, in line
    // with the other values.
    statusLayout->addStretch(1);
    dot_ = new StatusDot;
    statusLayout->addWidget(dot_, 0, Qt::AlignVCenter);
    status_ = new QLabel;
    status_->setTextFormat(Qt::PlainText);
    statusLayout->addWidget(status_);
    first_->addRow(tr("Receiver"), statusRow);

    addresses_ = new QWidget;
    addressLines_ = new QVBoxLayout(addresses_);
    addressLines_->setContentsMargins(0, 0, 0, 0);
    addressLines_->setSpacing(2);
    first_->addRow(tr("Addresses"), addresses_);
    // The note is always part of the form; render() decides whether its row is visible.
    noAddressNote_ = new SettingsNote(
        tr("This network gives this computer no local IP address. Your iPhone can still find "
           "it automatically on the same Wi-Fi or through Personal Hotspot."));
    first_->addRow(noAddressNote_);

    port_ = valueLabel();
    first_->addRow(tr("Port"), port_);
    serviceName_ = valueLabel();
    // Read once here, as is the computer name below; render() leaves both labels alone.
    setPlainText(*serviceName_, QString::fromStdString(controller_.serviceName()));
    first_->addRow(tr("mDNS name"), serviceName_);
    computerName_ = valueLabel();
    setPlainText(*computerName_, QString::fromStdString(controller_.computerName()));
    first_->addRow(tr("Computer name"), computerName_);
    addFooter(tr(
        "Your iPhone finds this computer by its mDNS name on the local network. Each paired iPhone shows the "
        "computer name."));

    // No direct Wi-Fi link of the peer-to-peer kind exists on Linux, so its switch is not
    // shown; the stored choice stays as it is.
    QFormLayout* second = addSection();
    auto* restartRow = new QWidget;
    auto* restartLayout = new QHBoxLayout(restartRow);
    restartLayout->setContentsMargins(0, 0, 0, 0);
    restart_ = new QPushButton(tr("Restart Receiver"));
    restartLayout->addWidget(restart_);
    restartLayout->addStretch(1);
    second->addRow(restartRow);
    addFooter(
        tr("The receiver runs while an iPhone is paired or a pairing code is showing. After you remove an "
           "iPhone, it also runs until that iPhone has been told."));

    connect(restart_, &QPushButton::clicked, this, [this] {
        // The callback is optional, and calling an empty std::function would throw, so a click
        // without one does nothing.
        if (services_.restartReceiver) {
            services_.restartReceiver();
        }
    });

    // All of these signals share one type, so one list can hold them. Each leads to a full
    // render(), so no handler has to know which part of the page depends on which signal.
    for (auto signal :
         {&ReceiverController::receiverStatusChanged, &ReceiverController::localNetworkBlockedChanged,
          &ReceiverController::networkAddressesChanged, &ReceiverController::networkHasNoLocalAddressChanged,
          &ReceiverController::settingsChanged, &ReceiverController::devicesChanged,
          &ReceiverController::pairingChanged}) {
        connect(&controller_, signal, this, &NetworkSettingsView::render);
    }
    render();
}

// Reads the colour back from the dot, so it reports what is painted rather than working it out a
// second time.
QColor NetworkSettingsView::statusColour() const {
    return dot_->colour();
}

// Looks at direct children only, and returns a list of its own, so render() can delete the labels
// while walking through it.
QList<QLabel*> NetworkSettingsView::addressLabels() const {
    return addresses_->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
}

void NetworkSettingsView::render() {
    const ReceiverStatusText status =
        receiverStatusText(controller_.receiverStatus(), controller_.localNetworkBlocked());
    status_->setText(status.text);
    // The secondary tint is drawn in the tertiary text colour; other tints go through tintColor().
    // Both depend on the palette in force at this call.
    dot_->setColour(status.tint == Tint::secondary ? tertiaryText(palette())
                                                   : tintColor(status.tint, palette()));

    // The old lines are deleted at once rather than with deleteLater(), so addressLabels() never
    // returns stale labels beside the new ones. Deleting a label also takes it out of the layout.
    for (QLabel* line : addressLabels()) {
        delete line;
    }
    const auto& addresses = controller_.networkAddresses();
    // Both conditions are needed: once a single address is listed the note stays hidden, whatever
    // the controller's flag says.
    const bool noLocal = addresses.empty() && controller_.networkHasNoLocalAddress();
    if (addresses.empty()) {
        auto* line = valueLabel();
        // Being a child of addresses_ is what lets addressLabels() find the line and the next
        // render() remove it.
        line->setParent(addresses_);
        line->setText(noAddressText(controller_.networkHasNoLocalAddress()));
        setForeground(*line, secondaryText(palette()));
        addressLines_->addWidget(line);
    } else {
        for (const std::string& address : addresses) {
            auto* line = valueLabel();
            line->setParent(addresses_);
            setPlainText(*line, QString::fromStdString(address));
            // Lets the user select and copy an address by mouse or keyboard; the placeholder line
            // above does not get this.
            line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            addressLines_->addWidget(line);
        }
    }
    first_->setRowVisible(noAddressNote_, noLocal);

    port_->setText(receiverPortText(controller_.receiverStatus()));
    // With no need for a running receiver there is nothing to restart, so the button is greyed
    // out.
    restart_->setEnabled(controller_.needsReceiver());
}

} // namespace vantorel
