/*
 * Turns the saved history, the lines of its scan journal and the owed CSV rows into JSON text and
 * back. Writing appends by hand to one string, with shared helpers for entries, row places, ids
 * and dates. Reading parses a whole text with nlohmann first and then checks it field by field,
 * passing the path of the value down so that a DecodingError can name the place. Most damage ends
 * the read with an exception, but a damaged list of journaled ids, cleared copy marks or the place
 * on a journal line is dropped and the rest is kept.
 */
#include "app/history/StateDocument.h"

#include "core/base/JsonText.h"

#include "core/base/DecodingError.h"
#include "core/base/RawValueEnum.h"
#include "core/base/Unicode.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace vantorel {
namespace {

using Json = nlohmann::json;
using Kind = DecodingError::Kind;

// ---- writing ----

constexpr std::int64_t millisecondsPerDay = 86'400'000;

// The start of year 1, -719162 days from 1970, which is -62135596800000 ms. With the upper limit
// it keeps the year within the four digits that appendDate writes and parseDate reads.
std::int64_t firstWritableMillisecond() {
    using namespace std::chrono;
    return sys_days(year(1) / January / 1).time_since_epoch().count() * millisecondsPerDay;
}

// The last millisecond of year 9999, 253402300799999: the start of the following day less one.
std::int64_t lastWritableMillisecond() {
    using namespace std::chrono;
    return (sys_days(year(9999) / December / 31).time_since_epoch().count() + 1) * millisecondsPerDay - 1;
}

// Milliseconds since 1970, tolerant of the rounding error a stored whole millisecond picks up.
std::int64_t millisecondsOf(double date) {
    static const std::int64_t first = firstWritableMillisecond();
    static const std::int64_t last = lastWritableMillisecond();
    // NaN compares false with both limits, so without this test it would reach the cast to an
    // integer, which is undefined for it. It is written as the start of 1970.
    if (std::isnan(date)) {
        return 0;
    }
    const double scaled = date * 1000.0;
    // Infinities and far-off dates end at a limit here, before the cast below could overflow.
    if (scaled <= static_cast<double>(first)) {
        return first;
    }
    if (scaled >= static_cast<double>(last)) {
        return last;
    }
    const double nearest = std::round(scaled);
    // A value within a thousandth of a whole millisecond is taken as that millisecond; others are
    // cut down, not rounded. So 1000.9999999 gives 1001, but 1000.6 gives 1000. Plain flooring
    // would make a stored date lose a millisecond when it is written again.
    return static_cast<std::int64_t>(std::abs(scaled - nearest) < 1e-3 ? nearest : std::floor(scaled));
}

// Fills from the right and pads with zeros: 7 at width 3 gives "007". A value with more digits
// than the width loses its leading ones, and the width may not exceed the buffer's 10.
void appendDigits(std::string& out, unsigned value, int width) {
    char digits[10];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, static_cast<std::size_t>(width));
}

