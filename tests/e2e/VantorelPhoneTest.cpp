/*
 * Runs the phone's command-line program as a child process against the fixture's server and
 * compares its output lines, exit status and saved files with what the desk and the approver on
 * the receiving side saw. Each test calls start() first, because the links and addresses handed to
 * the program come from the running server. Pairing leaves an identity and the paired computer in
 * a folder, and later send processes share nothing with the pairing one but that folder.
 */
#include "support/ReceiverConnectionTestSupport.h"

#include "support/PhoneProcess.h"
#include "support/TestServices.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantorel::connectiontest {
namespace {

using testing::PhoneProcess;

// Masking with 07777 drops the file type bits, so a directory compares equal to plain 0700. A path
// that can't be read leaves the zeroed struct, and mode 0 matches none of the expected modes.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

class VantorelPhoneTest : public ReceiverConnectionTest {
  protected:
    testing::TemporaryDirectory temporary;
    // Must stay declared after `temporary`, as members are initialised in that order. No test
    // creates this folder, so the modes checked on it are the program's own doing.
    const std::filesystem::path folder = temporary.path() / "phone";

    std::string address() const { return "127.0.0.1:" + std::to_string(server->port()); }

    // The first test unpacks this by position, so the order of the members matters.
    struct Paired {
        std::optional<std::string> codeLine;
        PairingRequest request;
        PhoneProcess::Ended ended;
    };

    // Pairs the phone in `folder`, the computer's user allowing it.
    Paired pairPhone() {
        const std::string link = server->makePairingPayload({"127.0.0.1"}, 300).payload.url();
        PhoneProcess pairing({"--folder", folder.string(), "pair", "--address", address(), link});
        Paired paired;
        paired.codeLine = pairing.readLine();
        // Without a code line there is no request to wait for; the early return hands the
        // program's error text to the caller, with `request` left at its defaults.
        if (!paired.codeLine) {
            paired.ended = pairing.wait();
            return paired;
        }
        paired.request = approver.waitForRequest();
        // Decided before waiting for the exit, since the program keeps running until it has the
        // answer.
        approver.decide(paired.request.deviceId, true);
        paired.ended = pairing.wait();
        return paired;
    }
};

TEST_F(VantorelPhoneTest, PairsWithTheReceiverAndSendsCodes) {
    start();
    const auto [codeLine, request, paired] = pairPhone();
    ASSERT_TRUE(codeLine) << paired.err;
    EXPECT_EQ(*codeLine, "code " + request.verificationCode) << "the code the computer's user is shown";
    EXPECT_EQ(request.deviceName, "vantorel-phone");
    EXPECT_EQ(paired.status, 0) << paired.err;
    // One line only: readLine() has already taken the code line out of the output.
    EXPECT_EQ(paired.out, std::vector{"paired " + keyId(identity.publicKey()) + " Test Desk"});
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder / "identity"), 0600u);
    EXPECT_EQ(modeOf(folder / "computers.json"), 0600u);

    PhoneProcess sending({"--folder", folder.string(), "send", "--list", "Inbox", "--quantity", "3",
                          "4006381333931", "5901234123457"});
    const auto sent = sending.wait();
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(sent.out, (std::vector<std::string>{"4006381333931\ttyped", "5901234123457\ttyped"}));
    const std::vector<ScanItem> scans = desk.scans();
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_EQ(scans[0].code, "4006381333931");
    EXPECT_EQ(scans[1].code, "5901234123457");
    for (const ScanItem& scan : scans) {
        EXPECT_EQ(scan.listName, "Inbox");
        EXPECT_EQ(scan.quantity, 3);
    }
    // Sending ran in a new process, so the same key means it was read back from the folder.
    EXPECT_EQ(desk.devices().at(0).publicKey, request.devicePublicKey) << "the phone kept its identity";

    desk.answerWith(ScanDecision{AckResult::rejected, AckReason::tooLong, "longer than 8 characters"});
    PhoneProcess refused({"--folder", folder.string(), "send", "123456789"});
    const auto answered = refused.wait();
    // A refused scan still exits with 0: the status tells that an answer came, the line tells
    // which.
    EXPECT_EQ(answered.status, 0) << answered.err;
    EXPECT_EQ(answered.out,
              std::vector<std::string>{"123456789\trejected\ttooLong\tlonger than 8 characters"});
}

