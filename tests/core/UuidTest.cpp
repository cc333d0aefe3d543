/*
 * Checks that a Uuid keeps its value through text and JSON, and that random ones carry the right
 * marker bits. Parsing is strict on the way in but takes either case, while JSON is written in
 * upper case.
 */
#include "core/Uuid.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unordered_set>

namespace vantorel {
namespace {

TEST(Uuid, ParsesOnlyTheHyphenatedFormInEitherCase) {
    const Uuid expected(Uuid::Bytes{0xE6, 0x21, 0xE1, 0xF8, 0xC3, 0x6C, 0x49, 0x5A, 0x93, 0xFC, 0x0C, 0x24, 0x7A, 0x3E,
                                    0x6E, 0x5F});
    for (const char* text : {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                             "e621E1f8-C36c-495A-93fc-0C247a3E6e5F"}) {
        EXPECT_EQ(Uuid::parse(text), expected) << text;
    }
    EXPECT_EQ(expected.uppercaseString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(expected.lowercaseString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");

    // The second and third texts have 35 and 37 characters. Those after them all have 36, so a
    // length check alone would let them through: they fail on a misplaced hyphen or a character
    // that is no hex digit.
    for (const char* text : {"", "E621E1F8-C36C-495A-93FC-0C247A3E6E5", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",
                             "E621E1F8C36C-495A-93FC-0C247A3E6E5F0", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
                             "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "{621E1F8-C36C-495A-93FC-0C247A3E6E5}",
                             "E621E1F8-C36C-495A-93FC-0C247A3E6E5 ", "+621E1F8-C36C-495A-93FC-0C247A3E6E5F"}) {
        EXPECT_EQ(Uuid::parse(text), std::nullopt) << text;
    }
}

TEST(Uuid, RandomIsVersion4AndUnique) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid uuid = Uuid::random();
        EXPECT_EQ(uuid.bytes()[6] >> 4, 4);
        // The top two bits of byte 8 must be binary 10, so the byte lies between 0x80 and 0xBF.
        EXPECT_EQ(uuid.bytes()[8] >> 6, 2);
        EXPECT_EQ(Uuid::parse(uuid.uppercaseString()), uuid);
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

TEST(Uuid, CodesAsUpperCaseText) {
    Uuid uuid = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(nlohmann::json(uuid).dump(), "\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"");
    EXPECT_EQ(nlohmann::json("e621e1f8-c36c-495a-93fc-0c247a3e6e5f").get<Uuid>(), uuid);
    // ordered_json is a different type from json, so the conversions have to work for both.
    EXPECT_EQ(nlohmann::ordered_json(uuid).get<Uuid>(), uuid);
    EXPECT_THROW(nlohmann::json("not-a-uuid").get<Uuid>(), nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json(42).get<Uuid>(), nlohmann::json::exception);
}

} // namespace
} // namespace vantorel
