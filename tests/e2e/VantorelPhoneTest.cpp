#include "support/ReceiverConnectionTestSupport.h"

#include "support/PhoneProcess.h"
#include "support/TestServices.h"

#include <sys/stat.h>

#include <filesystem>

namespace vantorel::connectiontest {
namespace {

using testing::PhoneProcess;

mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

class VantorelPhoneTest : public ReceiverConnectionTest {
  protected:
    testing::TemporaryDirectory temporary;
    const std::filesystem::path folder = temporary.path() / "phone";

    std::string address() const { return "127.0.0.1:" + std::to_string(server->port()); }
};

TEST_F(VantorelPhoneTest, PairsWithTheReceiverAndSendsCodes) {
    start();
    const std::string link = server->makePairingPayload({"127.0.0.1"}, 300).payload.url();

    PhoneProcess pairing({"--folder", folder.string(), "pair", "--address", address(), link});
    const auto codeLine = pairing.readLine();
    ASSERT_TRUE(codeLine) << pairing.wait().err;
    const PairingRequest request = approver.waitForRequest();
    EXPECT_EQ(*codeLine, "code " + request.verificationCode) << "the code the computer's user is shown";
    EXPECT_EQ(request.deviceName, "vantorel-phone");
    approver.decide(request.deviceId, true);
    const auto paired = pairing.wait();
    EXPECT_EQ(paired.status, 0) << paired.err;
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
    EXPECT_EQ(desk.devices().at(0).publicKey, request.devicePublicKey) << "the phone kept its identity";

    desk.answerWith(ScanDecision{AckResult::rejected, AckReason::tooLong, "longer than 8 characters"});
    PhoneProcess refused({"--folder", folder.string(), "send", "123456789"});
    const auto answered = refused.wait();
    EXPECT_EQ(answered.status, 0) << answered.err;
    EXPECT_EQ(answered.out,
              std::vector<std::string>{"123456789\trejected\ttooLong\tlonger than 8 characters"});
}

TEST_F(VantorelPhoneTest, ErrorsAreOneLineAndAFailingExit) {
    start();
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"--folder", folder.string(), "send", "1"},
         "vantorel-phone: no computer is paired; pair one first\n"},
        {{"--folder", folder.string(), "pair", "vantorel://pair?v=1"},
         "vantorel-phone: not a usable pairing link\n"},
        {{"--folder", folder.string(), "send", "--quantity", "0", "1"},
         "vantorel-phone: --quantity needs a whole number of at least 1\n"},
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
    ASSERT_TRUE(declined.readLine());
    approver.decide(approver.waitForRequest().deviceId, false);
    const auto ended = declined.wait();
    EXPECT_EQ(ended.status, 1);
    EXPECT_EQ(ended.err, "vantorel-phone: pairing failed: the computer's user declined this phone\n");
}

} // namespace
} // namespace vantorel::connectiontest
