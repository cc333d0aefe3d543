/*
 * Runs a child program with its output, its errors and, if asked, its input on pipes, and reads
 * them within a time limit. readOut does the central work: it polls both output pipes, adds what
 * comes to two buffers and calls the caller's pump while nothing arrives. readLine takes finished
 * lines from the buffer; wait reads to the end of the output, then collects the exit status. A
 * failed start leaves pid_ at -1, which writeLine, wait and the destructor check.
 */
#include "support/ChildProcess.h"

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
    // Reads once, at most 4096 bytes, and would block on an empty pipe, so poll first. An error
    // counts as the end.
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count <= 0) {
        return false;
    }
    into.append(buffer, static_cast<std::size_t>(count));
    return true;
}

void closeAll(std::initializer_list<int> fds) {
    for (const int fd : fds) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

// The pointers lead into the given strings, which must stay alive and unchanged while the list is
// used. The null at the end is how exec finds where it stops.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& each : strings) {
        result.push_back(each.data());
    }
    result.push_back(nullptr);
    return result;
}

} // namespace

ChildProcess::ChildProcess(std::vector<std::string> arguments,
                           std::optional<std::vector<std::string>> environment, bool input) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    int err[2] = {-1, -1};
    // O_CLOEXEC keeps the pipes out of the child except for the copies dup2 makes, which lose the
    // flag.
    if ((input && pipe2(in, O_CLOEXEC) != 0) || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        closeAll({in[0], in[1], out[0], out[1], err[0], err[1]});
        throw std::runtime_error("no pipe");
    }
    const std::vector<char*> argv = pointers(arguments);
    const std::vector<char*> envp = environment ? pointers(*environment) : std::vector<char*>{};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input) {
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    }
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    const int spawned =
        posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environment ? envp.data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    // The child's ends must be closed here: while this process held a write end itself, reading
    // would not come to an end.
    closeAll({in[0], out[1], err[1]});
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    if (spawned != 0) {
        pid_ = -1;
    }
}

// The source is left with -1 everywhere, so its destructor neither kills the child nor closes the
// pipes.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)), err_(std::exchange(other.err_, -1)),
      outText_(std::move(other.outText_)), errText_(std::move(other.errText_)) {}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    closeAll({in_, out_, err_});
}

bool ChildProcess::writeLine(const std::string& line) {
    if (pid_ <= 0 || in_ < 0) {
        return false;
    }
    const std::string text = line + "\n";
    return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void ChildProcess::closeInput() {
    closeAll({std::exchange(in_, -1)});
}

// True as soon as some output was added, false at its end, at the deadline or on an error.
bool ChildProcess::readOut(Clock::time_point deadline, const Pump& pump) {
    for (;;) {
        pollfd entries[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}}; // a closed one (-1) is skipped
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (out_ < 0 || left.count() <= 0) {
            return false;
        }
        // With 50 ms left this waits 10 ms if there is a pump to call and the full 50 if not.
        const int ready =
            poll(entries, 2, static_cast<int>(std::min(left, pump ? pumpInterval : left).count()));
        if (ready < 0) {
            return false;
        }
        // Errors are read along the way, as a child blocked on a full error pipe would write no
        // more output. Their end does not stop the loop.
        if (entries[1].revents != 0 && !drain(err_, errText_)) {
            closeAll({std::exchange(err_, -1)});
        }
        if (entries[0].revents != 0) {
            if (drain(out_, outText_)) {
                return true;
            }
            closeAll({std::exchange(out_, -1)});
            return false;
        }
        if (ready == 0 && pump) {
            pump();
        }
    }
}

std::optional<std::string> ChildProcess::readLine(std::chrono::milliseconds limit, const Pump& pump) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Lines already in the buffer are returned even when the time is up, and an unfinished
        // line stays there for the next call.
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

int ChildProcess::wait(std::chrono::milliseconds limit, const Pump& pump) {
    const auto deadline = Clock::now() + limit;
    while (readOut(deadline, pump)) {
    }
    if (pid_ <= 0) {
        return -1;
    }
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
    // A child that was killed, by a signal or at the deadline, gives -1, the same as one that did
    // not start.
    const int exited = reaped == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Forgotten once reaped, so the destructor cannot signal another process that was given the
    // same number.
    pid_ = -1;
    return exited;
}

std::vector<std::string> ChildProcess::takeOutLines() {
    std::vector<std::string> lines;
    std::istringstream text(std::exchange(outText_, {}));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string ChildProcess::takeErrors() {
    if (err_ >= 0) {
        // Stops at the end of the errors or once 100 ms pass without any.
        for (pollfd entry{err_, POLLIN, 0}; poll(&entry, 1, 100) > 0 && drain(err_, errText_);) {
        }
    }
    return std::exchange(errText_, {});
}

} // namespace vantorel::testing
