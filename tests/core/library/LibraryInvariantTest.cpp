/*
 * Puts a library through long random series of operations and checks after the steps that its
 * index and outbox still agree with its entries. Four walks of 5000 steps start from neighbouring
 * seeds, and each walk draws its operation, ids, codes and times from its own generator. Now and
 * then the library is also written to JSON and read back. The test stops at the first failure and
 * names the seed, since later steps on a broken library would tell nothing new.
 */
#include "LibraryTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace vantorel {
namespace {

using testing::brokenInvariant;
using testing::FakeWorld;

// Drives a library through long random sequences of every operation and checks after each
// step that the index is what a rebuild would give and the outbox rules hold.
class RandomWalk {
  public:
    explicit RandomWalk(std::uint32_t seed)
        : random_(seed), library_("Start", world_.now, world_.environment()) {}

    void step(int number) {
        // About one step in three leaves the clock alone, so operations with equal times are
        // covered too.
        world_.now += pick(0, 2) == 0 ? 0 : 0.5;
        // Scans take four of the eighteen numbers, so that the library has entries for the other
        // operations to work on.
        switch (pick(0, 17)) {
        case 0:
        case 1:
        case 2:
        case 3:
            library_.addScan(code(), Symbology::qr, listId(), static_cast<DuplicatePolicy>(pick(0, 2)),
                             world_.now);
            break;
        case 4:
            if (pick(0, 5) == 0) {
                library_.createList(pick(0, 3) == 0 ? "  " : "List", static_cast<ListKind>(pick(0, 2)),
                                    world_.now);
            } else if (pick(0, 1) == 0) {
                // The expected count may be negative or zero, and both rows may draw the same
                // code, which can push their sum past 99999.
                library_.createChecklist(
                    "Check", {{code(), pick(-1, 3), Symbology::ean8}, {code(), 99999, Symbology::qr}},
                    world_.now);
            } else {
                library_.createChecklist(listId(), "From", world_.now);
            }
            break;
        case 5:
            if (pick(0, 1) == 0) {
                library_.setArchived(listId(), pick(0, 1) == 0);
            } else {
                library_.renameList(listId(), code());
            }
            break;
        case 6:
            // Deletion is kept to one in nine of these draws, so lists live long enough to fill
            // up.
            if (pick(0, 8) == 0) {
                library_.deleteList(listId(), "Fallback");
            }
            break;
        case 7:
        case 8: {
            // An empty optional leaves that field as it is, so the edits cover different mixes of
            // fields, including none.
            std::optional<std::string> newCode, note;
            std::optional<std::int64_t> quantity;
            if (pick(0, 1)) {
                newCode = code();
            }
            if (pick(0, 2) == 0) {
                note = pick(0, 1) ? "n" : "";
            }
            if (pick(0, 2) == 0) {
                // Reaches past both ends of the permitted range, from -2 to 100002, so clamping is
                // exercised.
                quantity = pick(-2, 100002);
            }
            library_.editEntry(entryId(), newCode, note, quantity);
            break;
        }
        case 9:
            // The two draws are independent and may name the same entry, or one that doesn't
            // exist.
            library_.deleteEntries({entryId(), entryId()});
            break;
        case 10:
            if (pick(0, 3) == 0) {
                library_.clearList(listId());
            }
            break;
        case 11:
            library_.enqueueLive(entryId(), computer(), world_.now);
            break;
        case 12:
        case 17:
            library_.enqueueList(listId(), computer(), world_.now);
            break;
        case 13:
            library_.resend({entryId(), entryId(), entryId()}, computer(), world_.now);
            break;
        case 14:
        case 15:
            // Answers up to 60 deliveries in one step, which is what lets answered items pile up.
            // The size is read on each pass, so the draw stays in range if an update shortens the
            // outbox.
            for (int i = 0; i < 60 && !library_.outbox.empty(); ++i) {
                const OutboxItem& item =
                    library_.outbox[pick(0, static_cast<int>(library_.outbox.size()) - 1)];
                // The new state is drawn without regard to the present one, so updates also arrive
                // out of order or for items already answered.
                library_.updateOutboxItem(item.id, static_cast<DeliveryState>(pick(0, 5)), "r", std::nullopt,
                                          world_.now);
            }
            break;
        case 16:
            if (pick(0, 4) == 0) {
                library_.markQueuedNotSent(pick(0, 1) ? std::optional<std::string>(computer())
                                                      : std::nullopt);
            }
            break;
        }
        // Every step while small, then every fifth to keep the walk quick.
        if (number > 1000 && number % 5 != 0) {
            return;
        }
        if (std::string broken = brokenInvariant(library_); !broken.empty()) {
            FAIL() << "after step " << number << ": " << broken;
        }
        // 250 is a multiple of 5, so the early return above never skips this check.
        if (number % 250 == 0) {
            ScanLibrary decoded = nlohmann::json::parse(nlohmann::json(library_).dump()).get<ScanLibrary>();
            ASSERT_EQ(decoded, library_) << "after step " << number;
        }
    }

    const ScanLibrary& library() const { return library_; }

  private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    std::string code() {
        // Several codes differ in outer spaces or in how the accent is composed, so that they meet
        // as duplicates; the empty one tests a code with nothing in it.
        static const char* codes[] = {"A", " A", "B", "C ", "\xC3\xA9", "e\xCC\x81", "", "D"};
        return codes[pick(0, 7)];
    }
    std::string computer() { return pick(0, 1) ? "mac" : "pc"; }
    Uuid listId() {
        // One draw in eleven gives an id meant to be unknown, so each operation also meets a
        // missing list.
        if (pick(0, 10) == 0) {
            return testing::testId(1u << 30);
        }
        // Relies on the library having at least one list. With none the range would run from 0 to
        // -1, which the distribution does not allow.
        return library_.lists[pick(0, static_cast<int>(library_.lists.size()) - 1)].id;
    }
    Uuid entryId() {
        // Unlike lists, entries may all be gone, so this case must be caught before drawing a
        // position.
        if (library_.entries.empty() || pick(0, 10) == 0) {
            return testing::testId(1u << 31);
        }
        return library_.entries[pick(0, static_cast<int>(library_.entries.size()) - 1)].id;
    }

    std::mt19937 random_;
    // Must stay declared before library_, which is built from its clock and environment; members
    // are initialised in order of declaration.
    FakeWorld world_;
    ScanLibrary library_;
};

TEST(LibraryInvariants, HoldAfterLongRandomSequencesOfEveryOperation) {
    // A new seed on each run widens the coverage over time. The trace below prints it, so a
    // failing walk can be repeated by putting that number here.
    const std::uint32_t firstSeed = std::random_device{}();
    std::int64_t mostResolved = 0;
    for (std::uint32_t round = 0; round < 4; ++round) {
        const std::uint32_t seed = firstSeed + round;
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomWalk walk(seed);
        for (int step = 1; step <= 5000; ++step) {
            walk.step(step);
            // A failed assertion inside step() returns from step() alone, so the loop has to look
            // for it and stop.
            if (::testing::Test::HasFatalFailure() || ::testing::Test::HasNonfatalFailure()) {
                return;
            }
            // Keeps the highest count seen in any walk, because the count can drop again later.
            mostResolved = std::max(mostResolved, walk.library().index.resolvedOutboxCount);
        }
    }
    // The walks are long enough to prune.
    EXPECT_GT(mostResolved, 1000);
}

} // namespace
} // namespace vantorel
