#pragma once

#include "core/base/FileSystem.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::testing {

// A disk in memory behind the file-system seam: regular files, folders, FIFOs and symbolic
// links, with modes, owners and read-only mounts; descriptors with offsets and O_APPEND.
//
// It keeps what a power cut may take back: for each file, what was synced and the writes and
// truncations since; for each folder, the entries synced and the ones created, renamed or
// removed since (an fsync of the folder makes them durable). A failed sync loses what it was to
// write, as Linux does: the page cache still shows the bytes, but the disk only gets them if they
// are written again. Modes and owners count as durable at once.
//
// Every call is recorded; any call can be made to fail by rule. Changes made through the staging
// calls (writeFile, makeDirectories, ...) are neither recorded nor subject to faults, and are
// durable at once. Permissions are checked as for an ordinary user: the owner's bits for the
// user's files, the others' bits for the rest. Descriptors count from 1000, so that a real system
// call on one fails. Safe to call from several threads.
class SimulatedFileSystem final : public FileSystem {
  public:
    enum class Call {
        open,
        close,
        read,
        pread,
        write,
        lseek,
        ftruncate,
        fsync,
        fdatasync,
        fstat,
        fchmod,
        stat,
        lstat,
        chmod,
        mkdir,
        unlink,
        rename,
        list,
        // Matches, in a fault, any call that changes the disk: an open that writes or creates,
        // write, ftruncate, the syncs, fchmod, chmod, mkdir, unlink and rename.
        anyChange,
    };
    static const char* name(Call call);

    struct Operation {
        std::size_t index = 0; // from 1, in the order the calls took effect
        Call call = Call::open;
        // The path named, made whole against the folder of an openat or renameat; for a call on a
        // descriptor, the path it was opened with.
        std::string path;
        long result = 0;
        int flags = 0;         // open's flags, rename's
        std::size_t bytes = 0; // asked for by read, pread and write
        std::string to;        // rename's target

        bool writes() const; // an open that may change the file: for writing, creating or truncating
        std::string describe() const;
    };

    // One call failing by rule.
    struct Fault {
        Call call = Call::open;
        // The whole path, or a name without '/' that matches any path ending in it; empty: any.
        // A rename matches by either of its paths.
        std::string path;
        // The errno; 0 makes a read or write move nothing and return 0.
        int error = EIO;
        int after = 0;       // matching calls that go through first
        bool always = false; // every matching call from then on, not only one
        // A write that writes half its bytes and returns their count; the next matching write
        // fails with `error`.
        bool shortWrite = false;

        std::string describe() const;
    };

    // The disk as it stood at one moment: opaque, cheap to keep (it shares what did not change).
    struct Image;
    struct Moment {
        std::size_t operation = 0; // the call after which the disk stood so; 0 before any
        std::size_t through = 0;   // the last call before the disk changed again
        std::string call;          // that call, described
        std::shared_ptr<const Image> image;
    };
    // A state a power cut may leave: all of it is durable on the disk restored from it.
    struct PowerCut {
        std::string variant; // "all lost", "all kept", "<path> torn", ...
        std::shared_ptr<const Image> image;
        std::string fingerprint; // equal for equal disks
    };

    SimulatedFileSystem();
    ~SimulatedFileSystem() override;
    SimulatedFileSystem(const SimulatedFileSystem&) = delete;
    SimulatedFileSystem& operator=(const SimulatedFileSystem&) = delete;

    // FileSystem
    int openat(int folder, const std::string& path, int flags, mode_t mode = 0) override;
    int close(int fd) override;
    ssize_t read(int fd, void* buffer, std::size_t count) override;
    ssize_t pread(int fd, void* buffer, std::size_t count, off_t offset) override;
    ssize_t write(int fd, const void* data, std::size_t count) override;
    off_t lseek(int fd, off_t offset, int whence) override;
    int ftruncate(int fd, off_t length) override;
    int fsync(int fd) override;
    int fdatasync(int fd) override;
    int fstat(int fd, struct stat& status) override;
    int fchmod(int fd, mode_t mode) override;
    int stat(const std::string& path, struct stat& status) override;
    int lstat(const std::string& path, struct stat& status) override;
    int chmod(const std::string& path, mode_t mode) override;
    int mkdir(const std::string& path, mode_t mode) override;
    int unlink(const std::string& path) override;
    int renameat(int fromFolder, const std::string& from, int toFolder, const std::string& to,
                 unsigned flags = 0) override;
    int list(const std::string& path, std::vector<std::string>& names) override;
    uid_t userId() override;

