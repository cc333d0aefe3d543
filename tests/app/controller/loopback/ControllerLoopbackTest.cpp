/*
 * Sends scans from a separate phone process to the controller and compares the answers it prints
 * with what the executor typed or the log kept. Each test calls prepare() before pairPhone(),
 * because pairing needs a listening receiver. destroyController() followed by prepare() plays a
 * relaunch: the ledger folder, the phone's folder and the executor belong to the fixture, so a
 * scan id sent before can be recognised after it. Tests wait with settleUntil() before they read
 * the log, since an entry may show only after the phone has its answer.
 */
#include "LoopbackController.h"

#include "core/base/Uuid.h"
#include "protocol/ledger/FileScanLedger.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;

using ControllerLoopbackTest = LoopbackController;

TEST_F(ControllerLoopbackTest, APairedPhoneIsTypedOnceAndResumesWithTheControllerBuiltAgain) {
    prepare();
    ASSERT_NO_FATAL_FAILURE(pairPhone());

    const std::string first = Uuid::random().description();
    EXPECT_EQ(send({"4006381333931"}, {"--id", first}),
              std::vector<std::string>{"4006381333931\ttyped\t\tEditor"});
    EXPECT_EQ(send({"5901234123457"}), std::vector<std::string>{"5901234123457\ttyped\t\tEditor"});
    EXPECT_EQ(send({"4006381333931"}, {"--id", first}),
              std::vector<std::string>{"4006381333931\ttyped\t\tEditor"})
        << "a resend is answered from the ledger";
    EXPECT_EQ(executor->typed(), (std::vector<std::string>{"4006381333931", "5901234123457"}));
    ASSERT_TRUE(settleUntil([&] { return controller().recentLog().size() == 2; }));
    EXPECT_EQ(controller().recentLog()[0].result, AckResult::typed);

    destroyController();
    prepare();
    EXPECT_EQ(send({"4006381333931"}, {"--id", first}),
              std::vector<std::string>{"4006381333931\ttyped\t\tEditor"})
        << "the ledger still holds after the rebuild";
    EXPECT_EQ(send({"96385074"}), std::vector<std::string>{"96385074\ttyped\t\tEditor"});
    // Five sends leave three texts. The executor keeps its list across the rebuild, so a resend
    // typed again on either side of it would show as a fourth entry.
    EXPECT_EQ(executor->typed(), (std::vector<std::string>{"4006381333931", "5901234123457", "96385074"}));
}

TEST_F(ControllerLoopbackTest, AScanCancelledByARestartIsTypedWhenThePhoneSendsItAgain) {
    prepare();
    ASSERT_NO_FATAL_FAILURE(pairPhone());

    // The receiver restarts while the scan waits to be typed: its run is cancelled, having typed
    // nothing, and the phone gets no answer.
    const std::string id = Uuid::random().description();
    // Set before the scan goes out, because perform() looks at `hold` only on entry.
    executor->hold = true;
    // Started directly, since the send() helper would block until the phone exits and the restart
    // has to happen while the scan is pending.
    PhoneProcess cut = PhoneProcess::send(phoneFolder, address(), {"4006381333931"}, {"--id", id});
    ASSERT_TRUE(settleUntil([&] { return executor->holding.load(); }));
    controller().restartReceiver();
    // The held run ends on a stop request or after its own 20 s. This wait gives up after 10 s, so
    // a cancellation that never comes fails here instead of passing as a timeout.
    ASSERT_TRUE(settleUntil([&] { return !executor->holding.load(); }));
    // Left set, the resend below would be held as well and end untyped.
    executor->hold = false;
    const PhoneProcess::Ended ended = cut.wait(20s, pump());
    EXPECT_NE(ended.status, 0);
    EXPECT_TRUE(ended.out.empty());

    EXPECT_EQ(send({"4006381333931"}, {"--id", id}),
              std::vector<std::string>{"4006381333931\ttyped\t\tEditor"});
    EXPECT_EQ(send({"4006381333931"}, {"--id", id}),
              std::vector<std::string>{"4006381333931\ttyped\t\tEditor"});
    EXPECT_EQ(executor->typed(), std::vector<std::string>{"4006381333931"}) << "typed once";
}

