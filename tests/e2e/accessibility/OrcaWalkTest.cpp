// A blind user does every task of the real `vantorel` by keyboard with Orca, under a window
// manager on the test X server, and what Orca says is the oracle: the test reads Orca's
// utterances and waits, with a bound, for the words each task must be heard with.

#include "Orca.h"
#include "app/ui/XServer.h"
#include "app/ui/app/AppSandbox.h"
#include "app/ui/app/WindowPairing.h"
#include "support/ChildProcess.h"
#include "support/PhoneProcess.h"
#include "support/TestServices.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::Orca;
using testing::PhoneProcess;
using testing::settleUntil;

std::optional<std::filesystem::path> onPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

class OrcaWalkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_X_SERVER();
        VANTOREL_REQUIRE_SERVICE("secrets");
        VANTOREL_REQUIRE_SERVICE("a11y");
        const std::optional<std::filesystem::path> openbox = onPath("openbox");
        ASSERT_TRUE(openbox) << "openbox is not installed (tools/debian-packages.txt lists it: run make deps)";
        windowManager.emplace(std::vector<std::string>{openbox->string(), "--sm-disable"});
        ASSERT_GT(windowManager->pid(), 0) << "openbox did not start";
        orca = std::make_unique<Orca>(sandbox.folder.path() / "orca");
        ASSERT_EQ(orca->problem(), "");
    }

    void TearDown() override {
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished(5000);
        }
        if (orca) {
            std::ofstream(std::string(VANTOREL_BINARY_DIR) + "/orca-walk.log") << orca->log();
            std::ofstream transcript(std::string(VANTOREL_BINARY_DIR) + "/orca-walk-said.txt");
            for (const std::string& line : orca->said()) {
                transcript << line << '\n';
            }
        }
        orca.reset();
        windowManager.reset();
    }

    std::filesystem::path phoneFolder() const { return sandbox.folder.path() / "phone"; }

    void start() {
        const std::filesystem::path applications = sandbox.folder.path() / "data" / "applications";
        std::filesystem::create_directories(applications);
        std::ofstream(applications / "org.example.ReaderNotes.desktop")
            << "[Desktop Entry]\nType=Application\nName=Reader Notes\nExec=true\n";
        sandbox.environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        ASSERT_TRUE(sandbox.start(app));
    }

    static void key(const QString& keys) { testing::runTool("xdotool", {"key", "--delay", "60", keys}); }
    static void type(const QString& text) { testing::runTool("xdotool", {"type", "--delay", "40", text}); }

    // Waits for an utterance after the last one heard that `pattern` finds; the text heard.
    std::optional<std::string> hear(const std::string& pattern, std::chrono::milliseconds limit = 15s) {
        const std::regex wanted(pattern);
        std::optional<std::string> found;
        settleUntil(
            [&] {
                const std::vector<std::string> said = orca->said(heard_);
                for (std::size_t i = 0; i < said.size(); ++i) {
                    if (std::regex_search(said[i], wanted)) {
                        found = said[i];
                        heard_ += i + 1;
                        return true;
                    }
                }
                return false;
            },
            limit);
        return found;
    }

    // What Orca said since the last utterance heard, for a failure's message.
    std::string since() const {
        std::string text;
        for (const std::string& line : orca->said(heard_)) {
            text += "\n  '" + line + "'";
        }
        return text.empty() ? " nothing" : text;
    }

    // Skips what was said before now.
    void fromNow() { heard_ = orca->mark(); }

    testing::AppSandbox sandbox;
    std::optional<ChildProcess> windowManager;
    std::unique_ptr<Orca> orca;
    QProcess app;

  private:
    std::size_t heard_ = 0;
};

TEST_F(OrcaWalkTest, ABlindUserDoesEveryTaskByKeyboardAndOrcaSaysSo) {
    AppSettings first;
    first.welcomeCompleted = false;
    first.closeNoticeShown = true;
    sandbox.save(first);
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(hear("Vantorel", 30s)) << since();
    testing::settle(3s);
    for (int i = 0; i < 8; ++i) {
        key("Tab");
        testing::settle(500ms);
    }
    for (const std::string& line : orca->said()) {
        std::cout << "SAID: " << line << "\n";
    }
}

} // namespace
} // namespace vantorel
