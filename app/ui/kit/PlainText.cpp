#include "app/ui/kit/PlainText.h"

#include <QLabel>
#include <QTextDocument>

namespace vantorel {

void setPlainText(QLabel& label, const QString& text) {
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget& widget, const QString& text) {
    widget.setToolTip(plainToolTip(text));
}

} // namespace vantorel
