#pragma once

#include "core/output/OutputKey.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace vantorel {

// One token of an output template.
struct OutputComponent {
    // The cases, in the order of `Value`'s alternatives.
    enum class Type { text, key, delay, barcode, quantity, symbology, deviceName, listName, date, time };

    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Key {
        OutputKey key;
        bool operator==(const Key&) const = default;
    };
    // Kept exactly as set; the renderer skips values <= 0 and clamps to 5000.
    struct Delay {
        std::int64_t milliseconds;
        bool operator==(const Delay&) const = default;
    };
    // The payload-free cases.
    template <Type> struct Field { bool operator==(const Field&) const = default; };

    using Value =
        std::variant<Text, Key, Delay, Field<Type::barcode>, Field<Type::quantity>, Field<Type::symbology>,
                     Field<Type::deviceName>, Field<Type::listName>, Field<Type::date>, Field<Type::time>>;

    Value value;

    static OutputComponent text(std::string text) { return {Text{std::move(text)}}; }
    static OutputComponent key(OutputKey key) { return {Key{key}}; }
    static OutputComponent delay(std::int64_t milliseconds) { return {Delay{milliseconds}}; }
    static OutputComponent barcode() { return {Field<Type::barcode>{}}; }
    static OutputComponent quantity() { return {Field<Type::quantity>{}}; }
    static OutputComponent symbology() { return {Field<Type::symbology>{}}; }
    static OutputComponent deviceName() { return {Field<Type::deviceName>{}}; }
    static OutputComponent listName() { return {Field<Type::listName>{}}; }
    static OutputComponent date() { return {Field<Type::date>{}}; }
    static OutputComponent time() { return {Field<Type::time>{}}; }

    Type type() const { return static_cast<Type>(value.index()); }

    bool operator==(const OutputComponent&) const = default;
};

// The "type" string of a case.
std::string_view typeName(OutputComponent::Type type);

std::size_t hashValue(const OutputComponent& component);

// Written as {"type": ..., then the payload key, if any}. Reading is strict: a missing or
// mistyped key, an unknown type or key name throws DecodingError; other keys are ignored.
void to_json(nlohmann::ordered_json& json, const OutputComponent& component);
void from_json(const nlohmann::json& json, OutputComponent& component);
void from_json(const nlohmann::ordered_json& json, OutputComponent& component);

} // namespace vantorel

template <> struct std::hash<vantorel::OutputComponent> {
    std::size_t operator()(const vantorel::OutputComponent& component) const noexcept {
        return vantorel::hashValue(component);
    }
};
