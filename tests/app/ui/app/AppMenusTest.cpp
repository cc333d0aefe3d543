// The app's menus as the app wires them at start (the delegate, its scenes and its live
// services, in this process, with folders of its own), opened with the X server's keyboard and
// mouse as a person opens them: each lists its own items and nothing else, while the app's
// shortcuts work from every window.

#include "app/controller/ReceiverController.h"
#include "app/ui/app/AppDelegate.h"
#include "app/ui/app/AppScenes.h"
#include "app/ui/kit/LogOutcome.h"
#include "app/ui/settings/SettingsWindow.h"
#include "app/ui/tray/MenuBarView.h"
#include "app/ui/tray/TrayIcon.h"

#include "AppSandbox.h"
#include "MenuTexts.h"
#include "app/controller/controller/ControllerFixture.h"
#include "app/ui/Screenshots.h"
#include "app/ui/XServer.h"
#include "support/StatusNotifierWatcher.h"
#include "support/TestServices.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>

namespace vantorel::testing {
namespace {

// Sets environment variables for the test's life, and puts back what was there.
class Environment {
  public:
    void set(const char* name, const QString& value) {
        if (!saved_.contains(name)) {
            saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        }
        qputenv(name, value.toLocal8Bit());
    }
    ~Environment() {
        for (const auto& [name, value] : saved_) {
            if (value) {
                qputenv(name.c_str(), *value);
            } else {
                qunsetenv(name.c_str());
            }
        }
    }

  private:
    std::map<std::string, std::optional<QByteArray>> saved_;
};

void xdotool(const QStringList& arguments) {
    QProcess::execute(QStringLiteral("xdotool"), arguments);
}

// Keys pressed on the X server's keyboard.
void press(const char* keys) {
    xdotool({QStringLiteral("key"), QString::fromLatin1(keys)});
}

// A click of the X server's mouse at `point` in `widget`; the server counts its own pixels,
// twice as many as the widget's at twice the scale.
void click(const QWidget& widget, QPoint point, int button = 1) {
    const QPoint at = (QPointF(widget.mapToGlobal(point)) * widget.devicePixelRatioF()).toPoint();
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
             QStringLiteral("click"), QString::number(button)});
}

void click(const QWidget& widget, int button = 1) {
    click(widget, widget.rect().center(), button);
}

// One line for a failure message.
std::string joined(const QStringList& texts) {
    return texts.join(QStringLiteral(" | ")).toStdString();
}

// What a menu showed once it had been open a while (long enough for anything added on its
// taking the focus to show), photographed with `under` and closed again. Menus that run an
// event loop of their own (a tool button's, a context menu) are read from inside it.
struct Opened {
    QStringList items;
    QString title;
};

std::optional<Opened> openMenu(const std::function<void()>& open, const QWidget& under,
                               const QString& picture) {
    std::optional<Opened> seen;
    int openFor = 0;
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || seen || ++openFor < 4) {
            return;
        }
        seen = Opened{plainTexts(menu->actions()), QString(menu->title()).remove(QLatin1Char('&'))};
        const QRect shown = under.frameGeometry().united(menu->geometry()).adjusted(-8, -8, 8, 8);
        under.screen()
            ->grabWindow(0, shown.x(), shown.y(), shown.width(), shown.height())
            .save(screenshotPath(picture));
        menu->close();
    });
    poll.start();
    open();
    if (!QTest::qWaitFor([&] { return seen.has_value() && QApplication::activePopupWidget() == nullptr; },
                         8000)) {
        return std::nullopt;
    }
    return seen;
}

// Another client's keyboard grab (a password prompt's) on the test X server, while this lives.
class KeyboardGrabElsewhere {
  public:
    KeyboardGrabElsewhere() : connection_(xcb_connect(nullptr, nullptr), &xcb_disconnect) {
        if (xcb_connection_has_error(connection_.get()) != 0) {
            return;
        }
        xcb_connection_t* xcb = connection_.get();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
        const std::unique_ptr<xcb_grab_keyboard_reply_t, decltype(&std::free)> reply(
            xcb_grab_keyboard_reply(
                xcb,
                xcb_grab_keyboard(xcb, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                nullptr),
            &std::free);
        held_ = reply != nullptr && reply->status == XCB_GRAB_STATUS_SUCCESS;
    }
    bool held() const { return held_; }

  private:
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
    bool held_ = false;
};

class AppMenusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_X_SERVER();
        VANTOREL_REQUIRE_SERVICE("secrets");
        // The sandbox's folders, for the app in this process.
        for (const char* name :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
            environment.set(name, sandbox.environment.value(QString::fromLatin1(name)));
        }
        // Shows the Output tab's text field, for its menu.
        AppSettings settings = sandbox.settings();
        settings.groupSeparatorReplacement = "|";
        sandbox.save(settings);

