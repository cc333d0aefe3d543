/*
 * Matches all of an app's ids against a list of ids. An app with no id matches nothing.
 */
#include "app/output/AppIdentity.h"

#include <algorithm>
#include <string_view>

namespace vantorel {
namespace {

// Independent of the locale; bytes outside A to Z, UTF-8 ones included, pass unchanged.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

bool listed(std::string_view id, const std::set<std::string>& ids) {
    // Walks the set, because its own lookup is case-sensitive and would miss "XTerm" for "xterm".
    return std::ranges::any_of(ids,
                               [&](const std::string& entry) { return equalIgnoringASCIICase(id, entry); });
}

} // namespace

bool AppIdentity::isListedIn(const std::set<std::string>& ids) const {
    if (bundleIdentifier && listed(*bundleIdentifier, ids)) {
        return true;
    }
    return std::ranges::any_of(otherIdentifiers, [&](const std::string& id) { return listed(id, ids); });
}

} // namespace vantorel
