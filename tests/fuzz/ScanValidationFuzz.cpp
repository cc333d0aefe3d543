// What a session does with a decrypted message from a phone: decode it and, for a scan, run the
// receiver connection's validation. Decoding may fail only with WireCodingError; validation
// passes a scan or answers rejected / tooLong, and never throws.
//
// Inputs whose first byte is odd are not read raw: the rest fills a scan's code, symbology and
// list name (split at the second and third bytes) and its quantity, so the fuzzer works on the
// limits instead of the JSON around them.

#include "protocol/receiver/ReceiverConnection.h"
#include "protocol/wire/WireCoding.h"
#include "protocol/wire/WireMessage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace vantorel;

namespace {

constexpr std::int64_t maxCodeLength = 512;

void validate(const ScanItem& item) {
    const std::optional<ScanDecision> rejection = ReceiverConnection::validateScan(item, maxCodeLength);
    if (rejection && *rejection != ScanDecision{AckResult::rejected, AckReason::tooLong}) {
        std::abort();
    }
}

void handle(std::string_view text) {
    try {
        const WireMessage message = WireCoding::decode<WireMessage>(text);
        if (const auto* scan = message.as<WireMessage::Scan>()) {
            validate(scan->item);
        }
    } catch (const WireCodingError&) {
        // undecodable: the session ends without an answer
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    if (size < 5 || (data[0] & 1) == 0) {
        handle(input);
        return 0;
    }
    const std::string_view rest = input.substr(5);
    const std::size_t codeEnd = std::min<std::size_t>(rest.size(), std::size_t(data[1]) * 4);
    const std::size_t symbologyEnd = std::min<std::size_t>(rest.size(), codeEnd + data[2] % 40);
    WireJson item = {
        {"id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"},
        {"seq", 1},
        {"code", std::string(rest.substr(0, codeEnd))},
        {"symbology", std::string(rest.substr(codeEnd, symbologyEnd - codeEnd))},
        {"scannedAt", 1500},
        {"quantity", static_cast<std::int64_t>(data[3]) * 1000 - 50 + data[4]},
    };
    if (data[0] & 2) {
        item["listName"] = std::string(rest.substr(symbologyEnd));
    }
    // Text that is not UTF-8 is repaired on the way out, as a phone's JSON writer would refuse it.
    handle(WireCoding::dump(WireJson{{"t", "scan"}, {"item", std::move(item)}}));
    return 0;
}
