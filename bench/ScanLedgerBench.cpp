// The scan ledger's costs that matter: a decision lookup on every scan, with ten devices of
// 5000 decisions each; the synced writes of every handed-over scan on a real disk; and opening a
// ledger of 100 000 lines, measured beside merely reading and JSON-parsing the same lines in the
// same run.

#include "protocol/ledger/FileScanLedger.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vantorel;

constexpr std::int64_t capacity = 5000;

std::string deviceKey(int device) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string key(16, '0');
    std::uint64_t value = 0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(device + 1);
    for (char& c : key) {
        c = digits[value & 0xF];
        value >>= 4;
    }
    return key;
}

ScanDecision decisionFor(std::uint32_t n) {
    if (n % 10 == 0) {
        return ScanDecision{AckResult::rejected, AckReason::blockedApp, "Terminal is on the block list"};
    }
    return ScanDecision{AckResult::typed};
}

// Record lines of `devices` devices with `perDevice` random scan ids each, as the ledger writes them.
struct Lines {
    std::string text;
    std::vector<std::pair<std::string, Uuid>> keys;
};

Lines makeLines(int firstDevice, int devices, std::uint32_t perDevice) {
    Lines lines;
    for (int d = firstDevice; d < firstDevice + devices; ++d) {
        std::string device = deviceKey(d);
        for (std::uint32_t n = 0; n < perDevice; ++n) {
            Uuid scan = Uuid::random();
            WireJson line = WireJson::object();
            line["device"] = device;
            line["scan"] = scan.description();
            line["decision"] = decisionFor(n).toJson();
            lines.text += WireCoding::dump(line) + "\n";
            lines.keys.emplace_back(device, scan);
        }
    }
    return lines;
}

class Folder {
  public:
    explicit Folder(const fs::path& parent = fs::temp_directory_path()) {
        std::string pattern = (parent / "vantorel-ledger-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        path_ = pattern;
    }
    ~Folder() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void BM_DecisionLookup(benchmark::State& state) {
    Folder folder;
    Lines lines = makeLines(0, 10, capacity);
    fs::path ledgerFolder = folder.path() / "Ledger";
    fs::create_directories(ledgerFolder);
    writeFile(ledgerFolder / FileScanLedger::snapshotName, lines.text);
    FileScanLedger ledger(ledgerFolder, capacity);

    std::mt19937 random(5);
    std::shuffle(lines.keys.begin(), lines.keys.end(), random);
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& [device, scan] = lines.keys[next];
        benchmark::DoNotOptimize(ledger.decision(device, scan));
        next = next + 1 == lines.keys.size() ? 0 : next + 1;
    }
}
BENCHMARK(BM_DecisionLookup)->Repetitions(15)->ReportAggregatesOnly(true);

// The synced journal lines of one handed-over scan, in the build tree (a real disk, where /tmp
// may be tmpfs): its decision alone, as before hand-over notes, and the note then the decision.
void BM_ScanWrites(benchmark::State& state) {
    const bool noted = state.range(0) != 0;
    Folder folder{fs::path(VANTOREL_BINARY_DIR)};
    FileScanLedger ledger(folder.path() / "Ledger", capacity);
    const std::string device = deviceKey(0);
    const ScanDecision typed{AckResult::typed};
    for (auto _ : state) {
        const Uuid scan = Uuid::random();
        if (noted) {
            ledger.noteHandOver(device, scan);
        }
        ledger.record(device, scan, typed);
    }
    state.SetLabel(noted ? "note + decision" : "decision only");
}
BENCHMARK(BM_ScanWrites)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

// 90 000 snapshot lines (18 devices) and 10 000 journal lines (2 more devices), all live, so the
// start-up compaction writes all 100 000 back.
struct LedgerFiles {
    std::string snapshot = makeLines(0, 18, capacity).text;
    std::string journal = makeLines(18, 2, capacity).text;
};

const LedgerFiles& ledgerFiles() {
    static const LedgerFiles files;
    return files;
}

void BM_OpenLedger100k(benchmark::State& state) {
    const LedgerFiles& files = ledgerFiles();
    Folder folder;
    fs::path ledgerFolder = folder.path() / "Ledger";
    fs::create_directories(ledgerFolder);
    for (auto _ : state) {
        state.PauseTiming();
        writeFile(ledgerFolder / FileScanLedger::snapshotName, files.snapshot);
        writeFile(ledgerFolder / FileScanLedger::journalName, files.journal);
        ::sync();
        state.ResumeTiming();
        auto ledger = std::make_unique<FileScanLedger>(ledgerFolder, capacity);
        state.PauseTiming();
        ledger.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenLedger100k)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

// What opening cannot avoid: reading both files and parsing every line as JSON.
void BM_ReadAndParse100kLines(benchmark::State& state) {
    const LedgerFiles& files = ledgerFiles();
    Folder folder;
    writeFile(folder.path() / "snapshot", files.snapshot);
    writeFile(folder.path() / "journal", files.journal);
    for (auto _ : state) {
        std::size_t objects = 0;
        for (const char* name : {"snapshot", "journal"}) {
            std::string text = readFile(folder.path() / name);
            std::string_view rest = text;
            while (!rest.empty()) {
                std::size_t end = rest.find('\n');
                std::string_view line = rest.substr(0, end);
                rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
                WireJson json = WireJson::parse(line.begin(), line.end(), nullptr, false);
                objects += json.is_object() ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(objects);
    }
}
BENCHMARK(BM_ReadAndParse100kLines)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);

} // namespace
