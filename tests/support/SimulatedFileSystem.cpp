/*
 * Plays a POSIX file system in memory, with errors and power cuts on demand. A call takes the
 * lock, asks for a fault, acts on the Disk and is logged by finish(), which while recording also
 * keeps an image after a change. Files and folders hold a current and a durable state, and syncing
 * carries one over to the other. powerCuts() turns an image into the disks a cut could leave, and
 * restore() makes a file system of one. Images share nodes with the live disk, so changes must go
 * through Disk::edit(), which copies shared nodes.
 */
#include "support/SimulatedFileSystem.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <utility>

namespace vantorel::testing {
namespace {

using Bytes = std::shared_ptr<std::string>;

enum class Kind { file, folder, fifo, link };

// Compared with the depth of nested resolve() calls: a link to itself ends in ELOOP, while links
// side by side in one path do not add up.
constexpr int mostLinksFollowed = 40;
// Taken out of the mode by openat() and mkdir(), like a process umask: 0666 becomes 0644. Staging
// calls set their modes unmasked.
constexpr mode_t creationMask = 022;
// Writes since the last sync are kept one by one up to this many; older ones are folded into one.
constexpr std::size_t mostPendingChanges = 16;
constexpr std::size_t sectorSize = 512;
// A file's unsynced writes are kept in every subset up to this many, in quick cuts and in all.
constexpr std::size_t fewWrites = 3;
// Eight writes already give 254 subsets: 256 less the empty and the full one.
constexpr std::size_t mostWritesInEverySubset = 8;

// Contents are shared by pointer, so copying a Node does not copy its bytes.
Bytes bytesOf(std::string bytes) {
    return std::make_shared<std::string>(std::move(bytes));
}

// One change to a file's bytes that the disk may not have yet.
struct Change {
    enum class Kind { write, truncate, replace } kind = Kind::write;
    std::size_t offset = 0; // a write's place, a truncation's length
    Bytes bytes;            // a write's bytes, a replacement's whole content

    // `limit`: how many of a write's bytes land.
    void applyTo(std::string& content, std::size_t limit = std::string::npos) const {
        switch (kind) {
        case Kind::write: {
            const std::size_t count = std::min(limit, bytes->size());
            // A write past the end leaves NULs in the gap: "ab" with "xy" written at offset 4
            // becomes six bytes, the middle two NUL.
            if (content.size() < offset + count) {
                content.resize(offset + count, '\0');
            }
            content.replace(offset, count, *bytes, 0, count);
            break;
        }
        case Kind::truncate:
            // Works both ways: a longer length adds NULs, as ftruncate does.
            content.resize(offset, '\0');
            break;
        case Kind::replace:
            content = *bytes;
            break;
        }
    }
};

// An inode of some kind; fields that belong to another kind stay at their defaults. Disk::edit()
// copies it whole when an image shares it.
struct Node {
    Kind kind = Kind::file;
    ino_t inode = 0;
    mode_t mode = 0;
    uid_t owner = 0;
    bool readOnly = false; // a folder mounted read-only
    ino_t parent = 0;      // a folder's

    // A file: what reads return, what the disk holds, and the changes in between, oldest first.
    // A failed sync drops the changes but not the bytes read back.
    Bytes data = bytesOf("");
    // Starts as the same string as data, and becomes so again after a sync that wrote all of it.
    // change() copies data before altering it, so the durable bytes are not touched.
    Bytes durable = data;
    std::vector<Change> pending;

    // A folder: its entries now and as last synced.
    std::map<std::string, ino_t> entries;
    std::map<std::string, ino_t> durableEntries;

    std::string target; // a link's

    bool hasUnsyncedEntries() const { return entries != durableEntries; }

    // The bytes a power cut leaves: `changes` of the pending ones land, and of the last one that
    // lands only `limit` bytes when it is a write.
    std::string contentAfter(std::size_t changes, std::size_t limit = std::string::npos) const {
        // With 2 changes and a limit of 5, the first lands whole and of the second, if it is a
        // write, the first 5 bytes. A count past the end of the list means all of them.
        std::string content = *durable;
        for (std::size_t i = 0; i < changes && i < pending.size(); ++i) {
            pending[i].applyTo(content, i + 1 == changes ? limit : std::string::npos);
        }
        return content;
    }

    // The bytes a power cut leaves when the writes reach the disk out of order: only the writes
    // `lands` marks, and of write `torn` only `limit` bytes. Truncations and older writes folded
    // into one are metadata the journal keeps in order: they land. Bytes never written read NUL.
    std::string contentWith(const std::vector<bool>& lands, std::size_t torn, std::size_t limit) const {
        std::string content = *durable;
        for (std::size_t i = 0; i < pending.size(); ++i) {
            // `lands` is indexed by place in pending, not by number of the write, so it has to be
            // as long as pending.
            if (pending[i].kind != Change::Kind::write || lands[i]) {
                pending[i].applyTo(content, i == torn ? limit : std::string::npos);
            }
        }
        return content;
    }
};

// What resolve() found. Error 0 together with node 0 means that only the last name is missing:
// parent and name then say where it could be created.
struct Lookup {
    int error = 0;
    ino_t parent = 0;
    std::string name;
    ino_t node = 0; // 0: nothing by that name
};

// Tied to the inode, so it stays valid after a rename or an unlink. The path is the one it was
// opened by, and faults and the record go on using that one after a rename. readOnly is also fixed
// at the opening.
struct OpenFile {
    ino_t inode = 0;
    int flags = 0;
    std::size_t offset = 0;
    std::string path;
    bool readOnly = false;
};

// Empty parts and "." fall away while ".." stays for resolve() to follow: "/a//./b/../c/" gives a,
// b, .., c. When no further slash is found, `end` becomes the size and `at` passes it, which ends
// the loop.
std::vector<std::string> components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string part(path.substr(at, end - at));
        if (!part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        at = end + 1;
    }
    return parts;
}

// An absolute path ignores the folder, as with openat. The root is a case of its own so that the
// result does not start with two slashes.
std::string joined(const std::string& folder, const std::string& path) {
    if (path.starts_with('/')) {
        return path;
    }
    return folder == "/" ? "/" + path : folder + "/" + path;
}

// "/a/b" gives "/a"; "/a" gives "/", and so does a path without any slash.
std::string parentOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// Takes a call's result, which is an errno negated: -ENOENT gives "ENOENT". strerrorname_np is a
// GNU extension that returns null for a number it does not know, and then the number itself is
// shown.
std::string errorName(long result) {
    const char* known = result < 0 ? ::strerrorname_np(static_cast<int>(-result)) : nullptr;
    return known ? known : "errno " + std::to_string(-result);
}

// An empty pattern matches any path, and one without a slash the last name in any folder; one with
// a slash has to equal the path. So "log" matches "/d/log" but not "/d/old-log", and "d/log" does
// not match "/d/log".
bool pathMatches(const std::string& pattern, const std::string& path) {
    if (pattern.empty() || pattern == path) {
        return true;
    }
    return pattern.find('/') == std::string::npos && path.ends_with("/" + pattern);
}

// The disk and its descriptors. The caller holds the lock.
class Disk {
  public:
    // Unlinking erases names, not nodes: an open descriptor or a durable entry may still lead to a
    // node that no current name holds.
    std::map<ino_t, std::shared_ptr<Node>> nodes;
    ino_t root = 1;
    // Inode 0 is not given out, because Lookup and Choice use it for "none".
    ino_t nextInode = 2;
    uid_t user = 1000;
    std::uint64_t version = 0; // counts changes to what a power cut may leave

    Disk() {
        auto top = std::make_shared<Node>();
        top->kind = Kind::folder;
        top->inode = root;
        top->mode = 0755;
        top->owner = user;
        // The root is its own parent, so ".." at the top stays there and walks upwards have a
        // place to stop.
        top->parent = root;
        nodes.emplace(root, std::move(top));
    }

    const Node& node(ino_t inode) const { return *nodes.at(inode); }

    // Copies the node first when a kept image shares it.
    Node& edit(ino_t inode) {
        // Counted even if the caller then writes the value that was there; finish() tells by this
        // number whether the disk may have changed.
        ++version;
        std::shared_ptr<Node>& slot = nodes.at(inode);
        // A second owner means that an image holds this node. The disk goes on with a copy and the
        // image keeps the old one, so a reference taken from node() before this call may show the
        // state before the change.
        if (slot.use_count() > 1) {
            slot = std::make_shared<Node>(*slot);
        }
        return *slot;
    }

    // Makes the node but no name for it. The caller enters it in the folder, either in entries
    // alone, which leaves the name unsynced, or through place(), which makes it durable.
    ino_t make(Kind kind, mode_t mode, ino_t parent) {
        auto made = std::make_shared<Node>();
        made->kind = kind;
        made->inode = nextInode++;
        made->mode = mode & 07777;
        made->owner = user;
        made->parent = parent;
        const ino_t inode = made->inode;
        nodes.emplace(inode, std::move(made));
        ++version;
        return inode;
    }

