#pragma once

#include "app/ui/kit/TextStyle.h"

#include <QString>

class QLabel;
class QMessageBox;
class QWidget;

namespace vantorel {

// Values from elsewhere (a phone's name, an address, a code, an app name, a path, template
// text) are never markup: a phone named "<b>x</b>" shows those characters.

// Makes the label plain-text only, then sets the text.
void setPlainText(QLabel& label, const QString& text);
// A tooltip that shows `text` literally (tooltips guess at rich text otherwise).
QString plainToolTip(const QString& text);
// That tooltip, and `text` as the widget's description for assistive technology.
void setPlainToolTip(QWidget& widget, const QString& text);
// The box's message and informative text, both plain.
void setPlainTexts(QMessageBox& box, const QString& text, const QString& informativeText = {});
// A label for a value or text shown as it stands, in a text style, optionally secondary.
QLabel* plainLabel(const QString& text, TextStyle style, QWidget* parent, bool secondary = false);

} // namespace vantorel
