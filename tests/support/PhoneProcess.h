#pragma once

// The command-line phone (tools/vantorel-phone) as a process of its own, for tests that drive a
// receiver the way a phone does. Its standard output and error are read through pipes.
//
//   PhoneProcess pairing = PhoneProcess::pair(folder, "127.0.0.1:" + port, link);
//   std::optional<std::string> code = pairing.readCode(10s, pump);  // the 6 digits it shows
//   ... the computer's user allows the phone ...
//   PhoneProcess::Ended paired = pairing.wait(20s, pump);            // status 0, "paired ID NAME"
//   PhoneProcess::Ended sent = PhoneProcess::send(folder, address, {"4006381333931"}).wait(20s, pump);
//   // sent.out == {"4006381333931\ttyped"}: one "CODE\tRESULT[\tREASON[\tDETAIL]]" line a code
//
// A test program that uses it must depend on the vantorel-phone target (tools/CMakeLists.txt).
// Every wait takes a `pump`, called about every 10 ms while nothing came: a test whose receiver
// answers through its own event loop (Qt's) turns that loop there. The process is killed and
// reaped by its id when the object goes.

#include "support/ChildProcess.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::testing {

class PhoneProcess {
  public:
    using Pump = ChildProcess::Pump;

    struct Ended {
        // The exit status; -1 when it did not end in time or ended by a signal.
        int status = -1;
        // Lines of standard output not read yet.
        std::vector<std::string> out;
        std::string err;
    };

    // The built vantorel-phone.
    static std::filesystem::path executable();

    // Starts the phone with these arguments (the program name is added).
    explicit PhoneProcess(std::vector<std::string> arguments);
    PhoneProcess(PhoneProcess&& other) noexcept = default;
    PhoneProcess& operator=(PhoneProcess&&) = delete;

    // `pair` with the link, reaching the computer at `address` ("HOST:PORT"); `options` go before
    // the link (e.g. {"--wait", "3"} for a phone that gives up waiting after 3 seconds).
    static PhoneProcess pair(const std::filesystem::path& folder, const std::string& address,
                             const std::string& link, const std::vector<std::string>& options = {});
    // `send` of the codes to the one paired computer at `address`; `options` go before the codes
    // (e.g. {"--id", uuid} to send an earlier scan again).
    static PhoneProcess send(const std::filesystem::path& folder, const std::string& address,
                             const std::vector<std::string>& codes,
                             const std::vector<std::string>& options = {});

    // The next line on standard output; none when none came in time or the output ended.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(10),
                                        const Pump& pump = {});
    // The code of the next "code NNNNNN" line; none when the next line is another one.
    std::optional<std::string> readCode(std::chrono::milliseconds limit = std::chrono::seconds(10),
                                        const Pump& pump = {});
    // Waits for the end of the process (killing it when it outlives the limit) and takes the
    // rest of its output.
    Ended wait(std::chrono::milliseconds limit = std::chrono::seconds(20), const Pump& pump = {});

    pid_t pid() const { return process_.pid(); }

  private:
    ChildProcess process_;
};

} // namespace vantorel::testing
