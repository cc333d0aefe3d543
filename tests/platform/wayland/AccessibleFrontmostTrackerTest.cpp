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
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTimer>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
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

QDBusConnection accessibilityBus(const QString& name) {
    const QDBusMessage address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
    if (address.type() != QDBusMessage::ReplyMessage) {
        return QDBusConnection(name);
    }
    return QDBusConnection::connectToBus(address.arguments().first().toString(), name);
}

// How AT-SPI refers to an object: (bus name, path).
struct ObjectReference {
    QString service;
    QDBusObjectPath path;
};
QDBusArgument& operator<<(QDBusArgument& out, const ObjectReference& reference) {
    out.beginStructure();
    out << reference.service << reference.path;
    out.endStructure();
    return out;
}
const QDBusArgument& operator>>(const QDBusArgument& in, ObjectReference& reference) {
    in.beginStructure();
    in >> reference.service >> reference.path;
    in.endStructure();
    return in;
}

} // namespace
} // namespace vantorel::wayland

Q_DECLARE_METATYPE(vantorel::wayland::ObjectReference)

namespace vantorel::wayland {
namespace {

// An application on the accessibility bus with one window, on a connection of the test's own:
// it answers whether its window shows and is active as late as told, or never, and claims the
// front as a toolkit does.
class StandInAccessibleApp final : public QDBusVirtualObject {
  public:
    static constexpr const char* root = "/org/a11y/atspi/accessible/root";
    static constexpr const char* window = "/org/a11y/atspi/accessible/1";

    explicit StandInAccessibleApp(QString connectionName)
        : name_(std::move(connectionName)), bus_(accessibilityBus(name_)) {
        qDBusRegisterMetaType<ObjectReference>();
        qDBusRegisterMetaType<QList<ObjectReference>>();
        registered_ =
            bus_.isConnected() &&
            bus_.registerVirtualObject(QString::fromLatin1(root), this, QDBusConnection::SingleNode) &&
            bus_.registerVirtualObject(QString::fromLatin1(window), this, QDBusConnection::SingleNode);
    }
    ~StandInAccessibleApp() override { QDBusConnection::disconnectFromBus(name_); }
    StandInAccessibleApp(const StandInAccessibleApp&) = delete;
    StandInAccessibleApp& operator=(const StandInAccessibleApp&) = delete;

    bool ready() const { return registered_; }

    // How late it tells its windows; none: never.
    std::optional<std::chrono::milliseconds> answerAfter = std::chrono::milliseconds(0);
    bool showing = true;
    bool active = true;
    int windowQuestions = 0;
    int stateQuestions = 0;

    // What a toolkit sends when its window comes to the front.
    void sendActivate() { send("Window", "Activate", QString()); }
    // Registers with the accessibility registry, as a toolkit's bridge does when it comes up.
    bool join() {
        QDBusMessage embed = QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QString::fromLatin1(root),
            QStringLiteral("org.a11y.atspi.Socket"), QStringLiteral("Embed"));
        embed << QVariant::fromValue(
            ObjectReference{bus_.baseService(), QDBusObjectPath(QString::fromLatin1(root))});
        return bus_.call(embed, QDBus::BlockWithGui, 5000).type() == QDBusMessage::ReplyMessage;
    }
    void sendActiveState() { send("Object", "StateChanged", QStringLiteral("active"), 1); }
    void sendDeactivate() { send("Window", "Deactivate", QString()); }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.member() == QLatin1String("GetChildren") && message.path() == QLatin1String(root)) {
            ++windowQuestions;
            if (!answerAfter) {
                return true; // hung
            }
            const QDBusMessage reply = message.createReply(QVariant::fromValue(
                QList<ObjectReference>{{bus_.baseService(), QDBusObjectPath(QString::fromLatin1(window))}}));
            QTimer::singleShot(*answerAfter,
                               [connection, reply] { QDBusConnection(connection).send(reply); });
            return true;
        }
        if (message.member() == QLatin1String("GetState") && message.path() == QLatin1String(window)) {
            ++stateQuestions;
            const uint states = (active ? 1u << 1 : 0u) | (showing ? 1u << 25 : 0u);
            return connection.send(message.createReply(QVariant::fromValue(QList<uint>{states, 0u})));
        }
        return false;
    }

  private:
    void send(const char* interface, const char* member, const QString& detail, int value = 0) {
        QDBusMessage event = QDBusMessage::createSignal(
            QString::fromLatin1(window), QStringLiteral("org.a11y.atspi.Event.") + QLatin1String(interface),
            QLatin1String(member));
        event << detail << value << 0 << QVariant::fromValue(QDBusVariant(QString())) << QVariantMap();
        bus_.send(event);
    }

    QString name_;
    QDBusConnection bus_;
    bool registered_ = false;
};

bool namesThisProcess(const AccessibleFrontmostTracker& tracker) {
    return tracker.frontmost() && tracker.frontmost()->pid == ::getpid();
}

