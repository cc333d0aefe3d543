#pragma once

// Real X clients and keyboard control for the X11 layer's tests.

#include "platform/x11/KeyMap.h"

#include "support/Eventually.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace vantorel::x11::testing {

using namespace std::chrono_literals;

// The key map the app would hand to the poster: the layout as the server has it now.
KeyMap currentKeyMap();
std::optional<KeyStroke> strokeFor(const KeyMap& map, const std::string& character);

// Polls `condition` until it holds or the time is over.
using vantorel::testing::eventually;

// The keyboard of the test display, driven as another client would: setxkbmap, locks, XTest.
class Keyboard {
  public:
    Keyboard();
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // setxkbmap -layout LAYOUT [-variant VARIANT] [-option OPTION]; the group goes back to the first.
    void setLayout(const std::string& layout, const std::string& variant = {},
                   const std::string& option = {});
    // The us layout with one of the modifier moves in tests/testdata/xkb/symbols/vantorel
    // ("alt_mod3", "super_mod3") on top, loaded as setxkbmap loads a layout.
    void moveModifiers(const std::string& move);
    void lockGroup(unsigned group);
    unsigned lockedGroup();
    void setCapsLock(bool on);
    void setNumLock(bool on);
    // Presses the keys of the keysyms in order and releases them in reverse; with `holdLast` they
    // stay down for a second, so that the server repeats the last one.
    void pressCombination(const std::vector<unsigned long>& keysyms, bool holdLast = false);
    unsigned keycodeForKeysym(unsigned long keysym);
    // Every key without a keysym.
    std::vector<unsigned> blankKeys();
    // us layout, no options, first group, no locks, focus on the pointer's window.
    void reset();

  private:
    void* display_ = nullptr;
};

// A window of this process that takes the focus and decodes every key event it gets, as an
// application does: XIM text through Xutf8LookupString, keysyms of keys without text.
class TestWindow {
  public:
    explicit TestWindow(const std::string& instance = "vantorel-test",
                        const std::string& className = "VantorelTest");
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    unsigned long id() const { return window_; }
    // Makes this window the focus and waits until it knows.
    void takeFocus();
    std::string text() const;
    // Keys that typed no text, by keysym name ("Return", "Left"); "Control+v" with Control held.
    std::vector<std::string> keys() const;
    bool waitForText(const std::string& expected, std::chrono::milliseconds timeout = 5s) const;
    bool waitForKeys(std::size_t count, std::chrono::milliseconds timeout = 5s) const;
    void clear();

  private:
    void run();

    void* display_ = nullptr;
    unsigned long window_ = 0;
    void* inputMethod_ = nullptr;
    void* inputContext_ = nullptr;
    int wakeFd_ = -1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string text_;
    std::vector<std::string> keys_;
    bool focused_ = false;
    std::thread thread_;
};

// The GUI thread's queue, as the app passes it: tasks wait until the test runs them.
class MainThreadQueue {
  public:
    std::function<void(std::function<void()>)> executor();
    // Runs queued tasks until `condition` holds or the time is over.
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 3s);
    // Runs whatever arrives within `duration`.
    void runFor(std::chrono::milliseconds duration);

  private:
    struct Shared {
        std::mutex mutex;
        std::vector<std::function<void()>> tasks;
    };
    void runPending();
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

// The helper client in a process of its own (tests/platform/x11/helper); it ends when this ends.
class ChildClient {
  public:
    explicit ChildClient(const std::vector<std::string>& arguments);
    ~ChildClient();
    ChildClient(const ChildClient&) = delete;
    ChildClient& operator=(const ChildClient&) = delete;

    pid_t pid() const { return pid_; }
    // The line it printed once ready (empty when it failed).
    const std::string& readyLine() const { return readyLine_; }
    void finish();

  private:
    pid_t pid_ = -1;
    int input_ = -1;
    std::string readyLine_;
};

// An X server of the test's own, which it can take away.
class PrivateXServer {
  public:
    explicit PrivateXServer(const std::vector<std::string>& extraArguments = {});
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    const std::string& displayName() const { return displayName_; }
    void kill();

  private:
    pid_t pid_ = -1;
    std::string displayName_;
};

// Needs the x11 service; resets the keyboard and focus before and after each test. Its open
// connection also keeps an X server that resets when its last client leaves from doing so
// in the middle of a test.
class X11Test : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<Keyboard> keyboard;
};

} // namespace vantorel::x11::testing