void appendDate(std::string& out, double date) {
    using namespace std::chrono;
    const std::int64_t ms = millisecondsOf(date);
    std::int64_t dayNumber = ms / millisecondsPerDay;
    std::int64_t inDay = ms % millisecondsPerDay;
    // Division rounds toward zero, so a time before 1970 leaves a negative rest. For -1 ms the day
    // is 0 and the rest -1; the shift makes them day -1 and 86399999, written as
    // 1969-12-31T23:59:59.999Z.
    if (inDay < 0) {
        inDay += millisecondsPerDay;
        --dayNumber;
    }
    const year_month_day ymd{sys_days{days{dayNumber}}};
    appendDigits(out, static_cast<unsigned>(static_cast<int>(ymd.year())), 4);
    out += '-';
    appendDigits(out, static_cast<unsigned>(ymd.month()), 2);
    out += '-';
    appendDigits(out, static_cast<unsigned>(ymd.day()), 2);
    out += 'T';
    appendDigits(out, static_cast<unsigned>(inDay / 3'600'000), 2);
    out += ':';
    appendDigits(out, static_cast<unsigned>(inDay / 60'000 % 60), 2);
    out += ':';
    appendDigits(out, static_cast<unsigned>(inDay / 1000 % 60), 2);
    out += '.';
    appendDigits(out, static_cast<unsigned>(inDay % 1000), 3);
    out += 'Z';
}

void appendInteger(std::string& out, std::int64_t value) {
    // The longest 64-bit value, with its sign, takes 20 characters, so to_chars cannot run out of
    // room and its error is not looked at.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void appendUuid(std::string& out, const Uuid& uuid) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '"';
    std::size_t index = 0;
    for (const std::uint8_t byte : uuid.bytes()) {
        // The index counts bytes, not digits, so the dashes give the usual groups of 8, 4, 4, 4
        // and 12 digits.
        if (index == 4 || index == 6 || index == 8 || index == 10) {
            out += '-';
        }
        out += hex[byte >> 4];
        out += hex[byte & 0xF];
        ++index;
    }
    out += '"';
}

// A note is an object whose one key is the raw value of its kind and whose value is an object too,
// empty except for an interrupted note. readNote insists on this shape. The raw value goes in
// unescaped, so it must hold nothing JSON would need to escape.
void appendNote(std::string& out, const LogNote& note) {
    out += "{\"";
    out += rawValue(note.kind());
    if (note.kind() == LogNote::Kind::interrupted) {
        out += "\":{\"after\":";
        appendInteger(out, note.after());
        out += "}}";
    } else {
        out += "\":{}}";
    }
}

// Keys are written in alphabetical order, and an optional field without a value is left out, which
// readEntry reads the same as null. The text must end with the closing brace: encodeJournalLine
// takes that character off to add a key of its own.
void appendEntry(std::string& out, const LogEntry& entry) {
    out += "{\"code\":";
    appendJsonString(out, entry.code);
    out += ",\"date\":\"";
    appendDate(out, entry.date);
    out += '"';
    if (entry.detail) {
        out += ",\"detail\":";
        appendJsonString(out, *entry.detail);
    }
    out += ",\"deviceId\":";
    appendJsonString(out, entry.deviceId);
    out += ",\"deviceName\":";
    appendJsonString(out, entry.deviceName);
    out += ",\"id\":";
    appendUuid(out, entry.id);
    out += entry.isBatch ? ",\"isBatch\":true" : ",\"isBatch\":false";
    if (entry.listName) {
        out += ",\"listName\":";
        appendJsonString(out, *entry.listName);
    }
    if (entry.note) {
        out += ",\"note\":";
        appendNote(out, *entry.note);
    }
    out += ",\"quantity\":";
    appendInteger(out, entry.quantity);
    if (entry.reason) {
        out += ",\"reason\":\"";
        out += rawValue(*entry.reason);
        out += '"';
    }
    out += ",\"result\":\"";
    out += rawValue(entry.result);
    out += "\",\"scanId\":";
    appendUuid(out, entry.scanId);
    out += ",\"symbology\":";
    appendJsonString(out, entry.symbology);
    if (entry.targetApp) {
        out += ",\"targetApp\":";
        appendJsonString(out, *entry.targetApp);
    }
    out += '}';
}

// ---- reading ----

Json parse(std::string_view bytes) {
    try {
        // Duplicate keys: the last one wins.
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::parse_error&) {
        throw DecodingError(Kind::dataCorrupted, "", "The given data was not valid JSON.");
    }
}

// The root has the empty path, so a key there stands alone: "version" at the top, "log[2].id"
// inside an entry.
std::string childPath(const std::string& path, const char* key) {
    return path.empty() ? key : path + "." + key;
}

// The reference points into the parsed document and is good only as long as that lives. A missing
// key and a null are told apart by the kind of error. The object should have been checked with
// asObject first, as a lookup in another kind of value just finds nothing and would be reported as
// a missing key.
const Json& requiredValue(const Json& object, const char* key, const std::string& path) {
    const auto it = object.find(key);
    if (it == object.end()) {
        throw DecodingError(Kind::keyNotFound, childPath(path, key),
                            std::string("No value associated with key ") + key);
    }
    if (it->is_null()) {
        throw DecodingError(Kind::valueNotFound, childPath(path, key),
                            "Expected a value but found null instead");
    }
    return *it;
}

// Null counts as absent.
const Json* optionalValue(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void mismatch(const std::string& path, const char* expected) {
    throw DecodingError(Kind::typeMismatch, path, std::string("Expected to decode ") + expected);
}

const Json& asObject(const Json& value, const std::string& path) {
    if (!value.is_object()) {
        mismatch(path, "a dictionary");
    }
    return value;
}

std::string asString(const Json& value, const std::string& path) {
    if (!value.is_string()) {
        mismatch(path, "a string");
    }
    return value.get<std::string>();
}

// Integer literals only: a fraction or an exponent is not an integer, and nlohmann reads a
// literal beyond 64 bits as a floating-point number.
std::int64_t asInteger(const Json& value, const std::string& path) {
    if (!value.is_number_integer()) {
        mismatch(path, "an integer");
    }
    // nlohmann keeps literals without a minus sign as unsigned, so those from 9223372036854775808
    // up pass the integer test and would turn negative in the cast. They are refused here instead.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            throw DecodingError(Kind::dataCorrupted, path, "Number does not fit in Int64");
        }
        return static_cast<std::int64_t>(number);
    }
    return value.get<std::int64_t>();
}

bool asBoolean(const Json& value, const std::string& path) {
    if (!value.is_boolean()) {
        mismatch(path, "a boolean");
    }
    return value.get<bool>();
}

Uuid asUuid(const Json& value, const std::string& path) {
    std::optional<Uuid> uuid = Uuid::parse(asString(value, path));
    if (!uuid) {
        throw DecodingError(Kind::dataCorrupted, path, "Attempted to decode UUID from invalid UUID string.");
    }
    return *uuid;
}

// An unknown raw value is an error, not a default. Since readEntry lets it through, one entry with
// an unknown result fails the decoding of the whole document.
template <RawValueEnum E> E asCase(const Json& value, const std::string& path) {
    const std::string text = asString(value, path);
    std::optional<E> parsed = fromRawValue<E>(text);
    if (!parsed) {
        throw DecodingError(Kind::dataCorrupted, path, "Cannot initialize from invalid raw value " + text);
    }
    return *parsed;
}

std::string requiredString(const Json& object, const char* key, const std::string& path) {
    return asString(requiredValue(object, key, path), childPath(path, key));
}

std::optional<std::string> optionalString(const Json& object, const char* key, const std::string& path) {
    const Json* value = optionalValue(object, key);
    return value ? std::optional(asString(*value, childPath(path, key))) : std::nullopt;
}

std::int64_t requiredInteger(const Json& object, const char* key, const std::string& path) {
    return asInteger(requiredValue(object, key, path), childPath(path, key));
}

LogNote readNote(const Json& value, const std::string& path) {
    asObject(value, path);
    std::optional<LogNote::Kind> kind;
    const Json* payload = nullptr;
    int cases = 0;
    for (auto it = value.begin(); it != value.end(); ++it) {
        // Tries the kinds by number, which needs them to run from 0 without gaps and
        // desktopStopped to stay the last. A kind added after it would not be recognised until
        // this bound is moved.
        for (std::size_t k = 0; k <= static_cast<std::size_t>(LogNote::Kind::desktopStopped); ++k) {
            if (it.key() == rawValue(static_cast<LogNote::Kind>(k))) {
                kind = static_cast<LogNote::Kind>(k);
                payload = &it.value();
                ++cases;
            }
        }
    }
    // Keys that name no kind are passed over, so just the known ones count. None leaves nothing to
    // build, and two would make the note ambiguous; both are refused, and past this point kind and
    // payload are set.
    if (cases != 1) {
        throw DecodingError(Kind::typeMismatch, path, "Invalid number of keys found, expected one.");
    }
    const std::string payloadPath = childPath(path, std::string(rawValue(*kind)).c_str());
    asObject(*payload, payloadPath);
    switch (*kind) {
    case LogNote::Kind::interrupted:
        return LogNote::interrupted(requiredInteger(*payload, "after", payloadPath));
    case LogNote::Kind::pastedForInputMethod:
        return LogNote::pastedForInputMethod();
    case LogNote::Kind::blockedList:
        return LogNote::blockedList();
    case LogNote::Kind::notAllowed:
        return LogNote::notAllowed();
    case LogNote::Kind::focusElsewhere:
        return LogNote::focusElsewhere();
    case LogNote::Kind::ownApp:
        return LogNote::ownApp();
    case LogNote::Kind::appSwitched:
        return LogNote::appSwitched();
    case LogNote::Kind::receiverStopped:
        return LogNote::receiverStopped();
    case LogNote::Kind::desktopStopped:
        return LogNote::desktopStopped();
    }
    return LogNote::ownApp();
}

// The path is "log[3]" or the like inside a document and empty for an entry on its own line. The
// first bad field throws, so no half-read entry gets out. Keys not asked for are ignored, which
// lets a journal line carry its csvRow beside the entry's fields.
LogEntry readEntry(const Json& value, const std::string& path) {
    asObject(value, path);
    LogEntry entry;
    entry.id = asUuid(requiredValue(value, "id", path), childPath(path, "id"));
    entry.scanId = asUuid(requiredValue(value, "scanId", path), childPath(path, "scanId"));
    const std::string dateText = requiredString(value, "date", path);
    const std::optional<double> date = StateDocument::parseDate(dateText);
    if (!date) {
        throw DecodingError(Kind::dataCorrupted, childPath(path, "date"), "Invalid date " + dateText);
    }
    entry.date = *date;
    entry.deviceId = requiredString(value, "deviceId", path);
    entry.deviceName = requiredString(value, "deviceName", path);
    entry.code = requiredString(value, "code", path);
    entry.symbology = requiredString(value, "symbology", path);
    entry.quantity = requiredInteger(value, "quantity", path);
    entry.listName = optionalString(value, "listName", path);
    entry.isBatch = asBoolean(requiredValue(value, "isBatch", path), childPath(path, "isBatch"));
    entry.result = asCase<AckResult>(requiredValue(value, "result", path), childPath(path, "result"));
    if (const Json* reason = optionalValue(value, "reason")) {
        entry.reason = asCase<AckReason>(*reason, childPath(path, "reason"));
    }
    entry.detail = optionalString(value, "detail", path);
    entry.targetApp = optionalString(value, "targetApp", path);
    if (const Json* note = optionalValue(value, "note")) {
        entry.note = readNote(*note, childPath(path, "note"));
    }
    return entry;
}

// Both parts must be there and well formed, or there is no check at all; the caller still keeps
// the place.
std::optional<CSVRowCheck> readRowCheck(const Json& row) {
    const Json* from = optionalValue(row, "checkFrom");
    const Json* check = optionalValue(row, "check");
    if (!from || !from->is_number_unsigned() || !check || !check->is_string()) {
        return std::nullopt;
    }
    const std::string& hex = check->get_ref<const std::string&>();
    CSVRowCheck read{from->get<std::uint64_t>(), 0};
    const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), read.hash, 16);
    // Parsing stops at the first character that is not a hex digit, so the end must be compared as
    // well. Exactly 16 digits are asked for, as appendRowPlace writes them: "00000000000000ff"
    // gives 255, while "ff" is refused as damaged.
    if (hex.size() != 16 || error != std::errc() || end != hex.data() + hex.size()) {
        return std::nullopt;
    }
    return read;
}

