/*
 * Decodes, measures, cuts, trims, compares and folds UTF-8 text. nextScalar sits under the scalar
 * counting, validation and trimming, and its loops end because it moves at least one byte while
 * text remains. forEachCharacterBoundary gives the ends of whole characters to the functions that
 * count or cut by character, so these never split a base letter from its marks. ICU does the
 * normalising, case mapping and non-ASCII segmentation, with shortcuts for ASCII text that must
 * give the same answers. Prefixes and trimmed texts are views into the caller's bytes, valid only
 * as long as those are.
 */
#include "core/base/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>
#include <stdexcept>

namespace vantorel::unicode {
namespace {

bool isAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

bool isContinuation(unsigned char c) {
    // Continuation bytes have the form 10xxxxxx, 0x80 to 0xBF.
    return (c & 0xC0) == 0x80;
}

const icu::Normalizer2& nfcNormalizer() {
    // ICU owns the instance, so it must not be deleted. If the set-up throws, the static stays
    // unset and the next call tries again.
    static const icu::Normalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFCInstance(status);
        if (U_FAILURE(status)) {
            throw std::runtime_error(std::string("ICU NFC data unavailable: ") + u_errorName(status));
        }
        return instance;
    }();
    return *normalizer;
}

// Break iterators are not thread-safe; each thread keeps one, created on first use.
icu::BreakIterator& characterIterator() {
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The root locale keeps boundaries the same whatever the user's language.
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status) || !created) {
            throw std::runtime_error(std::string("ICU break iterator unavailable: ") + u_errorName(status));
        }
        return created;
    }();
    return *iterator;
}

// Calls `boundary(offset)` for each character boundary after the start, in order, until it
// returns false.
template <typename Visit> void forEachCharacterBoundary(std::string_view text, Visit boundary) {
    if (text.empty()) {
        return;
    }
    if (isAscii(text)) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            // In ASCII only CR LF forms a character of two bytes: "a\r\nb" has its boundaries at
            // 1, 3 and 4.
            std::size_t end = (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? i + 2 : i + 1;
            if (!boundary(end)) {
                return;
            }
            i = end - 1;
        }
        return;
    }
    UErrorCode status = U_ZERO_ERROR;
    // The text is read in place as UTF-8, so the boundaries ICU reports are byte offsets into
    // `text`.
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU could not read text: ") + u_errorName(status));
    }
    std::unique_ptr<UText, decltype(&utext_close)> guard(ut, &utext_close);
    // The visitor must not start another boundary walk on this thread, as that would move this
    // shared iterator to another text.
    icu::BreakIterator& iterator = characterIterator();
    iterator.setText(ut, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU could not read text: ") + u_errorName(status));
    }
    // The iterator stands at 0 after setText, so the first next() gives the end of the first
    // character.
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; end = iterator.next()) {
        if (!boundary(static_cast<std::size_t>(end))) {
            break;
        }
    }
    // Leave the iterator holding nothing of ours.
    iterator.setText(icu::UnicodeString());
}

// Two forward passes, since the decoder cannot step back: the first finds the first kept scalar,
// the second remembers the end of the last kept one. "  a b " gives start 2 and end 5, so the
// inner space stays.
template <typename Predicate> std::string_view trimBy(std::string_view text, Predicate isTrimmed) {
    std::size_t start = 0;
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (pos < text.size()) {
        std::size_t before = pos;
        nextScalar(text, pos, scalar);
        if (!isTrimmed(scalar)) {
            start = before;
            break;
        }
        // When everything is trimmed, start reaches the end of the text, the second pass has
        // nothing to read and the result is empty.
        start = pos;
    }
    std::size_t end = start;
    pos = start;
    while (pos < text.size()) {
        nextScalar(text, pos, scalar);
        if (!isTrimmed(scalar)) {
            end = pos;
        }
    }
    return text.substr(start, end - start);
}

} // namespace

// Returns false only at the end of the text, leaving `scalar` as it was. Ill-formed input still
// returns true, with U+FFFD and a step of one byte, so decoding resumes at the very next byte.
bool nextScalar(std::string_view text, std::size_t& pos, char32_t& scalar) {
    if (pos >= text.size()) {
        return false;
    }
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) {
        scalar = lead;
        pos += 1;
        return true;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    // 0xC0 and 0xC1 could only start overlong forms, and lead bytes above 0xF4 only values past
    // U+10FFFF. They match no range, nor does a stray continuation byte, so length stays 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    }
    // The length test must come before the loop, which would otherwise read past the end. A text
    // ending in E2 82 gives two U+FFFD, one for each byte.
    if (length == 0 || pos + length > text.size()) {
        scalar = 0xFFFD;
        pos += 1;
        return true;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if (!isContinuation(byte(pos + i))) {
            scalar = 0xFFFD;
            pos += 1;
            return true;
        }
        // Each continuation byte adds six bits: for E2 82 AC the value goes 2, 130, 8364, which is
        // U+20AC.
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 AF decodes to 0x2F, below 0x800. Surrogates are no
    // scalars and are refused too.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        scalar = 0xFFFD;
        pos += 1;
        return true;
    }
    scalar = value;
    pos += length;
    return true;
}