    // `wanted` adds up 4 for reading, 2 for writing and 1 for searching, and all of them must be
    // granted. The owner is judged by the owner bits and anyone else by the last three; group bits
    // are not looked at and user 0 gets no exception. A mode of 0640 thus refuses another user
    // even reading.
    bool permits(const Node& item, int wanted) const {
        const int bits = static_cast<int>(item.owner == user ? (item.mode >> 6) & 7 : item.mode & 7);
        return (bits & wanted) == wanted;
    }

    bool readOnlyAt(ino_t folder) const {
        // A read-only mount covers all that lies below it, so this climbs to the root. It has to
        // begin at a folder, since renameat() keeps the parent right for folders only.
        for (ino_t at = folder;; at = node(at).parent) {
            if (node(at).readOnly) {
                return true;
            }
            if (at == root) {
                return false;
            }
        }
    }

    // `checked`: as the user sees it, with permissions; staging and inspection see everything.
    Lookup resolve(ino_t start, std::string_view path, bool followLast, bool checked = true,
                   int depth = 0) const {
        Lookup found;
        // An empty path names nothing, not the starting folder.
        if (path.empty()) {
            found.error = ENOENT;
            return found;
        }
        if (depth > mostLinksFollowed) {
            found.error = ELOOP;
            return found;
        }
        // A relative path starts at the folder given: that of openat's descriptor, or for a link's
        // target the folder the link is in.
        ino_t at = path.front() == '/' ? root : start;
        const std::vector<std::string> parts = components(path);
        // "/" or "." leaves no parts, and then the starting folder itself is the answer.
        if (parts.empty()) {
            return named(at);
        }
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const Node& folder = node(at);
            if (folder.kind != Kind::folder) {
                found.error = ENOTDIR;
                return found;
            }
            // Searching is needed in each folder passed through, also in the one that holds the
            // last name.
            if (checked && !permits(folder, 1)) {
                found.error = EACCES;
                return found;
            }
            const bool last = i + 1 == parts.size();
            // Follows the stored parent, not the text of the path, so ".." after a link to a
            // folder leads to the parent of the folder it points to.
            if (parts[i] == "..") {
                at = folder.parent;
                if (last) {
                    return named(at);
                }
                continue;
            }
            const auto entry = folder.entries.find(parts[i]);
            if (last) {
                found.parent = at;
                found.name = parts[i];
                found.node = entry == folder.entries.end() ? 0 : entry->second;
                // A dangling link followed here gives the place its target would have, with node
                // 0, so opening it with O_CREAT makes the target, as on Linux.
                if (found.node != 0 && followLast && node(found.node).kind == Kind::link) {
                    return resolve(at, node(found.node).target, true, checked, depth + 1);
                }
                return found;
            }
            if (entry == folder.entries.end()) {
                found.error = ENOENT;
                return found;
            }
            if (node(entry->second).kind == Kind::link) {
                // A link in the middle of a path is followed whatever followLast says. If its
                // target is missing the rest cannot be walked, hence ENOENT; if it is no folder,
                // the next round gives ENOTDIR.
                Lookup through = resolve(at, node(entry->second).target, true, checked, depth + 1);
                if (through.error != 0 || through.node == 0) {
                    found.error = through.error != 0 ? through.error : ENOENT;
                    return found;
                }
                at = through.node;
            } else {
                at = entry->second;
            }
        }
        return found;
    }

    // A folder reached by "/", "." or "..": found under its name in its parent.
    Lookup named(ino_t folder) const {
        Lookup found;
        found.node = folder;
        found.parent = node(folder).parent;
        // No entry holds the root, so its name stays empty while its node is set: mkdir of "/"
        // gives EEXIST.
        for (const auto& [name, inode] : node(found.parent).entries) {
            if (inode == folder) {
                found.name = name;
            }
        }
        return found;
    }

    void change(ino_t inode, Change made) {
        Node& file = edit(inode);
        // The node may be the disk's own by now while its bytes are still shared, with durable or
        // with an image's node. They are copied before being altered in place.
        if (file.data.use_count() > 1) {
            file.data = bytesOf(*file.data);
        }
        // Reads see the change at once; the copy put in pending is what the disk still lacks.
        made.applyTo(*file.data);
        file.pending.push_back(std::move(made));
        // With a limit of 16, the 17th change leaves two entries: the first 16 applied to the
        // durable bytes as one replacement, and the 17th. Writes inside the replacement are no
        // longer lost one by one, as contentWith() lets it land.
        if (file.pending.size() > mostPendingChanges) {
            // The older ones fold into one; the last keeps its own, to be torn.
            Change folded{Change::Kind::replace, 0, bytesOf(file.contentAfter(file.pending.size() - 1))};
            Change last = std::move(file.pending.back());
            file.pending = {std::move(folded), std::move(last)};
        }
    }

    // Carries the current state over to the durable one. A failed sync leaves a folder as it was,
    // but makes a file forget its pending changes.
    void sync(ino_t inode, bool failed) {
        const Node& current = node(inode);
        if (current.kind == Kind::folder) {
            if (!failed && current.hasUnsyncedEntries()) {
                std::set<ino_t> changed;
                // Both sides are walked so that added, removed and replaced names are all found.
                // For a name that now holds another inode, the new and the old one both go into
                // the set.
                for (const auto* side : {&current.entries, &current.durableEntries}) {
                    for (const auto& [name, item] : *side) {
                        const auto now = current.entries.find(name);
                        const auto synced = current.durableEntries.find(name);
                        if (now == current.entries.end() || synced == current.durableEntries.end() ||
                            now->second != synced->second) {
                            changed.insert(item);
                        }
                    }
                }
                Node& folder = edit(inode);
                folder.durableEntries = folder.entries;
                // A rename between folders is one change to the journal: its other half is
                // committed with this one.
                for (auto& [other, item] : nodes) {
                    if (other == inode || item->kind != Kind::folder || !item->hasUnsyncedEntries()) {
                        continue;
                    }
                    // Collected first and applied afterwards, because applying them alters
                    // durableEntries, one of the two maps being walked.
                    std::vector<std::pair<std::string, std::optional<ino_t>>> commits;
                    for (const auto* side : {&item->entries, &item->durableEntries}) {
                        for (const auto& [name, moved] : *side) {
                            const auto now = item->entries.find(name);
                            // Only names of the inodes just committed go along; other unsynced
                            // names of that folder stay unsynced. If /a/x was renamed to /b/x and
                            // /b is synced, x is also erased from the durable entries of /a.
                            if (changed.contains(moved)) {
                                commits.emplace_back(name, now == item->entries.end()
                                                               ? std::nullopt
                                                               : std::optional(now->second));
                            }
                        }
                    }
                    if (!commits.empty()) {
                        Node& half = edit(other);
                        for (const auto& [name, now] : commits) {
                            if (now) {
                                half.durableEntries[name] = *now;
                            } else {
                                half.durableEntries.erase(name);
                            }
                        }
                    }
                }
            }
            return;
        }
        // Leaves before edit(), so syncing an unchanged file does not count as a change of the
        // disk.
        if (current.pending.empty()) {
            return;
        }
        Node& file = edit(inode);
        if (!failed) {
            // Built from the durable bytes and not taken from data, as the two differ after a
            // failed sync. If "ab" was lost that way and "cd" is then written at offset 2 and
            // synced, reads give "abcd" but the disk holds two NULs and "cd".
            std::string synced = file.contentAfter(file.pending.size());
            file.durable = synced == *file.data ? file.data : bytesOf(std::move(synced));
        }
        // Emptied after a failure too, so a second sync finds nothing left to write and succeeds
        // without having stored the lost bytes.
        file.pending.clear();
    }

    // Counted anew from the current entries, so rename and unlink have no counter to keep in step.
    nlink_t links(ino_t inode) const {
        nlink_t count = 0;
        for (const auto& [number, node] : nodes) {
            if (node->kind == Kind::folder) {
                for (const auto& [name, entry] : node->entries) {
                    count += entry == inode ? 1 : 0;
                }
            }
        }
        return count;
    }

    void fill(const Node& item, struct stat& status) const {
        status = {};
        const mode_t type = item.kind == Kind::folder ? S_IFDIR
                            : item.kind == Kind::fifo ? S_IFIFO
                            : item.kind == Kind::link ? S_IFLNK
                                                      : S_IFREG;
        status.st_mode = type | item.mode;
        status.st_uid = item.owner;
        status.st_gid = item.owner;
        status.st_ino = item.inode;
        status.st_dev = 1;
        // A file no name holds any more (deleted, or replaced by a rename) has no links: what is
        // open of it still reads and writes, as on Linux.
        status.st_nlink = item.kind == Kind::folder ? 2 : links(item.inode);
        status.st_blksize = 4096;
        status.st_size = item.kind == Kind::file     ? static_cast<off_t>(item.data->size())
                         : item.kind == Kind::link   ? static_cast<off_t>(item.target.size())
                         : item.kind == Kind::folder ? 4096
                                                     : 0;
        // In units of 512 bytes, rounded up: a file of 513 bytes takes 2.
        status.st_blocks = (status.st_size + 511) / 512;
    }