// A place without an offset is a row written nowhere yet; one whose check is damaged is read as
// an older app's, whose rows are looked for when they are not at their places.
std::optional<CSVRowPlace> readRowPlace(const Json& value, bool* lookFirst = nullptr) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    const Json* file = optionalValue(value, "file");
    const Json* offset = optionalValue(value, "offset");
    const Json* text = optionalValue(value, "text");
    // An offset that is there but is not an unsigned number spoils the whole place. Reading it as
    // absent would claim that the row was written nowhere.
    if (!file || !file->is_string() || (offset && !offset->is_number_unsigned()) || !text ||
        !text->is_string()) {
        return std::nullopt;
    }
    CSVRowPlace place{file->get<std::string>(),
                      offset ? std::optional(offset->get<std::uint64_t>()) : std::nullopt,
                      text->get<std::string>(), readRowCheck(value)};
    // A relative path would depend on the working directory of the process reading it, and an
    // empty text leaves no row to write or find.
    if (!place.file.is_absolute() || place.text.empty()) {
        return std::nullopt;
    }
    // Set only once the place has been accepted; on the earlier returns the caller's value stays
    // as it was.
    if (lookFirst) {
        const Json* look = optionalValue(value, "lookFirst");
        *lookFirst = look && look->is_boolean() && look->get<bool>();
    }
    const Json* syncFailed = optionalValue(value, "syncFailed");
    // A failed sync has meaning only for a row that was written, so without an offset the mark is
    // ignored, just as appendRowPlace does not write it.
    place.syncFailed = place.offset && syncFailed && syncFailed->is_boolean() && syncFailed->get<bool>();
    return place;
}

