/*
 * Builds the lines of text that describe a paired device, from UTF-8 strings to translated
 * QStrings. The TrustedDevice overloads pass their fields on to the string versions, so the format
 * of each text is decided in one place.
 */
#include "app/ui/kit/DeviceTexts.h"

#include "core/base/Unicode.h"

#include <QCoreApplication>

namespace vantorel {
namespace {

struct DeviceTextsTr {
    // Supplies tr() with a fixed translation context to free functions, which have no QObject
    // class to take it from.
    Q_DECLARE_TR_FUNCTIONS(DeviceTexts)
};

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool present(const std::optional<std::string>& field) {
    // A field that was sent but is empty counts as not reported.
    return field && !field->empty();
}

} // namespace

QString groupedInFours(std::string_view text) {
    std::string grouped;
    grouped.reserve(text.size() + text.size() / 4);
    while (!text.empty()) {
        // Groups are measured in characters but removed in bytes, so the loop relies on a
        // non-empty prefix to move on. "ABCDEFGHIJ" becomes "ABCD EFGH IJ".
        const std::string_view group = unicode::characterPrefix(text, 4);
        if (!grouped.empty()) {
            grouped += ' ';
        }
        grouped += group;
        text.remove_prefix(group.size());
    }
    return QString::fromStdString(grouped);
}

std::optional<QString> versionSummary(const std::optional<std::string>& platform,
                                      const std::optional<std::string>& appVersion) {
    if (present(platform) && present(appVersion)) {
        // Both values go into one arg call, so a "%2" inside the reported platform is not mistaken
        // for a placeholder.
        return DeviceTextsTr::tr("%1 · Vantorel %2").arg(fromUtf8(*platform), fromUtf8(*appVersion));
    }
    if (present(appVersion)) {
        return DeviceTextsTr::tr("Vantorel %1").arg(fromUtf8(*appVersion));
    }
    if (present(platform)) {
        return fromUtf8(*platform);
    }
    return std::nullopt;
}

std::optional<QString> versionSummary(const TrustedDevice& device) {
    return versionSummary(device.platform, device.appVersion);
}

QString deviceLabel(std::string_view name, std::string_view id) {
    return DeviceTextsTr::tr("%1 · %2").arg(fromUtf8(name), fromUtf8(unicode::characterPrefix(id, 4)));
}

QString deviceLabel(const TrustedDevice& device) {
    return deviceLabel(device.name, device.id());
}

} // namespace vantorel
