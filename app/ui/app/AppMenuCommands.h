#pragma once

#include <QKeySequence>
#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenuBar;
class QWidget;

namespace vantorel {

class ReceiverController;

// The app's menu bar: pairing and Quit, the main window's sections, the settings, help, privacy
// and updates. Their shortcuts work in every window of the app.
class AppMenuCommands final : public QObject {
    Q_OBJECT

  public:
    struct Services {
        // Shows a web page in the user's browser.
        std::function<void(const std::string& address)> openPage;
        // The app's localizations for the user's languages, best first.
        std::function<std::vector<std::string>()> localizations;
        std::function<void()> showSettings;
        std::function<void()> quit;
        // Live: the desktop's browser and the system languages.
        static Services live(std::function<void()> showSettings, std::function<void()> quit);
    };

    AppMenuCommands(ReceiverController& controller, Services services, QObject* parent = nullptr);

    // Adds the menus to `bar` and the shortcuts to `window`.
    void install(QMenuBar& bar, QWidget& window);
    // Every action, in menu order, separators left out.
    const std::vector<QAction*>& actions() const { return actions_; }
    // The action whose text reads `text` (access-key marks left out).
    QAction* action(const QString& text) const;

  private:
    QAction* add(const QString& text, std::function<void()> run, const QKeySequence& shortcut = {});

    ReceiverController& controller_;
    Services services_;
    std::vector<QAction*> actions_;
};

} // namespace vantorel
