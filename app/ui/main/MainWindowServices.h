#pragma once

#include <exception>
#include <functional>
#include <memory>

class QDialog;
class QMainWindow;
class QWidget;

namespace vantorel {

class ReceiverController;
class TextClipboard;
struct TrustedDevice;

// What the main window and its pages do beyond reading and writing the controller's fields.
// The app wires them to the controller's operations; each left empty takes the default named.
struct MainWindowServices {
    // The first-run welcome flow, made while the controller shows it; empty: an empty page.
    std::function<QWidget*(ReceiverController&, QWidget* parent)> makeWelcomeFlow;
    // The pairing sheet, a dialog the window opens window-modal; empty: PairingSheet.
    std::function<QDialog*(ReceiverController&, QWidget* parent)> makePairingSheet;
    // Each time the window is shown: the app reports it to the controller and stores there the
    // actions that open the main and the settings window. Empty: nothing.
    std::function<void(QMainWindow&)> windowShown;
    // The user closed the window (the controller's will-close handling). Empty: nothing.
    std::function<void()> windowWillClose;
    // Brings up pairing (the sheet, or the welcome flow's pairing step). Empty: nothing.
    std::function<void()> presentPairing;
    // Marks the phone removed and tells the receiver. Empty: nothing.
    std::function<void(const TrustedDevice&)> removeDevice;
    // A change to the paired phones could not be saved. Empty: nothing.
    std::function<void(const std::exception&)> showSaveFailedAlert;
    // Where the log page copies codes; empty: the desktop clipboard.
    std::shared_ptr<TextClipboard> clipboard;
    // Seconds since 1970, for the devices' last-seen dates; empty: the system clock.
    std::function<double()> now;
};

} // namespace vantorel
