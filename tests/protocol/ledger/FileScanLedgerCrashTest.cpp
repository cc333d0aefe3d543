// A process that records decisions is killed at random moments: in the middle of an append, of a
// compaction or of its start. Whatever record had returned before the kill must be there for the
// next process, and the next process must start.

#include "protocol/ledger/FileScanLedger.h"

#include "LedgerTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

using namespace ledgertest;

constexpr int rounds = 100; // or as many as fit in 30 seconds
constexpr std::uint32_t maxRecordsPerRound = 200;
constexpr std::int64_t capacity = 100000; // nothing is evicted: every record stays checkable
constexpr std::int64_t threshold = 4;     // compactions often enough to be hit by a kill

std::string deviceFor(int round) {
    return "device-" + std::to_string(round % 4);
}

Uuid scanFor(int round, std::uint32_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[0] = static_cast<std::uint8_t>(round);
    for (int i = 0; i < 4; ++i) {
        bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    return Uuid(bytes);
}

ScanDecision decisionFor(int round, std::uint32_t n) {
    if (n % 3 == 0) {
        return ScanDecision{AckResult::typed};
    }
    return ScanDecision{AckResult::rejected, AckReason::blockedApp,
                        std::to_string(round) + "/" + std::to_string(n)};
}

constexpr std::uint32_t startedMark = 0xFFFFFFFF;

// The child: report its start, then each record that returned, through the pipe, until killed.
[[noreturn]] void recordUntilKilled(const fs::path& folder, int round, int report) {
    try {
        FileScanLedger ledger(folder, capacity, threshold);
        if (::write(report, &startedMark, sizeof startedMark) != static_cast<ssize_t>(sizeof startedMark)) {
            ::_exit(3);
        }
        for (std::uint32_t n = 0; n < maxRecordsPerRound; ++n) {
            ledger.record(deviceFor(round), scanFor(round, n), decisionFor(round, n));
            if (::write(report, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) {
                ::_exit(3);
            }
        }
        for (;;) {
            ::pause();
        }
    } catch (...) {
        ::_exit(2);
    }
}

TEST(FileScanLedgerCrash, EveryReturnedRecordSurvivesAKill) {
    TemporaryFolder root;
    const fs::path folder = root / "Ledger";
    std::mt19937 random(8);
    std::uniform_int_distribution<int> delayMicroseconds(0, 60000);
    std::vector<std::uint32_t> returned; // per round: how many records had returned
    int tornStarts = 0, killedInStart = 0;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int round = 0; round < rounds && std::chrono::steady_clock::now() < deadline; ++round) {
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipe[0]);
            recordUntilKilled(folder, round, pipe[1]);
        }
        ::close(pipe[1]);
        // Every other round lets the child start first, so that more kills land in appends and
        // compactions than in the start.
        std::uint32_t n = 0;
        bool started = round % 2 == 1 && ::read(pipe[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "round " << round << ": the child ended by itself, status " << status;

        std::uint32_t count = 0;
        while (::read(pipe[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n)) {
            started = true;
            count = n == startedMark ? count : n + 1;
        }
        ::close(pipe[0]);
        returned.push_back(count);
        killedInStart += started ? 0 : 1;

        testing::LogCapture logs; // a line cut off by the kill is reported and dropped
        std::unique_ptr<FileScanLedger> ledger;
        ASSERT_NO_THROW(ledger = std::make_unique<FileScanLedger>(folder, capacity, threshold))
            << "round " << round;
        tornStarts += logs.messages("ledger").empty() ? 0 : 1;
        for (int earlier = 0; earlier <= round; ++earlier) {
            for (std::uint32_t k = 0; k < returned[earlier]; ++k) {
                ASSERT_EQ(ledger->decision(deviceFor(earlier), scanFor(earlier, k)), decisionFor(earlier, k))
                    << "round " << round << " lost record " << k << " of round " << earlier;
            }
        }
    }
    std::uint32_t total = 0;
    for (std::uint32_t count : returned) {
        total += count;
    }
    std::cout << returned.size() << " kills (" << killedInStart << " during the start), " << total
              << " returned records kept, " << tornStarts << " starts with a cut-off line\n";
    // A slow machine (a sanitizer build, a busy disk) may run out of time first; enough kills
    // must still have landed to mean something.
    EXPECT_GE(returned.size(), static_cast<std::size_t>(rounds / 4));
}

} // namespace
} // namespace vantorel
