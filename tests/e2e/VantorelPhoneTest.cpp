#include "support/ReceiverConnectionTestSupport.h"

#include "support/TestServices.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

extern char** environ;

namespace vantorel::connectiontest {
namespace {

// vantorel-phone running as a process of its own, its output read through pipes. Ended by its
// process id when the test is done with it.
class PhoneProcess {
  public:
    explicit PhoneProcess(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), VANTOREL_PHONE);
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("vantorel-phone did not start");
        }
    }
    ~PhoneProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        ::close(out_);
        ::close(err_);
    }
    PhoneProcess(const PhoneProcess&) = delete;
    PhoneProcess& operator=(const PhoneProcess&) = delete;

    // The next line on standard output; nothing when none comes in time.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const auto end = out_text_.find('\n'); end != std::string::npos) {
                std::string line = out_text_.substr(0, end);
                out_text_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readSome(out_, out_text_, left)) {
                return std::nullopt;
            }
        }
    }

    struct Ended {
        int status = -1;
        std::vector<std::string> out; // lines not read yet
        std::string err;
    };

    // Waits for the end of the process and takes the rest of its output.
    Ended wait(std::chrono::milliseconds limit = 20s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        std::string errText;
        for (bool open = true; open;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            open = left.count() > 0 && readSome(out_, out_text_, left);
        }
        while (readSome(err_, errText, 100ms)) {
        }
        Ended ended;
        int status = 0;
        if (waitpid(pid_, &status, 0) == pid_) {
            pid_ = -1;
            ended.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::istringstream lines(out_text_);
        for (std::string line; std::getline(lines, line);) {
            ended.out.push_back(line);
        }
        ended.err = errText;
        return ended;
    }

  private:
    // Appends what the pipe holds; false at its end or when nothing came in time.
    static bool readSome(int fd, std::string& into, std::chrono::milliseconds limit) {
        pollfd entry{fd, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(limit.count())) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count <= 0) {
            return false;
        }
        into.append(buffer, static_cast<std::size_t>(count));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    std::string out_text_;
};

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
