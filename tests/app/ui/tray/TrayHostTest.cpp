#include "app/ui/tray/TrayHost.h"

#include "app/ui/XServer.h"
#include "support/StatusNotifierWatcher.h"
#include "support/TestServices.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

// An XEmbed tray as far as the app can tell: a window owning _NET_SYSTEM_TRAY_S<screen>.
class XEmbedTray {
  public:
    XEmbedTray() : connection_(xcb_connect(nullptr, &screen_), xcb_disconnect) {}

    bool start() {
        if (xcb_connection_has_error(connection_.get()) != 0) {
            return false;
        }
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_.get())).data;
        const xcb_window_t window = xcb_generate_id(connection_.get());
        xcb_create_window(connection_.get(), XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen_);
        const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
            xcb_intern_atom_reply(connection_.get(),
                                  xcb_intern_atom(connection_.get(), 0, name.size(), name.c_str()), nullptr),
            &std::free);
        if (!atom) {
            return false;
        }
        std::free(xcb_request_check(
            connection_.get(),
            xcb_set_selection_owner_checked(connection_.get(), window, atom->atom, XCB_CURRENT_TIME)));
        return true;
    }

    // Closing the connection gives the selection up, as a tray that quits does.
    void stop() { connection_.reset(); }

  private:
    int screen_ = 0;
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
};

TEST(TrayHost, FollowsAStatusNotifierHostAndAnXEmbedTrayThatComeAndGo) {
    VANTOREL_REQUIRE_X_SERVER();
    VANTOREL_REQUIRE_SERVICE("secrets"); // the private session bus comes with the keyring
    TrayHost host(100ms);
    ASSERT_FALSE(host.isPresent()) << "the test desktop starts without a tray";
    QSignalSpy changes(&host, &TrayHost::presenceChanged);

    {
        testing::StatusNotifierWatcher watcher;
        ASSERT_TRUE(watcher.start());
        QTRY_VERIFY_WITH_TIMEOUT(host.isPresent(), 5000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!host.isPresent(), 5000);

    XEmbedTray tray;
    ASSERT_TRUE(tray.start());
    QTRY_VERIFY_WITH_TIMEOUT(host.isPresent(), 5000);
    tray.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!host.isPresent(), 5000);

    std::vector<bool> presence;
    for (const QList<QVariant>& change : changes) {
        presence.push_back(change[0].toBool());
    }
    EXPECT_EQ(presence, (std::vector<bool>{true, false, true, false}));
}

// A watcher stays on the bus when the panel that hosted the items goes: Qt shows no icon then.
TEST(TrayHost, AStatusNotifierWatcherIsATrayOnlyWhileAHostIsRegistered) {
    VANTOREL_REQUIRE_SERVICE("secrets"); // the private session bus comes with the keyring
    testing::StatusNotifierWatcher watcher(false);
    ASSERT_TRUE(watcher.start());
    TrayHost host(100ms);
    EXPECT_FALSE(host.isPresent());
    watcher.setHostRegistered(true);
    QTRY_VERIFY_WITH_TIMEOUT(host.isPresent(), 5000);
    EXPECT_EQ(host.presentKind(), TrayHost::Kind::statusNotifier);
    watcher.setHostRegistered(false);
    QTRY_VERIFY_WITH_TIMEOUT(!host.isPresent(), 5000);
}

// Qt keeps to the kind of tray it found at the first tray call.
TEST(TrayHost, OnceSettledOnAnXEmbedTrayAStatusNotifierHostIsNoTray) {
    VANTOREL_REQUIRE_X_SERVER();
    VANTOREL_REQUIRE_SERVICE("secrets");
    XEmbedTray tray;
    ASSERT_TRUE(tray.start());
    TrayHost host(100ms);
    ASSERT_TRUE(host.isPresent());
    host.settle();
    tray.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!host.isPresent(), 5000);

    testing::StatusNotifierWatcher watcher;
    ASSERT_TRUE(watcher.start());
    QTest::qWait(500);
    EXPECT_FALSE(host.isPresent());
    EXPECT_EQ(host.presentKind(), TrayHost::Kind::none);
}

} // namespace
} // namespace vantorel