    // Staging: the folder at an absolute path, made with its parents when missing.
    ino_t folderAt(const std::string& path, mode_t mode) {
        ino_t at = root;
        for (const std::string& part : components(path)) {
            const auto entry = node(at).entries.find(part);
            if (entry != node(at).entries.end()) {
                // Goes through resolve() so that a link to a folder on the way serves as that
                // folder. Permissions are not checked, as staging is not bound by them.
                at = resolve(at, part, true, false).node;
                if (at == 0 || node(at).kind != Kind::folder) {
                    throw std::logic_error("not a folder: " + path);
                }
                continue;
            }
            // Missing folders all get the mode given, parents as well as the last one.
            const ino_t made = make(Kind::folder, mode, at);
            place(at, part, made);
            at = made;
        }
        return at;
    }

    // Staging: an entry that is durable at once.
    void place(ino_t folder, const std::string& name, ino_t inode) {
        // Enters the name on both sides, so a power cut keeps it without any sync.
        Node& parent = edit(folder);
        parent.entries[name] = inode;
        parent.durableEntries[name] = inode;
    }

    void unplace(ino_t folder, const std::string& name) {
        Node& parent = edit(folder);
        parent.entries.erase(name);
        parent.durableEntries.erase(name);
    }

    Lookup staged(const std::string& path) const {
        // Does not follow a link at the end, so the setters act on the link itself. If only the
        // last name is missing there is no error but node 0, and edit() then throws.
        Lookup found = resolve(root, path, false, false);
        if (found.error != 0) {
            throw std::logic_error("no such place: " + path);
        }
        return found;
    }
};

// Everything a power cut may or may not keep, chosen for each file and folder.
struct Choice {
    // lost: none of the pending changes land. kept: all of them do. some: as `lands` and `torn`
    // say.
    enum class Keep { lost, kept, some };
    std::string variant;
    Keep files = Keep::kept;
    bool foldersKept = true;
    ino_t file = 0; // the one file kept otherwise
    Keep fileKeep = Keep::kept;
    ino_t folder = 0; // the one folder whose unsynced entries are undone
    // With Keep::some: which of the file's pending changes land, and the one torn.
    std::vector<bool> lands{};
    std::size_t torn = std::string::npos;
    std::size_t tornLimit = std::string::npos;
};

} // namespace

// The disk as it was at one moment. It holds pointers to the live nodes, and this second owner is
// what makes Disk::edit() copy, so taking an image costs a pointer for each node and no contents.
struct SimulatedFileSystem::Image {
    std::map<ino_t, std::shared_ptr<const Node>> nodes;
    ino_t root = 1;
    ino_t nextInode = 2;
    uid_t user = 1000;
};

// What the lock guards. Only the disk goes into an image: descriptors, faults and the record do
// not outlast a power cut.
struct SimulatedFileSystem::State {
    Disk disk;
    std::map<int, OpenFile> open;
    // Only ever counts up, so a descriptor used after its closing gives EBADF and does not hit a
    // file opened later.
    int nextDescriptor = 1000;
    std::vector<Operation> operations;
    std::vector<Fault> faults;
    std::vector<std::pair<Fault, std::chrono::milliseconds>> slow;
    std::vector<std::string> hangs;
    bool recording = false;
    // The disk version at the last moment kept, for finish() to compare with.
    std::uint64_t recordedVersion = 0;
    std::vector<Moment> moments;

    std::shared_ptr<const Image> image() const {
        auto kept = std::make_shared<Image>();
        for (const auto& [inode, item] : disk.nodes) {
            kept->nodes.emplace(inode, item);
        }
        kept->root = disk.root;
        kept->nextInode = disk.nextInode;
        kept->user = disk.user;
        return kept;
    }

    // The error to fail the call with, if a fault fires; `shortWrite` set when it is one.
    std::optional<int> fault(const Operation& operation, bool* shortWrite = nullptr) {
        // Tried in the order they were injected, and the first that fires ends the search. One
        // that still lets calls through counts down on a match and leaves the call to the faults
        // after it: with `after` at 2, two matching calls pass and the third fails.
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            const bool callMatches =
                it->call == Call::anyChange ? changes(operation) : it->call == operation.call;
            if (!callMatches || !(pathMatches(it->path, operation.path) ||
                                  (operation.call == Call::rename && pathMatches(it->path, operation.to)))) {
                continue;
            }
            if (it->after > 0) {
                --it->after;
                continue;
            }
            // Copied out because the fault may be erased before the return.
            const int error = it->error;
            // Needs more than one byte, as half of one is none. The fault stays in the list: an
            // 8-byte write moves 4 bytes, and the call that tries the other 4 gets the error.
            if (it->shortWrite && shortWrite && operation.call == Call::write && operation.bytes > 1) {
                *shortWrite = true;
                it->shortWrite = false; // the next matching write fails
                return error;
            }
            if (!it->always) {
                faults.erase(it);
            }
            return error;
        }
        return std::nullopt;
    }

    std::chrono::milliseconds slowness(const Operation& operation) const {
        // The first match decides. The call is compared as it is, so Call::anyChange slows nothing
        // here, and a rename is matched by its old path only.
        for (const auto& [match, by] : slow) {
            if (match.call == operation.call && pathMatches(match.path, operation.path)) {
                return by;
            }
        }
        return std::chrono::milliseconds{0};
    }

    // What Call::anyChange stands for. Syncs count because they change what a power cut leaves,
    // and an open counts when it may write, create or truncate. It goes by the kind of call, not
    // by its result.
    static bool changes(const Operation& operation) {
        switch (operation.call) {
        case Call::open:
            return operation.writes();
        case Call::write:
        case Call::ftruncate:
        case Call::fsync:
        case Call::fdatasync:
        case Call::fchmod:
        case Call::chmod:
        case Call::mkdir:
        case Call::unlink:
        case Call::rename:
            return true;
        default:
            return false;
        }
    }

    long finish(Operation& operation, long result) {
        // Numbers start at 1 and follow the order in which calls took the lock. Index and result
        // are set before describe() builds its text from them.
        operation.index = operations.size() + 1;
        operation.result = result;
        operations.push_back(operation);
        // A call that left the version alone, such as a read, needs no moment of its own: a cut
        // after it leaves the same disks as one before it.
        if (recording && disk.version != recordedVersion) {
            recordedVersion = disk.version;
            moments.push_back(Moment{operation.index, operation.index, operation.describe(), image()});
        }
        return result;
    }

    static Operation called(Call call, std::string path) {
        Operation operation;
        operation.call = call;
        operation.path = std::move(path);
        return operation;
    }
    static Operation called(Call call, const OpenFile* file) {
        // An unknown descriptor is recorded with an empty path.
        return called(call, file ? file->path : std::string());
    }

    OpenFile* descriptor(int fd) {
        const auto found = open.find(fd);
        return found == open.end() ? nullptr : &found->second;
    }
};

// ---- descriptions ----

const char* SimulatedFileSystem::name(Call call) {
    switch (call) {
    case Call::open:
        return "open";
    case Call::close:
        return "close";
    case Call::read:
        return "read";
    case Call::pread:
        return "pread";
    case Call::write:
        return "write";
    case Call::lseek:
        return "lseek";
    case Call::ftruncate:
        return "ftruncate";
    case Call::fsync:
        return "fsync";
    case Call::fdatasync:
        return "fdatasync";
    case Call::fstat:
        return "fstat";
    case Call::fchmod:
        return "fchmod";
    case Call::stat:
        return "stat";
    case Call::lstat:
        return "lstat";
    case Call::chmod:
        return "chmod";
    case Call::mkdir:
        return "mkdir";
    case Call::unlink:
        return "unlink";
    case Call::rename:
        return "rename";
    case Call::list:
        return "list";
    case Call::anyChange:
        return "any change";
    }
    return "?";
}

