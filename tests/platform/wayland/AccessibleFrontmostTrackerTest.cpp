// The app in front on a Wayland desktop: a process named by what launched it, and the
// accessibility bus's focus followed across native Wayland windows.
#include "platform/wayland/AccessibleFrontmostTracker.h"
#include "platform/wayland/ProcessAppIdentity.h"

#include "support/TestServices.h"
#include "support/WaylandTarget.h"
#include "support/wayland/PumpUntil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace vantorel::wayland {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using vantorel::testing::pump;
using vantorel::testing::pumpFor;
using vantorel::testing::pumpUntil;
using vantorel::testing::TemporaryDirectory;
using vantorel::testing::WaylandTarget;

void writeFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

void writeEntry(const fs::path& applications, const std::string& id, const std::string& name,
                const std::string& wmClass = {}) {
    writeFile(applications / (id + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=true\n" +
                  (wmClass.empty() ? "" : "StartupWMClass=" + wmClass + "\n"));
}

struct CgroupCase {
    const char* name;
    const char* cgroup;
    std::set<std::string> installed;
    std::optional<std::string> id;
};
void PrintTo(const CgroupCase& cgroup, std::ostream* out) {
    *out << cgroup.name;
}

class CgroupDesktopID : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupDesktopID, ComesFromTheAppUnit) {
    const CgroupCase& test = GetParam();
    EXPECT_EQ(ProcessAppIdentity::desktopIDFromCgroup(
                  test.cgroup, [&](const std::string& id) { return test.installed.count(id) != 0; }),
              test.id);
}

