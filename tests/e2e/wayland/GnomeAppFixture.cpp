/*
 * Runs the app inside a GNOME session and plays the person at that desktop through Python helpers.
 * SetUp() finds the session, and the other methods read its addresses from `gnome`. A test calls
 * pair() first, which works on the X11 server but on the session's bus, and then startAnswering(),
 * which launches the app in the session and answers the portal. App and helpers take their
 * variables from gnomeEnvironment(), so they meet on the same bus and displays.
 */
#include "GnomeAppFixture.h"

#include "app/runtime/QSettingsBackingStore.h"
#include "app/ui/app/WindowPairing.h"
#include "support/TestServices.h"

namespace vantorel::testing {

using namespace std::chrono_literals;

namespace {

const std::filesystem::path helpers = std::filesystem::path(VANTOREL_SOURCE_DIR) / "tests" / "support" / "wayland";

} // namespace

void GnomeAppFixture::SetUp() {
    VANTOREL_REQUIRE_SERVICE("x11");
    VANTOREL_REQUIRE_SERVICE("secrets");
    // Asked for (make test asks), the GNOME stack must be there: a test of it never passes or
    // skips for want of it.
    VANTOREL_REQUIRE_SERVICE("wayland");
    gnome = WaylandSession::gnomeFromEnvironment();
    // A fatal failure here keeps the test's body from running, so the other methods use `gnome`
    // without checking it.
    ASSERT_TRUE(gnome) << WaylandSession::gnomeProblem();
}

QProcessEnvironment GnomeAppFixture::gnomeEnvironment(QProcessEnvironment environment) const {
    const auto set = [&](const char* name, const std::string& value) {
        environment.insert(name, QString::fromStdString(value));
    };
    set("DBUS_SESSION_BUS_ADDRESS", gnome->sessionBus);
    set("XDG_RUNTIME_DIR", gnome->runtimeDir);
    set("WAYLAND_DISPLAY", gnome->waylandDisplay);
    set("DISPLAY", gnome->xDisplay);
    set("XAUTHORITY", gnome->xAuthority);
    set("XDG_SESSION_TYPE", "wayland");
    set("XDG_CURRENT_DESKTOP", "GNOME");
    // Inherited values would win over the session's own: the first could lead to another session's
    // accessibility bus, the second could force Qt onto a platform other than Wayland.
    environment.remove("AT_SPI_BUS_ADDRESS");
    environment.remove("QT_QPA_PLATFORM");
    return environment;
}

void GnomeAppFixture::pair() {
    // Set before the app starts, since a process gets its environment only then. Just the bus is
    // replaced; the display stays the X11 server's.
    sandbox.environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(gnome->sessionBus));
    pairOnX11();
}

// Gives the script's own exit status, or -1 when it did not start, crashed or outlasted `limit`.
// `output` is replaced, not added to, and includes standard error.
int GnomeAppFixture::runHelper(const std::string& script, const QStringList& arguments, std::string& output,
                               std::chrono::milliseconds limit) const {
    QProcess helper;
    helper.setProcessEnvironment(gnomeEnvironment(QProcessEnvironment::systemEnvironment()));
    helper.setProcessChannelMode(QProcess::MergedChannels);
    helper.start("/usr/bin/python3", QStringList{QString::fromStdString((helpers / script).string())} + arguments);
    if (!helper.waitForStarted(5000)) {
        output = script + " did not start";
        return -1;
    }
    const bool ended = settleUntil([&] { return helper.state() == QProcess::NotRunning; }, limit);
    if (!ended) {
        helper.kill();
        // Waits for the killed helper to end, so that what it said before the limit can still be
        // read.
        helper.waitForFinished(2000);
    }
    output = helper.readAll().toStdString();
    return ended && helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
}

void GnomeAppFixture::startAnswering(const std::string& choice, const QProcessEnvironment& extra) {
    // Written before the start, so the app finds the grant when it launches.
    std::make_shared<QSettingsBackingStore>(settingsFile())->set(true, "remoteDesktopGranted");
    QProcessEnvironment environment = gnomeEnvironment(sandbox.environment);
    // Inserted last, so a caller's variable replaces the session's value of the same name.
    environment.insert(extra);
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(VANTOREL_APP, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    std::string said;
    // The 60 seconds outlast the 40 given to the script, leaving it time to give up by itself and
    // say why.
    ASSERT_EQ(runHelper("portal-dialog.py", {QString::fromStdString(choice), "--timeout", "40"}, said, 60s), 0)
        << "the portal's dialog at the app's start: " << said;
}

::testing::AssertionResult GnomeAppFixture::stopSharingInTheShell() {
    std::string said;
    if (runHelper("portal-dialog.py", {"stop-sharing"}, said, 30s) != 0) {
        return ::testing::AssertionFailure() << said;
    }
    return ::testing::AssertionSuccess();
}

WaylandTarget::Options GnomeAppFixture::window(bool onX) const {
    WaylandTarget::Options options;
    options.session = gnome;
    options.onX = onX;
    if (!onX) {
        options.command = WaylandTarget::gtkCommand(VANTOREL_SOURCE_DIR);
        options.title = "GTK field";
    } else {
        options.title = "X field";
    }
    return options;
}

} // namespace vantorel::testing