void appendScalar(std::string& out, char32_t scalar) {
    // These values have no UTF-8 form; replacing them keeps the output well-formed.
    if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) {
        scalar = 0xFFFD;
    }
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        // U+00E9 gives C3 A9: the top bits 3 go into the lead byte, the low six bits 0x29 into the
        // second.
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

std::u32string toScalars(std::string_view text) {
    std::u32string scalars;
    // A scalar takes at least one byte, so the byte count is enough room.
    scalars.reserve(text.size());
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (nextScalar(text, pos, scalar)) {
        scalars.push_back(scalar);
    }
    return scalars;
}

std::string fromScalars(std::u32string_view scalars) {
    std::string out;
    // A lower bound only: non-ASCII scalars need two to four bytes.
    out.reserve(scalars.size());
    for (char32_t scalar : scalars) {
        appendScalar(out, scalar);
    }
    return out;
}

// Each ill-formed byte counts as one scalar, in step with toScalars.
std::size_t scalarCount(std::string_view text) {
    std::size_t count = 0;
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (nextScalar(text, pos, scalar)) {
        ++count;
    }
    return count;
}

bool isValidUtf8(std::string_view text) {
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (pos < text.size()) {
        std::size_t before = pos;
        nextScalar(text, pos, scalar);
        // A genuine U+FFFD takes three bytes; a substituted one took one.
        if (scalar == 0xFFFD && pos - before == 1) {
            return false;
        }
    }
    return true;
}

std::size_t characterCount(std::string_view text) {
    std::size_t count = 0;
    forEachCharacterBoundary(text, [&](std::size_t) {
        ++count;
        return true;
    });
    return count;
}

std::string_view characterPrefix(std::string_view text, std::size_t count) {
    // Needed because `seen` is raised before it is compared: it would never equal 0, and the whole
    // text would come back.
    if (count == 0) {
        return text.substr(0, 0);
    }
    // Stands when the text has fewer than `count` characters, so the whole text is returned.
    std::size_t end = text.size();
    std::size_t seen = 0;
    forEachCharacterBoundary(text, [&](std::size_t boundary) {
        if (++seen == count) {
            end = boundary;
            return false;
        }
        return true;
    });
    return text.substr(0, end);
}

std::string_view characterPrefixFittingBytes(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // Stays 0 when even the first character is too long, giving an empty prefix. For "aé" with a
    // two-byte é and a limit of 2, the boundaries are 1 and 3, and "a" is left.
    std::size_t end = 0;
    forEachCharacterBoundary(text, [&](std::size_t boundary) {
        if (boundary > maxBytes) {
            return false;
        }
        end = boundary;
        return true;
    });
    return text.substr(0, end);
}

std::string_view characterPrefixFittingScalars(std::string_view text, std::size_t maxScalars) {
    std::size_t end = 0;
    std::size_t scalars = 0;
    forEachCharacterBoundary(text, [&](std::size_t boundary) {
        // `end` is still the previous boundary, so only the newest character is counted and no
        // part of the text is counted twice. A flag made of two scalars under a limit of 1 gives
        // an empty prefix, not half a flag.
        scalars += scalarCount(text.substr(end, boundary - end));
        if (scalars > maxScalars) {
            return false;
        }
        end = boundary;
        return true;
    });
    return text.substr(0, end);
}

