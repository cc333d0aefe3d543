#pragma once

#include <string>
#include <vector>

namespace vantorel::WebPages {

// The product web site, in front of "/vantorel/".
inline constexpr const char* site = "https://vantorel.app";

std::string downloadPage();
// `preferredLocalizations`: the app's localizations for the user's languages, best first.
std::string helpPage(const std::vector<std::string>& preferredLocalizations);
std::string privacyPage(const std::vector<std::string>& preferredLocalizations);

// Traditional Chinese has pages of its own; every other language reads the English ones.
std::string languageSegment(const std::vector<std::string>& preferredLocalizations);

// The user's languages as localization names ("zh-Hant" for any Traditional Chinese locale).
std::vector<std::string> systemLocalizations();

} // namespace vantorel::WebPages
