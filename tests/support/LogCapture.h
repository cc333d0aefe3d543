#pragma once

#include "core/base/Log.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vantorel::testing {

// Captures every log record while it lives, then puts the previous sink back.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogRecord> records() const;
    // Messages of one category, in order.
    std::vector<std::string> messages(const std::string& category) const;
    bool contains(const std::string& category, const std::string& message) const;

  private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<LogSink> previous_;
};

} // namespace vantorel::testing
