/*
 * Builds the live implementations behind the controller's interfaces and gathers them in one
 * ControllerServices, which take() then moves out to the caller. The constructor starts the
 * network thread on io_ first and then fills the services; several of them share the same
 * scheduler, secret store and heads-up panel. Some services only refer to objects that
 * LiveServices goes on owning, so it has to outlive whoever holds them. The destructor stops the
 * loop and joins the thread before the members go.
 */
#include "app/ui/app/LiveServices.h"

#include "app/controller/ControllerClock.h"
#include "app/controller/ServerCalls.h"
#include "app/desktop/DesktopBackend.h"
#include "app/devices/KeychainDeviceStorage.h"
#include "app/output/OutputClock.h"
#include "app/output/widgets/HUDController.h"
#include "app/output/widgets/HUDNoticePresenter.h"
#include "app/output/widgets/PasteboardSwap.h"
#include "app/runtime/QSettingsBackingStore.h"
#include "app/runtime/TimerScheduler.h"
#include "app/runtime/XdgPaths.h"
#include "app/services/AutostartLoginService.h"
#include "app/services/LaunchLocation.h"
#include "app/services/LogindActivityProvider.h"
#include "app/services/LogindWakeObserver.h"
#include "app/ui/approval/ApprovalWindowController.h"
#include "app/ui/system/AlsaSoundPlayer.h"
#include "app/ui/system/LoginItemsFolder.h"
#include "app/ui/system/MessageBoxAlertPresenter.h"
#include "app/ui/system/QtLinkClipboard.h"
#include "platform/linux/AccessibleFocusTracker.h"
#include "platform/linux/AvahiAdvertiser.h"
#include "platform/linux/ComputerName.h"
#include "platform/linux/SecretServiceStore.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>

namespace vantorel {
namespace {

// The heads-up panel as the controller sees it.
class LiveHUD final : public HeadsUpDisplaying {
  public:
    // Keeps a plain reference: the HUDController belongs to LiveServices, so this adapter must not
    // be called once that object is gone.
    explicit LiveHUD(HUDController& hud) : hud_(hud) {}
    void show(const HUDContent& content) override { hud_.show(content); }
    void setOnCancel(std::function<void()> onCancel) override { hud_.setOnCancel(std::move(onCancel)); }

  private:
    HUDController& hud_;
};

} // namespace

// Only composes the path; the directory is not created here.
std::filesystem::path LiveServices::supportDirectory() {
    return xdgDataHome() / "dev.uzuvazi.vidurido.mac";
}

// The work guard keeps io_.run() from returning while there is nothing to do. Without it the
// network thread could end before the first server is made.
LiveServices::LiveServices(AppHooks hooks) : work_(asio::make_work_guard(io_)) {
    // The launch reads the identity first of all: connecting to the Secret Service while the
    // rest is made takes that connection off the way to the first window.
    auto secrets = std::make_shared<SecretServiceStore>();
    secrets->connectAhead();
    network_ = std::thread([this] { io_.run(); });
    scheduler_ = std::make_shared<TimerScheduler>();

    focus_ = std::make_unique<AccessibleFocusTracker>();
    focus_->start();
    // The panel takes the scheduler by reference, so scheduler_ has to be made before it. The
    // member order in the class also destroys the panel first.
    hudController_ = std::make_unique<HUDController>(*scheduler_);
    loginService_ = std::make_shared<AutostartLoginService>();
    sound_ = std::make_shared<AlsaSoundPlayer>();

    services_.defaults = std::make_shared<QSettingsBackingStore>();
    services_.supportDirectory = supportDirectory();
    services_.computerName = ComputerName::current();
    services_.appVersion = QCoreApplication::applicationVersion().toStdString();
    services_.deviceStorage = std::make_shared<KeychainDeviceStorage>(secrets);
    services_.activateApp = hooks.activate;
    services_.scheduler = scheduler_;
    services_.clock = std::make_shared<SystemControllerClock>();
    services_.hud = std::make_shared<LiveHUD>(*hudController_);
    services_.approvalWindow = std::make_unique<ApprovalWindowController>();
    services_.activities = std::make_shared<LogindActivityProvider>();
    services_.loginService = loginService_;
    services_.sound = sound_;
    services_.linkClipboard = std::make_shared<QtLinkClipboard>();
    // The clipboard belongs to the QGuiApplication, so that object must exist before a
    // LiveServices is constructed.
    services_.pasteboard = std::make_shared<PasteboardSwap>(*QGuiApplication::clipboard(), *scheduler_);
    services_.notices = std::make_shared<HUDNoticePresenter>(*hudController_);
    services_.outputClock = std::make_shared<ContinuousOutputClock>();
    services_.identityStore = secrets;
    // The executor is captured by value but still refers to io_, so this function may only be
    // called while LiveServices lives. Each call gives its server an advertiser of its own.
    services_.makeServer = [executor = io_.get_executor()](
                               StaticIdentity identity, ReceiverConfiguration configuration,
                               std::shared_ptr<ScanLedger> ledger, ReceiverHandlers handlers) {
        return ServerCalls::make(executor, std::move(identity), std::move(configuration), std::move(ledger),
                                 std::move(handlers), std::make_shared<AvahiAdvertiser>());
    };
    services_.wake = std::make_shared<LogindWakeObserver>();
    services_.alerts = std::make_shared<MessageBoxAlertPresenter>();
    services_.openLoginItemsSettings = [] { openLoginItemsFolder(); };
    services_.terminateApp = hooks.quit;
    services_.launchLocation = Translocation::runningLocation();
    // The lambda holds the raw pointer of focus_, which stays owned here and is not part of what
    // take() hands out; it too is valid only during this object's life.
    DesktopBackend::install(services_, hooks.setActivationPolicy,
                            [focus = focus_.get()] { return focus->passwordFieldFocused(); });
}

// Dropping the guard lets run() end when work runs out, and stop() makes it return without waiting
// for pending operations. The join must come before the members are destroyed: the thread uses io_
// until then, and destroying a std::thread that is still joinable terminates the process.
LiveServices::~LiveServices() {
    work_.reset();
    io_.stop();
    if (network_.joinable()) {
        network_.join();
    }
}

// The move leaves services_ emptied, hence a single call. loginService() and sound() still work
// afterwards, because loginService_ and sound_ are shared pointers of their own.
ControllerServices LiveServices::take() {
    return std::move(services_);
}

} // namespace vantorel
