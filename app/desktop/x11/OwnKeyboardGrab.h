#pragma once

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace vantorel {

// Whether a window of this app grabs the keyboard now: Qt grabs it for each popup it shows (a
// menu, a combo box's list, the tray panel). Followed on the GUI thread; `reader()` may be
// asked from any thread, also once this is gone (it then says no).
class OwnKeyboardGrab final : public QObject {
  public:
    // Follows the application's windows from now on; without a GUI application, says no.
    OwnKeyboardGrab();
    ~OwnKeyboardGrab() override;

    bool grabbing() const { return grabbing_->load(); }
    std::function<bool()> reader() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void update();

    std::shared_ptr<std::atomic<bool>> grabbing_ = std::make_shared<std::atomic<bool>>(false);
};

} // namespace vantorel
