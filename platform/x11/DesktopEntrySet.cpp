/*
 * Builds a map from desktop-file id to parsed entry by walking the given folders, and answers
 * lookups from that map. read() works out the locale's Name keys once, then parses the .desktop
 * files whose id is not taken yet. A Hidden file is stored as an empty slot, which blocks the same
 * id in later folders and is skipped by the lookups. idOfFile() goes from a path to its id without
 * a map, using the same parser and id rule.
 */
#include "platform/x11/DesktopEntrySet.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace vantorel::x11 {
namespace {

// An unset variable and an empty one come out alike, so callers need only test empty().
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The Name keys to look for, most specific first, from the message locale: for "de_CH.UTF-8@euro"
// "Name[de_CH@euro]", "Name[de_CH]", "Name[de@euro]", "Name[de]", then "Name".
std::vector<std::string> nameKeys() {
    // The first non-empty variable wins, in the order LC_ALL, LC_MESSAGES, LANG.
    std::string locale = environment("LC_ALL");
    if (locale.empty()) {
        locale = environment("LC_MESSAGES");
    }
    if (locale.empty()) {
        locale = environment("LANG");
    }
    std::string modifier;
    // The modifier has to be cut off before the codeset: in "de_CH.UTF-8@euro" it follows the dot,
    // so cutting at the dot first would lose it. It keeps its "@" for building the keys.
    if (auto at = locale.find('@'); at != std::string::npos) {
        modifier = locale.substr(at);
        locale.resize(at);
    }
    if (auto dot = locale.find('.'); dot != std::string::npos) {
        locale.resize(dot);
    }
    std::vector<std::string> keys;
    if (!locale.empty() && locale != "C" && locale != "POSIX") {
        // For a locale without "_", such as "de", find() gives npos and the language equals the
        // locale; the shorter keys are then left out as duplicates.
        const std::string language = locale.substr(0, locale.find('_'));
        if (!modifier.empty()) {
            keys.push_back("Name[" + locale + modifier + "]");
        }
        keys.push_back("Name[" + locale + "]");
        if (language != locale) {
            if (!modifier.empty()) {
                keys.push_back("Name[" + language + modifier + "]");
            }
            keys.push_back("Name[" + language + "]");
        }
    }
    keys.push_back("Name");
    return keys;
}

// An unknown escape yields the character after the backslash, so an escaped backslash becomes a
// single one. A lone backslash at the end of the value is kept as it is.
std::string unescape(std::string_view value) {
    std::string out;
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (value[index] != '\\' || index + 1 == value.size()) {
            out.push_back(value[index]);
            continue;
        }
        switch (value[++index]) {
        case 's':
            out.push_back(' ');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'r':
            out.push_back('\r');
            break;
        default:
            out.push_back(value[index]);
            break;
        }
    }
    return out;
}

// Folds A to Z only, whatever the C locale; other bytes, including those of UTF-8 letters, must
// match exactly.
char asciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameText(std::string_view a, std::string_view b, DesktopEntrySet::Case match) {
    if (match == DesktopEntrySet::Case::exact) {
        return a == b;
    }
    return std::ranges::equal(a, b, [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

struct ParsedEntry {
    DesktopEntry entry;
    bool hidden = false;
};

// None when the file cannot be read or has no [Desktop Entry] group.
std::optional<ParsedEntry> parse(const std::filesystem::path& file, const std::vector<std::string>& keys) {
    std::ifstream stream(file);
    if (!stream) {
        return std::nullopt;
    }
    std::map<std::string, std::string, std::less<>> values;
    bool sawMainGroup = false;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(stream, line)) {
        // Files with CRLF line ends leave a "\r" that would make the group header comparison fail
        // and end up in the values.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Another group's header, such as that of a desktop action, switches collecting off,
            // so its Name or Icon cannot be taken for the entry's own.
            inMainGroup = line == "[Desktop Entry]";
            sawMainGroup = sawMainGroup || inMainGroup;
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos) {
            continue;
        }
        // Spaces next to the equals sign belong to neither side: "Name = Files" gives the key
        // "Name" and the value "Files".
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        std::string_view value(line);
        value.remove_prefix(equals + 1);
        while (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
        // try_emplace keeps the first value when a key is repeated.
        values.try_emplace(std::move(key), unescape(value));
    }
    if (!sawMainGroup) {
        return std::nullopt;
    }
    const auto text = [&values](std::string_view key) {
        const auto found = values.find(key);
        return found == values.end() ? std::string() : found->second;
    };
    ParsedEntry parsed;
    // Keys run from most to least specific, and an empty translation falls through to the next.
    // The name stays empty when no key has text.
    for (const std::string& key : keys) {
        if (std::string name = text(key); !name.empty()) {
            parsed.entry.name = std::move(name);
            break;
        }
    }
    parsed.entry.startupWMClass = text("StartupWMClass");
    parsed.entry.icon = text("Icon");
    parsed.entry.file = file;
    parsed.entry.noDisplay = text("NoDisplay") == "true";
    parsed.hidden = text("Hidden") == "true";
    return parsed;
}

// Only the last extension is dropped: "kde/org.example.desktop" becomes "kde-org.example".
std::string idFromRelativePath(const std::filesystem::path& relative) {
    std::string id = std::filesystem::path(relative).replace_extension().generic_string();
    std::ranges::replace(id, '/', '-');
    return id;
}

} // namespace

DesktopEntrySet DesktopEntrySet::read(const std::vector<std::filesystem::path>& folders) {
    DesktopEntrySet set;
    const std::vector<std::string> keys = nameKeys();
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        std::filesystem::recursive_directory_iterator files(folder, error);
        // A folder that cannot be opened is skipped, and a failing increment() ends this folder
        // only, keeping what was read. increment() also overwrites an error left by
        // is_regular_file(), so one odd file does not stop the walk.
        for (; !error && files != std::filesystem::recursive_directory_iterator(); files.increment(error)) {
            const std::filesystem::path& file = files->path();
            if (file.extension() != ".desktop" || !files->is_regular_file(error)) {
                continue;
            }
            std::string id = idFromRelativePath(file.lexically_relative(folder));
            // Besides giving earlier folders precedence, this settles clashes inside one folder:
            // "a/b.desktop" and "a-b.desktop" share the id "a-b", and the first one met wins.
            if (set.entries_.contains(id)) {
                continue;
            }
            std::optional<ParsedEntry> parsed = parse(file, keys);
            // A file that cannot be parsed does not claim the id, so a later folder may still
            // supply it.
            if (!parsed) {
                continue;
            }
            std::optional<DesktopEntry> entry;
            if (!parsed->hidden) {
                parsed->entry.id = id;
                entry = std::move(parsed->entry);
            }
            set.entries_.emplace(std::move(id), std::move(entry));
        }
    }
    return set;
}

