// The whole product as a user meets it: the real `vantorel` program on the test X server, a
// phone (the command-line one) paired through the app's own windows, and its scans typed into
// a text window of this test that holds the keyboard focus.

#include "AppSandbox.h"
#include "WindowPairing.h"
#include "app/history/StateDocument.h"
#include "app/ui/XServer.h"
#include "protocol/wire/VantorelProtocol.h"
#include "support/PhoneProcess.h"
#include "support/TestServices.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::fileText;
using testing::occurrences;
using testing::PhoneProcess;
using testing::settle;
using testing::settleUntil;
using testing::windowNamed;

// Whether the receiver accepts connections on its port.
bool listening() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(VantorelProtocol::defaultPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// The app's monthly CSV logs, one after the other.
std::string csvText(const std::filesystem::path& folder) {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() == ".csv") {
            text += fileText(entry.path());
        }
    }
    return text;
}

// Every CSV row of the app's monthly logs.
std::vector<std::string> csvRows(const std::filesystem::path& folder) {
    std::vector<std::string> rows;
    std::istringstream lines(csvText(folder));
    for (std::string line; std::getline(lines, line);) {
        rows.push_back(line);
    }
    return rows;
}

class AppEndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_X_SERVER();
        VANTOREL_REQUIRE_SERVICE("secrets");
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

    std::filesystem::path phoneFolder() const { return sandbox.folder.path() / "phone"; }

    // Shows the test's text window, for the scans to be typed into.
    void showText(const QString& title) {
        text.setWindowTitle(title);
        text.setGeometry(0, 0, 360, 240);
        text.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&text));
    }

    // Starts the app and pairs the phone through its windows: Pair iPhone… from its menu, Copy
    // Link on the sheet, the code typed into the approval window.
    void startAndPair() {
        ASSERT_TRUE(sandbox.start(app));
        std::string why;
        const std::optional<std::string> paired = testing::pairThroughWindows(phoneFolder(), why);
        ASSERT_TRUE(paired) << why;
        EXPECT_TRUE(paired->starts_with("paired ")) << *paired;
    }

    testing::AppSandbox sandbox;
    QProcess app;
    QPlainTextEdit text;
};

TEST_F(AppEndToEndTest, APhonePairedThroughTheWindowsTypesItsScansIntoTheFocusedWindowOnce) {
    ASSERT_NO_FATAL_FAILURE(showText("Notes of the end-to-end test"));
    ASSERT_NO_FATAL_FAILURE(startAndPair());

    text.activateWindow();
    testing::focusWindow(text.winId());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&text));
    text.setFocus();

    const std::string firstId = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const PhoneProcess::Ended first =
        PhoneProcess::send(phoneFolder(), "127.0.0.1", {"4006381333931"}, {"--id", firstId})
            .wait(20s, pump());
    EXPECT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(first.out.size(), 1u);
    EXPECT_TRUE(first.out[0].starts_with("4006381333931\ttyped")) << first.out[0];
    const PhoneProcess::Ended more =
        PhoneProcess::send(phoneFolder(), "127.0.0.1", {"5901234123457", "HELLO-42"}).wait(20s, pump());
    EXPECT_EQ(more.status, 0) << more.err;
    ASSERT_EQ(more.out.size(), 2u);
    EXPECT_TRUE(more.out[0].starts_with("5901234123457\ttyped")) << more.out[0];
    EXPECT_TRUE(more.out[1].starts_with("HELLO-42\ttyped")) << more.out[1];

    const QString expected = "4006381333931\n5901234123457\nHELLO-42\n";
    EXPECT_TRUE(settleUntil([&] { return text.toPlainText() == expected; }, 10s))
        << text.toPlainText().toStdString();

    const PhoneProcess::Ended again =
        PhoneProcess::send(phoneFolder(), "127.0.0.1", {"4006381333931"}, {"--id", firstId})
            .wait(20s, pump());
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
    const std::string csv = csvText(support / "Logs");
    for (const std::string scanned : {"4006381333931", "5901234123457", "HELLO-42"}) {
        EXPECT_EQ(occurrences(state, scanned), 1u) << scanned << " in the scan log:\n" << state;
        EXPECT_EQ(occurrences(csv, scanned), 1u) << scanned << " in the CSV file:\n" << csv;
    }
}

