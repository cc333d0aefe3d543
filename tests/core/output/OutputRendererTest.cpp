/*
 * Checks how a list of output components and one scan become typed text, key presses and delays,
 * and also tests line splitting, the printable ASCII check and local date text. Most tests are
 * tables: scan() builds the context for a row, options() or lineBreaks() builds the settings, and
 * render() turns a thrown render error into a Result that can be compared with the expected one.
 * The later tests call describe, splitLines, containsNonPrintableASCII, dateTimeText and TimeZone
 * directly. Rows share constants such as sampleDate and barcodeOnly but no changing state, so the
 * tests can run in any order.
 */
#include "core/output/OutputRenderer.h"
#include "core/output/OutputTemplate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <ostream>

namespace vantorel {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// OutputAction and outside the anonymous one. Without it a failed comparison would show raw bytes
// instead of, for example, text("12") or key(enter). The text is written without escapes, so a
// control character in it reaches the log as it is.
void PrintTo(const OutputAction& action, std::ostream* out) {
    switch (action.type()) {
    case OutputAction::Type::text:
        *out << "text(\"" << std::get<OutputAction::Text>(action.value).text << "\")";
        break;
    case OutputAction::Type::key:
        *out << "key(" << rawValue(std::get<OutputAction::Key>(action.value).key) << ")";
        break;
    case OutputAction::Type::delay:
        *out << "delay(" << std::get<OutputAction::Delay>(action.value).milliseconds << ")";
        break;
    }
}

namespace {

using A = OutputAction;
using C = OutputComponent;
using Actions = std::vector<OutputAction>;
using Error = OutputRenderError;

// Used to push delays and length limits to where plain addition would overflow a signed 64-bit
// number.
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// Dates are passed as seconds since 1970 in a double. Whole seconds of this size are exact in a
// double, so the expected clock times cannot drift by rounding.
double epochSeconds(std::chrono::sys_seconds instant) {
    return static_cast<double>(instant.time_since_epoch().count());
}

// 2025-01-02 03:04:05 UTC
const double sampleDate =
    epochSeconds(std::chrono::sys_days(std::chrono::year(2025) / 1 / 2) + std::chrono::hours(3) +
                 std::chrono::minutes(4) + std::chrono::seconds(5));

// The baseline scan that the tables vary: quantity 3, no list name, and a date in UTC. Expected
// values such as "X-3", "EAN-13" and "03:04:05" depend on these defaults, so changing one here
// changes rows in several tests. The values are given by position and must follow the order in
// OutputContext.
OutputContext scan(std::string code) {
    return {std::move(code), "ean13", 3, "Scanner", std::nullopt, sampleDate, TimeZone::utc()};
}

// Starts from default options and lets the caller change only what the row is about. The callback
// runs before this returns, so lambdas that capture locals by reference are fine here.
OutputOptions options(auto change) {
    OutputOptions result;
    change(result);
    return result;
}

OutputOptions lineBreaks(LineBreakHandling handling) {
    return options([&](OutputOptions& o) { o.lineBreaks = handling; });
}

// The rendered actions, or the error as a value so a table can hold either.
struct Result {
    // Each constructor fills exactly one of the two optionals. The constructors are implicit on
    // purpose of use: a table row can give either Actions{...} or an Error and get a Result.
    std::optional<Actions> actions;
    std::optional<Error> error;

    Result(Actions a) : actions(std::move(a)) {}
    Result(Error e) : error(e) {}

