#pragma once

// What a screen reader would speak of a window's controls, read from the window's own readings
// for assistive technology, without a bus.

#include <QAccessible>
#include <QString>
#include <QStringList>
#include <QTextDocument>
#include <QWidget>

#include <string>

namespace vantorel::testing {

// The controls of `window` that Tab reaches (shown, enabled, taking the focus by Tab) whose
// reading has no name, no role a reader names (a filler), or a description that is markup; a
// line each, "Class 'name': why".
// Empty when a reader names them all. A tab bar, which hands the focus to its current tab, is
// named by that tab.
inline std::string unspokenControls(QWidget& window) {
    QStringList found;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if ((widget->focusPolicy() & Qt::TabFocus) == 0 || !widget->isVisibleTo(&window) ||
            !widget->isEnabled() || widget->focusProxy() != nullptr) {
            continue;
        }
        const QString what = QString::fromLatin1(widget->metaObject()->className());
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(widget);
        if (reading == nullptr) {
            found << what + QStringLiteral(": nothing to read");
            continue;
        }
        if (reading->role() == QAccessible::PageTabList && reading->focusChild() != nullptr) {
            reading = reading->focusChild();
        }
        const QString name = reading->text(QAccessible::Name);
        if (name.trimmed().isEmpty()) {
            found << what + QStringLiteral(": no name");
        }
        if (reading->role() == QAccessible::Client || reading->role() == QAccessible::NoRole) {
            found << what + QStringLiteral(" '") + name + QStringLiteral("': no role a reader names");
        }
        if (Qt::mightBeRichText(reading->text(QAccessible::Description))) {
            found << what + QStringLiteral(" '") + name + QStringLiteral("': its description is markup");
        }
    }
    return found.join(QLatin1Char('\n')).toStdString();
}

} // namespace vantorel::testing