INSTANTIATE_TEST_SUITE_P(
    Units, CgroupDesktopID,
    ::testing::Values(
        CgroupCase{"scopeWithLauncher",
                   "0::/user.slice/user-1000.slice/user@1000.service/app.slice/"
                   "app-gnome-org.gnome.TextEditor-4242.scope\n",
                   {},
                   "org.gnome.TextEditor"},
        CgroupCase{"serviceWithRandom",
                   "0::/user.slice/app.slice/app-org.kde.kate@ab12cd.service\n",
                   {},
                   "org.kde.kate"},
        CgroupCase{"escapedDashes", "0::/app.slice/app-gnome-firefox\\x2desr-99.scope\n", {}, "firefox-esr"},
        CgroupCase{"unescapedIdOfAnOldLauncher",
                   "0::/app.slice/app-firefox-esr-99.scope\n",
                   {"firefox-esr"},
                   "firefox-esr"},
        CgroupCase{"cgroupV1LastLine",
                   "12:pids:/user.slice\n1:name=systemd:/app.slice/app-gnome-org.x.Y-7.scope\n",
                   {},
                   "org.x.Y"},
        CgroupCase{"terminalSession", "0::/user.slice/user-1000.slice/session-2.scope\n", {}, std::nullopt},
        CgroupCase{"notAnAppUnit", "0::/system.slice/cron.service\n", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A process table of our own: each case a process with what its launcher left behind.
struct ProcessCase {
    const char* name;
    const char* executable;
    std::string cgroup;
    std::string environ;
    std::string flatpakInfo;
    const char* bundleIdentifier;
    std::vector<std::string> ids;
    const char* shownName;
};
void PrintTo(const ProcessCase& process, std::ostream* out) {
    *out << process.name;
}

class ProcessIdentity : public ::testing::TestWithParam<ProcessCase> {};

TEST_P(ProcessIdentity, NamesTheApp) {
    const ProcessCase& test = GetParam();
    TemporaryDirectory folder;
    const fs::path applications = folder.path() / "applications";
    writeEntry(applications, "dev.vantorel.test.Editor", "Test Editor");
    writeEntry(applications, "dev.vantorel.test.Viewer", "Test Viewer", "vantorel-viewer");
    x11::DesktopEntries entries({applications});

    const fs::path process = folder.path() / "proc" / "4242";
    fs::create_directories(process / "root");
    fs::create_symlink(fs::path("/usr/bin") / test.executable, process / "exe");
    writeFile(process / "comm", std::string(test.executable).substr(0, 15) + "\n");
    writeFile(process / "cgroup", test.cgroup.empty() ? "0::/user.slice/session-2.scope\n" : test.cgroup);
    writeFile(process / "environ", test.environ);
    if (!test.flatpakInfo.empty()) {
        writeFile(process / "root/.flatpak-info", test.flatpakInfo);
    }

    const std::optional<x11::AppIdentity> identity =
        ProcessAppIdentity::identify(4242, entries, folder.path() / "proc");
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->pid, 4242);
    EXPECT_EQ(identity->bundleIdentifier, std::optional<std::string>(test.bundleIdentifier));
    EXPECT_EQ(identity->ids, test.ids);
    EXPECT_EQ(identity->name, test.shownName);
    EXPECT_FALSE(ProcessAppIdentity::identify(4243, entries, folder.path() / "proc"));
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Launchers, ProcessIdentity,
    ::testing::Values(
        ProcessCase{"flatpakSandboxWins",
                    "editor",
                    "0::/app.slice/app-gnome-org.other.App-1.scope\n",
                    "",
                    "[Application]\nname=dev.vantorel.test.Editor\nruntime=x\n",
                    "dev.vantorel.test.Editor",
                    {"dev.vantorel.test.Editor", "editor"},
                    "Test Editor"},
        ProcessCase{"systemdScope",
                    "editor",
                    "0::/app.slice/app-gnome-dev.vantorel.test.Editor-77.scope\n",
                    "",
                    "",
                    "dev.vantorel.test.Editor",
                    {"dev.vantorel.test.Editor", "editor"},
                    "Test Editor"},
        ProcessCase{"glibLaunchVariable",
                    "editor",
                    "",
                    "HOME=/x\0GIO_LAUNCHED_DESKTOP_FILE=/elsewhere/dev.vantorel.test.Editor.desktop\0"s,
                    "",
                    "dev.vantorel.test.Editor",
                    {"dev.vantorel.test.Editor", "editor"},
                    "Test Editor"},
        ProcessCase{"launcherScopeOverItsOwnEnvironment",
                    "vantorel-viewer",
                    "0::/app.slice/app-gnome-dev.vantorel.test.Viewer-78.scope\n",
                    "GIO_LAUNCHED_DESKTOP_FILE=/elsewhere/dev.vantorel.test.Editor.desktop\0"s,
                    "",
                    "dev.vantorel.test.Viewer",
                    {"dev.vantorel.test.Viewer", "vantorel-viewer"},
                    "Test Viewer"},
        ProcessCase{"glibLaunchVariableOfThisProcess",
                    "editor",
                    "",
                    "GIO_LAUNCHED_DESKTOP_FILE=/elsewhere/dev.vantorel.test.Editor.desktop\0"
                    "GIO_LAUNCHED_DESKTOP_FILE_PID=4242\0"s,
                    "",
                    "dev.vantorel.test.Editor",
                    {"dev.vantorel.test.Editor", "editor"},
                    "Test Editor"},
        // Started by an app that GLib launched (a terminal's shell, say): not that app.
        ProcessCase{"glibLaunchVariableInherited",
                    "some-tool",
                    "",
                    "GIO_LAUNCHED_DESKTOP_FILE=/elsewhere/dev.vantorel.test.Editor.desktop\0"
                    "GIO_LAUNCHED_DESKTOP_FILE_PID=4100\0"s,
                    "",
                    "some-tool",
                    {"some-tool"},
                    "some-tool"},
        ProcessCase{"entryForTheExecutable",
                    "vantorel-viewer",
                    "",
                    "",
                    "",
                    "dev.vantorel.test.Viewer",
                    {"dev.vantorel.test.Viewer", "vantorel-viewer"},
                    "Test Viewer"},
        ProcessCase{"executableAlone", "some-tool", "", "", "", "some-tool", {"some-tool"}, "some-tool"}),
    [](const auto& info) { return std::string(info.param.name); });

// The accessibility bus and a window that starts can take their time.
constexpr std::chrono::milliseconds frontLimit = 10s;

// Native Wayland windows coming to the front and going, as the accessibility bus tells it.
TEST(AccessibleFrontmostTracker, FollowsNativeWindowsToTheFront) {
    VANTOREL_REQUIRE_SERVICE("wayland");
    VANTOREL_REQUIRE_SERVICE("a11y");
    TemporaryDirectory folder;
    const fs::path applications = folder.path() / "applications";
    writeEntry(applications, "dev.vantorel.test.Editor", "Test Editor");
    AccessibleFrontmostTracker tracker({}, std::make_shared<x11::DesktopEntries>(std::vector{applications}));
    tracker.start();
    ASSERT_TRUE(pumpUntil([&] { return tracker.listening(); }, frontLimit));
    EXPECT_FALSE(tracker.frontmost());

    WaylandTarget::Options editorOptions;
    editorOptions.environment = {"GIO_LAUNCHED_DESKTOP_FILE=" +
                                 (applications / "dev.vantorel.test.Editor.desktop").string()};
    WaylandTarget editor(editorOptions, pump);
    ASSERT_TRUE(editor.ready()) << editor.failure();
    ASSERT_TRUE(pumpUntil([&] { return tracker.frontmost() && tracker.frontmost()->pid == editor.pid(); },
                          frontLimit))
        << "the editor never came to the front";
    EXPECT_EQ(tracker.frontmost()->bundleIdentifier, "dev.vantorel.test.Editor");
    EXPECT_EQ(tracker.frontmost()->name, "Test Editor");
    EXPECT_EQ(tracker.focusedApplicationPID(), editor.pid());

    {
        WaylandTarget other({}, pump);
        ASSERT_TRUE(other.ready()) << other.failure();
        ASSERT_TRUE(pumpUntil([&] { return tracker.frontmost() && tracker.frontmost()->pid == other.pid(); },
                              frontLimit))
            << "the second window never came to the front";
        EXPECT_THAT(tracker.frontmost()->ids, ElementsAre("wayland-target-window"));
        EXPECT_EQ(tracker.application(editor.pid())->bundleIdentifier, "dev.vantorel.test.Editor");
    }
    // The compositor gives the keyboard back to the editor.
    EXPECT_TRUE(pumpUntil([&] { return tracker.frontmost() && tracker.frontmost()->pid == editor.pid(); },
                          frontLimit))
        << "the editor did not come back to the front";

    tracker.stop();
    EXPECT_FALSE(tracker.frontmost());
}

// A window that came to the front before anyone listened sent its events to nobody.
TEST(AccessibleFrontmostTracker, NamesTheWindowThatWasInFrontBeforeItStarted) {
    VANTOREL_REQUIRE_SERVICE("wayland");
    VANTOREL_REQUIRE_SERVICE("a11y");
    WaylandTarget editor({}, pump);
    ASSERT_TRUE(editor.ready()) << editor.failure();
    pumpFor(500ms); // its bridge joins the registry

    AccessibleFrontmostTracker tracker;
    tracker.start();
    EXPECT_TRUE(pumpUntil([&] { return tracker.frontmost() && tracker.frontmost()->pid == editor.pid(); },
                          frontLimit))
        << "the window in front at the start stayed unknown";
}

// A process on the accessibility bus that claims the front with no window of its own: the test
// itself, on a connection of its own, with each event that otherwise names an app.
TEST(AccessibleFrontmostTracker, AWindowlessClaimDoesNotMoveTheFront) {
    VANTOREL_REQUIRE_SERVICE("wayland");
    VANTOREL_REQUIRE_SERVICE("a11y");
    AccessibleFrontmostTracker tracker;
    tracker.start();
    ASSERT_TRUE(pumpUntil([&] { return tracker.listening(); }, frontLimit));
    WaylandTarget editor({}, pump);
    ASSERT_TRUE(editor.ready()) << editor.failure();
    ASSERT_TRUE(pumpUntil([&] { return tracker.frontmost() && tracker.frontmost()->pid == editor.pid(); },
                          frontLimit));

    const QDBusMessage address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    ASSERT_EQ(address.type(), QDBusMessage::ReplyMessage) << address.errorMessage().toStdString();
    const QString name = QStringLiteral("stray-claimant");
    QDBusConnection stray = QDBusConnection::connectToBus(address.arguments().first().toString(), name);
    ASSERT_TRUE(stray.isConnected());

    struct Claim {
        const char* interface;
        const char* member;
        const char* detail;
    };
    for (const Claim& claim : {Claim{"Window", "Activate", ""}, Claim{"Object", "StateChanged", "active"},
                               Claim{"Object", "StateChanged", "focused"}, Claim{"Focus", "Focus", ""}}) {
        SCOPED_TRACE(std::string(claim.interface) + "." + claim.member + " " + claim.detail);
        QDBusMessage event = QDBusMessage::createSignal(QStringLiteral("/org/a11y/atspi/accessible/1"),
                                                        QStringLiteral("org.a11y.atspi.Event.") +
                                                            QLatin1String(claim.interface),
                                                        QLatin1String(claim.member));
        event << QString::fromLatin1(claim.detail) << 1 << 0 << QVariant::fromValue(QDBusVariant(QString()))
              << QVariantMap();
        ASSERT_TRUE(stray.send(event));
        bool claimedIt = false;
        (void)pumpUntil(
            [&] {
                claimedIt = claimedIt || (tracker.frontmost() && tracker.frontmost()->pid == ::getpid());
                return false;
            },
            500ms);
        EXPECT_FALSE(claimedIt);
        EXPECT_TRUE(pumpUntil([&] { return tracker.frontmost() && tracker.frontmost()->pid == editor.pid(); },
                              frontLimit));
        EXPECT_EQ(tracker.focusedApplicationPID(), editor.pid());
    }
    QDBusConnection::disconnectFromBus(name);
}

} // namespace
} // namespace vantorel::wayland