std::vector<std::filesystem::path> DesktopEntrySet::defaultFolders() {
    std::vector<std::filesystem::path> folders;
    std::string dataHome = environment("XDG_DATA_HOME");
    if (dataHome.empty() && !environment("HOME").empty()) {
        dataHome = environment("HOME") + "/.local/share";
    }
    if (!dataHome.empty()) {
        folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    }
    std::string dataDirs = environment("XDG_DATA_DIRS");
    if (dataDirs.empty()) {
        dataDirs = "/usr/local/share:/usr/share";
    }
    std::string::size_type start = 0;
    // "/a::/b" gives "/a" (colon at 2), an empty piece that is skipped (colon at 3), then "/b"
    // from 4. For the last piece colon is npos, and substr() cuts the oversized length at the end
    // of the string.
    while (start <= dataDirs.size()) {
        const auto colon = dataDirs.find(':', start);
        const std::string folder = dataDirs.substr(start, colon - start);
        if (!folder.empty()) {
            folders.emplace_back(std::filesystem::path(folder) / "applications");
        }
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    return folders;
}

const DesktopEntry* DesktopEntrySet::byID(std::string_view id, Case match) const {
    // The exact match is a map lookup; ignoring case needs a scan of all ids. The returned pointer
    // refers into the map, so it is valid only while this set lives unchanged.
    if (match == Case::exact) {
        const auto found = entries_.find(id);
        return found != entries_.end() && found->second ? &*found->second : nullptr;
    }
    for (const auto& [key, entry] : entries_) {
        if (entry && sameText(key, id, match)) {
            return &*entry;
        }
    }
    return nullptr;
}

const DesktopEntry* DesktopEntrySet::byStartupWMClass(std::string_view wmClass, Case match) const {
    // Entries without a StartupWMClass store an empty string, so an empty query would match the
    // first of them.
    if (wmClass.empty()) {
        return nullptr;
    }
    for (const auto& [key, entry] : entries_) {
        if (entry && sameText(entry->startupWMClass, wmClass, match)) {
            return &*entry;
        }
    }
    return nullptr;
}

std::vector<DesktopEntry> DesktopEntrySet::installed() const {
    std::vector<DesktopEntry> all;
    for (const auto& [key, entry] : entries_) {
        if (entry) {
            all.push_back(*entry);
        }
    }
    return all;
}

std::optional<std::string> DesktopEntrySet::idOfFile(const std::filesystem::path& file,
                                                     const std::vector<std::filesystem::path>& folders) {
    // Normalising is purely lexical: "." and ".." are resolved, symbolic links are not followed.
    const std::filesystem::path normal = file.lexically_normal();
    if (normal.extension() != ".desktop") {
        return std::nullopt;
    }
    for (const std::filesystem::path& folder : folders) {
        const std::filesystem::path relative = normal.lexically_relative(folder.lexically_normal());
        // The result is empty when no relative path can be formed, as between an absolute and a
        // relative path; a leading ".." means the file lies outside this folder.
        if (relative.empty() || *relative.begin() == "..") {
            continue;
        }
        std::error_code error;
        // Only the success of parse() counts here, so one Name key is enough, and a Hidden entry
        // still yields its id.
        if (!std::filesystem::is_regular_file(normal, error) || !parse(normal, {"Name"})) {
            return std::nullopt;
        }
        return idFromRelativePath(relative);
    }
    return std::nullopt;
}

} // namespace vantorel::x11
