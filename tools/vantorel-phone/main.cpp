// vantorel-phone: a phone on the command line, for tests and for trying a receiver by hand.
//
//   vantorel-phone --folder DIR pair [--address HOST[:PORT]]... [--wait SECONDS] LINK
//   vantorel-phone --folder DIR send [--computer ID] [--address HOST[:PORT]]... [--list NAME]
//                  [--quantity N] [--id UUID] [--pause MS] [--stay SECONDS] [--times] CODE...
//   vantorel-phone browse [--seconds N]
//
// pair prints the 6-digit code to compare, waits for the computer's user (a minute, or --wait's
// seconds, as a phone whose user gives up sooner) and keeps the computer;
// send resumes with a paired computer and prints each code's decision (--id gives the one code
// the id of an earlier scan, to send it again as a phone does after a lost answer; --pause waits
// between scans, --stay keeps the phone connected after the last one, --times starts each line
// with the monotonic clock's nanoseconds when the scan went out); browse prints the computers
// found on the local network. An error is one line on stderr and exit status 1.

#include "PhoneFolder.h"

#include "core/base/Uuid.h"
#include "platform/linux/AvahiServiceBrowser.h"
#include "protocol/client/BonjourBrowser.h"
#include "protocol/client/ScannerClient.h"
#include "protocol/pairing/ManualAddress.h"
#include "protocol/pairing/PairingPayload.h"
#include "protocol/wire/VantorelProtocol.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {
namespace {

// Printed by run() with exit status 2 when the command is missing or unknown; errors thrown as
// exceptions end with status 1 in main().
constexpr const char* usage =
    "usage: vantorel-phone --folder DIR pair [--address HOST[:PORT]]... [--wait SECONDS] LINK\n"
    "       vantorel-phone --folder DIR send [--computer ID] [--address HOST[:PORT]]..."
    " [--list NAME] [--quantity N] [--id UUID]\n"
    "                          [--pause MS] [--stay SECONDS] [--times] CODE...\n"
    "       vantorel-phone browse [--seconds N]";

// How long a resume may take, and how long the phone waits for the computer's user.
constexpr double resumeTimeout = 8.0;
constexpr double approvalTimeout = VantorelProtocol::approvalTimeout;

const ClientInfo phone{"vantorel-phone", "0.1.0", "Linux"};
const ClientTiming timing;

// One set of options for all three commands. parse() does not tie an option to a command, so one
// that the command has no use for is accepted and has no effect.
struct Options {
    std::optional<std::string> folder;
    std::string command;
    std::vector<std::string> addresses;
    std::optional<std::string> computer;
    std::optional<std::string> list;
    // When empty, sendCommand gives each code a new random id.
    std::optional<Uuid> scanId;
    std::int64_t quantity = 1;
    // Read by browse only; pair's wait is approvalWait, set by --wait.
    double seconds = 3;
    double approvalWait = approvalTimeout;
    // Zero means no pause, and likewise no stay below. Only the default gives zero, since
    // wholeNumber refuses it on the command line.
    std::int64_t pauseMilliseconds = 0;
    std::int64_t staySeconds = 0;
    bool times = false;
    std::vector<std::string> arguments;
};

// The whole text must be a number: "5s" stops before the end, "+5" is not accepted by from_chars,
// an empty text gives an error, and so does a value too large for 64 bits. "0" and "-3" parse but
// fail the test for at least 1.
std::int64_t wholeNumber(std::string_view text, const char* option) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1) {
        throw PhoneError(std::string(option) + " needs a whole number of at least 1");
    }
    return value;
}

Options parse(int argc, char** argv) {
    Options options;
    std::vector<std::string_view> words(argv + 1, argv + argc);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word = words[i];
        // Moves i onto the value, so the loop does not see it as a word of its own. The next word
        // is taken whatever it looks like: "--list --times" sets the list name to "--times". word
        // is a separate view and still names the option in the error.
        auto value = [&]() -> std::string {
            if (i + 1 >= words.size()) {
                throw PhoneError(std::string(word) + " needs a value");
            }
            return std::string(words[++i]);
        };
        if (word == "--folder") {
            options.folder = value();
        } else if (word == "--address") {
            options.addresses.push_back(value());
        } else if (word == "--computer") {
            options.computer = value();
        } else if (word == "--list") {
            options.list = value();
        } else if (word == "--id") {
            const std::string text = value();
            options.scanId = Uuid::parse(text);
            if (!options.scanId) {
                throw PhoneError("not a scan id: " + text);
            }
        } else if (word == "--quantity") {
            options.quantity = wholeNumber(value(), "--quantity");
        } else if (word == "--pause") {
            options.pauseMilliseconds = wholeNumber(value(), "--pause");
        } else if (word == "--stay") {
            options.staySeconds = wholeNumber(value(), "--stay");
        } else if (word == "--times") {
            options.times = true;
        } else if (word == "--wait") {
            options.approvalWait = static_cast<double>(wholeNumber(value(), "--wait"));
        } else if (word == "--seconds") {
            options.seconds = static_cast<double>(wholeNumber(value(), "--seconds"));
        } else if (word.starts_with("--")) {
            // Has to stay after the known options, as it catches whatever else starts with two
            // dashes. A word with a single dash, such as "-5", goes on to the branches below.
            throw PhoneError("unknown option " + std::string(word));
        } else if (options.command.empty()) {
            // The first free word is the command and later ones are its arguments, wherever
            // options stand: "--list A send 12 34" gives the command send with the codes 12 and
            // 34.
            options.command = word;
        } else {
            options.arguments.emplace_back(word);
        }
    }
    return options;
}

