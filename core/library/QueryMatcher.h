#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

// A search text prepared once per query, matched case- and diacritic-insensitively.
class SearchTerm {
  public:
    SearchTerm(std::string text, bool ignoresWhitespace);

    bool matches(std::string_view text) const;

    const std::string& text() const { return text_; }
    // The folded text with A to Z lowered, when it is ASCII and not empty.
    const std::optional<std::string>& asciiFolded() const { return asciiFolded_; }
    bool ignoresWhitespace() const { return ignoresWhitespace_; }

  private:
    std::string text_;
    std::string folded_;
    std::optional<std::string> asciiFolded_;
    bool ignoresWhitespace_;
};

// Whether the ASCII text holds the pattern, A to Z compared in lower case; with
// `ignoresWhitespace`, the text's ASCII white space is passed over.
bool asciiFoldedContains(std::string_view text, std::string_view pattern, bool ignoresWhitespace);

// The two terms of a search text: codes are searched with white space ignored (on both
// sides), notes as written.
struct QueryMatcher {
    SearchTerm code;
    SearchTerm note;

    // None for a text that is blank.
    static std::optional<QueryMatcher> make(std::string_view query);
};

} // namespace vantorel