// The caller must have checked the row with isWritable. The offset, the check and the two marks
// are left out when they do not apply, and readRowPlace takes their absence as none or false.
void appendRowPlace(std::string& out, const CSVRowPlace& row, bool lookFirst) {
    out += "{\"file\":";
    appendJsonString(out, row.file.native());
    if (row.offset) {
        out += ",\"offset\":";
        appendInteger(out, static_cast<std::int64_t>(*row.offset));
    }
    out += ",\"text\":";
    appendJsonString(out, row.text);
    if (row.before) {
        static constexpr char hex[] = "0123456789abcdef";
        out += ",\"checkFrom\":";
        appendInteger(out, static_cast<std::int64_t>(row.before->from));
        out += ",\"check\":\"";
        // Goes from the top four bits to the lowest, so leading zeros are kept and the text has
        // the 16 digits readRowCheck demands.
        for (int shift = 60; shift >= 0; shift -= 4) {
            out += hex[(row.before->hash >> shift) & 0xF];
        }
        out += '"';
    }
    if (lookFirst) {
        out += ",\"lookFirst\":true";
    }
    if (row.offset && row.syncFailed) {
        out += ",\"syncFailed\":true";
    }
    out += '}';
}

// JSON text is UTF-8 and the parser refuses anything else, while a POSIX path may hold other
// bytes. Written anyway, such a row would make its whole line unreadable, the entry included.
bool isWritable(const CSVRowPlace& row) {
    return unicode::isValidUtf8(row.file.native()) && unicode::isValidUtf8(row.text);
}

