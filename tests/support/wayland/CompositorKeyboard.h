#pragma once

// A keyboard of the test's own on the compositor: a session on mutter's
// org.gnome.Mutter.RemoteDesktop (the interface the desktop's portal drives), whose keys go to
// whatever surface has the keyboard focus, as a person's keys would: a native Wayland window or
// an X11 one on Xwayland alike. Nothing of the portal's is used, so its counts stay the app's.
// A QCoreApplication must exist.

#include <QDBusConnection>
#include <QString>

#include <cstdint>
#include <string>

namespace vantorel::testing {

class CompositorKeyboard {
  public:
    // X keysyms of the keys a person moves through a window with.
    static constexpr std::uint32_t tab = 0xff09;
    static constexpr std::uint32_t space = 0x0020;
    static constexpr std::uint32_t shift = 0xffe1;
    static constexpr std::uint32_t control = 0xffe3;
    static constexpr std::uint32_t comma = 0x002c;
    static constexpr std::uint32_t alt = 0xffe9;
    static constexpr std::uint32_t f4 = 0xffc1;

    // Starts the session; see ready().
    explicit CompositorKeyboard(QDBusConnection bus = QDBusConnection::sessionBus());
    // Stops the session.
    ~CompositorKeyboard();
    CompositorKeyboard(const CompositorKeyboard&) = delete;
    CompositorKeyboard& operator=(const CompositorKeyboard&) = delete;

    bool ready() const { return failure_.empty(); }
    // Why the compositor gave no session.
    const std::string& failure() const { return failure_; }

    // Presses and releases the key; false when the compositor refused it.
    bool press(std::uint32_t keysym);
    // The same with a modifier held: Control+comma, say.
    bool press(std::uint32_t modifier, std::uint32_t keysym);

  private:
    bool send(std::uint32_t keysym, bool pressed);

    QDBusConnection bus_;
    QString session_;
    std::string failure_;
    bool warm_ = false;
};

} // namespace vantorel::testing
