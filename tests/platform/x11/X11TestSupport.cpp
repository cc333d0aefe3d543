/*
 * Drives a real X server for tests and watches what its clients see. Keyboard changes layout,
 * locks and keys over a connection of its own. TestWindow receives the resulting events on its own
 * thread, and the waiting methods block on a condition variable that this thread notifies.
 * ChildClient and PrivateXServer start processes, block until a first line or end of file arrives
 * on a pipe, and reap the process when they end. X11Test brings the keyboard to a known state on
 * both sides of a test body.
 */
#include "X11TestSupport.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <stdexcept>

// POSIX leaves this declaration to the program. Passing it on gives the spawned processes this
// process's DISPLAY, which setxkbmap and the shell script below depend on.
extern char** environ;

namespace vantorel::x11::testing {
namespace {

// The class members hold Xlib handles as void*, so each use casts back to the real type.
Display* asDisplay(void* display) {
    return static_cast<Display*>(display);
}

// An X server without -noreset resets when its last client leaves and drops connections made
// meanwhile; the first connection of a test process may meet that.
Display* openDisplay() {
    // 100 tries with 20 ms between them give the server about two seconds. After that it throws,
    // so callers get a usable connection and need no null check.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (Display* display = XOpenDisplay(nullptr)) {
            return display;
        }
        std::this_thread::sleep_for(20ms);
    }
    throw std::runtime_error("cannot open the X display");
}

