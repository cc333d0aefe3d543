/*
 * Keeps the settings in a JSON file through a custom QSettings format. Values pass through two
 * conversions: between JSON and QVariant when QSettings reads or writes the file, and between
 * QVariant and SettingsValue at the public methods. The constructor inspects the file before
 * QSettings sees it and moves an unusable one aside. If that move fails, settings_ stays null and
 * reads and writes use memory_, so the file on disk is left alone. Access after construction is
 * serialised by lock_, and commit is the step that reports whether saving worked.
 */
#include "app/runtime/QSettingsBackingStore.h"

#include "app/runtime/PosixError.h"
#include "app/runtime/SecureFile.h"
#include "app/runtime/XdgPaths.h"
#include "core/base/Log.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QSettings>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

namespace vantorel {
namespace {

using Json = nlohmann::json;

// JSON has no bytes: they are written as {"bytes": "<base64>"}.
constexpr const char* bytesTag = "bytes";

QString toQString(const std::string& text) {
    return QString::fromStdString(text);
}

// Integers, fractions, texts, lists of texts and bytes each come back as their own kind
// (nlohmann keeps 7 and 7.0 apart, which QJsonDocument does not).
QVariant fromJson(const Json& json) {
    switch (json.type()) {
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer:
        // The parser gives negative integers this type and non-negative ones the unsigned type
        // below; both end as qlonglong, so -5 and 5 come back as the same kind.
        return static_cast<qlonglong>(json.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        // A larger number would turn negative in the cast, so 9223372036854775808, one past the
        // limit, becomes a double and loses exactness instead.
        if (json.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX)) {
            return static_cast<qlonglong>(json.get<std::uint64_t>());
        }
        return json.get<double>();
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return toQString(json.get<std::string>());
    case Json::value_t::array: {
        QStringList strings;
        QVariantList mixed;
        bool allStrings = true;
        for (const Json& element : json) {
            // Once false it stays false, so the text list stops growing at the first other element
            // while the mixed list takes them all. ["a", 3, "b"] returns the mixed list of three;
            // an empty array stays an empty list of texts.
            allStrings = allStrings && element.is_string();
            if (allStrings) {
                strings.append(toQString(element.get<std::string>()));
            }
            mixed.append(fromJson(element));
        }
        return allStrings ? QVariant(strings) : QVariant(mixed);
    }
    case Json::value_t::object: {
        // Only an object with this single key and a text value counts as bytes: {"bytes": "AQI="}
        // gives the two bytes 1 and 2. With a second key beside it, the object is read as a map.
        if (json.size() == 1 && json.contains(bytesTag) && json[bytesTag].is_string()) {
            return QByteArray::fromBase64(QByteArray::fromStdString(json[bytesTag].get<std::string>()));
        }
        QVariantMap map;
        for (const auto& [key, element] : json.items()) {
            map.insert(toQString(key), fromJson(element));
        }
        return map;
    }
    default:
        // JSON null has no setting kind and becomes an invalid QVariant, which later reads as
        // unset.
        return {};
    }
}

// The reverse of fromJson. The result is empty for a kind with no JSON form here, and the caller
// decides: writeJson leaves the entry out, while lists and maps put null in its place.
std::optional<Json> toJson(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return Json(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        // One signed type serves the three integer kinds; a 32-bit unsigned value fits in it
        // without loss.
        return Json(static_cast<std::int64_t>(value.toLongLong()));
    case QMetaType::Double:
        return Json(value.toDouble());
    case QMetaType::QString:
        return Json(value.toString().toStdString());
    case QMetaType::QStringList: {
        Json list = Json::array();
        for (const QString& element : value.toStringList()) {
            list.push_back(element.toStdString());
        }
        return list;
    }
    case QMetaType::QByteArray:
        return Json{{bytesTag, value.toByteArray().toBase64().toStdString()}};
    case QMetaType::QVariantList: {
        // Found in the file, never written by us: kept as read.
        Json list = Json::array();
        for (const QVariant& element : value.toList()) {
            // Null holds the position of an element that cannot be converted, so the elements
            // after it keep their index.
            list.push_back(toJson(element).value_or(Json()));
        }
        return list;
    }
    case QMetaType::QVariantMap: {
        Json object = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            object[it.key().toStdString()] = toJson(it.value()).value_or(Json());
        }
        return object;
    }
    default:
        return std::nullopt;
    }
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const QByteArray text = device.readAll();
    if (text.trimmed().isEmpty()) {
        return true; // a new, empty file
    }
    // The last argument turns exceptions off: bad input yields a discarded value, which is not an
    // object and so fails the check below.
    const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_object()) {
        return false; // also a parse failure (discarded)
    }
    for (const auto& [key, value] : document.items()) {
        map.insert(toQString(key), fromJson(value));
    }
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    Json document = Json::object();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // An entry without a JSON form is skipped, so one odd value does not stop the others from
        // being saved.
        if (auto json = toJson(it.value())) {
            document[it.key().toStdString()] = std::move(*json);
        }
    }
    // The replace handler substitutes the Unicode replacement character for invalid UTF-8; the
    // default handler would throw from inside the QSettings callback.
    const std::string text = document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
    // A short write counts as failure, which QSettings then shows in the status that commit
    // checks.
    return device.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

