/*
 * Passes log records to one process-wide sink that can be replaced while threads are logging.
 * sinkMutex guards only the pointer to the sink; the write itself happens outside it, so a sink
 * orders its own output, as DefaultSink does with its own mutex.
 */
#include "core/base/Log.h"

#include <cstdio>
#include <mutex>

namespace vantorel {
namespace {

// Always standard error: the desktop session hands it to the journal, a terminal shows it and
// `2>file` keeps it. One line a record, written whole, so threads never interleave inside one.
class DefaultSink final : public LogSink {
  public:
    void write(const LogRecord& record) override {
        std::string line = record.subsystem;
        line += '[';
        line += record.category;
        line += "] ";
        line += levelName(record.level);
        line += ": ";
        line += record.message;
        line += '\n';
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }

  private:
    std::mutex mutex_;
};

std::mutex sinkMutex;
// Being a local static, the sink exists even for a logger used while other globals are still being
// set up. Callers hold sinkMutex while they use the reference.
std::shared_ptr<LogSink>& currentSink() {
    static std::shared_ptr<LogSink> sink = std::make_shared<DefaultSink>();
    return sink;
}

} // namespace

std::string_view levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::notice:
        return "notice";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    // Reached only by a value outside the enumeration.
    return "info";
}

std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink) {
    if (!sink) {
        sink = std::make_shared<DefaultSink>();
    }
    std::lock_guard lock(sinkMutex);
    // After the swap `sink` holds the previous one, which the caller can install again later.
    std::swap(currentSink(), sink);
    return sink;
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::log(LogLevel level, std::string_view message) const {
    std::shared_ptr<LogSink> sink;
    {
        std::lock_guard lock(sinkMutex);
        // The copy keeps the sink alive if another thread replaces it during the write, so a
        // replaced sink may still receive a late record.
        sink = currentSink();
    }
    sink->write(LogRecord{subsystem_, category_, level, std::string(message)});
}

} // namespace vantorel
