// The scan library's hot paths: filing a scan, searching a list of 100 000 entries with an
// ASCII and a non-ASCII query, and rebuilding the index of a million entries after a load.

#include "core/library/ScanLibrary.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using namespace vantorel;

// Adds a random offset below 999999999999 to 4000000000000, so each code has exactly 13 digits and
// starts with 4. The last digit is as random as the rest, not a computed check digit.
std::string eanLike(std::mt19937_64& random) {
    std::string code = std::to_string(4000000000000ull + random() % 999999999999ull);
    return code;
}

// `count` entries spread over `lists` log lists; every tenth note is non-ASCII.
ScanLibrary filledLibrary(std::size_t count, std::size_t lists) {
    // A fixed seed gives the same codes on each run; the entry ids still differ, as they come from
    // Uuid::random().
    std::mt19937_64 random(42);
    ScanLibrary library("Scans", 0);
    // Starts at 1 because a new library already holds its first list: with `lists` = 1 nothing is
    // created here.
    for (std::size_t i = 1; i < lists; ++i) {
        library.createList("List " + std::to_string(i), ListKind::log, 0);
    }
    for (std::size_t i = 0; i < count; ++i) {
        ScanEntry entry;
        entry.id = Uuid::random();
        // Deals entries out in turn. With 10 lists, entries 0, 10, 20 and so on go to lists[0],
        // which therefore gets all the non-ASCII notes.
        entry.listId = library.lists[i % lists].id;
        entry.code = eanLike(random);
        entry.symbology = Symbology::ean13;
        entry.scannedAt = static_cast<double>(i);
        entry.quantity = 1;
        if (i % 10 == 0) {
            entry.note = "Caf\xC3\xA9 shelf " + std::to_string(i % 97);
        } else if (i % 10 == 1) {
            entry.note = "back room " + std::to_string(i % 89);
        }
        library.appendEntry(std::move(entry));
    }
    return library;
}

// Each iteration files `perRound` scans into a new library. With 10000 scans over 4096 codes,
// codes come round again from scan 4097 on, so the warn policy meets duplicates too.
void addScanToLog(benchmark::State& state) {
    std::mt19937_64 random(7);
    std::vector<std::string> codes(4096);
    for (std::string& code : codes) {
        code = eanLike(random);
    }
    const auto perRound = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        ScanLibrary library("Scans", 0);
        const Uuid list = library.lists[0].id;
        state.ResumeTiming();
        for (std::size_t i = 0; i < perRound; ++i) {
            benchmark::DoNotOptimize(
                library.addScan(codes[i % codes.size()], Symbology::ean13, list, DuplicatePolicy::warn, 1.0));
        }
    }
    // Counts scans, not iterations, so the reported rate is per scan.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * perRound));
}
BENCHMARK(addScanToLog)->Arg(10000)->Unit(benchmark::kMillisecond);

// One library serves the whole loop: after the first 512 scans, each further scan repeats a code
// already counted.
void addScanToCount(benchmark::State& state) {
    std::mt19937_64 random(7);
    std::vector<std::string> codes(512);
    for (std::string& code : codes) {
        code = eanLike(random);
    }
    ScanLibrary library("Scans", 0);
    const Uuid list = library.createList("Count", ListKind::count, 0).id;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            library.addScan(codes[i++ % codes.size()], Symbology::ean13, list, DuplicatePolicy::allow, 1.0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(addScanToCount);

void searchList(benchmark::State& state, const char* query) {
    // Built once, outside the timed loop, and shared by both queries.
    static const ScanLibrary library = filledLibrary(100000, 1);
    EntryFilter filter;
    // The non-ASCII query has a small c where the notes have a capital, so `found` stays 0 unless
    // the search ignores case.
    filter.query = query;
    std::size_t found = 0;
    for (auto _ : state) {
        std::vector<ScanEntry> result = library.queryEntries(library.lists[0].id, filter, EntrySort::newest);
        found = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["found"] = static_cast<double>(found);
    // Items are the entries searched, not those found; the figure must match the count given to
    // filledLibrary.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 100000));
}
BENCHMARK_CAPTURE(searchList, ascii, "40012")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(searchList, nonAscii, "caf\xC3\xA9 shelf 1")->Unit(benchmark::kMillisecond);

void rebuildIndex(benchmark::State& state) {
    // A million entries over 10 lists makes 100000 in each.
    ScanLibrary library = filledLibrary(static_cast<std::size_t>(state.range(0)), 10);
    for (auto _ : state) {
        library.rebuildIndex();
        benchmark::DoNotOptimize(library.index.entryPosition.size());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(rebuildIndex)->Arg(1000000)->Unit(benchmark::kMillisecond);

} // namespace
