#include "GnomeAppFixture.h"

#include "app/runtime/QSettingsBackingStore.h"
#include "app/runtime/SettingsStore.h"
#include "app/ui/app/WindowPairing.h"
#include "support/TestServices.h"

#include <QCoreApplication>

#include <csignal>

namespace vantorel::testing {

using namespace std::chrono_literals;

namespace {

const std::filesystem::path helpers = std::filesystem::path(VANTOREL_SOURCE_DIR) / "tests" / "support" / "wayland";

bool startsWith(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

} // namespace

void GnomeAppFixture::SetUp() {
    VANTOREL_REQUIRE_SERVICE("x11");
    VANTOREL_REQUIRE_SERVICE("secrets");
    // Asked for (make test asks), the GNOME stack must be there: a test of it never passes or
    // skips for want of it.
    VANTOREL_REQUIRE_SERVICE("wayland");
    gnome = WaylandSession::gnomeFromEnvironment();
    ASSERT_TRUE(gnome) << WaylandSession::gnomeProblem();
}

void GnomeAppFixture::TearDown() {
    stopApp();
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
    environment.remove("AT_SPI_BUS_ADDRESS");
    environment.remove("QT_QPA_PLATFORM");
    return environment;
}

void GnomeAppFixture::pair() {
    sandbox.environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(gnome->sessionBus));
    ASSERT_TRUE(sandbox.start(app));
    std::string why;
    ASSERT_TRUE(pairThroughWindows(phoneFolder(), why)) << why;
    stopApp();
}

void GnomeAppFixture::changeSettings(const std::function<void(AppSettings&)>& change) {
    const SettingsStore store(std::make_shared<QSettingsBackingStore>(settingsFile()));
    AppSettings settings = store.load();
    change(settings);
    store.save(settings);
}

PhoneProcess::Pump GnomeAppFixture::pump() const {
    return [] { QCoreApplication::processEvents(); };
}

std::filesystem::path GnomeAppFixture::settingsFile() const {
    return sandbox.folder.path() / "config" / AppSandbox::appFolder / "settings.json";
}

std::filesystem::path GnomeAppFixture::phoneFolder() const {
    return sandbox.folder.path() / "phone";
}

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
        helper.waitForFinished(2000);
    }
    output = helper.readAll().toStdString();
    return ended && helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1;
}

void GnomeAppFixture::startAnswering(const std::string& choice, const QProcessEnvironment& extra) {
    std::make_shared<QSettingsBackingStore>(settingsFile())->set(true, "remoteDesktopGranted");
    QProcessEnvironment environment = gnomeEnvironment(sandbox.environment);
    environment.insert(extra);
    app.setProcessEnvironment(environment);
    app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    app.start(VANTOREL_APP, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    std::string said;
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

void GnomeAppFixture::stopApp() {
    if (app.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    if (!app.waitForFinished(20000)) {
        app.kill();
        app.waitForFinished(5000);
    }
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

std::vector<std::string> GnomeAppFixture::send(const std::vector<std::string>& codes,
                                               const std::vector<std::string>& options) {
    PhoneProcess::Ended sent = PhoneProcess::send(phoneFolder(), "127.0.0.1", codes, options).wait(120s, pump());
    EXPECT_EQ(sent.status, 0) << sent.err;
    return sent.out;
}

std::string GnomeAppFixture::sendUntilTyped(const std::string& code, std::string& answers,
                                            std::chrono::milliseconds limit) {
    std::string last;
    settleUntil(
        [&] {
            const std::vector<std::string> lines = send({code});
            last = lines.size() == 1 ? lines[0] : std::string();
            answers += (last.empty() ? std::string("(none)") : last) + "\n";
            return startsWith(last, code + "\ttyped") || last.find("\tinterrupted after ") != std::string::npos;
        },
        limit);
    return last;
}

} // namespace vantorel::testing
