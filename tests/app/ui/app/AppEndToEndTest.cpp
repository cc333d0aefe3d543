// The whole product as a user meets it: the real `vantorel` program on the test X server, a
// phone (the command-line one) paired through the app's own windows, and its scans typed into
// a text window of this test that holds the keyboard focus.

#include "AppSandbox.h"
#include "support/PhoneProcess.h"
#include "support/TestServices.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::PhoneProcess;

// Turns this test's own event loop while waiting, so its text window takes the typed keys.
bool settleUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return condition();
}

void settle(std::chrono::milliseconds duration) {
    settleUntil([] { return false; }, duration);
}

// Standard output of a desktop tool (xdotool, xclip); empty when it failed.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// The one visible window with exactly this title, or 0.
unsigned long windowNamed(const QString& title) {
    const QStringList found = run("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"})
                                  .split('\n', Qt::SkipEmptyParts);
    return found.size() == 1 ? found.front().toULong() : 0;
}

struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

Geometry geometryOf(unsigned long window) {
    std::map<QString, int> values;
    for (const QString& line : run("xdotool", {"getwindowgeometry", "--shell", QString::number(window)})
                                   .split('\n', Qt::SkipEmptyParts)) {
        const QStringList pair = line.split('=');
        if (pair.size() == 2) {
            values[pair[0]] = pair[1].toInt();
        }
    }
    return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

void clickAt(int x, int y) {
    run("xdotool", {"mousemove", "--sync", QString::number(x), QString::number(y), "click", "1"});
}

// The keyboard focus, as a click on the window would give it; no window manager runs here.
void focus(unsigned long window) {
    run("xdotool", {"windowfocus", QString::number(window)});
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

class AppEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_SERVICE("x11");
        VANTOREL_REQUIRE_SERVICE("secrets");
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {
            GTEST_SKIP() << "needs the X server";
        }
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
    }

    PhoneProcess::Pump pump() const {
        return [] { QCoreApplication::processEvents(); };
    }

    // The link Copy Link puts on the clipboard, clicked on the open pairing sheet.
    std::string copiedLink() {
        std::string link;
        settleUntil([&] {
            const unsigned long sheet = windowNamed("Pair iPhone");
            if (sheet == 0) {
                return false;
            }
            // Copy Link leads the sheet's footer row.
            const Geometry at = geometryOf(sheet);
            clickAt(at.x + 24 + 20, at.y + at.height - 28);
            settle(200ms);
            link = run("xclip", {"-o", "-selection", "clipboard"}).trimmed().toStdString();
            return link.starts_with("vantorel:");
        });
        return link;
    }

    testing::AppSandbox sandbox;
    QProcess app;
};

TEST_F(AppEndToEndTest, APhonePairedThroughTheWindowsTypesItsScansIntoTheFocusedWindowOnce) {
    QPlainTextEdit text;
    text.setWindowTitle("Notes of the end-to-end test");
    text.setGeometry(0, 0, 360, 240);
    text.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));

    ASSERT_TRUE(sandbox.start(app));
    unsigned long mainWindow = 0;
    ASSERT_TRUE(settleUntil([&] { return (mainWindow = windowNamed("Vantorel")) != 0; }))
        << "the main window";

    // Pair iPhone… from the app's menu, then Copy Link on the sheet.
    focus(mainWindow);
    settle(300ms);
    run("xdotool", {"key", "ctrl+n"});
    const std::string link = copiedLink();
    ASSERT_TRUE(link.starts_with("vantorel:")) << "the clipboard held: " << link;

    const std::filesystem::path phoneFolder = sandbox.folder.path() / "phone";
    PhoneProcess pairing = PhoneProcess::pair(phoneFolder, "127.0.0.1", link);
    const std::optional<std::string> code = pairing.readCode(20s, pump());
    ASSERT_TRUE(code) << pairing.wait().err;

    unsigned long approval = 0;
    ASSERT_TRUE(settleUntil([&] { return (approval = windowNamed("Allow iPhone")) != 0; }))
        << "the approval window";
    focus(approval);
    settle(300ms);
    run("xdotool", {"type", "--delay", "30", QString::fromStdString(*code)});
    settle(300ms);
    // Allow closes the footer on the right.
    const Geometry at = geometryOf(approval);
    clickAt(at.x + at.width - 24 - 40, at.y + at.height - 24 - 16);
    const PhoneProcess::Ended paired = pairing.wait(20s, pump());
    ASSERT_EQ(paired.status, 0) << paired.err;
    ASSERT_EQ(paired.out.size(), 1u);
    EXPECT_TRUE(paired.out[0].starts_with("paired ")) << paired.out[0];

    text.activateWindow();
    focus(text.winId());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&text));
    text.setFocus();

    const std::string firstId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const PhoneProcess::Ended first =
        PhoneProcess::send(phoneFolder, "127.0.0.1", {"4006381333931"}, {"--id", firstId}).wait(20s, pump());
    EXPECT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(first.out.size(), 1u);
    EXPECT_TRUE(first.out[0].starts_with("4006381333931\ttyped")) << first.out[0];
    const PhoneProcess::Ended more =
        PhoneProcess::send(phoneFolder, "127.0.0.1", {"5901234123457", "HELLO-42"}).wait(20s, pump());
    EXPECT_EQ(more.status, 0) << more.err;
    ASSERT_EQ(more.out.size(), 2u);
    EXPECT_TRUE(more.out[0].starts_with("5901234123457\ttyped")) << more.out[0];
    EXPECT_TRUE(more.out[1].starts_with("HELLO-42\ttyped")) << more.out[1];

    const QString expected = "4006381333931\n5901234123457\nHELLO-42\n";
    EXPECT_TRUE(settleUntil([&] { return text.toPlainText() == expected; }, 10s))
        << text.toPlainText().toStdString();

    const PhoneProcess::Ended again =
        PhoneProcess::send(phoneFolder, "127.0.0.1", {"4006381333931"}, {"--id", firstId}).wait(20s, pump());
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, first.out) << "the phone hears the first answer again";
    settle(1s);
    EXPECT_EQ(text.toPlainText(), expected) << "the resend typed nothing";

    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);

    const std::filesystem::path support = sandbox.dataFolder();
    const std::string state = fileText(support / "state.json");
    std::string csv;
    for (const auto& entry : std::filesystem::directory_iterator(support / "Logs")) {
        if (entry.path().extension() == ".csv") {
            csv += fileText(entry.path());
        }
    }
    for (const std::string scanned : {"4006381333931", "5901234123457", "HELLO-42"}) {
        EXPECT_EQ(occurrences(state, scanned), 1u) << scanned << " in the scan log:\n" << state;
        EXPECT_EQ(occurrences(csv, scanned), 1u) << scanned << " in the CSV file:\n" << csv;
    }
}

} // namespace
} // namespace vantorel
