#pragma once

#include "app/history/LogEntry.h"
#include "core/base/Uuid.h"
#include "support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace vantorel::testing {

// 2026-03-05T09:26:53.120Z
inline constexpr double sampleDate = 1772702813.12;

// An entry with every optional field absent.
inline LogEntry bareEntry(double date = sampleDate) {
    LogEntry entry;
    entry.id = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    entry.scanId = *Uuid::parse("0A1B2C3D-4E5F-4061-8273-8495A6B7C8D9");
    entry.date = LogEntry::wholeMilliseconds(date);
    entry.deviceId = "3fa2c19e0b7d4411";
    entry.deviceName = "Anna's phone";
    entry.code = "4006381333931";
    entry.symbology = "ean13";
    entry.quantity = 1;
    entry.result = AckResult::typed;
    return entry;
}

// Every optional field set.
inline LogEntry fullEntry(double date = sampleDate) {
    LogEntry entry = bareEntry(date);
    entry.listName = "Stock/Front";
    entry.isBatch = true;
    entry.result = AckResult::logged;
    entry.reason = AckReason::blockedApp;
    entry.detail = "line\nbreak";
    entry.targetApp = "Text Editor";
    entry.note = LogNote::interrupted(12);
    return entry;
}

// For as long as it lives, this thread and the threads it starts obey files' modes as their owner
// does, even as root: a file of mode 0200 cannot be read, one of mode 000 not opened at all.
class ObeyingFileModes {
  public:
    ObeyingFileModes() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &header_, saved_) != 0) {
            return;
        }
        __user_cap_data_struct lowered[2];
        std::memcpy(lowered, saved_, sizeof saved_);
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        }
        lowered_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~ObeyingFileModes() {
        if (lowered_) {
            ::syscall(SYS_capset, &header_, saved_);
        }
    }
    ObeyingFileModes(const ObeyingFileModes&) = delete;
    ObeyingFileModes& operator=(const ObeyingFileModes&) = delete;

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

} // namespace vantorel::testing
