#include "app/output/widgets/HUDPanel.h"

#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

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
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->connection() == nullptr) {
        // Wayland and the like always composite.
        return true;
    }
    xcb_connection_t* connection = x11->connection();
    int display = 0;
    int screen = 0;
    if (char* host = nullptr; xcb_parse_display(nullptr, &host, &display, &screen) != 0) {
        std::free(host);
    }
    // A compositing manager owns the selection _NET_WM_CM_S<screen>.
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, atomCookie, nullptr), &std::free);
    if (!atom) {
        return false;
    }
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

} // namespace vantorel
