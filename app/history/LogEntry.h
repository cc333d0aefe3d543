#pragma once

#include "app/output/LogNote.h"
#include "core/base/Uuid.h"
#include "protocol/wire/WireTypes.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vantorel {

// One handled scan in the scan log. Built once when the scan is recorded, never changed.
struct LogEntry {
    Uuid id;
    Uuid scanId;
    // Seconds since 1970 when this computer recorded the outcome, in whole milliseconds.
    double date = 0;
    std::string deviceId;
    std::string deviceName;
    std::string code;
    // The symbology's case name as the phone sent it.
    std::string symbology;
    std::int64_t quantity = 0;
    std::optional<std::string> listName;
    bool isBatch = false;
    AckResult result = AckResult::typed;
    std::optional<AckReason> reason;
    std::optional<std::string> detail;
    std::optional<std::string> targetApp;
    std::optional<LogNote> note;

    // `seconds` cut down to whole milliseconds, the precision `state.json` keeps, so a recorded
    // entry equals itself after a save and a load.
    static double wholeMilliseconds(double seconds);

    friend bool operator==(const LogEntry&, const LogEntry&) = default;
};

} // namespace vantorel
