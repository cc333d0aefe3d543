#pragma once

#include "app/ui/main/MainWindowServices.h"
#include "app/ui/main/OverviewPresenter.h"

#include <QWidget>

#include <vector>

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace vantorel {

class ReceiverController;
class StatusBadge;

// The "Overview" page: the state card with its one action, today's counts, the connected
// phones (or how pairing works), what a scan would produce, and the latest scans. Redrawn from
// the controller whenever something it shows changes.
class OverviewView final : public QWidget {
    Q_OBJECT

  public:
    static constexpr int maximumContentWidth = 760;

    OverviewView(ReceiverController& controller, const MainWindowServices& services,
                 QWidget* parent = nullptr);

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
    int recentRowCount() const { return recentRows_; }
    QAbstractButton* showAllButton() const { return showAll_; }
    QAbstractButton* changeOutputButton() const { return changeOutput_; }
    // The input-method note under the preview; empty while there is none.
    QString outputNote() const;

  private:
    void render();
    QWidget* section(const QString& title, QWidget* content, QWidget* trailing = nullptr);
    QWidget* stateCard();
    QWidget* todaySection();
    QWidget* howItWorksSection();
    QWidget* connectedSection();
    QWidget* outputSection();
    QWidget* recentScansSection();
    void runStateAction();

    ReceiverController& controller_;
    MainWindowServices services_;
    OverviewPlan plan_;
    QWidget* column_;
    QVBoxLayout* sections_;
    std::vector<QWidget*> shown_;
    StatusBadge* badge_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* hint_ = nullptr;
    QAbstractButton* stateButton_ = nullptr;
    QAbstractButton* showAll_ = nullptr;
    QAbstractButton* changeOutput_ = nullptr;
    QLabel* note_ = nullptr;
    std::vector<QString> connectedTexts_;
    int recentRows_ = 0;
};

} // namespace vantorel
