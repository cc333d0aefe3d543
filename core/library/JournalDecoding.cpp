/*
 * Walks the journal line by line and stops at the first line that is unfinished or does not
 * decode, keeping the batches before it.
 */
#include "core/library/JournalDecoding.h"

#include "core/base/DecodingError.h"

namespace vantorel {

DecodedJournal decodeJournal(std::string_view data) {
    DecodedJournal journal;
    std::size_t position = 0;
    while (position < data.size()) {
        std::size_t lineFeed = data.find('\n', position);
        if (lineFeed == std::string_view::npos) {
            break; // an unfinished line
        }
        nlohmann::json line =
            nlohmann::json::parse(data.begin() + static_cast<std::ptrdiff_t>(position),
                                  data.begin() + static_cast<std::ptrdiff_t>(lineFeed), nullptr,
                                  /*allow_exceptions=*/false);
        if (line.is_discarded()) {
            break;
        }
        try {
            journal.records.push_back(line.get<JournalBatch>());
        } catch (const DecodingError&) {
            break;
        } catch (const nlohmann::json::exception&) {
            break;
        }
        // Advances only once the batch is stored: after a sound 10-byte line and a broken one,
        // `goodLength` stays 10 and `clean` is false.
        position = lineFeed + 1;
    }
    journal.goodLength = position;
    journal.clean = position == data.size();
    return journal;
}

} // namespace vantorel
