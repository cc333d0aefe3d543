/*
 * Decides whether a scanned code passes a length range and a content rule, and converts that
 * filter to and from JSON. ScanFilter::evaluate builds a ScanFilterEvaluator for a single call;
 * the evaluator's constructor prepares the pattern, and its evaluate stops at the first check that
 * fails. The write and read templates serve both nlohmann JSON types, so the conversion functions
 * at the end only forward to them.
 */
#include "core/codes/ScanFilter.h"

#include "core/base/LenientJson.h"
#include "core/base/Unicode.h"
#include "core/codes/Checksums.h"

#include <array>

namespace vantorel {
namespace {

// Has static storage, so the span from allFilterRejections stays valid for the whole run. A new
// enum case must be added here by hand.
constexpr std::array<FilterRejection, 7> rejections{
    FilterRejection::tooShort,     FilterRejection::tooLong,       FilterRejection::invalidGTIN,
    FilterRejection::notNumeric,   FilterRejection::regexMismatch, FilterRejection::invalidRegex,
    FilterRejection::lockMismatch,
};

template <typename Json> void write(Json& json, const ScanFilter& filter) {
    json = Json::object();
    json["rule"] = filter.rule;
    lenient::setIfPresent(json, "minLength", filter.minLength);
    lenient::setIfPresent(json, "maxLength", filter.maxLength);
}

// Fills a local filter and assigns it last, so a non-object that throws leaves the caller's filter
// as it was.
template <typename Json> void read(const Json& json, ScanFilter& filter) {
    lenient::object(json);
    ScanFilter read;
    if (const Json* rule = lenient::member(json, "rule")) {
        // ScanRule's own reader is strict and throws on a bad "kind" or "pattern". Catching that
        // here costs only the rule: it becomes any, as when the key is missing, and the lengths
        // are still read.
        try {
            read.rule = rule->template get<ScanRule>();
        } catch (const nlohmann::json::exception&) {
            read.rule = ScanRule::any();
        }
    }
    read.minLength = lenient::integer(json, "minLength");
    read.maxLength = lenient::integer(json, "maxLength");
    filter = std::move(read);
}

} // namespace

std::span<const FilterRejection> allFilterRejections() {
    return rejections;
}

FilterOutcome ScanFilter::evaluate(std::string_view code) const {
    return ScanFilterEvaluator(*this).evaluate(code);
}

ScanFilterEvaluator::ScanFilterEvaluator(ScanFilter filter) : filter_(std::move(filter)) {
    // Looks at filter_, since the parameter has been moved from. regex_ stays empty both for a
    // blank pattern and for one that does not compile, and evaluate reports either as
    // invalidRegex.
    if (const auto* regex = std::get_if<ScanRule::Regex>(&filter_.rule.value)) {
        // A pattern of only white space is refused, not compiled; the rest is compiled as typed.
        if (!unicode::trimWhitespacesAndNewlines(regex->pattern).empty()) {
            regex_ = CompiledRegex::compile(regex->pattern);
        }
    }
}

FilterOutcome ScanFilterEvaluator::evaluate(std::string_view code) const {
    // An empty code is too short even when no minimum is set, so the any rule does not accept it
    // either.
    if (code.empty()) {
        return FilterOutcome::rejected(FilterRejection::tooShort);
    }
    // Characters are counted only when a limit needs them. Both limits are inclusive: with
    // minLength 8, a code of 7 is rejected and one of 8 goes on.
    if (filter_.minLength || filter_.maxLength) {
        auto length = static_cast<std::int64_t>(unicode::characterCount(code));
        if (filter_.minLength && length < *filter_.minLength) {
            return FilterOutcome::rejected(FilterRejection::tooShort);
        }
        if (filter_.maxLength && length > *filter_.maxLength) {
            return FilterOutcome::rejected(FilterRejection::tooLong);
        }
    }
    const auto& rule = filter_.rule.value;
    if (std::holds_alternative<ScanRule::Numeric>(rule) && !isAllDigits(code)) {
        return FilterOutcome::rejected(FilterRejection::notNumeric);
    }
    // Passing either check is enough; the rejection is invalidGTIN only when both fail.
    if (std::holds_alternative<ScanRule::Gtin>(rule) && !Checksums::isValidGTIN(code) &&
        !Checksums::isValidUPCE(code)) {
        return FilterOutcome::rejected(FilterRejection::invalidGTIN);
    }
    if (std::holds_alternative<ScanRule::Regex>(rule)) {
        if (!regex_) {
            return FilterOutcome::rejected(FilterRejection::invalidRegex);
        }
        // No match and a match stopped at a limit are both a mismatch.
        if (regex_->matchWhole(code) != CompiledRegex::Match::whole) {
            return FilterOutcome::rejected(FilterRejection::regexMismatch);
        }
    }
    return FilterOutcome::accepted();
}

void to_json(nlohmann::json& json, const ScanFilter& filter) {
    write(json, filter);
}
void from_json(const nlohmann::json& json, ScanFilter& filter) {
    read(json, filter);
}
void to_json(nlohmann::ordered_json& json, const ScanFilter& filter) {
    write(json, filter);
}
void from_json(const nlohmann::ordered_json& json, ScanFilter& filter) {
    read(json, filter);
}

} // namespace vantorel
