#pragma once

#include <QString>

class QWidget;

namespace vantorel {

// Drawings that only decorate are left out of what assistive technology reads.
void markDecorative(QWidget& widget);
bool isDecorative(const QWidget& widget);

// A row that reads as one element: its name, whether it is the selected one, and a value
// ("Completed").
void setAccessibleRow(QWidget& row, const QString& name, bool selected, const QString& value);

} // namespace vantorel
