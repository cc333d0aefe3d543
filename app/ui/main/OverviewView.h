#pragma once

#include "app/ui/main/MainWindowServices.h"
#include "app/ui/main/OverviewPresenter.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace vantorel {

class ReceiverController;
class RecentRows;
class StatTile;
class StatusBadge;
struct LogEntry;
struct TrustedDevice;

// The "Overview" page: the state card with its one action, today's counts, the connected
// phones (or how pairing works), what a scan would produce, and the latest scans. Follows the
// controller in place: a scan adds its row and drops the oldest, and a section is made afresh
// only when what it lists changes. While hidden it waits, and catches up when shown.
class OverviewView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int maximumContentWidth = 760;

    OverviewView(ReceiverController& controller, const MainWindowServices& services,
                 QWidget* parent = nullptr);
    ~OverviewView() override;

    const OverviewPlan& plan() const { return plan_; }
    // The pieces a user reads and clicks, as now shown.
    StatusBadge* stateBadge() const { return badge_; }
    QString stateTitle() const;
    QString stateMessage() const;
    // The action's button; null where the state offers a hint instead.
    QAbstractButton* stateButton() const { return stateButton_; }
    QString stateHint() const;
    std::vector<QString> sectionTitles() const;
    // Each connected row's label, or the single "nobody" line.
    std::vector<QString> connectedTexts() const { return connectedTexts_; }
    int recentRowCount() const;
    // The recent-scan rows, newest first.
    std::vector<QWidget*> recentRows() const;
    QAbstractButton* showAllButton() const { return showAll_; }
    QAbstractButton* changeOutputButton() const { return changeOutput_; }
    // The input-method note under the preview; empty while there is none.
    QString outputNote() const;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    struct Section {
        OverviewSection kind;
        QWidget* widget;
    };

    void render();
    void arrange();
    void replace(OverviewSection kind, QWidget* made, QWidget* takesFocus = nullptr);
    void forget(OverviewSection kind);
    QWidget* make(OverviewSection kind);
    void update(OverviewSection kind);
    QWidget* section(const QString& title, QWidget* content, QWidget* trailing = nullptr);
    QWidget* stateCard();
    void showState();
    QWidget* todaySection();
    void showToday();
    QWidget* howItWorksSection();
    QWidget* connectedSection(const std::vector<TrustedDevice>& connected);
    QWidget* outputSection();
    QWidget* recentScansSection();
    QWidget* recentScanRow(const LogEntry& entry);
    void showRecent();
    void runStateAction();

    ReceiverController& controller_;
    MainWindowServices services_;
    OverviewPlan plan_;
    QWidget* column_;
    QVBoxLayout* sections_;
    std::vector<Section> shown_;
    // Set while hidden through a change: shown again, the page catches up.
    bool stale_ = false;
    StateAction shownAction_;
    StatusBadge* badge_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* hint_ = nullptr;
    QAbstractButton* stateButton_ = nullptr;
    QAbstractButton* showAll_ = nullptr;
    StatTile* typed_ = nullptr;
    StatTile* notTyped_ = nullptr;
    StatTile* rejected_ = nullptr;
    // Each connected row's label and detail, as shown.
    std::vector<QString> connectedRows_;
    std::vector<QString> connectedTexts_;
    // What the output card was made from.
    std::optional<AppSettings> outputSettings_;
    std::optional<QString> outputNote_;
    QAbstractButton* changeOutput_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* recentEmpty_ = nullptr;
    std::unique_ptr<RecentRows> recentRows_;
};

} // namespace vantorel
