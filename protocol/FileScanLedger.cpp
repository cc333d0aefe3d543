/*
 * Keeps scan decisions per device on disk as JSON lines, in a snapshot and a journal, while a
 * LedgerBook in memory answers lookups. Opening prepares the folder, loads both files into the
 * book and compacts at once, which also opens the journal descriptor that later appends need.
 * record() and forget() change the book, append one flushed line and compact once enough lines
 * have gathered, all under the lock of state_. Failed writes are thrown as std::system_error,
 * except in those later compactions, where they are logged.
 */
#include "protocol/FileScanLedger.h"

#include "protocol/ProtocolLog.h"
#include "protocol/WireFields.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace vantorel {
namespace {

// The umask can clear bits of a mode given to mkdir or open, so openFolder() and openFile() set
// these modes again with fchmod.
constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;

// errno as the error's code; a call that failed without setting one counts as EIO.
std::system_error posixError(int code, const std::string& what) {
    return std::system_error(code > 0 ? code : EIO, std::generic_category(), what);
}

std::system_error posixError(const std::string& what) { return posixError(errno, what); }

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

// Every byte, retrying EINTR and continuing after short writes. Returns 0 or the error code.
int writeAll(LedgerFileSystem& fileSystem, int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = fileSystem.write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno > 0 ? errno : EIO;
        }
        if (written == 0) {
            return EIO; // no progress and no error: stop rather than spin
        }
        // A short write only moves the view forward: if 60 of 100 bytes were taken, the next round
        // offers the remaining 40.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// mkdir -p with 0700 for every folder it makes; existing folders are left as they are.
void makeFolders(LedgerFileSystem& fileSystem, const std::filesystem::path& folder) {
    // Tries the deepest folder first and climbs only on ENOENT. For /a/b/c with only /a present, c
    // fails, the recursive call makes b, and the second mkdir below makes c. EEXIST also covers a
    // plain file of that name, which openFolder() then refuses through O_DIRECTORY.
    if (fileSystem.mkdir(folder.c_str(), folderMode) == 0 || errno == EEXIST) {
        return;
    }
    std::filesystem::path parent = folder.parent_path();
    if (errno != ENOENT || parent.empty() || parent == folder) {
        throw posixError("could not create the ledger folder " + quoted(folder));
    }
    makeFolders(fileSystem, parent);
    // Another process may have made the folder since the first attempt, so EEXIST counts as
    // success here too.
    if (fileSystem.mkdir(folder.c_str(), folderMode) != 0 && errno != EEXIST) {
        throw posixError("could not create the ledger folder " + quoted(folder));
    }
}

// ---- lines ----

// Plain printable ASCII is copied; anything else goes through the JSON library, which escapes
// and repairs it exactly as every other writer of ours does.
void appendString(std::string& out, std::string_view text) {
    bool plain = std::all_of(text.begin(), text.end(), [](unsigned char c) {
        // The unsigned parameter matters: bytes from 0x80 up compare as large values and so fail
        // the range test, as do control characters and DEL.
        return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
    });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += WireCoding::dump(WireJson(std::string(text)));
    }
}

// Keys in the order device, scan, decision; the decision as ScanDecision::toJson writes it.
void appendRecordLine(std::string& out, std::string_view device, const Uuid& scan, const ScanDecision& decision) {
    // Only the device and the detail go through appendString(). The scan id and the raw values are
    // copied between quotes as they are, so they must never contain a quote, a backslash or a
    // control character. The closing newline is what readLines() splits on.
    out += "{\"device\":";
    appendString(out, device);
    out += ",\"scan\":\"";
    out += scan.description();
    out += "\",\"decision\":{\"result\":\"";
    out += rawValue(decision.result);
    out += '"';
    if (decision.reason) {
        out += ",\"reason\":\"";
        out += rawValue(*decision.reason);
        out += '"';
    }
    if (decision.detail) {
        out += ",\"detail\":";
        appendString(out, *decision.detail);
    }
    out += "}}\n";
}

// When read back, this line makes readLines() call forget() on the book, which is how a removal
// survives a restart before the next compaction.
std::string removeLine(std::string_view device) {
    std::string out = "{\"device\":";
    appendString(out, device);
    out += ",\"remove\":true}\n";
    return out;
}

