#pragma once

#include "core/codes/CompiledRegex.h"
#include "core/codes/ScanRule.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantorel {

enum class FilterRejection {
    tooShort,
    tooLong,
    invalidGTIN,
    notNumeric,
    regexMismatch,
    invalidRegex,
    lockMismatch
};

std::span<const FilterRejection> allFilterRejections();

struct FilterOutcome {
    // None: accepted.
    std::optional<FilterRejection> rejection;

    static FilterOutcome accepted() { return {}; }
    static FilterOutcome rejected(FilterRejection rejection) { return {rejection}; }
    bool isAccepted() const { return !rejection; }

    bool operator==(const FilterOutcome&) const = default;
};

// Accepts or rejects a scanned code: a length range (in characters) and one content rule.
// The filter never rejects with lockMismatch; that is for callers that also apply a code lock.
struct ScanFilter {
    ScanRule rule;
    std::optional<std::int64_t> minLength;
    std::optional<std::int64_t> maxLength;

    bool operator==(const ScanFilter&) const = default;

    // Compiles a regex rule for this one code; a ScanFilterEvaluator compiles it once for many.
    FilterOutcome evaluate(std::string_view code) const;
};

// A filter with its pattern compiled once. Safe to share between threads.
class ScanFilterEvaluator {
  public:
    explicit ScanFilterEvaluator(ScanFilter filter);
    FilterOutcome evaluate(std::string_view code) const;
    const ScanFilter& filter() const { return filter_; }

  private:
    ScanFilter filter_;
    std::optional<CompiledRegex> regex_;
};

// Written with "rule" and the set lengths; read leniently key by key (only a non-object fails).
void to_json(nlohmann::json& json, const ScanFilter& filter);
void from_json(const nlohmann::json& json, ScanFilter& filter);
void to_json(nlohmann::ordered_json& json, const ScanFilter& filter);
void from_json(const nlohmann::ordered_json& json, ScanFilter& filter);

} // namespace vantorel