        // A desktop with a tray, where a closed main window goes away.
        ASSERT_TRUE(trayHost.start());
        delegate = std::make_unique<AppDelegate>();
        delegate->willFinishLaunching();
        ASSERT_TRUE(QTest::qWaitFor(
            [this] {
                return mainWindow() != nullptr && mainWindow()->isActiveWindow() &&
                       delegate->scenes().tray() != nullptr;
            },
            20000))
            << "the main window did not come up";
        ASSERT_TRUE(delegate->scenes().hasTrayHost());
    }

    void TearDown() override { delegate.reset(); }

    QMainWindow* mainWindow() const { return delegate->scenes().mainWindow(); }
    ReceiverController& controller() const { return delegate->controller(); }

    // One scan from `device` as the receiver hands it to the app, off this thread, while this
    // thread's event loop turns; then its entry in the scan log.
    std::optional<LogEntry> scan(const TrustedDevice& device, const std::string& code) {
        ReceiverHandlers handlers = controller().serverHandlers();
        ScanItem item;
        item.id = Uuid::random();
        item.code = code;
        item.symbology = "code128";
        item.scannedAt = static_cast<double>(QDateTime::currentSecsSinceEpoch());
        asio::io_context io;
        std::future<ScanDecision> answer =
            asio::co_spawn(io, handlers.handleScan(item, device, {}), asio::use_future);
        std::thread network([&io] { io.run(); });
        const bool answered = QTest::qWaitFor(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 20000);
        if (!answered) {
            io.stop();
        }
        network.join();
        std::optional<LogEntry> logged;
        std::ignore = QTest::qWaitFor(
            [&] {
                for (const LogEntry& entry : controller().persisted().log) {
                    if (entry.scanId == item.id) {
                        logged = entry;
                    }
                }
                return logged.has_value();
            },
            5000);
        return logged;
    }

    AppSandbox sandbox;
    Environment environment;
    StatusNotifierWatcher trayHost;
    std::unique_ptr<AppDelegate> delegate;
};

// Each menu also listed every shortcut item of every menu: the scenes gave the shortcuts to
// every window that took the focus, and an open menu is one.
TEST_F(AppMenusTest, EachMenuListsItsOwnItemsAndTheShortcutsWorkFromEveryWindowScreenshots) {
    QMainWindow& main = *mainWindow();
    const struct {
        const char* key;
        const char* title;
        QStringList items;
    } bar[] = {
        {"alt+f", "File", {"Pair iPhone…", "Quit Vantorel"}},
        {"alt+v", "View", {"Overview", "Devices", "Log"}},
        {"alt+s", "Settings", {"Configure Vantorel…"}},
        {"alt+h", "Help", {"Vantorel Help", "Privacy Policy", "Check for Updates…"}},
    };
    // Twice round: a menu that has had the focus once shows what it got then.
    for (int round = 1; round <= 2; ++round) {
        for (const auto& menu : bar) {
            SCOPED_TRACE(std::string(menu.title) + ", round " + std::to_string(round));
            const auto opened = openMenu([&] { press(menu.key); }, main,
                                         QStringLiteral("app-menu-%1.png").arg(menu.title).toLower());
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened->title.toStdString(), menu.title);
            EXPECT_EQ(joined(opened->items), joined(menu.items));
        }
    }

    // The log's menu on a row, photographed in the main window.
    LogEntry entry;
    entry.id = Uuid::random();
    entry.date = 1'773'480'000.0;
    entry.code = "4006381333931";
    entry.result = AckResult::typed;
    entry.deviceName = "Ana's iPhone";
    entry.symbology = "ean13";
    controller().persisted().log.insert(controller().persisted().log.begin(), entry);
    controller().publishPersistedState();
    press("ctrl+3");
    ASSERT_TRUE(QTest::qWaitFor([&] { return controller().sidebarSelection() == SidebarItem::log; }, 5000));
    QTableView* table = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QTableView* view : main.findChildren<QTableView*>()) {
                if (view->isVisible() && view->model() != nullptr && view->model()->rowCount() == 1) {
                    table = view;
                }
            }
            return table != nullptr;
        },
        5000));
    const QRect row = table->visualRect(table->model()->index(0, 1));
    const auto logMenu = openMenu([&] { click(*table->viewport(), row.center(), 3); }, main,
                                  QStringLiteral("app-menu-log-row.png"));
    ASSERT_TRUE(logMenu);
    EXPECT_EQ(joined(logMenu->items), "Copy Code");

    // The settings window's menus: the template's Add and Presets, and a text field's own.
    press("ctrl+comma");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return delegate->scenes().settingsWindow() != nullptr &&
                   delegate->scenes().settingsWindow()->isActiveWindow();
        },
        5000));
    SettingsWindow& settings = *delegate->scenes().settingsWindow();
    controller().setSettingsTab(SettingsTab::output);
    QApplication::processEvents();
    for (const char* name : {"Add", "Presets"}) {
        SCOPED_TRACE(name);
        QToolButton* button = nullptr;
        for (QToolButton* candidate : settings.findChildren<QToolButton*>()) {
            if (candidate->isVisible() && candidate->text() == QLatin1String(name)) {
                button = candidate;
            }
        }
        ASSERT_NE(button, nullptr);
        ASSERT_NE(button->menu(), nullptr);
        const QStringList own = plainTexts(button->menu()->actions());
        const auto opened =
            openMenu([&] { click(*button); }, settings,
                     QStringLiteral("app-menu-template-%1.png").arg(QLatin1String(name)).toLower());
        ASSERT_TRUE(opened);
        EXPECT_EQ(joined(opened->items), joined(own));
    }
    QLineEdit* field = nullptr;
    for (QLineEdit* candidate : settings.findChildren<QLineEdit*>()) {
        if (candidate->isVisible() && candidate->isEnabled()) {
            field = candidate;
        }
    }
    ASSERT_NE(field, nullptr);
    const auto fieldMenu =
        openMenu([&] { click(*field, 3); }, settings, QStringLiteral("app-menu-text-field.png"));
    ASSERT_TRUE(fieldMenu);
    EXPECT_FALSE(fieldMenu->items.isEmpty());
    for (const auto& menu : bar) {
        for (const QString& item : menu.items) {
            EXPECT_FALSE(fieldMenu->items.contains(item)) << item.toStdString();
        }
    }

    // With the main window closed, the shortcuts work from the settings window...
    main.close();
    settings.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings, 5000));
    ASSERT_FALSE(main.isVisible()) << "with a tray, a closed main window goes";
    press("ctrl+2");
    ASSERT_TRUE(QTest::qWaitFor([&] { return main.isVisible(); }, 5000));
    EXPECT_EQ(controller().sidebarSelection(), SidebarItem::devices);

    // ...and from the tray's panel, alone on screen, whose commands have the menus' names.
    main.close();
    settings.close();
    TrayIcon& tray = *delegate->scenes().tray();
    tray.togglePanel();
    MenuBarView& panel = tray.panel();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, 5000));
    QStringList rows;
    for (QAbstractButton* row : panel.commandRows()) {
        rows << row->accessibleName();
    }
    EXPECT_EQ(joined(rows), "Pair iPhone… | Open Vantorel | Configure Vantorel… | Quit Vantorel");
    QTest::qWait(200);
    EXPECT_TRUE(panel.grab().save(screenshotPath("app-tray-panel.png")));
    press("ctrl+q");
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller().isTerminating(); }, 5000));
}

