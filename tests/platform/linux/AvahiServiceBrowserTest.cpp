/*
 * Checks that the Avahi browser reports receivers under the id in their TXT record and drops them
 * when they go. One test publishes a service with the avahi-publish tool, the other lets a real
 * receiver server advertise itself. The browser works on an asio context run by a separate thread,
 * and its updates reach the test thread through Updates, which guards the latest one with a mutex.
 * The browser is stopped before that context is allowed to run dry and its thread is joined.
 */
#include "platform/linux/AvahiServiceBrowser.h"
#include "platform/linux/AvahiAdvertiser.h"
#include "protocol/client/BonjourBrowser.h"
#include "protocol/wire/VantorelProtocol.h"
#include "support/ReceiverServerFixture.h"
#include "support/TestServices.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// POSIX leaves it to the program to declare this; it hands the test's environment on to the
// spawned tool.
extern char** environ;

namespace vantorel {
namespace {

using namespace std::chrono_literals;

// A service published by avahi-publish for as long as it lives; ended by its process id.
class PublishedService {
  public:
    // The first argument is the program, looked up on PATH. The list is taken by value so that the
    // pointers in argv stay valid until the process has been spawned.
    explicit PublishedService(std::vector<std::string> arguments) {
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        // posix_spawnp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            // A failed spawn leaves -1, which running reports and end ignores.
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~PublishedService() { end(); }
    // A copy would signal and wait for the same process a second time.
    PublishedService(const PublishedService&) = delete;
    PublishedService& operator=(const PublishedService&) = delete;

    // Tells that the process was spawned and not yet ended through end; it does not notice a tool
    // that exits by itself.
    bool running() const { return pid_ > 0; }
    void end() {
        // The guard matters because kill with -1 would signal every process the user may signal.
        // It also lets a test call end early and the destructor call it again.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting reaps the child, so no zombie remains and the tool has exited when end
            // returns.
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
};

// The browser's updates, for a test thread to wait on.
class Updates {
  public:
    BonjourBrowser::UpdateCallback callback() {
        // The callback holds a pointer to this object, so the tests declare Updates before the
        // browser and it is destroyed after it.
        return [this](const BonjourBrowser::Computers& computers, const BonjourBrowser::State& state) {
            std::lock_guard lock(mutex_);
            // Each update replaces the previous one whole; a waiter sees only the latest and may
            // miss those in between.
            computers_ = computers;
            state_ = state;
            changed_.notify_all();
        };
    }

    // Whether the latest update came to satisfy the test within the time.
    template <typename Test> bool waitFor(Test test, std::chrono::seconds limit = 15s) {
        std::unique_lock lock(mutex_);
        // The condition is tested before the first wait, so an update that came earlier counts as
        // well. It runs with the mutex held.
        return changed_.wait_for(lock, limit, [&] { return test(computers_, state_); });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    BonjourBrowser::Computers computers_;
    BonjourBrowser::State state_;
};

class AvahiServiceBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        queueThread_ = std::thread([this] { io_.run(); });
    }
    void TearDown() override {
        // Without the work guard, run returns once the remaining handlers are done; joining first
        // would block forever.
        work_.reset();
        queueThread_.join();
    }

    asio::io_context io_;
    // Keeps run from returning while the context has nothing to do. It is built from io_ and so
    // has to be declared after it.
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    std::thread queueThread_;
};

TEST_F(AvahiServiceBrowserTest, FindsAReceiverByTheIdInItsTxtRecordUntilItGoes) {
    VANTOREL_REQUIRE_SERVICE("mdns");
    // Its own id and name: other tests may advertise receivers at the same time.
    char written[17];
    // Two groups of eight hex digits fill 16 characters plus the terminating zero. Process 4660
    // gives "0000123400ABCDEF", which the browser must report as "0000123400abcdef".
    std::snprintf(written, sizeof written, "%08X%08X", static_cast<unsigned>(getpid()), 0xABCDEFu);
    const std::string id = written;
    std::string lowered = id;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    PublishedService receiver({"avahi-publish", "-s", "Desk of Ana " + id,
                               std::string(VantorelProtocol::serviceType), "52999", "v=1", "id=" + id});
    ASSERT_TRUE(receiver.running()) << "avahi-publish did not start";

    Updates updates;
    BonjourBrowser browser(io_.get_executor(), false, AvahiServiceBrowser::factory());
    browser.start(updates.callback());
    const bool found =
        updates.waitFor([&](const BonjourBrowser::Computers& computers, const BonjourBrowser::State& state) {
            const auto entry = computers.find(lowered);
            // all_of is true for an empty list, hence the separate test that there is at least one
            // endpoint.
            return state == BonjourBrowser::State::browsing() && entry != computers.end() &&
                   !entry->second.empty() &&
                   std::all_of(entry->second.begin(), entry->second.end(), [](const Endpoint& endpoint) {
                       return endpoint.port == 52999 && !endpoint.host.empty();
                   });
        });
    EXPECT_TRUE(found) << "the published receiver was not reported under its id in lower case";

    // Ending the tool withdraws its service, and the entry must then vanish from the browser's
    // updates.
    receiver.end();
    const bool gone =
        updates.waitFor([&](const BonjourBrowser::Computers& computers, const BonjourBrowser::State&) {
            return !computers.contains(lowered);
        });
    EXPECT_TRUE(gone) << "the receiver that went away is still reported";
    browser.stop();
}

// The receiver server advertising itself, found by the browser under the server's own id.
class AdvertisingServerTest : public servertest::ServerTest {
  protected:
    void SetUp() override {
        environment.advertiser = std::make_shared<AvahiAdvertiser>();
        configuration.advertise = true;
        configuration.serviceName = "Browsed Desk " + std::to_string(getpid());
    }
};

TEST_F(AdvertisingServerTest, TheBrowserFindsTheReceiverByItsIdAndPort) {
    VANTOREL_REQUIRE_SERVICE("mdns");
    makeServer();
    const std::uint16_t port = start();
    const std::string id = server->identity().computerId();

    // This fixture brings up a server, not a browser queue, so the test runs a context and thread
    // of its own.
    asio::io_context queue;
    auto work = asio::make_work_guard(queue);
    std::thread queueThread([&] { queue.run(); });
    Updates updates;
    BonjourBrowser browser(queue.get_executor(), false, AvahiServiceBrowser::factory());
    browser.start(updates.callback());
    const bool found =
        updates.waitFor([&](const BonjourBrowser::Computers& computers, const BonjourBrowser::State&) {
            // The server's id is looked up unchanged, so it must already have the form the browser
            // uses as its key.
            const auto entry = computers.find(id);
            return entry != computers.end() && !entry->second.empty() &&
                   std::all_of(entry->second.begin(), entry->second.end(),
                               [&](const Endpoint& endpoint) { return endpoint.port == port; });
        });
    // EXPECT rather than ASSERT: an early return would destroy a thread that is still joinable and
    // terminate the program.
    EXPECT_TRUE(found) << "the receiver " << id << " on port " << port << " was not found";

    server->stop();
    const bool gone = updates.waitFor([&](const BonjourBrowser::Computers& computers,
                                          const BonjourBrowser::State&) { return !computers.contains(id); });
    EXPECT_TRUE(gone) << "a stopped receiver is still reported";
    browser.stop();
    // The guard has to go before the join, or the queue thread would keep waiting for work.
    work.reset();
    queueThread.join();
}

} // namespace
} // namespace vantorel
