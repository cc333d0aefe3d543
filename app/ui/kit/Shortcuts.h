#pragma once

#include <QKeySequence>
#include <QString>

namespace vantorel::Shortcuts {

// The app's key bindings, from one place: the menus and editors bind these, and the tray,
// tooltips and notes show them through text(), so what is shown is what is bound.
QKeySequence settings();
QKeySequence quit();
QKeySequence pairIPhone();
QKeySequence overview();
QKeySequence devices();
QKeySequence log();
// Moves the focused token of the output template editor.
QKeySequence moveTokenLeft();
QKeySequence moveTokenRight();

// As the desktop names the keys: "Ctrl+Q", "Ctrl+Alt+Super+P".
QString text(const QKeySequence& sequence);
// The system-wide pause key, which the display server's hot key grabs.
QString pauseText();

} // namespace vantorel::Shortcuts
