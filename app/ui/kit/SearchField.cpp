#include "app/ui/kit/SearchField.h"

#include <QFocusEvent>
#include <QPointer>
#include <QTimer>

namespace vantorel {

SearchField::SearchField(QWidget* parent) : QLineEdit(parent) {}

void SearchField::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason &&
        reason != Qt::ShortcutFocusReason) {
        QLineEdit::focusInEvent(event);
        return;
    }
    // The stock field would select all here; it does so once the focus was told.
    QFocusEvent told(event->type(), Qt::OtherFocusReason);
    QLineEdit::focusInEvent(&told);
    QTimer::singleShot(0, this, [field = QPointer<SearchField>(this)] {
        if (field && field->hasFocus() && !field->hasSelectedText()) {
            field->selectAll();
        }
    });
}

} // namespace vantorel
