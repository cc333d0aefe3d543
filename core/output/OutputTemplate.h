#pragma once

#include "core/output/OutputComponent.h"

#include <nlohmann/json_fwd.hpp>

#include <span>
#include <string_view>
#include <vector>

namespace vantorel {

struct OutputTemplatePreset;

// What the Mac types for each scan: the components in order (empty is valid).
struct OutputTemplate {
    std::vector<OutputComponent> components;

    bool containsQuantity() const;

    static const OutputTemplate& barcodeEnter();
    static const OutputTemplate& barcodeTab();
    static const OutputTemplate& barcodeOnly();
    static const OutputTemplate& barcodeTabQuantityEnter();
    // The four presets in menu order.
    static std::span<const OutputTemplatePreset> presets();

    bool operator==(const OutputTemplate&) const = default;
};

struct OutputTemplatePreset {
    std::string_view id;
    OutputTemplate outputTemplate;
};

// Written as {"components": [...]}. Reading is strict: "components" is required and any
// failed component fails the whole template with DecodingError.
void to_json(nlohmann::ordered_json& json, const OutputTemplate& outputTemplate);
void from_json(const nlohmann::json& json, OutputTemplate& outputTemplate);
void from_json(const nlohmann::ordered_json& json, OutputTemplate& outputTemplate);

} // namespace vantorel