bool SimulatedFileSystem::Operation::writes() const {
    // O_RDONLY is 0 on Linux, so the access bits have to be masked out and compared. Creating and
    // truncating count even with O_RDONLY, since both may change the disk.
    return call == Call::open && ((flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0);
}

std::string SimulatedFileSystem::Operation::describe() const {
    // Reads for instance "#3 write /d/log (12 bytes) failed with ENOSPC". The bytes are those
    // asked for, which may be more than were moved.
    std::string text = "#" + std::to_string(index) + " " + name(call) + " " + path;
    if (call == Call::rename) {
        text += " -> " + to;
    }
    if (call == Call::open) {
        text += writes() ? " (to write)" : " (to read)";
    }
    if (call == Call::write || call == Call::read || call == Call::pread) {
        text += " (" + std::to_string(bytes) + " bytes)";
    }
    return text + (result < 0 ? " failed with " + errorName(result) : "");
}

std::string SimulatedFileSystem::Fault::describe() const {
    std::string text = std::string(name(call)) + " of " + (path.empty() ? "anything" : path);
    if (after > 0) {
        text += " after " + std::to_string(after) + " that go through";
    }
    // A fault with error 0 makes the call return 0: a read or a write then moves no bytes and
    // reports no error.
    if (error == 0) {
        return text + " moves nothing";
    }
    // The fault holds its error as a positive number, and errorName() expects it negated.
    return text + (shortWrite ? " writes half, then fails with " : " fails with ") + errorName(-error) +
           (always ? " every time" : "");
}

// ---- the calls ----

SimulatedFileSystem::SimulatedFileSystem() : state_(std::make_unique<State>()) {}

// Defined here because the unique_ptr can only delete State where that type is complete.
SimulatedFileSystem::~SimulatedFileSystem() = default;

// One call on a path, under the lock: a fault fails it before it acts; the result is recorded.
template <typename Act> long SimulatedFileSystem::perform(Operation operation, Act act) {
    long result = 0;
    std::chrono::milliseconds slow{0};
    {
        std::lock_guard lock(mutex_);
        State& s = *state_;
        const std::optional<int> error = s.fault(operation);
        // With a fault `act` is not run, so a failed call on a path leaves the disk as it was.
        result = s.finish(operation, error ? -*error : act(s, operation));
        slow = s.slowness(operation);
    }
    // Sleeps after the lock is released, so other threads' calls go on meanwhile. They already see
    // what this call did.
    std::this_thread::sleep_for(slow);
    return result;
}

// One call on a descriptor: `act` is given the fault, if one fires, to fail with as the call
// fails (a sync's fault still drops what it was to write).
template <typename Act> long SimulatedFileSystem::performOn(Call call, int fd, std::size_t bytes, Act act) {
    long result = 0;
    std::chrono::milliseconds slow{0};
    {
        std::lock_guard lock(mutex_);
        State& s = *state_;
        OpenFile* file = s.descriptor(fd);
        Operation operation = State::called(call, file);
        operation.bytes = bytes;
        // Refused before the faults are asked, so a call on a wrong descriptor does not use one
        // up.
        if (!file) {
            return s.finish(operation, -EBADF);
        }
        bool shortWrite = false;
        const std::optional<int> error = s.fault(operation, &shortWrite);
        // For a short write the error is held back and `act` told to move half. Otherwise `act`
        // receives the error and decides what still happens, such as close() giving up the
        // descriptor.
        result = s.finish(operation, act(s, *file, shortWrite ? std::nullopt : error, shortWrite));
        slow = s.slowness(operation);
    }
    std::this_thread::sleep_for(slow);
    return result;
}

int SimulatedFileSystem::openat(int folder, const std::string& path, int flags, mode_t mode) {
    Operation operation = State::called(Call::open, path);
    operation.flags = flags;
    ino_t start = 0;
    {
        // Only finds the starting folder; perform() takes the lock itself, so this block has to
        // let go of it first.
        std::lock_guard lock(mutex_);
        State& s = *state_;
        start = s.disk.root;
        if (folder != AT_FDCWD) {
            const OpenFile* base = s.descriptor(folder);
            if (!base) {
                return static_cast<int>(s.finish(operation, -EBADF));
            }
            start = base->inode;
            // For the record and for matching faults. The lookup still goes by `start` and the
            // path as given, so it holds even if the folder was renamed since it was opened.
            operation.path = joined(base->path, path);
        }
    }
    return static_cast<int>(perform(operation, [&](State& s, const Operation& done) -> long {
        Disk& disk = s.disk;
        const int access = flags & O_ACCMODE;
        const bool exclusive = (flags & O_CREAT) && (flags & O_EXCL);
        // With O_CREAT and O_EXCL a link at the end is not followed: it counts as something that
        // exists and gives EEXIST, wherever it points.
        const Lookup found = disk.resolve(start, path, !(flags & O_NOFOLLOW) && !exclusive);
        if (found.error != 0) {
            return -found.error;
        }
        const bool writing = access != O_RDONLY || (flags & O_TRUNC);
        bool readOnly = disk.readOnlyAt(found.parent);
        ino_t inode = found.node;
        if (inode == 0) {
            if (!(flags & O_CREAT)) {
                return -ENOENT;
            }
            // 3 is writing and searching: a new name changes the folder, not the file.
            if (!disk.permits(disk.node(found.parent), 3)) {
                return -EACCES;
            }
            if (readOnly) {
                return -EROFS;
            }
            // The new file's own mode is not checked against the access asked for. Created with
            // 0400 for writing, it still gives a descriptor that can write, as POSIX has it.
            inode = disk.make(Kind::file, mode & ~creationMask, found.parent);
            // The name is unsynced until the folder is. A cut before that may lose the file even
            // if its bytes were synced.
            disk.edit(found.parent).entries[found.name] = inode;
        } else {
            // The order of the checks below decides which error wins when several apply.
            const Node& item = disk.node(inode);
            const int wanted = (access == O_RDONLY   ? 4
                                : access == O_WRONLY ? 2
                                                     : 6) |
                               ((flags & O_TRUNC) ? 2 : 0);
            // A folder may be the mount point itself, which the check on its parent does not see.
            if (item.kind == Kind::folder) {
                readOnly = disk.readOnlyAt(inode);
            }
            if (exclusive) {
                return -EEXIST;
            }
            // Only O_NOFOLLOW leads here: without it the link was followed above, and O_EXCL has
            // already returned.
            if (item.kind == Kind::link) {
                return -ELOOP;
            }
            if (item.kind == Kind::folder && writing) {
                return -EISDIR;
            }
            if (item.kind != Kind::folder && (flags & O_DIRECTORY)) {
                return -ENOTDIR;
            }
            if (!disk.permits(item, wanted)) {
                return -EACCES;
            }
            if (readOnly && writing) {
                return -EROFS;
            }
            if (item.kind == Kind::fifo && access == O_WRONLY && (flags & O_NONBLOCK)) {
                return -ENXIO; // nobody reads it
            }
            // A real open would block until someone opened the other end. Here the path is noted
            // for hangs() and the call fails, so the test goes on and can report it.
            if (item.kind == Kind::fifo && access != O_RDWR && !(flags & O_NONBLOCK)) {
                s.hangs.push_back(done.path);
                return -EDEADLK;
            }
            // An already empty file gets no pending change, as there is nothing a power cut could
            // undo.
            if ((flags & O_TRUNC) && item.kind == Kind::file && !item.data->empty()) {
                disk.change(inode, Change{Change::Kind::truncate, 0, nullptr});
            }
        }
        const int fd = s.nextDescriptor++;
        s.open.emplace(fd, OpenFile{inode, flags, 0, done.path, readOnly});
        return fd;
    }));
}

int SimulatedFileSystem::close(int fd) {
    // Closing syncs nothing: pending changes of the file stay pending.
    return static_cast<int>(
        performOn(Call::close, fd, 0, [&](State& s, OpenFile&, std::optional<int> error, bool) {
            s.open.erase(fd); // closed, failing or not
            return error ? -*error : 0;
        }));
}

ssize_t SimulatedFileSystem::read(int fd, void* buffer, std::size_t count) {
    return readAt(Call::read, fd, buffer, count, std::nullopt);
}

ssize_t SimulatedFileSystem::pread(int fd, void* buffer, std::size_t count, off_t offset) {
    return readAt(Call::pread, fd, buffer, count, offset);
}

long SimulatedFileSystem::readAt(Call call, int fd, void* buffer, std::size_t count,
                                 std::optional<off_t> at) {
    return performOn(call, fd, count, [&](State& s, OpenFile& file, std::optional<int> error, bool) -> long {
        // The descriptor's mode comes before the fault's error, so reading a write-only descriptor
        // gives EBADF either way.
        if ((file.flags & O_ACCMODE) == O_WRONLY) {
            return -EBADF;
        }
        if (error) {
            return -*error;
        }
        const Node& item = s.disk.node(file.inode);
        if (item.kind == Kind::folder) {
            return -EISDIR;
        }
        if (item.kind != Kind::file) {
            return at ? -ESPIPE : 0; // a FIFO nobody writes to
        }
        if (at && *at < 0) {
            return -EINVAL;
        }
        const std::string& data = *item.data;
        const std::size_t from = at ? static_cast<std::size_t>(*at) : file.offset;
        // At or past the end nothing is moved and the result is 0. With 10 bytes of data, offset 8
        // and a count of 5, it is 2.
        const std::size_t moved = from < data.size() ? std::min(count, data.size() - from) : 0;
        std::memcpy(buffer, data.data() + from, moved);
        // Only read() moves the descriptor's place; pread() brings its own offset and leaves it
        // alone.
        if (!at) {
            file.offset += moved;
        }
        return static_cast<long>(moved);
    });
}

ssize_t SimulatedFileSystem::write(int fd, const void* data, std::size_t count) {
    return performOn(Call::write, fd, count,
                     [&](State& s, OpenFile& file, std::optional<int> error, bool shortWrite) -> long {
                         if ((file.flags & O_ACCMODE) == O_RDONLY) {
                             return -EBADF;
                         }
                         if (error) {
                             return -*error;
                         }
                         // At least 1 here, because fault() grants a short write only for more
                         // than one byte.
                         const std::size_t moved = shortWrite ? count / 2 : count;
                         const Node& item = s.disk.node(file.inode);
                         if (item.kind != Kind::file || moved == 0) {
                             return static_cast<long>(moved); // into a FIFO: gone
                         }
                         // O_APPEND writes at the end wherever the offset stands, and the offset
                         // then follows. This is read before change(), after which `item` may be
                         // the node as it was.
                         const std::size_t at = (file.flags & O_APPEND) ? item.data->size() : file.offset;
                         s.disk.change(file.inode,
                                       Change{Change::Kind::write, at,
                                              bytesOf(std::string(static_cast<const char*>(data), moved))});
                         file.offset = at + moved;
                         return static_cast<long>(moved);
                     });
}

off_t SimulatedFileSystem::lseek(int fd, off_t offset, int whence) {
    return performOn(
        Call::lseek, fd, 0, [&](State& s, OpenFile& file, std::optional<int> error, bool) -> long {
            const Node& item = s.disk.node(file.inode);
            if (error || item.kind == Kind::fifo) {
                return error ? -*error : -ESPIPE;
            }
            const off_t size = item.kind == Kind::file ? static_cast<off_t>(item.data->size()) : 0;
            // An unknown `whence` becomes -1 and is refused below. A folder counts as size 0.
            const off_t base = whence == SEEK_SET   ? 0
                               : whence == SEEK_CUR ? static_cast<off_t>(file.offset)
                               : whence == SEEK_END ? size
                                                    : -1;
            if (base < 0 || base + offset < 0) {
                return -EINVAL;
            }
            // May lie past the end. The file does not grow by that; a write there fills the gap
            // with NULs.
            file.offset = static_cast<std::size_t>(base + offset);
            return base + offset;
        });
}

int SimulatedFileSystem::ftruncate(int fd, off_t length) {
    return static_cast<int>(performOn(
        Call::ftruncate, fd, 0, [&](State& s, OpenFile& file, std::optional<int> error, bool) -> long {
            if (error) {
                return -*error;
            }
            const Node& item = s.disk.node(file.inode);
            if ((file.flags & O_ACCMODE) == O_RDONLY || item.kind != Kind::file || length < 0) {
                return -EINVAL;
            }
            // The same length is no change, so nothing becomes pending.
            if (static_cast<std::size_t>(length) != item.data->size()) {
                s.disk.change(file.inode,
                              Change{Change::Kind::truncate, static_cast<std::size_t>(length), nullptr});
            }
            return 0;
        }));
}

int SimulatedFileSystem::fsync(int fd) {
    return sync(Call::fsync, fd);
}

int SimulatedFileSystem::fdatasync(int fd) {
    return sync(Call::fdatasync, fd);
}

// fsync and fdatasync differ only in the name recorded and matched by faults: either makes all
// pending bytes of a file durable, and on a folder its entries.
int SimulatedFileSystem::sync(Call call, int fd) {
    return static_cast<int>(
        performOn(call, fd, 0, [&](State& s, OpenFile& file, std::optional<int> error, bool) {
            if (s.disk.node(file.inode).kind == Kind::fifo) {
                return -EINVAL;
            }
            // Runs even with a fault, because a failed sync of a file also drops its pending
            // changes. The error goes out afterwards.
            s.disk.sync(file.inode, error.has_value());
            return error ? -*error : 0;
        }));
}

int SimulatedFileSystem::fstat(int fd, struct stat& status) {
    return static_cast<int>(
        performOn(Call::fstat, fd, 0, [&](State& s, OpenFile& file, std::optional<int> error, bool) {
            if (!error) {
                s.disk.fill(s.disk.node(file.inode), status);
            }
            return error ? -*error : 0;
        }));
}

int SimulatedFileSystem::fchmod(int fd, mode_t mode) {
    return static_cast<int>(
        performOn(Call::fchmod, fd, 0, [&](State& s, OpenFile& file, std::optional<int> error, bool) -> long {
            if (error) {
                return -*error;
            }
            if (s.disk.node(file.inode).owner != s.disk.user) {
                return -EPERM;
            }
            // As noted when the file was opened, not looked up again.
            if (file.readOnly) {
                return -EROFS;
            }
            // Modes have no unsynced state: a change counts as stored at once, and a power cut
            // keeps it.
            s.disk.edit(file.inode).mode = mode & 07777;
            return 0;
        }));
}

int SimulatedFileSystem::stat(const std::string& path, struct stat& status) {
    return statusOf(Call::stat, path, status);
}

int SimulatedFileSystem::lstat(const std::string& path, struct stat& status) {
    return statusOf(Call::lstat, path, status);
}

int SimulatedFileSystem::statusOf(Call call, const std::string& path, struct stat& status) {
    return static_cast<int>(perform(State::called(call, path), [&](State& s, const Operation&) -> long {
        const Lookup found = s.disk.resolve(s.disk.root, path, call == Call::stat);
        // resolve() does not count a missing last name as an error, so it is turned into ENOENT
        // here.
        if (int error = found.error != 0 ? found.error : found.node == 0 ? ENOENT : 0) {
            return -error;
        }
        s.disk.fill(s.disk.node(found.node), status);
        return 0;
    }));
}

int SimulatedFileSystem::chmod(const std::string& path, mode_t mode) {
    return static_cast<int>(
        perform(State::called(Call::chmod, path), [&](State& s, const Operation&) -> long {
            const Lookup found = s.disk.resolve(s.disk.root, path, true);
            if (int error = found.error != 0 ? found.error : found.node == 0 ? ENOENT : 0) {
                return -error;
            }
            const Node& item = s.disk.node(found.node);
            if (item.owner != s.disk.user) {
                return -EPERM;
            }
            // A folder may be the mount point itself. Anything else goes by the folder it was
            // found in, since a file's own parent field is not updated by a rename.
            if (s.disk.readOnlyAt(item.kind == Kind::folder ? found.node : found.parent)) {
                return -EROFS;
            }
            s.disk.edit(found.node).mode = mode & 07777;
            return 0;
        }));
}

namespace {

// The error of a change at `found` in its folder: what is there (`wanted`), permissions, mount.
int changeRefused(const Disk& disk, const Lookup& found, bool wanted) {
    if (found.error != 0) {
        return found.error;
    }
    // `wanted` says whether something has to be there: mkdir passes false and gets EEXIST, unlink
    // passes true and gets ENOENT.
    if ((found.node != 0) != wanted) {
        return wanted ? ENOENT : EEXIST;
    }
    // Writing and searching of the folder decide; the mode of the item itself plays no part in
    // adding or removing its name.
    if (!disk.permits(disk.node(found.parent), 3)) {
        return EACCES;
    }
    return disk.readOnlyAt(found.parent) ? EROFS : 0;
}

} // namespace

int SimulatedFileSystem::mkdir(const std::string& path, mode_t mode) {
    return static_cast<int>(
        perform(State::called(Call::mkdir, path), [&](State& s, const Operation&) -> long {
            // Not followed, so a link at the end counts as existing, even a dangling one.
            const Lookup found = s.disk.resolve(s.disk.root, path, false);
            if (int error = changeRefused(s.disk, found, false)) {
                return -error;
            }
            const ino_t made = s.disk.make(Kind::folder, mode & ~creationMask, found.parent);
            s.disk.edit(found.parent).entries[found.name] = made;
            return 0;
        }));
}

int SimulatedFileSystem::unlink(const std::string& path) {
    return static_cast<int>(
        perform(State::called(Call::unlink, path), [&](State& s, const Operation&) -> long {
            const Lookup found = s.disk.resolve(s.disk.root, path, false);
            if (int error = changeRefused(s.disk, found, true)) {
                return -error;
            }
            if (s.disk.node(found.node).kind == Kind::folder) {
                return -EISDIR;
            }
            // Only the current name goes. The node stays, for descriptors still open on it and for
            // a power cut that brings the name back from the durable entries.
            s.disk.edit(found.parent).entries.erase(found.name);
            return 0;
        }));
}

int SimulatedFileSystem::renameat(int fromFolder, const std::string& from, int toFolder,
                                  const std::string& to, unsigned flags) {
    Operation operation = State::called(Call::rename, from);
    operation.flags = static_cast<int>(flags);
    operation.to = to;
    ino_t fromStart = 0;
    ino_t toStart = 0;
    {
        std::lock_guard lock(mutex_);
        State& s = *state_;
        fromStart = toStart = s.disk.root;
        // The pointers lead into `operation`, so the recorded paths become whole ones while `from`
        // and `to` stay as given for the lookup.
        for (auto [folder, start, path] : {std::tuple{fromFolder, &fromStart, &operation.path},
                                           std::tuple{toFolder, &toStart, &operation.to}}) {
            if (folder == AT_FDCWD) {
                continue;
            }
            const OpenFile* base = s.descriptor(folder);
            if (!base) {
                return static_cast<int>(s.finish(operation, -EBADF));
            }
            *start = base->inode;
            *path = joined(base->path, *path);
        }
    }
    return static_cast<int>(perform(operation, [&](State& s, const Operation&) -> long {
        Disk& disk = s.disk;
        // Links at the end are not followed on either side: a rename moves or replaces the link
        // itself.
        const Lookup source = disk.resolve(fromStart, from, false);
        const Lookup target = disk.resolve(toStart, to, false);
        if (int error = changeRefused(disk, source, true)) {
            return -error;
        }
        // The target may exist or not. Passing what is there as `wanted` lets that check pass and
        // leaves permissions and the mount.
        if (int error = target.error != 0 ? target.error : changeRefused(disk, target, target.node != 0)) {
            return -error;
        }
        // RENAME_NOREPLACE is the only flag played here; RENAME_EXCHANGE, for one, is refused.
        if ((flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) != 0) {
            return -EINVAL;
        }
        if (target.node != 0 && (flags & RENAME_NOREPLACE)) {
            return -EEXIST;
        }
        // Both names lead to the same item, and POSIX asks for success without any change.
        if (target.node == source.node) {
            return 0;
        }
        const bool moveFolder = disk.node(source.node).kind == Kind::folder;
        if (target.node != 0) {
            const Node& replaced = disk.node(target.node);
            if (moveFolder != (replaced.kind == Kind::folder)) {
                return moveFolder ? -ENOTDIR : -EISDIR;
            }
            // Only a folder has entries, so this does not hold back replacing a file.
            if (!replaced.entries.empty()) {
                return -ENOTEMPTY;
            }
        }
        // Climbs from the target's folder to the root; for anything but a folder the condition is
        // false at once. Moving /a to /a/b/c starts at /a/b, then meets /a and is refused, as /a
        // would be cut off from the root.
        for (ino_t at = target.parent; moveFolder; at = disk.node(at).parent) {
            if (at == source.node) {
                return -EINVAL; // into itself
            }
            if (at == disk.root) {
                break;
            }
        }
        // Both halves are unsynced at first. sync() and cutPower() recognise them as one move by
        // the inode they share.
        disk.edit(source.parent).entries.erase(source.name);
        disk.edit(target.parent).entries[target.name] = source.node;
        if (moveFolder) {
            // ".." and readOnlyAt() climb by this field, so it has to follow the move.
            disk.edit(source.node).parent = target.parent;
        }
        return 0;
    }));
}

int SimulatedFileSystem::list(const std::string& path, std::vector<std::string>& names) {
    // Emptied before the call is tried, so a failed one leaves no old names behind.
    names.clear();
    return static_cast<int>(perform(State::called(Call::list, path), [&](State& s, const Operation&) -> long {
        const Lookup found = s.disk.resolve(s.disk.root, path, true);
        if (int error = found.error != 0 ? found.error : found.node == 0 ? ENOENT : 0) {
            return -error;
        }
        const Node& folder = s.disk.node(found.node);
        if (folder.kind != Kind::folder) {
            return -ENOTDIR;
        }
        // Listing takes reading permission on the folder itself, while reaching a file in it takes
        // searching.
        if (!s.disk.permits(folder, 4)) {
            return -EACCES;
        }
        // In the map's order, sorted by name, and without "." and "..".
        for (const auto& [name, inode] : folder.entries) {
            names.push_back(name);
        }
        return 0;
    }));
}

uid_t SimulatedFileSystem::userId() {
    std::lock_guard lock(mutex_);
    return state_->disk.user;
}

// ---- staging and inspection ----

void SimulatedFileSystem::makeDirectories(const std::string& path, mode_t mode) {
    std::lock_guard lock(mutex_);
    state_->disk.folderAt(path, mode);
}

void SimulatedFileSystem::writeFile(const std::string& path, const std::string& bytes, mode_t mode) {
    std::lock_guard lock(mutex_);
    Disk& disk = state_->disk;
    const ino_t folder = disk.folderAt(parentOf(path), 0700);
    const std::vector<std::string> parts = components(path);
    const auto existing = disk.node(folder).entries.find(parts.back());
    ino_t inode = existing == disk.node(folder).entries.end() ? 0 : existing->second;
    // A link, folder or FIFO of that name is not written through but replaced by a new file. An
    // existing file keeps its inode, so descriptors open on it see the new bytes.
    if (inode == 0 || disk.node(inode).kind != Kind::file) {
        inode = disk.make(Kind::file, mode, folder);
        disk.place(folder, parts.back(), inode);
    }
    Node& file = disk.edit(inode);
    file.data = bytesOf(bytes);
    // Staged bytes count as stored: both sides share one string and nothing is pending.
    file.durable = file.data;
    file.pending.clear();
    file.mode = mode & 07777;
}

void SimulatedFileSystem::symlink(const std::string& target, const std::string& path) {
    std::lock_guard lock(mutex_);
    Disk& disk = state_->disk;
    const ino_t folder = disk.folderAt(parentOf(path), 0700);
    // The target is taken as text and may be missing; it is looked up each time the link is
    // followed.
    const ino_t link = disk.make(Kind::link, 0777, folder);
    disk.edit(link).target = target;
    disk.place(folder, components(path).back(), link);
}

void SimulatedFileSystem::mkfifo(const std::string& path, mode_t mode) {
    std::lock_guard lock(mutex_);
    Disk& disk = state_->disk;
    const ino_t folder = disk.folderAt(parentOf(path), 0700);
    disk.place(folder, components(path).back(), disk.make(Kind::fifo, mode, folder));
}

void SimulatedFileSystem::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    Disk& disk = state_->disk;
    const Lookup found = disk.resolve(disk.root, path, false, false);
    // A missing path is no error. Removing a folder takes all below it out of reach with the one
    // name, and since both sides lose the name, no power cut brings it back.
    if (found.error == 0 && found.node != 0) {
        disk.unplace(found.parent, found.name);
    }
}

