// The round trip of one scan through the running receiver server (the phone sends `scan`, the
// app's handler answers at once, the phone reads the `ack`) beside the bare secure-channel round
// trip of the same scan, in the same run. The server's side adds the phase test, the idle timer,
// the scan task, the rate bucket, validation, the device lock, the ledger and the app call.
//
// Once with the ledger in memory, once with the file ledger as the app uses it, in a folder of
// the build tree: a real disk as a rule (the label says when it is tmpfs), so each scan pays
// for its two synced journal lines, the hand-over note and the decision.

#include "ReceiverRoundTrip.h"

#include "protocol/ledger/FileScanLedger.h"

#include <sys/vfs.h>

#include <cstdlib>
#include <filesystem>
#include <linux/magic.h>

namespace {

using namespace vantorel;
using namespace vantorel::roundtrip;

// A private folder in the build tree, removed with its files.
class BenchFolder {
  public:
    BenchFolder() {
        std::string pattern = std::string(VANTOREL_BINARY_DIR) + "/bench-ledger-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~BenchFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    bool onTmpfs() const {
        struct statfs status {};
        return ::statfs(path_.c_str(), &status) == 0 && status.f_type == TMPFS_MAGIC;
    }

  private:
    std::filesystem::path path_;
};

// The folder comes first: the ledger and the server must go before it.
class FileLedgerRoundTrip : private BenchFolder, public ReceiverRoundTrip {
  public:
    FileLedgerRoundTrip(asio::io_context& io, asio::io_context& peerIo)
        : ReceiverRoundTrip(io, peerIo, std::make_shared<FileScanLedger>(path() / "Ledger", 5000)) {}
    using BenchFolder::onTmpfs;
};

BENCHMARK(timeRoundTrips<ReceiverRoundTrip>)->Name("BM_ReceiverScanRoundTrip")->UseManualTime();
BENCHMARK(timeRoundTrips<FileLedgerRoundTrip>)->Name("BM_ReceiverScanRoundTripFileLedger")->UseManualTime();

// The target: `ratio` is the receiver's median over the bare channel's, at most 1.3.
void BM_ReceiverAgainstSecureChannel(benchmark::State& state) {
    compareRoundTrips<SecureRoundTrip, ReceiverRoundTrip>(state, "channel", "receiver");
}
BENCHMARK(BM_ReceiverAgainstSecureChannel)->UseManualTime();

void BM_FileLedgerReceiverAgainstSecureChannel(benchmark::State& state) {
    if (BenchFolder().onTmpfs()) {
        state.SetLabel("tmpfs: not a real disk");
    }
    compareRoundTrips<SecureRoundTrip, FileLedgerRoundTrip>(state, "channel", "receiver");
}
BENCHMARK(BM_FileLedgerReceiverAgainstSecureChannel)->UseManualTime();

} // namespace
