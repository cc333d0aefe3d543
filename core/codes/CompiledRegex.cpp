#include "core/codes/CompiledRegex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdint>
#include <new>

namespace vantorel {
namespace {

// Bounds for one match, each hit in tens of milliseconds at worst. The step limit stops
// catastrophic backtracking; depth and heap (KiB) stay well above what a group repeated over
// every character of the longest 2D code (7089 digits) needs, and cap patterns with many
// nested or captured groups.
constexpr std::uint32_t matchLimit = 1'000'000;
constexpr std::uint32_t depthLimit = 50'000;
constexpr std::uint32_t heapLimitKiB = 16 * 1024;

// UTF without UCP keeps \d, \w, \s and POSIX classes ASCII; NEVER_UCP stops a pattern from
// turning Unicode classes on with (*UCP). \C could leave the match inside a character.
constexpr std::uint32_t compileOptions =
    PCRE2_UTF | PCRE2_NEVER_UCP | PCRE2_NEVER_BACKSLASH_C | PCRE2_ANCHORED | PCRE2_ENDANCHORED;

struct CodeDeleter {
    void operator()(pcre2_code* code) const { pcre2_code_free(code); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* context) const { pcre2_match_context_free(context); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

// The library refuses a null pointer even with length 0, which an empty view may hold.
PCRE2_SPTR bytes(std::string_view text) {
    static constexpr char empty[] = "";
    return reinterpret_cast<PCRE2_SPTR>(text.data() != nullptr ? text.data() : empty);
}

} // namespace

struct CompiledRegex::Compiled {
    std::unique_ptr<pcre2_code, CodeDeleter> code;
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context;
};

CompiledRegex::CompiledRegex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}

std::optional<CompiledRegex> CompiledRegex::compile(std::string_view pattern) {
    int error = 0;
    PCRE2_SIZE errorOffset = 0;
    auto compiled = std::make_shared<Compiled>();
    compiled->code.reset(
        pcre2_compile(bytes(pattern), pattern.size(), compileOptions, &error, &errorOffset, nullptr));
    if (!compiled->code) {
        return std::nullopt;
    }
    compiled->context.reset(pcre2_match_context_create(nullptr));
    if (!compiled->context) {
        throw std::bad_alloc();
    }
    pcre2_set_match_limit(compiled->context.get(), matchLimit);
    pcre2_set_depth_limit(compiled->context.get(), depthLimit);
    pcre2_set_heap_limit(compiled->context.get(), heapLimitKiB);
    return CompiledRegex(std::move(compiled));
}

CompiledRegex::Match CompiledRegex::matchWhole(std::string_view text) const {
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(1, nullptr));
    if (!data) {
        throw std::bad_alloc();
    }
    int result = pcre2_match(compiled_->code.get(), bytes(text), text.size(), 0, 0, data.get(),
                             compiled_->context.get());
    if (result >= 0) {
        return Match::whole;
    }
    return result == PCRE2_ERROR_NOMATCH ? Match::none : Match::failed;
}

} // namespace vantorel
