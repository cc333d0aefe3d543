/*
 * Builds each key binding as a QKeySequence and turns sequences into text for display. The pause
 * key comes from pauseHotKey instead, so its text does not pass through text().
 */
#include "app/ui/kit/Shortcuts.h"

#include "core/base/KeyCombination.h"

namespace vantorel::Shortcuts {

QKeySequence settings() {
    return QKeySequence(Qt::CTRL | Qt::Key_Comma);
}

QKeySequence quit() {
    return QKeySequence(Qt::CTRL | Qt::Key_Q);
}

QKeySequence pairIPhone() {
    return QKeySequence(Qt::CTRL | Qt::Key_N);
}

QKeySequence overview() {
    return QKeySequence(Qt::CTRL | Qt::Key_1);
}

QKeySequence devices() {
    return QKeySequence(Qt::CTRL | Qt::Key_2);
}

QKeySequence log() {
    return QKeySequence(Qt::CTRL | Qt::Key_3);
}

QKeySequence moveTokenLeft() {
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Left);
}

QKeySequence moveTokenRight() {
    return QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Right);
}

QString text(const QKeySequence& sequence) {
    // Qt calls the logo key Meta; Linux desktops call it Super.
    QString shown = sequence.toString(QKeySequence::NativeText);
    // Only the shown string changes, never the binding: "Ctrl+Meta+P" is displayed as
    // "Ctrl+Super+P".
    shown.replace(QStringLiteral("Meta+"), QStringLiteral("Super+"));
    return shown;
}

QString pauseText() {
    return QString::fromStdString(pauseHotKey.text());
}

} // namespace vantorel::Shortcuts
