/*
 * Pins the text form of Uuid: parsing accepts either letter case, writing gives upper case, and
 * random values are version 4.
 */
#include "core/base/Uuid.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace vantorel {
namespace {

TEST(Uuid, ParsesEitherCaseAndWritesUpperCase) {
    auto parsed = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(Uuid::parse("e621E1f8-C36c-495A-93fc-0C247a3E6e5F"), parsed);
    EXPECT_EQ(parsed->description(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::parse(parsed->description()), parsed);
    EXPECT_EQ(parsed->bytes()[0], 0xE6);
    EXPECT_EQ(parsed->bytes()[15], 0x5F);

    // Two of these have the right length of 36 but a missing hyphen or a leading space, so a
    // length check alone would not do.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5G", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5}",
                            "E621E1F8-C36C-495A93FC-0C247A3E6E5F0", " E621E1F8-C36C-495A-93FC-0C247A3E6E5"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

TEST(Uuid, RandomIsVersionFourAndDistinct) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        Uuid uuid = Uuid::random();
        // In the 8-4-4-4-12 layout, index 14 holds the version and index 19 the variant, whose top
        // bits 10 allow 8, 9, A or B.
        EXPECT_EQ(uuid.description()[14], '4');
        EXPECT_NE(std::string("89AB").find(uuid.description()[19]), std::string::npos);
        EXPECT_TRUE(seen.insert(uuid).second);
    }
}

} // namespace
} // namespace vantorel
