/*
 * Checks which help and privacy addresses come out of a list of localizations, and that the
 * download address takes no list.
 */
#include "app/ui/app/WebPages.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

TEST(WebPages, OnlyTraditionalChineseHasPagesOfItsOwn) {
    struct Case {
        std::vector<std::string> localizations;
        std::string segment;
    };
    // The first entry alone decides: "zh-Hant-TW" before "en" gives
    // "/vantorel/zh-hant/support.html" after the site, while "en" before "zh-Hant" gives
    // "/vantorel/support.html".
    for (const Case& c : std::vector<Case>{{{"zh-Hant"}, "zh-hant/"},
                                           {{"zh-Hant-TW", "en"}, "zh-hant/"},
                                           {{"zh-Hans"}, ""},
                                           {{"zh-hant"}, ""}, // the prefix test is case-sensitive
                                           {{"en", "zh-Hant"}, ""},
                                           {{"de"}, ""},
                                           {{}, ""}}) {
        // front() must not be called on an empty list, so that case gets a label of its own.
        const std::string first = c.localizations.empty() ? "(none)" : c.localizations.front();
        SCOPED_TRACE(first);
        const std::string base = std::string(WebPages::site) + "/vantorel/";
        EXPECT_EQ(WebPages::helpPage(c.localizations), base + c.segment + "support.html");
        EXPECT_EQ(WebPages::privacyPage(c.localizations), base + c.segment + "privacy.html");
    }
    EXPECT_EQ(WebPages::downloadPage(), std::string(WebPages::site) + "/vantorel/#download");
}

} // namespace
} // namespace vantorel