// One decoded line, either a removal or a record. A record needs both scan and decision;
// decodeLine() accepts a line with neither, and readLines() then counts it as unreadable.
struct Line {
    std::string device;
    std::optional<Uuid> scan;
    std::optional<ScanDecision> decision;
    bool remove = false;
};

// "device" is required; a present key of the wrong type makes the whole line unreadable.
std::optional<Line> decodeLine(std::string_view text) {
    // The last argument turns parse exceptions off, so malformed text comes back as a discarded
    // value.
    WireJson json = WireJson::parse(text.begin(), text.end(), nullptr, false);
    if (json.is_discarded()) {
        return std::nullopt;
    }
    using namespace wirefields;
    // A WireCodingError from any field ends up as nullopt, so a bad line costs only itself and not
    // the rest of the file.
    try {
        const WireJson& o = object(json, "line");
        Line line;
        line.device = string(required(o, "device"), "device");
        if (const WireJson* scan = optional(o, "scan")) {
            line.scan = uuid(*scan, "scan");
        }
        if (const WireJson* decision = optional(o, "decision")) {
            line.decision = ScanDecision::fromJson(*decision);
        }
        if (const WireJson* remove = optional(o, "remove")) {
            line.remove = flag(*remove, "remove");
        }
        return line;
    } catch (const WireCodingError&) {
        return std::nullopt;
    }
}

} // namespace

// ---- descriptors ----

FileScanLedger::Descriptor::Descriptor(Descriptor&& other) noexcept
    : fileSystem_(other.fileSystem_), fd_(std::exchange(other.fd_, -1)) {}