void SimulatedFileSystem::setMode(const std::string& path, mode_t mode) {
    std::lock_guard lock(mutex_);
    Disk& disk = state_->disk;
    disk.edit(disk.staged(path).node).mode = mode & 07777;
}

void SimulatedFileSystem::setOwner(const std::string& path, uid_t owner) {
    std::lock_guard lock(mutex_);
    Disk& disk = state_->disk;
    disk.edit(disk.staged(path).node).owner = owner;
}

void SimulatedFileSystem::setUserId(uid_t user) {
    std::lock_guard lock(mutex_);
    // Items made from now on belong to this user; those already there keep their owner.
    state_->disk.user = user;
}

void SimulatedFileSystem::setReadOnly(const std::string& path, bool readOnly) {
    std::lock_guard lock(mutex_);
    Disk& disk = state_->disk;
    // Works on a folder and then covers all below it, through readOnlyAt(). On a file it has no
    // effect on calls that change it.
    disk.edit(disk.staged(path).node).readOnly = readOnly;
}

std::optional<std::string> SimulatedFileSystem::contents(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const Disk& disk = state_->disk;
    const Lookup found = disk.resolve(disk.root, path, false, false);
    // A link at the end is not followed and gives nothing, like a folder.
    if (found.error != 0 || found.node == 0 || disk.node(found.node).kind != Kind::file) {
        return std::nullopt;
    }
    // The bytes a read would return, synced or not. What the disk holds shows only after a power
    // cut.
    return *disk.node(found.node).data;
}

