#pragma once

#include <memory>
#include <optional>
#include <string_view>

namespace vantorel {

// A user's regular expression (Perl-compatible syntax), compiled once and matched against
// whole codes. Character classes stay ASCII (\d, \w, \s, [[:alpha:]] ...), the match is
// case-sensitive and must span the whole text. Matching is bounded in steps, depth and
// memory, so a hostile pattern or a long code cannot hang or exhaust the process.
// Copies share the compiled code; matching is safe from several threads at once.
class CompiledRegex {
  public:
    enum class Match {
        whole,
        none,
        // A limit was hit or the text is not valid UTF-8.
        failed,
    };

    // Nothing when the pattern does not compile (including patterns that ask for Unicode
    // character classes or \C).
    static std::optional<CompiledRegex> compile(std::string_view pattern);

    Match matchWhole(std::string_view text) const;

  private:
    struct Compiled;
    explicit CompiledRegex(std::shared_ptr<const Compiled> compiled);
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace vantorel
