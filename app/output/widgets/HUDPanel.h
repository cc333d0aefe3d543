#pragma once

#include <QRegion>
#include <QWidget>

namespace vantorel {

// The heads-up window: frameless, above everything, outside the window manager's control
// (override-redirect), and never given the keyboard focus, not even by a click. It lets
// clicks through to the window below unless told otherwise.
class HUDPanel final : public QWidget {
  public:
    static constexpr QSize initialSize{420, 64};

    HUDPanel();

    bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
    void setIgnoresMouseEvents(bool ignores);

    // Shows the panel on top without activating it.
    void orderFront();
    void orderOut() { hide(); }

    // Where the capsule is drawn, in panel coordinates. Without a compositing manager the
    // clear parts of a window show black, so then this becomes the window's shape.
    void setCapsuleShape(const QRegion& shape);
    bool isShaped() const { return !compositing_; }

    // Whether a compositing manager blends translucent windows on the panel's screen.
    static bool compositingActive();

  private:
    void applyShape();

    bool ignoresMouseEvents_ = true;
    bool compositing_ = true;
    QRegion capsuleShape_;
};

} // namespace vantorel