// Runs a program found on PATH and waits for it. The result is its exit status, or -1 when it
// could not be started or was ended by a signal, so 0 means success alone.
int run(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        // The pointers borrow from `arguments`, which outlives the call. The cast is needed
        // because posix_spawnp takes non-const char pointers.
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// Reads the keyboard afresh over a short-lived connection, so a map taken before a layout change
// does not follow it. If the keyboard cannot be read, the result is the empty map.
KeyMap currentKeyMap() {
    X11Connection connection;
    std::optional<CoreKeyboard> keyboard = CoreKeyboard::read(connection);
    return keyboard ? KeyMap::build(*keyboard) : KeyMap::empty;
}

// A character that no key of the map types gives nullopt, which is an ordinary result here and not
// an error.
std::optional<KeyStroke> strokeFor(const KeyMap& map, const std::string& character) {
    auto found = map.strokes.find(character);
    return found == map.strokes.end() ? std::nullopt : std::optional<KeyStroke>(found->second);
}

Keyboard::Keyboard() : display_(openDisplay()) {}

Keyboard::~Keyboard() {
    XCloseDisplay(asDisplay(display_));
}

void Keyboard::setLayout(const std::string& layout, const std::string& variant, const std::string& option) {
    // The empty -option clears the options already set on the server; setxkbmap would otherwise
    // add the new one to them.
    std::vector<std::string> arguments{"setxkbmap", "-layout", layout, "-variant", variant, "-option", ""};
    if (!option.empty()) {
        arguments.insert(arguments.end(), {"-option", option});
    }
    // On failure ASSERT_EQ returns from this function at once, so the group stays as it was. It
    // also requires the function to return void.
    ASSERT_EQ(run(arguments), 0) << "setxkbmap " << layout;
    lockGroup(0);
}

void Keyboard::moveModifiers(const std::string& move) {
    // setxkbmap finds no symbols of our own on the server's search path: it prints the keymap
    // and xkbcomp, which it would run itself, loads it with our folder added.
    // xkbcomp reports every key moved to another modifier as an error, and loads the map.
    const std::string script = R"(setxkbmap -layout us -option '' -print |)"
                               R"( sed "s/\(xkb_symbols[^\"]*\"[^\"]*\)/\1+vantorel($0)/" |)"
                               R"( xkbcomp -w 0 -I"$1" - "$DISPLAY" 2>/dev/null)";
    // After -c and the script, sh takes `move` as $0 and the folder as $1. For "alt_mod3", sed
    // turns a symbols include of "pc+us" into "pc+us+vantorel(alt_mod3)". The status checked is
    // that of xkbcomp, the last command in the pipe.
    ASSERT_EQ(run({"sh", "-c", script, move, VANTOREL_SOURCE_DIR "/tests/testdata/xkb"}), 0) << move;
    lockGroup(0);
}

void Keyboard::lockGroup(unsigned group) {
    XkbLockGroup(asDisplay(display_), XkbUseCoreKbd, group);
    // Xlib buffers requests. XSync waits until the server has handled this one, so other
    // connections see the new group once the method returns.
    XSync(asDisplay(display_), False);
}

unsigned Keyboard::lockedGroup() {
    XkbStateRec state{};
    XkbGetState(asDisplay(display_), XkbUseCoreKbd, &state);
    return state.locked_group;
}

void Keyboard::setCapsLock(bool on) {
    // The first mask names the modifiers to change and the second their new state. Only Caps Lock
    // is touched; other locks stay as they are.
    XkbLockModifiers(asDisplay(display_), XkbUseCoreKbd, LockMask, on ? LockMask : 0);
    XSync(asDisplay(display_), False);
}

void Keyboard::setNumLock(bool on) {
    // Num Lock has no fixed modifier bit, so it is looked up in the current keymap. If no modifier
    // carries it the mask is 0 and the lock request changes nothing.
    const unsigned mask = XkbKeysymToModifiers(asDisplay(display_), XK_Num_Lock);
    XkbLockModifiers(asDisplay(display_), XkbUseCoreKbd, mask, on ? mask : 0);
    XSync(asDisplay(display_), False);
}

unsigned Keyboard::keycodeForKeysym(unsigned long keysym) {
    return XKeysymToKeycode(asDisplay(display_), keysym);
}

void Keyboard::pressCombination(const std::vector<unsigned long>& keysyms, bool holdLast) {
    Display* display = asDisplay(display_);
    std::vector<unsigned> keys;
    for (unsigned long keysym : keysyms) {
        // A keysym gives a key even when it sits on a shifted level, and no Shift is pressed for
        // it. The caller has to list the modifiers, ahead of the key they apply to.
        keys.push_back(XKeysymToKeycode(display, keysym));
        XTestFakeKeyEvent(display, keys.back(), True, CurrentTime);
    }
    if (holdLast) {
        // Long enough for the server's key repeat to start.
        XSync(display, False);
        // The XSync before this sends the presses. Without it they could sit in Xlib's buffer
        // during the sleep, and no key would be down to repeat.
        std::this_thread::sleep_for(1s);
    }
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        XTestFakeKeyEvent(display, *key, False, CurrentTime);
    }
    XSync(display, False);
}

std::vector<unsigned> Keyboard::blankKeys() {
    Display* display = asDisplay(display_);
    int minimum = 0;
    int maximum = 0;
    XDisplayKeycodes(display, &minimum, &maximum);
    int perKey = 0;
    KeySym* keysyms =
        XGetKeyboardMapping(display, static_cast<KeyCode>(minimum), maximum - minimum + 1, &perKey);
    std::vector<unsigned> blank;
    for (int key = minimum; key <= maximum; ++key) {
        bool empty = true;
        for (int index = 0; index < perKey; ++index) {
            // The table is one flat array with `perKey` entries for each key, starting at
            // `minimum`. With minimum 8 and perKey 7, key 10 has entries 14 to 20. One keysym in
            // any of them makes the key not blank.
            empty = empty && keysyms[(key - minimum) * perKey + index] == NoSymbol;
        }
        if (empty) {
            blank.push_back(static_cast<unsigned>(key));
        }
    }
    XFree(keysyms);
    return blank;
}

void Keyboard::reset() {
    // With the focus on None the server drops key events and activates no grab.
    XSetInputFocus(asDisplay(display_), PointerRoot, RevertToPointerRoot, CurrentTime);
    // The locks are cleared before the layout changes, while the Num Lock mask still comes from
    // the keymap loaded so far.
    setCapsLock(false);
    setNumLock(false);
    setLayout("us");
}

TestWindow::TestWindow(const std::string& instance, const std::string& className) {
    // Runs once per process. The locale has to be set before XOpenIM, which takes its encoding
    // from it, and "@im=none" keeps an outside input method server from coming between the keys
    // and the text.
    static const bool localeReady = [] {
        std::setlocale(LC_CTYPE, "C.UTF-8");
        XSetLocaleModifiers("@im=none");
        return XSupportsLocale() != 0;
    }();
    if (!localeReady) {
        throw std::runtime_error("Xlib does not support the C.UTF-8 locale");
    }
    Display* display = openDisplay();
    display_ = display;
    const Window root = DefaultRootWindow(display);
    window_ = XCreateSimpleWindow(display, root, 0, 0, 200, 100, 0, 0, 0);
    XClassHint hint{const_cast<char*>(instance.c_str()), const_cast<char*>(className.c_str())};
    XSetClassHint(display, window_, &hint);
    // Xlib reads format 32 properties as an array of long, even where long has 64 bits, so a pid_t
    // would be the wrong size here.
    const long pid = getpid();
    XChangeProperty(display, window_, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    // Selected before mapping, since StructureNotifyMask is what delivers the MapNotify awaited
    // below.
    XSelectInput(display, window_, KeyPressMask | FocusChangeMask | StructureNotifyMask);
    XMapWindow(display, window_);
    XEvent event;
    // Focusing a window that is not yet viewable is an X error, so the constructor does not return
    // before the window is mapped.
    do {
        XNextEvent(display, &event);
    } while (event.type != MapNotify);

    XIM inputMethod = XOpenIM(display, nullptr, nullptr, nullptr);
    if (!inputMethod) {
        throw std::runtime_error("no X input method");
    }
    inputMethod_ = inputMethod;
    inputContext_ = XCreateIC(inputMethod, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                              window_, XNFocusWindow, window_, nullptr);
    XSetICFocus(static_cast<XIC>(inputContext_));
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    // Started last, when all that run() uses exists. From here until the join in the destructor,
    // this connection belongs to the thread.
    thread_ = std::thread([this] { run(); });
}

TestWindow::~TestWindow() {
    const std::uint64_t one = 1;
    // Makes the eventfd readable, which ends the poll in run(). The join must come before any
    // handle is released, because the thread uses them until it returns.
    [[maybe_unused]] ssize_t written = write(wakeFd_, &one, sizeof one);
    thread_.join();
    close(wakeFd_);
    XDestroyIC(static_cast<XIC>(inputContext_));
    XCloseIM(static_cast<XIM>(inputMethod_));
    XDestroyWindow(asDisplay(display_), window_);
    XCloseDisplay(asDisplay(display_));
}

// Empties Xlib's event queue, then sleeps in poll until the server sends more or the destructor
// wakes it. XPending must come first: events Xlib has already read no longer make the socket
// readable, so poll alone would miss them.
void TestWindow::run() {
    Display* display = asDisplay(display_);
    XIC inputContext = static_cast<XIC>(inputContext_);
    while (true) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            // The input method consumes events it needs itself, such as the parts of a compose
            // sequence; they must not be decoded a second time.
            if (XFilterEvent(&event, None)) {
                continue;
            }
            if (event.type == MappingNotify) {
                // Xlib caches the keymap. Without the refresh, a key that was remapped would still
                // decode to its old symbol.
                XRefreshKeyboardMapping(&event.xmapping);
                continue;
            }
            if (event.type == FocusIn || event.type == FocusOut) {
                std::lock_guard lock(mutex_);
                focused_ = event.type == FocusIn;
                changed_.notify_all();
                continue;
            }
            if (event.type != KeyPress) {
                continue;
            }
            char buffer[64];
            KeySym keysym = NoSymbol;
            Status status = 0;
            const int length =
                Xutf8LookupString(inputContext, &event.xkey, buffer, sizeof buffer, &keysym, &status);
            std::lock_guard lock(mutex_);
            // Control characters count as keys, not text: Return gives 0x0D and Control+v gives
            // 0x16, both below 0x20. The cast matters where char is signed: the first byte of "é",
            // 0xC3, would be negative and fail the test.
            const bool hasText = (status == XLookupChars || status == XLookupBoth) && length > 0 &&
                                 static_cast<unsigned char>(buffer[0]) >= 0x20 && buffer[0] != 0x7f;
            if (hasText) {
                text_.append(buffer, static_cast<std::size_t>(length));
            } else if (keysym == NoSymbol) {
                // A key the window could not decode: a stale keymap, visible to the test.
                keys_.push_back("NoSymbol@" + std::to_string(event.xkey.keycode));
            } else if (!IsModifierKey(keysym)) {
                const char* name = XKeysymToString(keysym);
                // Of the modifiers only Control is recorded, so Shift+Left is stored as "Left".
                keys_.push_back(std::string((event.xkey.state & ControlMask) ? "Control+" : "") +
                                (name ? name : "?"));
            }
            changed_.notify_all();
        }
        pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        poll(fds, 2, -1);
        if ((fds[1].revents & POLLIN) != 0) {
            // The eventfd is not read, so the wake-up cannot be lost: it stays readable until poll
            // sees it.
            return;
        }
    }
}

