/*
 * Reduces imported rows or free text to distinct codes with expected quantities. Both item
 * builders feed raw codes into an Accumulator, which sanitizes them, drops the empty ones and adds
 * repeats to the first occurrence, so rows and text merge by the same rules. Judging a title row
 * is a separate step: the caller asks isHeaderRow and hands its decision to items as skipFirstRow.
 */
#include "core/csv/ChecklistImport.h"

#include "core/base/Unicode.h"
#include "core/codes/TextSanitizer.h"
#include "core/csv/CSV.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>

namespace vantorel {
namespace {

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isAsciiUpper(char c) {
    return c >= 'A' && c <= 'Z';
}

// Empty text needs its own test, because all_of is true for an empty range.
bool isAllAsciiDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

// The match is exact and the listed words are upper case, so text that may hold lower case must be
// uppercased first, as isTitleCell does.
bool isHeaderWord(std::string_view word) {
    return std::find(ChecklistImport::headerWords.begin(), ChecklistImport::headerWords.end(), word) !=
           ChecklistImport::headerWords.end();
}

// Codes in order of first appearance with their running, capped quantities.
class Accumulator {
  public:
    void add(std::string_view rawCode, std::int64_t quantity) {
        std::string code = TextSanitizer::sanitize(rawCode, true);
        if (code.empty()) {
            return;
        }
        // The key is copied, so code is still intact for the move below. The map keeps an index
        // rather than a pointer because items_ may reallocate as it grows.
        auto [found, inserted] = positions_.try_emplace(code, items_.size());
        if (inserted) {
            items_.push_back({std::move(code), 0});
        }
        std::int64_t& total = items_[found->second].expectedQuantity;
        // Capping at each step keeps the sum far from overflow: 99990 plus 20 is stored as 99999.
        total = std::min(total + quantity, ChecklistImport::maxQuantity);
    }

    // Call it last: positions_ still holds indexes into the vector that is moved out here.
    std::vector<ChecklistImport::Item> take() { return std::move(items_); }

