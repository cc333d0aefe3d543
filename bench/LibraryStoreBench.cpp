// The library store's costs that matter: saving after one scan on a real disk folder, beside
// writing and syncing the same bytes with plain POSIX calls in the same run (the ratio is what
// the store adds), and loading a library of 100 000 entries. The folder is made in the current
// folder, which should be on a real disk, not tmpfs.

#include "core/library/LibraryStore.h"
#include "core/library/StoreRecords.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace vantorel;
using Clock = std::chrono::steady_clock;

// Each benchmark declares its folder first, so it is destroyed last, after the stores that work
// inside it.
class BenchFolder {
  public:
    BenchFolder() {
        std::string pattern = (fs::current_path() / "vantorel-store-bench-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // pattern holds the real folder name only after the call.
        if (!::mkdtemp(pattern.data())) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~BenchFolder() {
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing; an
        // exception leaving a destructor would end the program.
        fs::remove_all(path, ignored);
    }
    std::string path;
};

ScanLibrary libraryOf(std::size_t entries) {
    // The fixed seed gives the same codes in every run, so runs can be compared.
    std::mt19937_64 random(42);
    ScanLibrary library("Scans", 1.0);
    const Uuid list = library.lists[0].id;
    for (std::size_t i = 0; i < entries; ++i) {
        // The remainder lies between 0 and 999999999998, so codes run from 4000000000000 to
        // 4999999999998 and always have 13 digits. Times rise by a quarter second per entry: entry
        // 4 gets 2.0.
        library.addScan(std::to_string(4000000000000ull + random() % 999999999999ull), Symbology::ean13, list,
                        DuplicatePolicy::allow, 1.0 + static_cast<double>(i) * 0.25);
    }
    return library;
}

void writeAndSync(const std::string& path, const std::string& bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        // write may take fewer bytes than asked, so the next call goes on from the offset reached.
        ssize_t written = ::write(fd, bytes.data() + offset, bytes.size() - offset);
        if (written <= 0) {
            break;
        }
        offset += static_cast<std::size_t>(written);
    }
    ::fsync(fd);
    ::close(fd);
}

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

void saveAfterOneScan(benchmark::State& state) {
    BenchFolder folder;
    ScanLibrary library = libraryOf(static_cast<std::size_t>(state.range(0)));
    LibraryStore store(folder.path + "/library");
    store.load("Scans");
    // The whole library is saved once before the clock runs, so that each timed save follows
    // exactly one new scan.
    store.save(library);
    const Uuid list = library.lists[0].id;
    double saving = 0;
    double plain = 0;
    std::int64_t rounds = 0;
    for (auto _ : state) {
        // The library grows by one entry per round, so later rounds save a little more: from 1000
        // entries, the 500th round saves 1500.
        library.addScan("4006381333931", Symbology::ean13, list, DuplicatePolicy::allow, 2.0);
        auto start = Clock::now();
        store.save(library);
        double took = seconds(Clock::now() - start);
        state.SetIterationTime(took);
        saving += took;

        // The same bytes the save wrote: the list's file and the index.
        state.PauseTiming();
        ListFile file{storeSchemaVersion, list, library.lists[0].revision, Uuid::random(),
                      library.entriesInList(list)};
        IndexFile index{storeSchemaVersion, 1, library.nextSeq, library.lists};
        // Encoding is done before the clock starts again, so the plain figure holds only file
        // work, while the save's figure holds all that the store does.
        const std::string listBytes = encodeStoreJson(file);
        const std::string indexBytes = encodeStoreJson(index);
        start = Clock::now();
        writeAndSync(folder.path + "/plain-list.json", listBytes);
        writeAndSync(folder.path + "/plain-index.json", indexBytes);
        plain += seconds(Clock::now() - start);
        ++rounds;
        state.ResumeTiming();
    }
    state.counters["save_ms"] = saving / static_cast<double>(rounds) * 1000;
    state.counters["posix_ms"] = plain / static_cast<double>(rounds) * 1000;
    // Both sums cover the same rounds, so the count cancels out: 2 means that a save took twice as
    // long as the plain writes.
    state.counters["ratio"] = saving / plain;
}
BENCHMARK(saveAfterOneScan)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void load100k(benchmark::State& state) {
    BenchFolder folder;
    ScanLibrary library = libraryOf(100000);
    for (std::size_t i = 0; i < 2000; ++i) {
        library.enqueueLive(library.entries[i].id, "mac", 3.0);
    }
    {
        // The inner block ends this store's life before the timed loop opens others on the same
        // folder.
        LibraryStore store(folder.path + "/library");
        store.load("Scans");
        store.save(library);
    }
    for (auto _ : state) {
        // A new store each round makes every load start from a fresh object; making and destroying
        // it is part of the time.
        LibraryStore store(folder.path + "/library");
        ScanLibrary loaded = store.load("Scans");
        benchmark::DoNotOptimize(loaded.entries.size());
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(load100k)->Unit(benchmark::kMillisecond);

} // namespace