bool isWhiteSpaceProperty(char32_t scalar) {
    if (scalar < 0x80) {
        return scalar == ' ' || (scalar >= 0x09 && scalar <= 0x0D);
    }
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool isWhitespace(char32_t scalar) {
    if (scalar < 0x80) {
        return scalar == ' ' || scalar == '\t';
    }
    // The no-break space U+00A0 counts here; line breaks such as U+0085 and U+2028 do not.
    return u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR;
}

bool isWhitespaceOrNewline(char32_t scalar) {
    if (scalar < 0x80) {
        return scalar == ' ' || (scalar >= 0x09 && scalar <= 0x0D);
    }
    // U+0085, next line, is a control character by category, so the test below would miss it.
    if (scalar == 0x85) {
        return true;
    }
    int8_t type = u_charType(static_cast<UChar32>(scalar));
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Like the other two trims, it stops at an ill-formed byte, which reads as U+FFFD and is not white
// space.
std::string_view trimWhiteSpaceProperty(std::string_view text) {
    return trimBy(text, isWhiteSpaceProperty);
}
std::string_view trimWhitespaces(std::string_view text) {
    return trimBy(text, isWhitespace);
}
std::string_view trimWhitespacesAndNewlines(std::string_view text) {
    return trimBy(text, isWhitespaceOrNewline);
}

std::string nfc(std::string_view text) {
    // ASCII text is already in NFC, so ICU is not needed.
    if (isAscii(text)) {
        return std::string(text);
    }
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // Composes where it can: "e" followed by U+0301, the bytes 65 CC 81, becomes C3 A9.
    nfcNormalizer().normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink,
                                  nullptr, status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU could not normalise text: ") + u_errorName(status));
    }
    return out;
}

bool isNFC(std::string_view text) {
    if (isAscii(text)) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    bool normalized = nfcNormalizer().isNormalizedUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
    // A failed check reads as not normalised instead of throwing.
    return U_SUCCESS(status) && normalized;
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // The same é can be one scalar or "e" plus a combining accent; NFC brings both to the same
    // bytes.
    return nfc(a) == nfc(b);
}

namespace {

enum class Case { upper, lower };

std::string mapCase(std::string_view text, Case target) {
    // The ASCII branch keeps the length and changes letters in place; every other byte stays.
    if (isAscii(text)) {
        std::string out(text);
        for (char& c : out) {
            if (target == Case::upper && c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            } else if (target == Case::lower && c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    std::string out;
    // The size is only a hint to the sink, as mapping can change the length: ß in upper case is
    // SS.
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::StringPiece piece(text.data(), static_cast<int32_t>(text.size()));
    if (target == Case::upper) {
        icu::CaseMap::utf8ToUpper("", 0, piece, sink, nullptr, status);
    } else {
        icu::CaseMap::utf8ToLower("", 0, piece, sink, nullptr, status);
    }
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU could not map case: ") + u_errorName(status));
    }
    return out;
}

} // namespace

std::string uppercased(std::string_view text) {
    return mapCase(text, Case::upper);
}
std::string lowercased(std::string_view text) {
    return mapCase(text, Case::lower);
}

namespace {

const icu::Normalizer2& nfdNormalizer() {
    static const icu::Normalizer2* normalizer = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* instance = icu::Normalizer2::getNFDInstance(status);
        if (U_FAILURE(status)) {
            throw std::runtime_error(std::string("ICU NFD data unavailable: ") + u_errorName(status));
        }
        return instance;
    }();
    return *normalizer;
}

// NFD(fold(NFD(text))): the canonical caseless form.
icu::UnicodeString caselessForm(std::string_view text) {
    const icu::Normalizer2& nfd = nfdNormalizer();
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = nfd.normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
        status);
    // Full folding can lengthen text: ß becomes ss, so "Straße" matches "STRASSE".
    decomposed.foldCase(U_FOLD_CASE_DEFAULT);
    // Folding can yield scalars that are not decomposed, hence the second pass.
    icu::UnicodeString result = nfd.normalize(decomposed, status);
    // One check covers both passes, because an ICU call given a failed status does nothing and
    // leaves it as it is.
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU could not fold case: ") + u_errorName(status));
    }
    return result;
}

} // namespace

bool caseInsensitiveEqual(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    // Accents still count here, unlike in foldedForSearch: "É" equals "é" but not "e".
    return caselessForm(a) == caselessForm(b);
}

// Keeps the digits of any script as '0' to '9' and drops everything else: the Arabic-Indic digit
// U+0663 gives '3'.
std::string asciiDigits(std::string_view text) {
    std::string digits;
    std::size_t start = 0;
    forEachCharacterBoundary(text, [&](std::size_t end) {
        std::size_t pos = start;
        char32_t scalar = 0;
        nextScalar(text, pos, scalar);
        // True only when the character is a single scalar, so a digit that carries a combining
        // mark is dropped.
        if (pos == end) {
            const double value = u_getNumericValue(static_cast<UChar32>(scalar));
            // The range test refuses the Roman numeral twelve, U+216B, and the whole-number test
            // refuses ½, whose value is 0.5.
            if (value != U_NO_NUMERIC_VALUE && value >= 0 && value <= 9 && value == static_cast<int>(value)) {
                digits.push_back(static_cast<char>('0' + static_cast<int>(value)));
            }
        }
        // Must move on for dropped characters too, as the next one begins here.
        start = end;
        return true;
    });
    return digits;
}

// Makes a search key without case or accents, so that "Café" and "CAFE" both become "cafe". Both
// sides of a search need the same folding.
std::string foldedForSearch(std::string_view text) {
    // Lower case equals folded case for ASCII, and there are no marks to remove.
    if (isAscii(text)) {
        return lowercased(text);
    }
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString decomposed = nfdNormalizer().normalize(
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))),
        status);
    if (U_FAILURE(status)) {
        throw std::runtime_error(std::string("ICU could not decompose: ") + u_errorName(status));
    }
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 scalar = decomposed.char32At(i);
        // Decomposing has split accents from their letters, so leaving out the non-spacing marks
        // leaves the bare letter.
        if (u_charType(scalar) != U_NON_SPACING_MARK) {
            bare.append(scalar);
        }
        // A scalar above U+FFFF takes two UTF-16 units; stepping by one would read its second half
        // as a scalar of its own.
        i += U16_LENGTH(scalar);
    }
    bare.foldCase(U_FOLD_CASE_DEFAULT);
    std::string folded;
    bare.toUTF8String(folded);
    // Joins again what decomposing split without being a mark, such as Hangul syllables.
    return nfc(folded);
}

} // namespace vantorel::unicode
