#include "core/base/Log.h"

#include <syslog.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

namespace vantorel {
namespace {

class DefaultSink final : public LogSink {
  public:
    void write(const LogRecord& record) override {
        std::lock_guard lock(mutex_);
        if (toTerminal_) {
            std::fprintf(stderr, "%s[%s] %s: %s\n", record.subsystem.c_str(), record.category.c_str(),
                         std::string(levelName(record.level)).c_str(), record.message.c_str());
            return;
        }
        if (ident_ != record.subsystem) {
            // openlog keeps the pointer, so the identifier must outlive every later call.
            ident_ = record.subsystem;
            openlog(ident_.c_str(), LOG_PID, LOG_USER);
        }
        syslog(priority(record.level), "[%s] %s", record.category.c_str(), record.message.c_str());
    }

  private:
    static int priority(LogLevel level) {
        switch (level) {
        case LogLevel::debug:
            return LOG_DEBUG;
        case LogLevel::info:
            return LOG_INFO;
        case LogLevel::notice:
            return LOG_NOTICE;
        case LogLevel::error:
            return LOG_ERR;
        case LogLevel::fault:
            return LOG_CRIT;
        }
        return LOG_INFO;
    }

    std::mutex mutex_;
    bool toTerminal_ = isatty(STDERR_FILENO) == 1;
    std::string ident_;
};

std::mutex sinkMutex;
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
    return "info";
}

std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink) {
    if (!sink) {
        sink = std::make_shared<DefaultSink>();
    }
    std::lock_guard lock(sinkMutex);
    std::swap(currentSink(), sink);
    return sink;
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::log(LogLevel level, std::string_view message) const {
    std::shared_ptr<LogSink> sink;
    {
        std::lock_guard lock(sinkMutex);
        sink = currentSink();
    }
    sink->write(LogRecord{subsystem_, category_, level, std::string(message)});
}

} // namespace vantorel