void TestWindow::takeFocus() {
    // A separate connection, because the window's own is in use by its thread.
    Display* control = openDisplay();
    XSetInputFocus(control, window_, RevertToPointerRoot, CurrentTime);
    XSync(control, False);
    XCloseDisplay(control);
    std::unique_lock lock(mutex_);
    // The wait ends when run() has seen FocusIn. After 3 s it returns all the same, without
    // telling the caller.
    changed_.wait_for(lock, 3s, [this] { return focused_; });
}

std::string TestWindow::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

std::vector<std::string> TestWindow::keys() const {
    std::lock_guard lock(mutex_);
    return keys_;
}

bool TestWindow::waitForText(const std::string& expected, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Waiting for length instead of equality lets wrong text fail as soon as enough has arrived:
    // with "ab" expected, "ax" returns false without using up the timeout. Text that is already
    // too long fails as well.
    return changed_.wait_for(lock, timeout, [&] { return text_.size() >= expected.size(); }) &&
           text_ == expected;
}

bool TestWindow::waitForKeys(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Only the number of keys is checked; the caller compares keys() for which ones they were.
    return changed_.wait_for(lock, timeout, [&] { return keys_.size() >= count; });
}

// Keys still on their way are recorded after this, so wait for the earlier input first.
void TestWindow::clear() {
    std::lock_guard lock(mutex_);
    text_.clear();
    keys_.clear();
}

