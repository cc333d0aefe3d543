#pragma once

#include <QAction>
#include <QList>
#include <QStringList>

namespace vantorel::testing {

// A menu's items as a person reads them: separators left out, access-key marks removed.
inline QStringList plainTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions) {
        if (!action->isSeparator()) {
            texts << QString(action->text()).remove(QLatin1Char('&'));
        }
    }
    return texts;
}

} // namespace vantorel::testing
