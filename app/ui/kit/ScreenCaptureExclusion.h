#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

namespace vantorel {

// Whether other programs may capture a window (screenshots, recordings, sharing). New windows
// are `readOnly`.
enum class WindowSharingType { none = 0, readOnly = 1, readWrite = 2 };

// Reads and sets a window's sharing type.
class WindowSharing {
  public:
    virtual ~WindowSharing() = default;
    virtual WindowSharingType sharingType(const QWidget& window) const = 0;
    virtual void setSharingType(QWidget& window, WindowSharingType type) = 0;
};

// X11 lets any client read any window's pixels, so nothing can keep a window out of a
// screenshot: the value is only kept on the window, for whoever asks.
class LiveWindowSharing final : public WindowSharing {
  public:
    WindowSharingType sharingType(const QWidget& window) const override;
    void setSharingType(QWidget& window, WindowSharingType type) override;
};

// Keeps one window at a time out of capture and gives it back the sharing type it had before.
class CaptureExclusionState {
  public:
    explicit CaptureExclusionState(WindowSharing& sharing) : sharing_(sharing) {}

    // The view now sits in `window` (none: in no window).
    void movedToWindow(QWidget* window);
    // The view leaves for good.
    void removed();

    QWidget* excludedWindow() const { return excluded_; }
    WindowSharingType previous() const { return previous_; }

  private:
    WindowSharing& sharing_;
    QPointer<QWidget> excluded_;
    WindowSharingType previous_ = WindowSharingType::readOnly;
};

// Placed anywhere in a window's content, it keeps that window out of capture while it stays
// there. Takes no room.
class ScreenCaptureExclusion final : public QWidget {
    Q_OBJECT

  public:
    // Without `sharing`, the live one.
    explicit ScreenCaptureExclusion(QWidget* parent = nullptr, std::shared_ptr<WindowSharing> sharing = {});
    ~ScreenCaptureExclusion() override;

    const CaptureExclusionState& state() const { return state_; }

  protected:
    bool event(QEvent* event) override;

  private:
    void follow();

    std::shared_ptr<WindowSharing> sharing_;
    CaptureExclusionState state_;
};

} // namespace vantorel
