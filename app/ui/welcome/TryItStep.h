#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace vantorel {

class Announcer;
class ReceiverController;
class TintedIconLabel;

// The last page: a field the phone's scans are typed into, to prove the whole road works, and
// the open-at-login choice. Our own typing may reach the field only while it has the focus in
// the active window.
class TryItStep final : public QWidget {
    Q_OBJECT

  public:
    // `openAtLogin` is the flow's choice, read and written here and applied when it finishes.
    TryItStep(ReceiverController& controller, bool& openAtLogin, bool launchLocationIsNormal,
              QWidget* parent = nullptr);
    ~TryItStep() override;

    QLineEdit* field() const { return field_; }
    QCheckBox* loginToggle() const { return login_; }
    // Null while there is no line to show.
    TintedIconLabel* resultLine() const { return result_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void renderResult();
    void updateSelfTarget();
    void setSelfTarget(bool allowed);

    ReceiverController& controller_;
    // The page may outlive the controller at shutdown.
    QPointer<ReceiverController> guard_;
    bool& openAtLogin_;
    QLineEdit* field_;
    QWidget* resultSlot_;
    TintedIconLabel* result_ = nullptr;
    Announcer* announcer_ = nullptr;
    QCheckBox* login_;
};

} // namespace vantorel
