#pragma once

class QWidget;

namespace vantorel {

// Windows and what groups controls inside them, as assistive technology reads them, while this
// lives. A screen reader takes a control's nearest "frame" for its window and speaks only for
// the active one. Qt 6.4 reads every QFrame as a frame, so a control on a card (or a divider)
// seemed to sit in a window that is never active and went unspoken; and it reads a top-level
// window that is a plain widget (Settings is a tab widget) as a filler, not a window. Here a
// frame inside a window is a grouping (a line a separator), and a top-level window of a plain
// widget is a window, active while it is the active window. Needs the application object.
class WindowAccessibility {
  public:
    WindowAccessibility();
    ~WindowAccessibility();
    WindowAccessibility(const WindowAccessibility&) = delete;
    WindowAccessibility& operator=(const WindowAccessibility&) = delete;

    // A top-level window of a plain widget that asks the user something reads as a dialog: a
    // reader then speaks, as the focus enters it, its name and the texts inside it (the question,
    // who asks), not its title alone.
    static void readAsDialog(QWidget& window);
};

} // namespace vantorel
