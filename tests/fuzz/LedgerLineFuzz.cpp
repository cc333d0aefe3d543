// Reads fuzzed text as a ledger line and checks it against decoding the whole JSON value with the
// strict field readers; a line that reads as a record must write back to the same line.

#include "protocol/ledger/FileScanLedger.h"
#include "protocol/wire/WireFields.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

using vantorel::FileScanLedger;
using vantorel::ScanDecision;
using vantorel::WireCodingError;
using vantorel::WireJson;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// The slow reference reader: it builds the full JSON value first and then takes the fields one by
// one, so its answer does not depend on how Line::decode scans the text.
std::optional<FileScanLedger::Line> decodeValue(std::string_view text) {
    // With exceptions turned off, malformed text comes back as a discarded value instead of a
    // throw.
    WireJson json = WireJson::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    using namespace vantorel::wirefields;
    try {
        const WireJson& o = object(json, "line");
        FileScanLedger::Line line;
        // The device is the one field a line must have; the others stay empty when their key is
        // absent.
        line.device = string(required(o, "device"), "device");
        if (const WireJson* scan = optional(o, "scan")) {
            line.scan = uuid(*scan, "scan");
        }
        if (const WireJson* decision = optional(o, "decision")) {
            line.decision = ScanDecision::fromJson(*decision);
        }
        if (const WireJson* remove = optional(o, "remove")) {
            line.remove = flag(*remove, "remove");
        }
        if (const WireJson* handOver = optional(o, "handover")) {
            line.handOver = flag(*handOver, "handover");
        }
        return line;
    } catch (const WireCodingError&) {
        // A field of the wrong kind makes the whole line unreadable, just like broken JSON.
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<FileScanLedger::Line> line = FileScanLedger::Line::decode(text);
    // Both readers must refuse the same text or produce equal lines; one accepting what the other
    // refuses is a failure as well.
    check(line == decodeValue(text));

    if (line && line->scan && line->decision) {
        std::string written;
        FileScanLedger::Line::appendRecord(written, line->device, *line->scan, *line->decision);
        check(!written.empty() && written.back() == '\n');
        written.pop_back();
        // With the final newline removed no other may remain, since a device name containing one
        // would otherwise split the record in two.
        check(written.find('\n') == std::string::npos);
        // The expected line is built afresh because the input may also carry remove or handover,
        // which appendRecord is not given and so cannot write back.
        check(FileScanLedger::Line::decode(written) ==
              FileScanLedger::Line{line->device, line->scan, line->decision, std::nullopt});
    }
    if (line && line->scan && line->handOver) {
        std::string written;
        FileScanLedger::Line::appendHandOver(written, line->device, *line->scan, *line->handOver);
        check(!written.empty() && written.back() == '\n');
        written.pop_back();
        check(FileScanLedger::Line::decode(written) ==
              FileScanLedger::Line{line->device, line->scan, std::nullopt, std::nullopt, line->handOver});
    }
    return 0;
}
