#include "platform/x11/DesktopEntries.h"

#include <cstdlib>
#include <fstream>

namespace vantorel::x11 {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The Name keys to look for, most specific first, from the message locale: for "de_CH.UTF-8@euro"
// "Name[de_CH@euro]", "Name[de_CH]", "Name[de@euro]", "Name[de]", then "Name".
std::vector<std::string> nameKeys() {
    std::string locale = environment("LC_ALL");
    if (locale.empty()) {
        locale = environment("LC_MESSAGES");
    }
    if (locale.empty()) {
        locale = environment("LANG");
    }
    std::string modifier;
    if (auto at = locale.find('@'); at != std::string::npos) {
        modifier = locale.substr(at);
        locale.resize(at);
    }
    if (auto dot = locale.find('.'); dot != std::string::npos) {
        locale.resize(dot);
    }
    std::vector<std::string> keys;
    if (!locale.empty() && locale != "C" && locale != "POSIX") {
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

struct ParsedEntry {
    DesktopEntries::Entry entry;
    bool hidden = false;
};

std::optional<ParsedEntry> parse(const std::filesystem::path& file, const std::vector<std::string>& keys) {
    std::ifstream stream(file);
    if (!stream) {
        return std::nullopt;
    }
    std::map<std::string, std::string, std::less<>> values;
    bool inMainGroup = false;
    std::string line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            inMainGroup = line == "[Desktop Entry]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inMainGroup || equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, equals);
        while (!key.empty() && key.back() == ' ') {
            key.pop_back();
        }
        std::string_view value(line);
        value.remove_prefix(equals + 1);
        while (!value.empty() && value.front() == ' ') {
            value.remove_prefix(1);
        }
        values.try_emplace(std::move(key), unescape(value));
    }
    ParsedEntry parsed;
    for (const std::string& key : keys) {
        if (auto found = values.find(key); found != values.end() && !found->second.empty()) {
            parsed.entry.name = found->second;
            break;
        }
    }
    if (auto found = values.find("StartupWMClass"); found != values.end()) {
        parsed.entry.startupWMClass = found->second;
    }
    if (auto found = values.find("Hidden"); found != values.end()) {
        parsed.hidden = found->second == "true";
    }
    return parsed;
}

} // namespace

DesktopEntries::DesktopEntries(std::vector<std::filesystem::path> folders)
    : folders_(std::move(folders)), seen_(folders_.size()) {}

std::vector<std::filesystem::path> DesktopEntries::defaultFolders() {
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

std::optional<DesktopEntries::Entry> DesktopEntries::byID(std::string_view id) {
    std::lock_guard lock(mutex_);
    refreshLocked();
    if (auto found = entries_.find(id); found != entries_.end() && !found->second.id.empty()) {
        return found->second;
    }
    return std::nullopt;
}

std::optional<DesktopEntries::Entry> DesktopEntries::byStartupWMClass(std::string_view wmClass) {
    if (wmClass.empty()) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    refreshLocked();
    for (const auto& [id, entry] : entries_) {
        if (!entry.id.empty() && entry.startupWMClass == wmClass) {
            return entry;
        }
    }
    return std::nullopt;
}

void DesktopEntries::refreshLocked() {
    std::vector<std::optional<std::filesystem::file_time_type>> now(folders_.size());
    for (std::size_t index = 0; index < folders_.size(); ++index) {
        std::error_code error;
        const auto time = std::filesystem::last_write_time(folders_[index], error);
        if (!error) {
            now[index] = time;
        }
    }
    if (loaded_ && now == seen_) {
        return;
    }
    seen_ = std::move(now);
    loaded_ = true;
    entries_.clear();
    const std::vector<std::string> keys = nameKeys();
    for (const std::filesystem::path& folder : folders_) {
        std::error_code error;
        std::filesystem::recursive_directory_iterator files(folder, error);
        for (; !error && files != std::filesystem::recursive_directory_iterator(); files.increment(error)) {
            const std::filesystem::path& file = files->path();
            if (file.extension() != ".desktop" || !files->is_regular_file(error)) {
                continue;
            }
            std::string id = file.lexically_relative(folder).replace_extension().generic_string();
            for (char& character : id) {
                if (character == '/') {
                    character = '-';
                }
            }
            if (entries_.contains(id)) {
                continue;
            }
            std::optional<ParsedEntry> parsed = parse(file, keys);
            if (!parsed) {
                continue;
            }
            // A hidden entry counts as deleted but still hides the same id in later folders.
            if (!parsed->hidden) {
                parsed->entry.id = id;
            }
            entries_.emplace(std::move(id), std::move(parsed->entry));
        }
    }
}

} // namespace vantorel::x11
