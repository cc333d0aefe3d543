/*
 * Brings up a private D-Bus daemon and, if asked, a keyring daemon on it, one after the other in
 * the constructor: the address that the bus prints is what the keyring and later programs are
 * given. A step that fails sets error_, so callers look at failed() before they use the session.
 * Processes are started through spawn(), which notes their ids for the destructor to end.
 */
#include "support/PrivateSession.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantorel {
namespace {

constexpr const char* busConfig =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=FOLDER</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// One line from a pipe, without its line break.
std::string readLine(int fd) {
    // Reads a byte at a time, so nothing after the line break is taken. The end of the pipe also
    // ends the line, which is empty if nothing came.
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') {
        line.push_back(c);
    }
    return line;
}

} // namespace

PrivateSession::PrivateSession(bool withKeyring) {
    const std::string folder = folder_.path().string();
    std::string config = busConfig;
    config.replace(config.find("FOLDER"), 6, folder);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the daemon reads it.
    std::ofstream(folder + "/bus.conf") << config;

    int address[2];
    if (pipe2(address, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return;
    }
    spawn({"dbus-daemon", "--config-file=" + folder + "/bus.conf", "--nofork", "--print-address=1"}, -1,
          address[1]);
    // Without this the test's own write end would keep the pipe open, and the read below would
    // never end if the daemon quit without printing an address.
    close(address[1]);
    busAddress_ = readLine(address[0]);
    close(address[0]);
    if (busAddress_.empty()) {
        error_ = "dbus-daemon did not start";
        return;
    }
    if (!withKeyring) {
        return;
    }
    for (const char* name : {"data", "run"}) {
        std::filesystem::create_directories(folder + "/" + name);
    }
    std::filesystem::permissions(folder + "/run", std::filesystem::perms::owner_all);
    int password[2];
    // O_CLOEXEC keeps the write end out of the daemon, which would otherwise hold its own input
    // open and never see its end.
    if (pipe2(password, O_CLOEXEC) != 0) {
        error_ = "no pipe";
        return;
    }
    spawn({"env", "HOME=" + folder, "XDG_DATA_HOME=" + folder + "/data", "XDG_RUNTIME_DIR=" + folder + "/run",
           "DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "gnome-keyring-daemon", "--foreground", "--unlock",
           "--components=secrets"},
          password[0], -1);
    close(password[0]);
    // It reads the password up to the end of its input, then unlocks (or creates) the login
    // keyring; callers wait for its bus name.
    if (write(password[1], "pw", 2) != 2) {
        error_ = "gnome-keyring-daemon did not start";
    }
    close(password[1]);
}

bool PrivateSession::start(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"env", "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
                                     "DBUS_SYSTEM_BUS_ADDRESS=" + busAddress_};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return spawn(command, -1, -1) > 0;
}

PrivateSession::~PrivateSession() {
    // Newest first: the bus was started first and so goes last, and each process is reaped before
    // the next is told to end.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        kill(*it, SIGTERM);
        waitpid(*it, nullptr, 0);
    }
}

pid_t PrivateSession::spawn(const std::vector<std::string>& arguments, int inputFd, int outputFd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0) {
        // The copy made by dup2 stays open in the child, while the O_CLOEXEC originals close.
        posix_spawn_file_actions_adddup2(&actions, inputFd, STDIN_FILENO);
    }
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        pid = 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    if (pid > 0) {
        children_.push_back(pid);
    }
    return pid;
}

} // namespace vantorel