// Addresses typed on the command line are the user's own: any host, loopback included.
std::vector<Endpoint> typedEndpoints(const std::vector<std::string>& texts, std::uint16_t defaultPort) {
    // One bad address ends the command instead of being skipped. The order is kept, because
    // resumed() tries the endpoints in that order.
    std::vector<Endpoint> endpoints;
    for (const std::string& text : texts) {
        const auto endpoint = ManualAddress::hostAndPort(text, defaultPort);
        if (!endpoint) {
            throw PhoneError("not an address: " + text);
        }
        endpoints.push_back(*endpoint);
    }
    return endpoints;
}

// Gives the words that follow a prefix such as "pairing failed: ". Only the failed kind passes on
// the error's own text; a kind without a case falls through to what().
std::string describe(const ConnectionError& error) {
    switch (error.kind()) {
    case ConnectionError::Kind::failed:
        return error.text();
    case ConnectionError::Kind::closed:
        return "the computer closed the connection";
    case ConnectionError::Kind::timeout:
        return "the computer did not answer in time";
    case ConnectionError::Kind::unauthenticatedFailure:
        return "the computer did not accept this phone's keys";
    case ConnectionError::Kind::removed:
        return "this phone was removed on the computer";
    case ConnectionError::Kind::declined:
        return "the computer's user declined this phone";
    case ConnectionError::Kind::localNetworkDenied:
        return "local-network access is denied";
    case ConnectionError::Kind::unsupportedVersion:
        return "the computer runs an unsupported protocol version";
    case ConnectionError::Kind::protocolViolation:
        return "the computer broke the protocol";
    }
    return error.what();
}

// Runs the coroutine to its end on this thread.
template <typename Body> void runToEnd(asio::io_context& io, Body body) {
    // The completion handler stores the coroutine's exception, and it is thrown again once
    // io.run() has returned, so it reaches main() like an ordinary one. run() returns when the
    // context has no work left, which can be later than the coroutine's end.
    std::exception_ptr failure;
    asio::co_spawn(io, std::move(body), [&](std::exception_ptr error) { failure = error; });
    io.run();
    if (failure) {
        std::rethrow_exception(failure);
    }
}

// The options are copied into the coroutine, but the folder is only referenced and must outlive
// it. run() ensures that by blocking in runToEnd while it holds the folder.
asio::awaitable<void> pairCommand(PhoneFolder& folder, Options options) {
    if (options.arguments.size() != 1) {
        throw PhoneError("pair needs one pairing link");
    }
    const PairingLinkResult parsed = PairingPayload::parse(options.arguments[0]);
    const auto* payload = std::get_if<PairingPayload>(&parsed);
    if (payload == nullptr) {
        throw PhoneError("not a usable pairing link");
    }
    // A typed address without a port gets the port from the pairing link.
    std::vector<Endpoint> endpoints = typedEndpoints(options.addresses, payload->port);
    std::function<void(const std::string&)> showCode = [](const std::string& code) {
        std::printf("code %s\n", code.c_str());
        // Output to a pipe is buffered, so without the flush a test reading it would not see the
        // code while pairing still waits for the user's answer.
        std::fflush(stdout);
    };
    std::function<void()> onDenied = [] {};
    // The first pairing creates the key here, and it is on disk before the computer learns of it.
    // send must present the same key later.
    const Curve25519PrivateKey identity = folder.identity();
    ScannerClient::Pairing pairing;
    try {
        pairing = co_await ScannerClient::pair(*payload, identity, phone, endpoints, options.approvalWait,
                                               onDenied, showCode, timing);
    } catch (const ConnectionError& error) {
        throw PhoneError("pairing failed: " + describe(error));
    }
    // Must be set before save(), so that a later send without --address can try the same
    // addresses.
    pairing.computer.manualAddresses = options.addresses;
    folder.save(pairing.computer);
    std::printf("paired %s %s\n", pairing.computer.id().c_str(), pairing.computer.name.c_str());
    pairing.session->close();
    // Keeps the coroutine going until the connection has closed, so the program does not end in
    // the middle of closing.
    co_await pairing.session->channel()->connection()->waitUntilClosed();
}

