#pragma once

#include "app/ui/welcome/WelcomeServices.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace vantorel {

class ReceiverController;
class StepHeader;

// The third page: pairs the first phone without a click. With no phone and no offer it starts
// one as it appears; while an offer runs it shows the pairing panel and keeps the window out of
// screen capture; once a phone is paired it names it and offers to pair another.
class PairStep final : public QWidget {
    Q_OBJECT

  public:
    PairStep(ReceiverController& controller, const WelcomeServices& services, QWidget* parent = nullptr);

    bool showsPaired() const { return showsPaired_; }
    StepHeader* header() const { return header_; }
    // Null in the pairing state.
    QPushButton* pairAnotherButton() const { return pairAnother_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void followSession();
    void render();
    void build(bool paired);

    ReceiverController& controller_;
    WelcomeServices services_;
    QVBoxLayout* column_;
    QPointer<QWidget> content_;
    StepHeader* header_ = nullptr;
    QPushButton* pairAnother_ = nullptr;
    QMetaObject::Connection phaseConnection_;
    bool showsPaired_ = false;
    bool appeared_ = false;
};

} // namespace vantorel
