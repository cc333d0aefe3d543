#pragma once

// A program the tests run as a process of its own, its standard output and error (and, when
// asked, its standard input) through pipes. Standard error is read whenever this waits for the
// output, so a chatty child never blocks on a full pipe. Every wait takes a `pump`, called
// about every 10 ms while nothing came: a test whose own Qt loop must turn turns it there. The
// child is killed and reaped by its id when the object goes.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::testing {

class ChildProcess {
  public:
    using Pump = std::function<void()>;

    // Starts arguments[0] (a path) with the rest as its arguments, in `environment`
    // ("NAME=VALUE" entries; this process's own without). With `input` its standard input is
    // a pipe from here (writeLine); otherwise it is this process's. Throws when there is no
    // pipe; pid() is -1 when the program did not start.
    explicit ChildProcess(std::vector<std::string> arguments,
                          std::optional<std::vector<std::string>> environment = std::nullopt,
                          bool input = false);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&&) = delete;

    // The running child's id; -1 once it was reaped or when it never started.
    pid_t pid() const { return pid_; }

    // Writes the line and its newline to the standard input; false when that is not possible.
    bool writeLine(const std::string& line);
    // Ends the standard input: a child that reads it to its end sees the end.
    void closeInput();

    // The next line on standard output; none when none came in time or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds limit, const Pump& pump);
    // Reads the output to its end and waits for the end of the child, killing it when it
    // outlives the limit. Its exit status; -1 when it did not end in time, ended by a signal,
    // or was reaped before.
    int wait(std::chrono::milliseconds limit, const Pump& pump);
    // The lines of standard output not read yet.
    std::vector<std::string> takeOutLines();
    // What came on standard error so far, with what it holds now (waiting up to 100 ms for more).
    std::string takeErrors();

  private:
    // Appends what arrived on the standard output; false at its end or when the limit passed.
    bool readOut(std::chrono::steady_clock::time_point deadline, const Pump& pump);

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string outText_;
    std::string errText_;
};

} // namespace vantorel::testing
