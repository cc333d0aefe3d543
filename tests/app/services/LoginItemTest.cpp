/*
 * Tests starting the app at login on two levels. LoginItem turns a service's status into the state
 * shown and refuses to enable from a temporary location, which is checked against a recording
 * service. AutostartLoginService does the work on Linux by writing, reading and removing a desktop
 * entry, and here it runs on real files in a temporary folder. The entry's text is checked for
 * exact quoting and then handed to the desktop-file-validate tool.
 */
#include "app/services/LoginItem.h"
#include "app/services/AutostartLoginService.h"
#include "support/TestServices.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace vantorel {
namespace {

namespace fs = std::filesystem;

class RecordingService : public LoginService {
  public:
    Status status() override { return Status::notRegistered; }
    void registerApp() override { calls.push_back("register"); }
    void unregisterApp() override { calls.push_back("unregister"); }
    std::vector<std::string> calls;
};

std::string contents(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(LoginItem, StatusMapsToTheShownState) {
    using S = LoginService::Status;
    using L = LoginItem::State;
    // Two statuses share the disabled state: an unknown one is shown as off, while notFound is
    // kept apart as unavailable.
    const std::vector<std::pair<S, L>> cases = {{S::notRegistered, L::disabled},
                                                {S::enabled, L::enabled},
                                                {S::requiresApproval, L::requiresApproval},
                                                {S::notFound, L::unavailable},
                                                {S::other, L::disabled}};
    for (const auto& [status, state] : cases) {
        EXPECT_EQ(LoginItem::stateFor(status), state) << static_cast<int>(status);
    }
}

TEST(LoginItem, EnablingFromADiskImageOrRemovableMediaIsRefusedButDisablingStillWorks) {
    RecordingService service;
    EXPECT_THROW(LoginItem::setEnabled(service, true, "/Volumes/Vantorel/vantorel"), LoginItemError);
    EXPECT_THROW(LoginItem::setEnabled(service, true, "/media/sam/STICK/vantorel"), LoginItemError);
    EXPECT_THROW(LoginItem::setEnabled(service, true, "/run/media/sam/STICK/vantorel"), LoginItemError);
    LoginItem::setEnabled(service, false, "/Volumes/Vantorel/vantorel");
    LoginItem::setEnabled(service, true, "/usr/bin/vantorel");
    // The three refused calls left no "register" behind, so the location is checked before the
    // service is touched.
    EXPECT_EQ(service.calls, (std::vector<std::string>{"unregister", "register"}));
}

class AutostartTest : public ::testing::Test {
  protected:
    testing::TemporaryDirectory config;
    // Must stay below config, since members are initialised in order of declaration. The folder
    // itself is not created here; registerApp has to make it.
    fs::path folder = config.path() / "autostart";
};

TEST_F(AutostartTest, EntryIsCreatedDetectedAndRemoved) {
    AutostartLoginService service(folder, "/opt/Vantorel/vantorel");
    EXPECT_EQ(service.status(), LoginService::Status::notRegistered);
    service.registerApp();
    EXPECT_EQ(service.status(), LoginService::Status::enabled);
    const fs::path entry = folder / "dev.uzuvazi.vidurido.mac.desktop";
    ASSERT_EQ(service.entryPath(), entry);
    // The line breaks on both sides make this match a whole line, so nothing may follow the
    // closing quote.
    EXPECT_NE(contents(entry).find("\nExec=\"/opt/Vantorel/vantorel\"\n"), std::string::npos)
        << contents(entry);
    EXPECT_TRUE(contents(entry).starts_with("[Desktop Entry]\nType=Application\n"));
    struct stat info {};
    ASSERT_EQ(::stat(entry.c_str(), &info), 0);
    // The mask strips the file type bits, leaving the permissions: read and write for the owner
    // and nothing for others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    service.unregisterApp();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(service.status(), LoginService::Status::notRegistered);
    // Removing an entry that is already gone must not throw.
    service.unregisterApp();
}

TEST_F(AutostartTest, AnEntryTheDesktopHidAwayCountsAsOff) {
    AutostartLoginService service(folder, "/opt/Vantorel/vantorel");
    service.registerApp();
    // The temporary stream closes at the end of the statement, so the line is on disk before
    // status reads it. The spaces around "=" are deliberate input: the reader has to accept them.
    std::ofstream(service.entryPath(), std::ios::app) << "Hidden = true\n";
    EXPECT_EQ(service.status(), LoginService::Status::notRegistered);
    // Registering again writes the entry anew, which drops the appended Hidden line.
    service.registerApp();
    EXPECT_EQ(service.status(), LoginService::Status::enabled);
}

TEST_F(AutostartTest, ExecQuotesWhatTheShellOrTheEntryFormatWouldRead) {
    // Two layers of escaping add up. Quoting puts a backslash before a double quote, $, backtick
    // or backslash, and the entry format then doubles each backslash. In the file $ is therefore
    // preceded by two backslashes, and one backslash in the path becomes four. A percent sign is
    // doubled because a single one starts a field code.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/home/sam/My Apps/Vantorel.AppImage", "Exec=\"/home/sam/My Apps/Vantorel.AppImage\""},
        {"/tmp/a\"b$c`d", "Exec=\"/tmp/a\\\\\"b\\\\$c\\\\`d\""},
        {"/tmp/100%/v\\x", "Exec=\"/tmp/100%%/v\\\\\\\\x\""},
    };
    for (const auto& [path, exec] : cases) {
        const std::string text = AutostartLoginService::entryText(path);
        EXPECT_NE(text.find("\n" + exec + "\n"), std::string::npos) << text;
    }
    // A line break would end the Exec line early, so such a path is refused instead of escaped.
    EXPECT_THROW(AutostartLoginService::entryText("/tmp/two\nlines"), std::invalid_argument);
}

TEST_F(AutostartTest, WithoutAnExecutableTheServiceIsUnavailable) {
    AutostartLoginService service(folder, {});
    EXPECT_EQ(service.status(), LoginService::Status::notFound);
    EXPECT_THROW(service.registerApp(), std::invalid_argument);
    // The path is checked before anything is written, so a failed registration leaves not even the
    // folder.
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(AutostartTest, DefaultsToTheXdgConfigFolderAndTheRunningExecutable) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    const std::string previous = saved != nullptr ? saved : "";
    ::setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // Built after XDG_CONFIG_HOME is set, so its default folder is the fixture's autostart folder
    // and not that of the user running the tests.
    AutostartLoginService service;
    service.registerApp();
    EXPECT_NE(
        contents(folder / "dev.uzuvazi.vidurido.mac.desktop").find(fs::canonical("/proc/self/exe").string()),
        std::string::npos);
    if (saved != nullptr) {
        ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
    } else {
        ::unsetenv("XDG_CONFIG_HOME");
    }
}

// What desktop-file-validate says about an entry; empty when it has nothing to say.
std::string validatorComplaints(const fs::path& entry) {
    QProcess validator;
    // Complaints on standard error land in the same output as those on standard output.
    validator.setProcessChannelMode(QProcess::MergedChannels);
    validator.start("desktop-file-validate", {QString::fromStdString(entry.string())});
    // This is also false when the program could not be started, so a missing tool gives a message
    // and not an empty, passing result.
    if (!validator.waitForFinished(30000)) {
        return "desktop-file-validate did not run";
    }
    const std::string output = validator.readAll().toStdString();
    // Both conditions are needed, because the tool can print hints and still exit with 0.
    return validator.exitCode() == 0 && output.empty()
               ? std::string()
               : output + "(exit " + std::to_string(validator.exitCode()) + ")";
}

TEST_F(AutostartTest, EntriesPassTheDesktopValidator) {
    // execute returns a negative number when the program cannot be started. On continuous
    // integration the test goes on regardless, so a missing tool fails there instead of being
    // skipped.
    if (QProcess::execute("desktop-file-validate", {"--help"}) != 0 && !testing::isContinuousIntegration()) {
        GTEST_SKIP() << "desktop-file-validate is missing (Debian package desktop-file-utils)";
    }
    // Hints count too: a menu must list the app once.
    EXPECT_EQ(
        validatorComplaints(fs::path(VANTOREL_SOURCE_DIR) / "packaging" / "dev.uzuvazi.vidurido.mac.desktop"),
        "");
    for (const char* executable :
         {"/usr/bin/vantorel", "/home/sam/My Apps/Vantorel.AppImage", "/tmp/100%/a\"b$c`d\\e"}) {
        AutostartLoginService service(folder, executable);
        service.registerApp();
        EXPECT_EQ(validatorComplaints(service.entryPath()), "") << executable;
    }
}

} // namespace
} // namespace vantorel
