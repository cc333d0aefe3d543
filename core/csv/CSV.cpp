/*
 * Writes rows as CSV that spreadsheets do not evaluate, and reads CSV whose delimiter is not known
 * beforehand. On the writing side, escapeField, line and document all go through a FieldWriter,
 * which quotes and guards each field. On the reading side, parse repairs the encoding, drops a
 * byte-order mark, asks detectDelimiter for the separator and then walks the bytes once as a small
 * state machine. The sides are not exact inverses: parse keeps the apostrophe that the formula
 * guard adds.
 */
#include "core/csv/CSV.h"

#include "core/base/Unicode.h"
#include "core/codes/TextSanitizer.h"

#include <algorithm>

namespace vantorel {
namespace {

bool isFormulaTrigger(char32_t scalar) {
    return std::find(CSV::formulaTriggers.begin(), CSV::formulaTriggers.end(), scalar) !=
           CSV::formulaTriggers.end();
}

// Invisible in a cell: a spreadsheet skips these before it looks for a formula sign.
bool isInvisible(char32_t scalar) {
    return unicode::isWhiteSpaceProperty(scalar) || TextSanitizer::isDropped(scalar);
}

// Escapes fields for one delimiter. Quoting is decided on UTF-8 bytes: every always-quoted
// scalar is ASCII, and a scalar of the delimiter occurs in valid UTF-8 exactly where its
// encoding does.
class FieldWriter {
  public:
    // Splits the delimiter into scalars, so a field is quoted when it contains even one of them:
    // with "||" as delimiter, "a|b" is quoted. Scalars beyond ASCII are kept as whole encodings,
    // because a single byte of one could also occur in other characters. Only a reference to the
    // options is held, so they must outlive the writer.
    explicit FieldWriter(const CSVOptions& options) : options_(options) {
        std::size_t pos = 0;
        char32_t scalar = 0;
        while (unicode::nextScalar(options.delimiter, pos, scalar)) {
            if (scalar >= 0x80) {
                std::string encoded;
                unicode::appendScalar(encoded, scalar);
                wideDelimiterScalars_.push_back(std::move(encoded));
            } else {
                asciiDelimiterScalars_.push_back(static_cast<char>(scalar));
            }
        }
    }

    // The apostrophe goes inside the quotes, where it is part of the cell: "=A1;B2" is written
    // with a quote, an apostrophe, the text and a closing quote. Plain negative numbers are
    // guarded as well, so -5 becomes '-5.
    void append(std::string& out, std::string_view field) const {
        bool guarded = options_.guardFormulas && CSV::looksLikeFormula(field);
        if (!needsQuoting(field)) {
            if (guarded) {
                out += '\'';
            }
            out += field;
            return;
        }
        out += '"';
        if (guarded) {
            out += '\'';
        }
        for (char c : field) {
            // A quote inside a quoted field is doubled, which parse turns back into one.
            if (c == '"') {
                out += '"';
            }
            out += c;
        }
        out += '"';
    }

    void appendLine(std::string& out, const CSV::Row& fields) const {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) {
                out += options_.delimiter;
            }
            append(out, fields[i]);
        }
        out += options_.lineEnding;
    }

  private:
    bool needsQuoting(std::string_view field) const {
        // Holds all the delimiter candidates besides quotes and line breaks. detectDelimiter skips
        // quoted text, so a semicolon inside a field cannot sway it when the output is read back.
        static constexpr std::string_view alwaysQuoted{"\n\r\",;\t"};
        if (field.find_first_of(alwaysQuoted) != std::string_view::npos) {
            return true;
        }
        if (!asciiDelimiterScalars_.empty() &&
            field.find_first_of(asciiDelimiterScalars_) != std::string_view::npos) {
            return true;
        }
        return std::any_of(
            wideDelimiterScalars_.begin(), wideDelimiterScalars_.end(),
            [&](const std::string& encoded) { return field.find(encoded) != std::string_view::npos; });
    }

    const CSVOptions& options_;
    std::string asciiDelimiterScalars_;
    std::vector<std::string> wideDelimiterScalars_;
};

