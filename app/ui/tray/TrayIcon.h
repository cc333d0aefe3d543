#pragma once

#include "app/ui/tray/MenuBarView.h"

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class QSystemTrayIcon;

namespace vantorel {

class ReceiverController;
class TextClipboard;
class TrayHost;

// The tray item: its icon follows the controller's state and flash, and a click opens the
// panel beside it. Without a tray on the desktop the app says so once and lives on without
// it, so closing the last window never quits; the icon comes and goes with the desktop's tray.
class TrayIcon final : public QObject {
    Q_OBJECT

  public:
    // `noTray` runs once when the desktop has no tray, so the app can show its main window.
    TrayIcon(ReceiverController& controller, TrayHost& host, MenuBarCommands commands,
             std::shared_ptr<TextClipboard> clipboard, std::function<void()> noTray,
             QObject* parent = nullptr);
    ~TrayIcon() override;

    bool isShown() const;
    // The symbol the icon shows now.
    const QString& symbol() const { return symbol_; }
    MenuBarView& panel() { return *panel_; }
    void togglePanel();

  private:
    void update();
    void makeIcon();
    void followHost(bool present);
    void focusOnceActive();
    void focusFirstControl();

    ReceiverController& controller_;
    std::unique_ptr<MenuBarView> panel_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    QString symbol_;
    QMetaObject::Connection activeWait_;
    QTimer neverActive_;
};

} // namespace vantorel