// One bad id fails the whole list, with a path such as "journaled[2]". decode catches that and
// goes on without the list, so a partly read one is not mistaken for a full one.
std::vector<Uuid> readIds(const Json& list, const char* key) {
    if (!list.is_array()) {
        mismatch(key, "an array");
    }
    std::vector<Uuid> ids;
    ids.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        ids.push_back(asUuid(list[i], std::string(key) + "[" + std::to_string(i) + "]"));
    }
    return ids;
}

DailyTotals readTotals(const Json& value, const std::string& path) {
    // The values below go by position in DailyTotals, not by name, and their order differs from
    // the one encode writes. Three of them are read as integers, so a swap could go unnoticed by
    // the compiler.
    asObject(value, path);
    return DailyTotals{requiredString(value, "day", path), requiredInteger(value, "typed", path),
                       requiredInteger(value, "notTyped", path), requiredInteger(value, "rejected", path)};
}

// ---- dates ----

bool readDigits(std::string_view text, std::size_t& pos, std::size_t count, int& value) {
    if (pos + count > text.size()) {
        return false;
    }
    value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    // The position moves only when all the digits were there. On failure the value may hold part
    // of a number and must not be used.
    pos += count;
    return true;
}

// Leaves the position alone when the character does not match, so parseDate can try 'Z' and then
// look for a sign at the same place.
bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) {
        return false;
    }
    ++pos;
    return true;
}

} // namespace

