/*
 * Normalises a scanned code together with its symbology, and stores the two user switches as JSON.
 * The steps in apply build on each other: trimming, then upper-casing, then the UPC-A conversion,
 * which judges the already trimmed text.
 */
#include "core/codes/ScanTransforms.h"

#include "core/base/LenientJson.h"
#include "core/base/Unicode.h"
#include "core/codes/Checksums.h"

namespace vantorel {
namespace {

template <typename Json> void write(Json& json, const ScanTransforms& transforms) {
    json = Json::object();
    json["uppercase"] = transforms.uppercase;
    json["upcAFromEAN13"] = transforms.upcAFromEAN13;
}

// A missing switch is reset to false rather than keeping the value the caller's object had.
template <typename Json> void read(const Json& json, ScanTransforms& transforms) {
    lenient::object(json);
    transforms.uppercase = lenient::boolean(json, "uppercase").value_or(false);
    transforms.upcAFromEAN13 = lenient::boolean(json, "upcAFromEAN13").value_or(false);
}

} // namespace

ScanTransforms::Result ScanTransforms::apply(std::string_view code, Symbology symbology) const {
    Result result{std::string(unicode::trimWhitespacesAndNewlines(code)), symbology};
    if (uppercase) {
        result.code = unicode::uppercased(result.code);
    }
    // Code and symbology change together. "0036000291452" as ean13 becomes "036000291452" as upca,
    // while the same digits under another symbology stay as they are.
    if (upcAFromEAN13 && symbology == Symbology::ean13 && result.code.size() == 13 &&
        isAllDigits(result.code) && result.code.front() == '0') {
        result.code.erase(0, 1);
        result.symbology = Symbology::upca;
    }
    return result;
}

void to_json(nlohmann::json& json, const ScanTransforms& transforms) {
    write(json, transforms);
}
void from_json(const nlohmann::json& json, ScanTransforms& transforms) {
    read(json, transforms);
}
void to_json(nlohmann::ordered_json& json, const ScanTransforms& transforms) {
    write(json, transforms);
}
void from_json(const nlohmann::ordered_json& json, ScanTransforms& transforms) {
    read(json, transforms);
}

} // namespace vantorel
