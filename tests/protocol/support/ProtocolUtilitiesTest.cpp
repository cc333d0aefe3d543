/*
 * Checks small helpers that other protocol code builds on: a value behind a lock, a flag that runs
 * one body only, log categories and TCP socket options. The concurrency tests let several threads
 * compete and then check a total. The TCP tests apply the parameters to a real socket and read the
 * options back from the kernel.
 */
#include "protocol/support/OnceFlag.h"
#include "protocol/support/Protected.h"
#include "protocol/support/ProtocolLog.h"
#include "protocol/transport/TcpParameters.h"

#include "support/LogCapture.h"

#include <asio/error.hpp>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <cerrno>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

TEST(Protected, SerialisesReadModifyWrite) {
    Protected<std::vector<int>> box{std::vector<int>{}};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&box, t] {
            for (int i = 0; i < 1000; ++i) {
                // Growing a vector from eight threads without a lock would lose entries or corrupt
                // it. With the lock all 8 * 1000 arrive.
                box.withLock([&](std::vector<int>& values) { values.push_back(t); });
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(box.withLock([](const std::vector<int>& values) { return values.size(); }), 8000u);
}

TEST(OnceFlag, RunsOnlyTheFirstBodyAcrossThreads) {
    OnceFlag flag;
    std::atomic<int> runs{0};
    std::atomic<int> winner{-1};
    constexpr int threadCount = 8;
    // Holds the threads back until all eight are ready, so that they reach run() at nearly the
    // same time.
    std::barrier start(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            flag.run([&] {
                ++runs;
                winner = t;
            });
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(runs, 1);
    EXPECT_NE(winner, -1);
    // The result tells whether this call ran its body, so a late call gets false.
    EXPECT_FALSE(flag.run([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
}

TEST(OnceFlag, BodyRunsOutsideTheLockAndMayUseTheFlag) {
    OnceFlag flag;
    bool innerRan = false;
    // The inner run() sits inside the outer body. If the lock were held during the body, it could
    // block on itself. It returns false because the flag is already set before the body starts.
    bool outerRan = flag.run([&] { EXPECT_FALSE(flag.run([&] { innerRan = true; })); });
    EXPECT_TRUE(outerRan);
    EXPECT_FALSE(innerRan);
}

TEST(ProtocolLog, LogsUnderTheDefaultSubsystemUntilTheAppSetsOne) {
    testing::LogCapture capture;
    receiverLogger().info("listening");
    ledgerLogger().notice("stored");
    setProtocolLogSubsystem("dev.uzuvazi.vidurido.mac");
    receiverLogger().info("after");
    setProtocolLogSubsystem("");
    ledgerLogger().info("reset");

    // The receiver logger is used both before and after the change. A new subsystem therefore
    // reaches a category already in use, while earlier records keep the one they were logged
    // under.
    auto records = capture.records();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].subsystem, "dev.uzuvazi.vidurido");
    EXPECT_EQ(records[0].category, "receiver");
    EXPECT_EQ(records[1].subsystem, "dev.uzuvazi.vidurido");
    EXPECT_EQ(records[1].category, "ledger");
    EXPECT_EQ(records[2].subsystem, "dev.uzuvazi.vidurido.mac");
    EXPECT_EQ(records[2].category, "receiver");
    EXPECT_EQ(records[3].subsystem, "dev.uzuvazi.vidurido");
}

// Owns one descriptor and closes it at the end. Copying is forbidden, because two owners would
// close the same number twice.
class Socket {
  public:
    // A failed socket() leaves -1 here without an error, so the test checks fd() before using it.
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }
    int option(int level, int name) const {
        int value = -1;
        socklen_t size = sizeof value;
        EXPECT_EQ(getsockopt(fd_, level, name, &value, &size), 0);
        return value;
    }

  private:
    int fd_;
};

TEST(TcpParameters, NoDelayAndKeepAlive15By5By3) {
    TcpParameters parameters = makeTCPParameters(true);
    EXPECT_TRUE(parameters.includePeerToPeer);
    TcpParameters direct = makeTCPParameters(false);
    EXPECT_FALSE(direct.includePeerToPeer);
    direct.includePeerToPeer = true;
    EXPECT_EQ(direct, parameters); // the flag is the only difference

    Socket socket;
    ASSERT_GE(socket.fd(), 0);
    parameters.applyTo(socket.fd());
    // For a switch the kernel promises only a value other than zero, so the test does not ask for
    // 1.
    EXPECT_NE(socket.option(IPPROTO_TCP, TCP_NODELAY), 0);
    EXPECT_NE(socket.option(SOL_SOCKET, SO_KEEPALIVE), 0);
    // Idle time and interval are in seconds. A silent peer is given up after about 15 + 3 * 5 = 30
    // s.
    EXPECT_EQ(socket.option(IPPROTO_TCP, TCP_KEEPIDLE), 15);
    EXPECT_EQ(socket.option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(socket.option(IPPROTO_TCP, TCP_KEEPCNT), 3);

    // No socket has descriptor -1, so setting an option fails, and the failure must reach the
    // caller as an exception.
    EXPECT_THROW(parameters.applyTo(-1), std::system_error);
}

// The same error can arrive in the system, generic or Asio category, and each form must be
// recognised. The number alone does not decide: EADDRINUSE in the netdb category is not a port
// error.
TEST(TcpParameters, PortUnavailableMeansTakenForbiddenOrUnbindable) {
    struct Case {
        std::error_code error;
        bool unavailable;
    } cases[] = {
        {std::error_code(EADDRINUSE, std::system_category()), true},
        {std::error_code(EACCES, std::system_category()), true},
        {std::error_code(EADDRNOTAVAIL, std::system_category()), true},
        {std::make_error_code(std::errc::address_in_use), true},
        {asio::error::address_in_use, true},
        {asio::error::access_denied, true},
        {std::error_code(EADDRNOTAVAIL, asio::error::get_system_category()), true},
        {asio::error::connection_refused, false},
        {std::error_code(ECONNREFUSED, std::system_category()), false},
        {std::error_code(0, std::system_category()), false},
        // The numbers another system gives these errors mean something else here.
        {std::error_code(48, std::system_category()), false},
        {std::error_code(49, std::system_category()), false},
        // Not an errno at all: name resolution.
        {asio::error::host_not_found, false},
        {std::error_code(EADDRINUSE, asio::error::get_netdb_category()), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isPortUnavailable(c.error), c.unavailable)
            << c.error.category().name() << " " << c.error.value();
    }
}

} // namespace
} // namespace vantorel
