/*
 * Checks how a computer name is cleaned, how it is read from machine-info text, and that the live
 * lookup yields a usable name.
 */
#include "platform/linux/ComputerName.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(ComputerName, TrimmedOrComputer) {
    // The accented case ends in a space and U+2028, so trimming must know Unicode separators, and
    // the stray 0xFF byte must become U+FFFD.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases = {
        {std::nullopt, "Computer"},        {"", "Computer"},     {" \n\t \r\n", "Computer"},
        {"  Sam's Desk \n", "Sam's Desk"}, {"studio", "studio"}, {"caf\xC3\xA9 \xE2\x80\xA8", "caf\xC3\xA9"},
        {"bad\xFF", "bad\xEF\xBF\xBD"},
    };
    for (const auto& [raw, name] : cases) {
        EXPECT_EQ(ComputerName::fromRawName(raw), name) << raw.value_or("(none)");
    }
}

TEST(ComputerName, PrettyNameFromMachineInfo) {
    // An empty assignment gives no value, just like an absent or commented-out one.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"PRETTY_HOSTNAME=\"Sam's Laptop\"\nCHASSIS=laptop\n", "Sam's Laptop"},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME='Front desk'\n", "Front desk"},
        {"PRETTY_HOSTNAME=plain\n", "plain"},
        {"PRETTY_HOSTNAME=\"say \\\"hi\\\"\"\n", "say \"hi\""},
        {"# PRETTY_HOSTNAME=commented\nCHASSIS=vm\n", std::nullopt},
        {"PRETTY_HOSTNAME=\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [content, name] : cases) {
        EXPECT_EQ(ComputerName::prettyHostnameFromMachineInfo(content), name) << content;
    }
}

TEST(ComputerName, CurrentNameIsNeverBlankOrPadded) {
    const std::string name = ComputerName::current();
    // Fatal because front() and back() are undefined on an empty string.
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name.front(), ' ');
    EXPECT_NE(name.back(), '\n');
}

} // namespace
} // namespace vantorel
