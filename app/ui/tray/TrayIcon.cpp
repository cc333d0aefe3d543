#include "app/ui/tray/TrayIcon.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/tray/MenuBarLabel.h"
#include "app/ui/tray/TrayHost.h"
#include "core/base/Log.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

namespace vantorel {
namespace {

const Logger& logger() {
    static const Logger tray("dev.uzuvazi.vidurido.mac", "tray");
    return tray;
}

} // namespace

TrayIcon::TrayIcon(ReceiverController& controller, TrayHost& host, MenuBarCommands commands,
                   std::shared_ptr<TextClipboard> clipboard, std::function<void()> noTray, QObject* parent)
    : QObject(parent), controller_(controller),
      panel_(std::make_unique<MenuBarView>(controller, std::move(commands), std::move(clipboard))) {
    // The receiver keeps running with every window closed; the tray or the main window brings
    // it back.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    panel_->setWindowFlags(Qt::Popup);
    neverActive_.setSingleShot(true);
    neverActive_.setInterval(1000);
    connect(&neverActive_, &QTimer::timeout, this, [this] {
        disconnect(activeWait_);
        focusFirstControl();
    });

    for (auto signal :
         {&ReceiverController::menuBarFlashChanged, &ReceiverController::settingsChanged,
          &ReceiverController::devicesChanged, &ReceiverController::connectedHostsChanged,
          &ReceiverController::receiverStatusChanged, &ReceiverController::localNetworkBlockedChanged,
          &ReceiverController::accessibilityTrustedChanged}) {
        connect(&controller_, signal, this, &TrayIcon::update);
    }
    connect(&host, &TrayHost::presenceChanged, this, [this, &host](bool present) {
        if (present && tray_ == nullptr) {
            logger().notice(host.presentKind() == TrayHost::Kind::statusNotifier
                                ? "A StatusNotifier host appeared; the icon is shown there."
                                : "An XEmbed tray appeared; the icon is shown there.");
            host.settle();
        }
        followHost(present);
    });
    update();

    if (!host.isPresent()) {
        logger().notice("The desktop has no tray; a closed main window stays in the taskbar.");
        controller_.setTrayIconShown(false);
        if (noTray) {
            noTray();
        }
        return;
    }
    host.settle();
    makeIcon();
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::isShown() const {
    return tray_ != nullptr && tray_->isVisible();
}

void TrayIcon::makeIcon() {
    tray_ = std::make_unique<QSystemTrayIcon>();
    tray_->setToolTip(MenuBarLabel::toolTip());
    tray_->setIcon(MenuBarLabel::icon(symbol_));
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) {
            togglePanel();
        }
    });
    tray_->show();
    controller_.setTrayIconShown(true);
}

void TrayIcon::followHost(bool present) {
    if (present && tray_ == nullptr) {
        makeIcon();
    } else if (!present && tray_ != nullptr) {
        logger().notice("The tray went away; a closed main window stays in the taskbar.");
        panel_->hide();
        tray_.reset();
        controller_.setTrayIconShown(false);
    }
}

void TrayIcon::update() {
    const QString symbol = MenuBarLabel::iconSymbol(controller_.menuBarFlash(), controller_.overviewState());
    if (symbol == symbol_) {
        return;
    }
    symbol_ = symbol;
    if (tray_ != nullptr) {
        tray_->setIcon(MenuBarLabel::icon(symbol));
    }
}

void TrayIcon::togglePanel() {
    if (panel_->isVisible()) {
        panel_->hide();
        return;
    }
    panel_->adjustSize();
    // Beside the icon where the tray tells where it is, else under the pointer, on screen.
    QRect anchor = tray_ != nullptr ? tray_->geometry() : QRect();
    if (!anchor.isValid()) {
        anchor = QRect(QCursor::pos(), QSize(1, 1));
    }
    QScreen* screen = QGuiApplication::screenAt(anchor.center());
    const QRect area = screen != nullptr ? screen->availableGeometry() : QRect(QPoint(0, 0), panel_->size());
    QPoint topLeft(anchor.center().x() - panel_->width() / 2, anchor.bottom() + 4);
    if (topLeft.y() + panel_->height() > area.bottom()) {
        topLeft.setY(anchor.top() - 4 - panel_->height());
    }
    topLeft.setX(std::clamp(topLeft.x(), area.left(), std::max(area.left(), area.right() - panel_->width())));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), std::max(area.top(), area.bottom() - panel_->height())));
    panel_->move(topLeft);
    panel_->show();
    panel_->activateWindow();
    focusOnceActive();
}

void TrayIcon::focusOnceActive() {
    // A control focused before its window is active is said first, and the window after it, as
    // if the focus had gone back out: the focus comes once the window has the keyboard.
    disconnect(activeWait_);
    neverActive_.stop();
    QWindow* window = panel_->windowHandle();
    if (window == nullptr || QGuiApplication::focusWindow() == window) {
        focusFirstControl();
        return;
    }
    activeWait_ = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this, window](QWindow* now) {
        if (now != window) {
            return;
        }
        disconnect(activeWait_);
        neverActive_.stop();
        // After the window's own news of it.
        QTimer::singleShot(0, this, [this] { focusFirstControl(); });
    });
    // A desktop that never hands the panel the keyboard still gets its control focused.
    neverActive_.start();
}

void TrayIcon::focusFirstControl() {
    if (!panel_->isVisible()) {
        return;
    }
    // Opened by the keyboard (a tray host's Enter, a menu), nothing inside would have the focus:
    // a screen reader says only the window, and Space does nothing until Tab. The first control
    // takes it, as in a menu, whatever had it when the panel last closed.
    for (QWidget* widget = panel_->nextInFocusChain(); widget != panel_.get();
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled() &&
            widget->isVisibleTo(panel_.get())) {
            widget->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
}

} // namespace vantorel
