#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace vantorel {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view levelName(LogLevel level);

struct LogRecord {
    std::string subsystem;
    std::string category;
    LogLevel level = LogLevel::info;
    std::string message;
};

// Where records go. The default writes one line a record to stderr:
// "subsystem[category] level: message".
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord& record) = 0;
};

// Installs the process-wide sink and returns the previous one; nullptr restores the default.
std::shared_ptr<LogSink> setLogSink(std::shared_ptr<LogSink> sink);

// A subsystem and category, like a unified-log handle. Cheap to copy; never logs secrets.
class Logger {
  public:
    Logger(std::string subsystem, std::string category);

    void log(LogLevel level, std::string_view message) const;
    void debug(std::string_view message) const { log(LogLevel::debug, message); }
    void info(std::string_view message) const { log(LogLevel::info, message); }
    void notice(std::string_view message) const { log(LogLevel::notice, message); }
    void error(std::string_view message) const { log(LogLevel::error, message); }
    void fault(std::string_view message) const { log(LogLevel::fault, message); }

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

  private:
    std::string subsystem_;
    std::string category_;
};

} // namespace vantorel