// The app killed with SIGKILL at random moments while the phone sends numbered scans, one at a
// time, sending the one without an answer again after each restart: whatever the phone was
// told, the computer shows too.
TEST_F(AppEndToEndTest, AfterKillsAtRandomMomentsEveryAnsweredScanIsInTheScanLogAndTheCSVLog) {
    {
        AppSettings settings;
        settings.welcomeCompleted = true;
        settings.closeNoticeShown = true;
        settings.typingSpeed = TypingSpeed::fast;
        settings.hudMode = HUDMode::never;
        settings.soundStyle = SoundStyle::off;
        settings.notice = NoticeMode::off;
        settings.csvEnabled = true;
        SettingsStore(std::make_shared<QSettingsBackingStore>(sandbox.folder.path() / "config" /
                                                              testing::AppSandbox::appFolder /
                                                              "settings.json"))
            .save(settings);
    }
    ASSERT_NO_FATAL_FAILURE(showText("Notes of the kill test"));
    ASSERT_NO_FATAL_FAILURE(startAndPair());

    const auto codeOf = [](int n) {
        char code[16];
        std::snprintf(code, sizeof code, "K%05d", n);
        return std::string(code);
    };
    const auto idOf = [](int n) {
        char id[40];
        std::snprintf(id, sizeof id, "4B11AA00-0000-4000-8000-%012d", n);
        return std::string(id);
    };
    // The app's own windows take the focus as they come and go (without a window manager here);
    // scans meant for typing go to the test's window.
    const auto focusText = [&] {
        settleUntil(
            [&] {
                if (text.isActiveWindow()) {
                    return true;
                }
                text.activateWindow();
                testing::focusWindow(text.winId());
                text.setFocus();
                return false;
            },
            5s);
    };
    const auto killApp = [&] {
        ::kill(static_cast<pid_t>(app.processId()), SIGKILL);
        app.waitForFinished(5000);
    };

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMilliseconds(0, 1200);
    // The answer the phone was given for each code, as vantorel-phone prints it.
    std::map<int, std::string> answers;
    int next = 0;
    int rounds = 0;
    const auto started = std::chrono::steady_clock::now();
    // Bounded in time: a loaded machine runs fewer rounds, not a longer test.
    while (std::chrono::steady_clock::now() - started < 30s) {
        if (rounds > 0) {
            ASSERT_TRUE(sandbox.start(app));
        }
        ASSERT_TRUE(settleUntil(listening, 20s)) << "round " << rounds << ": the receiver did not listen";
        settleUntil([] { return windowNamed("Vantorel") != 0 && windowNamed("Pair iPhone") == 0; }, 10s);
        focusText();
        const auto killAt =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(killAfterMilliseconds(random));
        for (bool killed = false; !killed;) {
            focusText();
            PhoneProcess phone =
                PhoneProcess::send(phoneFolder(), "127.0.0.1", {codeOf(next)}, {"--id", idOf(next)});
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                killAt - std::chrono::steady_clock::now());
            std::optional<std::string> answer;
            if (left > 0ms) {
                answer = phone.readLine(left, pump());
            }
            if (!answer) {
                killApp();
                killed = true;
                // An answer may have come just before the kill.
                answer = phone.readLine(5s, pump());
            }
            if (answer) {
                answers[next++] = *answer;
            }
            phone.wait(5s, pump());
        }
        ++rounds;
    }
    // A last start, left alone: the code without an answer is sent once more.
    ASSERT_TRUE(sandbox.start(app));
    ASSERT_TRUE(settleUntil(listening, 20s));
    settleUntil([] { return windowNamed("Vantorel") != 0; }, 10s);
    focusText();
    const PhoneProcess::Ended last =
        PhoneProcess::send(phoneFolder(), "127.0.0.1", {codeOf(next)}, {"--id", idOf(next)})
            .wait(20s, pump());
    ASSERT_EQ(last.status, 0) << last.err;
    ASSERT_EQ(last.out.size(), 1u);
    answers[next] = last.out[0];
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(20000));

    const PersistedState state = StateDocument::decode(fileText(sandbox.dataFolder() / "state.json"));
    const std::vector<std::string> rows = csvRows(sandbox.dataFolder() / "Logs");
    // The scan log keeps the newest entries; the CSV log keeps everything.
    int oldestKept = 0;
    if (state.log.size() >= PersistedState::maxLogEntries) {
        oldestKept = std::stoi(state.log.back().code.substr(1)) + 1;
    }
    int typed = 0, refused = 0;
    for (const auto& [n, answer] : answers) {
        const std::string code = codeOf(n);
        SCOPED_TRACE(answer);
        const auto logged = [&](AckResult result, std::optional<LogNote> note) -> long {
            if (n < oldestKept) {
                return 1; // let go by the log for newer entries
            }
            return std::count_if(state.log.begin(), state.log.end(), [&](const LogEntry& entry) {
                return entry.code == code && entry.result == result && (!note || entry.note == note);
            });
        };
        const auto rowsWith = [&](const std::string& outcome) {
            return std::count_if(rows.begin(), rows.end(), [&](const std::string& row) {
                return row.find("," + code + ",") != std::string::npos &&
                       row.find("," + outcome + ",") != std::string::npos;
            });
        };
        // "CODE\tRESULT[\tREASON[\tDETAIL]]"
        const QStringList fields = QString::fromStdString(answer).split('\t');
        ASSERT_GE(fields.size(), 2);
        ASSERT_EQ(fields[0].toStdString(), code);
        const std::optional<AckResult> result = fromRawValue<AckResult>(fields[1].toStdString());
        ASSERT_TRUE(result);
        if (answer == code + "\tlogged\treceiverError") {
            // Handed to typing just before a kill: the user is shown it may be partly typed.
            ++refused;
            EXPECT_GE(logged(AckResult::logged, LogNote::receiverStopped()), 1);
            EXPECT_GE(rowsWith("logged,receiverError"), 1);
            continue;
        }
        typed += *result == AckResult::typed ? 1 : 0;
        const std::string reason = fields.size() > 2 ? "," + fields[2].toStdString() : std::string();
        EXPECT_EQ(logged(*result, std::nullopt), 1) << "in the scan log once";
        EXPECT_EQ(rowsWith(fields[1].toStdString() + reason), 1) << "in the CSV log once";
    }
    EXPECT_GT(typed, 0);
    std::cout << rounds << " kills, " << answers.size() << " codes answered, " << typed << " typed, "
              << refused << " refused after a kill" << std::endl;
}

} // namespace
} // namespace vantorel
