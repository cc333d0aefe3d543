#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantorel {

// A URI reference split into its parts by the generic syntax of RFC 3986, without resolving it
// against a base. Parts keep their text as written (percent-encoded); an absent part differs
// from an empty one ("x://h?" has an empty query, "x://h" none).
struct UrlComponents {
    std::optional<std::string> scheme;
    std::optional<std::string> userinfo;
    // With its brackets when it is an IP literal.
    std::optional<std::string> host;
    std::optional<std::string> port;
    std::string path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    // Nothing when the text breaks the syntax: a character outside the URI set (space,
    // non-ASCII, "<", ...), a "%" without two hex digits, a bad scheme, host or port.
    static std::optional<UrlComponents> parse(std::string_view text);

    // The query split at "&", each item at its first "=" (no "=": an empty value), names and
    // values percent-decoded; "+" stays "+". Empty when there is no query or it is empty.
    std::vector<std::pair<std::string, std::string>> queryItems() const;

    friend bool operator==(const UrlComponents&, const UrlComponents&) = default;
};

// "%HH" sequences to their bytes; anything else as it is. The result may not be UTF-8.
std::string percentDecoded(std::string_view text);

} // namespace vantorel