// Closes the descriptor held so far before taking the other's, which is how compact() releases the
// old journal. Without the self-check, assigning an object to itself would close its own
// descriptor.
FileScanLedger::Descriptor& FileScanLedger::Descriptor::operator=(Descriptor&& other) noexcept {
    if (this != &other) {
        reset();
        fileSystem_ = other.fileSystem_;
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void FileScanLedger::Descriptor::reset() {
    // -1 marks an empty holder, so a moved-from object or a second reset() closes nothing.
    if (fd_ >= 0) {
        fileSystem_->close(fd_);
        fd_ = -1;
    }
}

// ---- opening ----

FileScanLedger::FileScanLedger(std::filesystem::path directory, std::int64_t capacityPerDevice)
    : FileScanLedger(std::move(directory), capacityPerDevice, defaultCompactionThreshold) {}

// Members are initialised in the order the class declares them: openFolder() needs fileSystem_ and
// directory_, and load() needs folder_, so those must stay declared ahead of their users. A
// threshold below 1 is raised to 1, which compacts after every change. An exception from opening
// the folder or from the first compaction leaves no ledger behind.
FileScanLedger::FileScanLedger(std::filesystem::path directory, std::int64_t capacityPerDevice,
                               std::int64_t compactionThreshold, std::shared_ptr<LedgerFileSystem> fileSystem)
    : fileSystem_(std::move(fileSystem)),
      directory_(std::move(directory)),
      compactionThreshold_(std::max<std::int64_t>(compactionThreshold, 1)),
      folder_(openFolder()),
      state_(State{load(capacityPerDevice), Descriptor(), 0}) {
    // Every start writes a fresh snapshot and empties the journal.
    state_.withLock([&](State& state) { compact(state); });
}

FileScanLedger::~FileScanLedger() = default;

FileScanLedger::Descriptor FileScanLedger::openFolder() const {
    LedgerFileSystem& fs = *fileSystem_;
    makeFolders(fs, directory_);

    // O_NOFOLLOW refuses a symbolic link as the last part of the path. The files are later opened
    // relative to this descriptor, so they stay in this folder even if the path is renamed.
    int fd = fs.openat(AT_FDCWD, directory_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        // Saved first because lstat may overwrite errno. The lstat only chooses a clearer message;
        // the open has already failed.
        int code = errno;
        struct stat status {};
        if (::lstat(directory_.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) {
            throw posixError(ELOOP, "the ledger folder " + quoted(directory_) + " is a symbolic link");
        }
        throw posixError(code, "could not open the ledger folder " + quoted(directory_));
    }
    // Owned from here on, so the throws below close it.
    Descriptor folder(fs, fd);

    struct stat status {};
    if (fs.fstat(fd, &status) != 0) {
        throw posixError("could not inspect the ledger folder " + quoted(directory_));
    }
    // Checked on the open descriptor, not the path, so it concerns the very folder that will be
    // used. It comes before fchmod because a process running as root could otherwise change the
    // mode of another user's folder.
    if (status.st_uid != ::geteuid()) {
        throw posixError(EPERM, "the ledger folder " + quoted(directory_) + " belongs to another user (uid " +
                                    std::to_string(status.st_uid) + ")");
    }
    if (fs.fchmod(fd, folderMode) != 0) {
        throw posixError("could not set the permissions of the ledger folder " + quoted(directory_));
    }
    return folder;
}

LedgerBook FileScanLedger::load(std::int64_t capacityPerDevice) const {
    LedgerBook book(capacityPerDevice);
    std::int64_t unreadable = readLines(snapshotName, book) + readLines(journalName, book);
    if (unreadable > 0) {
        ledgerLogger().notice("ignored " + std::to_string(unreadable) + " unreadable ledger lines");
    }
    return book;
}

// A file that cannot be read counts as empty.
std::int64_t FileScanLedger::readLines(std::string_view name, LedgerBook& book) const {
    LedgerFileSystem& fs = *fileSystem_;
    // On a first start neither file exists yet, and the failed open simply contributes no entries.
    int fd = fs.openat(folder_.get(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        return 0;
    }
    Descriptor file(fs, fd);
    std::string bytes;
    struct stat status {};
    // The size is only a hint for reserving memory; the loop below reads until the end of the file
    // whatever fstat said.
    if (fs.fstat(fd, &status) == 0 && status.st_size > 0) {
        bytes.reserve(static_cast<std::size_t>(status.st_size));
    }
    char buffer[65536];
    for (;;) {
        ssize_t count = fs.read(fd, buffer, sizeof buffer);
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        bytes.append(buffer, static_cast<std::size_t>(count));
    }

    std::int64_t unreadable = 0;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view piece = rest.substr(0, end);
        // Without a final newline the rest of the text is the last piece. For "a\nb", the first
        // round takes "a" and drops 2 bytes, the second finds no newline, takes "b" and ends the
        // loop. A line cut short by a crash arrives this way and normally fails to decode.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (piece.empty()) {
            continue;
        }
        std::optional<Line> line = decodeLine(piece);
        // Removal is tested first, so a line that also carries a scan and a decision still counts
        // as a removal. Lines take effect in file order, so a removal leaves records further down
        // untouched.
        if (line && line->remove) {
            book.forget(line->device);
        } else if (line && line->scan && line->decision) {
            book.record(line->device, *line->scan, std::move(*line->decision));
        } else {
            ++unreadable;
        }
    }
    return unreadable;
}

FileScanLedger::Descriptor FileScanLedger::openFile(std::string_view name, int flags) const {
    LedgerFileSystem& fs = *fileSystem_;
    std::string path(name);
    // The mode argument matters only when O_CREAT makes the file. The copy in `path` supplies the
    // terminating NUL that a string_view does not promise.
    int fd = fs.openat(folder_.get(), path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, fileMode);
    if (fd < 0) {
        throw posixError("could not open " + path);
    }
    Descriptor file(fs, fd);
    // A file that already existed keeps its old mode through open; tighten it.
    if (fs.fchmod(fd, fileMode) != 0) {
        throw posixError("could not set the permissions of " + path);
    }
    return file;
}

// ---- changes ----

std::optional<ScanDecision> FileScanLedger::decision(std::string_view deviceKey, const Uuid& scanId) {
    return state_.withLock([&](const State& state) { return state.book.lookup(deviceKey, scanId); });
}

void FileScanLedger::record(std::string_view deviceKey, const Uuid& scanId, const ScanDecision& decision) {
    std::string line;
    // The line is built before taking the lock, which keeps formatting out of the locked section.
    appendRecordLine(line, deviceKey, scanId, decision);
    state_.withLock([&](State& state) {
        // The book must change before compactIfDue() runs: a compaction writes the snapshot from
        // the book and empties the journal, so a change missing from the book would be lost. If
        // append() throws, the book keeps the change and the caller gets the exception.
        state.book.record(deviceKey, scanId, decision);
        append(state, line);
        compactIfDue(state);
    });
}

void FileScanLedger::forget(std::string_view deviceKey) {
    std::string line = removeLine(deviceKey);
    // Same order as in record(). Forgetting a device the book does not hold still appends a line
    // and counts towards the threshold.
    state_.withLock([&](State& state) {
        state.book.forget(deviceKey);
        append(state, line);
        compactIfDue(state);
    });
}

// A failed append cuts the journal back to where it ended, so no partial line is left behind.
void FileScanLedger::append(State& state, std::string_view line) const {
    LedgerFileSystem& fs = *fileSystem_;
    int fd = state.journal.get();
    // Remembered for the rollback: if the journal ends at 500 and a 120-byte line fails after 70
    // bytes, ftruncate cuts 570 back to 500. The descriptor is opened with O_APPEND, so the next
    // write starts at the restored end.
    off_t end = fs.lseek(fd, 0, SEEK_END);
    if (end < 0) {
        throw posixError("could not append to the ledger journal");
    }
    if (int code = writeAll(fs, fd, line)) {
        fs.ftruncate(fd, end);
        throw posixError(code, "could not append to the ledger journal");
    }
    // The whole line is written by now, but the caller is about to be told that it failed, so it
    // is cut off as well. errno is saved because ftruncate may change it.
    if (fs.fsync(fd) != 0) {
        int code = errno;
        fs.ftruncate(fd, end);
        throw posixError(code, "could not flush the ledger journal");
    }
    ++state.journalRecords;
}

void FileScanLedger::compactIfDue(State& state) const {
    // journalRecords counts the lines appended since the last compaction attempt. With a threshold
    // of 3, the first two changes return here and the third compacts.
    if (state.journalRecords < compactionThreshold_) {
        return;
    }
    try {
        compact(state);
    } catch (const std::exception& error) {
        // The change itself is safe in the journal; try again after another threshold of changes.
        state.journalRecords = 0;
        ledgerLogger().error(std::string("ledger compaction failed: ") + error.what());
    }
}

// The snapshot is replaced only by renaming a complete, flushed file, and the journal is emptied
// only once the new snapshot and its folder entry are on disk.
void FileScanLedger::compact(State& state) const {
    LedgerFileSystem& fs = *fileSystem_;
    std::string bytes;
    // Uses the same line format as the journal, so readLines() serves both files. The text is
    // built in memory before any file is touched.
    for (const LedgerBook::Entry& entry : state.book.snapshotEntries()) {
        appendRecordLine(bytes, entry.deviceKey, entry.scanId, entry.decision);
    }

    std::string temporaryPath(temporarySnapshotName);
    {
        // O_TRUNC discards what an interrupted compaction may have left under this name. The block
        // closes the file before it is renamed.
        Descriptor temporary = openFile(temporarySnapshotName, O_WRONLY | O_CREAT | O_TRUNC);
        if (int code = writeAll(fs, temporary.get(), bytes)) {
            throw posixError(code, "could not write " + temporaryPath);
        }
        if (fs.fsync(temporary.get()) != 0) {
            throw posixError("could not flush " + temporaryPath);
        }
    }
    std::string snapshotPath(snapshotName);
    // The rename swaps the name in one step, so a reader finds either the old snapshot or the new
    // one. Up to this point a failure leaves the old snapshot and the journal as they were.
    if (fs.renameat(folder_.get(), temporaryPath.c_str(), snapshotPath.c_str()) != 0) {
        throw posixError("could not rename " + temporaryPath + " to " + snapshotPath);
    }
    fs.fsync(folder_.get()); // best effort: the rename is already done

    // O_TRUNC empties the journal and the assignment closes the previous descriptor. If openFile()
    // throws, the assignment does not happen and state.journal keeps the old one.
    state.journal = openFile(journalName, O_WRONLY | O_APPEND | O_CREAT | O_TRUNC);
    // Reset before the flush, since the journal is already empty even if the flush fails.
    state.journalRecords = 0;
    if (fs.fsync(state.journal.get()) != 0) {
        throw posixError("could not flush " + std::string(journalName));
    }
}

} // namespace vantorel