// What the typing-latency bench reads: when each scan went out, on this machine's monotonic
// clock, scans spaced by the pause, and the phone kept connected after the last one.
TEST_F(VantorelPhoneTest, TimedSendsAreStampedOnTheMonotonicClockAndPaced) {
    using namespace std::chrono;
    start();
    const Paired paired = pairPhone();
    ASSERT_EQ(paired.ended.status, 0) << paired.ended.err;

    // Comparable with the program's stamps because steady_clock counts from one epoch for all
    // processes on the machine.
    const auto before = steady_clock::now().time_since_epoch();
    PhoneProcess sending(
        {"--folder", folder.string(), "send", "--times", "--pause", "150", "--stay", "1", "A1", "A2", "A3"});
    const auto sent = sending.wait();
    const auto after = steady_clock::now().time_since_epoch();
    EXPECT_EQ(sent.status, 0) << sent.err;
    ASSERT_EQ(sent.out.size(), 3u);
    std::vector<nanoseconds> times;
    for (std::size_t i = 0; i < sent.out.size(); ++i) {
        const std::string& line = sent.out[i];
        const std::size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        EXPECT_EQ(line.substr(tab + 1), "A" + std::to_string(i + 1) + "\ttyped");
        // The stamp is the text before the first tab, in nanoseconds: "5000\tA1\ttyped" gives
        // 5000.
        times.push_back(nanoseconds(std::stoll(line.substr(0, tab))));
    }
    EXPECT_GE(times[0], before);
    // Only lower bounds, so a slow machine can't fail them; from the first stamp to the exit is at
    // least 150 + 150 + 1000 ms.
    EXPECT_GE(times[1] - times[0], 150ms);
    EXPECT_GE(times[2] - times[1], 150ms);
    EXPECT_GE(after - times[2], 1s) << "stayed connected after the last scan";
    EXPECT_EQ(desk.scans().size(), 3u);
}

TEST_F(VantorelPhoneTest, ErrorsAreOneLineAndAFailingExit) {
    start();
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // No case pairs the phone, so the folder stays unpaired throughout. The bad options are still
    // reported as such, which shows that they are checked before the missing computer is.
    const std::vector<Case> cases{
        {{"--folder", folder.string(), "send", "1"},
         "vantorel-phone: no computer is paired; pair one first\n"},
        {{"--folder", folder.string(), "pair", "vantorel://pair?v=1"},
         "vantorel-phone: not a usable pairing link\n"},
        {{"--folder", folder.string(), "send", "--quantity", "0", "1"},
         "vantorel-phone: --quantity needs a whole number of at least 1\n"},
        {{"--folder", folder.string(), "send", "--pause", "soon", "1"},
         "vantorel-phone: --pause needs a whole number of at least 1\n"},
        {{"--folder", folder.string(), "send", "--id", "not-a-uuid", "1"},
         "vantorel-phone: not a scan id: not-a-uuid\n"},
        {{"--folder", folder.string(), "send", "--id", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "1", "2"},
         "vantorel-phone: --id goes with exactly one code\n"},
    };
    for (const Case& c : cases) {
        PhoneProcess phone(c.arguments);
        const auto ended = phone.wait();
        EXPECT_EQ(ended.status, 1);
        EXPECT_EQ(ended.err, c.message);
        EXPECT_TRUE(ended.out.empty());
    }

    // A pairing the computer's user declines.
    const std::string link = server->makePairingPayload({"127.0.0.1"}, 300).payload.url();
    PhoneProcess declined({"--folder", folder.string(), "pair", "--address", address(), link});
    // The code is printed before the user decides, so even a declined pairing gives this line
    // first.
    ASSERT_TRUE(declined.readLine());
    approver.decide(approver.waitForRequest().deviceId, false);
    const auto ended = declined.wait();
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, "vantorel-phone: pairing failed: the computer's user declined this phone\n");
}

} // namespace
} // namespace vantorel::connectiontest
