// Each service tests/with-services claims to have started is really there, and private.
#include "support/TestServices.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare environ. Both spawns below pass it on, so the programs
// they start see the same display, home and buses as the test.
extern char** environ;

namespace vantorel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// exitCode stays -1 when the program could not be started; the test has then already been marked
// as failed.
struct CommandResult {
    int exitCode = -1;
    std::string output; // standard output only
};

// The pointers lead into the strings of args, so args must outlive the result and stay unchanged
// while it is in use. The null pointer at the end is how the started program finds the end of its
// arguments.
std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// Runs a program (searched in PATH), feeds it `input`, returns its exit code and output.
CommandResult run(std::vector<std::string> args, const std::string& input = {}) {
    int in[2], out[2];
    // O_CLOEXEC keeps the original pipe ends out of the child, while the copies that dup2 makes
    // for its standard input and output stay open. A child that inherited in[1] would hold its own
    // input open and never see it end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    // posix_spawnp returns the error number instead of setting errno, hence strerror(spawned)
    // further down. The temporary argv vector lives until the end of this statement, which is long
    // enough.
    const int spawned = posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argvOf(args).data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned == 0) {
        // Small inputs only: they fit the pipe, so writing first cannot block on a full output.
        (void)!::write(in[1], input.data(), input.size());
    }
    ::close(in[1]);
    // The loop ends once no process holds the write end any more, which is why this process closed
    // its own copy after the spawn. Waiting for the child comes after the reading: in the other
    // order, a child blocked on a full pipe would never exit.
    CommandResult result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // Reported after the pipes are closed, so a failed start leaves no descriptor open. The loop
    // above ended at once in that case, as no writer existed.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(spawned);
        return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal gets the number a shell would report: SIGTERM, 15, gives 143.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// A program left running while the test lasts, stopped at the end.
class BackgroundProgram {
  public:
    explicit BackgroundProgram(std::vector<std::string> args) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Nobody reads what the program prints, so it is discarded; its error output still goes
        // where the test's does.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        const int spawned =
            posix_spawnp(&pid_, args[0].c_str(), &actions, nullptr, argvOf(args).data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            // After a failed spawn the pid is unspecified. The destructor must not pass -1 to
            // kill(), which would signal every process it is permitted to reach, so it acts on
            // positive values alone.
            pid_ = -1;
            ADD_FAILURE() << "cannot start " << args[0] << ": " << std::strerror(spawned);
        }
    }
    // Waiting after the signal means that the program is gone when the destructor returns and
    // leaves no zombie. It also means that a program ignoring SIGTERM would block here.
    ~BackgroundProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would signal and wait for the same pid a second time.
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  private:
    pid_t pid_ = -1;
};

// An unset variable reads as an empty string, because building a std::string from a null pointer
// is undefined.
std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The process id keeps test processes that run at the same time apart; within one process, the
// same prefix gives the same name again.
std::string uniqueName(std::string_view prefix) {
    return std::string(prefix) + "-" + std::to_string(::getpid());
}

TEST(X11Display, AnswersWithTheExtensionsTypingNeeds) {
    VANTOREL_REQUIRE_SERVICE("x11");
    ASSERT_FALSE(environment("DISPLAY").empty());

    const CommandResult info = run({"xdpyinfo", "-queryExtensions"});
    ASSERT_EQ(info.exitCode, 0);
    // Splitting at white space makes the checks below match whole words, so a longer name that
    // merely contains XTEST does not count.
    std::set<std::string> words;
    std::istringstream stream(info.output);
    for (std::string word; stream >> word;) {
        words.insert(word);
    }
    EXPECT_TRUE(words.count("XTEST")) << info.output;
    EXPECT_TRUE(words.count("XKEYBOARD")) << info.output;
}

TEST(X11Display, RefusesClientsWithoutItsCookie) {
    VANTOREL_REQUIRE_SERVICE("x11");
    // The changed variable applies to this child alone and leaves it with an empty cookie file.
    // The test above runs the same program with the cookie and expects success.
    EXPECT_NE(run({"env", "XAUTHORITY=/dev/null", "xdpyinfo"}).exitCode, 0);
}

