// The state document of a full log (500 entries): our writer against nlohmann/json's dump() of
// the same tree in the same run (the ratio is printed as a counter), a whole debounced-path save
// through the store, synced to disk, and one with many CSV rows owed; and a scan's journal line
// while those owed rows are rewritten again and again.

#include "app/history/StateDocument.h"
#include "app/history/StateStore.h"
#include "core/base/TimeZone.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace vantorel;

PersistedState fullState() {
    PersistedState state;
    for (int i = 0; i < 600; ++i) {
        LogEntry entry;
        entry.id = Uuid::random();
        entry.scanId = Uuid::random();
        entry.date = LogEntry::wholeMilliseconds(1772702813.123 + i * 7.5);
        entry.deviceId = "3fa2c19e0b7d4411";
        entry.deviceName = "Anna's iPhone";
        entry.code = i % 3 == 0 ? "https://example.com/item/" + std::to_string(100000 + i)
                                : "40063813" + std::to_string(10000 + i);
        entry.symbology = i % 3 == 0 ? "qr" : "ean13";
        entry.quantity = 1 + i % 4;
        entry.isBatch = i % 5 == 0;
        entry.result = i % 7 == 0 ? AckResult::logged : AckResult::typed;
        if (i % 7 == 0) {
            entry.reason = AckReason::blockedApp;
            entry.note = LogNote::blockedList();
        }
        if (i % 2 == 0) {
            entry.listName = "Stock room";
        }
        entry.targetApp = "LibreOffice Calc";
        state.record(entry, TimeZone::utc());
    }
    state.setRemovalDelivered(true, "00000000000000ff");
    return state;
}

// The same document as a nlohmann tree (its objects keep keys sorted, as ours do).
nlohmann::json treeOf(const PersistedState& state) {
    nlohmann::json log = nlohmann::json::array();
    for (const LogEntry& entry : state.log) {
        nlohmann::json object{{"id", entry.id.description()},
                              {"scanId", entry.scanId.description()},
                              {"date", StateDocument::dateText(entry.date)},
                              {"deviceId", entry.deviceId},
                              {"deviceName", entry.deviceName},
                              {"code", entry.code},
                              {"symbology", entry.symbology},
                              {"quantity", entry.quantity},
                              {"isBatch", entry.isBatch},
                              {"result", std::string(rawValue(entry.result))}};
        if (entry.listName) {
            object["listName"] = *entry.listName;
        }
        if (entry.reason) {
            object["reason"] = std::string(rawValue(*entry.reason));
        }
        if (entry.targetApp) {
            object["targetApp"] = *entry.targetApp;
        }
        if (entry.note) {
            object["note"] = {{std::string(rawValue(entry.note->kind())), nlohmann::json::object()}};
        }
        log.push_back(std::move(object));
    }
    return {{"version", state.version},
            {"log", std::move(log)},
            {"removalsDelivered", *state.removalsDelivered},
            {"totals",
             {{"day", state.totals->day},
              {"typed", state.totals->typed},
              {"notTyped", state.totals->notTyped},
              {"rejected", state.totals->rejected}}}};
}

const PersistedState& sharedState() {
    static const PersistedState state = fullState();
    return state;
}

