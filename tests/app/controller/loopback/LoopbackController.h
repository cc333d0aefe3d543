#pragma once

// A headless controller over the real receiver server on loopback (any free port), prepared
// from its folders the way launch prepares it, for tests that drive it with the command-line
// phone. Output goes to a recording executor with an editor in front, so every scan that gets
// through is acknowledged "typed". The stores and the phone's folder outlive a rebuilt
// controller.

#include "../controller/ControllerFixture.h"

#include "app/controller/ReceiverController.h"
#include "protocol/ledger/FileScanLedger.h"
#include "protocol/pairing/StaticIdentity.h"
#include "support/PhoneProcess.h"
#include "support/TestServices.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <QCoreApplication>

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vantorel::testing {

// An app with the keyboard focus, not this one.
class EditorInFront final : public DesktopInspecting {
  public:
    static constexpr std::int32_t pid = 4242;
    static AppIdentity editor() { return AppIdentity{pid, "org.example.Editor", "Editor", {}}; }

    std::optional<AppIdentity> frontmostApplication() const override { return editor(); }
    std::optional<std::int32_t> focusedApplicationPID() const override { return pid; }
    std::optional<AppIdentity> application(std::int32_t asked) const override {
        return asked == pid ? std::optional(editor()) : std::nullopt;
    }
    bool accessibilityTrusted() const override { return true; }
    bool secureInputActive() const override { return false; }
};

// Takes every typing run as done and keeps the text it would have typed. While `hold` is set a
// run waits until the server cancels its scan, and ends having typed nothing.
class RecordingExecutor final : public OutputExecuting {
  public:
    std::shared_ptr<const KeyMap> currentKeyMap() override { return std::make_shared<KeyMap>(); }
    std::optional<bool> currentInputSourceIsASCIICapable() override { return true; }
    InputSourceSwitch switchToASCII() override { return InputSourceSwitch::notNeeded; }
    void restoreInputSource() override {}

    TypingResult perform(const TypingRequest& request, const TypingCheck& check,
                         std::stop_token stop) override {
        if (hold) {
            holding = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!stop.stop_requested() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            holding = false;
            return TypingResult{TypingCheckResult::cancelled, 0, false};
        }
        if (const TypingCheckResult checked = check(true); checked != TypingCheckResult::proceed) {
            return TypingResult{checked, 0, false};
        }
        std::string text;
        std::int64_t count = 0;
        for (const TypingStep& step : request.steps) {
            if (const auto* typed = std::get_if<TypingStep::Text>(&step.value)) {
                text += typed->text;
                count += static_cast<std::int64_t>(typed->text.size());
            } else if (std::holds_alternative<TypingStep::Key>(step.value)) {
                ++count;
            }
        }
        std::lock_guard guard(lock_);
        typed_.push_back(std::move(text));
        return TypingResult{TypingCheckResult::proceed, count, false};
    }

    std::vector<std::string> typed() const {
        std::lock_guard guard(lock_);
        return typed_;
    }

    std::atomic<bool> hold = false;
    std::atomic<bool> holding = false;

  private:
    mutable std::mutex lock_;
    std::vector<std::string> typed_;
};

class LoopbackController : public ControllerFixture {
  protected:
    LoopbackController() {
        receiverPort = 0;
        outputExecutor = executor;
        desktop = std::make_shared<EditorInFront>();
        network_ = std::thread([this] {
            io_.run();
            networkDone_ = true;
        });
    }
    ~LoopbackController() override {
        destroyController();
        // The stopped server's connections wind down on the network thread.
        work_.reset();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!networkDone_ && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        io_.stop();
        network_.join();
    }

    // Storage preparation as launch does it (with a fixed identity for the keychain's): the
    // devices, the ledger in "Ledger", the server over them, the device list; then the start.
    ReceiverController& prepare() {
        ReceiverController& made = controller();
        made.deviceStore().load();
        made.makeServer(io_.get_executor(), StaticIdentity(identityKey),
                        std::make_shared<FileScanLedger>(folder / "Ledger", 5000));
        made.setDevices(made.deviceStore().activeDevices());
        made.ensureReceiver();
        return made;
    }

    // Turns the event loop until the condition holds; false when it did not in time.
    static bool settleUntil(const std::function<bool()>& condition,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    static PhoneProcess::Pump pump() {
        return [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };
    }

    // Pairs the phone through the offered link, the code it printed typed into the approval.
    void pairPhone() {
        using Phase = PairingSession::Phase;
        const std::string link = offerLink();
        ASSERT_FALSE(link.empty()) << "no code showed";
        PhoneProcess phone = PhoneProcess::pair(phoneFolder, address(), link);
        const std::optional<std::string> code = phone.readCode(std::chrono::seconds(10), pump());
        ASSERT_TRUE(code) << phone.wait().err;
        ASSERT_TRUE(settleUntil([&] { return controller().approvals().current() != nullptr; }));
        EXPECT_EQ(controller().pairing()->phase(), Phase::waitingForApproval);
        const std::shared_ptr<PendingApproval> approval = controller().approvals().current();
        EXPECT_EQ(approval->request().deviceName, "vantorel-phone");
        approval->setTypedCode(*code);
        approval->allowIfCodeMatches();

        const PhoneProcess::Ended paired = phone.wait(std::chrono::seconds(20), pump());
        ASSERT_EQ(paired.status, 0) << paired.err;
        ASSERT_EQ(paired.out.size(), 1u);
        EXPECT_TRUE(paired.out[0].starts_with("paired ")) << paired.out[0];
        EXPECT_TRUE(settleUntil([&] { return controller().pairing()->phase() == Phase::paired; }));
        ASSERT_EQ(controller().deviceStore().activeDevices().size(), 1u);
        controller().setDevices(controller().deviceStore().activeDevices());
    }

    // Where the server's connections run.
    asio::any_io_executor networkExecutor() { return io_.get_executor(); }

    // "127.0.0.1:PORT" of the listening receiver; empty when it does not listen in time.
    std::string address() {
        if (!settleUntil([&] { return controller().receiverStatus().isListening(); })) {
            return {};
        }
        return "127.0.0.1:" + std::to_string(controller().receiverStatus().port());
    }

    // Opens a pairing offer and returns its link; empty when no code showed in time.
    std::string offerLink() {
        controller().startPairing();
        const bool showing = settleUntil([&] {
            const auto& session = controller().pairing();
            return session && session->phase() == PairingSession::Phase::showingCode;
        });
        return showing && controller().pairing()->link() ? *controller().pairing()->link() : std::string();
    }

    // What `send` printed for each code, or the phone's error.
    std::vector<std::string> send(const std::vector<std::string>& codes,
                                  const std::vector<std::string>& options = {}) {
        PhoneProcess phone = PhoneProcess::send(phoneFolder, address(), codes, options);
        PhoneProcess::Ended ended = phone.wait(std::chrono::seconds(20), pump());
        if (ended.status != 0) {
            return {"failed: " + ended.err};
        }
        return ended.out;
    }

    static constexpr std::array<std::uint8_t, 32> identityKey{
        0x5A, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x0F,
        0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87, 0x98, 0xA9, 0xBA, 0xCB, 0xDC, 0xED, 0xFE, 0x01};

    std::shared_ptr<RecordingExecutor> executor = std::make_shared<RecordingExecutor>();
    TemporaryDirectory phoneHome;
    const std::filesystem::path phoneFolder = phoneHome.path() / "phone";

  private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_ = asio::make_work_guard(io_);
    std::atomic<bool> networkDone_ = false;
    std::thread network_;
};

} // namespace vantorel::testing
