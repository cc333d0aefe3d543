/*
 * Matches a search text against codes and notes. A query is trimmed and split into two terms,
 * whose folded forms are computed once and reused for the texts they are tried on. ASCII texts are
 * then scanned byte by byte without a copy, and other texts are folded first and searched as a
 * whole.
 */
#include "core/library/QueryMatcher.h"

#include "core/base/Unicode.h"

#include <algorithm>

namespace vantorel {
namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAsciiSpace(unsigned char byte) {
    return byte == 0x20 || (byte >= 0x09 && byte <= 0x0D);
}

unsigned char lowered(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

std::string withoutWhiteSpace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (unicode::nextScalar(text, pos, scalar)) {
        if (!unicode::isWhiteSpaceProperty(scalar)) {
            unicode::appendScalar(out, scalar);
        }
    }
    return out;
}

} // namespace

// Tries the pattern from successive starts in the text. Only the text is lowered, so the pattern
// must come in lower case, and with white space ignored it must hold none. Then "12 34" contains
// "1234", as the space is stepped over without using up a pattern byte.
bool asciiFoldedContains(std::string_view text, std::string_view pattern, bool ignoresWhitespace) {
    const std::size_t n = text.size();
    const std::size_t m = pattern.size();
    if (n == 0) {
        return false;
    }
    for (std::size_t start = 0; start < n; ++start) {
        if (ignoresWhitespace && isAsciiSpace(static_cast<unsigned char>(text[start]))) {
            continue;
        }
        // An empty pattern matches once a usable start exists, so a text of nothing but ignored
        // white space does not match.
        if (m == 0) {
            return true;
        }
        std::size_t i = start;
        std::size_t j = 0;
        std::size_t last = start;
        while (i < n && j < m) {
            auto byte = static_cast<unsigned char>(text[i]);
            last = i;
            if (ignoresWhitespace && isAsciiSpace(byte)) {
                ++i;
                continue;
            }
            if (lowered(byte) != static_cast<unsigned char>(pattern[j])) {
                break;
            }
            ++i;
            ++j;
        }
        if (j == m) {
            return true;
        }
        // For "12 34" and "345", the attempt from the 3 runs out of text after two matches, and a
        // start further on has even fewer bytes.
        if (last == n - 1) {
            // No later start has enough bytes left.
            return false;
        }
    }
    return false;
}

// folded_ is computed from text_, which has to stay declared before it because members are
// initialised in declaration order.
SearchTerm::SearchTerm(std::string text, bool ignoresWhitespace)
    : text_(std::move(text)), folded_(unicode::foldedForSearch(text_)),
      ignoresWhitespace_(ignoresWhitespace) {
    if (!folded_.empty() && isAscii(folded_)) {
        std::string lower = folded_;
        for (char& c : lower) {
            c = static_cast<char>(lowered(static_cast<unsigned char>(c)));
        }
        asciiFolded_ = std::move(lower);
    }
}

bool SearchTerm::matches(std::string_view text) const {
    if (text.empty()) {
        return false;
    }
    // A term whose folded form is empty or not ASCII has no asciiFolded_ and matches no ASCII
    // text.
    if (isAscii(text)) {
        return asciiFolded_ && asciiFoldedContains(text, *asciiFolded_, ignoresWhitespace_);
    }
    if (folded_.empty()) {
        return false;
    }
    // White space goes before folding, the same order in which the code term was prepared.
    std::string haystack =
        unicode::foldedForSearch(ignoresWhitespace_ ? withoutWhiteSpace(text) : std::string(text));
    return haystack.find(folded_) != std::string::npos;
}

std::optional<QueryMatcher> QueryMatcher::make(std::string_view query) {
    std::string_view trimmed = unicode::trimWhitespacesAndNewlines(query);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // The query " AB 12 " gives the code term "AB12" and the note term "AB 12".
    return QueryMatcher{SearchTerm(withoutWhiteSpace(trimmed), true),
                        SearchTerm(std::string(trimmed), false)};
}

} // namespace vantorel
