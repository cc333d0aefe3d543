/*
 * Puts page addresses together from the site root, an optional language folder and a page name.
 * The list that systemLocalizations() returns is in the form languageSegment() expects, with
 * "zh-Hant" selecting the folder.
 */
#include "app/ui/app/WebPages.h"

#include <QLocale>
#include <QStringList>

namespace vantorel::WebPages {
namespace {

std::string base() {
    return std::string(site) + "/vantorel/";
}

} // namespace

std::string downloadPage() {
    static const std::string page = base() + "#download";
    return page;
}

// Looks at the first entry only: {"en", "zh-Hant"} gives the English pages. The prefix test also
// accepts longer names such as "zh-Hant-TW", and an empty list gives no segment.
std::string languageSegment(const std::vector<std::string>& preferredLocalizations) {
    if (!preferredLocalizations.empty() && preferredLocalizations.front().starts_with("zh-Hant")) {
        return "zh-hant/";
    }
    return {};
}

std::string helpPage(const std::vector<std::string>& preferredLocalizations) {
    return base() + languageSegment(preferredLocalizations) + "support.html";
}

std::string privacyPage(const std::vector<std::string>& preferredLocalizations) {
    return base() + languageSegment(preferredLocalizations) + "privacy.html";
}

// Keeps the system's order of preference. Names may repeat, as when both zh-TW and zh-HK are
// listed.
std::vector<std::string> systemLocalizations() {
    std::vector<std::string> names;
    for (const QString& language : QLocale::system().uiLanguages()) {
        const QLocale locale(language);
        // "zh-TW" and "zh-HK" carry the script only implicitly.
        if (locale.language() == QLocale::Chinese && locale.script() == QLocale::TraditionalChineseScript) {
            names.push_back("zh-Hant");
        } else {
            names.push_back(language.toStdString());
        }
    }
    return names;
}

} // namespace vantorel::WebPages
