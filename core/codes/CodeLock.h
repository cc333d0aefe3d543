#pragma once

#include "core/base/Uuid.h"
#include "core/codes/Symbology.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace vantorel {

// A named rule a scanned code must satisfy: symbology, character class, length range and
// required start. Lengths count characters (grapheme clusters); the class test looks at
// UTF-8 bytes.
struct CodeLock {
    enum class Characters { any, digits, lettersAndDigits };
    enum class Mismatch { type, characters, tooShort, tooLong, start };

    Uuid id;
    std::string name;
    std::optional<Symbology> symbology;
    Characters characters = Characters::any;
    std::optional<std::int64_t> minLength;
    std::optional<std::int64_t> maxLength;
    // An empty prefix counts as none.
    std::optional<std::string> prefix;

    bool operator==(const CodeLock&) const = default;

    // The first rule the code breaks, in the order type, characters, tooShort, tooLong, start.
    std::optional<Mismatch> check(std::string_view code, Symbology scanned) const;
    bool matches(std::string_view code, Symbology scanned) const;

    // Equal, or both of the EAN-13 family (ean13 and upca).
    static bool symbologiesCompatible(Symbology a, Symbology b);
    // None: no restriction. A lock on either EAN-13 family member allows ean13.
    std::optional<std::set<Symbology>> allowedSymbologies() const;

    static std::span<const Characters> allCharacters();
    static bool charactersMatch(Characters characters, std::string_view code);
    // The narrowest class that holds the sample; the empty sample gives any.
    static Characters inferredCharacters(std::string_view sample);

    // A lock learnt from one scan: its symbology, class and exact length.
    static CodeLock fromSample(std::string_view code, Symbology symbology, std::string name, Uuid id);

    // Same rules, ignoring id and name.
    bool hasSameRules(const CodeLock& other) const;

    // A cleaned copy: trimmed and cut name (fallback when blank), no manual/unknown symbology,
    // lengths at least 1 and in order, prefix without leading white space and cut.
    CodeLock normalized(std::string_view fallbackName) const;

    std::optional<std::string> effectivePrefix() const;
};

std::string_view rawValue(CodeLock::Characters characters);

// Written with the set keys only; read leniently key by key (only a non-object fails).
void to_json(nlohmann::json& json, const CodeLock& lock);
void from_json(const nlohmann::json& json, CodeLock& lock);
void to_json(nlohmann::ordered_json& json, const CodeLock& lock);
void from_json(const nlohmann::ordered_json& json, CodeLock& lock);

} // namespace vantorel
