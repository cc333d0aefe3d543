#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::x11 {

// The application behind a top-level window.
struct AppIdentity {
    std::int32_t pid = 0;
    // The desktop-file id ("org.gnome.TextEditor"), else the WM_CLASS class; absent with neither.
    std::optional<std::string> bundleIdentifier;
    // Every id a block or allow list may name, distinct, in this order: the desktop-file id, the
    // WM_CLASS instance, the WM_CLASS class.
    std::vector<std::string> ids;
    // The desktop entry's name, else the WM_CLASS class, else "pid N".
    std::string name;

    friend bool operator==(const AppIdentity&, const AppIdentity&) = default;
};

} // namespace vantorel::x11
