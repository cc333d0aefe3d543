#pragma once

#include <string>

namespace vantorel {

// The column titles of an export's title row, written as given (callers may translate them).
struct ExportHeaders {
    std::string code = "Code";
    std::string symbology = "Type";
    std::string quantity = "Quantity";
    std::string expected = "Expected";
    std::string checklist = "Check";
    std::string scannedAt = "Scanned At";
    std::string note = "Note";
    std::string status = "Status";
};

} // namespace vantorel
