#pragma once

#include <QString>

class QLabel;
class QMessageBox;

namespace vantorel {

// One look for every alert: its title in bold above the text, as desktops draw an alert's
// question, and one width rule. QMessageBox sizes itself by the short message and wraps the long
// text into a narrow, tall column: the box is as wide as the text needs, up to a comfortable
// line, and wider where a path needs it, never wider than the box can be.
class AlertLayout {
  public:
    AlertLayout() = delete;

    // Sets `informative`, the box's informative label, to `text` and fits the box to it.
    static void apply(QMessageBox& box, QLabel& informative, const QString& text);
};

} // namespace vantorel
