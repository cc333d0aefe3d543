#include "app/ui/kit/ReadablePalette.h"

#include "app/ui/kit/KitColors.h"

#include <QApplication>
#include <QEvent>

namespace vantorel {

QPalette readablePalette(const QPalette& palette) {
    QPalette readable = palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        readable.setColor(group, QPalette::Highlight, accentFill(palette, group));
    }
    return readable;
}

ReadablePalette::ReadablePalette(QObject* parent) : QObject(parent) {
    apply();
    qApp->installEventFilter(this);
}

bool ReadablePalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
        apply();
    }
    return QObject::eventFilter(watched, event);
}

void ReadablePalette::apply() {
    const QPalette current = QApplication::palette();
    const QPalette readable = readablePalette(current);
    // A readable palette comes out unchanged, so setting it cannot start another round.
    if (readable != current) {
        QApplication::setPalette(readable);
    }
}

} // namespace vantorel
