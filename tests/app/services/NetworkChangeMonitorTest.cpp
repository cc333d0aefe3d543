/*
 * Tests that network changes reach the app and that the list of addresses is right when they do.
 * The monitor's handler runs through the Qt event loop, so the tests turn that loop while they
 * wait. The tests that add interfaces enter a network namespace of their own and change it with
 * the ip command. After each change they read InterfaceAddress::current() and look for the
 * addresses they added or removed.
 */
#include "app/services/NetworkChangeMonitor.h"
#include "platform/linux/InterfaceAddress.h"
#include "support/TestServices.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace vantorel {
namespace {

// The condition is checked before the deadline, and the sleep between rounds keeps the wait from
// using a whole processor.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool run(const std::string& command) {
    // Output is discarded, since a failing command can be expected: addInterface tries one kind of
    // interface and falls back on another.
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// The result points into the caller's vector, so it is valid only while that vector lives
// unchanged; null means the address is not listed.
const InterfaceAddress* find(const std::vector<InterfaceAddress>& addresses, const std::string& address) {
    const auto found = std::find_if(addresses.begin(), addresses.end(),
                                    [&](const InterfaceAddress& a) { return a.address == address; });
    return found == addresses.end() ? nullptr : &*found;
}

TEST(NetworkChangeMonitor, DeliversOneUpdateRightAfterStartOnTheGuiThread) {
    NetworkChangeMonitor monitor;
    int updates = 0;
    bool onGuiThread = true;
    monitor.setUpdateHandler([&] {
        ++updates;
        // Once false it stays false, so a single update on another thread is enough to fail the
        // test.
        onGuiThread = onGuiThread && QThread::currentThread() == QCoreApplication::instance()->thread();
    });
    monitor.start();
    // start must not call the handler itself; the first update waits for the event loop.
    EXPECT_EQ(updates, 0);
    EXPECT_TRUE(waitUntil([&] { return updates >= 1; }));
    EXPECT_TRUE(onGuiThread);
    monitor.cancel();
    const int before = updates;
    QCoreApplication::processEvents();
    // An update still queued when cancel was called would arrive in the processEvents above.
    EXPECT_EQ(updates, before);
}

// Interfaces are added only inside a network namespace of the test's own, which the main
// thread enters before anything opens a socket (threads and `ip` it starts follow it) and
// leaves at the end; the namespace and its interfaces go with it. That needs root.
class NamespacedNetworkTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Opened before unshare, because afterwards this path would name the new namespace and
        // there would be no way back.
        original_ = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        if (original_ >= 0 && ::unshare(CLONE_NEWNET) == 0) {
            return;
        }
        // Saved at once, since close may overwrite errno before the message is built.
        const int error = errno;
        if (original_ >= 0) {
            ::close(original_);
            // TearDown also runs after a skip or failure here, and -1 tells it that there is no
            // namespace to leave.
            original_ = -1;
        }
        const std::string reason =
            "needs root to make a private network namespace: " + std::string(std::strerror(error));
        if (testing::isContinuousIntegration()) {
            GTEST_FAIL() << reason;
        }
        GTEST_SKIP() << reason;
    }

    void TearDown() override {
        if (original_ >= 0) {
            ASSERT_EQ(::setns(original_, CLONE_NEWNET), 0) << std::strerror(errno);
            ::close(original_);
        }
    }

    // A dummy interface where the kernel has the driver, else one end of a veth pair.
    bool addInterface(const std::string& name) {
        if (run("ip link add " + name + " type dummy")) {
            return run("ip link set " + name + " up");
        }
        // Both ends are brought up because a veth end has no carrier while its peer is down. For
        // vtmon0 the peer is vtmon0p.
        return run("ip link add " + name + " type veth peer name " + name + "p") &&
               run("ip link set " + name + "p up") && run("ip link set " + name + " up");
    }

    int original_ = -1;
};

TEST_F(NamespacedNetworkTest, AnAddedInterfaceFiresAnUpdateThatListsItAndItsRemovalAnother) {
    NetworkChangeMonitor monitor;
    int updates = 0;
    std::vector<InterfaceAddress> seen;
    monitor.setUpdateHandler([&] {
        ++updates;
        seen = InterfaceAddress::current();
    });
    monitor.start();
    ASSERT_TRUE(waitUntil([&] { return updates >= 1; }));
    EXPECT_EQ(find(seen, "10.77.0.1"), nullptr);

    ASSERT_TRUE(addInterface("vtmon0"));
    ASSERT_TRUE(run("ip addr add 10.77.0.1/24 dev vtmon0"));
    // Waits for the address and not for a number of updates, since adding the interface and
    // bringing it up may cause updates of their own.
    ASSERT_TRUE(waitUntil([&] { return find(seen, "10.77.0.1") != nullptr; }));
    EXPECT_EQ(*find(seen, "10.77.0.1"), (InterfaceAddress{"vtmon0", "10.77.0.1", false, false, false}));

    const int beforeRemoval = updates;
    ASSERT_TRUE(run("ip link del vtmon0"));
    // The count has to rise as well, which shows that the removal itself caused an update.
    ASSERT_TRUE(waitUntil([&] { return updates > beforeRemoval && find(seen, "10.77.0.1") == nullptr; }));
}

TEST_F(NamespacedNetworkTest, EnumerationReadsIPv6FlagsAndLeavesOutDownAndLoopback) {
    ASSERT_TRUE(addInterface("vtmon1"));
    // nodad skips duplicate address detection, so the address is usable at once and not tentative
    // when the list is read.
    ASSERT_TRUE(run("ip -6 addr add fd78::1/64 dev vtmon1 nodad"));
    // A preferred lifetime of 0 makes the kernel mark the address as deprecated right away.
    ASSERT_TRUE(run("ip -6 addr add fd78::2/64 dev vtmon1 nodad preferred_lft 0"));
    ASSERT_TRUE(run("ip addr add 10.77.1.1/24 dev vtmon1"));

    const auto addresses = InterfaceAddress::current();
    ASSERT_NE(find(addresses, "fd78::1"), nullptr);
    EXPECT_EQ(*find(addresses, "fd78::1"), (InterfaceAddress{"vtmon1", "fd78::1", true, false, false}));
    ASSERT_NE(find(addresses, "fd78::2"), nullptr);
    EXPECT_TRUE(find(addresses, "fd78::2")->isDeprecated);
    EXPECT_FALSE(find(addresses, "fd78::2")->isTemporary);
    EXPECT_EQ(find(addresses, "127.0.0.1"), nullptr);
    EXPECT_EQ(find(addresses, "::1"), nullptr);

    ASSERT_TRUE(run("ip link set vtmon1 down"));
    // The address is still assigned; it is left out because its interface is down.
    EXPECT_EQ(find(InterfaceAddress::current(), "10.77.1.1"), nullptr);
}

} // namespace
} // namespace vantorel
