// The round trip of one scan through the receiver controller (the server it made, its scan
// handler, the output pipeline on the scan queue, an output executor that does nothing) beside
// the same round trip through the bare receiver server, in the same run. The controller's side
// adds the device lookup in its store, the unhandled-scan wrapper of the ledger, the hop to the
// scan queue and back, the pipeline's checks, the log entry's journal line, synced to disk
// before the acknowledgement as in the app, with its CSV row's place (the CSV log is the app's
// default); the row itself is written after, in a batch on the CSV log's queue, not synced:
// the journal line can write it again. The log, totals and state file follow on the GUI
// thread, off the acknowledgement's path.

#include "ReceiverRoundTrip.h"

#include "app/controller/ReceiverController.h"
#include "app/devices/InMemoryDeviceStorage.h"
#include "app/runtime/InMemorySettingsBackingStore.h"
#include "app/runtime/TimerScheduler.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>

#include <fcntl.h>
#include <unistd.h>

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
    ControllerRoundTrip(asio::io_context& io, asio::io_context& peerIo, bool csvEnabled = true) {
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
            settings.csvEnabled = csvEnabled;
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
    const std::filesystem::path& folder() const { return folder_; }

  private:
    BenchPair keys_;
    std::filesystem::path folder_;
    GuiThread gui_;
    std::unique_ptr<ReceiverController> controller_;
    std::unique_ptr<PhoneSession> phone_;
};

BENCHMARK(timeRoundTrips<ControllerRoundTrip>)->Name("BM_ControllerScanRoundTrip")->UseManualTime();

// One synced append of a journal line's size to a file of the controller's folder: the cost
// of the one synced write the controller may add to the bare server's round trip.
class SyncedAppend {
  public:
    explicit SyncedAppend(const std::filesystem::path& folder)
        : fd_(::open((folder / "synced-append").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)) {
        if (fd_ < 0) {
            std::abort();
        }
    }
    ~SyncedAppend() { ::close(fd_); }
    SyncedAppend(const SyncedAppend&) = delete;
    SyncedAppend& operator=(const SyncedAppend&) = delete;

    bool append() {
        return ::write(fd_, line_.data(), line_.size()) == static_cast<ssize_t>(line_.size()) &&
               ::fdatasync(fd_) == 0;
    }

  private:
    const std::string line_ = std::string(600, 'j') + "\n";
    int fd_;
};

// The three taken in turns, so that a busy machine slows them alike. `budget_us` is the bare
// server's median plus one synced append's plus 50 µs; `over_budget_us` is how far the
// controller's median goes beyond it (negative: within it). The argument says whether the CSV
// log is on (the app's default) or off: their difference is the row's share.
void BM_ControllerAgainstReceiver(benchmark::State& state) {
    asio::io_context io;
    PeerThread peer;
    ReceiverRoundTrip base(io, peer.io);
    ControllerRoundTrip controller(io, peer.io, state.range(0) != 0);
    SyncedAppend synced(controller.folder());
    std::vector<double> baseSamples, controllerSamples, syncSamples;
    for (auto _ : state) {
        const auto begin = Clock::now();
        const bool baseAnswered = base.roundTrip();
        const auto afterBase = Clock::now();
        const bool controllerAnswered = controller.roundTrip();
        const auto afterController = Clock::now();
        const bool appended = synced.append();
        const auto end = Clock::now();
        if (!baseAnswered || !controllerAnswered || !appended) {
            state.SkipWithError("wrong reply");
            break;
        }
        baseSamples.push_back(seconds(afterBase - begin));
        controllerSamples.push_back(seconds(afterController - afterBase));
        syncSamples.push_back(seconds(end - afterController));
        state.SetIterationTime(seconds(end - begin));
    }
    const double receiverMedian = median(baseSamples) * 1e6,
                 controllerMedian = median(controllerSamples) * 1e6, syncMedian = median(syncSamples) * 1e6;
    state.counters["receiver_median_us"] = receiverMedian;
    state.counters["controller_median_us"] = controllerMedian;
    state.counters["fdatasync_median_us"] = syncMedian;
    state.counters["budget_us"] = receiverMedian + syncMedian + 50;
    state.counters["over_budget_us"] = controllerMedian - (receiverMedian + syncMedian + 50);
}
BENCHMARK(BM_ControllerAgainstReceiver)->ArgName("csv")->Arg(1)->Arg(0)->UseManualTime();

} // namespace
