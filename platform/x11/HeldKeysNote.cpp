/*
 * Writes a run's process id, start time and held key codes as one text record, and lets a later
 * run read back what a gone one left. The constructor opens the file and at once replaces its
 * record with this run and no keys, so takeKeysOfAGoneRun() must be called for a path before a
 * note is constructed on it.
 */
#include "platform/x11/HeldKeysNote.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace vantorel::x11 {
namespace {

// One record of fixed length, rewritten in place: a reader never sees a shorter old tail.
constexpr std::size_t recordLength = 128;

std::optional<unsigned long long> startTimeOf(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) {
        return std::nullopt;
    }
    // The name in parentheses may hold spaces; the fields count from after it.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    // Skips the parenthesis and the space behind it: in "7 (a b) S 1" the first field read is "S".
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // Field 22 (starttime) is the 20th after the name.
    for (int i = 0; i < 20 && fields >> field; ++i) {
    }
    unsigned long long start = 0;
    return fields >> start ? std::optional(start) : std::nullopt;
}

// Asks about the open descriptor, not the path, so the answer holds for the very file that is read
// or written; a failing fstat counts as not ours.
bool ownedByUs(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && info.st_uid == geteuid() && S_ISREG(info.st_mode);
}

} // namespace

HeldKeysNote::Run HeldKeysNote::Run::current() {
    const long pid = getpid();
    return Run{pid, startTimeOf(pid).value_or(0)};
}

// A process whose start time cannot be read counts as gone.
bool HeldKeysNote::Run::alive() const {
    const std::optional<unsigned long long> start = startTimeOf(pid);
    return start && *start == startTime;
}

HeldKeysNote::HeldKeysNote(std::filesystem::path file, Run run) : run_(run) {
    std::error_code error;
    // An error is not reported here: without the folder the open below fails, and holding() then
    // does nothing.
    std::filesystem::create_directories(file.parent_path(), error);
    ::chmod(file.parent_path().c_str(), 0700);
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0 && !ownedByUs(fd_)) {
        ::close(fd_);
        fd_ = -1;
    }
    released();
}

HeldKeysNote::~HeldKeysNote() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void HeldKeysNote::holding(std::span<const int> keys) {
    if (fd_ < 0) {
        return;
    }
    std::string record = std::to_string(run_.pid) + " " + std::to_string(run_.startTime);
    for (const int key : keys) {
        record += " " + std::to_string(key);
    }
    // For process 900 started at 5000 with keys 38 and 50, "900 5000 38 50" takes 14 characters;
    // 113 spaces and the newline fill the 128.
    record.resize(recordLength - 1, ' ');
    record += '\n';
    // No sync: the folder lives in memory and goes with the session, as the keys do.
    if (::pwrite(fd_, record.data(), record.size(), 0) != static_cast<ssize_t>(record.size())) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::vector<int> HeldKeysNote::takeKeysOfAGoneRun(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    std::string text(recordLength, '\0');
    const ssize_t length = ownedByUs(fd) ? ::pread(fd, text.data(), text.size(), 0) : -1;
    ::close(fd);
    if (length <= 0) {
        return {};
    }
    text.resize(static_cast<std::size_t>(length));
    std::istringstream fields(text);
    Run run;
    // A record without both numbers, or one of a live run, leaves the file in place.
    if (!(fields >> run.pid >> run.startTime) || run.alive()) {
        return {};
    }
    std::vector<int> keys;
    int key = 0;
    while (fields >> key) {
        // X11 key codes run from 8 to 255; other numbers are dropped.
        if (key >= 8 && key < 256) {
            keys.push_back(key);
        }
    }
    std::error_code error;
    std::filesystem::remove(file, error);
    return keys;
}

} // namespace vantorel::x11