std::function<void(std::function<void()>)> MainThreadQueue::executor() {
    // The callable shares ownership of the queue, so it may be called from any thread and even
    // after the MainThreadQueue is gone.
    return [shared = shared_](std::function<void()> task) {
        std::lock_guard lock(shared->mutex);
        shared->tasks.push_back(std::move(task));
    };
}

void MainThreadQueue::runPending() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard lock(shared_->mutex);
        // Tasks run after the lock is released, so a task may queue another without deadlock. The
        // new one waits for the next call.
        tasks.swap(shared_->tasks);
    }
    for (auto& task : tasks) {
        task();
    }
}

bool MainThreadQueue::runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return eventually(
        [&] {
            // Tasks run before each check, so the condition sees their effects.
            runPending();
            return condition();
        },
        timeout);
}

void MainThreadQueue::runFor(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
        runPending();
        std::this_thread::sleep_for(5ms);
    }
    // Picks up tasks that arrived during the last sleep.
    runPending();
}

ChildClient::ChildClient(const std::vector<std::string>& arguments) {
    int toChild[2];
    int fromChild[2];
    // With O_CLOEXEC the child keeps only the dup2 copies. If it inherited the write end of its
    // own stdin, closing ours would not give it end of file.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<std::string> all{X11_TEST_CLIENT};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, X11_TEST_CLIENT, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends. Were fromChild[1] still open here, the read below would
    // hang when the child exits without printing a line.
    close(toChild[0]);
    close(fromChild[1]);
    input_ = toChild[1];
    if (spawned != 0) {
        // With no valid pid, finish() skips the wait and only closes the input pipe. The ready
        // line stays empty.
        pid_ = -1;
        close(fromChild[0]);
        return;
    }
    char character = 0;
    // Blocks with no time limit until a newline or end of file. The newline is not stored.
    while (read(fromChild[0], &character, 1) == 1 && character != '\n') {
        readyLine_.push_back(character);
    }
    close(fromChild[0]);
}

ChildClient::~ChildClient() {
    finish();
}

void ChildClient::finish() {
    if (input_ >= 0) {
        // The input closes before the wait, since a child that reads until end of file would
        // otherwise keep waitpid blocked. Resetting both fields makes a second call, such as the
        // destructor's, do nothing.
        close(input_);
        input_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

PrivateXServer::PrivateXServer(const std::vector<std::string>& extraArguments) {
    int numberPipe[2];
    if (pipe(numberPipe) != 0) {
        throw std::runtime_error("pipe");
    }
    // Only the read end is closed on exec. Xvfb must inherit the write end, whose number it gets
    // after -displayfd.
    fcntl(numberPipe[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> arguments{"Xvfb",      "-displayfd", std::to_string(numberPipe[1]),
                                       "-nolisten", "tcp",        "-screen",
                                       "0",         "320x240x24"};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With our copy closed, the read below meets end of file if Xvfb exits before it reports a
    // display.
    close(numberPipe[1]);
    if (spawned != 0) {
        close(numberPipe[0]);
        throw std::runtime_error("cannot start Xvfb");
    }
    std::string number;
    char character = 0;
    // Xvfb picks a free display and writes its number once it is ready for clients, so this read
    // is also the wait for startup. "99" and a newline give ":99".
    while (read(numberPipe[0], &character, 1) == 1 && character != '\n') {
        number.push_back(character);
    }
    close(numberPipe[0]);
    displayName_ = ":" + number;
}

PrivateXServer::~PrivateXServer() {
    kill();
}

void PrivateXServer::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // Waits for the exit, so the server is gone when this returns. With pid_ reset, the
        // destructor sends no signal to a pid that may since belong to another process.
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
}

void X11Test::SetUp() {
    VANTOREL_REQUIRE_SERVICE("x11");
    keyboard = std::make_unique<Keyboard>();
    keyboard->reset();
}

void X11Test::TearDown() {
    // GoogleTest calls TearDown even when SetUp stopped early, and then there may be no keyboard
    // to reset.
    if (keyboard) {
        keyboard->reset();
    }
}

} // namespace vantorel::x11::testing