// A type of its own lets a caller tell a document from a newer version from a damaged one.
UnsupportedStateVersion::UnsupportedStateVersion()
    : std::runtime_error("The file couldn't be opened because it isn't in the correct format.") {}

std::string StateDocument::encode(const PersistedState& state) {
    std::string out;
    // About 330 bytes for a typical entry; one allocation for the common case.
    out.reserve(64 + state.log.size() * 360);
    out += '{';
    // An empty list is written as no list, so it comes back from decode as absent.
    if (state.clearedJournalCopies && !state.clearedJournalCopies->empty()) {
        out += "\"clearedJournalCopies\":[";
        bool firstMark = true;
        for (const std::string& mark : *state.clearedJournalCopies) {
            if (!firstMark) {
                out += ',';
            }
            firstMark = false;
            appendJsonString(out, mark);
        }
        out += "],";
    }
    // Unlike the marks above, an empty list is written: decode keeps it apart from a missing one,
    // which stands for a document from before the list existed.
    if (state.journaled) {
        out += "\"journaled\":[";
        bool firstId = true;
        for (const Uuid& id : *state.journaled) {
            if (!firstId) {
                out += ',';
            }
            firstId = false;
            appendUuid(out, id);
        }
        out += "],";
    }
    // Written even when there are no entries, as decode requires the key.
    out += "\"log\":[";
    bool first = true;
    for (const LogEntry& entry : state.log) {
        if (!first) {
            out += ',';
        }
        first = false;
        appendEntry(out, entry);
    }
    out += ']';
    if (state.removalsDelivered) {
        out += ",\"removalsDelivered\":[";
        first = true;
        for (const std::string& id : *state.removalsDelivered) {
            if (!first) {
                out += ',';
            }
            first = false;
            appendJsonString(out, id);
        }
        out += ']';
    }
    if (state.totals) {
        out += ",\"totals\":{\"day\":";
        appendJsonString(out, state.totals->day);
        out += ",\"notTyped\":";
        appendInteger(out, state.totals->notTyped);
        out += ",\"rejected\":";
        appendInteger(out, state.totals->rejected);
        out += ",\"typed\":";
        appendInteger(out, state.totals->typed);
        out += '}';
    }
    out += ",\"version\":";
    // This is the version the state carries, not currentVersion, so the caller must have set it to
    // the one it means to write.
    appendInteger(out, state.version);
    out += '}';
    return out;
}

