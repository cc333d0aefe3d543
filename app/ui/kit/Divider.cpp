/*
 * Creates the two kinds of separator line as QFrames; a given parent owns the line.
 */
#include "app/ui/kit/Divider.h"

#include "app/ui/kit/KitColors.h"

#include <QPalette>

namespace vantorel {

QFrame* rowDivider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    // A plain frame line is painted in the WindowText role, so the colour goes there; it is worked
    // out once, at creation.
    palette.setColor(QPalette::WindowText, separatorColour(palette));
    line->setPalette(palette);
    return line;
}

QFrame* regionSeparator(QFrame::Shape shape, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(shape);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace vantorel
