#pragma once

#include "core/codes/Symbology.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>

namespace vantorel {

// Clean-ups applied to every scanned code: surrounding white space always goes; upper-casing
// and the EAN-13 to UPC-A conversion are chosen by the user.
struct ScanTransforms {
    bool uppercase = false;
    bool upcAFromEAN13 = false;

    struct Result {
        std::string code;
        Symbology symbology;
        bool operator==(const Result&) const = default;
    };

    // A 13-digit EAN-13 starting with 0 loses that digit and becomes UPC-A (same check digit).
    Result apply(std::string_view code, Symbology symbology) const;

    bool operator==(const ScanTransforms&) const = default;
};

// Both keys always written; each read as false when missing or not a Boolean.
void to_json(nlohmann::json& json, const ScanTransforms& transforms);
void from_json(const nlohmann::json& json, ScanTransforms& transforms);
void to_json(nlohmann::ordered_json& json, const ScanTransforms& transforms);
void from_json(const nlohmann::ordered_json& json, ScanTransforms& transforms);

} // namespace vantorel
