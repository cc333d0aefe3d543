/*
 * Splits a URL text into its parts and refuses it when a part holds a character it may not.
 * Parsing works from the outside in: fragment and query come off the end, scheme and authority off
 * the front, and what remains is the path. The parts stay percent-encoded as written; only the
 * query items are decoded, after the query has been cut at its delimiters. The character tests are
 * shared by all these steps and accept ASCII only, so other bytes must arrive percent-encoded.
 */
#include "protocol/pairing/UrlComponents.h"

#include <arpa/inet.h>

#include <array>
#include <cstdint>

namespace vantorel {
namespace {

bool isAlpha(char c) {
    // Range tests do not depend on the locale and also work for bytes from 0x80 up, which can be
    // negative as char.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHexDigit(char c) {
    return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos;
}

int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    // Setting bit 0x20 folds upper case to lower, so 'B' and 'b' both give 11. Valid only for hex
    // digits; the caller checks that first.
    return (c | 0x20) - 'a' + 10;
}

// Whether text consists of percent-encoded bytes and characters for which allowed is true.
template <typename Allowed> bool isEncoded(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            // Both digits must lie inside the text: in "a%4" the sign is at 1, and 1 + 2 is not
            // below the length 3, so it is refused.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) {
                return false;
            }
            i += 2;
        } else if (!allowed(text[i])) {
            return false;
        }
    }
    return true;
}

bool isPathCharacter(char c) {
    return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@';
}
bool isQueryCharacter(char c) {
    return isPathCharacter(c) || c == '/' || c == '?';
}