// The receiver stopped after handing the scan to typing and before keeping its decision: the
// resend is refused, and the user sees that too, not only the phone.
TEST_F(ControllerLoopbackTest, AScanRefusedAfterACrashInTheTypingWindowIsLoggedCountedAndShown) {
    prepare();
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    const std::string deviceId = controller().devices().at(0).id();
    destroyController();
    const Uuid id = Uuid::random();
    // Leaves a hand-over without a decision, in the folder and with the limit that prepare() uses.
    // The temporary ledger is gone at the end of the statement, so it and the controller's ledger
    // are never open together.
    FileScanLedger(folder / "Ledger", 5000).noteHandOver(deviceId, id);
    // Drops what pairing recorded, so a "hud" found below comes after this point.
    events.clear();

    prepare();
    EXPECT_EQ(send({"4006381333931"}, {"--id", id.description()}),
              std::vector<std::string>{"4006381333931\tlogged\treceiverError"});
    EXPECT_TRUE(executor->typed().empty());
    ASSERT_TRUE(settleUntil([&] { return controller().recentLog().size() == 1; }));
    const LogEntry& entry = controller().recentLog()[0];
    EXPECT_EQ(entry.scanId, id);
    EXPECT_EQ(entry.result, AckResult::logged);
    EXPECT_EQ(entry.reason, AckReason::receiverError);
    EXPECT_EQ(entry.note, LogNote::receiverStopped());
    EXPECT_EQ(controller().todayTotals().notTyped, 1);
    EXPECT_NE(std::find(events.begin(), events.end(), "hud"), events.end()) << "the heads-up notice";
    controller().csvLogger().flush(); // rows follow their journal lines in batches
    std::string csv;
    for (const auto& file : std::filesystem::directory_iterator(folder / "Logs")) {
        std::ifstream in(file.path());
        csv.append(std::istreambuf_iterator<char>(in), {});
    }
    // The commas on both sides match a whole field, not digits inside a longer one.
    EXPECT_NE(csv.find(",4006381333931,"), std::string::npos) << csv;
    EXPECT_NE(csv.find(",logged,receiverError,"), std::string::npos) << csv;
}

// A FIFO at the journal's name, say left by another program: set aside, and every scan is
// answered and kept; nothing waits on it, quitting neither.
TEST_F(ControllerLoopbackTest, AFIFOAtTheJournalsNameHoldsUpNoScan) {
    prepare();
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    destroyController();
    const std::filesystem::path journal = folder / "state.journal";
    // mkfifo() fails with EEXIST while the name is taken. A plain blocking open of a FIFO for
    // reading waits for a writer, and none ever comes here.
    std::filesystem::remove(journal);
    ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0);

    prepare();
    EXPECT_EQ(send({"4006381333931"}), std::vector<std::string>{"4006381333931\ttyped\t\tEditor"});
    EXPECT_EQ(send({"5901234123457"}), std::vector<std::string>{"5901234123457\ttyped\t\tEditor"});
    ASSERT_TRUE(settleUntil([&] { return controller().recentLog().size() == 2; }));
    destroyController();
    EXPECT_TRUE(std::filesystem::is_regular_file(journal));
    std::size_t aside = 0;
    for (const auto& item : std::filesystem::directory_iterator(folder)) {
        // Adds 1 only when both the name and the type match, so a regular file set aside under
        // that prefix does not count.
        aside += item.path().filename().string().starts_with("state.journal.corrupt-") &&
                 std::filesystem::is_fifo(item.status());
    }
    EXPECT_EQ(aside, 1u);
}

} // namespace
} // namespace vantorel::testing
