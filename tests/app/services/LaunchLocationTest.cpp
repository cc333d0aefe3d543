/*
 * Checks how the app's own location is found and when a location counts as temporary.
 * isTranslocated is given plain paths first and then links that lead to such paths, while
 * runningLocation is read with and without APPIMAGE in the environment. The last test changes a
 * variable of the whole process, so it puts back what it found.
 */
#include "app/services/LaunchLocation.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vantorel {
namespace {

namespace fs = std::filesystem;

TEST(LaunchLocation, TemporaryLocationsAreRecognised) {
    // Folder names must match as whole components: /media/sam counts but /mediaplayer does not.
    // /Volumes, /media and /run/media count only at the root, so /srv/Volumes and /home/sam/media
    // give false.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"/private/var/folders/x/AppTranslocation/1234/d/Vantorel.app", true},
        {"/Volumes/Vantorel/Vantorel.app", true},
        {"/Volumes/", true},
        {"/media/sam/USB STICK/vantorel", true},
        {"/run/media/sam/STICK/Vantorel.AppImage", true},
        {"/Applications/Vantorel.app", false},
        {"/home/sam/media/vantorel", false},
        {"/mediaplayer/vantorel", false},
        {"/run/user/1000/vantorel", false},
        {"/home/sam/Applications/Vantorel.AppImage", false},
        {"/opt/AppTranslocationTools/vantorel", false},
        {"/srv/Volumes/vantorel", false},
    };
    for (const auto& [path, translocated] : cases) {
        EXPECT_EQ(Translocation::isTranslocated(path), translocated) << path;
    }
}

TEST(LaunchLocation, LinksAreResolvedFirstEvenWhenTheirTargetIsMissing) {
    testing::TemporaryDirectory folder;
    fs::create_symlink("/Volumes/Vantorel/Vantorel.app", folder.path() / "onImage");
    fs::create_directory_symlink("/Volumes/Vantorel", folder.path() / "mount");
    fs::create_directory(folder.path() / "real");
    fs::create_symlink(folder.path() / "real", folder.path() / "local");
    // A relative target is read from the link's own folder, so this link points to itself and can
    // never be resolved. The check must answer false for it instead of throwing.
    fs::create_symlink("loop", folder.path() / "loop");
    fs::create_symlink("/run/media/sam/STICK/vantorel", folder.path() / "onStick");

    EXPECT_TRUE(Translocation::isTranslocated(folder.path() / "onImage"));
    EXPECT_TRUE(Translocation::isTranslocated(folder.path() / "mount" / "Vantorel.app"));
    EXPECT_TRUE(Translocation::isTranslocated(folder.path() / "onStick"));
    EXPECT_FALSE(Translocation::isTranslocated(folder.path() / "local" / "vantorel"));
    EXPECT_FALSE(Translocation::isTranslocated(folder.path() / "loop"));
}

TEST(LaunchLocation, AnAppImageIsWhereTheAppRunsFrom) {
    const char* saved = std::getenv("APPIMAGE");
    // Copied because setenv and unsetenv may invalidate the pointer from getenv; afterwards saved
    // only tells whether the variable was set.
    const std::string previous = saved != nullptr ? saved : "";
    ::unsetenv("APPIMAGE");
    EXPECT_EQ(Translocation::runningLocation(), fs::canonical("/proc/self/exe"));
    ::setenv("APPIMAGE", "/home/sam/Vantorel.AppImage", 1);
    EXPECT_EQ(Translocation::runningLocation(), fs::path("/home/sam/Vantorel.AppImage"));
    if (saved != nullptr) {
        ::setenv("APPIMAGE", previous.c_str(), 1);
    } else {
        ::unsetenv("APPIMAGE");
    }
}

} // namespace
} // namespace vantorel
