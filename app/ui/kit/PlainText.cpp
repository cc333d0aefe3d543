#include "app/ui/kit/PlainText.h"

#include "app/ui/kit/KitColors.h"

#include <QLabel>
#include <QMessageBox>
#include <QTextDocument>

namespace vantorel {

void setPlainText(QLabel& label, const QString& text) {
    label.setTextFormat(Qt::PlainText);
    label.setText(text);
}

QLabel* plainLabel(const QString& text, TextStyle style, QWidget* parent, bool secondary) {
    auto* label = new QLabel(parent);
    setPlainText(*label, text);
    label->setFont(textStyleFont(style));
    if (secondary) {
        setForeground(*label, secondaryText(label->palette()));
    }
    return label;
}

QString plainToolTip(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

void setPlainToolTip(QWidget& widget, const QString& text) {
    widget.setToolTip(plainToolTip(text));
    // Readers take a widget's tooltip for its description as it stands, markup and all.
    widget.setAccessibleDescription(text);
}

void setPlainTexts(QMessageBox& box, const QString& text, const QString& informativeText) {
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setInformativeText(informativeText);
    // The informative line is a label of its own that guesses the format on its own.
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (label->objectName() == QLatin1String("qt_msgbox_informativelabel")) {
            label->setTextFormat(Qt::PlainText);
        }
    }
}

} // namespace vantorel
