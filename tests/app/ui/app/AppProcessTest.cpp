// The real `vantorel` program on the test X server, with folders of its own.

#include "AppSandbox.h"
#include "WindowPairing.h"
#include "support/StatusNotifierWatcher.h"

#include <QFile>
#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

using testing::settleUntil;

// The app's visible top-level windows titled "Vantorel".
QStringList visibleMainWindows() {
    // xdotool prints one decimal window id per line, and an output with no match becomes an empty
    // list rather than a list with one empty text. The pattern is anchored at both ends, so a
    // longer title with the name in it doesn't count. Alerts and notices carry the same title, so
    // a test that must tell them from the main window has to compare ids.
    return testing::runTool("xdotool", {"search", "--onlyvisible", "--name", "^Vantorel$"})
        .split('\n', Qt::SkipEmptyParts);
}

// What a window manager's close button sends.
void askToClose(std::uint32_t window) {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            xcb_disconnect);
    const auto atom = [&](const char* name) {
        // xcb hands out replies from malloc, so they go back through free. The 0 asks the server
        // to make the atom if nobody has yet, which leaves XCB_ATOM_NONE for a request that got no
        // reply.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(connection.get(),
                                  xcb_intern_atom(connection.get(), 0, std::strlen(name), name), nullptr),
            free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    // Zeroed first, so the data words not set below go out as 0. It is sent with an empty event
    // mask, which makes the server deliver it to the client that created the window, here the app.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    // The data is read as 32-bit words: the first names the protocol, the second is the time.
    event.format = 32;
    event.window = window;
    event.type = atom("WM_PROTOCOLS");
    event.data.data32[0] = atom("WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    // A checked request waits for the server, so the message is out before we disconnect.
    free(xcb_request_check(connection.get(),
                           xcb_send_event_checked(connection.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                  reinterpret_cast<const char*>(&event))));
}

// GoogleTest makes a new fixture for each test, so each has its own folders, tray host and two
// unstarted processes. A test that needs more processes declares them itself, and TearDown doesn't
// know those.
class AppProcessTest : public ::testing::Test {
  protected:
    // A failed assertion in here skips the test's body, while TearDown still runs.
    void SetUp() override {
        VANTOREL_REQUIRE_SERVICE("x11");
        VANTOREL_REQUIRE_SERVICE("secrets");
        // A desktop with a tray, where a closed main window goes away (without one it stays
        // minimised in the taskbar).
        ASSERT_TRUE(trayHost.start());
    }