// Size and modification time of every file below a folder.
std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> snapshot(const fs::path& folder) {
    std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> files;
    // With an error_code the iterator reports a problem instead of throwing, so a folder that does
    // not exist gives an empty map, and two snapshots of it compare equal.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (it->is_regular_file()) {
            files[it->path()] = {it->file_size(), it->last_write_time()};
        }
    }
    return files;
}

TEST(SecretService, KeepsASecretInThePrivateHome) {
    VANTOREL_REQUIRE_SERVICE("secrets");
    const fs::path home = environment("HOME");
    // The account's home is taken from the user database, which a changed HOME does not affect.
    const passwd* user = ::getpwuid(::getuid());
    ASSERT_NE(user, nullptr);
    const fs::path realHome = user->pw_dir;
    ASSERT_FALSE(home.empty());
    // Symbolic links are resolved first, so a private home that merely links to the real one is
    // noticed. The weak form also accepts paths whose last parts do not exist yet.
    EXPECT_NE(fs::weakly_canonical(home), fs::weakly_canonical(realHome));

    const fs::path keyrings = fs::path(environment("XDG_DATA_HOME")) / "keyrings";
    // rfind with position 0 asks whether the text starts with the home folder: it gives 0 if so
    // and npos otherwise.
    EXPECT_EQ(fs::weakly_canonical(keyrings).string().rfind(fs::weakly_canonical(home).string(), 0), 0u)
        << keyrings << " is not inside " << home;
    // Both keyring folders are recorded before anything is stored, so that the later comparison
    // can tell which of them the store wrote to.
    const auto privateBefore = snapshot(keyrings);
    const auto realBefore = snapshot(realHome / ".local/share/keyrings");

    const std::string key = uniqueName("KeepsASecret");
    const std::string secret = "pass word \xC3\xA9\xE2\x9C\x93";
    // timeout exits with 124 when the time is up, so a secret-tool that hangs, for instance at a
    // prompt, fails the check instead of blocking the run.
    ASSERT_EQ(
        run({"timeout", "20", "secret-tool", "store", "--label=vantorel smoke test", "vantorel-smoke", key},
            secret)
            .exitCode,
        0);
    const CommandResult found = run({"timeout", "20", "secret-tool", "lookup", "vantorel-smoke", key});
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_EQ(found.output, secret);

    EXPECT_NE(snapshot(keyrings), privateBefore) << "the keyring files in the private home did not change";
    EXPECT_EQ(snapshot(realHome / ".local/share/keyrings"), realBefore);

    // Clearing changes the private keyring again, so the snapshots had to be compared before this
    // step.
    ASSERT_EQ(run({"timeout", "20", "secret-tool", "clear", "vantorel-smoke", key}).exitCode, 0);
    const CommandResult gone = run({"timeout", "20", "secret-tool", "lookup", "vantorel-smoke", key});
    EXPECT_NE(gone.exitCode, 0);
    EXPECT_EQ(gone.output, "");
}

TEST(Mdns, ResolvesAServicePublishedOnLoopback) {
    VANTOREL_REQUIRE_SERVICE("mdns");
    const std::string name = uniqueName("vantorel-smoke");
    // The service stays published only while avahi-publish runs, so this object has to live until
    // the end of the test.
    BackgroundProgram publisher(
        {"avahi-publish", "-s", name, "_vantorel-test._tcp", "4242", "v=1", "id=smoke"});

    // avahi-browse -p: =;interface;protocol;name;type;domain;host;address;port;txt
    const std::string wanted = "=;lo;IPv4;" + name + ";_vantorel-test._tcp;local;";
    std::string resolved;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Publishing takes a moment, and avahi-browse with -t ends after listing what it knows, so an
    // early call may find nothing and is repeated. The 10 seconds bound one call and the 20 bound
    // the start of new ones, so the loop can last about 30.
    while (resolved.empty() && std::chrono::steady_clock::now() < deadline) {
        std::istringstream lines(
            run({"timeout", "10", "avahi-browse", "-rpt", "_vantorel-test._tcp"}).output);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(wanted, 0) == 0) {
                // What remains after the prefix is host;address;port;txt. The semicolons in the
                // check below therefore match the address and the port as whole fields.
                resolved = line.substr(wanted.size());
            }
        }
        if (resolved.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    ASSERT_FALSE(resolved.empty()) << name << " was not resolved on lo";
    EXPECT_THAT(resolved, HasSubstr(";127.0.0.1;4242;"));
    EXPECT_THAT(resolved, HasSubstr("\"v=1\""));
    EXPECT_THAT(resolved, HasSubstr("\"id=smoke\""));
}

