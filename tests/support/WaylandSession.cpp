/*
 * Turns the variables the runner exports about its Wayland sessions into WaylandSession values,
 * and those back into the variables a program in the session expects. fromEnvironment() and
 * gnomeFromEnvironment() read; childEnvironment() builds a list for a new process, while enter()
 * changes this one. Both writers take their pairs from sessionVariables(), so they agree on what a
 * session sets.
 */
#include "support/WaylandSession.h"

#include <cstdlib>
#include <string_view>
#include <utility>

// POSIX leaves it to the program to declare this; the array ends with a null pointer.
extern char** environ;

namespace vantorel::testing {
namespace {

// Unset and empty both come back as "", so the callers have one case to test.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::vector<std::pair<std::string, std::string>> sessionVariables(const WaylandSession& session) {
    std::vector<std::pair<std::string, std::string>> variables{{"WAYLAND_DISPLAY", session.waylandDisplay},
                                                               {"DISPLAY", session.xDisplay},
                                                               {"XAUTHORITY", session.xAuthority},
                                                               {"XDG_SESSION_TYPE", "wayland"}};
    // Without a bus of its own the session adds none of these names, and the inherited values stay
    // in force; an empty entry would override them.
    if (!session.sessionBus.empty()) {
        variables.insert(variables.end(), {{"DBUS_SESSION_BUS_ADDRESS", session.sessionBus},
                                           {"XDG_RUNTIME_DIR", session.runtimeDir},
                                           {"XDG_CURRENT_DESKTOP", "GNOME"}});
    }
    if (!session.accessibilityBus.empty()) {
        variables.emplace_back("AT_SPI_BUS_ADDRESS", session.accessibilityBus);
    }
    return variables;
}

} // namespace

std::optional<WaylandSession> WaylandSession::fromEnvironment() {
    // Filled by position, so it relies on the order of the struct's members. The three left out
    // stay empty, which stands for the runner's own bus.
    WaylandSession session{variable("VANTOREL_WAYLAND_DISPLAY"), variable("VANTOREL_XWAYLAND_DISPLAY"),
                           variable("VANTOREL_XWAYLAND_AUTHORITY")};
    if (session.waylandDisplay.empty() || session.xDisplay.empty()) {
        return std::nullopt;
    }
    return session;
}

std::optional<WaylandSession> WaylandSession::gnomeFromEnvironment() {
    WaylandSession session{variable("VANTOREL_GNOME_WAYLAND_DISPLAY"),
                           variable("VANTOREL_GNOME_XWAYLAND_DISPLAY"),
                           variable("VANTOREL_GNOME_XWAYLAND_AUTHORITY"),
                           variable("VANTOREL_GNOME_BUS"),
                           variable("VANTOREL_GNOME_RUNTIME_DIR"),
                           variable("VANTOREL_GNOME_A11Y_BUS")};
    // The cookie file and the accessibility bus may be missing; the other four are required.
    if (session.waylandDisplay.empty() || session.xDisplay.empty() || session.sessionBus.empty() ||
        session.runtimeDir.empty()) {
        return std::nullopt;
    }
    return session;
}

std::string WaylandSession::gnomeProblem() {
    if (gnomeFromEnvironment()) {
        return "";
    }
    const std::string problem = variable("VANTOREL_GNOME_PROBLEM");
    if (!problem.empty()) {
        return "GNOME's shell and portal did not come up: " + problem;
    }
    return "no GNOME session: tests/with-services starts gnome-shell and its portal with VANTOREL_WAYLAND=1 "
           "(make test)";
}

std::vector<std::string> WaylandSession::childEnvironment() const {
    const auto replaced = sessionVariables(*this);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        // Compares whole names, so "DISPLAY" does not also drop "WAYLAND_DISPLAY". An entry with
        // no '=' counts as a name in full.
        const std::string_view name = text.substr(0, text.find('='));
        bool ours = false;
        for (const auto& [key, value] : replaced) {
            ours = ours || name == key;
        }
        if (!ours) {
            environment.emplace_back(text);
        }
    }
    // Added after the old entries were left out, so each of these names appears once: an inherited
    // DISPLAY=:99 gives way to the session's DISPLAY=:1.
    for (const auto& [key, value] : replaced) {
        environment.push_back(key + "=" + value);
    }
    return environment;
}

// Overwrites what is set and keeps no former values, so the change outlasts the test that made it.
void WaylandSession::enter() const {
    for (const auto& [key, value] : sessionVariables(*this)) {
        ::setenv(key.c_str(), value.c_str(), 1);
    }
}

} // namespace vantorel::testing
