/*
 * Runs ScanTransforms::apply over a table of scanned codes and compares the code and the symbology
 * it returns, then checks how the two switches are written to and read from JSON. White space is
 * trimmed even with both switches off. After that come the optional steps, upper-casing and the
 * change from EAN-13 to UPC-A.
 */
#include "core/codes/ScanTransforms.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace vantorel {
namespace {

TEST(ScanTransforms, TrimsAlwaysThenAppliesTheChosenSteps) {
    const ScanTransforms none{};
    // The switches are set by position: uppercase first, then upcAFromEAN13.
    const ScanTransforms upper{true, false};
    const ScanTransforms upcA{false, true};
    using S = Symbology;
    // The UPC-A step needs the ean13 symbology, thirteen digits and a leading zero.
    // "0012345678905" then loses one zero, giving the twelve digits "012345678905" as upca. A
    // leading 2, a twelve-digit code, a letter or another symbology leaves both code and symbology
    // unchanged.
    struct Case {
        ScanTransforms transforms;
        std::string code;
        Symbology symbology;
        std::string outCode;
        Symbology outSymbology;
    } cases[] = {
        {none, " abc-1\n", S::code128, "abc-1", S::code128},
        {none,
         "\xE3\x80\x80"
         "a b\r\n\xC2\x85",
         S::qr, "a b", S::qr}, // ideographic space, NEL
        {none,
         "\xE2\x80\x8B"
         "a",
         S::qr,
         "\xE2\x80\x8B"
         "a",
         S::qr}, // zero-width space is not white space
        {none, "0012345678905", S::ean13, "0012345678905", S::ean13},
        {upper, "abc-1", S::code128, "ABC-1", S::code128},
        {upper,
         "stra\xC3\x9F"
         "e 9",
         S::qr, "STRASSE 9", S::qr}, // full case mapping
        {upcA, "0012345678905", S::ean13, "012345678905", S::upca},
        {upcA, " 0012345678905 ", S::ean13, "012345678905", S::upca}, // trimmed before the length test
        {upcA, "2012345678903", S::ean13, "2012345678903", S::ean13},
        {upcA, "0012345678905", S::upca, "0012345678905", S::upca},
        {upcA, "0012345678905", S::code128, "0012345678905", S::code128},
        {upcA, "001234567890", S::ean13, "001234567890", S::ean13},
        {upcA, "00123456789a5", S::ean13, "00123456789a5", S::ean13},
        {upcA, "0012345678904", S::ean13, "012345678904", S::upca}, // the check digit is not tested
        {ScanTransforms{true, true}, " 0012345678905", S::ean13, "012345678905", S::upca},
    };
    for (const Case& c : cases) {
        auto result = c.transforms.apply(c.code, c.symbology);
        EXPECT_EQ(result.code, c.outCode) << c.code;
        EXPECT_EQ(result.symbology, c.outSymbology) << c.code;
    }
}

// A missing key or a value that is not a boolean reads as false, so the string "true" and the
// number 1 both leave their switch off. Unknown keys are ignored.
TEST(ScanTransforms, JsonWritesBothKeysAndReadsLeniently) {
    EXPECT_EQ(nlohmann::ordered_json(ScanTransforms{true, false}).dump(),
              R"({"uppercase":true,"upcAFromEAN13":false})");
    struct Case {
        const char* json;
        ScanTransforms read;
    } cases[] = {
        {"{}", {false, false}},
        {R"({"uppercase":true})", {true, false}},
        {R"({"uppercase":"true","upcAFromEAN13":1})", {false, false}},
        {R"({"uppercase":false,"upcAFromEAN13":true,"other":3})", {false, true}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nlohmann::json::parse(c.json).get<ScanTransforms>(), c.read) << c.json;
    }
    // The leniency covers members, not the value itself: an array, a bare boolean or null must
    // throw.
    for (const char* bad : {"[]", "true", "null"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<ScanTransforms>(), nlohmann::json::exception) << bad;
    }
}

} // namespace
} // namespace vantorel
