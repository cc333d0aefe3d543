#include "app/ui/kit/SearchField.h"

#include <QAccessible>
#include <QFocusEvent>

namespace vantorel {

SearchField::SearchField(QWidget* parent) : QLineEdit(parent) {}

void SearchField::focusInEvent(QFocusEvent* event) {
    // The focus is told first; Qt's own word after the caret's is then the same focus again,
    // which a reader passes over.
    if (QAccessible::isActive() && hasFocus()) {
        QAccessibleEvent focus(this, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
    }
    QLineEdit::focusInEvent(event);
}

} // namespace vantorel
