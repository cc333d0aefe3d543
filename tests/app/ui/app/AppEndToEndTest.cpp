// The whole product as a user meets it: the real `vantorel` program on the test X server, a
// phone (the command-line one) paired through the app's own windows, and its scans typed into
// a text window of this test that holds the keyboard focus.

#include "AppSandbox.h"
#include "WindowPairing.h"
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
using testing::settle;
using testing::settleUntil;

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
    const std::filesystem::path phoneFolder = sandbox.folder.path() / "phone";
    std::string why;
    const std::optional<std::string> paired = testing::pairThroughWindows(phoneFolder, why);
    ASSERT_TRUE(paired) << why;
    EXPECT_TRUE(paired->starts_with("paired ")) << *paired;

    text.activateWindow();
    testing::focusWindow(text.winId());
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
