#include "LoopbackController.h"

#include "app/controller/ServerCalls.h"
#include "core/base/Uuid.h"
#include "protocol/pairing/InMemorySecretStore.h"
#include "support/SimulatedFileSystem.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vantorel::testing {
namespace {

// The controller as launch prepares it, every store on one simulated disk, served on loopback.
// A power cut keeps what was synced; the controller built again on that disk answers the phone.
class ClearLogPowerCutTest : public LoopbackController {
  protected:
    ClearLogPowerCutTest() {
        disk->makeDirectories(folder.string());
        customize = [this](ControllerServices& services) {
            services.fileSystem = disk;
            services.identityStore = secrets;
            services.makeServer = [this](StaticIdentity identity, ReceiverConfiguration configuration,
                                         std::shared_ptr<ScanLedger> ledger, ReceiverHandlers handlers) {
                return ServerCalls::make(networkExecutor(), std::move(identity), std::move(configuration),
                                         std::move(ledger), std::move(handlers));
            };
        };
    }

    // Launch's storage step (the ledger settled from the log), then the receiver.
    ReceiverController& start() {
        ReceiverController& made = controller();
        EXPECT_TRUE(made.prepareStorage());
        made.ensureReceiver();
        return made;
    }

    // A scan typed, its entry in the log; the answer the phone heard.
    std::vector<std::string> typeOne(const std::string& code, const std::vector<std::string>& options = {}) {
        std::vector<std::string> answer = send({code}, options);
        EXPECT_TRUE(settleUntil([&] { return controller().recentLog().size() == 1; }));
        return answer;
    }

    // After each cut, a start and the resend of `id`: answered as typed, typed nothing again.
    template <typename AfterStart, typename AfterResend>
    void resendAfterEach(const std::vector<SimulatedFileSystem::PowerCut>& cuts, const std::string& id,
                         AfterStart afterStart, AfterResend afterResend) {
        for (const SimulatedFileSystem::PowerCut& cut : cuts) {
            SCOPED_TRACE(cut.variant);
            destroyController();
            disk = SimulatedFileSystem::restore(cut);
            start();
            afterStart();
            EXPECT_EQ(send({"4006381333931"}, {"--id", id}), typed);
            EXPECT_EQ(executor->typed(), std::vector<std::string>{"4006381333931"}) << "typed once";
            afterResend();
        }
    }

    const std::vector<std::string> typed{"4006381333931\ttyped\t\tEditor"};

    // The CSV rows of every month's file that hold `code`.
    int csvRows(const std::string& code) const {
        int rows = 0;
        for (const std::string& path : disk->tree((folder / "Logs").string())) {
            const std::optional<std::string> bytes = disk->contents(path);
            for (std::size_t at = bytes ? bytes->find("," + code + ",") : std::string::npos;
                 at != std::string::npos; at = bytes->find("," + code + ",", at + 1)) {
                ++rows;
            }
        }
        return rows;
    }

