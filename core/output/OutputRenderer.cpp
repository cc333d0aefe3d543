/*
 * Turns a template and one scan into the list of typing steps, or throws OutputRenderError. The
 * code is prepared first: separators replaced, lines split, text sanitized, then checked for
 * characters, emptiness and length. The components are then walked in order into an accumulator
 * that joins text and counts length and delay, and the limits on the whole output are checked
 * last. A second entry point turns finished steps into readable text.
 */
#include "core/output/OutputRenderer.h"

#include "core/base/Unicode.h"
#include "core/codes/Symbology.h"
#include "core/codes/TextSanitizer.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace vantorel {
namespace {

// In milliseconds. Caps each single delay and, at the end of render, the sum of them all.
constexpr std::int64_t maxDelay = 5000;
// How much longer than the longest code the whole output may be.
constexpr std::int64_t outputAllowance = 256;
constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();

// No realistic input gets near the limit; if one did, it must count as too long, not wrap.
std::int64_t addClamped(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        // A sum can overflow only when both operands have the same sign, so the sign of `b` tells
        // which end was passed.
        return b > 0 ? int64Max : std::numeric_limits<std::int64_t>::min();
    }
    return sum;
}

std::int64_t scalarLength(std::string_view text) {
    std::size_t count = unicode::scalarCount(text);
    return count > static_cast<std::size_t>(int64Max) ? int64Max : static_cast<std::int64_t>(count);
}

// Collects the steps and keeps the running totals that render checks at the end. Steps go in
// through the append methods, since pushing to `actions` directly would leave the totals wrong.
struct Accumulator {
    std::vector<OutputAction> actions;
    std::int64_t length = 0;
    std::int64_t totalDelay = 0;

    void appendText(std::string text) {
        // Empty text adds no step, so an absent list name leaves no trace and does not split the
        // text around it.
        if (text.empty()) {
            return;
        }
        length = addClamped(length, scalarLength(text));
        if (!actions.empty()) {
            // Neighbouring texts become one step: "A" followed by "B" is typed as "AB". A key or
            // delay in between starts a new text.
            if (auto* last = std::get_if<OutputAction::Text>(&actions.back().value)) {
                last->text += text;
                return;
            }
        }
        actions.push_back(OutputAction::text(std::move(text)));
    }

    void appendKey(OutputKey key) {
        actions.push_back(OutputAction::key(key));
        // A key counts as one unit of length, like one scalar of text.
        length = addClamped(length, 1);
    }

    void appendDelay(std::int64_t milliseconds) {
        if (milliseconds <= 0) {
            return;
        }
        // Capped before it is added to the total, so one delay of 9000 becomes 5000 and still
        // passes the final check, while delays of 3000 and 3000 add up to 6000 and fail it.
        milliseconds = std::min(milliseconds, maxDelay);
        totalDelay = addClamped(totalDelay, milliseconds);
        actions.push_back(OutputAction::delay(milliseconds));
    }
};

// The code cut into pieces; in the tab and enter modes a key goes between them.
struct PreparedBarcode {
    std::vector<std::string> pieces;
    std::optional<OutputKey> separator;
};

// Works on bytes, since 0x1D cannot occur inside a multi-byte UTF-8 sequence. Without a
// replacement the separators are dropped.
std::string replaceGroupSeparators(std::string_view code, const std::optional<std::string>& replacement) {
    std::string replaced;
    replaced.reserve(code.size());
    for (char c : code) {
        if (c != '\x1D') {
            replaced += c;
        } else if (replacement) {
            replaced += *replacement;
        }
    }
    return replaced;
}

