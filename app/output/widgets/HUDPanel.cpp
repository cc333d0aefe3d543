#include "app/output/widgets/HUDPanel.h"

#include "app/output/widgets/ScreenSelection.h"

#include <QGuiApplication>
#include <QWindow>

namespace vantorel {
namespace {

constexpr Qt::WindowFlags panelFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                       Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                                       Qt::NoDropShadowWindowHint;

} // namespace

HUDPanel::HUDPanel() : QWidget(nullptr, panelFlags | Qt::WindowTransparentForInput) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_X11DoNotAcceptFocus);
    setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    resize(initialSize);
}

void HUDPanel::setIgnoresMouseEvents(bool ignores) {
    if (ignores == ignoresMouseEvents_) {
        return;
    }
    ignoresMouseEvents_ = ignores;
    const Qt::WindowFlags flags = ignores ? panelFlags | Qt::WindowTransparentForInput : panelFlags;
    // Through the native window, which changes its input shape in place; QWidget would hide
    // and remake the window. The widget is told too, so the two never disagree.
    if (QWindow* window = windowHandle()) {
        window->setFlags(flags);
        overrideWindowFlags(flags);
    } else {
        setWindowFlags(flags);
    }
}

void HUDPanel::orderFront() {
    compositing_ = compositingActive();
    applyShape();
    show();
    raise();
}

void HUDPanel::setCapsuleShape(const QRegion& shape) {
    capsuleShape_ = shape;
    applyShape();
}

void HUDPanel::applyShape() {
    if (compositing_) {
        clearMask();
    } else if (capsuleShape_.isEmpty()) {
        // An empty mask means "no mask" to Qt; a pixel outside the window hides it all.
        setMask(QRegion(-1, -1, 1, 1));
    } else {
        setMask(capsuleShape_);
    }
}

bool HUDPanel::compositingActive() {
    // A compositing manager owns the selection _NET_WM_CM_S<screen>; Wayland and the like always
    // composite.
    return screenSelectionOwned("_NET_WM_CM_S").value_or(true);
}

} // namespace vantorel
