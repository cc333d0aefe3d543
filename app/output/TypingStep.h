/*
 * Describes one step as text, a named key or a pause; the engine visits the variant and picks its
 * action by the type held.
 */
#pragma once

#include "app/output/TypingKey.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace vantorel {

// One step of a typing request.
struct TypingStep {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Key {
        TypingKey key;
        bool operator==(const Key&) const = default;
    };
    // The engine sleeps only for values above zero, so zero or less adds no pause.
    struct Delay {
        std::int64_t milliseconds;
        bool operator==(const Delay&) const = default;
    };

    // The engine handles whatever is neither `Text` nor `Key` as a delay.
    std::variant<Text, Key, Delay> value;

    static TypingStep text(std::string text) { return {Text{std::move(text)}}; }
    static TypingStep key(TypingKey key) { return {Key{key}}; }
    static TypingStep delay(std::int64_t milliseconds) { return {Delay{milliseconds}}; }

    bool operator==(const TypingStep&) const = default;
};

} // namespace vantorel
