#include "platform/x11/FrontmostTracker.h"

#include "X11TestSupport.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace vantorel::x11 {
namespace {

using namespace std::chrono_literals;

// Plays the part of an EWMH window manager: the check window and _NET_ACTIVE_WINDOW.
class WindowManagerStandIn {
  public:
    // Opens a connection of its own, as a separate window manager would. The root window is
    // derived from display_, which must therefore stay declared before root_.
    WindowManagerStandIn() : display_(XOpenDisplay(nullptr)), root_(DefaultRootWindow(display_)) {
        check_ = XCreateSimpleWindow(display_, root_, 0, 0, 1, 1, 0, 0, 0);
        const Atom checkAtom = atom("_NET_SUPPORTING_WM_CHECK");
        // The check window's id goes on the window itself and on the root, so a client can confirm
        // that the id on the root belongs to a living manager. Format 32 makes Xlib read an array
        // of long-sized items, which is why a Window or Atom can be passed by address.
        XChangeProperty(display_, check_, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check_), 1);
        XChangeProperty(display_, root_, checkAtom, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&check_), 1);
        const Atom supported[] = {atom("_NET_ACTIVE_WINDOW"), atom("_NET_WM_PID")};
        XChangeProperty(display_, root_, atom("_NET_SUPPORTED"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(supported), 2);
        // Waits until the server has handled the requests, so that another connection reading
        // afterwards sees all the properties.
        XSync(display_, False);
    }

    // Root window properties outlive the connection that set them, so they are deleted by hand;
    // otherwise the root would still name a manager that has gone.
    ~WindowManagerStandIn() {
        for (const char* name : {"_NET_ACTIVE_WINDOW", "_NET_SUPPORTED", "_NET_SUPPORTING_WM_CHECK"}) {
            XDeleteProperty(display_, root_, atom(name));
        }
        XDestroyWindow(display_, check_);
        XCloseDisplay(display_);
    }

    // Passing None stores a zero id and leaves the property in place, which means that no window
    // is active.
    void setActive(Window window) {
        XChangeProperty(display_, root_, atom("_NET_ACTIVE_WINDOW"), XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&window), 1);
        XSync(display_, False);
    }

  private:
    Atom atom(const char* name) { return XInternAtom(display_, name, False); }

    Display* display_;
    Window root_;
    Window check_ = 0;
};

// Reads the decimal window id after the first space of the child's ready line: in "x 4194305" the
// space is at 1, so parsing starts at 2. std::stoul throws if no number is there.
Window windowOf(const testing::ChildClient& client) {
    return std::stoul(client.readyLine().substr(client.readyLine().find(' ') + 1));
}

class FrontmostTrackerTest : public testing::X11Test {
  protected:
    // The desktop files are written before DesktopEntries is created over their folder. One
    // matches by its file name, the other sits in a subfolder and carries a StartupWMClass.
    void SetUp() override {
        X11Test::SetUp();
        const std::filesystem::path applications = folder_.path() / "applications";
        std::filesystem::create_directories(applications / "debian");
        std::ofstream(applications / "org.example.Scanner.desktop")
            << "[Desktop Entry]\nType=Application\nName=Scanner Test\nExec=scanner\n";
        std::ofstream(applications / "debian" / "xterm.desktop")
            << "[Desktop Entry]\nType=Application\nName=XTerm Test\nStartupWMClass=XTerm\n";
        entries = std::make_shared<DesktopEntries>(std::vector<std::filesystem::path>{applications});
    }

    // Compares the whole identity, not just the pid, and retries because the tracker learns of a
    // change some time after the server does.
    static bool frontmostIs(const FrontmostTracker& tracker, const std::optional<AppIdentity>& expected) {
        return testing::eventually([&] { return tracker.frontmost() == expected; });
    }

    std::shared_ptr<DesktopEntries> entries;

  private:
    // A member rather than a local of SetUp, so that the folder lasts as long as the test that
    // reads from it.
    vantorel::testing::TemporaryDirectory folder_;
};

TEST_F(FrontmostTrackerTest, FollowsTheWindowManagersActiveWindow) {
    testing::ChildClient scanner({"window", "scanner", "Scanner", "org.example.Scanner"});
    testing::ChildClient terminal({"window", "xterm", "XTerm"});
    testing::ChildClient bare({"window", "-", "-"});
    ASSERT_FALSE(bare.readyLine().empty());
    WindowManagerStandIn windowManager;
    windowManager.setActive(windowOf(scanner));

    FrontmostTracker tracker({}, entries);
    EXPECT_EQ(tracker.frontmost(), std::nullopt) << "nothing before start";
    tracker.start();
    // The application id given to the child equals the name of its desktop file, which supplies
    // the id and the display name. The list holds that id, then the two class strings of the
    // window.
    const AppIdentity scannerApp{
        scanner.pid(), "org.example.Scanner", {"org.example.Scanner", "scanner", "Scanner"}, "Scanner Test"};
    EXPECT_EQ(tracker.frontmost(), scannerApp) << "read at start";

    // Here the class XTerm leads to the entry through StartupWMClass, and the subfolder becomes
    // part of the id: debian/xterm.desktop gives debian-xterm.
    windowManager.setActive(windowOf(terminal));
    EXPECT_TRUE(frontmostIs(
        tracker,
        AppIdentity{terminal.pid(), "debian-xterm", {"debian-xterm", "xterm", "XTerm"}, "XTerm Test"}));
    // With no class strings there is neither an id nor a list, and the name falls back to the pid.
    windowManager.setActive(windowOf(bare));
    EXPECT_TRUE(
        frontmostIs(tracker, AppIdentity{bare.pid(), std::nullopt, {}, "pid " + std::to_string(bare.pid())}));
    windowManager.setActive(None);
    EXPECT_TRUE(frontmostIs(tracker, std::nullopt));
    windowManager.setActive(windowOf(scanner));
    EXPECT_TRUE(frontmostIs(tracker, scannerApp));

    tracker.stop();
    // A second stop must be harmless.
    tracker.stop();
    windowManager.setActive(windowOf(terminal));
    // That nothing changes cannot be polled for, so the test gives a wrong update time to arrive
    // before it looks.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(tracker.frontmost(), scannerApp) << "the last value stays after stop";
}

