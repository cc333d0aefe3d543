/*
 * Tests scanned codes against a lock's rules, learns a lock from a sample, cleans edited locks and
 * converts them to and from JSON. A check runs from the symbology through characters and length to
 * the prefix and stops at the first broken rule; an unset rule is skipped. Learning, cleaning and
 * reading JSON all drop symbologies that a lock cannot ask for. Reading does not clean lengths,
 * name or prefix, so a caller who needs those in order calls normalized as well.
 */
#include "core/codes/CodeLock.h"

#include "core/base/LenientJson.h"
#include "core/base/Unicode.h"

#include <array>
#include <utility>

namespace vantorel {
namespace {

constexpr std::size_t maxTextCharacters = 40;

// Entries must stay in the order of the enum, because rawValue uses the enum value as an index
// into this table.
constexpr std::array<std::pair<CodeLock::Characters, std::string_view>, 3> characterNames{{
    {CodeLock::Characters::any, "any"},
    {CodeLock::Characters::digits, "digits"},
    {CodeLock::Characters::lettersAndDigits, "lettersAndDigits"},
}};

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAsciiLetterOrDigit(char c) {
    return isAsciiDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True for empty text, so callers to whom emptiness matters must test it first.
template <typename Predicate> bool allBytes(std::string_view text, Predicate accepted) {
    for (char c : text) {
        if (!accepted(c)) {
            return false;
        }
    }
    return true;
}

bool isEan13Family(Symbology symbology) {
    return symbology == Symbology::ean13 || symbology == Symbology::upca;
}

// manual and unknown say nothing about the code's kind, so a lock never asks for them.
std::optional<Symbology> lockable(std::optional<Symbology> symbology) {
    if (symbology == Symbology::manual || symbology == Symbology::unknown) {
        return std::nullopt;
    }
    return symbology;
}

std::int64_t characterLength(std::string_view code) {
    return static_cast<std::int64_t>(unicode::characterCount(code));
}

// One template serves both JSON types. ordered_json keeps insertion order, so the order of these
// statements is the order of its keys.
template <typename Json> void write(Json& json, const CodeLock& lock) {
    json = Json::object();
    json["id"] = lock.id.description();
    json["name"] = lock.name;
    if (lock.symbology) {
        json["symbology"] = std::string(rawValue(*lock.symbology));
    }
    json["characters"] = std::string(rawValue(lock.characters));
    lenient::setIfPresent(json, "minLength", lock.minLength);
    lenient::setIfPresent(json, "maxLength", lock.maxLength);
    lenient::setIfPresent(json, "prefix", lock.prefix);
}

template <typename Json> void read(const Json& json, CodeLock& lock) {
    lenient::object(json);
    // Values gather in a local lock that replaces the target only at the end, so an exception on
    // the way leaves the target as it was.
    CodeLock read;
    auto idText = lenient::string(json, "id");
    auto id = idText ? Uuid::parse(*idText) : std::nullopt;
    // A missing or malformed id gets a fresh random one, so reading the same JSON twice then gives
    // two different ids.
    read.id = id ? *id : Uuid::random();
    read.name = lenient::string(json, "name").value_or("");
    if (auto symbology = lenient::string(json, "symbology")) {
        read.symbology = lockable(symbologyFromRawValue(*symbology));
    }
    if (auto characters = lenient::string(json, "characters")) {
        // A name that is not in the table leaves the default, any.
        for (const auto& [value, name] : characterNames) {
            if (name == *characters) {
                read.characters = value;
            }
        }
    }
    read.minLength = lenient::integer(json, "minLength");
    read.maxLength = lenient::integer(json, "maxLength");
    read.prefix = lenient::string(json, "prefix");
    lock = std::move(read);
}

} // namespace

std::string_view rawValue(CodeLock::Characters characters) {
    return characterNames[static_cast<std::size_t>(characters)].second;
}

std::optional<CodeLock::Mismatch> CodeLock::check(std::string_view code, Symbology scanned) const {
    // An empty code fails even when the lock sets no rules at all.
    if (code.empty()) {
        return Mismatch::tooShort;
    }
    // A manual code carries no symbology to compare, so the type rule is skipped for it while the
    // other rules still apply. An unknown one gets no such exemption.
    if (scanned != Symbology::manual && symbology && !symbologiesCompatible(*symbology, scanned)) {
        return Mismatch::type;
    }
    if (!charactersMatch(characters, code)) {
        return Mismatch::characters;
    }
    // Characters are counted only when a bound needs them. Both bounds are inclusive: with 4 and
    // 6, lengths 4, 5 and 6 pass.
    if (minLength || maxLength) {
        std::int64_t length = characterLength(code);
        if (minLength && length < *minLength) {
            return Mismatch::tooShort;
        }
        if (maxLength && length > *maxLength) {
            return Mismatch::tooLong;
        }
    }
    // The comparison is byte by byte and case-sensitive, so the prefix ab does not accept ABC. An
    // empty prefix accepts every code.
    if (prefix && !code.starts_with(*prefix)) {
        return Mismatch::start;
    }
    return std::nullopt;
}

bool CodeLock::matches(std::string_view code, Symbology scanned) const {
    return !check(code, scanned);
}

bool CodeLock::symbologiesCompatible(Symbology a, Symbology b) {
    return a == b || (isEan13Family(a) && isEan13Family(b));
}

std::optional<std::set<Symbology>> CodeLock::allowedSymbologies() const {
    if (!symbology) {
        return std::nullopt;
    }
    // A lock on upca asks for ean13, and check still accepts the result because
    // symbologiesCompatible treats the two as one family.
    return std::set<Symbology>{isEan13Family(*symbology) ? Symbology::ean13 : *symbology};
}

std::span<const CodeLock::Characters> CodeLock::allCharacters() {
    static constexpr std::array<Characters, 3> all{Characters::any, Characters::digits,
                                                   Characters::lettersAndDigits};
    return all;
}

bool CodeLock::charactersMatch(Characters characters, std::string_view code) {
    switch (characters) {
    case Characters::digits:
        return allBytes(code, isAsciiDigit);
    case Characters::lettersAndDigits:
        return allBytes(code, isAsciiLetterOrDigit);
    case Characters::any:
        break;
    }
    return true;
}

CodeLock::Characters CodeLock::inferredCharacters(std::string_view sample) {
    // Without the empty test an empty sample would count as digits. Otherwise 123 gives digits, A1
    // gives lettersAndDigits and A-1 gives any.
    if (sample.empty() || !allBytes(sample, isAsciiLetterOrDigit)) {
        return Characters::any;
    }
    return allBytes(sample, isAsciiDigit) ? Characters::digits : Characters::lettersAndDigits;
}

CodeLock CodeLock::fromSample(std::string_view code, Symbology symbology, std::string name, Uuid id) {
    CodeLock lock;
    lock.id = id;
    lock.name = std::move(name);
    lock.symbology = lockable(symbology);
    lock.characters = inferredCharacters(code);
    // The sample AB12 sets both bounds to 4. An empty sample leaves them unset rather than
    // demanding length 0, and the prefix is never learnt.
    if (!code.empty()) {
        lock.minLength = lock.maxLength = characterLength(code);
    }
    return lock;
}

bool CodeLock::hasSameRules(const CodeLock& other) const {
    // Two set symbologies need only be compatible, so upca equals ean13 here, unlike in
    // operator==. If only one lock has a symbology, the rules differ.
    bool sameSymbology = symbology && other.symbology ? symbologiesCompatible(*symbology, *other.symbology)
                                                      : !symbology && !other.symbology;
    return sameSymbology && characters == other.characters && minLength == other.minLength &&
           maxLength == other.maxLength && effectivePrefix() == other.effectivePrefix();
}

CodeLock CodeLock::normalized(std::string_view fallbackName) const {
    CodeLock copy = *this;
    // This view points into the name of this lock, not of the copy, so it stays valid while
    // copy.name is assigned.
    std::string_view trimmedName = unicode::trimWhitespacesAndNewlines(name);
    if (trimmedName.empty()) {
        trimmedName = fallbackName;
    }
    copy.name = std::string(unicode::characterPrefix(trimmedName, maxTextCharacters));
    copy.symbology = lockable(symbology);
    // Unset bounds stay unset; zero and negative ones become 1.
    for (auto* length : {&copy.minLength, &copy.maxLength}) {
        if (*length && **length < 1) {
            *length = 1;
        }
    }
    // Bounds given the wrong way round are swapped, not dropped: minimum 5 and maximum 0 become 5
    // and 1 after the step above, then 1 and 5.
    if (copy.minLength && copy.maxLength && *copy.maxLength < *copy.minLength) {
        std::swap(copy.minLength, copy.maxLength);
    }
    copy.prefix.reset();
    if (prefix) {
        // Only the leading white space goes: a trailing space may be part of the start asked for.
        std::string_view trimmed = unicode::trimWhitespacesAndNewlines(*prefix);
        // A prefix of white space alone ends up unset, because the copy's prefix was reset above.
        if (!trimmed.empty()) {
            // The trimmed view lies inside the prefix, so the pointer difference is the number of
            // leading bytes removed. Two spaces, AB and one space give offset 2, which keeps AB
            // with its trailing space.
            std::string_view leadingTrimmed =
                std::string_view(*prefix).substr(trimmed.data() - prefix->data());
            copy.prefix = std::string(unicode::characterPrefix(leadingTrimmed, maxTextCharacters));
        }
    }
    return copy;
}

// Folds an empty prefix into an unset one, so hasSameRules treats the two alike.
std::optional<std::string> CodeLock::effectivePrefix() const {
    if (!prefix || prefix->empty()) {
        return std::nullopt;
    }
    return prefix;
}

void to_json(nlohmann::json& json, const CodeLock& lock) {
    write(json, lock);
}
void from_json(const nlohmann::json& json, CodeLock& lock) {
    read(json, lock);
}
void to_json(nlohmann::ordered_json& json, const CodeLock& lock) {
    write(json, lock);
}
void from_json(const nlohmann::ordered_json& json, CodeLock& lock) {
    read(json, lock);
}

} // namespace vantorel
