/*
 * Runs the real app as a child process on the test session's Xwayland server and finds its windows
 * by running xdotool against that same server. SetUp stores the session, and the starts and window
 * lookups dereference it, so they work only after SetUp has succeeded. The start helpers stack:
 * startGranted and startTypingCarefully put the grant flag in the settings file, go through
 * startInWayland, then wait until the portal counts exactly one live RemoteDesktop session.
 */
#include "WaylandAppFixture.h"

#include "app/runtime/QSettingsBackingStore.h"
#include "app/ui/app/WindowPairing.h"
#include "support/TestServices.h"

#include <QDBusConnection>
#include <QDBusMessage>


namespace vantorel::testing {

using namespace std::chrono_literals;

void WaylandAppFixture::SetUp() {
    VANTOREL_REQUIRE_SERVICE("x11");
    VANTOREL_REQUIRE_SERVICE("secrets");
    VANTOREL_REQUIRE_SERVICE("a11y");
    VANTOREL_REQUIRE_SERVICE("wayland");
    session = WaylandSession::fromEnvironment();
    ASSERT_TRUE(session);
    portal.reset();
}

void WaylandAppFixture::TearDown() {
    PairedAppFixture::TearDown();
    // GoogleTest runs TearDown even when SetUp failed or skipped, so the session can still be
    // empty here.
    if (session) {
        portal.reset();
    }
}

// Works on a copy, so the caller's environment stays as it was; values already set for the two
// variables are replaced.
QProcessEnvironment WaylandAppFixture::xwaylandEnvironment(QProcessEnvironment environment) const {
    environment.insert("DISPLAY", QString::fromStdString(session->xDisplay));
    environment.insert("XAUTHORITY", QString::fromStdString(session->xAuthority));
    return environment;
}

const std::string WaylandAppFixture::blockedAppID = "dev.vantorel.test.Blocked";

void WaylandAppFixture::startGranted(const QProcessEnvironment& extra) {
    std::make_shared<QSettingsBackingStore>(settingsFile())->set(true, "remoteDesktopGranted");
    // A failed ASSERT returns only from the function it stands in, so without this wrapper a
    // failed start would run on into the portal wait.
    ASSERT_NO_FATAL_FAILURE(startInWayland(extra));
    ASSERT_TRUE(testing::settleUntil([&] { return portal.liveSessions("RemoteDesktop") == 1; },
                                     std::chrono::seconds(20)));
    testing::settle(std::chrono::milliseconds(500));
}

void WaylandAppFixture::blockList(AppSettings& settings) {
    settings.outputTemplate = OutputTemplate::barcodeOnly();
    settings.typingSpeed = TypingSpeed::fast;
    settings.notice = NoticeMode::off;
    settings.hudMode = HUDMode::never;
    settings.soundStyle = SoundStyle::off;
    // Assigns rather than appends, so entries already in the list are dropped and this is the only
    // blocked app.
    settings.blockedApps = {blockedAppID};
}

WaylandTarget::Options WaylandAppFixture::blockedAppWindow() const {
    const std::filesystem::path entry = sandbox.addApplication(blockedAppID, "Blocked Notes");
    WaylandTarget::Options options;
    // GLib sets this variable in programs it launches from a desktop entry; setting it by hand
    // gives the window that mark without a launcher.
    options.environment = {"GIO_LAUNCHED_DESKTOP_FILE=" + entry.string()};
    return options;
}

void WaylandAppFixture::startInWayland(const QProcessEnvironment& extra) {
    QProcessEnvironment environment = xwaylandEnvironment(sandbox.environment);
    environment.remove("QT_QPA_PLATFORM");
    environment.insert("WAYLAND_DISPLAY", QString::fromStdString(session->waylandDisplay));
    environment.insert("XDG_SESSION_TYPE", "wayland");
    // Goes in last, so a caller's entry wins over one set above.
    environment.insert(extra);
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(VANTOREL_APP, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    // A started process has no window yet, so this polls until xdotool finds one.
    ASSERT_TRUE(settleUntil([&] { return mainWindow() != 0; })) << "no main window on Xwayland";
}

unsigned long WaylandAppFixture::mainWindow() const {
    // xdotool takes a regular expression; without the anchors, longer titles containing the word
    // would match too.
    return window("^Vantorel$");
}

unsigned long WaylandAppFixture::window(const std::string& title) const {
    QProcess xdotool;
    xdotool.setProcessEnvironment(xwaylandEnvironment(QProcessEnvironment::systemEnvironment()));
    xdotool.start("xdotool", {"search", "--onlyvisible", "--name", QString::fromStdString(title)});
    if (!xdotool.waitForFinished(5000) || xdotool.exitCode() != 0) {
        return 0;
    }
    // One id comes per line: "4194311\n" splits into "4194311" and "", and the first is used. With
    // several matches the rest are ignored.
    const QList<QByteArray> found = xdotool.readAllStandardOutput().split('\n');
    return found.isEmpty() ? 0 : found.front().trimmed().toULong();
}

unsigned long WaylandAppFixture::activeWindow() const {
    QProcess xdotool;
    xdotool.setProcessEnvironment(xwaylandEnvironment(QProcessEnvironment::systemEnvironment()));
    xdotool.start("xdotool", {"getactivewindow"});
    if (!xdotool.waitForFinished(5000) || xdotool.exitCode() != 0) {
        return 0;
    }
    return xdotool.readAllStandardOutput().trimmed().toULong();
}

bool WaylandAppFixture::showAppWindow() {
    // The app's name on the session bus, where a second start asks the first to show itself.
    QDBusMessage activate = QDBusMessage::createMethodCall(
        "dev.uzuvazi.vidurido.mac", "/dev/uzuvazi/vidurido/mac", "org.freedesktop.Application", "Activate");
    activate << QVariantMap();
    if (QDBusConnection::sessionBus().call(activate, QDBus::Block, 5000).type() !=
        QDBusMessage::ReplyMessage) {
        return false;
    }
    return settleUntil([&] {
        const unsigned long shown = mainWindow();
        // Both lookups give 0 on failure, so without the first test 0 == 0 would pass as a window
        // in front.
        return shown != 0 && activeWindow() == shown;
    });
}

bool WaylandAppFixture::minimiseAppWindow() {
    const unsigned long shown = mainWindow();
    if (shown == 0) {
        return false;
    }
    QProcess xdotool;
    xdotool.setProcessEnvironment(xwaylandEnvironment(QProcessEnvironment::systemEnvironment()));
    xdotool.start("xdotool", {"windowminimize", QString::number(shown)});
    // True means xdotool accepted the request, not that the window has already gone; callers allow
    // time for that.
    return xdotool.waitForFinished(5000) && xdotool.exitCode() == 0;
}

void WaylandAppFixture::startTypingCarefully(std::optional<WaylandTarget>& target) {
    changeSettings([](AppSettings& settings) {
        settings.outputTemplate = OutputTemplate::barcodeOnly();
        settings.typingSpeed = TypingSpeed::careful;
        settings.notice = NoticeMode::off;
        settings.hudMode = HUDMode::never;
        settings.soundStyle = SoundStyle::off;
    });
    std::make_shared<QSettingsBackingStore>(settingsFile())->set(true, "remoteDesktopGranted");
    startInWayland();
    ASSERT_TRUE(
        settleUntil([&] { return portal.liveSessions("RemoteDesktop") == 1; }, std::chrono::seconds(20)));
    // Built in the caller's optional, so the window stays open after this returns.
    target.emplace(WaylandTarget::Options{}, pump());
    ASSERT_TRUE(target->ready()) << target->failure();
    std::string answers;
    ASSERT_TRUE(startsWith(sendUntilTyped("READY", answers), "READY\ttyped")) << answers;
    // The text must arrive before the clear, or late keys of READY could land in the emptied field
    // and mix with the test's own.
    ASSERT_TRUE(target->waitForText("READY", std::chrono::seconds(10), WaylandTarget::Field::text, pump()))
        << target->lastText();
    ASSERT_TRUE(target->clear(pump()));
}

} // namespace vantorel::testing