PersistedState StateDocument::decode(std::string_view bytes, std::string* ignored) {
    const Json document = parse(bytes);
    asObject(document, "");
    PersistedState state;
    // Checked before the rest is looked at, so a newer document whose fields have changed is
    // reported as unsupported and not as damaged. Versions up to the current one go through the
    // same reading.
    state.version = requiredInteger(document, "version", "");
    if (state.version > PersistedState::currentVersion) {
        throw UnsupportedStateVersion();
    }
    const Json& log = requiredValue(document, "log", "");
    if (!log.is_array()) {
        mismatch("log", "an array");
    }
    state.log.reserve(log.size());
    for (std::size_t i = 0; i < log.size(); ++i) {
        state.log.push_back(readEntry(log[i], "log[" + std::to_string(i) + "]"));
    }
    if (const Json* totals = optionalValue(document, "totals")) {
        state.totals = readTotals(*totals, "totals");
    }
    if (const Json* journaled = optionalValue(document, "journaled")) {
        // Without the list, replay goes by the rule for documents written before it.
        try {
            // Assigned after the whole list was read, so a throw leaves it absent. The message
            // goes to the caller only if it passed a string for it, and that string is otherwise
            // untouched.
            state.journaled = readIds(*journaled, "journaled");
        } catch (const DecodingError& damaged) {
            if (ignored) {
                *ignored = damaged.what();
            }
        }
    }
    if (const Json* cleared = optionalValue(document, "clearedJournalCopies")) {
        // Damaged, it is left out: the copies' entries come back as before it was kept.
        if (cleared->is_array()) {
            std::vector<std::string> marks;
            for (std::size_t i = 0; i < cleared->size(); ++i) {
                // A mark that is not a string is skipped and the others still count, unlike the
                // ids below, where one bad element fails the document.
                if ((*cleared)[i].is_string()) {
                    marks.push_back(asString((*cleared)[i], "clearedJournalCopies"));
                }
            }
            state.clearedJournalCopies = std::move(marks);
        }
    }
    if (const Json* removals = optionalValue(document, "removalsDelivered")) {
        if (!removals->is_array()) {
            mismatch("removalsDelivered", "an array");
        }
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < removals->size(); ++i) {
            const Json& id = (*removals)[i];
            const std::string path = "removalsDelivered[" + std::to_string(i) + "]";
            // Reported as a missing value, as requiredValue does for null; asString would call it
            // a wrong type.
            if (id.is_null()) {
                throw DecodingError(Kind::valueNotFound, path, "Expected a value but found null instead");
            }
            ids.push_back(asString(id, path));
        }
        state.removalsDelivered = std::move(ids);
    }
    return state;
}

std::string StateDocument::encodeEntry(const LogEntry& entry) {
    std::string out;
    out.reserve(360);
    appendEntry(out, entry);
    return out;
}

LogEntry StateDocument::decodeEntry(std::string_view bytes) {
    return readEntry(parse(bytes), "");
}

// The line takes one of three forms. With a place, csvRow holds it; with none, csvRow is null,
// which records that no row is owed; with a place JSON cannot hold, the key is left out, so the
// entry is still saved and decodeJournalLine reports its row as not recorded.
std::string StateDocument::encodeJournalLine(const LogEntry& entry, const std::optional<CSVRowPlace>& row,
                                             bool lookFirst) {
    std::string out;
    out.reserve(row ? 700 : 380);
    appendEntry(out, entry);
    if (row && !isWritable(*row)) {
        return out;
    }
    // Reopens the object by taking off the brace appendEntry ended with; both ways on from here
    // put one back.
    out.pop_back();
    out += ",\"csvRow\":";
    if (!row) {
        out += "null}";
        return out;
    }
    appendRowPlace(out, *row, lookFirst);
    out += '}';
    return out;
}

JournaledEntry StateDocument::decodeJournalLine(std::string_view bytes) {
    const Json line = parse(bytes);
    JournaledEntry journaled{readEntry(line, ""), false, std::nullopt};
    if (line.is_object()) {
        // Looked up directly, not through optionalValue, because null and absent differ here. Null
        // counts as recorded with no row, while a missing key or a damaged place counts as not
        // recorded. The entry is returned in each case.
        if (const auto row = line.find("csvRow"); row != line.end()) {
            journaled.row = readRowPlace(*row, &journaled.lookFirst);
            journaled.rowRecorded = row->is_null() || journaled.row.has_value();
        }
    }
    return journaled;
}

// Gives nothing when the path or the text is not valid UTF-8, so the caller must be ready for a
// row that cannot be kept this way.
std::optional<std::string> StateDocument::encodeOwedRow(const OwedRow& owed) {
    if (!isWritable(owed.row)) {
        return std::nullopt;
    }
    std::string out;
    // Twice the text's size leaves room for escapes, since a quote, common in CSV, takes two bytes
    // in JSON.
    out.reserve(80 + owed.row.file.native().size() + owed.row.text.size() * 2);
    out += "{\"csvRow\":";
    appendRowPlace(out, owed.row, owed.lookFirst);
    out += ",\"id\":";
    appendUuid(out, owed.id);
    out += '}';
    return out;
}

