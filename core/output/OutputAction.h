/*
 * One step of typing: a run of text, a key press or a pause, held in a variant, with equality
 * compared by case and payload.
 */
#pragma once

#include "core/output/OutputKey.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace vantorel {

// One typing step.
struct OutputAction {
    enum class Type { text, key, delay };

    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Key {
        OutputKey key;
        bool operator==(const Key&) const = default;
    };
    // 1 to 5000 in a rendered list.
    struct Delay {
        std::int64_t milliseconds;
        bool operator==(const Delay&) const = default;
    };

    using Value = std::variant<Text, Key, Delay>;

    Value value;

    static OutputAction text(std::string text) { return {Text{std::move(text)}}; }
    static OutputAction key(OutputKey key) { return {Key{key}}; }
    static OutputAction delay(std::int64_t milliseconds) { return {Delay{milliseconds}}; }

    // Casts the variant's index, so Type must list its cases in the order of Value's alternatives:
    // a Key sits at index 1 and gives Type::key.
    Type type() const { return static_cast<Type>(value.index()); }

    bool operator==(const OutputAction&) const = default;
};

} // namespace vantorel
