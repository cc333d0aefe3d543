// A password field of a real accessible app (a Qt window on the test's accessibility bus) must
// keep scans out, and a plain field of the same window must take them.
#include "platform/linux/AccessibleFocusTracker.h"
#include "platform/x11/KeyPoster.h"
#include "platform/x11/SecureInputProbe.h"

#include "app/output/OutputPipeline.h"
#include "app/output/TypingEngine.h"

#include "X11TestSupport.h"
#include "XTestPipeline.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

extern char** environ;

namespace vantorel::x11 {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The tracker's replies and signals are delivered by the Qt event loop of this thread.
void ensureApplication() {
    static int argc = 1;
    static char name[] = "platform_x11_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
}

bool pump(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Keeps `condition` under watch for a while: a tracker that only passes through a state fails.
bool holds(const std::function<bool()>& condition, std::chrono::milliseconds duration) {
    return !pump([&] { return !condition(); }, duration);
}

// tests/platform/x11/helper/PasswordWindow in a process of its own, spoken to line by line.
class PasswordWindow {
  public:
    PasswordWindow() {
        int toChild[2];
        int fromChild[2];
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
        char program[] = PASSWORD_WINDOW;
        char* argv[] = {program, nullptr};
        if (posix_spawn(&pid_, PASSWORD_WINDOW, &actions, nullptr, argv, environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(toChild[0]);
        close(fromChild[1]);
        input_ = toChild[1];
        output_ = fromChild[0];
        readyLine_ = readLine(15s);
    }
    ~PasswordWindow() { quit(); }
    PasswordWindow(const PasswordWindow&) = delete;
    PasswordWindow& operator=(const PasswordWindow&) = delete;

    const std::string& readyLine() const { return readyLine_; }
    pid_t pid() const { return pid_; }

    std::string request(const std::string& command) {
        const std::string line = command + "\n";
        if (write(input_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            return {};
        }
        return readLine(5s);
    }

    // Closing its input ends it; one that hangs is killed.
    void quit() {
        if (input_ >= 0) {
            close(input_);
            input_ = -1;
        }
        if (pid_ > 0) {
            int status = 0;
            const Clock::time_point deadline = Clock::now() + 5s;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (Clock::now() >= deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
            pid_ = -1;
        }
        if (output_ >= 0) {
            close(output_);
            output_ = -1;
        }
    }

  private:
    std::string readLine(std::chrono::milliseconds timeout) {
        std::string line;
        const Clock::time_point deadline = Clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd readable{output_, POLLIN, 0};
            if (left.count() <= 0 || poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
                return {};
            }
            char character = 0;
            if (read(output_, &character, 1) != 1) {
                return {};
            }
            if (character == '\n') {
                return line;
            }
            line.push_back(character);
        }
    }

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string readyLine_;
};

// The tracker listening on the runner's accessibility bus, and the login window on it with
// the bridge of its toolkit known to be up.
class PasswordFieldTest : public testing::X11Test {
  protected:
    void SetUp() override {
        testing::X11Test::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        VANTOREL_REQUIRE_SERVICE("a11y");
        ensureApplication();
        tracker = std::make_unique<AccessibleFocusTracker>();
        tracker->start();
        ASSERT_TRUE(pump([&] { return tracker->listening(); }, 10s));
        window = std::make_unique<PasswordWindow>();
        ASSERT_NO_FATAL_FAILURE(bringUp(*window));
    }

    // Leaves the window with its password field focused, as the tracker sees it.
    void bringUp(PasswordWindow& login) {
        ASSERT_EQ(login.readyLine().rfind("ready ", 0), 0u) << login.readyLine();
        // A toolkit connects to the accessibility bus in the background; until it has, its
        // focus changes go unseen.
        const bool bridgeUp = pump(
            [&] {
                login.request("focus plain");
                login.request("focus password");
                return pump([&] { return tracker->passwordFieldFocused(); }, 200ms);
            },
            15s);
        ASSERT_TRUE(bridgeUp) << "the window's focus never reached the accessibility bus";
        ASSERT_TRUE(holds([&] { return tracker->passwordFieldFocused(); }, 300ms))
            << "the password field was not recognised by its role";
    }

    void TearDown() override {
        window.reset();
        tracker.reset();
        testing::X11Test::TearDown();
    }

    std::unique_ptr<AccessibleFocusTracker> tracker;
    std::unique_ptr<PasswordWindow> window;
};

TEST_F(PasswordFieldTest, FollowsTheFocusBackAndForthWithinTheRecheck) {
    // The pipeline looks again one second after a single scan's notice, and before every key.
    constexpr auto budget = 1s;
    struct Step {
        const char* field;
        bool password;
    };
    const Step steps[] = {{"plain", false},   {"password", true}, {"plain", false},
                          {"password", true}, {"password", true}, {"plain", false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.field);
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(window->request(std::string("focus ") + step.field), "focused");
        EXPECT_TRUE(pump([&] { return tracker->passwordFieldFocused() == step.password; }, budget));
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        // Not a state passed through on the way: the role has been read.
        EXPECT_TRUE(holds([&] { return tracker->passwordFieldFocused() == step.password; }, 300ms));
        std::printf("[ focus    ] %s followed in %lld ms\n", step.field,
                    static_cast<long long>(took.count()));
    }
}

TEST_F(PasswordFieldTest, AFocusLeavesWithItsWindowOrItsApp) {
    {
        // A window that tells the accessibility bus nothing takes the keyboard.
        testing::TestWindow other;
        other.takeFocus();
        EXPECT_TRUE(pump([&] { return !tracker->passwordFieldFocused(); }, 2s));
    }

    PasswordWindow again;
    ASSERT_NO_FATAL_FAILURE(bringUp(again));
    again.quit();
    EXPECT_TRUE(pump([&] { return !tracker->passwordFieldFocused(); }, 2s));
}

TEST_F(PasswordFieldTest, ThePipelineHoldsTheScanBackFromThePasswordFieldAndTypesItIntoThePlainOne) {
    SecureInputProbe probe({}, [&] { return tracker->passwordFieldFocused(); });
    testing::PipelineEnvironmentOverX11 environment(
        probe, vantorel::AppIdentity{window->pid(), "org.example.SignIn", "Sign In", {}});
    testing::NoNotices notices;
    ContinuousOutputClock clock;
    testing::XTestExecutor executor(clock);
    OutputPipeline pipeline(environment, notices, executor, clock, [](std::function<void()>) {});
    const SendingDevice device{"Scanner", Bytes(32, 7), true};
    ScanItem scan;
    scan.code = "4006381333931";
    scan.symbology = "ean13";
    std::stop_source stop;

    ASSERT_TRUE(tracker->passwordFieldFocused());
    const PipelineOutcome refused = pipeline.handleScan(scan, device, {}, stop.get_token());
    EXPECT_EQ(refused.decision.result, AckResult::logged);
    EXPECT_EQ(refused.decision.reason, AckReason::secureInput);

    ASSERT_EQ(window->request("focus plain"), "focused");
    ASSERT_TRUE(pump([&] { return !tracker->passwordFieldFocused(); }, 1s));
    const PipelineOutcome typed = pipeline.handleScan(scan, device, {}, stop.get_token());
    EXPECT_EQ(typed.decision.result, AckResult::typed);

    const std::string expected = "plain=" + scan.code + " password=";
    std::string text;
    pump([&] { return (text = window->request("text")) == expected; }, 5s);
    EXPECT_EQ(text, expected) << "the password field must have got nothing";
}

} // namespace
} // namespace vantorel::x11
