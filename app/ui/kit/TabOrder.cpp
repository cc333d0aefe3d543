/*
 * Reads and rewires the order in which Tab moves through widgets. It works on Qt's focus chain, a
 * ring through the widgets of a window, so each walk ends when it is back where it began.
 */
#include "app/ui/kit/TabOrder.h"

#include <QWidget>

namespace vantorel {
namespace {

bool stopsTab(const QWidget& widget) {
    return (widget.focusPolicy() & Qt::TabFocus) != 0;
}

} // namespace

QList<QWidget*> tabStopsIn(QWidget& subtree) {
    QList<QWidget*> stops;
    QWidget* widget = &subtree;
    do {
        // The ring also holds widgets outside the subtree, so each one is tested for membership.
        if ((widget == &subtree || subtree.isAncestorOf(widget)) && stopsTab(*widget)) {
            stops << widget;
        }
        widget = widget->nextInFocusChain();
    } while (widget != nullptr && widget != &subtree);
    return stops;
}

void chainTabOrder(QWidget* after, const QList<QWidget*>& widgets) {
    QWidget* previous = after;
    for (QWidget* widget : widgets) {
        if (widget == nullptr || widget->focusPolicy() == Qt::NoFocus) {
            continue;
        }
        if (previous != nullptr) {
            QWidget::setTabOrder(previous, widget);
        }
        // Skipped widgets never become the link, so the chain closes over them.
        previous = widget;
    }
}

QWidget* tabStopBefore(QWidget& subtree) {
    for (QWidget* widget = subtree.previousInFocusChain(); widget != nullptr && widget != &subtree;
         widget = widget->previousInFocusChain()) {
        if (!subtree.isAncestorOf(widget) && stopsTab(*widget)) {
            return widget;
        }
    }
    return nullptr;
}

} // namespace vantorel
