#pragma once

#include "app/ui/welcome/WelcomePresenter.h"
#include "app/ui/welcome/WelcomeServices.h"

#include <QPointer>
#include <QWidget>

class QPushButton;
class QScrollArea;
class QShortcut;

namespace vantorel {

class Announcer;
class ReceiverController;
class StepRail;

// The first-run guide, shown by the main window while the controller's showsWelcome is set:
// a header, the step rail, the page of the controller's welcomeStep and the footer. It keeps
// no state beyond the open-at-login choice; the controller can move it to any step.
class WelcomeFlow final : public QWidget {
    Q_OBJECT

  public:
    // Members of `services` left empty get their live defaults.
    explicit WelcomeFlow(ReceiverController& controller, QWidget* parent = nullptr,
                         WelcomeServices services = {});
    ~WelcomeFlow() override;

    // The footer buttons' smallest size.
    static constexpr int largeButtonWidth = 96;
    static constexpr int largeButtonHeight = 32;

    QSize sizeHint() const override { return {900, 680}; }

    StepRail* rail() const { return rail_; }
    // The page of the current step.
    QWidget* page() const { return page_; }
    QScrollArea* pageArea() const { return scroll_; }
    QPushButton* backButton() const { return back_; }
    // The footer button of a role, whether shown or not.
    QPushButton* footerButton(FooterButton::Role role) const;
    bool openAtLogin() const { return openAtLogin_; }

    // What the footer's buttons run.
    void goToStep(WelcomeStep step);
    void goBack();
    void continueToPairing();
    void finish();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    WelcomeFacts facts() const;
    void perform(const WelcomeEffects& effects);
    void showPage();
    void render();
    void pressReturn();
    void announceStep();
    // The page's main button draws as the default only while no other button has the focus.
    void showDefault();
    void clearSelfTarget();

    ReceiverController& controller_;
    QPointer<ReceiverController> guard_;
    WelcomeServices services_;
    bool openAtLogin_ = false;
    StepRail* rail_;
    QScrollArea* scroll_;
    QPointer<QWidget> page_;
    WelcomeStep pageStep_ = WelcomeStep::accessibility;
    QPushButton* back_;
    std::array<QPushButton*, 5> buttons_{};
    std::array<bool, 5> wantsDefault_{};
    // The footer button that stands for the step: where the focus starts.
    QPushButton* mainAction_ = nullptr;
    Announcer* announcer_;
    // The window this flow is in, watched for its activation while the step shown is not heard yet.
    QPointer<QWidget> awaitedWindow_;
    QWidget* footerButtons_;
    std::vector<QShortcut*> returnKeys_;
    QMetaObject::Connection phaseConnection_;
};

} // namespace vantorel
