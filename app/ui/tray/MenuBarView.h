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
class RecentRows;
class StatusBadge;
class Switch;
class TextClipboard;
class TwoLineText;
struct LogEntry;

// What the panel's command rows do beyond the controller's own operations; the app fills
// them in with its windows.
struct MenuBarCommands {
    std::function<void()> presentPairing;
    std::function<void()> showMainWindow;
    std::function<void()> quit;
};

// The panel under the tray icon: state, pause and after-scan choice, connected phones, the
// five latest scans (a click copies the code), the commands and the pause shortcut. A scan adds
// its row and drops the oldest; a closed panel leaves its rows until it opens.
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
    // The whole message; the header shows at most two lines of it.
    QString detail() const;
    TwoLineText* detailText() const { return detail_; }
    Switch* pauseSwitch() const { return pause_; }
    // "⏎ Enter", "⇥ Tab", "None", "Custom", in order; "Custom" only while visible.
    std::vector<QAbstractButton*> afterScanSegments() const;
    std::vector<QString> connectedTexts() const;
    std::vector<QAbstractButton*> recentRows() const;
    QString recentEmptyText() const;
    std::vector<QAbstractButton*> commandRows() const { return commandRows_; }
    QString shortcutHint() const;

  protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void render();
    void logChanged();
    void renderHeader();
    void renderControls();
    void renderConnected();
    void renderRecent();
    QWidget* recentRow(const LogEntry& entry);
    QString trailingText(const LogEntry& entry) const;
    void fitHeight();
    void fitToLayout();
    void chooseAfterScan(int segment);
    void copyRecent(const Uuid& id, const std::string& code);

    ReceiverController& controller_;
    MenuBarCommands commands_;
    std::shared_ptr<TextClipboard> clipboard_;
    std::optional<Uuid> copiedId_;

    StatusBadge* badge_;
    QLabel* title_;
    TwoLineText* detail_;
    Switch* pause_;
    QButtonGroup* afterScan_;
    QWidget* connectedRows_;
    QVBoxLayout* connectedLayout_;
    QWidget* recent_;
    std::unique_ptr<RecentRows> recentRows_;
    // Set while closed through a scan: the rows catch up when the panel opens.
    bool recentStale_ = false;
    QLabel* recentEmpty_;
    std::vector<QAbstractButton*> commandRows_;
    QLabel* hint_;
};

} // namespace vantorel
