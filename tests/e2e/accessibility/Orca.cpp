/*
 * Runs the Orca screen reader as a child process and turns its debug log into a list of the things
 * it would have said. The constructor calls start, which checks what Orca needs, writes its
 * settings and spawns it, then waits until the log shows that it listens; the reasons start gives
 * for failing are kept as text in problem_. Orca logs to a pseudo-terminal, which a thread in
 * Output reads into log_ and said_ under one lock. A caller takes mark() before an action and
 * passes it to said() after. stop() ends the process and then puts the session's accessibility
 * switch back.
 */
#include "Orca.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStandardPaths>
#include <QVariant>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <regex>
#include <stop_token>
#include <thread>

// POSIX leaves it to the program to declare this; start copies the child's environment from it.
extern char** environ;

namespace vantorel::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Orca's own words for "it listens to the desktop now".
constexpr std::string_view readyLine = "ORCA: Starting registry";

// Speech and braille off, and nothing of the user's own settings: a first start would write
// defaults and could open the setup dialog.
constexpr const char* settings = R"({
    "general": {"enableSpeech": false, "enableBraille": false, "enableSound": false},
    "profiles": {"default": {"profile": ["Default", "default"]}},
    "pronunciations": {},
    "keybindings": {}
})";

// Another Orca of this user, as Orca itself looks for one (a process named "orca").
std::optional<pid_t> otherOrca() {
    // With the error code, a /proc that cannot be opened gives an empty walk and not an exception.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        // Only names made of digits alone are processes. The check also guarantees that std::stol
        // below gets a number.
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // The process may end between the listing and this open. The command then stays empty and
        // matches nothing.
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        struct stat owner {};
        if (command == "orca" && ::stat(entry.path().c_str(), &owner) == 0 && owner.st_uid == ::getuid()) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return std::nullopt;
}

QDBusMessage a11yStatus(const QString& method) {
    return QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                          QStringLiteral("org.freedesktop.DBus.Properties"), method);
}

// No value means the accessibility bus did not answer, while false means it answered that the
// switch is off. start and stop rely on the difference.
std::optional<bool> accessibilityEnabled() {
    QDBusMessage get = a11yStatus(QStringLiteral("Get"));
    get << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled");
    const QDBusReply<QDBusVariant> reply = QDBusConnection::sessionBus().call(get);
    if (!reply.isValid()) {
        return std::nullopt;
    }
    return reply.value().variant().toBool();
}

void setAccessibilityEnabled(bool enabled) {
    QDBusMessage set = a11yStatus(QStringLiteral("Set"));
    // The Set call takes its value as a D-Bus variant, so the bool has to be wrapped; bare, it
    // would be sent with the wrong type.
    set << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
        << QVariant::fromValue(QDBusVariant(enabled));
    QDBusConnection::sessionBus().call(set);
}

// The text of an utterance line: "12:00:00.000000 - SPEECH OUTPUT: 'TEXT'[ voice=NAME][ ]{VOICE}".
std::optional<std::string> utterance(const std::string& line) {
    // The text group is greedy and runs to the last quote that still lets the rest match, so an
    // apostrophe inside the speech is kept: 'Don't save' {...} gives Don't save.
    static const std::regex spoken(R"(^[0-9:.]+ - SPEECH OUTPUT: '(.*)'(?: voice=\S+)? ?\{.*\}$)");
    std::smatch found;
    if (!std::regex_match(line, found, spoken)) {
        return std::nullopt;
    }
    return found[1].str();
}

} // namespace