  private:
    std::vector<ChecklistImport::Item> items_;
    std::unordered_map<std::string, std::size_t> positions_;
};

// A cell such as EAN13 or CODE128: a title word followed by up to three digits.
bool isTitleLikeName(std::string_view cell) {
    std::size_t firstDigit = 0;
    while (firstDigit < cell.size() && !isAsciiDigit(cell[firstDigit])) {
        ++firstDigit;
    }
    std::string_view rest = cell.substr(firstDigit);
    // EAN13 splits into EAN and 13 and passes. EAN alone fails for lack of digits, and EAN1234
    // fails because four digits are too many.
    return isHeaderWord(cell.substr(0, firstDigit)) && rest.size() <= 3 && isAllAsciiDigits(rest);
}

// Letters and their case are judged per character (grapheme cluster) by its first scalar,
// and by case mapping for clusters of several scalars.
struct CharacterKinds {
    bool allLetters = true;
    bool anyLowercase = false;
    bool anyCased = false;
};

// Stops at the first character that is not a letter, so the case flags are meaningful only while
// allLetters is true. An empty cell would count as all letters; isHeaderRow drops empty cells
// beforehand.
CharacterKinds characterKinds(std::string_view cell) {
    CharacterKinds kinds;
    std::string_view rest = cell;
    while (!rest.empty()) {
        std::string_view character = unicode::characterPrefix(rest, 1);
        rest.remove_prefix(character.size());
        std::size_t pos = 0;
        char32_t first = 0;
        unicode::nextScalar(character, pos, first);
        auto scalar = static_cast<UChar32>(first);
        if (!u_isUAlphabetic(scalar)) {
            kinds.allLetters = false;
            return kinds;
        }
        bool lowercase = false;
        bool cased = false;
        // When the first scalar fills the whole cluster, its Unicode properties answer directly.
        if (pos == character.size()) {
            lowercase = u_isULowercase(scalar);
            cased = u_hasBinaryProperty(scalar, UCHAR_CASED);
        } else {
            // A cluster that neither mapping changes has no case; one that only uppercasing
            // changes is lowercase, such as an e followed by a combining accent.
            bool upperStable = unicode::uppercased(character) == character;
            bool lowerStable = unicode::lowercased(character) == character;
            cased = !upperStable || !lowerStable;
            lowercase = lowerStable && cased;
        }
        kinds.anyLowercase = kinds.anyLowercase || lowercase;
        kinds.anyCased = kinds.anyCased || cased;
    }
    return kinds;
}

bool hasWhiteSpace(std::string_view cell) {
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (unicode::nextScalar(cell, pos, scalar)) {
        if (unicode::isWhiteSpaceProperty(scalar)) {
            return true;
        }
    }
    return false;
}

bool isTitleCell(const std::string& cell) {
    if (hasWhiteSpace(cell) || isHeaderWord(unicode::uppercased(cell))) {
        return true;
    }
    CharacterKinds kinds = characterKinds(cell);
    // Words like "Item" pass for their lowercase letters, and words in scripts without case pass
    // too. An all-capitals word such as ABC does not, since it could be a code.
    return kinds.allLetters && (kinds.anyLowercase || !kinds.anyCased);
}

bool isTextSeparator(char32_t scalar) {
    switch (scalar) {
    case U'\t':
    case U'\n':
    case 0x0B:
    case 0x0C:
    case U'\r':
    case U',':
    case U';':
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

// Digits alone give false here, which is why isHeaderRow tests for plain numbers separately.
bool ChecklistImport::looksLikeCode(std::string_view cell) {
    bool letter = false;
    bool digit = false;
    for (char c : cell) {
        if (isAsciiUpper(c)) {
            letter = true;
        } else if (isAsciiDigit(c)) {
            digit = true;
        } else {
            return false;
        }
    }
    return letter && digit;
}

bool ChecklistImport::isHeaderRow(const Row& row) {
    std::vector<std::string> cells;
    for (const std::string& raw : row) {
        std::string cell = TextSanitizer::sanitize(raw, true);
        if (!cell.empty()) {
            cells.push_back(std::move(cell));
        }
    }
    // A number or a code decides first: such a row holds data, unless the code is a title
    // like EAN13.
    for (const std::string& cell : cells) {
        if (isAllAsciiDigits(cell)) {
            return false;
        }
        if (looksLikeCode(cell) && !isTitleLikeName(cell)) {
            return false;
        }
    }
    // A name like EAN13 only escapes the veto above; another cell must still read as a title. So
    // "EAN13, Qty" is a header row, "Code, 12" is data, and a row of blank cells is not a header.
    return std::any_of(cells.begin(), cells.end(), isTitleCell);
}

std::int64_t ChecklistImport::parseQuantity(const Row& row, std::optional<std::int64_t> quantityColumn) {
    if (!quantityColumn || *quantityColumn < 0 || static_cast<std::uint64_t>(*quantityColumn) >= row.size()) {
        return 1;
    }
    std::string cell = TextSanitizer::sanitize(row[static_cast<std::size_t>(*quantityColumn)], true);
    // Signs and decimals are not digits, so "-3" and "12.5" both count as 1.
    if (!isAllAsciiDigits(cell)) {
        return 1;
    }
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), value);
    // With digits only, this error means the number is too large. from_chars leaves value at 0
    // then, which the clamp below would wrongly turn into 1.
    if (error == std::errc::result_out_of_range) {
        return maxQuantity;
    }
    // "0" becomes 1 and "250000" becomes 99999.
    return std::clamp<std::int64_t>(value, 1, maxQuantity);
}

std::vector<ChecklistImport::Item> ChecklistImport::items(const std::vector<Row>& rows,
                                                          std::int64_t codeColumn, bool skipFirstRow,
                                                          std::optional<std::int64_t> quantityColumn) {
    if (codeColumn < 0) {
        return {};
    }
    const auto column = static_cast<std::uint64_t>(codeColumn);
    Accumulator accumulator;
    for (std::size_t i = skipFirstRow ? 1 : 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        // A row too short for the code column is skipped by itself; the rows after it still count.
        if (column >= row.size()) {
            continue;
        }
        std::string_view code = row[column];
        // Undo the apostrophe an export puts before a formula-like cell.
        if (code.starts_with('\'') && CSV::looksLikeFormula(code.substr(1))) {
            // An apostrophe before anything that does not look like a formula belongs to the code
            // and stays.
            code.remove_prefix(1);
        }
        accumulator.add(code, parseQuantity(row, quantityColumn));
    }
    return accumulator.take();
}

std::vector<ChecklistImport::Item> ChecklistImport::itemsFromText(std::string_view text) {
    Accumulator accumulator;
    std::size_t tokenStart = 0;
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (true) {
        // Remembers where the scalar starts, so the token ends before the separator and the next
        // one begins after it.
        std::size_t before = pos;
        if (!unicode::nextScalar(text, pos, scalar)) {
            break;
        }
        if (isTextSeparator(scalar)) {
            // Neighbouring separators, such as the two in a CR LF line end, produce an empty
            // token, which add drops.
            accumulator.add(text.substr(tokenStart, before - tokenStart), 1);
            tokenStart = pos;
        }
    }
    // The last token has no separator behind it. For "A1,B2,A1" this adds the second A1, giving A1
    // a quantity of 2 and B2 a quantity of 1.
    accumulator.add(text.substr(tokenStart), 1);
    return accumulator.take();
}

} // namespace vantorel
