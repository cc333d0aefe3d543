#pragma once

#include <QString>
#include <QStringList>

namespace vantorel {

// Whether the platform Qt is about to load can reach its display, asked before QApplication:
// without one Qt aborts with advice to reinstall, and the user learns nothing of what is missing.
class GraphicalSession {
  public:
    GraphicalSession() = delete;

    // One line saying the app needs a graphical session and what stands in the way; empty when
    // a display answers, or when the platform chosen needs none (offscreen, vnc...). Reads the
    // raw arguments (-platform, -display) and the environment as Qt will.
    static QString refusal(const QStringList& arguments);
};

} // namespace vantorel
