/*
 * Lets a test prepare phones and controller state first and then open a real MainWindow on them,
 * since window() makes the window on first use. The callbacks from services() note themselves in
 * `calls`, and those for pairing and removal also change the controller or the store. A change in
 * the store comes back through its change handler as a new device list, which the window draws.
 * The fakes for storage, clipboard and server keep what reached them in public fields.
 */
#pragma once

// The main window over a controller with fakes (ControllerFixture), with the app's operations
// played the way the controller does them and every call recorded.

#include "app/ui/log/TextClipboard.h"
#include "app/ui/main/MainWindow.h"

#include "app/controller/controller/ControllerFixture.h"
#include "protocol/receiver/ReceiverConfiguration.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace vantorel::testing {

// Keeps copied texts in order and leaves the desktop's own clipboard alone.
class FakeTextClipboard final : public TextClipboard {
  public:
    void setText(const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

// Refuses every save while `failing` is set, as a locked keychain does.
class SwitchableDeviceStorage final : public DeviceStorage {
  public:
    std::vector<TrustedDevice> load() override { return devices; }
    // Throws before it assigns, so a refused save leaves the earlier list whole.
    void save(const std::vector<TrustedDevice>& list) override {
        if (failing) {
            throw std::runtime_error("keychain locked");
        }
        devices = list;
    }
    std::vector<TrustedDevice> devices;
    bool failing = false;
};

// Does no networking: start() reports a default result before it returns, and isRunning() stays
// false even then. Only broadcastState() leaves a trace.
class CountingServer final : public ReceiverServing {
  public:
    void start(std::function<void(StartResult)> done) override { done(StartResult{}); }
    void stop() override {}
    bool isRunning() const override { return false; }
    PairingOffer makePairingPayload(std::vector<std::string>, double) override { return {}; }
    void cancelPairing() override {}
    void broadcastState() override { ++broadcasts; }
    // Configuration changes and removals are not what these tests watch.
    void updateConfiguration(const std::function<void(ReceiverConfiguration&)>&) override {}
    void removeDevice(std::span<const std::uint8_t>) override {}
    int broadcasts = 0;
};

// Starts an offer when it opens, as the real sheet does.
class StandInSheet final : public QDialog {
  public:
    // The sheet starts an offer but does nothing to end it, so a test that finds the offer gone
    // has seen the window or the controller end it.
    StandInSheet(ReceiverController& controller, QWidget* parent) : QDialog(parent) {
        setWindowTitle(QStringLiteral("Pair iPhone"));
        resize(620, 300);
        controller.startPairing();
    }
};

class MainWindowFixture : public ControllerFixture {
  protected:
    // Members are initialised before this body runs, so `devices` already holds its storage.
    // Sharing one object with the base class lets a test set `failing` or read the saved list
    // while the store uses it.
    MainWindowFixture() {
        deviceStorage = devices;
        trusted = true;
    }
    ~MainWindowFixture() override {
        // The window refers to the controller and its callbacks capture this fixture, so it has to
        // go before the base class does. Events still queued then run while the fixture is whole.
        window_.reset();
        QApplication::processEvents();
    }

    // The callbacks capture `this`, so a window made with them must not outlive the fixture.
    MainWindowServices services() {
        MainWindowServices s;
        s.makeWelcomeFlow = [this](ReceiverController& c, QWidget* parent) {
            calls.push_back("makeWelcomeFlow");
            EXPECT_EQ(&c, &controller());
            auto* page = new QWidget(parent);
            page->setObjectName(QStringLiteral("welcome"));
            return page;
        };
        s.makePairingSheet = [this](ReceiverController& c, QWidget* parent) -> QDialog* {
            calls.push_back("makePairingSheet");
            return new StandInSheet(c, parent);
        };
        s.windowShown = [this](QMainWindow& shown) {
            calls.push_back("windowShown");
            // window_ is filled only once the MainWindow constructor has returned, so this also
            // fails if the window reports itself from its constructor.
            EXPECT_EQ(&shown, window_.get());
        };
        s.windowWillClose = [this] { calls.push_back("windowWillClose"); };
        // The controller's presentPairing, as the app wires it.
        s.presentPairing = [this] {
            calls.push_back("presentPairing");
            controller().setSidebarSelection(SidebarItem::devices);
            controller().setIsPairingSheetPresented(true);
        };
        s.removeDevice = [this](const TrustedDevice& device) {
            calls.push_back("removeDevice " + device.name);
            // Uses the fake clock's time, and relies on the store's change handler to publish the
            // shorter list.
            controller().deviceStore().markRemoved(device.id(), clock->now());
        };
        s.showSaveFailedAlert = [this](const std::exception& error) {
            calls.push_back(std::string("saveFailed ") + error.what());
        };
        s.clipboard = clipboard;
        s.now = [this] { return clock->now(); };
        return s;
    }

    // Set `trusted` before the first call, because it is read only when the window is made. If a
    // test has put its own window in window_, that one is returned and the wiring below is
    // skipped.
    MainWindow& window() {
        if (!window_) {
            // What launch reads from the desktop.
            if (trusted) {
                controller().setAccessibilityTrusted(true);
            }
            // The store publishes its list the way launch wires it.
            controller().deviceStore().setChangeHandler([this](const std::vector<TrustedDevice>&) {
                // The list handed in is ignored in favour of activeDevices(), which leaves out
                // removed phones.
                controller().setDevices(controller().deviceStore().activeDevices());
            });
            window_ = std::make_unique<MainWindow>(controller(), services());
        }
        return *window_;
    }

    void showWindow() {
        window().show();
        QApplication::processEvents();
    }

    // The key byte tells phones apart and also feeds the time and the host number: 0x11 is 17,
    // giving 1'700'000'017 and a host ending in 17. Two phones in one test need different keys.
    // The list is published by hand because the window, and with it the change handler, may not
    // exist yet.
    TrustedDevice pair(std::string name, std::uint8_t key, bool connected = false) {
        TrustedDevice device = makeDevice(std::move(name), key, 1'700'000'000 + key);
        device.lastSeenAt = clock->now() - 3 * 3600;
        controller().deviceStore().upsert(device);
        controller().setDevices(controller().deviceStore().activeDevices());
        if (connected) {
            // Starts from the present map, so phones connected earlier stay connected.
            auto hosts = controller().connectedHosts();
            hosts[device.id()] = "192.168.1." + std::to_string(key);
            controller().setConnectedHosts(hosts);
        }
        return device;
    }

    std::shared_ptr<SwitchableDeviceStorage> devices = std::make_shared<SwitchableDeviceStorage>();
    std::shared_ptr<FakeTextClipboard> clipboard = std::make_shared<FakeTextClipboard>();
    std::vector<std::string> calls;
    std::unique_ptr<MainWindow> window_;
};

} // namespace vantorel::testing