bool isScheme(std::string_view text) {
    if (text.empty() || !isAlpha(text[0])) {
        return false;
    }
    for (char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// IPv6address with an optional RFC 6874 zone ("%25" then the zone), or IPvFuture.
bool isIPLiteral(std::string_view text) {
    if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) {
        std::size_t dot = text.find('.');
        // Needs something on both sides of the dot: "v1.x" passes, "v.x" and "v1." do not.
        if (dot == std::string_view::npos || dot == 1 || dot + 1 == text.size()) {
            return false;
        }
        for (char c : text.substr(1, dot - 1)) {
            if (!isHexDigit(c)) {
                return false;
            }
        }
        for (char c : text.substr(dot + 1)) {
            if (!isUnreserved(c) && !isSubDelim(c) && c != ':') {
                return false;
            }
        }
        return true;
    }
    std::string_view address = text;
    if (std::size_t percent = text.find('%'); percent != std::string_view::npos) {
        std::string_view zone = text.substr(percent);
        // In "fe80::1%25eth0" the zone part is "%25eth0"; a bare "%25" names no zone and is
        // refused.
        if (zone.size() <= 3 || zone.substr(0, 3) != "%25" || !isEncoded(zone.substr(3), isUnreserved)) {
            return false;
        }
        address = text.substr(0, percent);
    }
    // This also refuses a zero byte, which would end the C string early and have inet_pton judge
    // only the text before it.
    for (char c : address) {
        if (!isHexDigit(c) && c != ':' && c != '.') {
            return false;
        }
    }
    std::array<std::uint8_t, 16> bytes{};
    return inet_pton(AF_INET6, std::string(address).c_str(), bytes.data()) == 1;
}

bool splitAuthority(std::string_view authority, UrlComponents& url) {
    // Splits at the first "@"; a second one ends up in the host or port, and neither admits it.
    // Fields may already be set when this function returns false, so the caller must drop url
    // then, as parse does.
    if (std::size_t at = authority.find('@'); at != std::string_view::npos) {
        std::string_view userinfo = authority.substr(0, at);
        if (!isEncoded(userinfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) {
            return false;
        }
        url.userinfo = std::string(userinfo);
        authority.remove_prefix(at + 1);
    }
    std::string_view host;
    std::string_view rest;
    if (!authority.empty() && authority[0] == '[') {
        std::size_t close = authority.find(']');
        if (close == std::string_view::npos || !isIPLiteral(authority.substr(1, close - 1))) {
            return false;
        }
        // The brackets stay part of the host: "[::1]:8080" gives "[::1]" and leaves ":8080".
        // Looking for the first colon would cut inside the address.
        host = authority.substr(0, close + 1);
        rest = authority.substr(close + 1);
    } else {
        std::size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
        if (!isEncoded(host, [](char c) { return isUnreserved(c) || isSubDelim(c); })) {
            return false;
        }
    }
    url.host = std::string(host);
    if (!rest.empty()) {
        if (rest[0] != ':') {
            return false;
        }
        std::string_view port = rest.substr(1);
        for (char c : port) {
            if (!isDigit(c)) {
                return false;
            }
        }
        // Kept as text without a range check: "h:" gives an empty port, and "h:99999" is accepted
        // here.
        url.port = std::string(port);
    }
    return true;
}

// Moves what follows the first `mark` in text (a fragment or a query, which share their
// characters) into part; false when it holds a character they may not.
bool splitTail(std::string_view& text, char mark, std::optional<std::string>& part) {
    std::size_t position = text.find(mark);
    if (position == std::string_view::npos) {
        return true;
    }
    std::string_view tail = text.substr(position + 1);
    if (!isEncoded(tail, isQueryCharacter)) {
        return false;
    }
    // A mark with nothing after it gives an empty part, which differs from no part: "a?" has a
    // query, "a" has none.
    part = std::string(tail);
    text = text.substr(0, position);
    return true;
}

} // namespace

std::optional<UrlComponents> UrlComponents::parse(std::string_view text) {
    UrlComponents url;
    // The fragment must go first, because it may contain a "?": "a#b?c" has the fragment "b?c" and
    // no query.
    if (!splitTail(text, '#', url.fragment) || !splitTail(text, '?', url.query)) {
        return std::nullopt;
    }
    // A ":" before the first "/" ends the scheme; a relative reference cannot have one there.
    if (std::size_t colon = text.find(':'); colon != std::string_view::npos && colon < text.find('/')) {
        if (!isScheme(text.substr(0, colon))) {
            return std::nullopt;
        }
        url.scheme = std::string(text.substr(0, colon));
        text.remove_prefix(colon + 1);
    }
    if (text.substr(0, 2) == "//") {
        text.remove_prefix(2);
        std::size_t slash = text.find('/');
        if (!splitAuthority(text.substr(0, slash), url)) {
            return std::nullopt;
        }
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash);
    }
    if (!isEncoded(text, [](char c) { return isPathCharacter(c) || c == '/'; })) {
        return std::nullopt;
    }
    url.path = std::string(text);
    return url;
}

std::vector<std::pair<std::string, std::string>> UrlComponents::queryItems() const {
    std::vector<std::pair<std::string, std::string>> items;
    // Without this, an empty query would yield one item with an empty name.
    if (!query || query->empty()) {
        return items;
    }
    std::string_view rest = *query;
    for (;;) {
        // Cutting before decoding keeps an encoded delimiter inside its value: "n=a%26b" is one
        // item with the value "a&b".
        std::size_t amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        // Only the first "=" separates, so "k=QQ==" keeps the padding in its value.
        std::size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            items.emplace_back(percentDecoded(item), std::string());
        } else {
            items.emplace_back(percentDecoded(item.substr(0, equals)),
                               percentDecoded(item.substr(equals + 1)));
        }
        if (amp == std::string_view::npos) {
            break;
        }
        // After a trailing "&" the rest is empty, and the next round adds an item with empty name
        // and value.
        rest.remove_prefix(amp + 1);
    }
    return items;
}

std::string percentDecoded(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // "%2F" becomes 2 * 16 + 15 = 47, a "/". An incomplete or non-hex sequence is copied as it
        // stands, and "+" stays a plus; the resulting bytes are not checked for being UTF-8.
        if (text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2])) {
            decoded.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

} // namespace vantorel