// Qt grabs the keyboard for the app's open panel or menu, and keys typed then reach that
// window: the log says Vantorel was in front, not that a password field was. Another client's
// grab is still a password prompt's.
TEST_F(AppMenusTest, AScanWhileAPanelOrMenuOfTheAppIsOpenIsLoggedAsVantorelInFront) {
    const TrustedDevice phone = makeDevice("Ana's iPhone", 0x21);
    controller().serverHandlers().didPair(phone);
    // The keyring outlives the test.
    struct Unpair {
        ReceiverController& controller;
        ~Unpair() {
            controller.deviceStore().update([](std::vector<TrustedDevice>& devices) {
                std::erase_if(
                    devices, [](const TrustedDevice& device) { return device.publicKey == Bytes(32, 0x21); });
            });
        }
    } unpair{controller()};
    TrayIcon& tray = *delegate->scenes().tray();
    MenuBarView& panel = tray.panel();
    const struct {
        const char* name;
        std::function<void()> open;
        std::function<void()> close;
    } opened[] = {
        {"the tray panel", [&] { tray.togglePanel(); }, [&] { panel.hide(); }},
        {"the Settings menu",
         [&] {
             mainWindow()->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(mainWindow()));
             press("alt+s");
         },
         [] { QApplication::activePopupWidget()->close(); }},
    };
    int scans = 0;
    for (const auto& window : opened) {
        SCOPED_TRACE(window.name);
        window.open();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 5000));
        const std::optional<LogEntry> entry = scan(phone, "CODE-" + std::to_string(++scans));
        ASSERT_TRUE(entry);
        EXPECT_EQ(resultText(*entry).toStdString(), "Not typed · Vantorel was in front");
        EXPECT_EQ(entry->targetApp, "Vantorel");
        window.close();
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, 5000));
    }

    const KeyboardGrabElsewhere prompt;
    ASSERT_TRUE(prompt.held());
    const std::optional<LogEntry> entry = scan(phone, "CODE-PROMPT");
    ASSERT_TRUE(entry);
    EXPECT_EQ(resultText(*entry).toStdString(), "Not typed · Password field active");
    EXPECT_EQ(entry->targetApp, std::nullopt);
}

} // namespace
} // namespace vantorel::testing
