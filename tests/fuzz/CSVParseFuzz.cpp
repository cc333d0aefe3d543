// Parses arbitrary bytes as CSV: every field comes out as valid UTF-8, and rows written back
// by the document writer read back unchanged. Rows the writer cannot carry are left out: a
// row of one empty field is a blank line, and a leading U+FEFF reads as a byte-order mark.
// A semicolon or tab document reads back only when its delimiter shows in the first 20 lines.

#include "core/base/Unicode.h"
#include "core/csv/CSV.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using vantorel::CSV;
using vantorel::CSVOptions;

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<CSV::Row> rows = CSV::parse(text);
    std::vector<CSV::Row> carried;
    for (CSV::Row& row : rows) {
        check(!row.empty());
        for (const std::string& field : row) {
            check(vantorel::unicode::isValidUtf8(field));
        }
        if (row.size() == 1 && row.front().empty()) {
            continue;
        }
        if (carried.empty() && row.front().starts_with(CSV::byteOrderMark)) {
            continue;
        }
        carried.push_back(std::move(row));
    }
    bool delimiterShows = false;
    for (std::size_t i = 0; i < carried.size() && i < 20; ++i) {
        delimiterShows = delimiterShows || carried[i].size() > 1;
    }
    for (const char* delimiter : {",", ";", "\t"}) {
        if (*delimiter != ',' && !delimiterShows) {
            continue;
        }
        CSVOptions options{delimiter, size % 2 == 0, "\r\n", false};
        check(CSV::parse(CSV::document(std::nullopt, carried, options)) == carried);
    }
    return 0;
}
