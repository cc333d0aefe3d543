/*
 * Turns template components into JSON and back, and hashes them. Both readers go through one
 * template, which first finds the case from the "type" string and then asks for that case's
 * payload key. The name table serves both directions, so whatever is written can be read again. A
 * component is assigned only once its whole payload has been checked, so a DecodingError leaves
 * the caller's value as it was.
 */
#include "core/output/OutputComponent.h"

#include "core/base/DecodingError.h"

#include <nlohmann/json.hpp>

#include <array>

namespace vantorel {
namespace {

using Type = OutputComponent::Type;

// Indexed by Type, so the order must match the enum. These strings are the stored form: changing
// one makes templates already written with it unreadable.
constexpr std::array<std::string_view, 10> typeNames{
    "text", "key", "delay", "barcode", "quantity", "symbology", "deviceName", "listName", "date", "time",
};

// The position of the match is the enum value: "delay" is found at 2, which is Type::delay.
// Matching is exact and case-sensitive.
std::optional<Type> typeFromName(std::string_view name) {
    for (std::size_t i = 0; i < typeNames.size(); ++i) {
        if (typeNames[i] == name) {
            return static_cast<Type>(i);
        }
    }
    return std::nullopt;
}

// Returns a reference into the JSON tree, not a copy, so the result is valid only while `object`
// lives and is unchanged.
template <typename Json> const std::string& requiredString(const Json& object, const char* key) {
    const Json& value = jsonRequired(object, key);
    if (!value.is_string()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, key, "Expected a string");
    }
    return value.template get_ref<const std::string&>();
}

// A template because json and ordered_json are distinct types that need the same rules.
template <typename Json> void read(const Json& json, OutputComponent& component) {
    if (!json.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "", "Expected an object");
    }
    const std::string& name = requiredString(json, "type");
    std::optional<Type> type = typeFromName(name);
    if (!type) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, "type", "Unknown output component " + name);
    }
    switch (*type) {
    case Type::text:
        component = OutputComponent::text(requiredString(json, "text"));
        return;
    case Type::key: {
        const std::string& keyName = requiredString(json, "key");
        std::optional<OutputKey> key = outputKeyFromRawValue(keyName);
        if (!key) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, "key", "Unknown output key " + keyName);
        }
        component = OutputComponent::key(*key);
        return;
    }
    case Type::delay: {
        // Only the integer form is checked here. Zero, negative and very large delays are kept as
        // read, since the range is applied when rendering.
        std::optional<std::int64_t> milliseconds = jsonInt64(jsonRequired(json, "milliseconds"));
        if (!milliseconds) {
            throw DecodingError(DecodingError::Kind::typeMismatch, "milliseconds",
                                "Expected a whole 64-bit integer");
        }
        component = OutputComponent::delay(*milliseconds);
        return;
    }
    case Type::barcode:
        component = OutputComponent::barcode();
        return;
    case Type::quantity:
        component = OutputComponent::quantity();
        return;
    case Type::symbology:
        component = OutputComponent::symbology();
        return;
    case Type::deviceName:
        component = OutputComponent::deviceName();
        return;
    case Type::listName:
        component = OutputComponent::listName();
        return;
    case Type::date:
        component = OutputComponent::date();
        return;
    case Type::time:
        component = OutputComponent::time();
        return;
    }
}

} // namespace

std::string_view typeName(OutputComponent::Type type) {
    return typeNames[static_cast<std::size_t>(type)];
}

// Hashes the payload first, then mixes in the case. Equal components get equal hashes, as
// unordered containers require.
std::size_t hashValue(const OutputComponent& component) {
    std::size_t payload = std::visit(
        [](const auto& value) -> std::size_t {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, OutputComponent::Text>) {
                return std::hash<std::string>{}(value.text);
            } else if constexpr (std::is_same_v<T, OutputComponent::Key>) {
                return std::hash<OutputKey>{}(value.key);
            } else if constexpr (std::is_same_v<T, OutputComponent::Delay>) {
                return std::hash<std::int64_t>{}(value.milliseconds);
            } else {
                // The payload-free cases differ only in their index, which is added below.
                return 0;
            }
        },
        component.value);
    // Adding the index separates cases with the same payload hash: barcode gives 0 * 31 + 3 = 3
    // and time gives 0 * 31 + 9 = 9.
    return payload * 31 + component.value.index();
}

// The order of the assignments is the order of the keys in the output, since ordered_json keeps
// insertion order. The payload-free cases write "type" alone.
void to_json(nlohmann::ordered_json& json, const OutputComponent& component) {
    json = nlohmann::ordered_json::object();
    json["type"] = typeName(component.type());
    if (const auto* text = std::get_if<OutputComponent::Text>(&component.value)) {
        json["text"] = text->text;
    } else if (const auto* key = std::get_if<OutputComponent::Key>(&component.value)) {
        json["key"] = rawValue(key->key);
    } else if (const auto* delay = std::get_if<OutputComponent::Delay>(&component.value)) {
        json["milliseconds"] = delay->milliseconds;
    }
}

void from_json(const nlohmann::json& json, OutputComponent& component) {
    read(json, component);
}
void from_json(const nlohmann::ordered_json& json, OutputComponent& component) {
    read(json, component);
}

} // namespace vantorel
