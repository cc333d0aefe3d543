#include "app/ui/app/AppMenuCommands.h"

#include "app/controller/ReceiverController.h"
#include "app/ui/app/WebPages.h"
#include "app/ui/kit/Shortcuts.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

namespace vantorel {

AppMenuCommands::Services AppMenuCommands::Services::live(std::function<void()> showSettings,
                                                          std::function<void()> quit) {
    Services services;
    services.openPage = [](const std::string& address) {
        QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
    };
    services.localizations = [] { return WebPages::systemLocalizations(); };
    services.showSettings = std::move(showSettings);
    services.quit = std::move(quit);
    return services;
}

AppMenuCommands::AppMenuCommands(ReceiverController& controller, Services services, QObject* parent)
    : QObject(parent), controller_(controller), services_(std::move(services)) {}

QAction* AppMenuCommands::add(const QString& text, std::function<void()> run, const QKeySequence& shortcut) {
    auto* action = new QAction(text, this);
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::ApplicationShortcut);
    connect(action, &QAction::triggered, this, [run = std::move(run)] { run(); });
    actions_.push_back(action);
    return action;
}

// Laid out as KDE's guidelines lay out a menu bar (File first, Settings, Help last; no menu named
// after the app, which is macOS's): Quit ends File, the settings are the Settings menu, and the
// web pages are in Help. GNOME's older guidelines agree on File and Help; their Edit ▸
// Preferences would make an Edit menu with nothing to edit. A command has the one name the tray
// and the alerts give it too: "Configure Vantorel…" (KDE's name, which does not repeat the menu's)
// and "Quit Vantorel".
void AppMenuCommands::install(QMenuBar& bar, QWidget& window) {
    const auto localizations = [this] {
        return services_.localizations ? services_.localizations() : std::vector<std::string>{};
    };
    QMenu* file = bar.addMenu(tr("&File"));
    file->addAction(add(
        tr("&Pair iPhone…"), [this] { controller_.presentPairing(); }, Shortcuts::pairIPhone()));
    file->addSeparator();
    file->addAction(add(
        tr("&Quit Vantorel"), [this] { services_.quit(); }, Shortcuts::quit()));

    QMenu* view = bar.addMenu(tr("&View"));
    view->addAction(add(
        tr("&Overview"), [this] { controller_.showMainWindow(SidebarItem::overview); },
        Shortcuts::overview()));
    view->addAction(add(
        tr("&Devices"), [this] { controller_.showMainWindow(SidebarItem::devices); }, Shortcuts::devices()));
    view->addAction(add(
        tr("&Log"), [this] { controller_.showMainWindow(SidebarItem::log); }, Shortcuts::log()));

    QMenu* settings = bar.addMenu(tr("&Settings"));
    settings->addAction(add(
        tr("&Configure Vantorel…"), [this] { services_.showSettings(); }, Shortcuts::settings()));

    QMenu* help = bar.addMenu(tr("&Help"));
    help->addAction(add(tr("Vantorel &Help"),
                        [this, localizations] { services_.openPage(WebPages::helpPage(localizations())); }));
    help->addAction(add(tr("&Privacy Policy"), [this, localizations] {
        services_.openPage(WebPages::privacyPage(localizations()));
    }));
    help->addSeparator();
    help->addAction(add(tr("Check for &Updates…"), [this] { services_.openPage(WebPages::downloadPage()); }));

    for (QAction* action : actions_) {
        if (!action->shortcut().isEmpty()) {
            window.addAction(action);
        }
    }
}

QAction* AppMenuCommands::action(const QString& text) const {
    for (QAction* action : actions_) {
        if (QString(action->text()).remove(QLatin1Char('&')) == text) {
            return action;
        }
    }
    return nullptr;
}

} // namespace vantorel