    // A failed ASSERT leaves a test's body at once, perhaps with the app still running. Such a
    // process is killed outright, so that its windows aren't counted by the next test on the same
    // X server.
    void TearDown() override {
        for (QProcess* process : {&first, &second}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    // ASSERT_TRUE returns from this helper only: after a failed start the test's body goes on, to
    // fail at its next wait.
    void start(QProcess& process) { ASSERT_TRUE(sandbox.start(process)); }

    // Members are destroyed from the last to the first, so the processes go before the sandbox and
    // the tray host they use.
    testing::StatusNotifierWatcher trayHost;
    testing::AppSandbox sandbox;
    QProcess first;
    QProcess second;
};

// The second start is told from the first by its process ending by itself with code 0, while the
// window that comes back belongs to the process still running.
TEST_F(AppProcessTest, OneInstanceShowsItsWindowAgainWhenStartedTwiceAndQuitsOnSigterm) {
    start(first);
    ASSERT_TRUE(settleUntil([] { return visibleMainWindows().size() == 1; }))
        << "the main window shows at start";

    askToClose(visibleMainWindows().front().toUInt());
    // The list must be empty before the second start, or the window from the first start would
    // pass for the one shown again.
    ASSERT_TRUE(settleUntil([] { return visibleMainWindows().isEmpty(); })) << "closed";
    EXPECT_EQ(first.state(), QProcess::Running) << "closing the window leaves the app running";

    start(second);
    ASSERT_TRUE(second.waitForFinished(20000));
    // An exit code means something only after a normal exit, so the status is checked beside it.
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(settleUntil([] { return visibleMainWindows().size() == 1; }))
        << "the first one shows its window";

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // The launch made the support folder and the ledger; nothing was left half written.
    EXPECT_TRUE(std::filesystem::is_directory(sandbox.dataFolder() / "Ledger"));
}

// Read as empty, a damaged settings file used to be saved over with defaults when the app
// quit: every rule, list and template gone without a word.
TEST_F(AppProcessTest, ADamagedSettingsFileIsKeptAsideAndTheUserIsToldOnce) {
    namespace fs = std::filesystem;
    const fs::path config = sandbox.folder.path() / "config" / testing::AppSandbox::appFolder;
    // Cut off inside a string, so it can't be read as JSON, though its first two values are
    // complete.
    const std::string damaged =
        R"({"welcomeCompleted": true, "closeNoticeShown": true, "csvFolderPath": "/ho)";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the app starts. A stream makes no folders: the config folder must exist by now.
    std::ofstream(config / "settings.json", std::ios::binary | std::ios::trunc) << damaged;
    // Lists the folder anew at each call, so the calls can be compared. The order of a directory
    // listing isn't fixed, which doesn't matter while there is one such file.
    const auto keptAside = [&] {
        std::vector<fs::path> kept;
        for (const auto& entry : fs::directory_iterator(config)) {
            if (entry.path().filename().string().starts_with("settings.json.corrupt-")) {
                kept.push_back(entry.path());
            }
        }
        return kept;
    };

    start(first);
    ASSERT_TRUE(settleUntil([] { return !visibleMainWindows().isEmpty(); })) << "the alert";
    // A window counts as visible once it is mapped, which can be before it has drawn itself; the
    // pause is for the picture.
    QThread::msleep(500);
    QScreen* screen = QGuiApplication::primaryScreen();
    // Window 0 is the whole screen, which holds the other process's alert only when this test is
    // itself a client of the X server. On another platform the picture is left out and the test
    // goes on.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && screen != nullptr) {
        const QString path = QStringLiteral(VANTOREL_BINARY_DIR "/settings-reset-alert.png");
        EXPECT_TRUE(screen->grabWindow(0).save(path)) << path.toStdString();
    }
    // Looked up while the alert is still open: the file has to be aside before the user answers.
    const std::vector<fs::path> kept = keptAside();
    // Fatal, since front() below needs an element.
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept.front(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged) << "kept as it was";
    // OK, as the user answers it.
    QProcess::execute("xdotool", {"windowfocus", visibleMainWindows().front()});
    // The key goes to whichever window has the focus, so the focus is set first; execute() returns
    // only when xdotool has ended.
    QProcess::execute("xdotool", {"key", "Return"});

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    struct stat info {};
    ASSERT_EQ(::stat((config / "settings.json").c_str(), &info), 0);
    // The mask drops the file type and keeps the permission bits: a regular file's 0100600 becomes
    // 0600, readable and writable by its owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // Compares paths: the same single file, with no second one beside it.
    EXPECT_EQ(keptAside(), kept) << "the kept file stays as it is";

    // The next start reads the new file and has nothing to tell.
    start(second);
    ASSERT_TRUE(settleUntil([] { return !visibleMainWindows().isEmpty(); }));
    ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(keptAside(), kept);
}

QString contents(const QString& path) {
    QFile file(path);
    // A file that can't be opened reads as empty text, so a count of log lines in it is 0 and the
    // checks for 1 fail.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A quit signal ends the app in order whatever modal it waits in; an alert cut short that way
// never counts as its first answer (Try Again), so no launch step runs again.
TEST_F(AppProcessTest, QuitSignalsEndTheAppWhileAModalIsOpen) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        // Each signal gets folders of its own, so the second round starts without the first one's
        // log and files.
        testing::AppSandbox modal;
        // A file where the ledger's folder belongs: the launch stops at the scan-history alert.
        std::filesystem::create_directories(modal.dataFolder());
        std::ofstream(modal.dataFolder() / "Ledger") << "not a folder";
        const QString log = QString::fromStdString((modal.folder.path() / "stderr.txt").string());
        // Declared after the sandbox, so it is destroyed first. If an assertion leaves the loop
        // early, QProcess's destructor kills the app and waits for it.
        QProcess process;
        ASSERT_TRUE(modal.start(process, {}, log));
        ASSERT_TRUE(settleUntil([] { return visibleMainWindows().size() == 1; })) << "the alert shows";
        ::kill(static_cast<pid_t>(process.processId()), signal);
        // Kept instead of asserted at once, so that an app that didn't end is killed before the
        // test leaves.
        const bool ended = process.waitForFinished(20000);
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        ASSERT_TRUE(ended) << "still running with the alert open";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        // The file is still in the ledger's place, so a signal taken for Try Again would run the
        // step again and log a second failure: 2 instead of 1.
        EXPECT_EQ(contents(log).count(QStringLiteral("launch step failed")), 1)
            << contents(log).toStdString();
        EXPECT_EQ(contents(log).count(QStringLiteral("Quitting on %1.")
                                          .arg(QLatin1String(signal == SIGTERM ? "SIGTERM" : "SIGINT"))),
                  1)
            << contents(log).toStdString();
        // The next round waits for exactly one window, so this round's must be gone first.
        EXPECT_TRUE(settleUntil([] { return visibleMainWindows().isEmpty(); }));
    }

    // The first-close notice, over a running receiver.
    AppSettings settings;
    settings.welcomeCompleted = true;
    // Lets the close below raise the notice; the last check expects the app to have saved it as
    // true.
    settings.closeNoticeShown = false;
    sandbox.save(settings);
    start(first);
    ASSERT_TRUE(settleUntil([] { return visibleMainWindows().size() == 1; }))
        << "the main window shows at start";
    const QString mainWindow = visibleMainWindows().front();
    askToClose(mainWindow.toUInt());
    // The notice is titled as the main window was: the window shown must be another one.
    ASSERT_TRUE(settleUntil([&] {
        // Both conditions look at one reading of the list, and the size is checked first because
        // front() needs an element.
        const QStringList shown = visibleMainWindows();
        return shown.size() == 1 && shown.front() != mainWindow;
    })) << "the notice shows";
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000)) << "still running with the notice open";
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(sandbox.settings().closeNoticeShown) << "the notice counts as seen";
}

