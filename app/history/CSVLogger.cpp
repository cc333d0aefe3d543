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
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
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

} // namespace

CSVLogger::CSVLogger(ZoneSource zone) : zone_(std::move(zone)), queue_(queueLabel) {}

void CSVLogger::setResultHandler(ResultHandler handler) {
    resultHandler_.store(std::move(handler));
}

void CSVLogger::append(LogEntry entry, std::filesystem::path folder) {
    queue_.async([this, entry = std::move(entry), folder = std::move(folder)] {
        const CSVWriteResult result = write(entry, folder);
        if (const ResultHandler handler = resultHandler_.load()) {
            handler(result);
        }
    });
}

CSVWriteResult CSVLogger::appendNow(const LogEntry& entry, const std::filesystem::path& folder) {
    return appendSynchronously(entry, folder, false);
}

CSVWriteResult CSVLogger::appendIfMissing(const LogEntry& entry, const std::filesystem::path& folder) {
    return appendSynchronously(entry, folder, true);
}

CSVWriteResult CSVLogger::appendSynchronously(const LogEntry& entry, const std::filesystem::path& folder,
                                              bool onlyIfMissing) {
    CSVWriteResult result = CSVWriteResult::failed;
    queue_.sync([&] {
        result = write(entry, folder, onlyIfMissing);
        if (const ResultHandler handler = resultHandler_.load()) {
            handler(result);
        }
    });
    return result;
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

CSVWriteResult CSVLogger::write(const LogEntry& entry, const std::filesystem::path& folder,
                                bool onlyIfMissing) {
    // A relative folder would land wherever the process happens to run.
    if (!folder.is_absolute()) {
        failed("the CSV folder is not an absolute path: " + folder.string(), EINVAL);
        return CSVWriteResult::failed;
    }
    try {
        const TimeZone zone = zone_();
        SecureFile::ensureSubfolder(folder);
        const std::string line = CSV::line(row(entry, zone), options());
        const std::filesystem::path file = folder / fileName(entry.date, zone);
        if (onlyIfMissing) {
            int error = 0;
            const std::optional<std::string> written = readWholeFile(file, error);
            // Every row follows the header's line end.
            if (written && written->find("\n" + line) != std::string::npos) {
                return CSVWriteResult::written;
            }
        }
        if (SecureFile::appendPrivately(line, file, headerData())) {
            // A month's new file: its name must survive a power cut too, not only its bytes.
            syncFolder(folder);
        }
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

} // namespace vantorel
