// The receiver half of the kill test: the app's receiver controller, launched as the app launches
// it (its scan ledger, scan log, journal and CSV log in SUPPORT-FOLDER), with only the desktop
// stood in for: the app in front is an editor, and typing appends each typed text to APP-FILE,
// synced before the pipeline hears it was typed. Prints its port, then serves until killed.
//
// Usage: kill-receiver SUPPORT-FOLDER APP-FILE

#include "app/controller/ReceiverController.h"
#include "app/controller/ServerCalls.h"
#include "app/devices/InMemoryDeviceStorage.h"
#include "app/runtime/InMemorySettingsBackingStore.h"
#include "app/runtime/TimerScheduler.h"
#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/pairing/InMemorySecretStore.h"

#include <QCoreApplication>
#include <QTimer>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <thread>

using namespace vantorel;

namespace {

// Each of the 32 raw bytes is `fill`, so a given fill yields the same key pair in every run, and a
// receiver started again after a kill comes up with the same identity.
Curve25519PrivateKey fixedKey(std::uint8_t fill) {
    std::array<std::uint8_t, 32> raw;
    raw.fill(fill);
    return Curve25519PrivateKey(raw);
}

Bytes rawPublic(const Curve25519PrivateKey& key) {
    const auto& raw = key.publicKey().rawRepresentation();
    return Bytes(raw.begin(), raw.end());
}

// Each question about the desktop gets a constant answer. The focused pid is read from the same
// record as the app in front, so the two cannot disagree.
class EditorInFront final : public DesktopInspecting {
  public:
    std::optional<AppIdentity> frontmostApplication() const override { return editor(); }
    std::optional<std::int32_t> focusedApplicationPID() const override { return editor().pid; }
    // The pid asked about is ignored: whatever the number, the editor is the answer.
    std::optional<AppIdentity> application(std::int32_t) const override { return editor(); }
    bool accessibilityTrusted() const override { return true; }
    bool secureInputActive() const override { return false; }

  private:
    static AppIdentity editor() { return AppIdentity{4242, "org.example.Editor", "Editor", {}}; }
};

// The editor's text, one line per typing run.
class TypedIntoFile final : public OutputExecuting {
  public:
    // Borrows the descriptor: nothing in the class closes it, so it must stay open for as long as
    // typing may be asked for.
    explicit TypedIntoFile(int fd) : fd_(fd) {}
    std::shared_ptr<const KeyMap> currentKeyMap() override { return map_; }
    std::optional<bool> currentInputSourceIsASCIICapable() override { return true; }
    // Joins the request's text steps into one line, appends it with a single write and returns
    // only once fsync has succeeded. A kill after the return therefore finds the line in the file,
    // while a kill between the write and the return can leave a line whose typing was never
    // reported. The check and the stop token are not consulted, so a run once begun is finished.
    TypingResult perform(const TypingRequest& request, const TypingCheck&, std::stop_token) override {
        std::string line;
        TypingResult result;
        for (const TypingStep& step : request.steps) {
            if (const auto* text = std::get_if<TypingStep::Text>(&step.value)) {
                line += text->text;
                // Counts bytes, not characters: an "é" held as UTF-8 adds 2.
                result.count += static_cast<std::int64_t>(text->text.size());
            } else if (std::holds_alternative<TypingStep::Key>(step.value)) {
                // A key adds to the count but leaves no mark in the file: the text "AB12" followed
                // by one key gives a count of 5 and the line "AB12".
                ++result.count;
            }
        }
        // Added even when the request held no text, so such a run still shows, as an empty line.
        line += '\n';
        // A short write counts as a failure too, and the sync is tried only after the whole line
        // was written.
        if (::write(fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size()) || ::fsync(fd_) != 0) {
            std::perror("app file");
            // Ends the process on the spot rather than returning a result, so a line that may not
            // be on disk is never reported as typed.
            std::_Exit(1);
        }
        return result;
    }
    InputSourceSwitch switchToASCII() override { return InputSourceSwitch::notNeeded; }
    void restoreInputSource() override {}

  private:
    int fd_;
    std::shared_ptr<const KeyMap> map_ = std::make_shared<KeyMap>();
};

class NoNotices final : public NoticePresenting {
  public:
    // Returns at once without waiting, so no countdown holds up a scan.
    bool countdown(const CountdownNotice&, std::stop_token) override { return true; }
    void cancelCountdown() override {}
};

class NoActivities final : public ActivityProviding {
  public:
    // Every activity shares the token 1, which works because endActivity() does not look at it.
    Token beginActivity(std::uint64_t, const std::string&) override { return 1; }
    void endActivity(Token) override {}
};

} // namespace

