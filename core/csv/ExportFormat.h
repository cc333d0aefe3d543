#pragma once

#include "core/base/RawValueEnum.h"

#include <nlohmann/json_fwd.hpp>

namespace vantorel {

// The kind of export file; the raw value is also the file extension.
enum class ExportFormat { csv, txt };

template <> struct RawValues<ExportFormat> {
    static constexpr std::array<std::string_view, 2> names{"csv", "txt"};
};

void to_json(nlohmann::json& json, ExportFormat format);
void from_json(const nlohmann::json& json, ExportFormat& format);
void to_json(nlohmann::ordered_json& json, ExportFormat format);
void from_json(const nlohmann::ordered_json& json, ExportFormat& format);

} // namespace vantorel
