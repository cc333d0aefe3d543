// The round trip of one scan through the receiver controller (the server it made, its scan
// handler, the output pipeline on the scan queue, an output executor that does nothing) beside
// the same round trip through the bare receiver server, in the same run. The controller's side
// adds the device lookup in its store, the unhandled-scan wrapper of the ledger, the hop to the
// scan queue and back, the pipeline's checks and the log entry's journal line, synced to disk
// before the acknowledgement as in the app; the log, totals and state file follow on the GUI
// thread, off the acknowledgement's path.

#include "ReceiverRoundTrip.h"

#include "app/controller/ReceiverController.h"
#include "app/devices/InMemoryDeviceStorage.h"
#include "app/runtime/InMemorySettingsBackingStore.h"
#include "app/runtime/TimerScheduler.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>

namespace {

using namespace vantorel;
using namespace vantorel::roundtrip;

// The app's GUI thread: a thread of its own turning a Qt event loop.
class GuiThread {
  public:
    GuiThread() {
        static int argc = 1;
        static char name[] = "bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication application(argc, argv);
        std::promise<void> ready;
        thread_ = std::thread([this, &ready] {
            QEventLoop loop;
            QObject context;
            loop_ = &loop;
            context_ = &context;
            ready.set_value();
            loop.exec();
        });
        ready.get_future().wait();
    }
    ~GuiThread() {
        QMetaObject::invokeMethod(
            context_, [loop = loop_] { loop->quit(); }, Qt::QueuedConnection);
        thread_.join();
    }

    // Runs the work there and waits for it.
    void call(const std::function<void()>& work) {
        QMetaObject::invokeMethod(context_, work, Qt::BlockingQueuedConnection);
    }

  private:
    QEventLoop* loop_ = nullptr;
    QObject* context_ = nullptr;
    std::thread thread_;
};

class EditorInFront final : public DesktopInspecting {
  public:
    std::optional<AppIdentity> frontmostApplication() const override { return editor(); }
    std::optional<std::int32_t> focusedApplicationPID() const override { return editor().pid; }
    std::optional<AppIdentity> application(std::int32_t) const override { return editor(); }
    bool accessibilityTrusted() const override { return true; }
    bool secureInputActive() const override { return false; }

  private:
    static AppIdentity editor() { return AppIdentity{4242, "org.example.Editor", "Editor", {}}; }
};

class NothingTyped final : public OutputExecuting {
  public:
    std::shared_ptr<const KeyMap> currentKeyMap() override { return map_; }
    std::optional<bool> currentInputSourceIsASCIICapable() override { return true; }
    TypingResult perform(const TypingRequest&, const TypingCheck&, std::stop_token) override { return {}; }
    InputSourceSwitch switchToASCII() override { return InputSourceSwitch::notNeeded; }
    void restoreInputSource() override {}

  private:
    std::shared_ptr<const KeyMap> map_ = std::make_shared<KeyMap>();
};

class NoNotices final : public NoticePresenting {
  public:
    bool countdown(const CountdownNotice&, std::stop_token) override { return true; }
    void cancelCountdown() override {}
};

class NoActivities final : public ActivityProviding {
  public:
    Token beginActivity(std::uint64_t, const std::string&) override { return 1; }
    void endActivity(Token) override {}
};

// A phone in a resumed session with the server of a controller built as the app builds it,
// over in-memory settings and devices and a support folder in the build tree.
class ControllerRoundTrip {
  public:
    ControllerRoundTrip(asio::io_context& io, asio::io_context& peerIo) {
        std::string pattern = std::string(VANTOREL_BINARY_DIR) + "/bench-controller-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        folder_ = pattern;
        gui_.call([&] {
            ControllerServices services;
            services.defaults = std::make_shared<InMemorySettingsBackingStore>();
            services.supportDirectory = folder_;
            services.computerName = "Bench desk";
            services.accessibilityTrusted = [] { return true; };
            services.deviceStorage = std::make_shared<InMemoryDeviceStorage>(std::vector{keys_.device()});
            services.interfaceAddresses = [] { return std::vector<InterfaceAddress>{}; };
            services.scheduler = std::make_shared<TimerScheduler>();
            services.clock = std::make_shared<SystemControllerClock>();
            services.activities = std::make_shared<NoActivities>();
            services.desktop = std::make_shared<EditorInFront>();
            services.notices = std::make_shared<NoNotices>();
            services.outputClock = std::make_shared<ContinuousOutputClock>();
            services.outputExecutor = std::make_shared<NothingTyped>();
            services.receiverPort = 0;
            controller_ = std::make_unique<ReceiverController>(std::move(services));
            // The scan rate is the user's to limit; here, as for the bare server, the bucket is
            // taken for every scan but never makes one wait.
            AppSettings settings = controller_->settings();
            settings.maxScansPerSecond = 1'000'000'000;
            // A CSV row is a second synced write on the acknowledgement's path; the journal's
            // alone is measured here.
            settings.csvEnabled = false;
            controller_->setSettings(settings);
            controller_->deviceStore().load();
            controller_->makeServer(peerIo.get_executor(),
                                    StaticIdentity(keys_.computerKey.rawRepresentation()),
                                    std::make_shared<InMemoryScanLedger>(5000));
            controller_->setDevices(controller_->deviceStore().activeDevices());
            controller_->ensureReceiver();
        });
        std::uint16_t port = 0;
        for (int tries = 0; port == 0 && tries < 5000; ++tries) {
            gui_.call([&] { port = controller_->receiverStatus().port(); });
            std::this_thread::sleep_for(1ms);
        }
        if (port == 0) {
            throw std::runtime_error("the controller's receiver did not start");
        }
        phone_ = std::make_unique<PhoneSession>(io, port, keys_);
    }
    ~ControllerRoundTrip() {
        phone_.reset();
        gui_.call([&] { controller_.reset(); });
        std::filesystem::remove_all(folder_);
    }

    static std::size_t bytes() { return SecureRoundTrip::bytes(); }
    bool roundTrip() { return phone_->roundTrip(); }

  private:
    BenchPair keys_;
    std::filesystem::path folder_;
    GuiThread gui_;
    std::unique_ptr<ReceiverController> controller_;
    std::unique_ptr<PhoneSession> phone_;
};

BENCHMARK(timeRoundTrips<ControllerRoundTrip>)->Name("BM_ControllerScanRoundTrip")->UseManualTime();

// `ratio` is the controller's median over the bare server's (in memory, no disk): once at most
// 1.2, it now carries the journal's synced write, which the bare server does not make.
void BM_ControllerAgainstReceiver(benchmark::State& state) {
    compareRoundTrips<ReceiverRoundTrip, ControllerRoundTrip>(state, "receiver", "controller");
}
BENCHMARK(BM_ControllerAgainstReceiver)->UseManualTime();

} // namespace