    // Staging: paths are absolute; missing parents are made (0700).
    void makeDirectories(const std::string& path, mode_t mode = 0700);
    // Replaces what stands there.
    void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0600);
    void symlink(const std::string& target, const std::string& path);
    void mkfifo(const std::string& path, mode_t mode = 0600);
    // With everything in it; nothing when missing.
    void remove(const std::string& path);
    void setMode(const std::string& path, mode_t mode);
    void setOwner(const std::string& path, uid_t owner);
    void setUserId(uid_t user);
    // A folder mounted read-only: changes at or under it fail with EROFS.
    void setReadOnly(const std::string& path, bool readOnly);

    // Inspection, neither recorded nor faulted. Links are not followed.
    std::optional<std::string> contents(const std::string& path) const;
    bool present(const std::string& path) const;
    mode_t permissions(const std::string& path) const; // 0 when missing
    // Every path under `root`, sorted; a folder's ends with '/', a link's with " -> target".
    std::vector<std::string> tree(const std::string& root = "/") const;

    // Faults
    void inject(Fault fault);
    // A slow disk: matching calls take effect at once but return `by` later, the disk free
    // meanwhile for other threads' calls (which a sync that has taken effect does not carry).
    void slowDown(Call call, const std::string& path, std::chrono::milliseconds by);
    // Both kinds.
    void clearFaults();

    // The record
    std::vector<Operation> operations() const;
    std::size_t operationCount() const;
    // Calls matching as a fault would.
    int count(Call call, const std::string& path) const;
    // Opens that would have blocked for ever (a FIFO opened without O_NONBLOCK); such an open
    // fails with EDEADLK here.
    std::vector<std::string> hangs() const;

    // Keeps the disk as it stands now and after every call that changes it, until stopRecording.
    void startRecording();
    std::vector<Moment> stopRecording();

    // How many ways a power cut is taken to fall.
    enum class Cuts {
        // Bounded per file: a file's unsynced writes in every subset when there are at most 3,
        // else each lost alone, only the first kept, only the last kept; its last write torn.
        representative,
        // Every subset up to 8 writes, and each write torn with the later ones lost.
        every,
    };

    // The states a power cut at that moment may leave, without repeats: what was synced, plus
    // for what was not: nothing of it; all of it; every file's bytes lost but every name kept;
    // each file alone with some of its unsynced writes reaching the disk (in any order: what a
    // lost write never put there reads as NUL) or its last write torn (in half, at a line end,
    // at a 512-byte sector bound) or nothing of its unsynced writes; each folder alone with its
    // unsynced entries undone. Combinations of partial losses in more than one place are left out.
    static std::vector<PowerCut> powerCuts(const Moment& moment, Cuts cuts = Cuts::representative);
    // A fresh disk holding that state; the user and read-only mounts carry over, faults do not.
    static std::shared_ptr<SimulatedFileSystem> restore(const PowerCut& cut);
    // The disk a power cut now leaves when nothing unsynced survives.
    std::shared_ptr<SimulatedFileSystem> afterPowerCut() const;
    // The power cuts a cut now may leave.
    std::vector<PowerCut> powerCutsNow(Cuts cuts = Cuts::representative) const;

  private:
    struct State;

    template <typename Act> long perform(Operation operation, Act act);
    template <typename Act> long performOn(Call call, int fd, std::size_t bytes, Act act);
    long readAt(Call call, int fd, void* buffer, std::size_t count, std::optional<off_t> at);
    int sync(Call call, int fd);
    int statusOf(Call call, const std::string& path, struct stat& status);

    std::unique_ptr<State> state_;
    mutable std::mutex mutex_;
};

} // namespace vantorel::testing