TEST_F(FrontmostTrackerTest, WithoutWindowManagerFollowsTheInputFocus) {
    testing::TestWindow first("first", "First");
    testing::TestWindow second("second", "Second");
    first.takeFocus();
    FrontmostTracker tracker({}, entries);
    tracker.start();
    // No desktop file matches these windows, so the class serves as both id and name. The pid is
    // the test's own because it created the windows itself.
    const AppIdentity firstApp{getpid(), "First", {"first", "First"}, "First"};
    EXPECT_EQ(tracker.frontmost(), firstApp);
    second.takeFocus();
    EXPECT_TRUE(frontmostIs(tracker, AppIdentity{getpid(), "Second", {"second", "Second"}, "Second"}));

    // A window manager coming and going switches between the two ways.
    testing::ChildClient scanner({"window", "scanner", "Scanner", "org.example.Scanner"});
    {
        WindowManagerStandIn windowManager;
        windowManager.setActive(windowOf(scanner));
        EXPECT_TRUE(testing::eventually(
            [&] { return tracker.frontmost() && tracker.frontmost()->pid == scanner.pid(); }));
    }
    first.takeFocus();
    EXPECT_TRUE(frontmostIs(tracker, firstApp));
}

TEST_F(FrontmostTrackerTest, FocusedApplicationIsTheProcessOfTheFocusedClient) {
    // The tracker is never started here: both lookups used below answer on request.
    FrontmostTracker tracker({}, entries);
    testing::ChildClient scanner({"window", "scanner", "Scanner", "org.example.Scanner"});
    EXPECT_EQ(tracker.focusedApplicationPID(), scanner.pid()) << "the child focused its window";
    const std::optional<AppIdentity> byPID = tracker.application(scanner.pid());
    ASSERT_TRUE(byPID);
    EXPECT_EQ(byPID->name, "Scanner Test");

    testing::TestWindow own;
    own.takeFocus();
    EXPECT_EQ(tracker.focusedApplicationPID(), getpid());

    Display* display = XOpenDisplay(nullptr);
    // With the focus set to None no client holds it, so there is no pid to report.
    XSetInputFocus(display, None, RevertToNone, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_EQ(tracker.focusedApplicationPID(), std::nullopt);
    EXPECT_EQ(tracker.application(999999), std::nullopt);
}

TEST(DesktopEntries, IdsNamesAndPrecedence) {
    const vantorel::testing::TemporaryDirectory folder;
    const std::filesystem::path& root = folder.path();
    const std::filesystem::path home = root / "home" / "applications";
    const std::filesystem::path system = root / "system" / "applications";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(system / "kde4");
    // Under the locale de_CH.UTF-8 the most specific name wins: Name[de_CH] over Name[de], and
    // that over the plain Name.
    std::ofstream(system / "kde4" / "konsole.desktop")
        << "[Desktop Entry]\nName=Konsole\nName[de]=Konsole DE\nName[de_CH]=Konsole "
           "CH\nStartupWMClass=konsole\n";
    std::ofstream(system / "gone.desktop") << "[Desktop Entry]\nName=Gone\nStartupWMClass=Gone\n";
    // The home folder is listed first, so its hidden entry masks the system one with the same id.
    // The masked file's StartupWMClass must not be found either.
    std::ofstream(home / "gone.desktop") << "[Desktop Entry]\nName=Gone\nHidden=true\n";
    // Covers parsing details: a leading comment, spaces around the equals sign, \s read as a
    // space, and a Name in a later group that must not replace the entry's own.
    std::ofstream(system / "escaped.desktop")
        << "# comment\n[Desktop Entry]\nName = Two\\sWords\n[Desktop Action new]\nName=Not this\n";

    const char* previous = std::getenv("LC_ALL");
    // Copied because setenv may invalidate the string that getenv returned. Later the old pointer
    // is only tested for null.
    const std::string saved = previous ? previous : "";
    setenv("LC_ALL", "de_CH.UTF-8", 1);
    DesktopEntries entries({home, system});
    const auto konsole = entries.byStartupWMClass("konsole");
    ASSERT_TRUE(konsole);
    EXPECT_EQ(konsole->id, "kde4-konsole");
    EXPECT_EQ(konsole->name, "Konsole CH");
    EXPECT_EQ(entries.byID("escaped")->name, "Two Words");
    EXPECT_FALSE(entries.byID("gone")) << "hidden in the folder that comes first";
    EXPECT_FALSE(entries.byStartupWMClass("Gone"));

    // A new file is seen once its folder changed.
    std::ofstream(home / "late.desktop") << "[Desktop Entry]\nName=Late\n";
    // Moves the folder's time one second ahead, so the change shows even if the clock's steps are
    // too coarse to tell the new write from the earlier ones.
    std::filesystem::last_write_time(home, std::filesystem::file_time_type::clock::now() + 1s);
    EXPECT_EQ(entries.byID("late")->name, "Late");

    // The locale belongs to the whole process, so it is put back for later tests; a variable that
    // was unset is removed, not left empty.
    if (previous) {
        setenv("LC_ALL", saved.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
}

} // namespace
} // namespace vantorel::x11
