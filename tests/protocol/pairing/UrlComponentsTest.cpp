/*
 * Checks the URL splitter beneath the pairing link: which texts it accepts, where it cuts them and
 * how it turns a query into items. UrlComponents::parse returns the raw parts or nothing at all,
 * and queryItems() then splits and decodes the query. Decoding comes after splitting, so an
 * escaped separator remains part of a value.
 */
#include "protocol/pairing/UrlComponents.h"

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using Part = std::optional<std::string>;

TEST(UrlComponentsTest, SplitsTheGenericSyntax) {
    struct Case {
        std::string text;
        Part scheme, userinfo, host, port;
        std::string path;
        Part query, fragment;
    } cases[] = {
        {"x://user:pw@h.example:80/p/a?q=1/?#f?/", "x", "user:pw", "h.example", "80", "/p/a", "q=1/?", "f?/"},
        {"x://[fe80::1%25en0]:/", "x", {}, "[fe80::1%25en0]", "", "/", {}, {}},
        {"x://[v1.a:b]", "x", {}, "[v1.a:b]", {}, "", {}, {}},
        {"x://[::ffff:1.2.3.4]", "x", {}, "[::ffff:1.2.3.4]", {}, "", {}, {}},
        {"vantorel://PAIR?", "vantorel", {}, "PAIR", {}, "", "", {}},
        {"x://", "x", {}, "", {}, "", {}, {}},
        {"x:/p", "x", {}, {}, {}, "/p", {}, {}},
        {"x:p:q", "x", {}, {}, {}, "p:q", {}, {}},
        {"x+1.-:", "x+1.-", {}, {}, {}, "", {}, {}},
        {"//h%41", {}, {}, "h%41", {}, "", {}, {}},
        {"a/b:c", {}, {}, {}, {}, "a/b:c", {}, {}},
        {"", {}, {}, {}, {}, "", {}, {}},
    };
    for (const Case& c : cases) {
        auto url = UrlComponents::parse(c.text);
        // The lines below dereference the optional, so a text that does not parse has to stop the
        // test here.
        ASSERT_TRUE(url.has_value()) << c.text;
        EXPECT_EQ(url->scheme, c.scheme) << c.text;
        EXPECT_EQ(url->userinfo, c.userinfo) << c.text;
        EXPECT_EQ(url->host, c.host) << c.text;
        EXPECT_EQ(url->port, c.port) << c.text;
        EXPECT_EQ(url->path, c.path) << c.text;
        EXPECT_EQ(url->query, c.query) << c.text;
        EXPECT_EQ(url->fragment, c.fragment) << c.text;
    }
}

// One fault is enough to refuse the whole text. The zone in [fe80::1%en0] fails because a percent
// sign must be followed by two hex digits; written as %25en0 it is accepted above.
TEST(UrlComponentsTest, RefusesWhatBreaksTheSyntax) {
    for (const char* text : {"x://h/a b",
                             "x://h?a b",
                             "x://h?\n",
                             "x://h/\xC3\xA9",
                             "x://h%zz",
                             "x://h?a=%4",
                             "x://h?<",
                             "x://h#a#b",
                             "x://h?[",
                             "x://[::1",
                             "x://[zz]",
                             "x://[::1]x",
                             "x://[fe80::1%en0]",
                             "x://h:8a",
                             "x://h:1:2",
                             "x://u@v@h",
                             "1x:y",
                             ":y",
                             "a:b\\c",
                             "x://h\"",
                             "x://h/{}"}) {
        EXPECT_EQ(UrlComponents::parse(text), std::nullopt) << text;
    }
}

TEST(UrlComponentsTest, QueryItemsAreDecodedInOrder) {
    // Items end at "&" and a name ends at the first "=", so e has the value %41%2b+%3D= and
    // decodes to A++==, its plus sign left alone. Repeated names are kept in order, which the
    // pairing reader needs to let the first one win. The two final "&" add two items without name
    // or value.
    auto url = UrlComponents::parse("x://h?a=1&b&c=&=d&a=2&e=%41%2b+%3D=&&");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(
        url->queryItems(),
        (std::vector<std::pair<std::string, std::string>>{
            {"a", "1"}, {"b", ""}, {"c", ""}, {"", "d"}, {"a", "2"}, {"e", "A++=="}, {"", ""}, {"", ""}}));
    // An empty query gives no items, not one empty item.
    EXPECT_TRUE(UrlComponents::parse("x://h?")->queryItems().empty());
    EXPECT_TRUE(UrlComponents::parse("x://h")->queryItems().empty());
    // Hex digits may be in either case. An incomplete escape is left as it stands, whereas parse()
    // refuses a URL that contains one.
    EXPECT_EQ(percentDecoded("%e2%82%AC%%4"), "\xE2\x82\xAC%%4");
}

} // namespace
} // namespace vantorel