// The order of steps matters: separators are replaced before the split, so a tab or line break in
// the replacement is itself treated as a line break, and the checks run on the text as it would be
// typed.
PreparedBarcode prepareBarcode(std::string_view code, const OutputOptions& options) {
    std::string replaced;
    if (code.find('\x1D') != std::string_view::npos) {
        replaced = replaceGroupSeparators(code, options.groupSeparatorReplacement);
        // `code` now views `replaced`, which is why that string is declared outside the block.
        code = replaced;
    }
    std::vector<std::string> lines = splitLines(code, true);

    PreparedBarcode prepared;
    switch (options.lineBreaks) {
    case LineBreakHandling::space:
    case LineBreakHandling::remove: {
        std::string_view glue = options.lineBreaks == LineBreakHandling::space ? " " : "";
        // splitLines returns at least one line even for an empty code, so front() exists.
        std::string joined = std::move(lines.front());
        for (std::size_t i = 1; i < lines.size(); ++i) {
            joined += glue;
            joined += lines[i];
        }
        // Sanitized after joining, so the rules see the whole text and not each line. "A\nB" is
        // joined to "A B" in space mode and to "AB" in remove mode.
        prepared.pieces.push_back(TextSanitizer::sanitize(joined, true));
        break;
    }
    case LineBreakHandling::tab:
    case LineBreakHandling::enter: {
        prepared.separator = options.lineBreaks == LineBreakHandling::tab ? OutputKey::tab : OutputKey::enter;
        for (const std::string& line : lines) {
            prepared.pieces.push_back(TextSanitizer::sanitize(line, true));
        }
        // Empty pieces at both ends are cut so that no stray keys are typed before or after the
        // code. Inner ones stay: "", "A", "", "B", "" becomes "A", "", "B".
        auto notEmpty = [](const std::string& piece) { return !piece.empty(); };
        auto firstKept = std::find_if(prepared.pieces.begin(), prepared.pieces.end(), notEmpty);
        // base() of the reverse iterator points one past the last piece with text, which is the
        // start of the tail to erase.
        auto lastKept = std::find_if(prepared.pieces.rbegin(), prepared.pieces.rend(), notEmpty).base();
        if (firstKept == prepared.pieces.end()) {
            prepared.pieces.clear();
        } else {
            // The tail goes first: erasing at the front would invalidate `lastKept`, while
            // `firstKept` survives an erase behind it.
            prepared.pieces.erase(lastKept, prepared.pieces.end());
            prepared.pieces.erase(prepared.pieces.begin(), firstKept);
        }
        break;
    }
    }

    if (options.uppercase) {
        for (std::string& piece : prepared.pieces) {
            piece = unicode::uppercased(piece);
        }
    }
    if (options.characterSet == OutputCharacterSet::printableASCII &&
        std::any_of(prepared.pieces.begin(), prepared.pieces.end(), containsNonPrintableASCII)) {
        throw OutputRenderError::invalidCharacters();
    }
    // Also true when there are no pieces at all, which is how a code of blank lines in the tab and
    // enter modes ends up here.
    if (std::all_of(prepared.pieces.begin(), prepared.pieces.end(),
                    [](const std::string& p) { return p.empty(); })) {
        throw OutputRenderError::emptyBarcode();
    }
    // Starts with one for each key between pieces. At least one piece exists here, so it is not
    // negative: "A", "", "B" counts 2 + 1 + 0 + 1 = 4, and a single piece starts at 0.
    std::int64_t length = static_cast<std::int64_t>(prepared.pieces.size()) - 1;
    for (const std::string& piece : prepared.pieces) {
        length = addClamped(length, scalarLength(piece));
    }
    if (length > options.maxBarcodeLength) {
        throw OutputRenderError::barcodeTooLong(length);
    }
    return prepared;
}

std::string_view keySymbol(OutputKey key) {
    switch (key) {
    case OutputKey::enter:
        return "\u23CE";
    case OutputKey::tab:
        return "\u21E5";
    case OutputKey::space:
        return "\u2423";
    case OutputKey::escape:
        return "\u238B";
    case OutputKey::backspace:
        return "\u232B";
    case OutputKey::forwardDelete:
        return "\u2326";
    case OutputKey::up:
        return "\u2191";
    case OutputKey::down:
        return "\u2193";
    case OutputKey::left:
        return "\u2190";
    case OutputKey::right:
        return "\u2192";
    case OutputKey::home:
        return "\u2196";
    case OutputKey::end:
        return "\u2198";
    case OutputKey::pageUp:
        return "\u21DE";
    case OutputKey::pageDown:
        return "\u21DF";
    }
    return "";
}

} // namespace