// Without an id there must be exactly one paired computer; none or several is an error, so the
// phone does not guess. Returns a copy, as the list is local.
PairedComputer chosenComputer(PhoneFolder& folder, const std::optional<std::string>& id) {
    const std::vector<PairedComputer> computers = folder.computers();
    if (id) {
        for (const PairedComputer& computer : computers) {
            if (computer.id() == *id) {
                return computer;
            }
        }
        throw PhoneError("no paired computer with the id " + *id);
    }
    if (computers.empty()) {
        throw PhoneError("no computer is paired; pair one first");
    }
    if (computers.size() > 1) {
        throw PhoneError("several computers are paired; choose one with --computer ID");
    }
    return computers.front();
}

// The typed addresses first, then those the computer offered.
std::vector<Endpoint> resumeEndpoints(const PairedComputer& computer, const std::vector<std::string>& typed) {
    // Addresses typed for this run replace the ones saved at pairing, which are used only when
    // none is typed. With A saved and A and B offered, the result is A, B, because the loop skips
    // offered endpoints already present.
    std::vector<Endpoint> endpoints =
        typedEndpoints(typed.empty() ? computer.manualAddresses : typed, computer.port);
    for (const Endpoint& offered : ManualAddress::endpoints(computer.hosts, computer.port)) {
        if (std::find(endpoints.begin(), endpoints.end(), offered) == endpoints.end()) {
            endpoints.push_back(offered);
        }
    }
    return endpoints;
}

// The parameters are references, so they must live until the coroutine ends; sendCommand awaits it
// directly and holds them in its own frame.
asio::awaitable<std::shared_ptr<ScannerSession>> resumed(const PairedComputer& computer,
                                                         const std::vector<Endpoint>& endpoints,
                                                         const Curve25519PrivateKey& identity) {
    // Every failed attempt that lets the loop go on fills this, so it is empty after the loop only
    // when there was no endpoint to try.
    std::optional<ConnectionError> last;
    for (const Endpoint& endpoint : endpoints) {
        try {
            co_return co_await ScannerClient::resume(computer, endpoint, identity, phone, resumeTimeout,
                                                     timing);
        } catch (const ConnectionError& error) {
            last = error;
        }
        // Only an unreachable address makes another one worth trying.
        if (last->kind() != ConnectionError::Kind::failed && last->kind() != ConnectionError::Kind::timeout) {
            // An answer such as removed or declined comes from the computer itself, and another
            // address would lead to the same one.
            break;
        }
    }
    if (!last) {
        throw PhoneError("no address for the computer; give one with --address HOST[:PORT]");
    }
    // Tells only the last attempt: if A timed out and B then failed, the user reads B's error.
    throw PhoneError("cannot reach the computer: " + describe(*last));
}

// Fields are separated by tabs: code, result, reason, detail. A detail without a reason leaves the
// third field empty, so the detail is still the fourth; with neither, the line ends after the
// result.
std::string decisionLine(const std::string& code, const ScanDecision& decision) {
    std::string line = code + "\t" + std::string(rawValue(decision.result));
    if (decision.reason || decision.detail) {
        line += "\t" + (decision.reason ? std::string(rawValue(*decision.reason)) : std::string());
    }
    if (decision.detail) {
        line += "\t" + *decision.detail;
    }
    return line;
}