// Gives the position in delimiterCandidates, which is also the index into the per-line counts of
// detectDelimiter, or -1 for other bytes.
int candidateIndex(char c) {
    for (std::size_t i = 0; i < CSV::delimiterCandidates.size(); ++i) {
        if (static_cast<char32_t>(static_cast<unsigned char>(c)) == CSV::delimiterCandidates[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

} // namespace

bool CSV::looksLikeFormula(std::string_view text) {
    std::size_t pos = 0;
    char32_t scalar = 0;
    while (unicode::nextScalar(text, pos, scalar)) {
        // Must come before the invisibility test: TAB and CR are both triggers and invisible, and
        // would otherwise be skipped. "  =1" is a formula, "a=1" is not, and text with nothing
        // visible and no trigger is not.
        if (isFormulaTrigger(scalar)) {
            return true;
        }
        if (!isInvisible(scalar)) {
            return false;
        }
    }
    return false;
}

std::string CSV::escapeField(std::string_view field, const CSVOptions& options) {
    std::string out;
    FieldWriter(options).append(out, field);
    return out;
}

std::string CSV::line(const Row& fields, const CSVOptions& options) {
    std::string out;
    FieldWriter(options).appendLine(out, fields);
    return out;
}

std::string CSV::document(const std::optional<Row>& header, const std::vector<Row>& rows,
                          const CSVOptions& options) {
    // One writer serves the whole document, so the delimiter is split only once.
    FieldWriter writer(options);
    std::string out;
    if (options.includeBOM) {
        out += byteOrderMark;
    }
    if (header) {
        writer.appendLine(out, *header);
    }
    for (const Row& row : rows) {
        writer.appendLine(out, row);
    }
    return out;
}

// Counts each candidate per line outside quotes, then scores the candidates. One that occurs
// equally often on each sampled line beats one that does not; within the same group the higher
// score wins.
char32_t CSV::detectDelimiter(std::string_view text) {
    using Counts = std::array<long, delimiterCandidates.size()>;
    constexpr std::size_t maxLines = 20;
    std::vector<Counts> lines;
    Counts current{};
    std::size_t lineLength = 0;
    bool inQuotes = false;
    for (char c : text) {
        if (c == '"') {
            // A doubled quote flips the state twice and so leaves it unchanged, which means
            // escaped quotes need no case of their own.
            inQuotes = !inQuotes;
        } else if (!inQuotes && (c == '\n' || c == '\r')) {
            // Blank lines are not sampled, as their zero counts would make every candidate look
            // inconsistent. This also covers the empty stretch between the CR and LF of one line
            // ending.
            if (lineLength > 0) {
                lines.push_back(current);
                if (lines.size() == maxLines) {
                    break;
                }
            }
            current = {};
            lineLength = 0;
            continue;
        } else if (!inQuotes) {
            if (int i = candidateIndex(c); i >= 0) {
                ++current[static_cast<std::size_t>(i)];
            }
        }
        ++lineLength;
    }
    // Adds a last line that has no line ending. After the early break above, current still holds
    // the twentieth line, and the size test keeps it from being added twice.
    if (lineLength > 0 && lines.size() < maxLines) {
        lines.push_back(current);
    }

    struct Score {
        char32_t delimiter;
        bool consistent;
        long score;
    };
    std::optional<Score> best;
    for (std::size_t i = 0; i < delimiterCandidates.size() && !lines.empty(); ++i) {
        long first = lines.front()[i];
        long sum = 0;
        bool same = true;
        for (const Counts& counts : lines) {
            sum += counts[i];
            same = same && counts[i] == first;
        }
        Score candidate{delimiterCandidates[i], first > 0 && same, 0};
        // A consistent candidate scores its count per line, the others their total. For the lines
        // "a;b,c" and "d;e", the comma counts 1 and 0 and is inconsistent, the semicolon counts 1
        // and 1, so the semicolon wins.
        candidate.score = candidate.consistent ? first : sum;
        if (!candidate.consistent && sum == 0) {
            continue;
        }
        // The strict comparison lets the earlier candidate win a tie: "a,b;c" gives the comma.
        if (!best || (candidate.consistent && !best->consistent) ||
            (candidate.consistent == best->consistent && candidate.score > best->score)) {
            best = candidate;
        }
    }
    return best ? best->delimiter : U',';
}

std::vector<CSV::Row> CSV::parse(std::string_view input) {
    // Every character with a meaning here is ASCII, so the reader walks UTF-8 bytes; ill-formed
    // input is first repaired to U+FFFD so that no field carries broken UTF-8.
    std::string repaired;
    if (!unicode::isValidUtf8(input)) {
        repaired = unicode::fromScalars(unicode::toScalars(input));
        // input now views repaired, which is why that string is declared outside this block.
        input = repaired;
    }
    // Left in place, the mark would become the start of the first field, and a quote right after
    // it would be read as text.
    if (input.starts_with(byteOrderMark)) {
        input.remove_prefix(byteOrderMark.size());
    }
    std::vector<Row> rows;
    if (input.empty()) {
        return rows;
    }
    // Fits in one char because the candidates are all ASCII.
    const char delimiter = static_cast<char>(detectDelimiter(input));

    Row fields;
    std::string field;
    bool inQuotes = false;
    bool quoteOpened = false;
    // Tells a blank line from a row of empty fields: a line holding only "" gives one empty field,
    // a lone delimiter gives two, and a blank line gives no row.
    bool hasContent = false;
    // Adds the last field, which no delimiter follows, and resets the state. The clear calls
    // matter because the moved-from field and fields are used again for the next row.
    auto endRow = [&] {
        if (hasContent) {
            fields.push_back(std::move(field));
            rows.push_back(std::move(fields));
        }
        fields.clear();
        field.clear();
        inQuotes = quoteOpened = hasContent = false;
    };
    const std::size_t n = input.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = input[i];
        // Inside quotes, delimiters and line breaks are plain content. Only a quote is special:
        // followed by another it stands for one quote, otherwise it closes the quoted part, and
        // text after it still joins the field, so "a"b reads as ab.
        if (inQuotes) {
            if (c != '"') {
                field += c;
            } else if (i + 1 < n && input[i + 1] == '"') {
                field += '"';
                ++i;
            } else {
                inQuotes = false;
            }
        } else if (c == '"' && field.empty() && !quoteOpened) {
            inQuotes = quoteOpened = hasContent = true;
        } else if (c == delimiter) {
            fields.push_back(std::move(field));
            field.clear();
            quoteOpened = false;
            hasContent = true;
        } else if (c == '\n') {
            endRow();
        } else if (c == '\r') {
            endRow();
            if (i + 1 < n && input[i + 1] == '\n') {
                ++i;
            }
        } else {
            field += c;
            hasContent = true;
        }
    }
    // Finishes a last line without a line ending, or one whose quote was never closed. After a
    // final line break there is no content, so no extra row appears.
    endRow();
    return rows;
}

} // namespace vantorel