class ClaimChecks : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_SERVICE("a11y");
        tracker.start();
        ASSERT_TRUE(pumpUntil([&] { return tracker.listening(); }, frontLimit));
    }

    // `app` claims the front and is busy when first asked about it: that answer comes after the
    // check's time, later ones at once.
    void claimBusyOnce(StandInAccessibleApp& app) {
        app.answerAfter = 2500ms;
        app.sendActivate();
        ASSERT_TRUE(pumpUntil([&] { return app.windowQuestions > 0; }, frontLimit));
        app.answerAfter = 0ms;
    }

    AccessibleFrontmostTracker tracker;
};

// A busy app answers late: until it does, the front is being decided, not unknown.
TEST_F(ClaimChecks, AnAppThatAnswersLateIsNamedAndUntilThenTheFrontIsBeingDecided) {
    StandInAccessibleApp busy(QStringLiteral("busy app"));
    ASSERT_TRUE(busy.ready());
    busy.answerAfter = 1500ms;
    QElapsedTimer sent;
    sent.start();
    busy.sendActivate();
    bool undecided = false; // unnamed without being decided upon
    ASSERT_TRUE(pumpUntil(
        [&] {
            undecided = undecided || (sent.elapsed() > 100 && !tracker.frontmost() && !tracker.deciding());
            return namesThisProcess(tracker);
        },
        frontLimit));
    EXPECT_GE(sent.elapsed(), 1500);
    EXPECT_FALSE(undecided);
    EXPECT_FALSE(tracker.deciding());
}

// A toolkit may send the activation a few milliseconds before its window says it is active.
TEST_F(ClaimChecks, AWindowThatTurnsActiveJustAfterItsActivationIsNamed) {
    for (const bool withStateChange : {false, true}) {
        SCOPED_TRACE(withStateChange ? "it tells the state change" : "it tells nothing more");
        ASSERT_TRUE(pumpUntil([&] { return !tracker.frontmost(); }, frontLimit));
        StandInAccessibleApp app(QStringLiteral("slow window"));
        ASSERT_TRUE(app.ready());
        app.active = false;
        app.sendActivate();
        // It has said it is not active yet.
        ASSERT_TRUE(pumpUntil([&] { return app.stateQuestions > 0; }, frontLimit));
        pumpFor(3ms);
        app.active = true;
        if (withStateChange) {
            app.sendActiveState();
        }
        EXPECT_TRUE(pumpUntil([&] { return namesThisProcess(tracker); }, frontLimit));
    }
}

// A hung app, or one that claims the front and never answers, would otherwise hold the front
// undecided for as long as it keeps claiming.
TEST_F(ClaimChecks, AClaimantThatNeverAnswersDoesNotKeepTheFrontUndecided) {
    StandInAccessibleApp front(QStringLiteral("app in front"));
    ASSERT_TRUE(front.ready());
    front.sendActivate();
    ASSERT_TRUE(pumpUntil([&] { return namesThisProcess(tracker); }, frontLimit));

    StandInAccessibleApp hung(QStringLiteral("hung app"));
    ASSERT_TRUE(hung.ready());
    hung.answerAfter.reset();
    QElapsedTimer claiming;
    claiming.start();
    QElapsedTimer lastClaim;
    lastClaim.start();
    hung.sendActivate();
    std::optional<qint64> lastUnnamed;
    std::optional<int> askedUntilNamedAgain;
    while (claiming.elapsed() < 6000) {
        if (lastClaim.elapsed() >= 300) {
            hung.sendActivate();
            lastClaim.restart();
        }
        if (!namesThisProcess(tracker)) {
            lastUnnamed = claiming.elapsed();
        } else if (lastUnnamed && !askedUntilNamedAgain) {
            askedUntilNamedAgain = hung.windowQuestions;
        }
        pumpFor(10ms);
    }
    // Undecided for about its check's time; then its claims leave the front as it is, and it is
    // asked once more at most while that question stays unanswered.
    ASSERT_TRUE(lastUnnamed) << "its claim was never checked";
    EXPECT_LT(*lastUnnamed, 3000);
    ASSERT_TRUE(askedUntilNamedAgain);
    EXPECT_LE(hung.windowQuestions, *askedUntilNamedAgain + 1);
    EXPECT_FALSE(tracker.deciding());
}

// An app busy once, when first asked, is not forgotten for it: its late answer names it, even
// after another app's claim that did not hold.
TEST_F(ClaimChecks, AClaimantThatAnswersLateOnceIsNamed) {
    for (const bool otherClaimMeanwhile : {false, true}) {
        SCOPED_TRACE(otherClaimMeanwhile ? "after a claim that did not hold" : "alone");
        ASSERT_TRUE(pumpUntil([&] { return !tracker.frontmost() && !tracker.deciding(); }, frontLimit));
        StandInAccessibleApp busy(QStringLiteral("busy once"));
        ASSERT_TRUE(busy.ready());
        QElapsedTimer sent;
        sent.start();
        ASSERT_NO_FATAL_FAILURE(claimBusyOnce(busy));

        std::optional<StandInAccessibleApp> other;
        if (otherClaimMeanwhile) {
            // Past the first check's time: a windowless claim that is refused.
            pumpFor(std::chrono::milliseconds(2200 - sent.elapsed()));
            other.emplace(QStringLiteral("other claimant"));
            ASSERT_TRUE(other->ready());
            other->showing = false;
            other->active = false;
            other->sendActivate();
        }
        // Qt's timers of seconds may fire a twentieth early.
        ASSERT_TRUE(pumpUntil([&] { return namesThisProcess(tracker); }, 20s)) << "never named";
        EXPECT_GE(sent.elapsed(), 2000);
        EXPECT_LT(sent.elapsed(), 4000);
        EXPECT_FALSE(tracker.deciding());
    }
}

