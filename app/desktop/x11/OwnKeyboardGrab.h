#pragma once

#include "app/desktop/x11/KeyboardTurn.h"

#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QWindow;

namespace vantorel {

// Whether a window of this app grabs the keyboard now: Qt grabs it for each popup it shows (a
// menu, a combo box's list, the tray panel). Followed on the GUI thread; `reader()` may be
// asked from any thread, also once this is gone (it then says no). A popup takes the keyboard
// only once the typing gave it up (see KeyboardTurn): the wait happens as it is about to show,
// with the event loop turning.
class OwnKeyboardGrab final : public QObject {
  public:
    // Follows the application's windows from now on; without a GUI application, says no.
    explicit OwnKeyboardGrab(std::shared_ptr<KeyboardTurn> turn = std::make_shared<KeyboardTurn>());
    ~OwnKeyboardGrab() override;

    bool grabbing() const { return grabbing_->load(); }
    std::function<bool()> reader() const;
    const std::shared_ptr<KeyboardTurn>& turn() const { return turn_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Waits for the keys on their way while the event loop turns.
    void awaitKeys(QWindow& popup);
    void update();

    std::shared_ptr<std::atomic<bool>> grabbing_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<KeyboardTurn> turn_;
    // While a popup waits inside its show: the objects whose deletion was asked for meanwhile.
    bool waiting_ = false;
    std::vector<QPointer<QObject>> deletionsAsked_;
};

} // namespace vantorel
