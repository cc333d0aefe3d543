#include "support/PhoneProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace vantorel::testing {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto pumpInterval = 10ms;

// Appends what the descriptor holds; false at its end.
bool drain(int fd, std::string& into) {
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) {
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(count));
    return true;
}

} // namespace

std::filesystem::path PhoneProcess::executable() {
#ifdef VANTOREL_PHONE
    return VANTOREL_PHONE;
#else
    throw std::runtime_error("this build has no vantorel-phone");
#endif
}

PhoneProcess::PhoneProcess(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), executable().string());
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    int out[2];
    int err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe");
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        ::close(out[0]);
        ::close(out[1]);
        throw std::runtime_error("no pipe");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    out_ = out[0];
    err_ = err[0];
    if (spawned != 0) {
        pid_ = -1;
        ::close(out_);
        ::close(err_);
        throw std::runtime_error("vantorel-phone did not start");
    }
}

PhoneProcess::PhoneProcess(PhoneProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)), outText_(std::move(other.outText_)),
      errText_(std::move(other.errText_)) {}

PhoneProcess::~PhoneProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    for (const int fd : {out_, err_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

PhoneProcess PhoneProcess::pair(const std::filesystem::path& folder, const std::string& address,
                                const std::string& link) {
    return PhoneProcess({"--folder", folder.string(), "pair", "--address", address, link});
}

PhoneProcess PhoneProcess::send(const std::filesystem::path& folder, const std::string& address,
                                const std::vector<std::string>& codes,
                                const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"--folder", folder.string(), "send", "--address", address};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), codes.begin(), codes.end());
    return PhoneProcess(std::move(arguments));
}

bool PhoneProcess::readOut(Clock::time_point deadline, const Pump& pump) {
    for (;;) {
        pollfd entries[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}}; // a closed err_ (-1) is skipped
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const int ready =
            poll(entries, 2, static_cast<int>(std::min(left, pump ? pumpInterval : left).count()));
        if (ready < 0) {
            return false;
        }
        // Standard error is read as it comes, so a chatty phone never blocks on a full pipe.
        if (entries[1].revents != 0 && !drain(err_, errText_)) {
            ::close(err_);
            err_ = -1;
        }
        if (entries[0].revents != 0) {
            return drain(out_, outText_);
        }
        if (ready == 0 && pump) {
            pump();
        }
    }
}

std::optional<std::string> PhoneProcess::readLine(std::chrono::milliseconds limit, const Pump& pump) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (const auto end = outText_.find('\n'); end != std::string::npos) {
            std::string line = outText_.substr(0, end);
            outText_.erase(0, end + 1);
            return line;
        }
        if (!readOut(deadline, pump)) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> PhoneProcess::readCode(std::chrono::milliseconds limit, const Pump& pump) {
    const std::optional<std::string> line = readLine(limit, pump);
    constexpr std::string_view prefix = "code ";
    if (!line || !line->starts_with(prefix)) {
        return std::nullopt;
    }
    return line->substr(prefix.size());
}

PhoneProcess::Ended PhoneProcess::wait(std::chrono::milliseconds limit, const Pump& pump) {
    const auto deadline = Clock::now() + limit;
    while (readOut(deadline, pump)) {
    }
    Ended ended;
    if (pid_ > 0) {
        int status = 0;
        pid_t reaped = 0;
        // Its output may end a moment before the process does.
        while ((reaped = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline) {
            if (pump) {
                pump();
            }
            poll(nullptr, 0, 5);
        }
        if (reaped == 0) {
            // The time is up and it runs on: it has no more.
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        ended.status = reaped == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        pid_ = -1;
    }
    if (err_ >= 0) {
        for (pollfd entry{err_, POLLIN, 0}; poll(&entry, 1, 100) > 0 && drain(err_, errText_);) {
        }
    }
    std::istringstream lines(std::exchange(outText_, {}));
    for (std::string line; std::getline(lines, line);) {
        ended.out.push_back(line);
    }
    ended.err = std::exchange(errText_, {});
    return ended;
}

} // namespace vantorel::testing
