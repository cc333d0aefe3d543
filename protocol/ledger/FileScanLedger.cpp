#include "protocol/ledger/FileScanLedger.h"

#include "protocol/ledger/UnreadableLedgerFile.h"
#include "protocol/support/ProtocolLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace vantorel {
namespace {

constexpr mode_t folderMode = 0700;
constexpr mode_t fileMode = 0600;
// Below the allocator's threshold for memory of its own, so the buffer is reused, not kept.
constexpr std::size_t snapshotPieceSize = 64 * 1024;

// The error of a failed call (minus errno); one without a number counts as EIO.
std::system_error posixError(long result, const std::string& what) {
    return std::system_error(result < 0 ? static_cast<int>(-result) : EIO, std::generic_category(), what);
}

std::string quoted(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

// Every byte, retrying EINTR and continuing after short writes. Returns 0 or minus errno.
long writeAll(FileSystem& fileSystem, int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = fileSystem.write(fd, bytes.data(), bytes.size());
        if (written == -EINTR) {
            continue;
        }
        if (written < 0) {
            return written;
        }
        if (written == 0) {
            return -EIO; // no progress and no error: stop rather than spin
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

// mkdir -p with 0700 for every folder it makes; existing folders are left as they are. Each
// folder made is synced into its parent: a power cut must not take the ledger's folder back
// with every decision in it.
void makeFolders(FileSystem& fileSystem, const std::filesystem::path& folder) {
    int made = fileSystem.mkdir(folder, folderMode);
    if (made == -EEXIST) {
        return;
    }
    const std::filesystem::path parent = folder.parent_path();
    if (made == -ENOENT && !parent.empty() && parent != folder) {
        makeFolders(fileSystem, parent);
        made = fileSystem.mkdir(folder, folderMode);
    }
    if (made != 0 && made != -EEXIST) {
        throw posixError(made, "could not create the ledger folder " + quoted(folder));
    }
    if (int synced = made == 0 ? fileSystem.syncDirectory(parent.empty() ? "." : parent) : 0; synced != 0) {
        throw posixError(synced, "could not flush the folder of " + quoted(folder));
    }
}

// ---- lines ----

// Plain printable ASCII is copied; anything else goes through the JSON library, which escapes
// and repairs it exactly as every other writer of ours does.
void appendString(std::string& out, std::string_view text) {
    bool plain = std::all_of(text.begin(), text.end(),
                             [](unsigned char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
    if (plain) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += WireCoding::dump(WireJson(std::string(text)));
    }
}

// Uuid::description's text, written in place: compaction writes one per line.
void appendUuid(std::string& out, const Uuid& uuid) {
    static constexpr char digits[] = "0123456789ABCDEF";
    char text[36];
    std::size_t at = 0;
    const auto& bytes = uuid.bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text[at++] = '-';
        }
        text[at++] = digits[bytes[i] >> 4];
        text[at++] = digits[bytes[i] & 0x0F];
    }
    out.append(text, sizeof text);
}

// Uuid::parse's rules (36 characters, hyphens at 8, 13, 18 and 23, hex digits in either case) in
// one pass over a table: opening a ledger reads one id per line.
std::optional<Uuid> parseScanId(std::string_view text) {
    static constexpr auto values = [] {
        std::array<std::int8_t, 256> table{};
        table.fill(-1);
        for (int i = 0; i < 10; ++i) {
            table['0' + i] = static_cast<std::int8_t>(i);
        }
        for (int i = 0; i < 6; ++i) {
            table['a' + i] = table['A' + i] = static_cast<std::int8_t>(10 + i);
        }
        return table;
    }();
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        return std::nullopt;
    }
    std::array<std::uint8_t, 16> bytes{};
    std::size_t at = 0;
    for (std::uint8_t& byte : bytes) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            ++at;
        }
        int high = values[static_cast<unsigned char>(text[at])];
        int low = values[static_cast<unsigned char>(text[at + 1])];
        if ((high | low) < 0) {
            return std::nullopt;
        }
        byte = static_cast<std::uint8_t>(high << 4 | low);
        at += 2;
    }
    return Uuid(bytes);
}

// Reads a line straight from the parser's events, without building the JSON value: opening a
// ledger reads every line, and the value would be thrown away at once. Reads as decoding the
// value would: a repeated key counts with its last value, null is absent, and every known key
// must hold its kind of value.
class LineReader {
  public:
    using Json = WireJson;