// Apps find the accessibility bus through the session bus; it must be the runner's own, with a
// registry that takes event listeners.
TEST(AccessibilityBus, IsPrivateAndHasARegistry) {
    VANTOREL_REQUIRE_SERVICE("a11y");
    const CommandResult address = run({"timeout", "10", "dbus-send", "--session", "--print-reply=literal",
                                       "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"});
    ASSERT_EQ(address.exitCode, 0);
    std::string bus;
    // Extracting one word drops the white space that dbus-send puts around the address.
    std::istringstream(address.output) >> bus;
    EXPECT_THAT(bus, HasSubstr("unix:path=" + environment("XDG_RUNTIME_DIR") + "/"));

    // Calls the registry on the address just found, not through the session bus. Without a
    // registry to answer there, dbus-send exits with an error.
    const CommandResult events =
        run({"timeout", "10", "dbus-send", "--bus=" + bus, "--print-reply", "--dest=org.a11y.atspi.Registry",
             "/org/a11y/atspi/registry", "org.a11y.atspi.Registry.GetRegisteredEvents"});
    EXPECT_EQ(events.exitCode, 0) << events.output;
}

// Gives 0 or the errno value; it is saved before close(), which could overwrite errno.
int connectUdp(const sockaddr* address, socklen_t size) {
    const int fd = ::socket(address->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return errno;
    }
    const int result = ::connect(fd, address, size) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// The namespace mDNS runs in is what keeps all test traffic on this machine.
TEST(NetworkNamespace, HasOnlyLoopbackWithMulticast) {
    VANTOREL_REQUIRE_SERVICE("mdns");
    // getifaddrs lists an interface once for each of its addresses, so a set is needed to reduce
    // the repeats to one name.
    std::set<std::string> interfaces;
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        interfaces.insert(entry->ifa_name);
        // Comparing with the full mask requires both flags; a test for non-zero would accept an
        // interface that has just one.
        EXPECT_EQ(entry->ifa_flags & (IFF_UP | IFF_MULTICAST), IFF_UP | IFF_MULTICAST) << entry->ifa_name;
    }
    ::freeifaddrs(list);
    EXPECT_EQ(interfaces, std::set<std::string>{"lo"});
    // Code that looks at sysfs sees the same.
    std::set<std::string> sysfs;
    // A sysfs mount shows the network namespace it was mounted from, so one left from outside
    // would list other interfaces here.
    for (const auto& entry : fs::directory_iterator("/sys/class/net")) {
        sysfs.insert(entry.path().filename());
    }
    EXPECT_EQ(sysfs, interfaces);

    // connect() on UDP only looks the route up; no packet is sent.
    sockaddr_in loopback{}, documentation{};
    loopback.sin_family = documentation.sin_family = AF_INET;
    loopback.sin_port = documentation.sin_port = htons(9);
    ::inet_pton(AF_INET, "127.0.0.1", &loopback.sin_addr);
    ::inet_pton(AF_INET, "192.0.2.1", &documentation.sin_addr);
    // Success on loopback shows that UDP sockets work at all, so the ENETUNREACH below means a
    // missing route.
    EXPECT_EQ(connectUdp(reinterpret_cast<sockaddr*>(&loopback), sizeof loopback), 0);
    EXPECT_EQ(connectUdp(reinterpret_cast<sockaddr*>(&documentation), sizeof documentation), ENETUNREACH);

    // IPv6 has routes of its own, so the IPv4 result says nothing about it and the check is
    // repeated.
    sockaddr_in6 documentation6{};
    documentation6.sin6_family = AF_INET6;
    documentation6.sin6_port = htons(9);
    ::inet_pton(AF_INET6, "2001:db8::1", &documentation6.sin6_addr);
    EXPECT_EQ(connectUdp(reinterpret_cast<sockaddr*>(&documentation6), sizeof documentation6), ENETUNREACH);
}

} // namespace
} // namespace vantorel::testing
