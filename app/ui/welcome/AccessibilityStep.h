#pragma once

#include "app/ui/kit/PortalDialog.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace vantorel {

class BusyIndicator;
class ReceiverController;
class StepHeader;

// The first page: why the app must be allowed to type, and whether it is. It follows the
// controller's trust by itself.
class AccessibilityStep final : public QWidget {
    Q_OBJECT

  public:
    AccessibilityStep(ReceiverController& controller, std::function<void()> requestAccess,
                      QWidget* parent = nullptr);

    bool showsAllowed() const;
    QWidget* allowedLabel() const { return allowed_; }
    QWidget* waitingBlock() const { return waiting_; }
    QPushButton* checkButton() const { return check_; }
    QLabel* instruction() const { return instruction_; }
    // Turns beside the instruction while the desktop is awaited.
    BusyIndicator* activity() const { return activity_; }

  private:
    void render();

    ReceiverController& controller_;
    std::function<void()> requestAccess_;
    PortalDialog dialog_;
    // The person pressed the button; until then a session being asked for is the app's own
    // start from an earlier grant.
    bool askedHere_ = false;
    StepHeader* header_;
    QWidget* allowed_;
    QWidget* waiting_;
    QLabel* instruction_;
    BusyIndicator* activity_;
    QPushButton* check_;
};

} // namespace vantorel