    // Compares both optionals, so a render that succeeds can't equal an expected error, and an
    // error can't equal expected actions.
    bool operator==(const Result&) const = default;
    // Shows the error with its length, because two errors of the same kind may differ only there,
    // such as a barcode of 5 and one of 6. When there is no error, actions is set and can be
    // dereferenced.
    friend void PrintTo(const Result& result, std::ostream* out) {
        if (result.error) {
            *out << result.error->what() << "(" << result.error->length() << ")";
            return;
        }
        *out << ::testing::PrintToString(*result.actions);
    }
};

// Catches only OutputRenderError. Another exception type passes through to GoogleTest and fails
// the test, instead of being mistaken for an expected refusal.
Result render(const std::vector<OutputComponent>& components, const OutputContext& context,
              const OutputOptions& options = {}) {
    try {
        return OutputRenderer::render(components, context, options);
    } catch (const OutputRenderError& error) {
        return error;
    }
}

const std::vector<OutputComponent> barcodeOnly{C::barcode()};

// With enter or tab, a break becomes a key action between text pieces; with space or remove, the
// text stays in one action. In "\n\nA\n\nB\n\n" the cuts give two empty pieces, A, one empty
// piece, B and two empty pieces. The outer ones go, and the inner one leaves two enter keys in a
// row with no empty text between them.
TEST(OutputRenderer, LineBreakModes) {
    using L = LineBreakHandling;
    struct Case {
        std::string code;
        L mode;
        Actions expected;
    } cases[] = {
        {"12\n34", L::enter, {A::text("12"), A::key(OutputKey::enter), A::text("34")}},
        {"12\n34", L::tab, {A::text("12"), A::key(OutputKey::tab), A::text("34")}},
        {"12\n34", L::space, {A::text("12 34")}},
        {"12\n34", L::remove, {A::text("1234")}},
        // CR, CR LF and TAB break like LF; CR LF is one break, LF CR two.
        {"12\r34", L::enter, {A::text("12"), A::key(OutputKey::enter), A::text("34")}},
        {"12\r\n34", L::enter, {A::text("12"), A::key(OutputKey::enter), A::text("34")}},
        {"A\tB", L::space, {A::text("A B")}},
        {"A\tB", L::tab, {A::text("A"), A::key(OutputKey::tab), A::text("B")}},
        {"A\r\n\nB",
         L::enter,
         {A::text("A"), A::key(OutputKey::enter), A::key(OutputKey::enter), A::text("B")}},
        {"A\n\rB", L::tab, {A::text("A"), A::key(OutputKey::tab), A::key(OutputKey::tab), A::text("B")}},
        // Outer empty pieces go, inner ones stay as an extra key.
        {"\n\nA\n\nB\n\n",
         L::enter,
         {A::text("A"), A::key(OutputKey::enter), A::key(OutputKey::enter), A::text("B")}},
        {"\n\nA\n\nB\n\n", L::space, {A::text("A  B")}},
        {"\r\n \t A \n", L::enter, {A::text("A")}},
        // Each piece is trimmed and cleaned on its own.
        {" 1 \x07\n 2 ", L::tab, {A::text("1"), A::key(OutputKey::tab), A::text("2")}},
        {" 1 \n 2 ", L::space, {A::text("1   2")}},
    };
    // In space mode the break is replaced first and only the outer blanks are trimmed: " 1 \n 2 "
    // becomes " 1   2 " and then "1   2", with three spaces inside. In tab mode the same kind of
    // input is trimmed piece by piece, so the inner blanks go too.
    for (const Case& c : cases) {
        EXPECT_EQ(render(barcodeOnly, scan(c.code), lineBreaks(c.mode)), Result(c.expected))
            << ::testing::PrintToString(c.code) << " in mode " << rawValue(c.mode);
    }
}

// The last row shows why the order matters: a replacement of "\n" must itself be cut into an enter
// key, which works only if separators are replaced before the text is split. No replacement and an
// empty one give the same result, both simply drop the separator.
TEST(OutputRenderer, GroupSeparatorsAreReplacedBeforeLinesAreCut) {
    struct Case {
        std::optional<std::string> replacement;
        LineBreakHandling mode;
        Actions expected;
    } cases[] = {
        {"|", LineBreakHandling::space, {A::text("0123|10AB")}},
        {std::nullopt, LineBreakHandling::space, {A::text("012310AB")}},
        {"", LineBreakHandling::space, {A::text("012310AB")}},
        {"<GS>", LineBreakHandling::space, {A::text("0123<GS>10AB")}},
        {"\n", LineBreakHandling::enter, {A::text("0123"), A::key(OutputKey::enter), A::text("10AB")}},
    };
    for (const Case& c : cases) {
        // The lambda parameter hides the outer o, which is still being initialised at this point.
        // The settings are written to the object inside options() and come back as its return
        // value.
        OutputOptions o = options([&](OutputOptions& o) {
            o.groupSeparatorReplacement = c.replacement;
            o.lineBreaks = c.mode;
        });
        // The code is written as two adjacent literals because a hex escape takes as many hex
        // digits as follow it. In one literal, "\x1D10AB" would be read as a single oversized
        // escape instead of the separator followed by "10AB".
        EXPECT_EQ(render(barcodeOnly,
                         scan("0123\x1D"
                              "10AB"),
                         o),
                  Result(c.expected))
            << ::testing::PrintToString(c.replacement);
    }
}

// Covers the steps from raw text to the character check: compose accents, convert to upper case,
// then test against the set. With default options the check is for ASCII. It applies to the device
// name, list name and fixed text as well as to the code.
TEST(OutputRenderer, CharacterSetAndUppercase) {
    const OutputOptions ascii;
    const OutputOptions unicode =
        options([](OutputOptions& o) { o.characterSet = OutputCharacterSet::unicode; });
    // Takes the options by value, so the shared ascii and unicode objects stay unchanged for the
    // other rows.
    auto upper = [](OutputOptions o) {
        o.uppercase = true;
        return o;
    };
    // Only one field of each context holds an accent while the code stays plain "1". An error in
    // those rows must therefore come from the device or list name and not from the barcode.
    OutputContext fromAnna = scan("1");
    fromAnna.deviceName = "Ann\xC3\xA9";
    OutputContext inList = scan("1");
    inList.listName = "Caf\xC3\xA9";
    struct Case {
        std::string name;
        std::vector<OutputComponent> components;
        OutputContext context;
        OutputOptions options;
        Result expected;
    } cases[] = {
        {"accent in code, ascii", barcodeOnly, scan("caf\xC3\xA9"), ascii, Error::invalidCharacters()},
        {"accent in code, unicode", barcodeOnly, scan("caf\xC3\xA9"), unicode,
         Actions{A::text("caf\xC3\xA9")}},
        // A decomposed accent is composed first, so it counts as one scalar.
        {"decomposed accent", barcodeOnly, scan("e\xCC\x81"), unicode, Actions{A::text("\xC3\xA9")}},
        {"uppercase", barcodeOnly, scan("abc"), upper(ascii), Actions{A::text("ABC")}},
        {"uppercase expands", barcodeOnly,
         scan("stra\xC3\x9F"
              "e"),
         upper(unicode), Actions{A::text("STRASSE")}},
        // Upper-casing comes before the test: dotless i becomes a plain I.
        {"uppercase makes ascii", barcodeOnly, scan("\xC4\xB1"), upper(ascii), Actions{A::text("I")}},
        {"fixed text", {C::barcode(), C::text("\xE2\x86\x92")}, scan("1"), ascii, Error::invalidCharacters()},
        {"device name", {C::barcode(), C::deviceName()}, fromAnna, ascii, Error::invalidCharacters()},
        {"list name", {C::barcode(), C::listName()}, inList, ascii, Error::invalidCharacters()},
        {"list name, unicode",
         {C::barcode(), C::listName()},
         inList,
         unicode,
         Actions{A::text("1Caf\xC3\xA9")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render(c.components, c.context, c.options), c.expected) << c.name;
    }
}

// The length is taken after line breaks and upper-casing are handled. "12\n34" counts 5 with
// enter, four digits and one key, but 4 when breaks are removed. "\n\nA\n\nB\n\n" counts 4: A, two
// keys and B. The single letter "\xC3\x9F" becomes "SS" and so counts 2 against a limit of 1.
TEST(OutputRenderer, BarcodeLengthIsCountedInScalarsWithOnePerKey) {
    // Unicode is allowed here so that the flag row reaches the length check instead of failing on
    // its characters. Space is the default mode because most rows contain no break.
    auto limited = [](std::int64_t max, LineBreakHandling mode = LineBreakHandling::space) {
        return options([&](OutputOptions& o) {
            o.maxBarcodeLength = max;
            o.lineBreaks = mode;
            o.characterSet = OutputCharacterSet::unicode;
        });
    };
    const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"; // one character, two scalars, eight bytes
    struct Case {
        std::string code;
        OutputOptions options;
        // Holds the length the error must report, which is the real length of the barcode and not
        // the limit. A limit of 0 or -5 refuses even one character, and both report 1.
        std::optional<std::int64_t> tooLong; // none: renders
    } cases[] = {
        {"12345", limited(5), std::nullopt},
        {"123456", limited(5), 6},
        {"12\n34", limited(5, LineBreakHandling::enter), std::nullopt},
        {"12\n34", limited(4, LineBreakHandling::enter), 5},
        {"12\n34", limited(4, LineBreakHandling::remove), std::nullopt},
        {"\n\nA\n\nB\n\n", limited(3, LineBreakHandling::enter), 4},
        {flag, limited(2), std::nullopt},
        {flag, limited(1), 2},
        {"\xC3\x9F", options([](OutputOptions& o) {
             o.maxBarcodeLength = 1;
             o.uppercase = true;
         }),
         2},
        {"1", limited(0), 1},
        {"1", limited(-5), 1},
    };
    for (const Case& c : cases) {
        Result result = render(barcodeOnly, scan(c.code), c.options);
        if (c.tooLong) {
            EXPECT_EQ(result, Result(Error::barcodeTooLong(*c.tooLong))) << ::testing::PrintToString(c.code);
        } else {
            // Only success is checked here; the rendered actions themselves are covered by the
            // other tables.
            EXPECT_TRUE(result.actions) << ::testing::PrintToString(c.code);
        }
    }
}

// The code is checked even when the template doesn't use it, so fixed text alone or an empty
// template is refused too. A code counts as empty if nothing is left after cleaning: blanks, line
// breaks, a lone group separator or a zero-width space.
TEST(OutputRenderer, EmptyCodeIsRefusedWhateverTheTemplate) {
    for (const std::string& code : {std::string(""), std::string("   "), std::string("\n\t\r\n"),
                                    std::string("\x1D"), std::string("\xE2\x80\x8B")}) {
        for (const auto& components :
             {barcodeOnly, std::vector<OutputComponent>{C::text("fixed")}, std::vector<OutputComponent>{}}) {
            // Runs through all line break modes, because enter and tab cut the code into pieces
            // while space and remove keep it whole. A code of breaks only must not turn into bare
            // key presses in the first two.
            for (LineBreakHandling mode : allLineBreakHandlings()) {
                EXPECT_EQ(render(components, scan(code), lineBreaks(mode)), Result(Error::emptyBarcode()))
                    << ::testing::PrintToString(code) << " " << rawValue(mode);
            }
        }
    }
}

// Rows are built so that more than one error could apply, and the expected one shows which check
// comes first. A blank code has length 0, which is above a limit of -1, yet it is reported as
// empty. "12345" with a limit of 4 is reported before the accent in the fixed text, although the
// template doesn't contain the barcode.
TEST(OutputRenderer, ErrorsArriveInTheirOrder) {
    // Longer than the 256 scalars that the output may have on top of the barcode limit.
    std::string longText(300, 'x');
    struct Case {
        std::string name;
        std::vector<OutputComponent> components;
        std::string code;
        OutputOptions options;
        Error expected;
    } cases[] = {
        {"bad character before too long", barcodeOnly, "\xC3\xA9\xC3\xA9",
         options([](OutputOptions& o) { o.maxBarcodeLength = 1; }), Error::invalidCharacters()},
        {"bad character before empty", barcodeOnly, "\xC3\xA9\n", lineBreaks(LineBreakHandling::enter),
         Error::invalidCharacters()},
        {"empty before too long", barcodeOnly, " ",
         options([](OutputOptions& o) { o.maxBarcodeLength = -1; }), Error::emptyBarcode()},
        {"code before fixed text",
         {C::text("\xC3\xA9")},
         "12345",
         options([](OutputOptions& o) { o.maxBarcodeLength = 4; }),
         Error::barcodeTooLong(5)},
        {"fixed text character before output length",
         {C::barcode(), C::text(longText), C::text("\xC3\xA9")},
         "1",
         {},
         Error::invalidCharacters()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render(c.components, scan(c.code), c.options), Result(c.expected)) << c.name;
    }
}

// A delay of zero or less leaves no action, and one above 5000 is cut to 5000. The sum may also be
// at most 5000: 2500 + 2500 passes, while 3000 + 3000 and 5000 + 1 are refused. Each delay has to
// be cut before it is added, since two of int64Max would overflow the sum; cut first, they give
// 10000 and the expected error.
TEST(OutputRenderer, Delays) {
    struct Case {
        std::vector<OutputComponent> components;
        Result expected;
    } cases[] = {
        {{C::barcode(), C::delay(0), C::delay(-20), C::key(OutputKey::enter)},
         Actions{A::text("X"), A::key(OutputKey::enter)}},
        {{C::delay(9000), C::barcode()}, Actions{A::delay(5000), A::text("X")}},
        {{C::delay(int64Max)}, Actions{A::delay(5000)}},
        {{C::delay(2500), C::delay(2500)}, Actions{A::delay(2500), A::delay(2500)}},
        {{C::delay(3000), C::delay(3000)}, Error::outputTooLong()},
        {{C::delay(5000), C::delay(1)}, Error::outputTooLong()},
        {{C::delay(int64Max), C::delay(int64Max)}, Error::outputTooLong()},
        // A delay splits texts; it does not count towards the typed length.
        {{C::text("a"), C::delay(10), C::text("b")}, Actions{A::text("a"), A::delay(10), A::text("b")}},
    };
    // The scanned "X" is needed even by rows without a barcode component, because an empty code
    // would be refused before any delay is looked at.
    for (const Case& c : cases) {
        EXPECT_EQ(render(c.components, scan("X")), c.expected);
    }
}

// With a barcode limit of 10 the whole output may hold 266 scalars, where a key counts as one. One
// barcode character, one key and 264 letters just fit, and one letter more is refused. The rows
// with keys only show that the allowance comes from the limit and not from the length of the
// scanned code.
TEST(OutputRenderer, WholeOutputMayBe256LongerThanTheCode) {
    auto limit10 = [](OutputCharacterSet set) {
        return options([&](OutputOptions& o) {
            o.maxBarcodeLength = 10;
            o.characterSet = set;
        });
    };
    const std::string eAcute = "\xC3\xA9";
    auto repeat = [](const std::string& piece, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) {
            out += piece;
        }
        return out;
    };
    struct Case {
        std::string name;
        std::vector<OutputComponent> components;
        OutputOptions options;
        // False means the error must be outputTooLong. The row with a limit of int64Max - 10 has
        // to render: adding 256 to that limit would overflow, and a wrapped negative total would
        // refuse 1001 characters.
        bool renders;
    } cases[] = {
        // barcode 1 + key 1 + text.
        {"266",
         {C::barcode(), C::key(OutputKey::enter), C::text(std::string(264, 'a'))},
         limit10(OutputCharacterSet::printableASCII),
         true},
        {"267",
         {C::barcode(), C::key(OutputKey::enter), C::text(std::string(265, 'a'))},
         limit10(OutputCharacterSet::printableASCII),
         false},
        {"266 keys", std::vector<OutputComponent>(266, C::key(OutputKey::tab)),
         limit10(OutputCharacterSet::printableASCII), true},
        {"267 keys", std::vector<OutputComponent>(267, C::key(OutputKey::tab)),
         limit10(OutputCharacterSet::printableASCII), false},
        // Scalars, not bytes: 266 scalars in 530 bytes.
        {"266 scalars",
         {C::barcode(), C::key(OutputKey::enter), C::text(repeat(eAcute, 264))},
         limit10(OutputCharacterSet::unicode),
         true},
        {"limit near Int64 max",
         {C::barcode(), C::text(std::string(1000, 'a'))},
         options([](OutputOptions& o) { o.maxBarcodeLength = int64Max - 10; }),
         true},
    };
    for (const Case& c : cases) {
        Result result = render(c.components, scan("X"), c.options);
        EXPECT_EQ(result.actions.has_value(), c.renders) << c.name;
        // The first check only tells success from failure, so a refused row is also compared with
        // the exact error.
        if (!c.renders) {
            EXPECT_EQ(result, Result(Error::outputTooLong())) << c.name;
        }
    }
}

// Neighbouring texts join whatever component they come from, and only a key or a delay separates
// them. With "1\n2" scanned and the barcode used twice, the end of the first and the start of the
// second merge into "21". An empty text between two tabs adds no action of its own.
TEST(OutputRenderer, ConsecutiveTextsMerge) {
    struct Case {
        std::vector<OutputComponent> components;
        std::string code;
        Actions expected;
    } cases[] = {
        {{C::text("a"), C::barcode(), C::text("b")}, "X", {A::text("aXb")}},
        {{C::barcode(), C::text("-"), C::quantity()}, "X", {A::text("X-3")}},
        {{C::text("a"), C::key(OutputKey::tab), C::text(""), C::key(OutputKey::tab), C::text("b")},
         "X",
         {A::text("a"), A::key(OutputKey::tab), A::key(OutputKey::tab), A::text("b")}},
        {{C::text("<"), C::barcode(), C::text(">")},
         "1\n2",
         {A::text("<1"), A::key(OutputKey::enter), A::text("2>")}},
        {{C::barcode(), C::barcode()},
         "1\n2",
         {A::text("1"), A::key(OutputKey::enter), A::text("21"), A::key(OutputKey::enter), A::text("2")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render(c.components, scan(c.code), lineBreaks(LineBreakHandling::enter)),
                  Result(c.expected));
    }
}

// Checks the text each scan field adds. Names are trimmed and lose invisible characters, and a
// blank or missing name adds nothing. Symbology names are matched in spite of outer blanks or a
// different spelling, so "ean13" and "EAN13" both give "EAN-13", while an unknown one gives
// "Unknown".
TEST(OutputRenderer, ScanFields) {
    // Builds a fresh context for each row, so a change made for one field can't leak into the next
    // row. The smallest 64-bit quantity is among them because its sign can't be flipped without
    // overflow.
    auto with = [](auto change) {
        OutputContext context = scan("X");
        change(context);
        return context;
    };
    const OutputOptions unicode =
        options([](OutputOptions& o) { o.characterSet = OutputCharacterSet::unicode; });
    struct Case {
        OutputComponent component;
        OutputContext context;
        std::string typed; // empty: nothing added
    } cases[] = {
        {C::quantity(), scan("X"), "3"},
        {C::quantity(), with([](OutputContext& c) { c.quantity = -42; }), "-42"},
        {C::quantity(), with([](OutputContext& c) { c.quantity = std::numeric_limits<std::int64_t>::min(); }),
         "-9223372036854775808"},
        {C::symbology(), scan("X"), "EAN-13"},
        {C::symbology(), with([](OutputContext& c) { c.symbology = "EAN13"; }), "EAN-13"},
        {C::symbology(), with([](OutputContext& c) { c.symbology = " dataMatrix\n"; }), "Data Matrix"},
        {C::symbology(), with([](OutputContext& c) { c.symbology = "hologram"; }), "Unknown"},
        {C::deviceName(), with([](OutputContext& c) { c.deviceName = " \tAnna\xE2\x80\x8B's phone \n"; }),
         "Anna's phone"},
        {C::deviceName(), with([](OutputContext& c) { c.deviceName = "   "; }), ""},
        {C::listName(), scan("X"), ""},
        {C::listName(), with([](OutputContext& c) { c.listName = " Shelf 4 "; }), "Shelf 4"},
        // Fixed texts lose controls but keep their outer spaces.
        {C::text(" a\tb\n "), scan("X"), " ab "},
        {C::date(), scan("X"), "2025-01-02"},
        {C::time(), scan("X"), "03:04:05"},
        {C::time(), with([](OutputContext& c) { c.timeZone = TimeZone::fixedOffset(10 * 3600); }),
         "13:04:05"},
    };
    for (const Case& c : cases) {
        // Each field merges into the "@" before it; an empty one leaves "@" alone.
        EXPECT_EQ(render({C::text("@"), c.component}, c.context, unicode),
                  Result(Actions{A::text("@" + c.typed)}))
            << ::testing::PrintToString(c.typed);
    }
}

TEST(OutputRenderer, DescribeShowsKeysAsSymbols) {
    struct Case {
        OutputKey key;
        std::string symbol;
    } cases[] = {
        {OutputKey::enter, "\u23CE"},  {OutputKey::tab, "\u21E5"},       {OutputKey::space, "\u2423"},
        {OutputKey::escape, "\u238B"}, {OutputKey::backspace, "\u232B"}, {OutputKey::forwardDelete, "\u2326"},
        {OutputKey::up, "\u2191"},     {OutputKey::down, "\u2193"},      {OutputKey::left, "\u2190"},
        {OutputKey::right, "\u2192"},  {OutputKey::home, "\u2196"},      {OutputKey::end, "\u2198"},
        {OutputKey::pageUp, "\u21DE"}, {OutputKey::pageDown, "\u21DF"},
    };
    // Stops the test when a key is added without a row here, so a new key can't go without a
    // checked symbol.
    ASSERT_EQ(std::size(cases), allOutputKeys().size());
    for (const Case& c : cases) {
        Actions actions{A::key(c.key)};
        EXPECT_EQ(OutputRenderer::describe(actions), c.symbol) << rawValue(c.key);
    }
    EXPECT_EQ(OutputRenderer::describe(Actions{}), "");
    EXPECT_EQ(OutputRenderer::describe(Actions{A::delay(250)}), "\u23F1"
                                                                "250ms");
    // Text is shown as it is, with a tab inside it left as a tab; only an actual tab key turns
    // into the arrow symbol. The parts follow each other without a separator.
    EXPECT_EQ(OutputRenderer::describe(Actions{A::text("a\tb"), A::delay(5000), A::text("c")}), "a\tb\u23F1"
                                                                                                "5000msc");

    OutputContext context = scan("4006");
    // Goes the whole way from template to description: the code 4006, a tab key, the quantity 3
    // from scan() and an enter key.
    Result rendered = render(OutputTemplate::barcodeTabQuantityEnter().components, context);
    // Ends the test if rendering failed, because the next check dereferences the optional.
    ASSERT_TRUE(rendered.actions);
    EXPECT_EQ(OutputRenderer::describe(*rendered.actions), "4006\u21E5"
                                                           "3\u23CE");
}

// N breaks give N + 1 pieces, and empty ones are kept at both ends; dropping the outer ones is
// left to rendering. "\r\r\n" is two breaks, a lone CR and a CR LF pair, and so gives three empty
// pieces. The flag decides whether a tab is a break: "A\r\tB" gives three pieces with it and "A",
// "\tB" without.
TEST(OutputRenderer, SplitLines) {
    using Lines = std::vector<std::string>;
    struct Case {
        std::string text;
        Lines withTabs;
        Lines withoutTabs;
    } cases[] = {
        {"", {""}, {""}},
        {"A", {"A"}, {"A"}},
        {"A\n", {"A", ""}, {"A", ""}},
        {"A\r\n\nB", {"A", "", "B"}, {"A", "", "B"}},
        {"A\n\rB", {"A", "", "B"}, {"A", "", "B"}},
        {"\r\r\n", {"", "", ""}, {"", "", ""}},
        {"A\tB", {"A", "B"}, {"A\tB"}},
        {"A\r\tB", {"A", "", "B"}, {"A", "\tB"}},
        {"\xC3\xA9\r\n\xF0\x9F\x98\x80", {"\xC3\xA9", "\xF0\x9F\x98\x80"}, {"\xC3\xA9", "\xF0\x9F\x98\x80"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitLines(c.text, true), c.withTabs) << ::testing::PrintToString(c.text);
        EXPECT_EQ(splitLines(c.text, false), c.withoutTabs) << ::testing::PrintToString(c.text);
    }
}

// The rows sit at the edges of the range: space and tilde are allowed, while 0x1F just below and
// 0x7F just above are not. Bytes from 0x80 up count as non-printable, even a lone 0xFF that isn't
// valid UTF-8. Empty text has nothing to object to.
TEST(OutputRenderer, PrintableASCIITest) {
    struct Case {
        std::string text;
        bool nonPrintable;
    } cases[] = {
        {"", false},    {" AZaz09~!", false},  {"a\tb", true}, {"\x1F", true},
        {"\x7F", true}, {"caf\xC3\xA9", true}, {"\xFF", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(containsNonPrintableASCII(c.text), c.nonPrintable) << ::testing::PrintToString(c.text);
    }
}

// The zone offset is added before the text is cut into date and time, so the day can change:
// 03:04:05 less 5 hours is 22:04:05 on the day before. Fractions are rounded down and not towards
// zero, so -0.5 becomes second -1 and gives 23:59:59 in 1969. NaN and dates far out of range give
// a text of zeros.
TEST(DateTimeText, LocalDateAndTimeInAZone) {
    using namespace std::chrono;
    // value() throws if the zone isn't found, so this test needs time zone data that holds both
    // names on the machine it runs on.
    const TimeZone vienna = TimeZone::named("Europe/Vienna").value();
    const TimeZone kolkata = TimeZone::named("Asia/Kolkata").value();
    struct Case {
        std::string name;
        double date;
        TimeZone zone;
        std::string dateText, timeText;
    } cases[] = {
        {"UTC", sampleDate, TimeZone::utc(), "2025-01-02", "03:04:05"},
        {"+10 h", sampleDate, TimeZone::fixedOffset(10 * 3600), "2025-01-02", "13:04:05"},
        {"-5 h, previous day", sampleDate, TimeZone::fixedOffset(-5 * 3600), "2025-01-01", "22:04:05"},
        {"fractions cut", sampleDate + 0.999, TimeZone::utc(), "2025-01-02", "03:04:05"},
        {"before 1970", -0.5, TimeZone::utc(), "1969-12-31", "23:59:59"},
        {"Vienna winter", sampleDate, vienna, "2025-01-02", "04:04:05"},
        {"Vienna summer", epochSeconds(sys_days(year(2025) / 7 / 1) + hours(22)), vienna, "2025-07-02",
         "00:00:00"},
        {"Kolkata", epochSeconds(sys_days(year(2025) / 7 / 1) + hours(20)), kolkata, "2025-07-02",
         "01:30:00"},
        {"year padded", epochSeconds(sys_days(year(999) / 3 / 4)), TimeZone::utc(), "0999-03-04", "00:00:00"},
        {"year in full", epochSeconds(sys_days(year(12345) / 6 / 7) + seconds(59)), TimeZone::utc(),
         "12345-06-07", "00:00:59"},
        {"not a date", std::numeric_limits<double>::quiet_NaN(), vienna, "0000-00-00", "00:00:00"},
        {"far future", 1e300, TimeZone::utc(), "0000-00-00", "00:00:00"},
    };
    for (const Case& c : cases) {
        DateTimeText text = dateTimeText(c.date, c.zone);
        EXPECT_EQ(text.date, c.dateText) << c.name;
        EXPECT_EQ(text.time, c.timeText) << c.name;
    }
}

// An unknown or empty zone name gives no value, while a fixed offset just over 18 hours throws. A
// default TimeZone has offset 0.
TEST(DateTimeText, ZonesAndOffsets) {
    EXPECT_EQ(TimeZone::named("Not/AZone"), std::nullopt);
    EXPECT_EQ(TimeZone::named(""), std::nullopt);
    const TimeZone vienna = TimeZone::named("Europe/Vienna").value();
    EXPECT_EQ(vienna.offsetSeconds(sampleDate), 3600);
    // 180 days after 2 January 2025 is 1 July, when summer time applies in Vienna, so the offset
    // is two hours instead of one. The offset depends on the date passed in and can't be stored
    // once per zone.
    EXPECT_EQ(vienna.offsetSeconds(sampleDate + 180 * 86400.0), 7200);
    EXPECT_EQ(TimeZone::fixedOffset(-19800).offsetSeconds(sampleDate), -19800);
    EXPECT_EQ(TimeZone().offsetSeconds(sampleDate), 0);
    EXPECT_THROW(TimeZone::fixedOffset(18 * 3600 + 1), std::invalid_argument);
}

} // namespace
} // namespace vantorel
