#include "app/history/StateStore.h"

#include "app/history/StateDocument.h"
#include "app/history/WholeFile.h"
#include "app/runtime/PosixError.h"
#include "app/runtime/SecureFile.h"
#include "core/base/DecodingError.h"
#include "core/base/Log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_set>
#include <utility>

namespace vantorel {
namespace {

const Logger& logger() {
    static const Logger persistence("dev.uzuvazi.vidurido.mac", "persistence");
    return persistence;
}

std::string withCode(const std::string& message, const std::string& description, long code) {
    return message + description + " (code " + std::to_string(code) + ")";
}

// The codes the platform's decoder reports: a missing value 4865, anything else 4864.
long decodingErrorCode(const DecodingError& error) {
    return error.kind() == DecodingError::Kind::keyNotFound ||
                   error.kind() == DecodingError::Kind::valueNotFound
               ? 4865
               : 4864;
}
constexpr long unsupportedVersionCode = 259;

std::string errnoDescription(int number) {
    return std::strerror(knownErrnoOrEIO(number));
}

} // namespace

StateStore::StateStore(std::filesystem::path url, std::chrono::milliseconds debounce,
                       std::shared_ptr<QueueTimeline> timeline, WallClock now, ScanJournal::Options journal,
                       std::shared_ptr<FileSystem> fileSystem)
    : url_(std::move(url)), fileSystem_(std::move(fileSystem)), debounce_(debounce), now_(std::move(now)),
      journal_(journalFile(url_), std::move(journal), fileSystem_), queue_(queueLabel, std::move(timeline)) {}

std::filesystem::path StateStore::journalFile(const std::filesystem::path& stateFile) {
    return stateFile.parent_path() / "state.journal";
}

std::string StateStore::encode(const PersistedState& state) {
    return StateDocument::encode(state);
}

PersistedState StateStore::load(const TimeZone& zone, std::vector<JournaledEntry>* journaledOut,
                                bool heldSave) {
    // Left by a kill in the middle of a save; nothing writes either file yet.
    for (const std::filesystem::path& file :
         {url_, journal_.file(), ScanJournal::owedRowsFile(journal_.file())}) {
        if (const std::size_t removed = SecureFile::removeLeftoverTemporaries(file, *fileSystem_)) {
            logger().notice("removed " + std::to_string(removed) +
                            (removed == 1 ? " temporary file" : " temporary files") + " a stopped save left beside " +
                            file.filename().string());
        }
    }
    PersistedState state = loadDocument();
    const std::vector<std::string> cleared = state.clearedJournalCopies.value_or(std::vector<std::string>());
    std::vector<JournaledEntry> journaled = journal_.recover(cleared);
    // Still cleared, those still set aside; the rest are read now, or gone.
    std::vector<std::string> stillCleared;
    for (const std::string& mark : journal_.copiesAside()) {
        if (std::find(cleared.begin(), cleared.end(), mark) != cleared.end()) {
            stillCleared.push_back(mark);
        }
    }
    state.clearedJournalCopies.reset();
    pending_.withLock([&](Pending& pending) {
        pending.logSize = state.log.size();
        pending.clearedCopies = stillCleared;
    });
    if (journaled.empty()) {
        return state;
    }
    // Saved already when the app stopped between the save and the journal's trim: the document
    // names what it accounts for, even entries a Clear Log or the log's limit has let go since.
    std::unordered_set<Uuid> saved;
    for (const LogEntry& entry : state.log) {
        saved.insert(entry.id);
    }
    if (state.journaled) {
        saved.insert(state.journaled->begin(), state.journaled->end());
    }
    // A document of an older version names nothing: a full log of one has let go of entries
    // older than its oldest, and such an entry is taken as saved before.
    const std::optional<double> oldestKept =
        !state.journaled && state.log.size() >= PersistedState::maxLogEntries
            ? std::optional(state.log.back().date)
            : std::nullopt;
    std::vector<Uuid> folded;
    std::size_t replayed = 0;
    for (const JournaledEntry& line : journaled) {
        const LogEntry& entry = line.entry;
        folded.push_back(entry.id);
        if (!saved.contains(entry.id) && !line.cleared && !(oldestKept && entry.date < *oldestKept)) {
            if (state.log.size() >= PersistedState::maxLogEntries) {
                droppedAtLoad_.push_back(state.log.back());
            }
            state.record(entry, zone);
            ++replayed;
        }
    }
    if (replayed > 0) {
        logger().notice("recovered " + std::to_string(replayed) +
                        (replayed == 1 ? " scan log entry" : " scan log entries") + " from the journal");
    }
    pending_.withLock([&](Pending& pending) {
        pending.state = state;
        pending.folded = std::move(folded);
        pending.scheduled = true;
        pending.logSize = state.log.size();
    });
    // Folded back cleared: their copies are gone and their lines back in the journal, so until a
    // document names them, a kill would bring them back to the log.
    const bool foldedCleared = std::any_of(journaled.begin(), journaled.end(),
                                    [](const JournaledEntry& line) { return line.cleared; });
    heldSave_ = foldedCleared ? HeldSave::now : HeldSave::debounced;
    if (!heldSave) {
        releaseLoadSave();
    }
    if (journaledOut) {
        *journaledOut = std::move(journaled);
    }
    return state;
}

std::vector<LogEntry> StateStore::takeDroppedAtLoad() {
    return std::exchange(droppedAtLoad_, {});
}

void StateStore::releaseLoadSave() {
    switch (heldSave_.exchange(HeldSave::none)) {
    case HeldSave::now:
        flush();
        break;
    case HeldSave::debounced:
        scheduleSave(debounce_);
        break;
    case HeldSave::none:
        break;
    }
}

PersistedState StateStore::loadDocument() {
    int error = 0;
    const std::optional<std::string> bytes = readWholeFile(*fileSystem_, url_, error);
    if (!bytes) {
        // Only a file that is not there means "no history yet". A file that could not be read
        // may hold all of it: it stays, nothing is saved over it, and the entries of this run stay
        // in the journal until a start can read it. Anything else standing there would be
        // overwritten by the first save, so it goes aside like a damaged document.
        if (isNotAFile(error)) {
            moveAside("state.json unreadable, moving it aside: ", errnoDescription(error),
                      knownErrnoOrEIO(error));
        } else if (!isMissing(-error)) {
            unreadFile_ = knownErrnoOrEIO(error);
            logger().error(
                withCode("could not read state.json, keeping it as it is and this run's scan log in "
                         "the journal until it can be read: ",
                         errnoDescription(error), unreadFile_));
        }
        return PersistedState{};
    }
    PersistedState state;
    std::string ignored;
    try {
        state = StateDocument::decode(*bytes, &ignored);
    } catch (const DecodingError& decoding) {
        moveAside("state.json unreadable, moving it aside: ", decoding.what(), decodingErrorCode(decoding));
        return PersistedState{};
    } catch (const UnsupportedStateVersion& newer) {
        moveAside("state.json unreadable, moving it aside: ", newer.what(), unsupportedVersionCode);
        return PersistedState{};
    }
    if (!ignored.empty()) {
        logger().error(
            "state.json's list of journaled entries is damaged, replaying the journal without it: " +
            ignored);
    }
    if (state.log.size() > PersistedState::maxLogEntries) {
        state.log.resize(PersistedState::maxLogEntries);
    }
    return state;
}

void StateStore::moveAside(const char* reason, const std::string& description, long code) {
    logger().error(withCode(reason, description, code));
    if (!SecureFile::moveCorruptFileAside(url_, now_(), "corrupt", *fileSystem_)) {
        const int moveError = errno;
        damagedFileInPlace_ = true;
        logger().error(withCode("could not move state.json aside, not saving over it: ",
                                errnoDescription(moveError), knownErrnoOrEIO(moveError)));
    }
}

void StateStore::update(PersistedState state) {
    update(std::move(state), std::function<void()>());
}

void StateStore::update(PersistedState state, std::function<void()> first) {
    // Read before the lock: the journal's lock is never taken under it.
    const bool emptied = state.log.empty();
    const std::vector<std::string> aside = emptied ? journal_.copiesAside() : std::vector<std::string>();
    const bool wasScheduled = pending_.withLock([&](Pending& pending) {
        if (emptied && pending.logSize > 0) {
            for (const std::string& mark : aside) {
                if (std::find(pending.clearedCopies.begin(), pending.clearedCopies.end(), mark) ==
                    pending.clearedCopies.end()) {
                    pending.clearedCopies.push_back(mark);
                }
            }
        }
        pending.logSize = state.log.size();
        pending.state = std::move(state);
        if (first) {
            pending.first.push_back(std::move(first));
        }
        return std::exchange(pending.scheduled, true);
    });
    if (!wasScheduled) {
        scheduleSave(debounce_);
    }
}

void StateStore::update(PersistedState state, const Uuid& entryId) {
    update(std::move(state), entryId, std::function<void()>());
}

void StateStore::update(PersistedState state, const Uuid& entryId, std::function<void()> first) {
    const bool wasScheduled = pending_.withLock([&](Pending& pending) {
        pending.logSize = state.log.size();
        pending.state = std::move(state);
        pending.folded.push_back(entryId);
        if (first) {
            pending.first.push_back(std::move(first));
        }
        return std::exchange(pending.scheduled, true);
    });
    if (!wasScheduled) {
        scheduleSave(debounce_);
    }
}

void StateStore::journal(const LogEntry& entry, const std::optional<CSVRowPlace>& row) {
    journal_.append(entry, row);
}

void StateStore::scheduleSave(std::chrono::milliseconds delay) {
    // The queue is the store's last member: it never runs work after the store is gone.
    queue_.asyncAfter(delay, [this] { save(); });
}

void StateStore::flush() {
    queue_.sync([this] { save(); });
}

void StateStore::flushThen(std::function<void()> done) {
    queue_.async([this, done = std::move(done)] {
        save();
        done();
    });
}

bool StateStore::clearDamagedFile(std::string& description, long& code) {
    if (const int unread = unreadFile_) {
        code = unread;
        description = "state.json could not be read at the start: " + errnoDescription(unread);
        return false;
    }
    if (!damagedFileInPlace_) {
        return true;
    }
    struct stat info {};
    if (isMissing(fileSystem_->lstat(url_, info))) {
        damagedFileInPlace_ = false; // someone else took it away
        return true;
    }
    if (SecureFile::moveCorruptFileAside(url_, now_(), "corrupt", *fileSystem_)) {
        damagedFileInPlace_ = false;
        return true;
    }
    code = knownErrnoOrEIO(errno);
    description =
        "the unreadable state.json could not be moved aside: " + errnoDescription(static_cast<int>(code));
    return false;
}

void StateStore::save() {
    std::vector<Uuid> folded;
    std::vector<std::string> clearedCopies;
    std::vector<std::function<void()>> first;
    std::optional<PersistedState> copy = pending_.withLock([&](Pending& pending) {
        pending.scheduled = false;
        folded = std::exchange(pending.folded, {});
        first = std::exchange(pending.first, {});
        clearedCopies = pending.clearedCopies;
        return std::exchange(pending.state, std::nullopt);
    });
    // Outside the lock: the work may wait on others' locks, and updates must not wait for it.
    for (const std::function<void()>& work : first) {
        work();
    }
    if (!copy) {
        // Lines the last save kept for rows written since may go now.
        if (!untrimmed_.empty()) {
            settleJournal();
        }
        return;
    }
    std::string description;
    long code = 0;
    try {
        if (!clearDamagedFile(description, code)) {
            saveFailed(std::move(*copy), std::move(folded), description, code);
            return;
        }
        SecureFile::createPrivateDirectory(url_.parent_path(), *fileSystem_, SecureFile::Durability::durable);
        std::vector<Uuid> named = untrimmed_;
        named.insert(named.end(), folded.begin(), folded.end());
        copy->journaled = std::move(named);
        copy->clearedJournalCopies = clearedCopies.empty() ? std::nullopt : std::optional(clearedCopies);
        // Durable: the journal lets the entries it holds go once this returns.
        SecureFile::replaceAtomically(encode(*copy), url_, *fileSystem_, SecureFile::Durability::durable);
    } catch (const PosixError& failure) {
        saveFailed(std::move(*copy), std::move(folded), failure.code().message(), failure.number());
        return;
    } catch (const std::exception& failure) {
        saveFailed(std::move(*copy), std::move(folded), failure.what(), 0);
        return;
    }
    untrimmed_.insert(untrimmed_.end(), folded.begin(), folded.end());
    settleJournal();
    if (failedSaves_ > 0) {
        logger().notice("state.json saved again after " + std::to_string(failedSaves_) + " failed attempts");
        failedSaves_ = 0;
    }
}

void StateStore::settleJournal() {
    try {
        untrimmed_ = journal_.settle(untrimmed_);
    } catch (const std::exception& failure) {
        // The entries stay journaled; the next start finds them named by the document.
        logger().error("could not shorten the scan journal: " + std::string(failure.what()));
    }
}

void StateStore::saveFailed(PersistedState copy, std::vector<Uuid> folded, const std::string& description,
                            long code) {
    // Once per run of failures: a full disk would otherwise flood the log on every retry.
    if (failedSaves_ == 0) {
        logger().error(withCode("could not save state.json: ", description, code));
        if (const std::function<void()> handler = failureHandler_.load()) {
            handler();
        }
    }
    ++failedSaves_;
    const bool retry = pending_.withLock([&](Pending& pending) {
        if (!pending.state) {
            pending.state = std::move(copy); // a newer copy, when one came, supersedes this one
        }
        // A newer copy holds these too: they leave the journal with whichever is saved.
        pending.folded.insert(pending.folded.end(), folded.begin(), folded.end());
        return !std::exchange(pending.scheduled, true);
    });
    if (retry) {
        const int doublings = std::min(failedSaves_ - 1, 16);
        const auto delay = std::max(debounce_, std::chrono::milliseconds(100)) * (1LL << doublings);
        scheduleSave(std::min<std::chrono::milliseconds>(delay, maxRetryDelay));
    }
}

} // namespace vantorel
