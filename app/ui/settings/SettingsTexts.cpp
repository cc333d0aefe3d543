/*
 * Turns states of the settings window into the words, symbol names, sizes and paths it shows. The
 * functions stand alone and share no state: a result depends on the arguments and, for translated
 * text, on the translators installed at the time of the call. The switches have no default case;
 * the return after each one answers for a value that matches none, with empty text or no error.
 */
#include "app/ui/settings/SettingsTexts.h"

#include <QCoreApplication>
#include <QDir>

namespace vantorel {
namespace {

// Free functions have no QObject::tr, so this one supplies the context by hand. Translations are
// looked up under that context string; renaming it would leave the translated texts unfound.
QString tr(const char* text) {
    return QCoreApplication::translate("SettingsWindow", text);
}

} // namespace

QString settingsTabTitle(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return tr("General");
    case SettingsTab::output:
        return tr("Output");
    case SettingsTab::safety:
        return tr("Safety");
    case SettingsTab::log:
        return tr("Log");
    case SettingsTab::network:
        return tr("Network");
    }
    return {};
}

QString settingsTabSymbol(SettingsTab tab) {
    switch (tab) {
    case SettingsTab::general:
        return QStringLiteral("gearshape");
    case SettingsTab::output:
        return QStringLiteral("keyboard");
    case SettingsTab::safety:
        return QStringLiteral("hand.raised");
    case SettingsTab::log:
        return QStringLiteral("doc.text");
    case SettingsTab::network:
        return QStringLiteral("network");
    }
    return {};
}

// A free height of 900 gives 760, the same as without a screen; 480 would give 340 and is raised
// to 360.
int settingsTabMaximumHeight(std::optional<int> availableScreenHeight) {
    if (!availableScreenHeight) {
        return 760;
    }
    return std::max(*availableScreenHeight - 140, 360);
}

ReceiverStatusText receiverStatusText(ReceiverStatus status, bool localNetworkBlocked) {
    switch (status.kind()) {
    case ReceiverStatus::Kind::listening:
        return localNetworkBlocked ? ReceiverStatusText{tr("Running — local network blocked"), Tint::orange}
                                   : ReceiverStatusText{tr("Running"), Tint::green};
    case ReceiverStatus::Kind::stopped:
        return {tr("Off — starts when you pair an iPhone"), Tint::secondary};
    case ReceiverStatus::Kind::starting:
        return {tr("Starting…"), Tint::orange};
    case ReceiverStatus::Kind::failed:
        return {tr("Error"), Tint::red};
    }
    return {};
}

QString receiverPortText(ReceiverStatus status) {
    return status.isListening() ? QString::number(status.port()) : QStringLiteral("—");
}

// The long third argument is a note for translators and is not displayed. Qt uses it in the lookup
// as well, and the helper above passes none, hence the direct call.
QString noAddressText(bool networkHasNoLocalAddress) {
    return networkHasNoLocalAddress
               ? QCoreApplication::translate(
                     "SettingsWindow", "No local IP address",
                     "Settings › Network › Addresses: the network gave this computer only "
                     "addresses the iPhone refuses")
               : tr("No network");
}

std::optional<QString> csvErrorText(CSVWriteResult result) {
    switch (result) {
    case CSVWriteResult::written:
        return std::nullopt;
    case CSVWriteResult::failed:
        return tr("Vantorel couldn't write to this folder. Choose another folder.");
    case CSVWriteResult::refusedUnsafeFile:
        return tr("Not written to the CSV log — the file is a link or belongs to another user");
    }
    return std::nullopt;
}

std::filesystem::path csvFolder(const std::optional<std::string>& chosen,
                                const std::filesystem::path& supportDirectory) {
    // The controller treats an empty path as none; the tab shows the folder it writes to.
    if (chosen && !chosen->empty()) {
        // Taken as stored, without checking that the folder exists.
        return std::filesystem::path(*chosen);
    }
    return supportDirectory / "Logs";
}

// The name goes in after translation, so a translated text has to keep the %1.
QString csvFooterText(const std::string& fileName) {
    return tr("A new file each month, such as %1. UTF-8, opens in LibreOffice Calc and other spreadsheet "
              "apps.")
        .arg(QString::fromStdString(fileName));
}

// With home "/home/me/", cleaned to "/home/me", the path "/home/me/Logs" becomes "~/Logs". The
// slash added for the prefix test leaves "/home/me2" as it is. Only `home` is cleaned; `path` is
// compared as given.
QString abbreviatedPath(const QString& path, const QString& home) {
    const QString cleanHome = QDir::cleanPath(home);
    // An empty home would make the prefix a bare "/" and turn "/usr" into "~/usr"; a home of "/"
    // would show the root itself as "~".
    if (cleanHome.isEmpty() || cleanHome == QLatin1String("/")) {
        return path;
    }
    if (path == cleanHome) {
        return QStringLiteral("~");
    }
    if (path.startsWith(cleanHome + QLatin1Char('/'))) {
        return QStringLiteral("~") + path.mid(cleanHome.size());
    }
    return path;
}

} // namespace vantorel
