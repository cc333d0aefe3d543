// The real `vantorel` program with its data on a small file system that fills up while a phone
// sends scans into a text window of this test, which holds the keyboard focus.

#include "AppSandbox.h"
#include "WindowPairing.h"
#include "app/ui/XServer.h"
#include "support/PhoneProcess.h"
#include "support/TestServices.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::fileText;
using testing::occurrences;
using testing::PhoneProcess;
using testing::settleUntil;

// The anchored pattern leaves out this test's own window, whose title is longer. The ids come one
// to a line, and skipping empty parts makes an output without matches an empty list, so its size
// is the number of windows.
QStringList visibleAppWindows() {
    return testing::runTool("xdotool", {"search", "--onlyvisible", "--name", "^Vantorel$"})
        .split('\n', Qt::SkipEmptyParts);
}

// A small tmpfs over a folder, in the test services' own mount namespace; gone with it.
class SmallDisk {
  public:
    // The folder must exist already, and the mount hides whatever it held. A failed mount is only
    // remembered, so the caller has to ask mounted() before relying on the size limit.
    explicit SmallDisk(std::filesystem::path where) : where_(std::move(where)) {
        mounted_ = ::mount("vantorel-full-disk", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                           "size=4m,mode=0700") == 0;
    }
    ~SmallDisk() {
        // MNT_DETACH takes the mount away at once, even while a process still has a file open on
        // it.
        if (mounted_) {
            ::umount2(where_.c_str(), MNT_DETACH);
        }
    }
    // A copy would unmount the same folder a second time.
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }

    // Writes a file until the disk has no room left.
    void fill() const {
        // Flushing after each block makes a full disk show up as a stream error, which ends the
        // loop at the next write. With 4 MiB in blocks of 4 KiB that is at most 1024 rounds.
        std::ofstream filler(where_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            filler.flush();
        }
    }
    void free() const { std::filesystem::remove(where_ / "filler"); }

  private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

TEST(AppFullDiskTest, TheFailureIsToldWithoutTakingTheKeyboardAndNothingIsLostOnceThereIsRoom) {
    VANTOREL_REQUIRE_X_SERVER();
    VANTOREL_REQUIRE_SERVICE("secrets");
    testing::AppSandbox sandbox;
    const std::filesystem::path home = sandbox.folder.path() / "home";
    // Declared after the sandbox and before the app, so that on leaving the test the app is
    // stopped first, then the disk is detached, and the sandbox goes last.
    SmallDisk disk(home);
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a tmpfs here (the test services' mount namespace needs root)";
    }
    // Created after the mount, so that the folders are on the small disk and not hidden beneath
    // it.
    const std::filesystem::path data = home / ".local" / "share";
    std::filesystem::create_directories(data);
    // The environment has to be set before the app starts, as a running process would not see the
    // change.
    sandbox.environment.insert("XDG_DATA_HOME", QString::fromStdString(data.string()));
    {
        AppSettings settings = sandbox.settings();
        settings.csvEnabled = true;
        settings.hudMode = HUDMode::never;
        settings.soundStyle = SoundStyle::off;
        settings.notice = NoticeMode::off;
        sandbox.save(settings);
    }

    QPlainTextEdit text;
    text.setWindowTitle("Notes of the full-disk test");
    text.setGeometry(0, 0, 360, 240);
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));

    QProcess app;
    ASSERT_TRUE(sandbox.start(app));
    // For a test that ends early at a failed ASSERT. After the normal end below the app is no
    // longer running and this does nothing.
    const auto stopApp = qScopeGuard([&app] {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    });
    const std::filesystem::path phone = sandbox.folder.path() / "phone";
    std::string why;
    const std::optional<std::string> paired = testing::pairThroughWindows(phone, why);
    ASSERT_TRUE(paired) << why;

    // Keeps this process handling events while it waits for the phone; without it the text window
    // could not take in the typed keys.
    const auto pump = [] { QCoreApplication::processEvents(); };
    const auto send = [&](const std::string& code) {
        // True for exactly one answer line that says the code was typed. A phone that exits with
        // an error also fails the test here.
        const PhoneProcess::Ended sent = PhoneProcess::send(phone, "127.0.0.1", {code}).wait(20s, pump);
        EXPECT_EQ(sent.status, 0) << sent.err;
        return sent.out.size() == 1 && sent.out[0].starts_with(code + "\ttyped");
    };
    // Once, before the disk fills: from here on nothing of the test moves the focus.
    ASSERT_TRUE(settleUntil(
        [&] {
            text.activateWindow();
            testing::focusWindow(text.winId());
            text.setFocus();
            return text.isActiveWindow();
        },
        10s));
    EXPECT_TRUE(send("FULL-0001"));
    // Counted before the disk fills, so that a larger number afterwards means a new window of the
    // app.
    const int windowsBefore = static_cast<int>(visibleAppWindows().size());

    disk.fill();
    EXPECT_TRUE(send("FULL-0002"));
    EXPECT_TRUE(
        settleUntil([&] { return static_cast<int>(visibleAppWindows().size()) > windowsBefore; }, 10s))
        << "the failure is told";
    // Checked after the new window has appeared; earlier it would prove nothing about the notice.
    EXPECT_TRUE(text.isActiveWindow()) << "the notice took the keyboard";
    EXPECT_TRUE(send("FULL-0003"));
    EXPECT_TRUE(send("FULL-0004"));
    EXPECT_TRUE(settleUntil(
        [&] { return text.toPlainText() == QStringLiteral("FULL-0001\nFULL-0002\nFULL-0003\nFULL-0004\n"); },
        10s))
        << text.toPlainText().toStdString();

    // Three scans were answered while the disk was full. The fifth comes once there is room, and
    // the files are then expected to hold all five.
    disk.free();
    EXPECT_TRUE(send("FULL-0005"));
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    // The files are read after the app has ended, so that what it writes on its way out is in
    // them.
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitCode(), 0);

    const std::filesystem::path support = data / testing::AppSandbox::appFolder;
    const std::string state = fileText(support / "state.json");
    std::string csv;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
        if (entry.path().extension() == ".csv") {
            csv += fileText(entry.path());
        }
    }
    for (const std::string code : {"FULL-0001", "FULL-0002", "FULL-0003", "FULL-0004", "FULL-0005"}) {
        // Exactly once: 0 would be a scan lost on the full disk, 2 one written again after room
        // was made.
        EXPECT_EQ(occurrences(state, code), 1u) << code << " in the scan log:\n" << state;
        EXPECT_EQ(occurrences(csv, code), 1u) << code << " in the CSV log:\n" << csv;
    }
}

} // namespace
} // namespace vantorel