// What Orca writes to its terminal, read on a thread of its own, line by line.
class Orca::Output {
  public:
    // Reports failure by leaving early: terminal_ stays empty or follower_ stays negative, and
    // start checks both.
    Output() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            return;
        }
        const char* name = ::ptsname(master_);
        if (name == nullptr) {
            return;
        }
        // Copied at once, because ptsname returns a buffer that a later call may overwrite.
        terminal_ = name;
        // Held open here, so the terminal stays while Orca opens and closes it.
        follower_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (follower_ < 0) {
            return;
        }
        // Lines as written: no echo, no "\r\n".
        termios mode{};
        ::tcgetattr(follower_, &mode);
        ::cfmakeraw(&mode);
        ::tcsetattr(follower_, TCSANOW, &mode);
        // Started last, since the thread uses master_ right away.
        reader_ = std::jthread([this](std::stop_token stop) { read(stop); });
    }

    ~Output() {
        // Assigning an empty jthread asks the old thread to stop and joins it. The descriptors may
        // be closed only after that, because the thread still polls master_.
        reader_ = {};
        for (const int fd : {master_, follower_}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }

    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // The terminal Orca writes to; empty when none could be made.
    const std::string& terminal() const { return terminal_; }
    int follower() const { return follower_; }

    // The log holds finished lines only, so a text is found once its line has ended.
    bool contains(std::string_view text) const {
        const std::lock_guard guard(lock_);
        return log_.find(text) != std::string::npos;
    }
    std::string log() const {
        const std::lock_guard guard(lock_);
        return log_;
    }
    std::string lastLines(std::size_t count) const {
        const std::lock_guard guard(lock_);
        std::size_t at = log_.size();
        // Steps back over count + 1 newlines, because the log ends with one. For "a\nb\nc\n" and a
        // count of 1 it stops at the newline after b and returns "c\n". With fewer lines than
        // asked for, the whole log is returned.
        for (std::size_t n = 0; n <= count && at != std::string::npos && at > 0; ++n) {
            at = log_.rfind('\n', at - 1);
        }
        return at == std::string::npos ? log_ : log_.substr(at + 1);
    }
    std::size_t count() const {
        const std::lock_guard guard(lock_);
        return said_.size();
    }
    std::vector<std::string> said(std::size_t from) const {
        const std::lock_guard guard(lock_);
        return from >= said_.size() ? std::vector<std::string>{}
                                    : std::vector<std::string>(said_.begin() + static_cast<std::ptrdiff_t>(from),
                                                               said_.end());
    }

  private:
    void read(const std::stop_token& stop) {
        // A read can end in the middle of a line; the rest waits here until its newline arrives.
        std::string partial;
        char buffer[8192];
        while (!stop.stop_requested()) {
            pollfd ready{master_, POLLIN, 0};
            // The 50 ms limit is what lets the loop notice a stop request while Orca is silent.
            if (::poll(&ready, 1, 50) <= 0) {
                continue;
            }
            const ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) {
                // Linux gives EIO on the master while nobody holds the other side open. It is
                // treated as passing, like an interrupted read.
                if (got < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
                    return;
                }
                continue;
            }
            partial.append(buffer, static_cast<std::size_t>(got));
            std::size_t end = 0;
            // Taken only after the wait and the read, so callers are not held up while Orca is
            // silent.
            const std::lock_guard guard(lock_);
            while ((end = partial.find('\n')) != std::string::npos) {
                std::string line = partial.substr(0, end);
                partial.erase(0, end + 1);
                if (std::optional<std::string> text = utterance(line)) {
                    said_.push_back(std::move(*text));
                }
                log_ += line;
                log_ += '\n';
            }
        }
    }

    int master_ = -1;
    int follower_ = -1;
    std::string terminal_;
    mutable std::mutex lock_;
    std::string log_;
    std::vector<std::string> said_;
    // Declared last, so the lock and the lists exist before the thread starts and outlive it.
    std::jthread reader_;
};

Orca::Orca(const std::filesystem::path& folder, std::chrono::milliseconds limit) {
    if (std::optional<std::string> why = start(folder)) {
        problem_ = *why;
        // start may have failed after it noted the accessibility switch, so the clean-up runs here
        // too.
        stop();
        return;
    }
    const auto deadline = Clock::now() + limit;
    while (!output_->contains(readyLine)) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // waitpid has collected the process, so its number may be used again; -1 keeps stop()
            // from sending a signal to it.
            pid_ = -1;
            // This is the raw wait status, so exit code 1 shows as 256.
            problem_ = "Orca ended as it started (status " + std::to_string(status) + "); it said:\n" +
                       output_->lastLines(20);
            return;
        }
        if (Clock::now() >= deadline) {
            problem_ = "Orca did not start listening to the desktop within " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) +
                       " s; it said:\n" + output_->lastLines(20);
            stop();
            return;
        }
        std::this_thread::sleep_for(50ms);
    }
}

Orca::~Orca() {
    stop();
}

