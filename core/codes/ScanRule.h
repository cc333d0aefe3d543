#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <utility>
#include <variant>

namespace vantorel {

// The content rule of a scan filter.
struct ScanRule {
    struct Any {
        bool operator==(const Any&) const = default;
    };
    struct Numeric {
        bool operator==(const Numeric&) const = default;
    };
    struct Gtin {
        bool operator==(const Gtin&) const = default;
    };
    // The code must match the pattern as a whole.
    struct Regex {
        std::string pattern;
        bool operator==(const Regex&) const = default;
    };

    std::variant<Any, Numeric, Gtin, Regex> value;

    static ScanRule any() { return {Any{}}; }
    static ScanRule numeric() { return {Numeric{}}; }
    static ScanRule gtin() { return {Gtin{}}; }
    static ScanRule regex(std::string pattern) { return {Regex{std::move(pattern)}}; }

    bool operator==(const ScanRule&) const = default;
};

// {"kind": "any" | "numeric" | "gtin" | "regex", "pattern": ...}. Read strictly: "kind" must be a
// string and a regex needs its string "pattern"; an unknown kind reads as any.
void to_json(nlohmann::json& json, const ScanRule& rule);
void from_json(const nlohmann::json& json, ScanRule& rule);
void to_json(nlohmann::ordered_json& json, const ScanRule& rule);
void from_json(const nlohmann::ordered_json& json, ScanRule& rule);

} // namespace vantorel
