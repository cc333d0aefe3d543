/*
 * Checks how stored ids are turned into apps: which desktop entry an id finds, the order of the
 * results, and the name and icon shown. InstalledApp::resolve gives one result per id, and an id
 * that finds nothing keeps its result, without a url. The lookup tests write entries through
 * DesktopFolders, which also points the environment at them, so it has to exist before resolve is
 * called. The name and icon tests build an InstalledApp by hand and need no folders.
 */
#include "app/ui/settings/safety/InstalledApp.h"

#include "DesktopFolders.h"

#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdlib>

namespace vantorel::testing {
namespace {

// The part of an InstalledApp that the order test compares: path and icon are left out to keep the
// expected table short, and installed says only whether a url was found.
struct Shown {
    std::string id;
    QString name;
    bool installed;
    friend bool operator==(const Shown&, const Shown&) = default;
    // GoogleTest prints values with this operator, so a failed comparison shows ids and names
    // instead of raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Shown& shown) {
        return out << shown.id << " \"" << shown.name.toStdString() << "\""
                   << (shown.installed ? "" : " missing");
    }
};

std::vector<Shown> shown(const std::vector<InstalledApp>& apps) {
    std::vector<Shown> result;
    for (const InstalledApp& app : apps) {
        result.push_back({app.bundleIdentifier, app.displayName(), app.url.has_value()});
    }
    return result;
}

// GoogleTest builds a new fixture for each test, so each one starts with empty folders, and the
// old environment comes back afterwards.
class InstalledAppTest : public ::testing::Test {
  protected:
    DesktopFolders folders;
};

TEST_F(InstalledAppTest, InstalledAppsComeFirstByNameThenTheRestById) {
    folders.write(folders.home(), "org.example.Notes.desktop", "[Desktop Entry]\nName=Notes\n");
    folders.app("org.example.Notes.desktop", "Old Notes");
    // The id joins folder and file name with a dash, kde-konsole. With the locale set to de_CH
    // below, the name for de_CH is preferred to the one for de.
    folders.app("kde/konsole.desktop", "Konsole", "Name[de]=Konsole DE\nName[de_CH]=Konsole CH\n");
    folders.write(folders.home(), "gone.desktop", "[Desktop Entry]\nName=Gone\nHidden=true\n");
    folders.app("gone.desktop", "Gone");
    folders.app("helper.desktop", "Helper", "NoDisplay=true\n");
    folders.app("rxvt-unicode.desktop", "Rxvt", "StartupWMClass=URxvt\n");
    folders.app("App10.desktop", "App 10");
    folders.app("App9.desktop", "App 9");
    ::setenv("LC_ALL", "de_CH.UTF-8", 1);

    // The ids are given in neither of the two expected orders, so the sorting has to come from
    // resolve itself.
    const std::vector<InstalledApp> apps = InstalledApp::resolve(
        {"org.b", "App10", "Org.a", "kde-konsole", "gone", "App9", "helper", "org.example.Notes", "URxvt"});

    // Two groups: apps with a file sorted by name, with 9 before 10, then the missing ones by id.
    // There capitals come before small letters, so Org.a precedes gone.
    const std::vector<Shown> expected{
        {"App9", "App 9", true},
        {"App10", "App 10", true},
        {"helper", "Helper", true},           // kept out of menus, still installed
        {"kde-konsole", "Konsole CH", true},  // id from the sub-folder, name in the user's language
        {"org.example.Notes", "Notes", true}, // the home folder's file wins
        {"URxvt", "Rxvt", true},              // found by its window class
        {"Org.a", "Org.a", false},
        {"gone", "gone", false}, // hidden where it is found first
        {"org.b", "org.b", false},
    };
    EXPECT_EQ(shown(apps), expected);
    // The name alone would show which entry won; this also ties the path to the home folder's
    // file.
    EXPECT_EQ(apps[4].url, DesktopFolders::applications(folders.home()) / "org.example.Notes.desktop");
}

TEST_F(InstalledAppTest, AnIdFindsItsAppTheWayTheTypingSideMatchesIt) {
    const auto exact = folders.app("Foo.desktop", "Foo exact");
    const auto byClass = folders.app("bar.desktop", "Bar", "StartupWMClass=foo\n");
    const auto lower = folders.app("org.example.viewer.desktop", "Viewer");

    struct Case {
        std::string id;
        std::optional<std::filesystem::path> file;
    };
    // An id is tried as written, then without regard to case, then as a window class. So foo finds
    // Foo.desktop although bar.desktop names foo as its class, and bar.desktop is reached by its
    // own id.
    const std::vector<Case> cases{
        {"Foo", exact},        {"foo", exact}, // an id that differs in case comes before a window class
        {"FOO", exact},        {"Org.Example.Viewer", lower},
        {"bar", byClass},      {"Bar", byClass},
        {"baz", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::vector<InstalledApp> apps = InstalledApp::resolve({c.id});
        // Holds for baz and the empty id too: an unknown id gives a result without a url and is
        // not dropped.
        ASSERT_EQ(apps.size(), 1u);
        EXPECT_EQ(apps[0].url, c.file) << c.id;
        EXPECT_EQ(apps[0].bundleIdentifier, c.id) << "the stored id stays as it was";
    }
}

TEST_F(InstalledAppTest, DuplicatesAndEqualNamesKeepTheirInputOrder) {
    folders.app("twin-a.desktop", "Twin");
    folders.app("twin-b.desktop", "Twin");
    EXPECT_TRUE(InstalledApp::resolve({}).empty());

    // The three names are equal, so sorting must leave the input order alone. The repeated id is
    // not merged: it comes back twice, as two equal results.
    const std::vector<InstalledApp> apps = InstalledApp::resolve({"twin-b", "twin-a", "twin-b"});
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].bundleIdentifier, "twin-b");
    EXPECT_EQ(apps[1].bundleIdentifier, "twin-a");
    EXPECT_EQ(apps[0], apps[2]);
}

