#pragma once

#include <QFrame>

class QWidget;

namespace vantorel {

// A one-pixel line in the tertiary text colour, between the rows of a card or a panel.
QFrame* rowDivider(QWidget* parent);

// The sunken line that parts a window's regions (header, rail, footer).
QFrame* regionSeparator(QFrame::Shape shape, QWidget* parent);

} // namespace vantorel
