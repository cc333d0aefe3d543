#pragma once

#include "core/base/RawValueEnum.h"

#include <nlohmann/json_fwd.hpp>

namespace vantorel {

// Why an outbox item exists: a scan sent as it is made, an item of a whole list being sent,
// or an entry sent again.
enum class OutboxOrigin { live, list, resend };

template <> struct RawValues<OutboxOrigin> {
    static constexpr std::array<std::string_view, 3> names{"live", "list", "resend"};
};

void to_json(nlohmann::json& json, OutboxOrigin value);
void from_json(const nlohmann::json& json, OutboxOrigin& value);
void to_json(nlohmann::ordered_json& json, OutboxOrigin value);
void from_json(const nlohmann::ordered_json& json, OutboxOrigin& value);

} // namespace vantorel
