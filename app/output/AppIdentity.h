#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vantorel {

// One application as the pipeline sees it. On this desktop an app goes by several ids (its
// desktop-file id, its window class and instance); the list rules must see all of them.
struct AppIdentity {
    std::int32_t pid = 0;
    // The main id: the desktop-file id, else the window class. None when the app has no id.
    std::optional<std::string> bundleIdentifier{};
    std::string name{};
    // Further ids of the same app, such as the window class beside a desktop-file id.
    std::vector<std::string> otherIdentifiers{};

    // Whether any id of the app is in `ids`, ignoring ASCII case: the lists are typed by
    // hand, and a terminal must not slip through because one id differs in case.
    bool isListedIn(const std::set<std::string>& ids) const;

    bool operator==(const AppIdentity&) const = default;
};

} // namespace vantorel