// Two threads do the work: networkThread runs the server's sockets, and the main thread runs Qt's
// event loop for the controller and the timer. Both plain returns come before the thread starts;
// after that, the ways out go through _Exit.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: kill-receiver SUPPORT-FOLDER APP-FILE\n");
        return 2;
    }
    QCoreApplication application(argc, argv);
    // Appending keeps the lines of earlier runs, so a receiver started again after a kill adds to
    // the same record instead of wiping it.
    const int app = ::open(argv[2], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (app < 0) {
        std::perror("app file");
        return 1;
    }
    asio::io_context network;
    // Without this guard run() would return as soon as it found nothing to do, which is the case
    // until the server is made, and the network thread would be gone by then.
    auto work = asio::make_work_guard(network);
    std::thread networkThread([&] { network.run(); });

    // The phone's keys and device key are the test's fixed ones; so is the computer's key.
    TrustedDevice device;
    device.name = "Kill test phone";
    device.publicKey = rawPublic(fixedKey(0x31));
    device.deviceKey = Bytes(32, 0x5C);
    device.pairedAt = 1.7e9;
    auto identity = std::make_shared<InMemorySecretStore>();
    const Curve25519PrivateKey computerKey = fixedKey(0x32);
    // A named copy, because the span passed below only points at the bytes and needs them to stay
    // alive.
    const auto rawComputerKey = computerKey.rawRepresentation();
    identity->add("dev.uzuvazi.vidurido.mac", "identity", "Kill test desk",
                  std::span<const std::uint8_t>(rawComputerKey.data(), rawComputerKey.size()));

    AppSettings settings;
    settings.maxScansPerSecond = 1'000'000'000;
    settings.csvEnabled = true;
    auto defaults = std::make_shared<InMemorySettingsBackingStore>();
    // Must come before the launch: the temporary store writes into `defaults`, the same object the
    // controller is given below.
    SettingsStore(defaults).save(settings);

    ControllerServices services;
    services.defaults = defaults;
    services.supportDirectory = argv[1];
    services.computerName = "Kill test desk";
    services.accessibilityTrusted = [] { return true; };
    services.deviceStorage = std::make_shared<InMemoryDeviceStorage>(std::vector{device});
    services.interfaceAddresses = [] { return std::vector<InterfaceAddress>{}; };
    services.scheduler = std::make_shared<TimerScheduler>();
    services.clock = std::make_shared<SystemControllerClock>();
    services.activities = std::make_shared<NoActivities>();
    services.desktop = std::make_shared<EditorInFront>();
    services.notices = std::make_shared<NoNotices>();
    services.outputClock = std::make_shared<ContinuousOutputClock>();
    services.outputExecutor = std::make_shared<TypedIntoFile>(app);
    services.identityStore = identity;
    // Zero lets the system choose a free port, so runs side by side do not collide. The number is
    // known only after the server is up, hence the timer below.
    services.receiverPort = 0;
    // Keeps the controller's configuration but for two fields, so the server stays on this machine
    // and unannounced. The executor ties its work to `network`, and so to the network thread.
    services.makeServer = [executor = network.get_executor()](StaticIdentity identity,
                                                              ReceiverConfiguration configuration,
                                                              std::shared_ptr<ScanLedger> ledger,
                                                              ReceiverHandlers handlers) {
        configuration.advertise = false;
        configuration.loopbackOnly = true;
        return ServerCalls::make(executor, std::move(identity), std::move(configuration), std::move(ledger),
                                 std::move(handlers));
    };
    services.terminateApp = [] {
        std::fprintf(stderr, "kill-receiver: the launch failed\n");
        std::_Exit(1);
    };

    try {
        ReceiverController controller(std::move(services));
        controller.launch();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // Zero means there is no port to tell yet, and the timer asks again a millisecond
            // later. Stopping it first keeps the port from being printed twice.
            if (const std::uint16_t port = controller.receiverStatus().port(); port != 0) {
                poll.stop();
                std::printf("%u\n", static_cast<unsigned>(port));
                // Standard output into a pipe is buffered in full, and a killed process never
                // flushes it: without this the test would wait for a port that stays in memory.
                std::fflush(stdout);
            }
        });
        poll.start(1);
        application.exec();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kill-receiver: %s\n", error.what());
        std::_Exit(1);
    }
    // Leaves without running destructors: networkThread is never joined, and destroying a joinable
    // std::thread would call std::terminate.
    std::_Exit(0);
}