OwedRow StateDocument::decodeOwedRow(std::string_view bytes) {
    const Json line = parse(bytes);
    asObject(line, "");
    OwedRow owed{asUuid(requiredValue(line, "id", ""), "id"), {}, false};
    // Stricter than a journal line: with no entry beside it, a line without a usable place holds
    // nothing worth keeping, so it throws. A damaged check alone does not spoil the place.
    std::optional<CSVRowPlace> row = readRowPlace(requiredValue(line, "csvRow", ""), &owed.lookFirst);
    if (!row) {
        throw DecodingError(Kind::dataCorrupted, "csvRow", "Not the place of a CSV row");
    }
    owed.row = std::move(*row);
    return owed;
}

std::string StateDocument::dateText(double date) {
    std::string text;
    text.reserve(24);
    appendDate(text, date);
    return text;
}

// Takes a date and time with an optional fraction and a required 'Z' or offset, and gives seconds
// since 1970. Anything else gives no value, with no exception; readEntry makes that an error.
std::optional<double> StateDocument::parseDate(std::string_view text) {
    using namespace std::chrono;
    std::size_t pos = 0;
    int yearValue = 0, monthValue = 0, dayValue = 0, hour = 0, minute = 0, second = 0;
    if (!readDigits(text, pos, 4, yearValue) || !expect(text, pos, '-') ||
        !readDigits(text, pos, 2, monthValue) || !expect(text, pos, '-') ||
        !readDigits(text, pos, 2, dayValue) || !expect(text, pos, 'T') || !readDigits(text, pos, 2, hour) ||
        !expect(text, pos, ':') || !readDigits(text, pos, 2, minute) || !expect(text, pos, ':') ||
        !readDigits(text, pos, 2, second)) {
        return std::nullopt;
    }
    int milliseconds = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t digits = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits past the third are checked but cut off, not rounded: ".1239" gives 123 ms. Up
            // to nine are accepted, and a point with none is refused.
            if (digits < 3) {
                milliseconds = milliseconds * 10 + (text[pos] - '0');
            }
            ++digits;
            ++pos;
        }
        if (digits == 0 || digits > 9) {
            return std::nullopt;
        }
        // Fills a short fraction up to milliseconds: ".5" was read as 5 and becomes 500.
        for (std::size_t d = digits; d < 3; ++d) {
            milliseconds *= 10;
        }
    }
    int offsetMinutes = 0;
    if (expect(text, pos, 'Z')) {
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        int offsetHours = 0, offsetRest = 0;
        if (!readDigits(text, pos, 2, offsetHours) || !expect(text, pos, ':') ||
            !readDigits(text, pos, 2, offsetRest) || offsetHours > 23 || offsetRest > 59) {
            return std::nullopt;
        }
        // The sign covers the minutes as well: "-03:30" is -210, not -150.
        offsetMinutes = sign * (offsetHours * 60 + offsetRest);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    const year_month_day ymd{year(yearValue), month(static_cast<unsigned>(monthValue)),
                             day(static_cast<unsigned>(dayValue))};
    // The digits alone would let through a 30 February or an hour 24; ok() tests the day against
    // its month and year. A leap second, written as 60, is refused.
    if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t dayNumber = sys_days(ymd).time_since_epoch().count();
    // The offset is taken away to get to UTC: 01:00 at +02:00 on the first day of 1970 is 60 - 120
    // = -60 minutes, so -3600000 ms. The 1000LL widens the product to 64 bits.
    const std::int64_t ms = dayNumber * millisecondsPerDay +
                            ((hour * 60 + minute - offsetMinutes) * 60 + second) * 1000LL + milliseconds;
    // Many milliseconds have no exact double in seconds; the tolerance in millisecondsOf brings
    // the same millisecond back when the date is written again.
    return static_cast<double>(ms) / 1000.0;
}

} // namespace vantorel
