/*
 * Checks the list of symbologies against its enum values, raw names and display names, then the
 * two ways from text back to a symbology and the JSON form. The lenient parser falls back to
 * unknown, while the exact lookup returns nothing unless the text equals a raw name.
 */
#include "core/codes/Symbology.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <set>

namespace vantorel {
namespace {

TEST(Symbology, CasesNamesAndKinds) {
    ASSERT_EQ(allSymbologies().size(), 21u);
    std::set<std::string_view> raw, display;
    for (std::size_t i = 0; i < allSymbologies().size(); ++i) {
        Symbology s = allSymbologies()[i];
        // Enum values must match list positions. The two-dimensional check below relies on it, as
        // it expects positions 10 to 15 and no others.
        EXPECT_EQ(static_cast<std::size_t>(s), i);
        EXPECT_EQ(symbologyFromRawValue(rawValue(s)), s);
        EXPECT_EQ(isTwoDimensional(s), i >= 10 && i <= 15) << rawValue(s);
        raw.insert(rawValue(s));
        display.insert(displayName(s));
    }
    // A set drops duplicates, so 21 entries prove that no two symbologies share a name.
    EXPECT_EQ(raw.size(), 21u);
    EXPECT_EQ(display.size(), 21u);
    EXPECT_EQ(displayName(Symbology::gs1DataBar), "GS1 DataBar");
    EXPECT_EQ(displayName(Symbology::gs1DataBar).size(), 11u);
    EXPECT_EQ(displayName(Symbology::interleaved2of5), "Interleaved 2 of 5");

    auto selectable = selectableSymbologies();
    // A fatal check, because front, back and the index below are undefined on a list that is too
    // short.
    ASSERT_EQ(selectable.size(), 18u);
    EXPECT_EQ(selectable.front(), Symbology::ean8);
    EXPECT_EQ(selectable[2], Symbology::upce);
    EXPECT_EQ(selectable.back(), Symbology::gs1DataBarLimited);
}

// Case and outer white space are ignored, so "  EAN13 \t" parses. Inner characters must match:
// "EAN-13", "e an13" and the alias "QRCODE" all give unknown.
TEST(Symbology, ParsingIsLenientButRawValueIsExact) {
    struct Case {
        std::string text;
        Symbology parsed;
        std::optional<Symbology> exact;
    } cases[] = {
        {"qr", Symbology::qr, Symbology::qr},
        {"QR", Symbology::qr, std::nullopt},
        {"QR\n", Symbology::qr, std::nullopt},
        {"  EAN13 \t", Symbology::ean13, std::nullopt},
        {"EAN13", Symbology::ean13, std::nullopt},
        {"microqr", Symbology::microQR, std::nullopt},
        {"MICROPDF417", Symbology::microPDF417, std::nullopt},
        {"gs1databarlimited", Symbology::gs1DataBarLimited, std::nullopt},
        {"QRCODE", Symbology::unknown, std::nullopt},
        {"", Symbology::unknown, std::nullopt},
        {"EAN-13", Symbology::unknown, std::nullopt},
        {"e an13", Symbology::unknown, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseSymbology(c.text), c.parsed) << c.text;
        EXPECT_EQ(symbologyFromRawValue(c.text), c.exact) << c.text;
    }
    EXPECT_EQ(displayName(parseSymbology("nonsense")), "Unknown");
}

// Reading follows the lenient parser, so "Code128" is accepted and an unknown word becomes unknown
// rather than an error. A value that is not a string throws.
TEST(Symbology, Json) {
    EXPECT_EQ(nlohmann::json(Symbology::interleaved2of5).dump(), "\"interleaved2of5\"");
    EXPECT_EQ(nlohmann::json::parse("\"Code128\"").get<Symbology>(), Symbology::code128);
    EXPECT_EQ(nlohmann::json::parse("\"whatever\"").get<Symbology>(), Symbology::unknown);
    EXPECT_THROW(nlohmann::json::parse("5").get<Symbology>(), nlohmann::json::type_error);
    EXPECT_THROW(nlohmann::json::parse("null").get<Symbology>(), nlohmann::json::type_error);
    // ordered_json is a separate type from json, so the conversion has to work for both.
    EXPECT_EQ(nlohmann::ordered_json::parse("\"aztec\"").get<Symbology>(), Symbology::aztec);
}

} // namespace
} // namespace vantorel