bool SimulatedFileSystem::present(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const Disk& disk = state_->disk;
    const Lookup found = disk.resolve(disk.root, path, false, false);
    return found.error == 0 && found.node != 0;
}

mode_t SimulatedFileSystem::permissions(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const Disk& disk = state_->disk;
    const Lookup found = disk.resolve(disk.root, path, false, false);
    // 0 also when nothing is there, so a mode of 0 cannot be told from a missing item; present()
    // can.
    return found.error == 0 && found.node != 0 ? disk.node(found.node).mode : 0;
}

std::vector<std::string> SimulatedFileSystem::tree(const std::string& root) const {
    std::lock_guard lock(mutex_);
    const Disk& disk = state_->disk;
    std::vector<std::string> paths;
    const Lookup top = disk.resolve(disk.root, root, true, false);
    if (top.error != 0 || top.node == 0) {
        return paths;
    }
    std::set<ino_t> seen;
    std::function<void(ino_t, const std::string&)> walk = [&](ino_t folder, const std::string& at) {
        // Stops at a folder met before, so the walk ends whatever the entries hold.
        if (!seen.insert(folder).second) {
            return;
        }
        for (const auto& [name, inode] : disk.node(folder).entries) {
            const Node& item = disk.node(inode);
            const std::string path = at == "/" ? "/" + name : at + "/" + name;
            // Folders end in a slash and come before what is in them, and links show their target
            // unfollowed: "/d/", "/d/cur -> log", "/d/log".
            if (item.kind == Kind::folder) {
                paths.push_back(path + "/");
                walk(inode, path);
            } else {
                paths.push_back(item.kind == Kind::link ? path + " -> " + item.target : path);
            }
        }
    };
    // The paths begin with the root as the caller wrote it, even if it is a link to a folder
    // elsewhere.
    walk(top.node, root);
    return paths;
}