// A late answer stands behind a later claim that holds, and takes the front when that one
// leaves (a window that came to the front during the switch and went again).
TEST_F(ClaimChecks, ALateAnswerBehindALaterClaimTakesTheFrontWhenThatOneLeaves) {
    StandInAccessibleApp busy(QStringLiteral("busy once"));
    ASSERT_TRUE(busy.ready());
    QElapsedTimer sent;
    sent.start();
    ASSERT_NO_FATAL_FAILURE(claimBusyOnce(busy));

    // Another window comes to the front meanwhile and is confirmed there.
    StandInAccessibleApp passing(QStringLiteral("passing window"));
    ASSERT_TRUE(passing.ready());
    passing.sendActivate();
    ASSERT_TRUE(pumpUntil([&] { return namesThisProcess(tracker); }, frontLimit));
    // The busy app's late answer comes; then the other window goes.
    pumpFor(std::chrono::milliseconds(std::max<qint64>(0, 3000 - sent.elapsed())));
    passing.active = false;
    passing.sendDeactivate();
    QElapsedTimer left;
    left.start();
    bool unnamed = false;
    while (left.elapsed() < 1500) {
        unnamed = unnamed || (left.elapsed() > 200 && !namesThisProcess(tracker));
        pumpFor(10ms);
    }
    EXPECT_FALSE(unnamed) << "the busy app was not taken for the one in front";
    EXPECT_FALSE(tracker.deciding());
}

// B is slow on its first claim, C claims and is in front, then the user comes back to B, which
// now answers at once: B is named then, not when its silence ends.
TEST_F(ClaimChecks, AnAppComingBackWhileSilencedIsAskedAtOnce) {
    StandInAccessibleApp slow(QStringLiteral("slow first"));
    ASSERT_TRUE(slow.ready());
    slow.answerAfter.reset();
    slow.sendActivate();
    ASSERT_TRUE(pumpUntil([&] { return slow.windowQuestions > 0; }, frontLimit));
    slow.answerAfter = 0ms;
    // Its check runs out of time.
    pumpFor(2200ms);

    StandInAccessibleApp other(QStringLiteral("other app"));
    ASSERT_TRUE(other.ready());
    other.sendActivate();
    ASSERT_TRUE(pumpUntil([&] { return namesThisProcess(tracker); }, frontLimit));
    pumpFor(500ms);

    other.active = false;
    other.sendDeactivate();
    slow.sendActivate();
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(pumpUntil(
        [&] { return back.elapsed() > 100 && namesThisProcess(tracker) && !tracker.deciding(); }, 5s));
    EXPECT_LT(back.elapsed(), 1000);
}

// A toolkit that joins the registry just before its window turns active tells nothing of the
// activation: the window is asked again a moment later.
TEST_F(ClaimChecks, AnAppThatJoinsJustBeforeItsWindowTurnsActiveIsNamed) {
    ASSERT_TRUE(pumpUntil([&] { return !tracker.frontmost() && !tracker.deciding(); }, frontLimit));
    StandInAccessibleApp joining(QStringLiteral("joining app"));
    ASSERT_TRUE(joining.ready());
    joining.active = false;
    ASSERT_TRUE(joining.join());
    ASSERT_TRUE(pumpUntil([&] { return joining.stateQuestions > 0; }, frontLimit)) << "not asked at its join";
    pumpFor(50ms);
    joining.active = true;
    QElapsedTimer active;
    active.start();
    EXPECT_TRUE(pumpUntil([&] { return namesThisProcess(tracker); }, 3s));
    EXPECT_LT(active.elapsed(), 1500);
}

// Typing into the app in front stops when it is no longer named: a window of another app that
// goes inactive must not hide it, not even while that app is slow to answer.
TEST_F(ClaimChecks, AnotherAppsDeactivationLeavesTheFrontNamed) {
    StandInAccessibleApp front(QStringLiteral("app in front"));
    ASSERT_TRUE(front.ready());
    front.sendActivate();
    ASSERT_TRUE(pumpUntil([&] { return namesThisProcess(tracker); }, frontLimit));

    StandInAccessibleApp other(QStringLiteral("other app"));
    ASSERT_TRUE(other.ready());
    other.active = false;
    other.answerAfter = 500ms;
    other.sendDeactivate();
    bool hidden = false;
    QElapsedTimer watching;
    watching.start();
    while (watching.elapsed() < 1000) {
        hidden = hidden || !namesThisProcess(tracker);
        pumpFor(5ms);
    }
    EXPECT_FALSE(hidden);
}

} // namespace
} // namespace vantorel::wayland