// Throws before returning anything if a limit is broken, so the caller gets either the full list
// of steps or none.
std::vector<OutputAction> OutputRenderer::render(std::span<const OutputComponent> components,
                                                 const OutputContext& context, const OutputOptions& options) {
    // Preparing the code comes first even without a barcode component: a scan with an
    // unusable code is refused whatever the template.
    PreparedBarcode barcode = prepareBarcode(context.code, options);
    // The date texts never fail, so working them out only when asked for changes nothing.
    std::optional<DateTimeText> dateTime;
    // Works the texts out once and keeps them, so all date and time components of one output come
    // from the same result.
    auto localDateTime = [&]() -> const DateTimeText& {
        if (!dateTime) {
            dateTime = dateTimeText(context.date, context.timeZone);
        }
        return *dateTime;
    };

    Accumulator out;
    out.actions.reserve(components.size() + 2 * barcode.pieces.size());
    for (const OutputComponent& component : components) {
        switch (component.type()) {
        case OutputComponent::Type::text:
            out.appendText(
                TextSanitizer::sanitize(std::get<OutputComponent::Text>(component.value).text, false));
            break;
        case OutputComponent::Type::key:
            out.appendKey(std::get<OutputComponent::Key>(component.value).key);
            break;
        case OutputComponent::Type::delay:
            out.appendDelay(std::get<OutputComponent::Delay>(component.value).milliseconds);
            break;
        case OutputComponent::Type::barcode:
            for (std::size_t i = 0; i < barcode.pieces.size(); ++i) {
                // An empty inner piece adds no text but its key is still pressed, so a blank line
                // inside the code gives two keys in a row.
                if (i > 0 && barcode.separator) {
                    out.appendKey(*barcode.separator);
                }
                out.appendText(barcode.pieces[i]);
            }
            break;
        case OutputComponent::Type::quantity:
            out.appendText(std::to_string(context.quantity));
            break;
        case OutputComponent::Type::symbology:
            // The name sent by the phone is parsed first, and the display name of the result is
            // typed, not the raw string.
            out.appendText(std::string(displayName(parseSymbology(context.symbology))));
            break;
        case OutputComponent::Type::deviceName:
            out.appendText(TextSanitizer::sanitize(context.deviceName, true));
            break;
        case OutputComponent::Type::listName:
            out.appendText(TextSanitizer::sanitize(context.listName.value_or(""), true));
            break;
        case OutputComponent::Type::date:
            out.appendText(localDateTime().date);
            break;
        case OutputComponent::Type::time:
            out.appendText(localDateTime().time);
            break;
        }
    }

    // The code was checked while it was prepared, but fixed text, the device and list names and
    // the other fields enter only here, so the finished texts are checked too.
    if (options.characterSet == OutputCharacterSet::printableASCII) {
        for (const OutputAction& action : out.actions) {
            const auto* text = std::get_if<OutputAction::Text>(&action.value);
            if (text && containsNonPrintableASCII(text->text)) {
                throw OutputRenderError::invalidCharacters();
            }
        }
    }
    std::int64_t lengthLimit = 0;
    // With the default of 512 the whole output may be 512 + 256 = 768 long. If the sum overflows,
    // the limit lies beyond any 64-bit length, so there is nothing to compare.
    if (!__builtin_add_overflow(options.maxBarcodeLength, outputAllowance, &lengthLimit) &&
        out.length > lengthLimit) {
        throw OutputRenderError::outputTooLong();
    }
    // Too much waiting is reported with the same error as too much text.
    if (out.totalDelay > maxDelay) {
        throw OutputRenderError::outputTooLong();
    }
    // A member of a local is not moved implicitly on return, so without std::move the vector would
    // be copied.
    return std::move(out.actions);
}

// Joins all steps into one line, with a symbol for each key. A delay of 250 is written as the
// stopwatch sign U+23F1 followed by "250ms".
std::string OutputRenderer::describe(std::span<const OutputAction> actions) {
    std::string description;
    for (const OutputAction& action : actions) {
        switch (action.type()) {
        case OutputAction::Type::text:
            description += std::get<OutputAction::Text>(action.value).text;
            break;
        case OutputAction::Type::key:
            description += keySymbol(std::get<OutputAction::Key>(action.value).key);
            break;
        case OutputAction::Type::delay:
            description += "\u23F1";
            description += std::to_string(std::get<OutputAction::Delay>(action.value).milliseconds);
            description += "ms";
            break;
        }
    }
    return description;
}

// CR, LF and CR LF each end a line, and so does a tab when `tabsBreak` is set. "A\r\nB" gives "A"
// and "B", while "A\n\rB" gives "A", "" and "B".
std::vector<std::string> splitLines(std::string_view text, bool tabsBreak) {
    // CR, LF and TAB never occur inside a multi-byte sequence, so bytes can be walked.
    std::vector<std::string> lines;
    std::string line;
    bool afterCR = false;
    for (char c : text) {
        if (c == '\r') {
            lines.push_back(std::move(line));
            // A moved-from string has an unspecified value, so it is cleared before the next line
            // is collected.
            line.clear();
            afterCR = true;
        } else if (c == '\n') {
            // An LF right after a CR belongs to the break already made and must not add an empty
            // line.
            if (!afterCR) {
                lines.push_back(std::move(line));
                line.clear();
            }
            afterCR = false;
        } else if (c == '\t' && tabsBreak) {
            lines.push_back(std::move(line));
            line.clear();
            afterCR = false;
        } else {
            line += c;
            afterCR = false;
        }
    }
    // Pushed even when empty, so the result has at least one line, and a text ending in a break
    // ends with an empty one.
    lines.push_back(std::move(line));
    return lines;
}

// True for control characters, DEL (0x7F) and everything outside ASCII; only 0x20 to 0x7E pass.
// Empty text gives false.
bool containsNonPrintableASCII(std::string_view text) {
    // Every byte of a multi-byte scalar is 0x80 or above, so a byte test is a scalar test.
    return std::any_of(text.begin(), text.end(), [](char c) {
        // char may be signed, and bytes from 0x80 up would then compare as negative numbers.
        auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte > 0x7E;
    });
}

} // namespace vantorel
