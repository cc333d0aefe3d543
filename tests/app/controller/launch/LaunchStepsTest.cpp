/*
 * Checks the launch steps that can fail on a locked keychain or a damaged ledger folder, and the
 * alerts they raise. A step runs, and when it throws, the failure is logged and an alert asks the
 * user: answer 0 runs the step again, answer 1 quits. The scripted presenter supplies those
 * answers and can repair the cause while the alert is open, so the next try succeeds. The later
 * tests check that the alert text and the storage problem follow from the error number.
 */
#include "app/controller/LaunchSteps.h"
#include "app/runtime/PosixError.h"
#include "app/services/StorageProblem.h"
#include "protocol/pairing/InMemorySecretStore.h"
#include "protocol/pairing/KeychainError.h"
#include "support/LogCapture.h"
#include "support/SimulatedFileSystem.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>

namespace vantorel {
namespace {

// Plays the user: it records each alert, runs the optional hook and then hands out the next
// scripted answer. The hook runs before the answer is returned, so whatever it mends is in place
// when the step is tried again.
class ScriptedPresenter : public AlertPresenter {
  public:
    std::size_t present(const Alert& alert) override {
        shown.push_back(alert);
        if (onPresent) {
            onPresent();
        }
        // An empty script answers 1, which quits. Answering 0 instead would keep a step that goes
        // on failing in its loop for good.
        const std::size_t answer = answers.empty() ? 1 : answers.front();
        if (!answers.empty()) {
            answers.pop_front();
        }
        return answer;
    }

    // Notices land in the same list as alerts, so a test that counts shown would also notice an
    // unexpected notice.
    void notify(const Alert& alert, std::optional<NoticeAction>) override { shown.push_back(alert); }

    std::deque<std::size_t> answers;
    std::vector<Alert> shown;
    std::function<void()> onPresent;
};

class LaunchStepsTest : public ::testing::Test {
  protected:
    // Members are built in the order they are declared: the alerts need the presenter, and the
    // steps need the alerts.
    ScriptedPresenter presenter;
    Alerts alerts{presenter, [] {}};
    LaunchSteps steps{alerts};
    testing::LogCapture log;
};

// A keychain that stays locked for the first few reads.
class LockedStorage : public DeviceStorage {
  public:
    std::vector<TrustedDevice> load() override {
        // Counts the call before comparing: with failures at 2, calls 1 and 2 throw and call 3
        // returns an empty list.
        if (++attempts <= failures) {
            throw KeychainError(KeychainError::errSecInteractionNotAllowed, "locked");
        }
        return {};
    }
    void save(const std::vector<TrustedDevice>&) override {}