    std::optional<FileScanLedger::Line> line() const {
        if (!complete_ || !device_ || isBroken(Key::device) || isBroken(Key::scan) ||
            isBroken(Key::decision) || isBroken(Key::remove) || isBroken(Key::handOver)) {
            return std::nullopt;
        }
        return FileScanLedger::Line{*device_, scan_, decision_, remove_, handOver_};
    }

    bool null() {
        return value([&](Key key) { clear(key); });
    }
    bool boolean(bool flag) {
        return value([&](Key key) {
            if (key == Key::remove) {
                remove_ = flag;
                broken(key) = false;
            } else if (key == Key::handOver) {
                handOver_ = flag;
                broken(key) = false;
            } else {
                invalid(key);
            }
        });
    }
    bool number_integer(Json::number_integer_t) {
        return value([&](Key key) { invalid(key); });
    }
    bool number_unsigned(Json::number_unsigned_t) {
        return value([&](Key key) { invalid(key); });
    }
    bool number_float(Json::number_float_t, const Json::string_t&) {
        return value([&](Key key) { invalid(key); });
    }
    bool binary(Json::binary_t&) { return false; }
    bool string(Json::string_t& text) {
        return value([&](Key key) { readString(key, text); });
    }

    bool start_object(std::size_t) {
        if (skipping_ > 0) {
            ++skipping_;
        } else if (depth_ == 0) {
            depth_ = 1;
        } else if (depth_ == 1 && pending_ == Key::decision) {
            depth_ = 2;
            for (Key field : {Key::result, Key::reason, Key::detail}) {
                clear(field);
            }
        } else {
            invalid(pending_);
            skipping_ = 1;
        }
        return true;
    }
    bool end_object() {
        if (skipping_ > 0) {
            --skipping_;
        } else if (depth_ == 2) {
            depth_ = 1;
            if (!result_ || isBroken(Key::result) || isBroken(Key::reason) || isBroken(Key::detail)) {
                invalid(Key::decision);
            } else {
                decision_ = ScanDecision{*result_, reason_, detail_};
                broken(Key::decision) = false;
            }
        } else {
            depth_ = 0;
            complete_ = true;
        }
        return true;
    }
    bool start_array(std::size_t) {
        if (depth_ == 0) {
            return false; // a line is an object
        }
        if (skipping_++ == 0) {
            invalid(pending_);
        }
        return true;
    }
    bool end_array() {
        --skipping_;
        return true;
    }
    bool key(Json::string_t& name) {
        if (skipping_ == 0) {
            pending_ = depth_ == 1 ? lineKey(name) : decisionKey(name);
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

  private:
    enum class Key { other, device, scan, decision, remove, handOver, result, reason, detail };

    static Key lineKey(std::string_view name) {
        if (name == "device") {
            return Key::device;
        }
        if (name == "scan") {
            return Key::scan;
        }
        if (name == "decision") {
            return Key::decision;
        }
        if (name == "remove") {
            return Key::remove;
        }
        return name == "handover" ? Key::handOver : Key::other;
    }
    static Key decisionKey(std::string_view name) {
        if (name == "result") {
            return Key::result;
        }
        if (name == "reason") {
            return Key::reason;
        }
        return name == "detail" ? Key::detail : Key::other;
    }

    // A scalar: the value of the pending key, unless it sits inside a skipped value. A scalar
    // outside any object is not a line.
    template <typename Apply> bool value(Apply apply) {
        if (depth_ == 0) {
            return false;
        }
        if (skipping_ == 0) {
            apply(pending_);
        }
        return true;
    }

    void readString(Key key, std::string& text) {
        broken(key) = false;
        switch (key) {
        case Key::device:
            device_ = std::move(text);
            break;
        case Key::scan:
            scan_ = parseScanId(text);
            broken(key) = !scan_;
            break;
        case Key::result:
            result_ = fromRawValue<AckResult>(text);
            broken(key) = !result_;
            break;
        case Key::reason:
            reason_ = fromRawValue<AckReason>(text); // a reason this side does not know is absent
            break;
        case Key::detail:
            detail_ = std::move(text);
            break;
        default:
            invalid(key);
        }
    }

    void clear(Key key) {
        broken(key) = false;
        switch (key) {
        case Key::device:
            device_.reset();
            break;
        case Key::scan:
            scan_.reset();
            break;
        case Key::decision:
            decision_.reset();
            break;
        case Key::remove:
            remove_.reset();
            break;
        case Key::handOver:
            handOver_.reset();
            break;
        case Key::result:
            result_.reset();
            break;
        case Key::reason:
            reason_.reset();
            break;
        case Key::detail:
            detail_.reset();
            break;
        case Key::other:
            break;
        }
    }

    // A known key with a value of the wrong kind; a later repetition of the key may still mend it.
    void invalid(Key key) {
        clear(key);
        broken(key) = true;
    }

    bool& broken(Key key) { return broken_[static_cast<std::size_t>(key)]; }
    bool isBroken(Key key) const { return broken_[static_cast<std::size_t>(key)]; }

    int depth_ = 0;    // 1 inside the line, 2 inside its decision
    int skipping_ = 0; // nesting inside a value that is ignored or of the wrong kind
    Key pending_ = Key::other;
    bool complete_ = false;

    std::optional<std::string> device_;
    std::optional<Uuid> scan_;
    std::optional<ScanDecision> decision_;
    std::optional<bool> remove_;
    std::optional<bool> handOver_;
    std::optional<AckResult> result_;
    std::optional<AckReason> reason_;
    std::optional<std::string> detail_;
    std::array<bool, 9> broken_{}; // by Key
};

} // namespace

std::optional<FileScanLedger::Line> FileScanLedger::Line::decode(std::string_view text) {
    LineReader reader;
    if (!WireJson::sax_parse(text.begin(), text.end(), &reader)) {
        return std::nullopt;
    }
    return reader.line();
}

// The decision as ScanDecision::toJson writes it.
void FileScanLedger::Line::appendRecord(std::string& out, std::string_view device, const Uuid& scan,
                                        const ScanDecision& decision) {
    out += "{\"device\":";
    appendString(out, device);
    out += ",\"scan\":\"";
    appendUuid(out, scan);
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

void FileScanLedger::Line::appendRemoval(std::string& out, std::string_view device) {
    out += "{\"device\":";
    appendString(out, device);
    out += ",\"remove\":true}\n";
}

void FileScanLedger::Line::appendHandOver(std::string& out, std::string_view device, const Uuid& scan,
                                          bool standing) {
    out += "{\"device\":";
    appendString(out, device);
    out += ",\"scan\":\"";
    appendUuid(out, scan);
    out += standing ? "\",\"handover\":true}\n" : "\",\"handover\":false}\n";
}

// ---- opening ----

FileScanLedger::FileScanLedger(std::filesystem::path directory, std::int64_t capacityPerDevice)
    : FileScanLedger(std::move(directory), capacityPerDevice, defaultCompactionThreshold) {}

FileScanLedger::FileScanLedger(std::filesystem::path directory, std::int64_t capacityPerDevice,
                               std::int64_t compactionThreshold, std::shared_ptr<FileSystem> fileSystem)
    : fileSystem_(std::move(fileSystem)), directory_(std::move(directory)),
      compactionThreshold_(std::max<std::int64_t>(compactionThreshold, 1)), folder_(openFolder()),
      state_(State{load(capacityPerDevice), Descriptor(), 0, {}, false}) {
    // Every start writes a fresh snapshot and empties the journal.
    state_.withLock([&](State& state) { compact(state); });
}

FileScanLedger::~FileScanLedger() = default;

FileScanLedger::Descriptor FileScanLedger::openFolder() const {
    FileSystem& fs = *fileSystem_;
    makeFolders(fs, directory_);

    Descriptor folder(fs, fs.open(directory_, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        struct stat status {};
        if (fs.lstat(directory_, status) == 0 && S_ISLNK(status.st_mode)) {
            throw posixError(-ELOOP, "the ledger folder " + quoted(directory_) + " is a symbolic link");
        }
        throw posixError(folder.get(), "could not open the ledger folder " + quoted(directory_));
    }

    struct stat status {};
    if (int failed = fs.fstat(folder.get(), status); failed != 0) {
        throw posixError(failed, "could not read the status of the ledger folder " + quoted(directory_));
    }
    if (status.st_uid != fs.userId()) {
        throw posixError(-EPERM, "the ledger folder " + quoted(directory_) +
                                     " belongs to another user (uid " + std::to_string(status.st_uid) + ")");
    }
    if (int failed = fs.fchmod(folder.get(), folderMode); failed != 0) {
        throw posixError(failed, "could not set the permissions of the ledger folder " + quoted(directory_));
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

// A missing file counts as empty, and so does a link or a FIFO in its place, which is none of
// ours: the next compaction puts a file there. A file of ours that cannot be read fails the start
// and is kept as it is, for compaction would write the snapshot from what was not read.
std::int64_t FileScanLedger::readLines(std::string_view name, LedgerBook& book) const {
    FileSystem& fs = *fileSystem_;
    const auto cannotRead = [&](long result, bool regularFile = true) {
        return UnreadableLedgerFile(result < 0 ? static_cast<int>(-result) : EIO, directory_ / name,
                                    regularFile, "could not read " + named(name));
    };
    // Non-blocking: a FIFO in the file's place must not hold up the start.
    Descriptor file(
        fs, fs.openat(folder_.get(), std::string(name), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() == -ENOENT || file.get() == -ELOOP) {
        return 0;
    }
    if (!file) {
        throw cannotRead(file.get(), file.get() != -ENXIO && file.get() != -EISDIR); // ENXIO: a socket
    }
    std::string bytes;
    struct stat status {};
    if (int failed = fs.fstat(file.get(), status); failed != 0) {
        throw cannotRead(failed);
    }
    if (S_ISFIFO(status.st_mode)) {
        return 0;
    }
    if (!S_ISREG(status.st_mode)) {
        // A folder or a device: reading it fails or never ends.
        throw cannotRead(S_ISDIR(status.st_mode) ? -EISDIR : -EINVAL, false);
    }
    bytes.reserve(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)));
    if (int failed = fs.readAll(file.get(), bytes); failed != 0) {
        throw cannotRead(failed);
    }

    std::int64_t unreadable = 0;
    std::string_view rest = bytes;
    while (!rest.empty()) {
        std::size_t end = rest.find('\n');
        std::string_view piece = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (piece.empty()) {
            continue;
        }
        std::optional<Line> line = Line::decode(piece);
        if (line && line->remove == true) {
            book.forget(line->device);
        } else if (line && line->scan && line->decision) {
            book.record(line->device, *line->scan, std::move(*line->decision));
        } else if (line && line->scan && line->handOver == true) {
            book.noteHandOver(line->device, *line->scan);
        } else if (line && line->scan && line->handOver == false) {
            book.withdrawHandOver(line->device, *line->scan);
        } else {
            ++unreadable; // a kind of line a newer version may write lands here too
        }
    }
    return unreadable;
}

std::string FileScanLedger::named(std::string_view name) const {
    return quoted(directory_ / name);
}

FileScanLedger::Descriptor FileScanLedger::openFile(std::string_view name, int flags) const {
    FileSystem& fs = *fileSystem_;
    // Non-blocking: a FIFO in the file's place fails the open rather than hold it up.
    Descriptor file(fs, fs.openat(folder_.get(), std::string(name),
                                  flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, fileMode));
    if (!file) {
        throw posixError(file.get(), "could not open " + named(name));
    }
    // A file that already existed keeps its old mode through open; tighten it.
    if (int failed = fs.fchmod(file.get(), fileMode); failed != 0) {
        throw posixError(failed, "could not set the permissions of " + named(name));
    }
    return file;
}

// ---- changes ----

std::optional<ScanDecision> FileScanLedger::decision(std::string_view deviceKey, const Uuid& scanId) {
    return state_.withLock([&](const State& state) { return state.book.lookup(deviceKey, scanId); });
}

void FileScanLedger::record(std::string_view deviceKey, const Uuid& scanId, const ScanDecision& decision) {
    std::string line;
    Line::appendRecord(line, deviceKey, scanId, decision);
    state_.withLock([&](State& state) {
        if (const ScanDecision* kept = state.book.find(deviceKey, scanId); kept && *kept == decision) {
            return; // kept already, say before the log entry that held it was cleared
        }
        // A synced note already keeps the scan from reaching the app again, so its decision is
        // written but not waited for: a scan pays for one sync, as it did before notes. Until a
        // later sync, the note is settled only by the scan's log entry; keepDecisions syncs it
        // before that entry may go.
        // After a failed write or sync the note may not be on disk to guard the scan: then the
        // decision is synced before the phone hears it.
        const bool settlesNote = state.book.handedOver(deviceKey, scanId);
        state.book.record(deviceKey, scanId, decision);
        appendDecision(state, deviceKey, scanId, line, !settlesNote || state.lostWrites);
        if (settlesNote) {
            state.unsynced.emplace_back(deviceKey, scanId);
        }
        compactIfDue(state);
    });
}

void FileScanLedger::forget(std::string_view deviceKey) {
    std::string line;
    Line::appendRemoval(line, deviceKey);
    state_.withLock([&](State& state) {
        state.book.forget(deviceKey);
        append(state, line);
        compactIfDue(state);
    });
}

void FileScanLedger::noteHandOver(std::string_view deviceKey, const Uuid& scanId) {
    std::string line;
    Line::appendHandOver(line, deviceKey, scanId, true);
    state_.withLock([&](State& state) {
        if (state.book.handedOver(deviceKey, scanId) || state.book.find(deviceKey, scanId)) {
            return; // noted already, or settled by a decision
        }
        state.book.noteHandOver(deviceKey, scanId);
        try {
            append(state, line);
        } catch (const std::system_error&) {
            state.lostWrites = true; // the book holds a note the disk may not
            throw;
        }
        compactIfDue(state);
    });
}

bool FileScanLedger::handedOver(std::string_view deviceKey, const Uuid& scanId) {
    return state_.withLock([&](const State& state) { return state.book.handedOver(deviceKey, scanId); });
}

std::vector<FileScanLedger::HandOver> FileScanLedger::handOvers() {
    return state_.withLock([](const State& state) {
        std::vector<HandOver> notes;
        state.book.forEachHandOver([&](std::string_view deviceKey, const Uuid& scanId) {
            notes.push_back(HandOver{std::string(deviceKey), scanId});
        });
        return notes;
    });
}

void FileScanLedger::withdrawHandOver(std::string_view deviceKey, const Uuid& scanId) {
    std::string line;
    Line::appendHandOver(line, deviceKey, scanId, false);
    state_.withLock([&](State& state) {
        if (!state.book.handedOver(deviceKey, scanId)) {
            return;
        }
        state.book.withdrawHandOver(deviceKey, scanId);
        append(state, line);
        compactIfDue(state);
    });
}

// Each decision settling a note is appended unsynced, then the journal is synced once: a power
// cut before that sync leaves the notes standing, which the log entries still settle, for they
// go only after this returns. Where a sync or a write of the journal failed, its lines may never
// reach the disk: the snapshot is written again from memory instead.
void FileScanLedger::keepDecisions(std::span<const KeptDecision> scans) {
    state_.withLock([&](State& state) {
        bool due = false;
        bool rewrite = false;
        for (const KeptDecision& scan : scans) {
            if (state.book.handedOver(scan.deviceKey, scan.scanId)) {
                // Still in the app's hands when its entry was made; its own record, when it
                // comes, finds this one and writes nothing.
                std::string line;
                Line::appendRecord(line, scan.deviceKey, scan.scanId, scan.decision);
                state.book.record(scan.deviceKey, scan.scanId, scan.decision);
                try {
                    appendDecision(state, scan.deviceKey, scan.scanId, line, false);
                    state.unsynced.emplace_back(scan.deviceKey, scan.scanId);
                } catch (const std::system_error&) {
                    rewrite = true;
                }
            }
            due = due || std::any_of(state.unsynced.begin(), state.unsynced.end(), [&](const auto& written) {
                      return written.second == scan.scanId && written.first == scan.deviceKey;
                  });
        }
        // The lines still unsynced after a failed sync are the ones it may have lost.
        rewrite = rewrite || (due && state.lostWrites);
        if (!rewrite && due) {
            if (fileSystem_->fsync(state.journal.get()) == 0) {
                state.unsynced.clear();
            } else {
                state.lostWrites = true;
                rewrite = true;
            }
        }
        if (rewrite) {
            compact(state);
        } else {
            compactIfDue(state);
        }
    });
}

// The line is written, then synced unless it settles a standing note (the note's synced line
// already keeps the scan from the app). A power cut before the sync may lose the line or leave it
// torn, and a start drops a torn last line. A failed append cuts the journal back to where it
// ended, so no partial line is left behind.
void FileScanLedger::append(State& state, std::string_view line, bool sync) const {
    if (sync && state.lostWrites) {
        // After a failed write or sync, earlier lines may be missing from the disk while later
        // ones reach it, and a start stops reading at the gap. A line that must last goes into a
        // new snapshot instead: the book holds it already.
        compact(state);
        return;
    }
    FileSystem& fs = *fileSystem_;
    const int fd = state.journal.get();
    const off_t end = fs.lseek(fd, 0, SEEK_END);
    if (end < 0) {
        throw posixError(end, "could not append to the ledger journal " + named(journalName));
    }
    if (long failed = writeAll(fs, fd, line)) {
        fs.ftruncate(fd, end);
        throw posixError(failed, "could not append to the ledger journal " + named(journalName));
    }
    if (int failed = sync ? fs.fsync(fd) : 0) {
        state.lostWrites = true;
        fs.ftruncate(fd, end);
        throw posixError(failed, "could not flush the ledger journal " + named(journalName));
    }
    if (sync && !state.lostWrites) {
        state.unsynced.clear();
    }
    ++state.journalRecords;
}

// A decision the book holds but the journal may not: its write failed (a full disk, EIO, a short
// write cut back) or its sync did. It counts as written unsynced with its lines lost, so that
// before its log entry may go, keepDecisions writes the snapshot again with it.
void FileScanLedger::appendDecision(State& state, std::string_view deviceKey, const Uuid& scanId,
                                    std::string_view line, bool sync) const {
    try {
        append(state, line, sync);
    } catch (const std::system_error&) {
        state.unsynced.emplace_back(deviceKey, scanId);
        state.lostWrites = true;
        throw;
    }
}

void FileScanLedger::compactIfDue(State& state) const {
    if (state.journalRecords < compactionThreshold_) {
        return;
    }
    try {
        compact(state);
    } catch (const std::exception& error) {
        // The change itself is safe in the journal; try again after another threshold of changes.
        state.journalRecords = 0;
        const auto* system = dynamic_cast<const std::system_error*>(&error);
        ledgerLogger().error(std::string("ledger compaction failed: ") + error.what() + " (code " +
                             std::to_string(system ? system->code().value() : 0) + ")");
    }
}

// The order of writes and syncs, and what a power cut at each step leaves:
// 1. the next snapshot is written to the temporary file and synced: the old snapshot and the
//    journal still hold everything;
// 2. it is renamed over the snapshot: either snapshot, with the whole journal, holds everything;
// 3. the folder is synced: the new snapshot is the one a start reads. A failure here stops the
//    compaction, for the journal must outlive a rename that may be undone;
// 4. the journal is emptied (made, at the first start) and synced, then the folder again, so a
//    journal made here keeps the lines appended to it later.
void FileScanLedger::compact(State& state) const {
    FileSystem& fs = *fileSystem_;
    {
        Descriptor temporary = openFile(temporarySnapshotName, O_WRONLY | O_CREAT | O_TRUNC);
        // Written in pieces: the whole snapshot in one buffer is megabytes at full capacity, which
        // the allocator keeps in the process after it is freed.
        std::string piece;
        piece.reserve(snapshotPieceSize + 1024);
        long failure = 0;
        const auto write = [&] {
            if (failure == 0) {
                failure = writeAll(fs, temporary.get(), piece);
            }
            piece.clear();
        };
        state.book.forEachEntry([&](std::string_view device, const Uuid& scan, const ScanDecision& decision) {
            Line::appendRecord(piece, device, scan, decision);
            if (piece.size() >= snapshotPieceSize) {
                write();
            }
        });
        state.book.forEachHandOver([&](std::string_view device, const Uuid& scan) {
            Line::appendHandOver(piece, device, scan, true);
            if (piece.size() >= snapshotPieceSize) {
                write();
            }
        });
        write();
        if (failure != 0) {
            throw posixError(failure, "could not write " + named(temporarySnapshotName));
        }
        if (int failed = fs.fsync(temporary.get()); failed != 0) {
            throw posixError(failed, "could not flush " + named(temporarySnapshotName));
        }
    }
    const std::string snapshotPath(snapshotName);
    if (int failed =
            fs.renameat(folder_.get(), std::string(temporarySnapshotName), folder_.get(), snapshotPath);
        failed != 0) {
        throw posixError(failed, "could not rename " + named(temporarySnapshotName) + " to " + snapshotPath);
    }
    if (int failed = fs.fsync(folder_.get()); failed != 0) {
        throw posixError(failed, "could not flush the ledger folder " + quoted(directory_));
    }
    // The snapshot a start reads holds every decision.
    state.unsynced.clear();
    state.lostWrites = false;

    state.journal = openFile(journalName, O_WRONLY | O_APPEND | O_CREAT | O_TRUNC);
    state.journalRecords = 0;
    if (int failed = fs.fsync(state.journal.get()); failed != 0) {
        throw posixError(failed, "could not flush " + named(journalName));
    }
    if (int failed = fs.fsync(folder_.get()); failed != 0) {
        throw posixError(failed, "could not flush the ledger folder " + quoted(directory_));
    }
}

} // namespace vantorel
