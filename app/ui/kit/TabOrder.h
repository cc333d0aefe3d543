#pragma once

#include <QList>

class QWidget;

namespace vantorel {

// The widgets Tab stops at in `subtree` (itself included), in the order Tab reaches them now.
QList<QWidget*> tabStopsIn(QWidget& subtree);

// Makes Tab go from `after` through `widgets` in their order; the rest of the window's order
// stays. Widgets made after a page was built (a list's rows, an editor swapped in) join the end
// of the window's order, far below where they show.
void chainTabOrder(QWidget* after, const QList<QWidget*>& widgets);

// The last widget Tab stops at before `subtree`, or null when none comes before it.
QWidget* tabStopBefore(QWidget& subtree);

} // namespace vantorel
