#include "app/ui/system/ScrollAreaAccessibility.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QWidget>

namespace vantorel {
namespace {

class ScrollAreaAccessible final : public QAccessibleWidget {
  public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && area()->viewport() != nullptr; }

    int childCount() const override { return static_cast<int>(parts().size()); }

    QAccessibleInterface* child(int index) const override {
        const QWidgetList shown = parts();
        if (index < 0 || index >= shown.size()) {
            return nullptr;
        }
        return QAccessible::queryAccessibleInterface(shown.at(index));
    }

    int indexOfChild(const QAccessibleInterface* child) const override {
        if (child == nullptr) {
            return -1;
        }
        return static_cast<int>(parts().indexOf(qobject_cast<QWidget*>(child->object())));
    }

    QAccessibleInterface* childAt(int x, int y) const override {
        if (!area()->isVisible()) {
            return nullptr;
        }
        for (QWidget* part : parts()) {
            if (QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y)) {
                return QAccessible::queryAccessibleInterface(part);
            }
        }
        return nullptr;
    }

  private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }

    // What a reader visits, in order: the viewport, the shown scroll bars (each in the holder the
    // area keeps it in) and the shown corner widget.
    QWidgetList parts() const {
        QWidgetList found;
        QAbstractScrollArea* scrolled = area();
        if (QWidget* viewport = scrolled->viewport()) {
            found.append(viewport);
        }
        for (const QScrollBar* bar : {scrolled->horizontalScrollBar(), scrolled->verticalScrollBar()}) {
            if (bar == nullptr || !bar->isVisible()) {
                continue;
            }
            if (QWidget* holder = bar->parentWidget();
                holder != nullptr && holder != scrolled && holder->parentWidget() == scrolled) {
                found.append(holder);
            }
        }
        if (QWidget* corner = scrolled->cornerWidget(); corner != nullptr && corner->isVisible()) {
            found.append(corner);
        }
        return found;
    }
};

// The classes for which Qt would make its own scroll-area reading; item views and text edits
// have readings of their own and never get this far.
QAccessibleInterface* scrollAreaAccessible(const QString& className, QObject* object) {
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea")) {
        return nullptr;
    }
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area != nullptr ? new ScrollAreaAccessible(area) : nullptr;
}

} // namespace

ScrollAreaAccessibility::ScrollAreaAccessibility() {
    // Asked before the factory the application installed, so this reading wins.
    QAccessible::installFactory(scrollAreaAccessible);
}

ScrollAreaAccessibility::~ScrollAreaAccessibility() {
    QAccessible::removeFactory(scrollAreaAccessible);
}

} // namespace vantorel
