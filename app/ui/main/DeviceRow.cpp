/*
 * Builds the widget for one paired device from its own copy of the record, then keeps the status
 * text current. The constructor lays everything out once. Afterwards just the status text and the
 * switch position change in place, so a changed record or connection takes a new row to show. A
 * flip of the switch or a chosen removal goes out as a signal and leaves the copied record as it
 * was.
 */
#include "app/ui/main/DeviceRow.h"

#include "app/ui/kit/ConnectionDot.h"
#include "app/ui/kit/DeviceTexts.h"
#include "app/ui/kit/KeyboardMenuStart.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Switch.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/main/DevicesPresenter.h"
#include "app/ui/main/MainStyle.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantorel {

DeviceRow::DeviceRow(TrustedDevice device, bool isConnected, double now, QWidget* parent)
    : QWidget(parent), device_(std::move(device)), connected_(isConnected) {
    const QString label = deviceLabel(device_);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);

    // Worked out once from the record, so the icon keeps this colour until a new row is built,
    // even if the switch is flipped.
    const QColor iconColour =
        device_.enabled ? palette().color(QPalette::Highlight) : secondaryText(palette());
    QLabel* icon = symbolLabel(QStringLiteral("iphone"), iconColour, 22, this);
    icon->setFixedWidth(28);
    // symbolLabel() names the label after its symbol. The name is cleared here because the text
    // block beside it already speaks for the device.
    icon->setAccessibleName(QString());
    row->addWidget(icon);

    auto* texts = new QWidget(this);
    texts_ = texts;
    auto* textColumn = new QVBoxLayout(texts);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(3);
    label_ = plainLabel(label, TextStyle::headline, texts);
    textColumn->addWidget(label_);
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(6);
    statusLine->addWidget(new ConnectionDot(isConnected, texts));
    status_ = plainLabel(deviceStatusText(device_, isConnected, now), TextStyle::callout, texts, true);
    statusLine->addWidget(status_, 1);
    textColumn->addLayout(statusLine);
    // Screen readers get the label and the status as one phrase. showStatusAt() rebuilds it in the
    // same form, so the two must change together.
    texts->setAccessibleName(label + QStringLiteral(", ") + status_->text());
    row->addWidget(texts, 1);
    row->addSpacing(12);

    switch_ = new Switch(tr("Accept scans from %1").arg(label), Switch::Size::regular, this);
    setPlainToolTip(*switch_, enableSwitchHelp(device_.enabled));
    // Set before the signal is connected, so showing the initial value is not reported as a flip
    // by the user.
    switch_->setChecked(device_.enabled);
    connect(switch_, &Switch::toggled, this, &DeviceRow::enableToggled);
    row->addWidget(switch_);

    // One action serves both the button's menu and the row's context menu, so a single connection
    // covers both.
    remove_ = new QAction(tr("Remove…"), this);
    connect(remove_, &QAction::triggered, this, &DeviceRow::removeRequested);
    more_ = new QToolButton(this);
    more_->setIcon(QIcon(SymbolIcons::tinted(QStringLiteral("ellipsis.circle"), QSize(15, 15),
                                             secondaryText(palette()), devicePixelRatioF())));
    more_->setAutoRaise(true);
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    auto* menu = new QMenu(more_);
    menu->addAction(remove_);
    more_->setMenu(menu);
    KeyboardMenuStart::follow(*more_);
    more_->setAccessibleName(tr("More options for %1").arg(label));
    setPlainToolTip(*more_, tr("More options"));
    row->addWidget(more_);

    setContextMenuPolicy(Qt::ActionsContextMenu);
    addAction(remove_);
}

QString DeviceRow::labelText() const {
    return label_->text();
}

QString DeviceRow::statusText() const {
    return status_->text();
}

// Compares first, so a tick that leaves the wording unchanged touches neither the label nor the
// accessible name.
void DeviceRow::showStatusAt(double now) {
    const QString status = deviceStatusText(device_, connected_, now);
    if (status != status_->text()) {
        status_->setText(status);
        texts_->setAccessibleName(label_->text() + QStringLiteral(", ") + status);
    }
}

void DeviceRow::showStoredValue() {
    // Without the blocker, moving the switch back would emit enableToggled and ask the page to
    // store the value once more.
    const QSignalBlocker blocker(switch_);
    switch_->setChecked(device_.enabled);
}

} // namespace vantorel
