/*
 * Drives a separate window process through lines of text: the constructor starts it in a session
 * and waits for its "ready" line, and request() then sends one command and reads one answer.
 * text(), password(), focus() and the rest are thin readings of those answers, and waitForText()
 * polls them. A failed start shows in failure_ instead of an exception for a missing session or a
 * silent window, so a test checks ready() first.
 */
#include "support/WaylandTarget.h"

#include "support/WaylandSession.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace vantorel::testing {
namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// The path is compiled in through WAYLAND_TARGET_WINDOW. The constructor needs it only when
// Options::command is empty.
std::filesystem::path WaylandTarget::executable() {
#ifdef WAYLAND_TARGET_WINDOW
    return WAYLAND_TARGET_WINDOW;
#else
    throw std::runtime_error("this build has no wayland-target-window");
#endif
}

std::vector<std::string> WaylandTarget::gtkCommand(const std::filesystem::path& sources) {
    return {"/usr/bin/python3", (sources / "tests" / "support" / "wayland" / "gtk-target.py").string()};
}

WaylandTarget::WaylandTarget(Options options, const Pump& pump) : options_(std::move(options)) {
    const std::optional<WaylandSession> session =
        options_.session ? options_.session : WaylandSession::fromEnvironment();
    if (!session) {
        failure_ = "no Wayland session (tests/with-services starts one with VANTOREL_WAYLAND=1)";
        return;
    }
    std::vector<std::string> arguments = options_.command;
    if (arguments.empty()) {
        arguments.push_back(executable().string());
        if (!options_.appId.empty()) {
            arguments.insert(arguments.end(), {"--app-id", options_.appId});
        }
        if (!options_.keysFile.empty()) {
            arguments.insert(arguments.end(), {"--keys", options_.keysFile.string()});
        }
        if (options_.onX) {
            arguments.insert(arguments.end(), {"-platform", "xcb"});
        }
    }
    arguments.insert(arguments.end(), {"--title", options_.title});
    // Copied here because arguments is moved into the process below, while the failure message
    // still needs the name.
    const std::string program = arguments.front();
    std::vector<std::string> environment = session->childEnvironment();
    environment.insert(environment.end(), options_.environment.begin(), options_.environment.end());
    process_.emplace(std::move(arguments), std::move(environment), true);
    if (process_->pid() <= 0) {
        failure_ = program + " did not start";
        return;
    }
    const std::optional<std::string> first = process_->readLine(std::chrono::seconds(15), pump);
    // rfind with position 0 tests for a prefix. No line within 15 seconds, or a different one,
    // counts as a failure; the process is kept, and the destructor ends it.
    if (!first || first->rfind("ready ", 0) != 0) {
        failure_ = "the Wayland window did not get the keyboard (said \"" + first.value_or("nothing") +
                   "\"): " + process_->takeErrors();
    }
}

WaylandTarget::~WaylandTarget() {
    if (process_) {
        // Closing its input ends it; one that hangs is killed.
        process_->closeInput();
        process_->wait(std::chrono::seconds(3), {});
    }
}

pid_t WaylandTarget::pid() const {
    return process_ ? process_->pid() : -1;
}

// An answer carries no mark of its command: the next line read is taken for it, so commands go one
// at a time.
std::optional<std::string> WaylandTarget::request(const std::string& command, const Pump& pump,
                                                  std::chrono::milliseconds limit) {
    if (!process_ || !process_->writeLine(command)) {
        return std::nullopt;
    }
    return process_->readLine(limit, pump);
}

namespace {

// Strips the "name=" prefix and undoes the escaping. "text=" alone gives an empty string, meaning
// an empty field; a missing answer or another prefix gives none.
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
    // The deadline is looked at after the comparison, so even a limit of zero reads the field
    // once. A reading may itself wait for request()'s own limit, which this one does not shorten.
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const std::optional<std::string> now = which == Field::text ? text(pump) : password(pump);
        lastText_ = now.value_or("(no answer)");
        if (now == expected) {
            return true;
        }
        // A window that does not answer ends the wait at once, with no further tries.
        if (!now || Clock::now() > deadline) {
            return false;
        }
        // About 20 ms between readings: short sleeps with the pump called between them, or a
        // single sleep when there is no pump.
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
    // An absent answer never equals the text, so a dead window gives false here and in the three
    // methods below.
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

// Reads the file from the start at each call and takes the first number of each line. Lines
// without one are skipped, and a file that cannot be opened gives an empty list.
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

// One pass from left to right, so an escaped backslash followed by an n gives a backslash and an
// n, not a newline.
std::string unescapeTargetText(const std::string& escaped) {
    std::string text;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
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
            // Here i is at the x, and two more characters must follow. In \x1f, i is 1 and the
            // size 4, so "1f" is read as 31 and i moves to 3, the last digit.
            text += '\r';
        } else if (kind == 'x' && i + 2 < escaped.size()) {
            text += static_cast<char>(std::stoi(escaped.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            // Gives the escaped backslash its single form; an unknown escape loses its backslash
            // and keeps the character.
            text += kind;
        }
    }
    return text;
}

} // namespace vantorel::testing
