/*
 * Holds the built-in templates and converts templates to and from JSON. The preset accessors all
 * hand out references into one static table, so they copy nothing and a caller can keep what it
 * gets. Both from_json overloads go through one shared reader, which decodes component by
 * component and passes errors on with their place in the list.
 */
#include "core/output/OutputTemplate.h"

#include "core/base/DecodingError.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>

namespace vantorel {
namespace {

// Built on first call and kept until the program ends. The accessors below pick entries by
// position, so a reordered table must be matched by their indexes as well as by the menu that
// shows it.
const std::array<OutputTemplatePreset, 4>& presetList() {
    static const std::array<OutputTemplatePreset, 4> list{{
        {"barcode-enter", {{OutputComponent::barcode(), OutputComponent::key(OutputKey::enter)}}},
        {"barcode-tab", {{OutputComponent::barcode(), OutputComponent::key(OutputKey::tab)}}},
        {"barcode-only", {{OutputComponent::barcode()}}},
        {"barcode-tab-quantity-enter",
         {{OutputComponent::barcode(), OutputComponent::key(OutputKey::tab), OutputComponent::quantity(),
           OutputComponent::key(OutputKey::enter)}}},
    }};
    return list;
}

template <typename Json> void read(const Json& json, OutputTemplate& outputTemplate) {
    if (!json.is_object()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "", "Expected an object");
    }
    const Json& list = jsonRequired(json, "components");
    if (!list.is_array()) {
        throw DecodingError(DecodingError::Kind::typeMismatch, "components", "Expected an array");
    }
    std::vector<OutputComponent> components;
    components.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        try {
            components.push_back(list[i].template get<OutputComponent>());
        } catch (const DecodingError& error) {
            // The path is built from the inside out: an error at "x" in the third component leaves
            // as "components[2].x", and one with an empty path as "components[2]".
            std::string path = "components[" + std::to_string(i) + "]";
            if (!error.codingPath().empty()) {
                path += "." + error.codingPath();
            }
            throw DecodingError(error.kind(), std::move(path), error.description());
        }
    }
    // Assigned only after every component was read, so a DecodingError leaves the caller's
    // template as it was.
    outputTemplate.components = std::move(components);
}

} // namespace

bool OutputTemplate::containsQuantity() const {
    return std::any_of(components.begin(), components.end(), [](const OutputComponent& component) {
        return component.type() == OutputComponent::Type::quantity;
    });
}

const OutputTemplate& OutputTemplate::barcodeEnter() {
    return presetList()[0].outputTemplate;
}
const OutputTemplate& OutputTemplate::barcodeTab() {
    return presetList()[1].outputTemplate;
}
const OutputTemplate& OutputTemplate::barcodeOnly() {
    return presetList()[2].outputTemplate;
}
const OutputTemplate& OutputTemplate::barcodeTabQuantityEnter() {
    return presetList()[3].outputTemplate;
}
std::span<const OutputTemplatePreset> OutputTemplate::presets() {
    return presetList();
}

void to_json(nlohmann::ordered_json& json, const OutputTemplate& outputTemplate) {
    // Starts as an explicit array, so that a template without components is written as [] and not
    // as null, which the reader would reject.
    nlohmann::ordered_json components = nlohmann::ordered_json::array();
    for (const OutputComponent& component : outputTemplate.components) {
        components.push_back(component);
    }
    json = nlohmann::ordered_json::object();
    json["components"] = std::move(components);
}

void from_json(const nlohmann::json& json, OutputTemplate& outputTemplate) {
    read(json, outputTemplate);
}
void from_json(const nlohmann::ordered_json& json, OutputTemplate& outputTemplate) {
    read(json, outputTemplate);
}

} // namespace vantorel
