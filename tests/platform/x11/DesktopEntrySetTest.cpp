/*
 * Checks how desktop entry files in real temporary folders turn into ids and entries. One test
 * maps single file paths to ids against a list of application folders, the other reads a whole
 * folder and looks at the resulting set. Files must be written before the set is read or the id is
 * asked for.
 */
#include "platform/x11/DesktopEntrySet.h"

#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vantorel::x11 {
namespace {

TEST(DesktopEntrySet, IdOfAChosenFile) {
    const vantorel::testing::TemporaryDirectory folder;
    const std::filesystem::path home = folder.path() / "home" / "applications";
    const std::filesystem::path system = folder.path() / "system" / "applications";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(system / "kde4");
    std::filesystem::create_directories(folder.path() / "elsewhere");
    // Returns the path so that a table row can create its file in place. The temporary stream
    // closes at the end of its statement, so the text is on disk before any id is looked up.
    const auto write = [](const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file) << text;
        return file;
    };
    const std::string entry = "[Desktop Entry]\nName=App\n";

    struct Case {
        std::filesystem::path file;
        std::optional<std::string> id;
    };
    // An id is the path below an application folder, with the slash turned into a dash and the
    // suffix dropped: kde4/konsole.desktop gives kde4-konsole. Rows are built in order, and the
    // third reaches the second row's file through "..". The rest have no id: outside both folders,
    // wrong suffix, no group header, no file, a directory.
    const std::vector<Case> cases{
        {write(system / "kde4" / "konsole.desktop", entry), "kde4-konsole"},
        {write(home / "org.example.App.desktop", entry), "org.example.App"},
        {home / ".." / "applications" / "org.example.App.desktop", "org.example.App"},
        {write(folder.path() / "elsewhere" / "stray.desktop", entry), std::nullopt},
        {write(system / "notes.txt", entry), std::nullopt},
        {write(system / "empty.desktop", "Name=No group\n"), std::nullopt},
        {system / "missing.desktop", std::nullopt},
        {system / "kde4", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DesktopEntrySet::idOfFile(c.file, {home, system}), c.id) << c.file;
    }
}

TEST(DesktopEntrySet, ReadsIconAndMenuVisibility) {
    const vantorel::testing::TemporaryDirectory folder;
    const std::filesystem::path applications = folder.path() / "applications";
    std::filesystem::create_directories(applications);
    std::ofstream(applications / "shown.desktop") << "[Desktop Entry]\nName=Shown\nIcon=utilities-terminal\n";
    std::ofstream(applications / "quiet.desktop")
        << "[Desktop Entry]\nName=Quiet\nNoDisplay=true\nIcon=/opt/q.png\n";
    // Hidden=true takes an entry out of the set altogether, while NoDisplay=true above keeps it
    // and only sets a flag.
    std::ofstream(applications / "gone.desktop") << "[Desktop Entry]\nName=Gone\nHidden=true\n";

    const DesktopEntrySet entries = DesktopEntrySet::read({applications});
    std::vector<std::string> ids;
    for (const DesktopEntry& entry : entries.installed()) {
        ids.push_back(entry.id);
    }
    // The comparison depends on order: quiet is expected first although shown was written first.
    EXPECT_EQ(ids, (std::vector<std::string>{"quiet", "shown"}));
    ASSERT_TRUE(entries.byID("quiet"));
    EXPECT_TRUE(entries.byID("quiet")->noDisplay);
    EXPECT_EQ(entries.byID("quiet")->icon, "/opt/q.png");
    EXPECT_EQ(entries.byID("shown")->icon, "utilities-terminal");
    EXPECT_EQ(entries.byID("shown")->file, applications / "shown.desktop");
    EXPECT_FALSE(entries.byID("gone", DesktopEntrySet::Case::ignoringASCIICase));
}

} // namespace
} // namespace vantorel::x11
