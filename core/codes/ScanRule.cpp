/*
 * Converts a content rule to and from a JSON object tagged by "kind". Writing visits the variant,
 * and reading picks the alternative by comparing the tag. A malformed rule throws here, and the
 * caller decides what to do about it; ScanFilter's reader falls back to any.
 */
#include "core/codes/ScanRule.h"

#include <nlohmann/json.hpp>

namespace vantorel {
namespace {

// Joins several lambdas into one visitor by inheriting their call operators. std::visit needs a
// match for each alternative, so a new rule type without its lambda in write does not compile.
template <class... Visitors> struct Overloaded : Visitors... { using Visitors::operator()...; };
// clang 14 does not deduce aggregate template arguments by itself.
template <class... Visitors> Overloaded(Visitors...) -> Overloaded<Visitors...>;

template <typename Json> void write(Json& json, const ScanRule& rule) {
    json = Json::object();
    std::visit(Overloaded{
                   [&](const ScanRule::Any&) { json["kind"] = "any"; },
                   [&](const ScanRule::Numeric&) { json["kind"] = "numeric"; },
                   [&](const ScanRule::Gtin&) { json["kind"] = "gtin"; },
                   [&](const ScanRule::Regex& regex) {
                       json["kind"] = "regex";
                       json["pattern"] = regex.pattern;
                   },
               },
               rule.value);
}

// Throws when "kind" is missing or not a string. For a regex the pattern is fetched before the
// assignment, so a bad one leaves rule unchanged.
template <typename Json> void read(const Json& json, ScanRule& rule) {
    const auto& kind = json.at("kind").template get_ref<const std::string&>();
    if (kind == "numeric") {
        rule = ScanRule::numeric();
    } else if (kind == "gtin") {
        rule = ScanRule::gtin();
    } else if (kind == "regex") {
        rule = ScanRule::regex(json.at("pattern").template get<std::string>());
    } else {
        rule = ScanRule::any();
    }
}

} // namespace

void to_json(nlohmann::json& json, const ScanRule& rule) {
    write(json, rule);
}
void from_json(const nlohmann::json& json, ScanRule& rule) {
    read(json, rule);
}
void to_json(nlohmann::ordered_json& json, const ScanRule& rule) {
    write(json, rule);
}
void from_json(const nlohmann::ordered_json& json, ScanRule& rule) {
    read(json, rule);
}

} // namespace vantorel
