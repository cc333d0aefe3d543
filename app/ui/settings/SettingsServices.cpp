/*
 * Connects the settings pages to the system: it fills a set of callbacks for the login item, the
 * sample sound and the receiver restart, and shows a folder in the desktop's file manager. The
 * callbacks outlive the call to live(), so they share ownership of the login service and sound
 * player, and hold the controller through a QPointer that turns null when it is destroyed.
 */
#include "app/ui/settings/SettingsServices.h"

#include "app/controller/ReceiverController.h"
#include "app/runtime/SecureFile.h"
#include "app/runtime/XdgPaths.h"
#include "app/services/LaunchLocation.h"
#include "app/services/LoginItem.h"
#include "app/services/ScanSound.h"
#include "app/ui/system/LoginItemsFolder.h"
#include "core/base/Log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include <chrono>

namespace vantorel {

SettingsServices SettingsServices::live(ReceiverController& controller,
                                        std::shared_ptr<LoginService> loginService,
                                        std::shared_ptr<SoundPlayer> sound) {
    SettingsServices services;
    QPointer<ReceiverController> guarded(&controller);
    // Without a login service these two callbacks keep their default value, as playSample does
    // without a sound player.
    if (loginService) {
        auto refresh = [guarded, loginService] {
            if (guarded) {
                guarded->setLoginItemState(LoginItem::stateFor(loginService->status()));
            }
        };
        services.refreshLoginItemState = refresh;
        services.setLoginItemEnabled = [loginService, refresh](bool enabled) {
            try {
                LoginItem::setEnabled(*loginService, enabled, Translocation::runningLocation());
            } catch (const std::exception& error) {
                static const Logger log(appIdentifier, "app");
                log.error(std::string("could not change the login item: ") + error.what());
            }
            // Runs after a failure too, so the controller gets the state the service reports, not
            // the one that was asked for.
            refresh();
        };
    }
    services.openLoginItemsSettings = [] { openLoginItemsFolder(); };
    services.launchLocationIsNormal = [] {
        return !Translocation::isTranslocated(Translocation::runningLocation());
    };
    if (sound) {
        services.playSample = [sound](SoundStyle style) { playScanSound(*sound, false, style); };
    }
    services.restartReceiver = [guarded] {
        if (guarded) {
            guarded->restartReceiver();
        }
    };
    services.supportDirectory = SecureFile::appSupportDirectory();
    return services;
}

// Returns before the file manager has answered. The call ends with a reply or, after 3000 ms
// without one, with an error; an error leads to opening the folder directly.
void showFolderInFileManager(const std::filesystem::path& folder) {
    const QUrl url = QUrl::fromLocalFile(QString::fromStdString(folder.string()));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{url.toString()} << QString();
    // Without a file manager on the bus the folder is simply opened.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 3000));
    // The url is captured by value because the function has returned by then. The watcher has no
    // parent, so it deletes itself once finished.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [url](QDBusPendingCallWatcher* done) {
                         if (done->isError()) {
                             QDesktopServices::openUrl(url);
                         }
                         done->deleteLater();
                     });
}

} // namespace vantorel