    std::shared_ptr<SimulatedFileSystem> disk = std::make_shared<SimulatedFileSystem>();
    std::shared_ptr<InMemorySecretStore> secrets = std::make_shared<InMemorySecretStore>();
};

// The phone's acknowledgement of a typed scan is lost, the user clears the log, the power goes;
// the phone sends the scan again after the restart and must hear what it missed.
TEST_F(ClearLogPowerCutTest, AScanClearedFromTheLogIsStillAnsweredTypedAfterAPowerCut) {
    start();
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    const std::string id = Uuid::random().description();
    ASSERT_EQ(typeOne("4006381333931", {"--id", id}), typed);
    // Its row written and synced, its journal line let go: only the log holds the entry now.
    controller().csvLogger().flush();
    controller().stateStore().flush();
    ASSERT_EQ(disk->contents((folder / "state.journal").string()).value_or("").find(id), std::string::npos);

    controller().clearLog();
    controller().stateStore().flush();
    ASSERT_EQ(csvRows("4006381333931"), 1);

    const std::vector<SimulatedFileSystem::PowerCut> cuts = disk->powerCutsNow();
    ASSERT_FALSE(cuts.empty());
    resendAfterEach(
        cuts, id, [] {},
        [&] {
            controller().csvLogger().flush();
            EXPECT_EQ(csvRows("4006381333931"), 1);
        });
}

// The person said Clear: a power cut the moment the window shows the log cleared keeps it
// cleared, and the clear costs one save of the state file, not one more after the debounce.
TEST_F(ClearLogPowerCutTest, AClearedLogStaysClearedThroughAPowerCutRightAfterIt) {
    start();
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    const std::string id = Uuid::random().description();
    ASSERT_EQ(typeOne("4006381333931", {"--id", id}), typed);
    controller().csvLogger().flush();
    controller().stateStore().flush();

    const auto savesOfState = [&] {
        const std::vector<SimulatedFileSystem::Operation> calls = disk->operations();
        return std::count_if(calls.begin(), calls.end(), [](const SimulatedFileSystem::Operation& call) {
            return call.call == SimulatedFileSystem::Call::rename && call.to.ends_with("/state.json");
        });
    };
    const auto saves = savesOfState();
    controller().clearLog();
    ASSERT_TRUE(settleUntil([&] { return controller().recentLog().empty(); }));
    EXPECT_EQ(savesOfState(), saves + 1);
    const std::vector<SimulatedFileSystem::PowerCut> cuts = disk->powerCutsNow();
    controller().stateStore().flush();
    EXPECT_EQ(savesOfState(), saves + 1) << "one save a Clear Log";

    resendAfterEach(
        cuts, id, [&] { EXPECT_TRUE(controller().recentLog().empty()); }, [] {});
}

// A scan's note outlived a power cut that took its decision, and its journal line was set aside
// unread; the log was cleared before a start read that copy back. That start settles the note
// from the copy's line before any save lets the line go: a power cut at any step of it leaves the
// resend answered as it was typed.
TEST_F(ClearLogPowerCutTest, AStartThatReadsBackAClearedCopySettlesBeforeItSaves) {
    using Call = SimulatedFileSystem::Call;
    AppSettings settings;
    settings.csvEnabled = false; // no row keeps the line in the journal past a save
    storeSettings(settings);
    start();
    ASSERT_NO_FATAL_FAILURE(pairPhone());
    const std::string id = Uuid::random().description();
    ASSERT_EQ(typeOne("4006381333931", {"--id", id}), typed);
    destroyController();
    disk = disk->afterPowerCut(); // the note stands, its decision is gone, the line is journaled

    disk->inject({Call::read, "state.journal", EIO, 0, true});
    start();
    disk->clearFaults();
    ASSERT_TRUE(controller().recentLog().empty());
    // A scan of this run in the log: clearing it marks the copy set aside as cleared too.
    ASSERT_EQ(typeOne("4006381333948"), std::vector<std::string>{"4006381333948\ttyped\t\tEditor"});
    controller().clearLog();
    controller().stateStore().flush();
    destroyController();

    disk->startRecording();
    start();
    destroyController();
    std::set<std::string> seen;
    for (const SimulatedFileSystem::Moment& moment : disk->stopRecording()) {
        const SimulatedFileSystem::PowerCut cut = SimulatedFileSystem::powerCuts(moment).front();
        if (!seen.insert(cut.fingerprint).second) {
            continue;
        }
        SCOPED_TRACE("a power cut after " + moment.call);
        disk = SimulatedFileSystem::restore(cut);
        start();
        EXPECT_EQ(send({"4006381333931"}, {"--id", id}), typed);
        destroyController();
    }
    EXPECT_EQ(executor->typed(), (std::vector<std::string>{"4006381333931", "4006381333948"})) << "typed once";
}

} // namespace
} // namespace vantorel::testing
