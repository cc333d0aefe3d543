/*
 * Finds a display name by asking three sources in turn, each one only when those before it gave
 * nothing: hostnamed over D-Bus, the machine-info file, then gethostname. Whitespace-only text
 * counts as nothing, so a blank pretty name does not hide a usable host name. The winner goes
 * through fromRawName, which also supplies the last fallback.
 */
#include "platform/linux/ComputerName.h"

#include "core/base/Unicode.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

#include <array>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace vantorel::ComputerName {
namespace {

constexpr int hostnamedTimeoutMilliseconds = 1000;

// Only the test looks at the trimmed text; the original is returned as it came, and fromRawName
// trims it later.
std::optional<std::string> nonEmpty(std::string text) {
    if (unicode::trimWhitespacesAndNewlines(text).empty()) {
        return std::nullopt;
    }
    return text;
}

std::optional<std::string> fromHostnamed() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << QStringLiteral("org.freedesktop.hostname1") << QStringLiteral("PrettyHostname");
    const QDBusMessage reply = bus.call(call, QDBus::Block, hostnamedTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) {
        return std::nullopt;
    }
    // Properties.Get wraps the value in a variant, which is unwrapped here. A reply of another
    // type ends as empty text and so as no name.
    return nonEmpty(reply.arguments().front().value<QDBusVariant>().variant().toString().toStdString());
}

std::optional<std::string> fromMachineInfo() {
    std::ifstream file("/etc/machine-info");
    if (!file) {
        return std::nullopt;
    }
    std::ostringstream content;
    content << file.rdbuf();
    return prettyHostnameFromMachineInfo(content.str());
}

std::optional<std::string> fromHostName() {
    // The last byte is held back and stays zero, because gethostname need not terminate a name it
    // had to cut.
    std::array<char, 256> name{};
    if (::gethostname(name.data(), name.size() - 1) != 0) {
        return std::nullopt;
    }
    return nonEmpty(name.data());
}

// One shell word: quotes removed, backslash escapes resolved (none inside single quotes).
std::string unquoted(std::string_view value) {
    std::string result;
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else if (quote != 0 && c == quote) {
            quote = 0;
        } else if (c == '\\' && quote != '\'' && i + 1 < value.size()) {
            // The backslash is dropped and the next character taken literally, so "a\"b" gives
            // a"b. A backslash at the very end has nothing to escape and is kept.
            result += value[++i];
        } else {
            result += c;
        }
    }
    return result;
}

} // namespace

std::string current() {
    std::optional<std::string> name = fromHostnamed();
    if (!name) {
        name = fromMachineInfo();
    }
    if (!name) {
        name = fromHostName();
    }
    return fromRawName(name);
}

std::string fromRawName(const std::optional<std::string>& raw) {
    if (!raw) {
        return "Computer";
    }
    const std::string repaired = unicode::fromScalars(unicode::toScalars(*raw));
    const std::string_view trimmed = unicode::trimWhitespacesAndNewlines(repaired);
    return trimmed.empty() ? "Computer" : std::string(trimmed);
}

std::optional<std::string> prettyHostnameFromMachineInfo(std::string_view content) {
    std::optional<std::string> found;
    std::istringstream lines{std::string(content)};
    for (std::string line; std::getline(lines, line);) {
        const std::string_view trimmed = unicode::trimWhitespaces(line);
        constexpr std::string_view key = "PRETTY_HOSTNAME=";
        if (trimmed.starts_with(key)) {
            // As in a shell, the last assignment wins, and a later blank one clears an earlier
            // name.
            found = nonEmpty(unquoted(trimmed.substr(key.size())));
        }
    }
    return found;
}

} // namespace vantorel::ComputerName