const Logger& logger() {
    static const Logger settings("dev.uzuvazi.vidurido.mac", "settings");
    return settings;
}

// Why the file cannot serve as our settings; none when it can, or when there is none yet.
std::optional<UnreadableSettings> whyUnreadable(const std::filesystem::path& file) {
    const auto unreadable = [&file](std::string reason) {
        return UnreadableSettings{file.string(), std::move(reason), std::nullopt};
    };
    struct stat info {};
    // lstat examines the path itself, so a symbolic link is seen as a link and not as whatever it
    // points to.
    if (::lstat(file.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return std::nullopt; // nothing there yet; saving will say what is in the way
        }
        return unreadable(std::strerror(knownErrnoOrEIO(errno)));
    }
    // QSettings would write through a link, even a dangling one, at its target and readable by
    // everyone: the settings (a portal's restore token among them) stay private in our folder.
    if (S_ISLNK(info.st_mode)) {
        UnreadableSettings link = unreadable("a symbolic link stands in its place");
        link.found = UnreadableSettings::Found::symbolicLink;
        return link;
    }
    if (S_ISDIR(info.st_mode)) {
        return unreadable("a folder stands in its place");
    }
    // Must come before the file is opened: opening a FIFO for reading would block until some
    // process opened it for writing.
    if (!S_ISREG(info.st_mode)) {
        return unreadable("not a regular file");
    }
    QFile device(QString::fromStdString(file.string()));
    if (!device.open(QIODevice::ReadOnly)) {
        return unreadable("cannot be read: " + device.errorString().toStdString());
    }
    // A trial run of the same reader that QSettings will use, with the parsed values thrown away;
    // only its verdict matters.
    QSettings::SettingsMap ignored;
    if (!readJson(device, ignored)) {
        return unreadable("not a settings document (damaged or cut short)");
    }
    return std::nullopt;
}

// Why QSettings could not write `file`: it reports no more than a status, so the folder and the
// file are tried here as it would have used them.
std::string whyUnsaved(const std::filesystem::path& file) {
    // Reads errno at the time of the call, so it belongs directly after the call that failed.
    const auto failed = [](const std::string& what) {
        return what + ": " + std::strerror(knownErrnoOrEIO(errno));
    };
    const std::filesystem::path folder = file.parent_path();
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) {
        return failed("its folder " + folder.string());
    }
    if (!S_ISDIR(info.st_mode)) {
        return folder.string() + " is not a folder";
    }
    // Probes without O_CREAT, so a missing file is not created and ENOENT is no fault in itself.
    // O_NOFOLLOW makes a symbolic link fail here, and O_NONBLOCK keeps a special file from
    // stalling the probe.
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != ENOENT) {
        return failed("the file cannot be opened for writing");
    }
    // It is written to a new file beside it, then renamed over it.
    if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        return failed("no file can be made in " + folder.string());
    }
    struct statvfs space {};
    // f_bavail counts the blocks open to unprivileged users, so it can be 0 while blocks reserved
    // for root remain. A failed statvfs falls through to the general message.
    if (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0) {
        return "the disk is full";
    }
    return "writing it failed";
}

QSettings::Format jsonFormat() {
    // Registered once per process, since each registration uses up one of the limited custom
    // formats QSettings offers. The static also lets every store share the same format.
    static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
    return format;
}

// An unset key arrives as an invalid QVariant and gives nothing, and so do mixed lists and maps,
// which the file may hold but no setting can.
std::optional<SettingsValue> toSettingsValue(const QVariant& value) {
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return static_cast<std::int64_t>(value.toLongLong());
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString:
        return value.toString().toStdString();
    case QMetaType::QStringList: {
        std::vector<std::string> list;
        for (const QString& element : value.toStringList()) {
            list.push_back(element.toStdString());
        }
        return list;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return SettingsBytes(bytes.begin(), bytes.end());
    }
    default:
        return std::nullopt;
    }
}

