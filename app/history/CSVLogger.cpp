#include "app/history/CSVLogger.h"

#include "app/history/WholeFile.h"
#include "app/output/VisibleCode.h"
#include "app/runtime/Descriptor.h"
#include "app/runtime/PosixError.h"
#include "app/runtime/SecureFile.h"
#include "core/base/Log.h"
#include "core/base/RawValueEnum.h"
#include "core/base/Unicode.h"
#include "core/codes/Symbology.h"
#include "core/csv/Exporter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

namespace vantorel {
namespace {

const Logger& logger() {
    static const Logger csv("dev.uzuvazi.vidurido.mac", "csv");
    return csv;
}

const CSV::Row& header() {
    static const CSV::Row names{"Time", "Device", "Device ID", "Code",   "Type", "Quantity",
                                "List", "Result", "Reason",    "Detail", "App"};
    return names;
}

std::string visibleOrEmpty(const std::optional<std::string>& text) {
    return text ? visibleCode(*text) : std::string();
}

// Internet date-time without fractions in the zone; UTC is written "Z", as the platform does.
std::string timeText(double date, const TimeZone& zone) {
    std::string text = Exporter::timestampText(date, zone);
    if (text.ends_with("+00:00")) {
        text.replace(text.size() - 6, 6, "Z");
    }
    return text;
}

void failed(const std::string& description, long code) {
    logger().error("could not append to the CSV log: " + description + " (code " + std::to_string(code) +
                   ")");
}

void syncFolder(const std::filesystem::path& folder) {
    const Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0 || ::fsync(descriptor.get()) != 0) {
        const int error = errno;
        // The row is written; only a power cut could still lose the new file.
        logger().error("could not sync the CSV folder after starting a new file: " +
                       std::string(std::strerror(error)) + " (code " + std::to_string(error) + ")");
    }
}

// Runs `write`; a failure is logged and returned.
template <typename Write> CSVWriteResult guarded(Write&& write) {
    try {
        write();
        return CSVWriteResult::written;
    } catch (const SecureFile::UnsafeFileError& unsafe) {
        switch (unsafe.kind()) {
        case SecureFile::UnsafeFileError::Kind::notOwned:
            logger().error("refused to append to the CSV log: the file belongs to another user");
            break;
        case SecureFile::UnsafeFileError::Kind::symbolicLink:
            logger().error("refused to append to the CSV log: the file is a symbolic link");
            break;
        case SecureFile::UnsafeFileError::Kind::notRegularFile:
            logger().error("refused to append to the CSV log: the file is not a regular file");
            break;
        }
        return CSVWriteResult::refusedUnsafeFile;
    } catch (const PosixError& error) {
        failed(error.code().message(), error.number());
    } catch (const std::exception& error) {
        failed(error.what(), EIO);
    }
    return CSVWriteResult::failed;
}

// Up to `count` bytes of a regular file from `offset`: fewer where it ends, none when it is
// missing or cannot be read.
std::string readAt(const std::filesystem::path& file, std::uint64_t offset, std::size_t count) {
    const Descriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat info {};
    if (descriptor.get() < 0 || ::fstat(descriptor.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return {};
    }
    std::string bytes(count, '\0');
    std::size_t read = 0;
    while (read < count) {
        const ssize_t got =
            ::pread(descriptor.get(), bytes.data() + read, count - read, static_cast<off_t>(offset + read));
        if (got > 0) {
            read += static_cast<std::size_t>(got);
        } else if (got == 0 || errno != EINTR) {
            break;
        }
    }
    bytes.resize(read);
    return bytes;
}

// The rows one file is owed at a start.
struct FileRepair {
    std::filesystem::path file;
    // The rest of a row cut short where the file ends.
    std::string completion;
    // Entries whose rows are missing; each `row` holds the text, its offset is found on writing.
    std::vector<JournaledEntry> missing;
};

} // namespace

CSVLogger::CSVLogger(ZoneSource zone) : zone_(std::move(zone)), queue_(queueLabel) {}

void CSVLogger::setResultHandler(ResultHandler handler) {
    resultHandler_.store(std::move(handler));
}

void CSVLogger::report(CSVWriteResult result) {
    if (const ResultHandler handler = resultHandler_.load()) {
        handler(result);
    }
}

CSVWriteResult CSVLogger::appendJournaled(const LogEntry& entry, const std::filesystem::path& folder,
                                          const Journal& journal) {
    CSVWriteResult result = CSVWriteResult::failed;
    queue_.sync([&] {
        result = writeJournaled(entry, folder, journal);
        report(result);
    });
    return result;
}

void CSVLogger::repair(std::vector<JournaledEntry> journaled, std::filesystem::path folder,
                       PlaceAgain placeAgain) {
    queue_.async([this, journaled = std::move(journaled), folder = std::move(folder),
                  placeAgain = std::move(placeAgain)] {
        if (const std::optional<CSVWriteResult> result = writeMissing(journaled, folder, placeAgain)) {
            report(*result);
        }
    });
}

CSVOptions CSVLogger::options() {
    CSVOptions options;
    options.delimiter = ",";
    options.includeBOM = true;
    options.lineEnding = "\r\n";
    options.guardFormulas = true;
    return options;
}

std::filesystem::path CSVLogger::folderFor(const std::optional<std::string>& setting) {
    if (!setting || setting->empty()) {
        return SecureFile::defaultCSVDirectory();
    }
    return std::filesystem::path(*setting);
}

std::string CSVLogger::fileName(double date, const TimeZone& zone) {
    // "YYYY-MM-DD", or "0000-00-00" when the calendar cannot place the date.
    const std::string day = dateTimeText(date, zone).date;
    return "scans-" + day.substr(0, day.size() - 3) + ".csv";
}

CSV::Row CSVLogger::row(const LogEntry& entry, const TimeZone& zone) {
    const std::optional<Symbology> symbology = symbologyFromRawValue(entry.symbology);
    return CSV::Row{
        timeText(entry.date, zone),
        visibleCode(entry.deviceName),
        std::string(unicode::characterPrefix(entry.deviceId, 4)),
        visibleCode(entry.code),
        // A name from a newer phone is shown as stored, but never with hidden characters.
        symbology ? std::string(displayName(*symbology)) : visibleCode(entry.symbology),
        std::to_string(entry.quantity),
        visibleOrEmpty(entry.listName),
        std::string(rawValue(entry.result)),
        entry.reason ? std::string(rawValue(*entry.reason)) : std::string(),
        visibleOrEmpty(entry.detail),
        visibleOrEmpty(entry.targetApp),
    };
}

std::string CSVLogger::headerData() {
    return std::string(CSV::byteOrderMark) + CSV::line(header(), options());
}

std::string CSVLogger::exportData(std::span<const LogEntry> entries, const TimeZone& zone) {
    std::vector<CSV::Row> rows;
    rows.reserve(entries.size());
    for (const LogEntry& entry : entries) {
        rows.push_back(row(entry, zone));
    }
    return CSV::document(header(), rows, options());
}

CSVWriteResult CSVLogger::writeJournaled(const LogEntry& entry, const std::filesystem::path& folder,
                                         const Journal& journal) {
    // A relative folder would land wherever the process happens to run.
    if (!folder.is_absolute()) {
        failed("the CSV folder is not an absolute path: " + folder.string(), EINVAL);
        journal(std::nullopt);
        return CSVWriteResult::failed;
    }
    std::optional<SecureFile::AppendTarget> target;
    std::optional<CSVRowPlace> place;
    std::string bytes;
    const CSVWriteResult opened = guarded([&] {
        const TimeZone zone = zone_();
        SecureFile::ensureSubfolder(folder);
        std::string line = CSV::line(row(entry, zone), options());
        std::filesystem::path file = folder / fileName(entry.date, zone);
        target.emplace(SecureFile::openForAppending(file));
        // Also a file a kill left empty right after making it.
        bytes = target->size == 0 ? headerData() + line : line;
        const auto offset = static_cast<std::uint64_t>(target->size) + bytes.size() - line.size();
        place = CSVRowPlace{std::move(file), offset, std::move(line)};
    });
    journal(place);
    if (!place) {
        return opened;
    }
    return guarded([&] {
        SecureFile::appendTo(*target, bytes, false);
        if (target->created) {
            // A month's new file: its name must survive a power cut too, not only its bytes.
            syncFolder(folder);
        }
    });
}

std::optional<CSVWriteResult> CSVLogger::writeMissing(std::span<const JournaledEntry> journaled,
                                                      const std::filesystem::path& folder,
                                                      const PlaceAgain& placeAgain) {
    std::vector<FileRepair> files;
    const auto repairOf = [&](const std::filesystem::path& file) -> FileRepair& {
        for (FileRepair& repair : files) {
            if (repair.file == file) {
                return repair;
            }
        }
        return files.emplace_back(FileRepair{file, {}, {}});
    };
    // One row is one entry's, however many entries have the same text.
    std::set<std::pair<std::string, std::uint64_t>> claimed;
    const TimeZone zone = zone_();
    for (const JournaledEntry& line : journaled) {
        if (line.row) {
            const CSVRowPlace& place = *line.row;
            const std::string there = readAt(place.file, place.offset, place.text.size());
            const bool cutShort =
                !there.empty() && there.size() < place.text.size() && place.text.starts_with(there);
            if ((there == place.text || cutShort) &&
                claimed.emplace(place.file.native(), place.offset).second) {
                if (cutShort) {
                    repairOf(place.file).completion = place.text.substr(there.size());
                }
                continue;
            }
            repairOf(place.file).missing.push_back(line);
        } else if (!line.rowRecorded && folder.is_absolute()) {
            // An older app's line: only the text can tell, rendered now.
            std::string text = CSV::line(row(line.entry, zone), options());
            const std::filesystem::path file = folder / fileName(line.entry.date, zone);
            int error = 0;
            const std::optional<std::string> written = readWholeFile(file, error);
            // Every row follows the header's line end.
            if (written && written->find("\n" + text) != std::string::npos) {
                continue;
            }
            JournaledEntry owed = line;
            owed.rowRecorded = true;
            owed.row = CSVRowPlace{file, 0, std::move(text)};
            repairOf(file).missing.push_back(std::move(owed));
        }
    }
    if (files.empty()) {
        return std::nullopt;
    }

    std::vector<SecureFile::AppendTarget> targets;
    std::vector<std::string> appended;
    std::vector<JournaledEntry> moved;
    const CSVWriteResult opened = guarded([&] {
        for (FileRepair& repair : files) {
            SecureFile::ensureSubfolder(repair.file.parent_path());
            SecureFile::AppendTarget& target =
                targets.emplace_back(SecureFile::openForAppending(repair.file));
            std::string bytes;
            if (target.size == 0) {
                bytes = headerData();
            } else if (repair.completion.empty() &&
                       readAt(repair.file, static_cast<std::uint64_t>(target.size) - 1, 1) != "\n") {
                bytes = "\r\n"; // a torn tail stays a line of its own
            }
            bytes += repair.completion;
            for (JournaledEntry& entry : repair.missing) {
                entry.row->offset = static_cast<std::uint64_t>(target.size) + bytes.size();
                bytes += entry.row->text;
                moved.push_back(entry);
            }
            appended.push_back(std::move(bytes));
        }
    });
    if (opened != CSVWriteResult::written) {
        return opened;
    }
    try {
        // Before the rows: a kill after them must find them where the journal says.
        placeAgain(moved);
    } catch (const std::exception& error) {
        logger().error("could not note in the scan journal where missing CSV rows go, leaving them for the "
                       "next start: " +
                       std::string(error.what()));
        return CSVWriteResult::failed;
    }
    CSVWriteResult result = CSVWriteResult::written;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const CSVWriteResult written = guarded([&] {
            SecureFile::appendTo(targets[i], appended[i], true);
            if (targets[i].created) {
                syncFolder(files[i].file.parent_path());
            }
        });
        if (written != CSVWriteResult::written) {
            result = written;
        }
    }
    std::size_t rows = 0;
    for (const FileRepair& repair : files) {
        rows += repair.missing.size() + (repair.completion.empty() ? 0 : 1);
    }
    if (result == CSVWriteResult::written) {
        logger().notice("wrote " + std::to_string(rows) + (rows == 1 ? " CSV row" : " CSV rows") +
                        " left out when the app stopped");
    }
    return result;
}

} // namespace vantorel