TEST_F(InstalledAppTest, EveryCallReadsTheFoldersAgain) {
    // Indexing with 0 is fine even for a missing app, since one id gives one result. The same id
    // is then asked for again after its file appears and after it is removed, so a remembered
    // answer would fail.
    EXPECT_FALSE(InstalledApp::resolve({"late"})[0].url);
    folders.app("late.desktop", "Late");
    EXPECT_TRUE(InstalledApp::resolve({"late"})[0].url);
    std::filesystem::remove(DesktopFolders::applications(folders.system()) / "late.desktop");
    EXPECT_FALSE(InstalledApp::resolve({"late"})[0].url);
}

TEST(InstalledAppName, DropsOnlyAnExactAppSuffix) {
    const std::filesystem::path file = "/usr/share/applications/org.example.Tool.desktop";
    struct Case {
        std::optional<std::filesystem::path> url;
        std::string entryName;
        QString expected;
    };
    // The name comes from the entry, else from the file without its extension, else from the id.
    // The suffix is matched with its case, so Tool.APP stays whole.
    const std::vector<Case> cases{
        {file, "Tool.app", "Tool"},           {file, "Tool.APP", "Tool.APP"}, {file, "Tool", "Tool"},
        {file, "", "org.example.Tool"}, // an entry without a name goes by its file
        {std::nullopt, "", "com.example.id"},
    };
    for (const Case& c : cases) {
        const InstalledApp app{"com.example.id", c.url, c.entryName, {}};
        EXPECT_EQ(app.displayName(), c.expected) << c.entryName;
    }
}

// An app without an icon of its own shows a mark that reads as an app: drawn with something
// inside its outline. A blank rounded square (the theme's generic executable, an outline alone)
// sits in a list row like an unticked check box.
TEST(InstalledAppIcon, AnAppWithoutIconShowsMoreThanABlankSquare) {
    const std::filesystem::path file = "/usr/share/applications/org.example.Tool.desktop";
    // Three ways to end up without an icon: none given, a name that no theme knows, and a path to
    // a file that does not exist.
    for (const std::string iconName : {"", "no-such-icon-anywhere", "/no/such/icon.png"}) {
        const InstalledApp app{"org.example.Tool", file, "Tool", iconName};
        // At ratio 2 the same 20-point icon can have 40 pixels a side, so the area checked below
        // is worked out from the image, not from 20.
        for (const qreal ratio : {1.0, 2.0}) {
            const QImage image =
                app.icon().pixmap(QSize(20, 20), ratio).toImage().convertToFormat(QImage::Format_ARGB32);
            ASSERT_FALSE(image.isNull()) << iconName;
            // The inner half: a blank square leaves it one colour, see-through or filled alike.
            const QRect inner(image.width() / 4, image.height() / 4, image.width() / 2, image.height() / 2);
            const QRgb first = image.pixel(inner.topLeft());
            int differing = 0;
            for (int y = inner.top(); y <= inner.bottom(); ++y) {
                for (int x = inner.left(); x <= inner.right(); ++x) {
                    // Only the opacity is compared, so the mark's colour does not matter. A
                    // difference above 128, about half the range of 0 to 255, leaves out faint
                    // edge smoothing.
                    differing += std::abs(qAlpha(image.pixel(x, y)) - qAlpha(first)) > 128 ? 1 : 0;
                }
            }
            // For an image 20 pixels wide the inner part is 10 wide, so at least 5 pixels must
            // stand out from its corner.
            EXPECT_GE(differing, inner.width() / 2)
                << "icon \"" << iconName << "\" at " << ratio << "x: blank inside";
        }
    }
}

} // namespace
} // namespace vantorel::testing
