#pragma once

#include "app/ui/kit/Divider.h"
#include "app/ui/kit/TextStyle.h"

#include <QString>

class QColor;
class QFrame;
class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace vantorel {

// The accent-filled look of a window's main action.
void makeProminent(QPushButton& button);
// A symbol drawn in one colour at `side` points.
QLabel* symbolLabel(const QString& symbol, const QColor& colour, int side, QWidget* parent);
// "Pair iPhone…" with its plus symbol, for the header of the overview and the devices page.
QToolButton* pairToolButton(QWidget* parent);

} // namespace vantorel