// Each row runs the program to its end. Standard error is compared whole, so an empty `error`
// demands silence, while only the beginning of standard output is compared, so an empty `out`
// demands nothing of it.
TEST_F(AppProcessTest, TheCommandLineIsAnsweredBeforeAnyWindowAndRefusesWhatItDoesNotKnow) {
    struct Case {
        QStringList arguments;
        bool display; // whether DISPLAY is set
        int exitCode;
        QString out;   // the start of stdout
        QString error; // stderr, whole
    };
    const QString version = QStringLiteral("vantorel " VANTOREL_VERSION "\n");
    // Qt's options take their values along: of "-platform xcb -style=fusion stray", xcb belongs to
    // -platform and -style carries its own value, which leaves "stray" to complain about. After
    // "--" even --help is a plain argument. Answers end with 0, refusals with 2.
    const std::vector<Case> cases = {
        {{"--version"}, false, 0, version, ""},
        {{"-v"}, false, 0, version, ""},
        {{"--help"}, false, 0, "Usage: vantorel [options]\n", ""},
        {{"-platform", "offscreen", "-h"}, false, 0, "Usage: vantorel [options]\n", ""},
        {{"--frobnicate"},
         true,
         2,
         "",
         "vantorel: unknown option '--frobnicate' (vantorel --help lists the options)\n"},
        {{"-platform", "xcb", "-style=fusion", "stray"},
         true,
         2,
         "",
         "vantorel: unexpected argument 'stray' (vantorel --help lists the options)\n"},
        // Without a display Qt used to abort before the app could say a word.
        {{"--bogus"},
         false,
         2,
         "",
         "vantorel: unknown option '--bogus' (vantorel --help lists the options)\n"},
        {{"-display", ":99", "scans.csv"},
         false,
         2,
         "",
         "vantorel: unexpected argument 'scans.csv' (vantorel --help lists the options)\n"},
        {{"--", "--help"},
         false,
         2,
         "",
         "vantorel: unexpected argument '--help' (vantorel --help lists the options)\n"},
        {{"-platform"},
         false,
         2,
         "",
         "vantorel: option '-platform' needs a value (vantorel --help lists the options)\n"},
    };
    for (const Case& c : cases) {
        QProcess process;
        // A copy, so what one row removes is there again for the next.
        QProcessEnvironment environment = sandbox.environment;
        if (!c.display) {
            environment.remove("DISPLAY");
            environment.remove("WAYLAND_DISPLAY");
            environment.remove("QT_QPA_PLATFORM");
        }
        // Qt's own complaints about the environment are not ours to test.
        environment.insert("QT_LOGGING_RULES", "*=false");
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(sandbox.folder.path().string()));
        process.setProcessEnvironment(environment);
        process.start(VANTOREL_APP, c.arguments);
        // A program that opened a window instead of answering would still be running here, and the
        // wait would fail.
        ASSERT_TRUE(process.waitForFinished(20000)) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(process.exitCode(), c.exitCode) << c.arguments.join(' ').toStdString();
        EXPECT_EQ(QString::fromLocal8Bit(process.readAllStandardOutput()).left(c.out.size()), c.out)
            << c.arguments.join(' ').toStdString();
        EXPECT_EQ(QString::fromLocal8Bit(process.readAllStandardError()), c.error)
            << c.arguments.join(' ').toStdString();
    }
    EXPECT_TRUE(visibleMainWindows().isEmpty()) << "none of them opened a window";
}