    int failures = 0;
    int attempts = 0;
};

TEST_F(LaunchStepsTest, TriesAgainUntilTheStepSucceedsAndLogsEachFailure) {
    auto storage = std::make_shared<LockedStorage>();
    storage->failures = 2;
    DeviceStore store(storage);
    presenter.answers = {0, 0};
    // False means that launch may go on; the quit test below gets true from the same call.
    EXPECT_FALSE(steps.runDevicesStep(LaunchFailureKind::keychain, store));
    // Two failed reads and the one that succeeds. Making the DeviceStore adds no read of its own.
    EXPECT_EQ(storage->attempts, 3);
    ASSERT_EQ(presenter.shown.size(), 2u);
    EXPECT_EQ(presenter.shown[0].message, "Vantorel can't read its keyring item");
    const auto failures = log.messages("app");
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(failures[0].starts_with("launch step failed: ")) << failures[0];
    // The keychain's own status number closes the log line, so the cause can be told from the log
    // alone.
    EXPECT_TRUE(failures[0].ends_with("(code -25308)")) << failures[0];
}

TEST_F(LaunchStepsTest, QuitEndsTheLoop) {
    auto storage = std::make_shared<LockedStorage>();
    storage->failures = 5;
    DeviceStore store(storage);
    presenter.answers = {1};
    EXPECT_TRUE(steps.runDevicesStep(LaunchFailureKind::keychain, store));
    // The storage would fail four more times, so a single attempt shows that the answer ended the
    // loop.
    EXPECT_EQ(storage->attempts, 1);

    int attempts = 0;
    // The first answer has been used up, so the second loop needs its own.
    presenter.answers = {1};
    // run reports a quit as false, while runDevicesStep above reports it as true, so the two
    // results must not be read alike.
    EXPECT_FALSE(steps.run(LaunchFailureKind::scanHistory, [&] {
        ++attempts;
        throw PosixError(EACCES, "open");
    }));
    EXPECT_EQ(attempts, 1);
    // EACCES is 13 on Linux. For a PosixError the code in the log is the errno value.
    EXPECT_TRUE(log.messages("app").back().ends_with("(code 13)"));
}

TEST_F(LaunchStepsTest, IdentityStepCreatesTheIdentityOnce) {
    InMemorySecretStore store;
    const auto first = steps.runIdentityStep(LaunchFailureKind::keychain, store);
    const auto second = steps.runIdentityStep(LaunchFailureKind::keychain, store);
    ASSERT_TRUE(first && second);
    // The second call finds the identity that the first one stored. Making a new one instead would
    // give another key.
    EXPECT_EQ(first->publicKey(), second->publicKey());
    // An empty store is the normal first launch, not a failure to ask the user about.
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(LaunchStepsTest, LedgerStepAsksAgainUntilItsFolderCanBeOpened) {
    testing::TemporaryDirectory support;
    const auto ledger = support.path() / "Ledger";
    // A ledger folder that is a symbolic link is refused; the user fixes it and tries again.
    std::filesystem::create_directory(support.path() / "elsewhere");
    std::filesystem::create_directory_symlink(support.path() / "elsewhere", ledger);
    presenter.answers = {0};
    // Removes the link itself and not the folder it points to, which leaves the name free for a
    // real Ledger folder.
    presenter.onPresent = [&] { std::filesystem::remove(ledger); };

    const auto opened = steps.runLedgerStep(LaunchFailureKind::scanHistory, support.path());
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->directory(), ledger);
    ASSERT_EQ(presenter.shown.size(), 1u);
    // The whole alert is compared, so its cause must name the ledger path as well as the kind of
    // problem.
    EXPECT_EQ(presenter.shown[0],
              Alerts::launchFailure(LaunchFailureKind::scanHistory,
                                    Alerts::storageCause(StorageProblem::inTheWay, ledger).toStdString()));
}

// The alert says what the log knows, not always "free space".
TEST_F(LaunchStepsTest, TheScanHistoryAlertSaysWhatStandsInTheWay) {
    testing::TemporaryDirectory support;
    const auto ledger = support.path() / "Ledger";
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // step looks at the path.
    std::ofstream(ledger) << "a file where the folder belongs";
    presenter.answers = {1};
    EXPECT_EQ(steps.runLedgerStep(LaunchFailureKind::scanHistory, support.path()), nullptr);
    ASSERT_EQ(presenter.shown.size(), 1u);
    const QString text = presenter.shown[0].informativeText;
    EXPECT_TRUE(text.contains("Something else is in the way at " + QString::fromStdString(ledger.string())))
        << text.toStdString();
    EXPECT_FALSE(text.contains("free space")) << text.toStdString();

    // These steps throw the error themselves and touch no disk. The path serves only to fill in
    // the message, so it need not exist.
    const std::vector<std::pair<int, const char*>> cases = {
        {EROFS, "is read-only"},
        {ENOSPC, "is full. Free some space"},
        {EACCES, "isn't allowed to write to /data/Ledger"},
        {EIO, "Check that your disk has free space"},
    };
    for (const auto& [number, expected] : cases) {
        presenter.shown.clear();
        // Each pass uses up one answer, and clearing shown lets the count of one hold for every
        // pass.
        presenter.answers = {1};
        steps.run(
            LaunchFailureKind::scanHistory, [number = number] { throw PosixError(number, "open"); },
            "/data/Ledger");
        ASSERT_EQ(presenter.shown.size(), 1u);
        EXPECT_TRUE(presenter.shown[0].informativeText.contains(expected))
            << presenter.shown[0].informativeText.toStdString();
    }
}

// A ledger file that is there but cannot be read: the alert names the file and what is wrong
// with it, not the folder and writing; the user mends it and tries again.
TEST_F(LaunchStepsTest, TheScanHistoryAlertNamesTheLedgerFileThatCannotBeRead) {
    using Disk = testing::SimulatedFileSystem;
    const std::string support = "/home/ana/.local/share/vantorel";
    const std::string journal = support + "/Ledger/ledger-journal.jsonl";
    const std::string snapshot = support + "/Ledger/ledger-snapshot.jsonl";
    // damage breaks the simulated disk before the step runs, and mend undoes it from inside the
    // alert. The I/O error case mends nothing: its retry succeeds with the disk left alone.
    struct Case {
        const char* name;
        std::function<void(Disk&)> damage;
        std::function<void(Disk&)> mend;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no permission", [&](Disk& disk) { disk.setMode(journal, 0); },
         [&](Disk& disk) { disk.setMode(journal, 0600); },
         "Vantorel isn't allowed to read " + journal + ". Check who owns it and its permissions"},
        {"I/O error", [&](Disk& disk) { disk.inject({Disk::Call::read, journal, EIO}); }, [](Disk&) {},
         "The disk reported an error reading " + journal + "."},
        {"a folder", [&](Disk& disk) { disk.makeDirectories(snapshot); }, [&](Disk& disk) { disk.remove(snapshot); },
         "Something other than a file stands at " + snapshot + ", where Vantorel keeps part of its scan history."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new disk for each case, so that one case's damage cannot reach the next.
        auto disk = std::make_shared<Disk>();
        disk->writeFile(journal, "");
        c.damage(*disk);
        presenter.shown.clear();
        presenter.answers = {0};
        presenter.onPresent = [&] { c.mend(*disk); };

        // A ledger comes back only because the second try reads the mended disk; with one answer
        // in the script, another failure would quit.
        EXPECT_NE(steps.runLedgerStep(LaunchFailureKind::scanHistory, support, disk), nullptr);
        ASSERT_EQ(presenter.shown.size(), 1u);
        const Alert& shown = presenter.shown[0];
        // The alert without a cause gives the expected title and buttons, so a cause may change
        // the explanation but not the choices.
        const Alert shape = Alerts::launchFailure(LaunchFailureKind::scanHistory);
        EXPECT_EQ(shown.message, shape.message);
        EXPECT_EQ(shown.buttons, shape.buttons) << "Try Again, Quit";
        EXPECT_TRUE(shown.informativeText.contains(QString::fromStdString(c.expected)))
            << shown.informativeText.toStdString();
        EXPECT_FALSE(shown.informativeText.contains("write to")) << shown.informativeText.toStdString();
    }
    // The hook refers to the loop's case and disk, which are gone by now, so it must not be left
    // in place.
    presenter.onPresent = {};
}

TEST_F(LaunchStepsTest, LedgerStepReturnsNothingWhenTheUserQuits) {
    testing::TemporaryDirectory support;
    std::filesystem::create_directory(support.path() / "elsewhere");
    std::filesystem::create_directory_symlink(support.path() / "elsewhere", support.path() / "Ledger");
    // The same refused link as above, but the user quits, so the null result is what tells the
    // caller to stop.
    presenter.answers = {1};
    EXPECT_EQ(steps.runLedgerStep(LaunchFailureKind::scanHistory, support.path()), nullptr);
}

// Sorts errors by what the user can do about them: a used-up quota counts as full just like a full
// disk, and a link or a file in the folder's place counts as being in the way.
TEST(StorageProblem, TheErrorSaysWhatStandsInTheWay) {
    const std::vector<std::pair<int, StorageProblem>> cases = {
        {EROFS, StorageProblem::readOnly},      {ENOTDIR, StorageProblem::inTheWay},
        {EISDIR, StorageProblem::inTheWay},     {ELOOP, StorageProblem::inTheWay},
        {ENOSPC, StorageProblem::full},         {EDQUOT, StorageProblem::full},
        {EACCES, StorageProblem::noPermission}, {EIO, StorageProblem::other},
    };
    for (const auto& [number, problem] : cases) {
        EXPECT_EQ(storageProblem(PosixError(number, "open")), problem) << number;
    }
    // The standard library's file errors carry an error code too, so they are sorted like a
    // PosixError.
    EXPECT_EQ(storageProblem(std::filesystem::filesystem_error(
                  "create_directories", std::make_error_code(std::errc::read_only_file_system))),
              StorageProblem::readOnly);
    // An error without an errno value falls back to other, and so does a keychain status, which is
    // a different kind of number.
    EXPECT_EQ(storageProblem(std::runtime_error("no errno")), StorageProblem::other);
    EXPECT_EQ(storageProblem(KeychainError(KeychainError::errSecInteractionNotAllowed, "locked")),
              StorageProblem::other);
}

} // namespace
} // namespace vantorel