// Suspends only the coroutine, not the thread, so other work on the io_context goes on during the
// wait.
asio::awaitable<void> pause(std::chrono::steady_clock::duration duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> sendCommand(PhoneFolder& folder, Options options) {
    if (options.arguments.empty()) {
        throw PhoneError("send needs at least one code");
    }
    // The loop below gives the same id to each code when --id is set, so several codes would share
    // one.
    if (options.scanId && options.arguments.size() != 1) {
        throw PhoneError("--id goes with exactly one code");
    }
    PairedComputer computer = chosenComputer(folder, options.computer);
    const Curve25519PrivateKey identity = folder.identity();
    const std::vector<Endpoint> endpoints = resumeEndpoints(computer, options.addresses);
    const std::shared_ptr<ScannerSession> session = co_await resumed(computer, endpoints, identity);
    // Seconds since the Unix epoch. Saved only after resuming worked, so a failed attempt leaves
    // the stored time as it was.
    computer.lastConnectedAt =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    folder.save(computer);
    session->start({}, {}, {});

    std::optional<std::string> failure;
    std::int64_t seq = 0;
    for (const std::string& code : options.arguments) {
        // seq is still 0 before the first code, so three codes with --pause 200 wait twice, 200 ms
        // each.
        if (seq > 0 && options.pauseMilliseconds > 0) {
            co_await pause(std::chrono::milliseconds(options.pauseMilliseconds));
        }
        ScanItem item;
        item.id = options.scanId ? *options.scanId : Uuid::random();
        // Numbers start at 1 and begin again in each run of send.
        item.seq = ++seq;
        item.code = code;
        item.symbology = "manual";
        item.scannedAt =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        item.quantity = options.quantity;
        item.listName = options.list;
        try {
            // steady_clock is CLOCK_MONOTONIC, the clock other programs on this machine can read.
            const auto sent = std::chrono::steady_clock::now().time_since_epoch();
            // Waits for the decision before the loop goes on, so scans go out one at a time and
            // lines come in the order of the codes.
            const ScanDecision decision = co_await session->send(item);
            const std::string line = decisionLine(code, decision);
            if (options.times) {
                std::printf("%lld\t%s\n", static_cast<long long>(std::chrono::nanoseconds(sent).count()),
                            line.c_str());
            } else {
                std::printf("%s\n", line.c_str());
            }
            std::fflush(stdout);
        } catch (const ConnectionError& error) {
            // Only noted here, not thrown: the session still has to be closed below, and co_await
            // is not allowed inside a catch handler.
            failure = "sending " + code + " failed: " + describe(error);
        }
        if (failure) {
            break;
        }
    }
    // After a failure there is no point in staying connected, so the wait is skipped.
    if (!failure && options.staySeconds > 0) {
        co_await pause(std::chrono::seconds(options.staySeconds));
    }
    session->close();
    co_await session->channel()->connection()->waitUntilClosed();
    // Thrown last, after the close. Decisions printed for earlier codes stay on stdout, and the
    // exit status is 1.
    if (failure) {
        throw PhoneError(*failure);
    }
}

asio::awaitable<void> browseCommand(Options options) {
    const auto executor = co_await asio::this_coro::executor;
    BonjourBrowser browser(executor, false, AvahiServiceBrowser::factory());
    BonjourBrowser::Computers computers;
    BonjourBrowser::State state;
    // Each report replaces the one before, so what counts in the end is the last one before
    // stop(). The callback holds references to computers and state, which must stay alive while
    // browsing runs.
    browser.start([&](const BonjourBrowser::Computers& found, const BonjourBrowser::State& now) {
        computers = found;
        state = now;
    });
    // The cast is needed because a count of seconds as a double does not convert by itself to the
    // clock's whole ticks.
    asio::steady_timer timer(executor, std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           std::chrono::duration<double>(options.seconds)));
    co_await timer.async_wait(asio::use_awaitable);
    browser.stop();
    // Looked at once, after the full wait, so a failure that a later report has replaced is not an
    // error.
    if (state.kind == BonjourBrowser::State::Kind::failed) {
        throw PhoneError("browsing failed: " + state.description);
    }
    if (state.kind == BonjourBrowser::State::Kind::denied) {
        throw PhoneError("browsing failed: local-network access is denied");
    }
    // One line for each computer: its id, then its endpoints separated by spaces. Finding none
    // prints nothing and still succeeds.
    for (const auto& [id, endpoints] : computers) {
        std::string line = id;
        for (const Endpoint& endpoint : endpoints) {
            line += " " + BonjourBrowser::description(endpoint);
        }
        std::printf("%s\n", line.c_str());
    }
}

int run(int argc, char** argv) {
    const Options options = parse(argc, argv);
    asio::io_context io;
    // Handled before the folder check, as browsing uses neither a key nor saved computers.
    if (options.command == "browse") {
        runToEnd(io, browseCommand(options));
        return 0;
    }
    if (options.command != "pair" && options.command != "send") {
        std::cerr << usage << "\n";
        return 2;
    }
    if (!options.folder) {
        throw PhoneError(options.command + " needs --folder DIR");
    }
    // Creates the folder if needed, so it comes after the command is checked: a mistyped command
    // leaves nothing on disk.
    PhoneFolder folder(*options.folder);
    if (options.command == "pair") {
        runToEnd(io, pairCommand(folder, options));
    } else {
        runToEnd(io, sendCommand(folder, options));
    }
    return 0;
}

} // namespace
} // namespace vantorel

// The one place where errors become output. Catching std::exception also covers errors from
// libraries that were not turned into PhoneError.
int main(int argc, char** argv) {
    try {
        return vantorel::run(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "vantorel-phone: " << error.what() << "\n";
        return 1;
    }
}