QVariant toVariant(const SettingsValue& value) {
    return std::visit(
        [](const auto& v) -> QVariant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, double>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // The cast fixes the variant's kind as LongLong, which toJson and toSettingsValue
                // both look for.
                return static_cast<qlonglong>(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return QString::fromStdString(v);
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                QStringList list;
                for (const std::string& element : v) {
                    list.append(QString::fromStdString(element));
                }
                return list;
            } else {
                // Remaining kind: raw bytes. Passing the size copies the whole buffer, zero bytes
                // included, instead of stopping at the first zero.
                return QByteArray(reinterpret_cast<const char*>(v.data()), static_cast<qsizetype>(v.size()));
            }
        },
        value);
}

} // namespace

std::filesystem::path QSettingsBackingStore::defaultFile() {
    return xdgConfigHome() / appIdentifier / "settings.json";
}

// The order matters: make the folder, judge what stands at the path, move it away if unusable,
// create a private empty file, and only then let QSettings open it.
QSettingsBackingStore::QSettingsBackingStore(const std::filesystem::path& file) : file_(file) {
    try {
        // The folder holds only our settings; private like every folder we own.
        SecureFile::createPrivateDirectory(file.parent_path());
    } catch (const std::exception&) {
        // Reading never fails; QSettings reports the unwritable file through its status.
    }
    if (std::optional<UnreadableSettings> damage = whyUnreadable(file)) {
        // Read as empty, the file would be saved over with defaults at the first change.
        logger().error("settings.json unreadable, moving it aside: " + damage->reason);
        // A link is named for what it is: nothing in it was damaged.
        const bool link = damage->found == UnreadableSettings::Found::symbolicLink;
        if (const auto moved = SecureFile::moveCorruptFileAside(file, std::chrono::system_clock::now(),
                                                                link ? "link" : "corrupt")) {
            damage->keptAs = moved->string();
        } else {
            // Taken before the logger runs, because logging may change errno.
            const int error = knownErrnoOrEIO(errno);
            logger().error("could not move settings.json aside, not saving over it: " +
                           std::string(std::strerror(error)) + " (code " + std::to_string(error) + ")");
            // Returning with settings_ still null switches this object to memory_ for its
            // lifetime: changes work until exit, and commit returns false.
            unreadable_ = std::move(damage);
            return;
        }
        // The path is free again, so setup continues with a new file while the damage stays
        // recorded.
        unreadable_ = std::move(damage);
    }
    // Private from the start: QSettings would create it readable by everyone.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, SecureFile::fileMode);
    if (fd >= 0) {
        ::close(fd);
    }
    settings_ = std::make_unique<QSettings>(QString::fromStdString(file.string()), jsonFormat());
}

// Defined where QSettings is a complete type, which destroying settings_ requires.
QSettingsBackingStore::~QSettingsBackingStore() = default;

std::optional<SettingsValue> QSettingsBackingStore::object(const std::string& key) const {
    // Taken here and not in the typed getters, which call object and touch no shared state
    // themselves.
    std::lock_guard guard(lock_);
    if (!settings_) {
        const auto found = memory_.find(key);
        return found == memory_.end() ? std::nullopt : std::optional(found->second);
    }
    return toSettingsValue(settings_->value(toQString(key)));
}

std::optional<std::string> QSettingsBackingStore::string(const std::string& key) const {
    return settingOfKind<std::string>(object(key));
}

std::optional<SettingsBytes> QSettingsBackingStore::data(const std::string& key) const {
    return settingOfKind<SettingsBytes>(object(key));
}

// A list holding anything but texts is no list of texts: it reads as an object of no kind.
std::optional<std::vector<std::string>> QSettingsBackingStore::stringArray(const std::string& key) const {
    return settingOfKind<std::vector<std::string>>(object(key));
}

// Changes the value held by QSettings or memory_ without reporting write errors; call commit to
// learn whether the change reached the file. No value removes the key.
void QSettingsBackingStore::set(std::optional<SettingsValue> value, const std::string& key) {
    std::lock_guard guard(lock_);
    if (!settings_) {
        if (value) {
            memory_[key] = std::move(*value);
        } else {
            memory_.erase(key);
        }
        return;
    }
    if (value) {
        settings_->setValue(toQString(key), toVariant(*value));
    } else {
        settings_->remove(toQString(key));
    }
}

// For callers that do not need the outcome; a failure is still logged by commit.
void QSettingsBackingStore::sync() {
    commit();
}

bool QSettingsBackingStore::commit() {
    std::lock_guard guard(lock_);
    if (!settings_) {
        // With values in memory_ only, nothing can be saved, so this must not look like success.
        return false;
    }
    settings_->sync();
    if (settings_->status() != QSettings::NoError) {
        // The reason comes from probing the folder and file after the failed write, so it names
        // the first obstacle found at that moment.
        logger().error("could not save the settings to " + file_.string() + ": " + whyUnsaved(file_));
        return false;
    }
    return true;
}

} // namespace vantorel
