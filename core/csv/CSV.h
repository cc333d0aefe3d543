#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

// How CSV is written. Built by each caller for each call; never stored.
struct CSVOptions {
    // One character (a grapheme cluster, possibly several scalars).
    std::string delimiter = ",";
    // `CSV::document` puts the UTF-8 byte-order mark first.
    bool includeBOM = false;
    std::string lineEnding = "\r\n";
    // Prefix cells that a spreadsheet would evaluate with an apostrophe.
    bool guardFormulas = true;
};

// Spreadsheet-safe CSV writing and forgiving CSV reading. Pure functions, no state.
class CSV {
  public:
    using Row = std::vector<std::string>;

    // A leading one of these makes a spreadsheet evaluate the cell.
    static constexpr std::array<char32_t, 6> formulaTriggers{U'=', U'+', U'-', U'@', U'\t', U'\r'};
    // Always quoted when written, whatever the delimiter; tried in this order when reading.
    static constexpr std::array<char32_t, 3> delimiterCandidates{U',', U';', U'\t'};
    static constexpr std::string_view byteOrderMark{"\xEF\xBB\xBF"};

    // True when the first visible scalar is a formula trigger (a leading TAB or CR counts).
    static bool looksLikeFormula(std::string_view text);

    static std::string escapeField(std::string_view field, const CSVOptions& options);
    // The escaped fields joined by the delimiter, always followed by the line ending.
    static std::string line(const Row& fields, const CSVOptions& options);
    // UTF-8 bytes: optional byte-order mark, the header line when a header is given (even an
    // empty one), then one line per row.
    static std::string document(const std::optional<Row>& header, const std::vector<Row>& rows,
                                const CSVOptions& options);

    // Never fails: stray quotes are text, an unterminated quote runs to the end, blank lines
    // give no row. A leading U+FEFF is dropped; the delimiter is detected.
    static std::vector<Row> parse(std::string_view text);
    // One of `delimiterCandidates`, chosen by the first 20 non-blank lines outside quotes;
    // "," when nothing tells.
    static char32_t detectDelimiter(std::string_view text);
};

} // namespace vantorel
