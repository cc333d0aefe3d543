// The real `vantorel` program on the test X server, with folders of its own.

#include "AppSandbox.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QProcess>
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
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        QThread::msleep(100);
    }
    return condition();
}

// The app's visible top-level windows titled "Vantorel".
QStringList visibleMainWindows() {
    QProcess search;
    search.start("xdotool", {"search", "--onlyvisible", "--name", "^Vantorel$"});
    search.waitForFinished(5000);
    return QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// What a window manager's close button sends.
void askToClose(std::uint32_t window) {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection(xcb_connect(nullptr, nullptr),
                                                                            xcb_disconnect);
    const auto atom = [&](const char* name) {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(connection.get(),
                                  xcb_intern_atom(connection.get(), 0, std::strlen(name), name), nullptr),
            free);
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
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

class AppProcessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_SERVICE("x11");
        VANTOREL_REQUIRE_SERVICE("secrets");
    }

    void TearDown() override {
        for (QProcess* process : {&first, &second}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    void start(QProcess& process) { ASSERT_TRUE(sandbox.start(process)); }

    testing::AppSandbox sandbox;
    QProcess first;
    QProcess second;
};

TEST_F(AppProcessTest, OneInstanceShowsItsWindowAgainWhenStartedTwiceAndQuitsOnSigterm) {
    start(first);
    ASSERT_TRUE(waitFor([] { return visibleMainWindows().size() == 1; })) << "the main window shows at start";

    askToClose(visibleMainWindows().front().toUInt());
    ASSERT_TRUE(waitFor([] { return visibleMainWindows().isEmpty(); })) << "closed";
    EXPECT_EQ(first.state(), QProcess::Running) << "closing the window leaves the app running";

    start(second);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(waitFor([] { return visibleMainWindows().size() == 1; })) << "the first one shows its window";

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
    const std::string damaged =
        R"({"welcomeCompleted": true, "closeNoticeShown": true, "csvFolderPath": "/ho)";
    std::ofstream(config / "settings.json", std::ios::binary | std::ios::trunc) << damaged;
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
    ASSERT_TRUE(waitFor([] { return !visibleMainWindows().isEmpty(); })) << "the alert";
    QThread::msleep(500);
    QScreen* screen = QGuiApplication::primaryScreen();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && screen != nullptr) {
        const QString path = QStringLiteral(VANTOREL_BINARY_DIR "/settings-reset-alert.png");
        EXPECT_TRUE(screen->grabWindow(0).save(path)) << path.toStdString();
    }
    const std::vector<fs::path> kept = keptAside();
    ASSERT_EQ(kept.size(), 1u);
    std::ifstream in(kept.front(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), damaged) << "kept as it was";
    // OK, as the user answers it.
    QProcess::execute("xdotool", {"windowfocus", visibleMainWindows().front()});
    QProcess::execute("xdotool", {"key", "Return"});

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(20000));
    struct stat info {};
    ASSERT_EQ(::stat((config / "settings.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(keptAside(), kept) << "the kept file stays as it is";

    // The next start reads the new file and has nothing to tell.
    start(second);
    ASSERT_TRUE(waitFor([] { return !visibleMainWindows().isEmpty(); }));
    ::kill(static_cast<pid_t>(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(keptAside(), kept);
}

} // namespace
} // namespace vantorel
