#pragma once

#include "core/base/Uuid.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QVBoxLayout;

namespace vantorel {

class ReceiverController;
class StatusBadge;
class Switch;
class TextClipboard;

// What the panel's command rows do beyond the controller's own operations; the app fills
// them in with its windows.
struct MenuBarCommands {
    std::function<void()> presentPairing;
    std::function<void()> showMainWindow;
    std::function<void()> quit;
};

// The panel under the tray icon: state, pause and after-scan choice, connected phones, the
// five latest scans (a click copies the code), the commands and the pause shortcut.
class MenuBarView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int panelWidth = 320;

    MenuBarView(ReceiverController& controller, MenuBarCommands commands,
                std::shared_ptr<TextClipboard> clipboard, QWidget* parent = nullptr);
    ~MenuBarView() override;

    // For tests and the accessibility tree: the pieces a user reads and clicks.
    StatusBadge* badge() const { return badge_; }
    QString title() const;
    QString detail() const;
    Switch* pauseSwitch() const { return pause_; }
    // "⏎ Enter", "⇥ Tab", "None", "Custom", in order; "Custom" only while visible.
    std::vector<QAbstractButton*> afterScanSegments() const;
    std::vector<QString> connectedTexts() const;
    std::vector<QAbstractButton*> recentRows() const { return recentRows_; }
    QString recentEmptyText() const;
    std::vector<QAbstractButton*> commandRows() const { return commandRows_; }
    QString shortcutHint() const;

  private:
    void render();
    void renderHeader();
    void renderControls();
    void renderConnected();
    void renderRecent();
    void fitHeight();
    void chooseAfterScan(int segment);
    void copyRecent(const Uuid& id, const std::string& code);

    ReceiverController& controller_;
    MenuBarCommands commands_;
    std::shared_ptr<TextClipboard> clipboard_;
    std::optional<Uuid> copiedId_;

    StatusBadge* badge_;
    QLabel* title_;
    QLabel* detail_;
    Switch* pause_;
    QButtonGroup* afterScan_;
    QWidget* connectedRows_;
    QVBoxLayout* connectedLayout_;
    QWidget* recent_;
    QVBoxLayout* recentLayout_;
    std::vector<QAbstractButton*> recentRows_;
    QLabel* recentEmpty_;
    std::vector<QAbstractButton*> commandRows_;
    QLabel* hint_;
};

} // namespace vantorel