// ---- faults and the record ----

void SimulatedFileSystem::inject(Fault fault) {
    std::lock_guard lock(mutex_);
    state_->faults.push_back(std::move(fault));
}

void SimulatedFileSystem::slowDown(Call call, const std::string& path, std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    // Only the call and the path of this Fault are used, for matching; it is kept apart from the
    // faults and fails nothing.
    state_->slow.emplace_back(Fault{call, path}, by);
}

void SimulatedFileSystem::clearFaults() {
    std::lock_guard lock(mutex_);
    state_->faults.clear();
    state_->slow.clear();
}

std::vector<SimulatedFileSystem::Operation> SimulatedFileSystem::operations() const {
    std::lock_guard lock(mutex_);
    return state_->operations;
}

std::size_t SimulatedFileSystem::operationCount() const {
    std::lock_guard lock(mutex_);
    return state_->operations.size();
}

int SimulatedFileSystem::count(Call call, const std::string& path) const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(
        std::count_if(state_->operations.begin(), state_->operations.end(), [&](const Operation& operation) {
            // Calls that failed are counted too, and a rename is matched by its old path only.
            return (call == Call::anyChange ? State::changes(operation) : operation.call == call) &&
                   pathMatches(path, operation.path);
        }));
}

std::vector<std::string> SimulatedFileSystem::hangs() const {
    std::lock_guard lock(mutex_);
    return state_->hangs;
}

void SimulatedFileSystem::startRecording() {
    std::lock_guard lock(mutex_);
    State& s = *state_;
    s.recording = true;
    // The disk as it is now becomes the first moment, so only changes after this add another.
    // Moments from an earlier recording are replaced.
    s.recordedVersion = s.disk.version;
    s.moments = {Moment{s.operations.size(), s.operations.size(), "before the first call", s.image()}};
}

std::vector<SimulatedFileSystem::Moment> SimulatedFileSystem::stopRecording() {
    std::lock_guard lock(mutex_);
    State& s = *state_;
    s.recording = false;
    for (std::size_t i = 0; i < s.moments.size(); ++i) {
        // A moment lasts until the call before the next one: with moments at calls 3 and 7, the
        // first goes through 6. The last one goes through the last call made.
        s.moments[i].through =
            i + 1 < s.moments.size() ? s.moments[i + 1].operation - 1 : s.operations.size();
    }
    return std::exchange(s.moments, {});
}

// ---- power cuts ----

namespace {

using Nodes = std::map<ino_t, std::shared_ptr<const Node>>;

// Where each reachable node is, by the entries as they are and as they were synced.
std::map<ino_t, std::string> placesOf(const Nodes& nodes, ino_t root) {
    std::map<ino_t, std::string> places{{root, "/"}};
    std::vector<ino_t> folders{root};
    while (!folders.empty()) {
        const ino_t folder = folders.back();
        folders.pop_back();
        const Node& item = *nodes.at(folder);
        // The current entries come first, so an item renamed within a folder is shown under its
        // new name. A file no entry holds on either side is left out: a cut cannot bring it back.
        for (const auto* entries : {&item.entries, &item.durableEntries}) {
            for (const auto& [name, inode] : *entries) {
                // The reference stays good while places grows, because inserting into a std::map
                // moves no elements.
                const std::string& at = places.at(folder);
                if (places.emplace(inode, at == "/" ? "/" + name : at + "/" + name).second &&
                    nodes.at(inode)->kind == Kind::folder) {
                    folders.push_back(inode);
                }
            }
        }
    }
    return places;
}

// Builds the disk one choice would leave, working on copies, and writes a text that describes it
// into `fingerprint`, by which powerCuts() drops disks that come out alike.
std::shared_ptr<const SimulatedFileSystem::Image> cutPower(const SimulatedFileSystem::Image& image,
                                                           const Choice& choice, std::string& fingerprint) {
    auto after = std::make_shared<SimulatedFileSystem::Image>();
    after->root = image.root;
    after->nextInode = image.nextInode;
    after->user = image.user;
    fingerprint.clear();
    // A rename between folders is one change to the journal: undone in the folder chosen, it is
    // undone in the other folder too, or the file would stand in both or in neither.
    std::set<ino_t> movedOut;
    if (choice.folder != 0) {
        const Node& folder = *image.nodes.at(choice.folder);
        for (const auto* entries : {&folder.entries, &folder.durableEntries}) {
            for (const auto& [name, inode] : *entries) {
                const auto now = folder.entries.find(name);
                const auto synced = folder.durableEntries.find(name);
                // The same comparison as in Disk::sync(): an item belongs here if its name was
                // added, removed or given to another item since the last sync.
                if (now == folder.entries.end() || synced == folder.durableEntries.end() ||
                    now->second != synced->second) {
                    movedOut.insert(inode);
                }
            }
        }
    }
    const auto undoMoves = [&](const Node& folder) {
        // Starts from the current entries and puts back only the names of moved items; other
        // changes in that folder are kept. If /a/x was renamed to /b/x and /b is undone, x returns
        // to /a.
        std::map<std::string, ino_t> entries = folder.entries;
        for (const auto* side : {&folder.entries, &folder.durableEntries}) {
            for (const auto& [name, inode] : *side) {
                const auto synced = folder.durableEntries.find(name);
                if (!movedOut.contains(inode)) {
                    continue;
                }
                if (synced == folder.durableEntries.end()) {
                    entries.erase(name);
                } else {
                    entries[name] = synced->second;
                }
            }
        }
        return entries;
    };
    std::function<void(ino_t, ino_t, const std::string&)> keep = [&](ino_t inode, ino_t parent,
                                                                     const std::string& path) {
        // Only what is reachable from the root is copied, and once: a file without a name is gone
        // after the cut.
        if (after->nodes.contains(inode)) {
            return;
        }
        const Node& before = *image.nodes.at(inode);
        auto kept = std::make_shared<Node>(before);
        // A folder's parent is where it is found after the cut, which is the old one if its move
        // was undone.
        kept->parent = before.kind == Kind::folder ? parent : before.parent;
        if (before.kind == Kind::file) {
            const Choice::Keep how = inode == choice.file ? choice.fileKeep : choice.files;
            const std::size_t changes = before.pending.size();
            if (how == Choice::Keep::kept && changes > 0) {
                kept->durable = bytesOf(before.contentAfter(changes));
            } else if (how == Choice::Keep::some && changes > 0) {
                kept->durable = bytesOf(before.contentWith(choice.lands, choice.torn, choice.tornLimit));
            }
            // Reads after the cut return what the disk held. With Keep::lost that is the durable
            // content as last synced.
            kept->data = kept->durable;
            kept->pending.clear();
        }
        if (before.kind == Kind::folder) {
            const bool undone = !choice.foldersKept || inode == choice.folder;
            kept->entries = undone ? before.durableEntries : movedOut.empty() ? before.entries : undoMoves(before);
            kept->durableEntries = kept->entries;
        }
        // Entered before its children are walked, so a folder met again below itself ends the
        // recursion.
        after->nodes.emplace(inode, kept);
        // The inode is left out, so disks that differ only in that count as the same. Children
        // follow in order of name, so equal disks give equal text.
        fingerprint += path + " " + std::to_string(static_cast<int>(kept->kind)) + " " +
                       std::to_string(kept->mode) + " " + std::to_string(kept->owner) + " " +
                       std::to_string(kept->durable->size()) + " " +
                       std::to_string(std::hash<std::string>{}(*kept->durable)) + " " + kept->target + "\n";
        if (kept->kind == Kind::folder) {
            for (const auto& [name, child] : kept->entries) {
                keep(child, inode, path == "/" ? "/" + name : path + "/" + name);
            }
        }
    };
    keep(image.root, image.root, "/");
    return after;
}

} // namespace

