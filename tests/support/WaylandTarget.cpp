#include "support/WaylandTarget.h"

#include "support/WaylandSession.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantorel::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds pumpInterval{10};

} // namespace

std::filesystem::path WaylandTarget::executable() {
#ifdef WAYLAND_TARGET_WINDOW
    return WAYLAND_TARGET_WINDOW;
#else
    throw std::runtime_error("this build has no wayland-target-window");
#endif
}

WaylandTarget::WaylandTarget(Options options, const Pump& pump) : options_(std::move(options)) {
    const std::optional<WaylandSession> session = WaylandSession::fromEnvironment();
    if (!session) {
        failure_ = "no Wayland session (tests/with-services starts one with VANTOREL_WAYLAND=1)";
        return;
    }
    std::vector<std::string> arguments{executable().string(), "--title", options_.title};
    if (!options_.appId.empty()) {
        arguments.insert(arguments.end(), {"--app-id", options_.appId});
    }
    if (!options_.keysFile.empty()) {
        arguments.insert(arguments.end(), {"--keys", options_.keysFile.string()});
    }
    std::vector<std::string> environment = session->childEnvironment();
    environment.insert(environment.end(), options_.environment.begin(), options_.environment.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    // Standard error is only read at the end: a window that writes much there must not block.
    ::fcntl(err_, F_SETFL, O_NONBLOCK);
    if (spawned != 0) {
        pid_ = -1;
        failure_ = "wayland-target-window did not start";
        return;
    }
    const std::optional<std::string> first = readLine(std::chrono::seconds(15), pump);
    if (!first || first->rfind("ready ", 0) != 0) {
        failure_ = "the Wayland window did not get the keyboard (said \"" + first.value_or("nothing") +
                   "\"): " + readErrors();
    }
}

WaylandTarget::~WaylandTarget() {
    if (in_ >= 0) {
        ::close(in_);
    }
    if (pid_ > 0) {
        // Closing its input ends it; one that hangs is killed.
        int status = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(3);
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            usleep(10000);
        }
    }
    for (const int fd : {out_, err_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::string WaylandTarget::readErrors() {
    std::string text;
    char buffer[4096];
    for (ssize_t n; err_ >= 0 && (n = ::read(err_, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

std::optional<std::string> WaylandTarget::readLine(std::chrono::milliseconds limit, const Pump& pump) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (const auto end = outText_.find('\n'); end != std::string::npos) {
            std::string line = outText_.substr(0, end);
            outText_.erase(0, end + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (out_ < 0 || left.count() <= 0) {
            return std::nullopt;
        }
        pollfd entry{out_, POLLIN, 0};
        const int ready =
            poll(&entry, 1, static_cast<int>(std::min(left, pump ? pumpInterval : left).count()));
        if (ready < 0) {
            return std::nullopt;
        }
        if (ready == 0) {
            if (pump) {
                pump();
            }
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::read(out_, buffer, sizeof buffer);
        if (n <= 0) {
            ::close(out_);
            out_ = -1;
            continue;
        }
        outText_.append(buffer, static_cast<std::size_t>(n));
    }
}

std::optional<std::string> WaylandTarget::request(const std::string& command, const Pump& pump,
                                                  std::chrono::milliseconds limit) {
    if (pid_ <= 0 || in_ < 0) {
        return std::nullopt;
    }
    const std::string line = command + "\n";
    if (::write(in_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        return std::nullopt;
    }
    return readLine(limit, pump);
}

namespace {

std::optional<std::string> field(const std::optional<std::string>& answer, const std::string& name) {
    const std::string prefix = name + "=";
    if (!answer || answer->rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    return unescapeTargetText(answer->substr(prefix.size()));
}

} // namespace

std::optional<std::string> WaylandTarget::text(const Pump& pump) {
    return field(request("text", pump), "text");
}

std::optional<std::string> WaylandTarget::password(const Pump& pump) {
    return field(request("password", pump), "password");
}

bool WaylandTarget::waitForText(const std::string& expected, std::chrono::milliseconds limit, Field which,
                                const Pump& pump) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const std::optional<std::string> now = which == Field::text ? text(pump) : password(pump);
        lastText_ = now.value_or("(no answer)");
        if (now == expected) {
            return true;
        }
        if (!now || Clock::now() > deadline) {
            return false;
        }
        const auto pause = Clock::now() + std::chrono::milliseconds(20);
        while (Clock::now() < pause) {
            if (pump) {
                pump();
            }
            usleep(pump ? 2000 : 20000);
        }
    }
}

bool WaylandTarget::focus(Field which, const Pump& pump) {
    return request(which == Field::text ? "focus text" : "focus password", pump) == "focused";
}

bool WaylandTarget::clear(const Pump& pump) {
    return request("clear", pump) == "cleared";
}

bool WaylandTarget::active(const Pump& pump) {
    return request("active", pump) == "active=1";
}

bool WaylandTarget::activate(const Pump& pump) {
    return request("activate", pump) == "active=1";
}

std::vector<long long> WaylandTarget::keyTimes() const {
    std::vector<long long> times;
    std::ifstream file(options_.keysFile);
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        long long at = 0;
        if (fields >> at) {
            times.push_back(at);
        }
    }
    return times;
}

std::string unescapeTargetText(const std::string& escaped) {
    std::string text;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\' || i + 1 == escaped.size()) {
            text += escaped[i];
            continue;
        }
        const char kind = escaped[++i];
        if (kind == 'n') {
            text += '\n';
        } else if (kind == 't') {
            text += '\t';
        } else if (kind == 'r') {
            text += '\r';
        } else if (kind == 'x' && i + 2 < escaped.size()) {
            text += static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            text += kind;
        }
    }
    return text;
}

} // namespace vantorel::testing