// Returns the reason for a failure, or nothing on success. The checks come before the steps that
// create folders or a process.
std::optional<std::string> Orca::start(const std::filesystem::path& folder) {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("orca"));
    if (program.isEmpty()) {
        return "orca is not installed (tools/debian-packages.txt lists it: run make deps)";
    }
    if (std::getenv("DISPLAY") == nullptr) {
        return "Orca needs a display, and DISPLAY is not set";
    }
    if (const std::optional<pid_t> other = otherOrca()) {
        return "another Orca of this user runs (pid " + std::to_string(*other) +
               "): Orca refuses to start beside it, and this test replaces no one's Orca";
    }
    // Noted before Orca runs, so that stop() can return to the state from before.
    accessibilityWas_ = accessibilityEnabled();
    // Tests whether there was an answer at all; a switch that is off is no obstacle.
    if (!accessibilityWas_) {
        return "the session bus has no accessibility bus (org.a11y.Bus) for Orca";
    }

    const std::filesystem::path home = folder / "home";
    const std::filesystem::path preferences = folder / "orca";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(preferences);
    // The temporary stream closes at the end of this statement, so the settings are written out
    // before Orca is spawned.
    std::ofstream(preferences / "user-settings.conf") << settings;

    output_ = std::make_unique<Output>();
    if (output_->terminal().empty() || output_->follower() < 0) {
        return "no pseudo-terminal for Orca's log";
    }

    std::vector<std::string> arguments = {program.toStdString(), "--user-prefs", preferences.string(),
                                          "--debug-file", output_->terminal()};
    std::vector<std::string> environment;
    // The variables set below are left out of the copy, so the child does not get two entries of
    // one name.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view each(*entry);
        const std::string_view name = each.substr(0, each.find('='));
        if (name != "HOME" && !name.starts_with("XDG_CONFIG_HOME") && !name.starts_with("XDG_DATA_HOME") &&
            !name.starts_with("XDG_CACHE_HOME") && name != "GSETTINGS_BACKEND") {
            environment.emplace_back(each);
        }
    }
    environment.push_back("HOME=" + home.string());
    environment.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    environment.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
    environment.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
    // Nothing of the desktop's settings is written by the test's Orca.
    environment.push_back("GSETTINGS_BACKEND=memory");

    // The pointers lead into the strings themselves, so neither vector may change until
    // posix_spawn has returned. The closing null marks the end of the list.
    const auto pointers = [](std::vector<std::string>& strings) {
        std::vector<char*> result;
        for (std::string& each : strings) {
            result.push_back(each.data());
        }
        result.push_back(nullptr);
        return result;
    };
    const std::vector<char*> argv = pointers(arguments);
    const std::vector<char*> envp = pointers(environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The follower is close-on-exec, but its copies made by dup2 are not, so Orca keeps just
    // these. Whatever it prints on its own lands in the same log as the debug lines.
    posix_spawn_file_actions_adddup2(&actions, output_->follower(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output_->follower(), STDERR_FILENO);
    const int spawned = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number and does not set errno. pid_ has no defined value after
    // a failure, hence the reset.
    if (spawned != 0) {
        pid_ = -1;
        return "orca did not start: " + std::string(std::strerror(spawned));
    }
    return std::nullopt;
}

// Can be called again without effect, because it clears both pid_ and accessibilityWas_.
void Orca::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = Clock::now() + 5s;
        // 0 means the process still runs. Orca gets five seconds to end by itself before it is
        // killed, and the wait that follows collects it.
        while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
            if (Clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        pid_ = -1;
    }
    // Done after Orca is gone, so it cannot turn the switch on again. The switch is touched only
    // if it was known to be off before.
    if (accessibilityWas_ && !*accessibilityWas_) {
        setAccessibilityEnabled(false);
    }
    accessibilityWas_.reset();
}

std::string Orca::problem() const {
    return problem_;
}

std::size_t Orca::mark() const {
    return output_ ? output_->count() : 0;
}

std::vector<std::string> Orca::said(std::size_t from) const {
    return output_ ? output_->said(from) : std::vector<std::string>{};
}

// Still answers after stop(), which ends the process but keeps output_.
std::string Orca::log() const {
    return output_ ? output_->log() : std::string();
}

} // namespace vantorel::testing
