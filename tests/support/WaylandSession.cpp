#include "support/WaylandSession.h"

#include <cstdlib>
#include <string_view>
#include <utility>

extern char** environ;

namespace vantorel::testing {
namespace {

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::vector<std::pair<std::string, std::string>> sessionVariables(const WaylandSession& session) {
    return {{"WAYLAND_DISPLAY", session.waylandDisplay},
            {"DISPLAY", session.xDisplay},
            {"XAUTHORITY", session.xAuthority},
            {"XDG_SESSION_TYPE", "wayland"}};
}

} // namespace

std::optional<WaylandSession> WaylandSession::fromEnvironment() {
    WaylandSession session{variable("VANTOREL_WAYLAND_DISPLAY"), variable("VANTOREL_XWAYLAND_DISPLAY"),
                           variable("VANTOREL_XWAYLAND_AUTHORITY")};
    if (session.waylandDisplay.empty() || session.xDisplay.empty()) {
        return std::nullopt;
    }
    return session;
}

std::vector<std::string> WaylandSession::childEnvironment() const {
    const auto replaced = sessionVariables(*this);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool ours = false;
        for (const auto& [key, value] : replaced) {
            ours = ours || name == key;
        }
        if (!ours) {
            environment.emplace_back(text);
        }
    }
    for (const auto& [key, value] : replaced) {
        environment.push_back(key + "=" + value);
    }
    return environment;
}

void WaylandSession::enter() const {
    for (const auto& [key, value] : sessionVariables(*this)) {
        ::setenv(key.c_str(), value.c_str(), 1);
    }
}

} // namespace vantorel::testing
