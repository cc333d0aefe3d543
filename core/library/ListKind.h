#pragma once

#include "core/base/RawValueEnum.h"

#include <nlohmann/json_fwd.hpp>

namespace vantorel {

// The kind of a scan list: a log of every scan, a count per code, or a checklist.
enum class ListKind { log, count, check };

template <> struct RawValues<ListKind> {
    static constexpr std::array<std::string_view, 3> names{"log", "count", "check"};
};

void to_json(nlohmann::json& json, ListKind kind);
void from_json(const nlohmann::json& json, ListKind& kind);
void to_json(nlohmann::ordered_json& json, ListKind kind);
void from_json(const nlohmann::ordered_json& json, ListKind& kind);

} // namespace vantorel
