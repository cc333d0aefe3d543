// The state document of a full log (500 entries): our writer against nlohmann/json's dump() of
// the same tree in the same run (the ratio is printed as a counter), a whole debounced-path save
// through the store, synced to disk, and one with many CSV rows owed.

#include "app/history/StateDocument.h"
#include "app/history/StateStore.h"
#include "core/base/TimeZone.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

// Encode, write a synced temporary file, rename and sync the folder: what each debounced save costs.
void BM_SaveStateDocument(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "vantorel-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        StateStore store(std::filesystem::path(folder) / "support" / "state.json",
                         std::chrono::milliseconds(500));
        for (auto _ : state) {
            store.update(sharedState());
            store.flush();
        }
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveStateDocument)->Unit(benchmark::kMillisecond);

// A scan kept while the CSV folder takes no rows, and the save after it, with that many rows
// owed from before: a save must cost no more for them.
void BM_SaveWithRowsOwed(benchmark::State& state) {
    std::string folder = (std::filesystem::temp_directory_path() / "vantorel-bench-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::filesystem::path support = std::filesystem::path(folder) / "support";
    std::filesystem::create_directories(support);
    const std::string row =
        "2026-03-05T10:26:53+01:00,Anna's iPhone,3fa2,4006381333931,EAN-13,1,,typed,,,\r\n";
    const std::filesystem::path csv = support / "Logs" / "scans-2026-03.csv";
    {
        std::string owed;
        for (std::int64_t i = 0; i < state.range(0); ++i) {
            owed += *StateDocument::encodeOwedRow(
                        OwedRow{Uuid::random(), CSVRowPlace{csv, std::nullopt, row, std::nullopt}}) +
                    "\n";
        }
        std::ofstream(ScanJournal::owedRowsFile(StateStore::journalFile(support / "state.json")),
                      std::ios::binary)
            << owed;
    }
    {
        StateStore store(support / "state.json", std::chrono::milliseconds(500));
        PersistedState history = sharedState();
        history.journaled.reset();
        store.load();
        for (auto _ : state) {
            LogEntry entry = history.log.front();
            entry.id = Uuid::random();
            store.journal(entry, CSVRowPlace{csv, std::nullopt, row, std::nullopt});
            store.update(history, entry.id);
            store.flush();
        }
        state.counters["owed"] = static_cast<double>(store.rowJournal().owedRows().size());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveWithRowsOwed)->Arg(0)->Arg(40000)->Unit(benchmark::kMillisecond);

} // namespace
