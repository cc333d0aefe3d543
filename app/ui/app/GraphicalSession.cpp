#include "app/ui/app/GraphicalSession.h"

#include "app/ui/app/CommandLine.h"
#include "platform/x11/X11Connection.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>

namespace vantorel {
namespace {

// What keeps the X server from answering, else none.
std::optional<QString> x11Obstacle(const QStringList& arguments) {
    const QString display =
        CommandLine::qtValue(arguments, QStringLiteral("display")).value_or(qEnvironmentVariable("DISPLAY"));
    if (display.isEmpty()) {
        return QStringLiteral("DISPLAY is not set");
    }
    if (x11::X11Connection(display.toStdString()).connected()) {
        return std::nullopt;
    }
    return QStringLiteral("the display %1 cannot be opened").arg(display);
}

// Where libwayland looks for the compositor: WAYLAND_DISPLAY (wayland-0 when unset), under
// XDG_RUNTIME_DIR unless it is a path of its own.
std::optional<QString> waylandObstacle() {
    if (!qEnvironmentVariableIsEmpty("WAYLAND_SOCKET")) {
        return std::nullopt; // handed over already connected
    }
    const QString name = qEnvironmentVariable("WAYLAND_DISPLAY", QStringLiteral("wayland-0"));
    QString path = name;
    if (!name.startsWith(QLatin1Char('/'))) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty()) {
            return QStringLiteral("XDG_RUNTIME_DIR is not set");
        }
        path = runtime + QLatin1Char('/') + name;
    }
    const QByteArray encoded = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (static_cast<std::size_t>(encoded.size()) < sizeof(address.sun_path)) {
        std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
        const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool reached = socket >= 0 && ::connect(socket, reinterpret_cast<const sockaddr*>(&address),
                                                      sizeof(address)) == 0;
        if (socket >= 0) {
            ::close(socket);
        }
        if (reached) {
            return std::nullopt;
        }
    }
    return QStringLiteral("the Wayland display %1 cannot be reached").arg(name);
}

} // namespace

QString GraphicalSession::refusal(const QStringList& arguments) {
    // Qt takes -platform over QT_QPA_PLATFORM, and xcb when neither names one (on a Wayland
    // session too, once DesktopBackend::keepWindowsOnX11 has run).
    QString platforms = CommandLine::qtValue(arguments, QStringLiteral("platform"))
                            .value_or(qEnvironmentVariable("QT_QPA_PLATFORM"));
    if (platforms.isEmpty()) {
        platforms = QStringLiteral("xcb");
    }
    // Qt tries each of a list in turn; a platform's options follow a colon.
    QStringList obstacles;
    for (const QString& entry : platforms.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString platform = entry.section(QLatin1Char(':'), 0, 0);
        std::optional<QString> obstacle;
        if (platform == QLatin1String("xcb")) {
            obstacle = x11Obstacle(arguments);
        } else if (platform.startsWith(QLatin1String("wayland"))) {
            obstacle = waylandObstacle();
        }
        if (!obstacle) {
            return {};
        }
        obstacles.append(*obstacle);
    }
    if (obstacles.isEmpty()) {
        return {};
    }
    return QStringLiteral("vantorel: needs a graphical session (X11 or Wayland), but %1")
        .arg(obstacles.join(QLatin1String(" and ")));
}

} // namespace vantorel
