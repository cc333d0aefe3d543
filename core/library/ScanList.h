#pragma once

#include "core/base/Uuid.h"
#include "core/library/ListKind.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

// One scan list of the phone's library.
struct ScanList {
    Uuid id;
    std::string name;
    ListKind kind = ListKind::log;
    double createdAt = 0; // seconds since 1970
    double updatedAt = 0;
    bool isArchived = false;
    std::optional<double> lastSentAt;
    // Raised by every change of the list or its entries; the store rewrites list files by it.
    std::int64_t revision = 0;

    friend bool operator==(const ScanList&, const ScanList&) = default;
};

// Every key is written and required except "lastSentAt", written only when present.
void to_json(nlohmann::json& json, const ScanList& list);
void from_json(const nlohmann::json& json, ScanList& list);
void to_json(nlohmann::ordered_json& json, const ScanList& list);
void from_json(const nlohmann::ordered_json& json, ScanList& list);

} // namespace vantorel