// Without a display, or with one that refuses it, Qt used to abort (status 134) telling the
// user to reinstall; the app says instead what it needs, in a line of its own.
TEST_F(AppProcessTest, WithoutADisplayItSaysItNeedsAGraphicalSession) {
    // Takes the first display number from 99 up that has no socket: if X99 exists and X100
    // doesn't, this is ":100".
    QString absent;
    for (int number = 99; absent.isEmpty(); ++number) {
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) {
            absent = QStringLiteral(":%1").arg(number);
        }
    }
    const QString noCookie = QString::fromStdString((sandbox.folder.path() / "no-cookie").string());
    std::ofstream(noCookie.toStdString()).flush();
    // The refusing case leaves DISPLAY alone and changes only the authority file, so its message
    // names the display the tests run on.
    const QString display = qEnvironmentVariable("DISPLAY");
    struct Case {
        const char* name;
        QStringList arguments;
        std::vector<std::pair<const char*, QString>> environment; // empty values are unset
        QString error;
        // The X server's own reason, which libxcb prints, may come first.
        bool serverTells = false;
    };
    // The two Wayland rows differ in what is asked of Qt: with only WAYLAND_DISPLAY set the
    // message speaks of DISPLAY alone, while a platform list naming both systems gets a message
    // naming both.
    const std::vector<Case> cases = {
        {"no display", {}, {{"DISPLAY", {}}}, "DISPLAY is not set"},
        {"a display nobody serves", {}, {{"DISPLAY", absent}}, "the display " + absent + " cannot be opened"},
        {"Qt's -display option", {"-display", absent}, {}, "the display " + absent + " cannot be opened"},
        {"a display that refuses us",
         {},
         {{"XAUTHORITY", noCookie}},
         "the display " + display + " cannot be opened",
         true},
        {"a Wayland session without Xwayland",
         {},
         {{"DISPLAY", {}}, {"XDG_SESSION_TYPE", "wayland"}, {"WAYLAND_DISPLAY", "wayland-gone"}},
         "DISPLAY is not set"},
        {"Wayland, then X11",
         {},
         {{"DISPLAY", {}}, {"QT_QPA_PLATFORM", "wayland;xcb"}, {"WAYLAND_DISPLAY", "wayland-gone"}},
         "the Wayland display wayland-gone cannot be reached and DISPLAY is not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcessEnvironment environment = sandbox.environment;
        // These go before the row's own values are put in; the other way round would wipe what the
        // Wayland rows set.
        environment.remove("QT_QPA_PLATFORM");
        environment.remove("WAYLAND_DISPLAY");
        environment.remove("XDG_SESSION_TYPE");
        // A plain name in WAYLAND_DISPLAY is looked up in this folder, so "wayland-gone" finds no
        // socket in the sandbox.
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(sandbox.folder.path().string()));
        for (const auto& [name, value] : c.environment) {
            // An empty value means the variable is absent, not set to empty text.
            if (value.isEmpty()) {
                environment.remove(name);
            } else {
                environment.insert(name, value);
            }
        }
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(VANTOREL_APP, c.arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        // An abort ends the process by a signal, which QProcess reports as CrashExit.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "no abort";
        EXPECT_EQ(process.exitCode(), 1);
        const QString error = QString::fromLocal8Bit(process.readAllStandardError());
        const QString line = "vantorel: needs a graphical session (X11 or Wayland), but " + c.error + "\n";
        if (c.serverTells) {
            // The newline in front demands that the app's sentence starts a line of its own after
            // the server's text.
            EXPECT_TRUE(error.endsWith("\n" + line)) << error.toStdString();
            EXPECT_FALSE(error.contains("platform plugin")) << error.toStdString();
        } else {
            EXPECT_EQ(error, line);
        }
        EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    }
}

TEST_F(AppProcessTest, QtOptionsStillWorkAndTheLogGoesToStderrWhereverItPoints) {
    const QString log = QString::fromStdString((sandbox.folder.path() / "stderr.txt").string());
    // The log goes to a file, which can be read whole once the app has ended.
    ASSERT_TRUE(sandbox.start(
        first, {"-platform", "xcb", "-display", qEnvironmentVariable("DISPLAY"), "-name", "vantorel"}, log));
    ASSERT_TRUE(settleUntil([] { return visibleMainWindows().size() == 1; }))
        << "the main window shows at start";
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0);

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // Every record names the app and its category; nothing went to a second identifier.
    const QRegularExpression record(QStringLiteral("^dev\\.uzuvazi\\.vidurido\\.mac\\[[a-z]+\\] "
                                                   "(debug|info|notice|error|fault): .+$"));
    QStringList records;
    for (const QString& line : lines) {
        // This prefix is shorter than the one in the pattern, so a record under another identifier
        // that begins the same way is picked up here and fails the match. Lines that begin
        // otherwise are passed over.
        if (line.startsWith(QLatin1String("dev.uzuvazi."))) {
            EXPECT_TRUE(record.match(line).hasMatch()) << line.toStdString();
            records.append(line);
        }
    }
    // Without a single record the loop above would check nothing and still pass.
    EXPECT_FALSE(records.isEmpty()) << lines.join('\n').toStdString();
}

} // namespace
} // namespace vantorel