namespace {

// Where a torn write may stop: in half, at the first and last line end in it and at the first
// and last sector bound in it (every one of those with `every`); each leaves at least a byte
// and lacks at least one.
std::vector<std::pair<std::string, std::size_t>> tearsOf(const Change& write, bool every) {
    std::vector<std::pair<std::string, std::size_t>> tears;
    // A single byte cannot land in part.
    if (write.kind != Change::Kind::write || write.bytes->size() < 2) {
        return tears;
    }
    const std::size_t size = write.bytes->size();
    tears.emplace_back("torn", size / 2);
    std::vector<std::size_t> lines;
    std::vector<std::size_t> sectors;
    // `at` is how many bytes land. In "ab\ncd" the line end gives 3, so the newline itself is
    // kept.
    for (std::size_t at = 1; at < size; ++at) {
        if ((*write.bytes)[at - 1] == '\n') {
            lines.push_back(at);
        }
        // Sector bounds go by the place in the file, not in the write: a write at offset 500 meets
        // the first one after 12 bytes.
        if ((write.offset + at) % sectorSize == 0) {
            sectors.push_back(at);
        }
    }
    for (const auto& [kind, places] : {std::pair{"at a line end", &lines}, std::pair{"at a sector bound", &sectors}}) {
        for (std::size_t i = 0; i < places->size(); ++i) {
            // Some of these may equal the half already listed; the fingerprints sort that out
            // later.
            if (every || i == 0 || i + 1 == places->size()) {
                tears.emplace_back(std::string("torn ") + kind + " (" + std::to_string((*places)[i]) + " of " +
                                       std::to_string(size) + " bytes)",
                                   (*places)[i]);
            }
        }
    }
    return tears;
}

// Counts the writes from 1 and leaves truncations out: "writes {1,3} of 3 kept".
std::string keptList(const std::vector<bool>& lands, const std::vector<std::size_t>& writes) {
    std::string text;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        if (lands[writes[i]]) {
            text += (text.empty() ? "" : ",") + std::to_string(i + 1);
        }
    }
    return "writes {" + text + "} of " + std::to_string(writes.size()) + " kept";
}

// The ways a file's unsynced writes may reach the disk, the rest of the disk kept: any subset,
// in any order. Every subset when there are few (or `every`); otherwise each write lost alone,
// only the first kept and only the last kept. Then tears: of the last write with the rest kept,
// and (with `every`) of each write with those before it kept and those after it lost.
std::vector<Choice> partialWrites(const Node& file, ino_t inode, const std::string& path, bool every) {
    std::vector<Choice> choices;
    const auto some = [&](std::string variant, std::vector<bool> lands, std::size_t torn = std::string::npos,
                          std::size_t limit = std::string::npos) {
        // Applies to this one file; the other files and all folders are kept whole.
        Choice choice{path + " " + std::move(variant), Choice::Keep::kept, true, inode, Choice::Keep::some};
        choice.lands = std::move(lands);
        choice.torn = torn;
        choice.tornLimit = limit;
        choices.push_back(std::move(choice));
    };
    // Places in pending of the changes that may be lost. Truncations and folded replacements land
    // anyway, as contentWith() has it.
    std::vector<std::size_t> writes;
    for (std::size_t i = 0; i < file.pending.size(); ++i) {
        if (file.pending[i].kind == Change::Kind::write) {
            writes.push_back(i);
        }
    }
    const std::vector<bool> all(file.pending.size(), true);
    // A single write has no subset but none and all.
    if (writes.size() >= 2) {
        const std::size_t n = writes.size();
        if (n <= (every ? mostWritesInEverySubset : fewWrites)) {
            // Leaves out mask 0 and the full mask, so three writes give six choices.
            for (std::size_t mask = 1; mask + 1 < (std::size_t{1} << n); ++mask) {
                std::vector<bool> lands = all;
                for (std::size_t i = 0; i < n; ++i) {
                    // Bit i stands for write i: mask 5, binary 101, keeps the first and the third.
                    lands[writes[i]] = (mask >> i) & 1;
                }
                // Named before the call, because `lands` is moved in the same argument list and
                // the order of arguments is not fixed.
                std::string variant = keptList(lands, writes);
                some(std::move(variant), std::move(lands));
            }
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                std::vector<bool> lands = all;
                lands[writes[i]] = false;
                std::string variant = keptList(lands, writes);
                some(std::move(variant), std::move(lands));
            }
            for (const std::size_t only : {writes.front(), writes.back()}) {
                // Starting from false is enough to keep only one: changes that are not writes land
                // whatever this says.
                std::vector<bool> lands(file.pending.size(), false);
                lands[only] = true;
                std::string variant = keptList(lands, writes);
                some(std::move(variant), std::move(lands));
            }
        }
    }
    if (!file.pending.empty()) {
        const std::size_t last = file.pending.size() - 1;
        // Gives nothing when the last change is a truncation, which either happens or does not.
        for (const auto& [variant, limit] : tearsOf(file.pending[last], every)) {
            some(variant, all, last, limit);
        }
    }
    if (every) {
        for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
            std::vector<bool> lands = all;
            // This is the disk as it stood while write i was on its way: those before it stored,
            // those after it not.
            for (std::size_t later = i + 1; later < writes.size(); ++later) {
                lands[writes[later]] = false;
            }
            for (const auto& [variant, limit] : tearsOf(file.pending[writes[i]], true)) {
                some("write " + std::to_string(i + 1) + " " + variant + ", later ones lost", lands, writes[i],
                     limit);
            }
        }
    }
    return choices;
}

} // namespace

std::vector<SimulatedFileSystem::PowerCut> SimulatedFileSystem::powerCuts(const Moment& moment, Cuts cuts) {
    const bool every = cuts == Cuts::every;
    const Image& image = *moment.image;
    // Includes places only the synced entries know, so a file unlinked but not yet durably gone
    // gets its choices too.
    const std::map<ino_t, std::string> places = placesOf(image.nodes, image.root);
    std::vector<Choice> choices;
    // Has to stay first: afterPowerCut() takes the front of the result.
    choices.push_back(Choice{"all lost", Choice::Keep::lost, false});
    choices.push_back(Choice{"all kept"});
    for (const auto& [inode, path] : places) {
        const Node& item = *image.nodes.at(inode);
        if (item.kind == Kind::file && !item.pending.empty()) {
            for (Choice& choice : partialWrites(item, inode, path, every)) {
                choices.push_back(std::move(choice));
            }
            // This file falls back to its last synced bytes, truncations included, while
            // everything else lands.
            choices.push_back(
                Choice{path + " lost alone", Choice::Keep::kept, true, inode, Choice::Keep::lost});
        }
        if (item.kind == Kind::folder && item.hasUnsyncedEntries()) {
            choices.push_back(
                Choice{path + " entries undone", Choice::Keep::kept, true, 0, Choice::Keep::kept, inode});
        }
    }
    // Data written back late, the journal's names committed: every file's unsynced bytes lost.
    choices.push_back(Choice{"every file's unsynced bytes lost, every name kept", Choice::Keep::lost, true});
    std::vector<PowerCut> found;
    std::set<std::string> seen;
    for (const Choice& choice : choices) {
        PowerCut cut{choice.variant, nullptr, {}};
        cut.image = cutPower(image, choice, cut.fingerprint);
        // Choices often come out alike, and the first one's name is kept. With nothing unsynced
        // only "all lost" remains.
        if (seen.insert(cut.fingerprint).second) {
            found.push_back(std::move(cut));
        }
    }
    return found;
}

std::shared_ptr<SimulatedFileSystem> SimulatedFileSystem::restore(const PowerCut& cut) {
    auto restored = std::make_shared<SimulatedFileSystem>();
    Disk& disk = restored->state_->disk;
    // Drops the root the constructor made, as the image brings its own.
    disk.nodes.clear();
    // The image keeps its nodes while the restored disk shares them: edit() copies before a change.
    for (const auto& [inode, item] : cut.image->nodes) {
        disk.nodes.emplace(inode, std::const_pointer_cast<Node>(item));
    }
    disk.root = cut.image->root;
    // Carried over so that new inodes do not clash with those in the image.
    disk.nextInode = cut.image->nextInode;
    disk.user = cut.image->user;
    return restored;
}

std::vector<SimulatedFileSystem::PowerCut> SimulatedFileSystem::powerCutsNow(Cuts cuts) const {
    std::shared_ptr<const Image> image;
    {
        // Held only to take the image. Later calls do not alter it, so the cuts can be worked out
        // while other threads go on.
        std::lock_guard lock(mutex_);
        image = state_->image();
    }
    return powerCuts(Moment{0, 0, "now", image}, cuts);
}

std::shared_ptr<SimulatedFileSystem> SimulatedFileSystem::afterPowerCut() const {
    // The front is the cut in which all that was not synced is gone, bytes and names alike.
    return restore(powerCutsNow().front());
}

} // namespace vantorel::testing
