#include "app/ui/kit/ReadablePalette.h"

#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/ReadableStyle.h"

#include <QApplication>
#include <QEvent>

namespace vantorel {

QPalette readablePalette(const QPalette& palette) {
    QPalette readable = palette;
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        readable.setColor(group, QPalette::Highlight, accentFill(palette, group));
    }
    // A hint in an empty field is text to read; desktops draw it at half strength (3.1:1).
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        readable.setColor(group, QPalette::PlaceholderText,
                          contrasting(palette.color(group, QPalette::PlaceholderText),
                                      palette.color(group, QPalette::Base)));
    }
    return readable;
}

ReadablePalette::ReadablePalette(QObject* parent) : QObject(parent) {
    if (qobject_cast<ReadableStyle*>(QApplication::style()) == nullptr) {
        QApplication::setStyle(new ReadableStyle); // owned by the application
    }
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
