/*
 * Swaps in a sink that keeps log records in memory, and answers queries from a copy taken under
 * the sink's mutex, so other threads may go on logging meanwhile.
 */
#include "support/LogCapture.h"

#include <algorithm>

namespace vantorel::testing {

class LogCapture::Sink final : public LogSink {
  public:
    void write(const LogRecord& record) override {
        std::lock_guard lock(mutex);
        records.push_back(record);
    }
    mutable std::mutex mutex;
    std::vector<LogRecord> records;
};

// sink_ is declared before previous_, so it exists when setLogSink takes it and returns the sink
// to put back.
LogCapture::LogCapture() : sink_(std::make_shared<Sink>()), previous_(setLogSink(sink_)) {}

LogCapture::~LogCapture() {
    setLogSink(previous_);
}

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(sink_->mutex);
    return sink_->records;
}

std::vector<std::string> LogCapture::messages(const std::string& category) const {
    std::vector<std::string> out;
    for (const LogRecord& record : records()) {
        if (record.category == category) {
            out.push_back(record.message);
        }
    }
    return out;
}

// Matches the whole message, not a part of it.
bool LogCapture::contains(const std::string& category, const std::string& message) const {
    auto all = messages(category);
    return std::find(all.begin(), all.end(), message) != all.end();
}

} // namespace vantorel::testing