void BM_EncodeStateDocument(benchmark::State& state) {
    const PersistedState& persisted = sharedState();
    std::size_t size = 0;
    for (auto _ : state) {
        std::string text = StateDocument::encode(persisted);
        benchmark::DoNotOptimize(text.data());
        size = text.size();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_EncodeStateDocument);

void BM_NlohmannDumpSameTree(benchmark::State& state) {
    const nlohmann::json tree = treeOf(sharedState());
    for (auto _ : state) {
        std::string text = tree.dump();
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_NlohmannDumpSameTree);

// Both, interleaved in one loop so they see the same machine; "ratio" is ours / dump().
void BM_EncodeAgainstDumpRatio(benchmark::State& state) {
    const PersistedState& persisted = sharedState();
    const nlohmann::json tree = treeOf(persisted);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    for (auto _ : state) {
        const auto start = Clock::now();
        std::string encoded = StateDocument::encode(persisted);
        const auto middle = Clock::now();
        std::string dumped = tree.dump();
        const auto end = Clock::now();
        benchmark::DoNotOptimize(encoded.data());
        benchmark::DoNotOptimize(dumped.data());
        ours += middle - start;
        theirs += end - middle;
    }
    state.counters["ratio"] =
        std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(theirs).count();
}
BENCHMARK(BM_EncodeAgainstDumpRatio);

// A temporary folder for one benchmark, removed after it.
class BenchFolder {
  public:
    BenchFolder() : path_((std::filesystem::temp_directory_path() / "vantorel-bench-XXXXXX").string()) {
        made_ = ::mkdtemp(path_.data()) != nullptr;
    }
    ~BenchFolder() {
        if (made_) {
            std::filesystem::remove_all(path_);
        }
    }
    BenchFolder(const BenchFolder&) = delete;
    BenchFolder& operator=(const BenchFolder&) = delete;

    // False, and `state` told why it is skipped, when there is none.
    bool made(benchmark::State& state) const {
        if (!made_) {
            state.SkipWithError("no temporary folder");
        }
        return made_;
    }
    std::filesystem::path path() const { return path_; }

  private:
    std::string path_;
    bool made_ = false;
};

// Encode, write a synced temporary file, rename and sync the folder: what each debounced save costs.
void BM_SaveStateDocument(benchmark::State& state) {
    const BenchFolder folder;
    if (!folder.made(state)) {
        return;
    }
    {
        StateStore store(folder.path() / "support" / "state.json", std::chrono::milliseconds(500));
        for (auto _ : state) {
            store.update(sharedState());
            store.flush();
        }
    }
}
BENCHMARK(BM_SaveStateDocument)->Unit(benchmark::kMillisecond);

const std::string owedRowText =
    "2026-03-05T10:26:53+01:00,Anna's iPhone,3fa2,4006381333931,EAN-13,1,,typed,,,\r\n";

// `count` rows owed from before, beside the journal, all for `csv`.
void writeOwedRows(const std::filesystem::path& journalFile, const std::filesystem::path& csv,
                   std::int64_t count) {
    std::string owed;
    for (std::int64_t i = 0; i < count; ++i) {
        owed += *StateDocument::encodeOwedRow(
                    OwedRow{Uuid::random(), CSVRowPlace{csv, std::nullopt, owedRowText, std::nullopt}}) +
                "\n";
    }
    std::ofstream(ScanJournal::owedRowsFile(journalFile), std::ios::binary) << owed;
}

// A scan kept while the CSV folder takes no rows, and the save after it, with that many rows
// owed from before: a save must cost no more for them.
void BM_SaveWithRowsOwed(benchmark::State& state) {
    const BenchFolder folder;
    if (!folder.made(state)) {
        return;
    }
    const std::filesystem::path support = folder.path() / "support";
    std::filesystem::create_directories(support);
    const std::filesystem::path csv = support / "Logs" / "scans-2026-03.csv";
    writeOwedRows(StateStore::journalFile(support / "state.json"), csv, state.range(0));
    {
        StateStore store(support / "state.json", std::chrono::milliseconds(500));
        PersistedState history = sharedState();
        history.journaled.reset();
        store.load();
        for (auto _ : state) {
            LogEntry entry = history.log.front();
            entry.id = Uuid::random();
            store.journal(entry, CSVRowPlace{csv, std::nullopt, owedRowText, std::nullopt});
            store.update(history, entry.id);
            store.flush();
        }
        state.counters["owed"] = static_cast<double>(store.rowJournal().owedRows().size());
    }
}
BENCHMARK(BM_SaveWithRowsOwed)->Arg(0)->Arg(40000)->Unit(benchmark::kMillisecond);

// What a scan's journal line costs while another thread rewrites the owed rows (the start's
// repair giving them places, say); "slowest" is the longest single line in milliseconds.
void BM_JournalLineWhileOwedRowsAreRewritten(benchmark::State& state) {
    const BenchFolder folder;
    if (!folder.made(state)) {
        return;
    }
    const std::filesystem::path journalFile = folder.path() / "state.journal";
    writeOwedRows(journalFile, folder.path() / "Logs" / "scans-2026-03.csv", state.range(0));
    {
        ScanJournal journal(journalFile);
        journal.recover();
        std::vector<OwedRow> owed = journal.owedRows();
        std::atomic<bool> stop = false;
        std::thread rewriting([&] {
            for (std::uint64_t offset = 0; !stop; ++offset) {
                owed.front().row.offset = offset;
                journal.place({owed.data(), 1});
            }
        });
        LogEntry entry = sharedState().log.front();
        double slowest = 0;
        for (auto _ : state) {
            entry.id = Uuid::random();
            const auto start = std::chrono::steady_clock::now();
            journal.append(entry);
            slowest = std::max(
                slowest,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        stop = true;
        rewriting.join();
        state.counters["slowest"] = slowest;
    }
}
BENCHMARK(BM_JournalLineWhileOwedRowsAreRewritten)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(200);

} // namespace
