// What every scan ledger does, for each conformer, including use from several threads at once.

#include "protocol/ledger/FileScanLedger.h"
#include "protocol/ledger/InMemoryScanLedger.h"

#include "support/LogCapture.h"
#include "support/SimulatedFileSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantorel {
namespace {

using testing::SimulatedFileSystem;

// Puts device in bytes 0 to 3 and n in bytes 12 to 15, both big-endian, so two different pairs
// cannot give the same id: id(1, 2) sets bytes[3] to 1 and bytes[15] to 2.
Uuid id(std::uint32_t device, std::uint32_t n) {
    std::array<std::uint8_t, 16> bytes{};
    for (int i = 0; i < 4; ++i) {
        bytes[3 - i] = static_cast<std::uint8_t>(device >> (8 * i));
        bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
    }
    return Uuid(bytes);
}

// A kind needs only make(capacity); the typed tests reach the ledger through the ScanLedger
// interface it returns. Another conformer joins with such a struct and an entry in Kinds.
struct InMemory {
    std::unique_ptr<ScanLedger> make(std::int64_t capacity) {
        return std::make_unique<InMemoryScanLedger>(capacity);
    }
};

struct File {
    // Durability is FileScanLedgerTest's subject; here a real disk would only make the test slow.
    std::unique_ptr<ScanLedger> make(std::int64_t capacity) {
        // Each call gets a file system of its own, so ledgers start empty although they share one
        // path.
        return std::make_unique<FileScanLedger>("/data/Ledger", capacity, 64,
                                                std::make_shared<SimulatedFileSystem>());
    }
};

template <typename Kind> class ScanLedgerTest : public ::testing::Test {
  protected:
    // The base class depends on the template parameter, so tests must write this->kind to reach
    // it.
    Kind kind;
};

using Kinds = ::testing::Types<InMemory, File>;
TYPED_TEST_SUITE(ScanLedgerTest, Kinds);

TYPED_TEST(ScanLedgerTest, RecordsLooksUpAndForgets) {
    // Room for two decisions per device, so the third id recorded below for the first device
    // evicts one.
    auto ledger = this->kind.make(2);
    const ScanDecision typed{AckResult::typed};
    const ScanDecision rejected{AckResult::rejected, AckReason::secureInput, std::nullopt};

    EXPECT_EQ(ledger->decision("0123456789abcdef", id(0, 1)), std::nullopt);
    ledger->record("0123456789abcdef", id(0, 1), typed);
    ledger->record("0123456789abcdef", id(0, 2), rejected);
    // The same scan id under another device takes a different decision: the key is the pair, not
    // the id alone.
    ledger->record("fedcba9876543210", id(0, 1), rejected);
    EXPECT_EQ(ledger->decision("0123456789abcdef", id(0, 1)), typed);
    EXPECT_EQ(ledger->decision("0123456789abcdef", id(0, 2)), rejected);

    ledger->record("0123456789abcdef", id(0, 3), typed);
    EXPECT_EQ(ledger->decision("0123456789abcdef", id(0, 1)), std::nullopt);

    ledger->forget("0123456789abcdef");
    EXPECT_EQ(ledger->decision("0123456789abcdef", id(0, 3)), std::nullopt);
    // The other device's decision outlives both the eviction and the forget, though it shares its
    // scan id with the evicted one.
    EXPECT_EQ(ledger->decision("fedcba9876543210", id(0, 1)), rejected);
}

// Connections on several threads record and look up at once; nothing is lost or torn.
TYPED_TEST(ScanLedgerTest, ServesSeveralThreadsAtOnce) {
    // The six threads share three devices, threads 0 and 3 both writing to device-0. That makes
    // 300 decisions per device, well under the capacity of 1000, so a miss cannot be put down to
    // eviction.
    constexpr std::uint32_t threads = 6, perThread = 150;
    auto ledger = this->kind.make(1000);
    std::atomic<int> misses{0};
    std::vector<std::thread> workers;
    for (std::uint32_t t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while the thread runs. The rest is
        // captured by reference and stays alive until the joins.
        workers.emplace_back([&, t] {
            std::string device = "device-" + std::to_string(t % 3);
            for (std::uint32_t n = 0; n < perThread; ++n) {
                ScanDecision decision{AckResult::logged, std::nullopt, std::to_string(n)};
                ledger->record(device, id(t, n), decision);
                // No other thread writes this id, so the decision just recorded must come back at
                // once.
                if (ledger->decision(device, id(t, n)) != decision) {
                    ++misses;
                }
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(misses, 0);
    for (std::uint32_t t = 0; t < threads; ++t) {
        for (std::uint32_t n = 0; n < perThread; ++n) {
            EXPECT_EQ(ledger->decision("device-" + std::to_string(t % 3), id(t, n)),
                      (ScanDecision{AckResult::logged, std::nullopt, std::to_string(n)}));
        }
    }
}

// The file ledger's lines were written whole and in order: a fresh one reads every decision back.
TEST(ScanLedgerFile, ConcurrentChangesReadBackWhole) {
    constexpr std::uint32_t threads = 4, perThread = 100;
    auto fileSystem = std::make_shared<SimulatedFileSystem>();
    {
        // The inner scope destroys this ledger before the next one opens the same folder, so what
        // is read back comes from the files alone.
        FileScanLedger ledger("/data/Ledger", 1000, 64, fileSystem);
        std::vector<std::thread> workers;
        for (std::uint32_t t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (std::uint32_t n = 0; n < perThread; ++n) {
                    ledger.record("d" + std::to_string(t), id(t, n),
                                  ScanDecision{AckResult::typed, std::nullopt, "x"});
                    // Thread 0 is the only writer of d0, so the forget has a fixed place among its
                    // records: it drops n from 0 to 50, and 51 to 99 are recorded afterwards and
                    // must survive.
                    if (n == perThread / 2 && t == 0) {
                        ledger.forget("d0");
                    }
                }
            });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
    }
    // Must exist before the ledger is reopened, or messages logged while it loads would be missed.
    testing::LogCapture logs;
    FileScanLedger reopened("/data/Ledger", 1000, 64, fileSystem);
    EXPECT_TRUE(logs.messages("ledger").empty());
    for (std::uint32_t t = 0; t < threads; ++t) {
        for (std::uint32_t n = 0; n < perThread; ++n) {
            bool forgotten = t == 0 && n <= perThread / 2;
            EXPECT_EQ(reopened.decision("d" + std::to_string(t), id(t, n)).has_value(), !forgotten)
                << t << " " << n;
        }
    }
}

} // namespace
} // namespace vantorel
