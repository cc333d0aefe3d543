#include "app/ui/kit/AccentFill.h"

#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/ReadableStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>

namespace vantorel {
namespace {

const char* const propertyName = "vantorelAccentFill";
constexpr int cornerRadius = 5;

// The palette the button sits in, before its own style sheet has changed it.
QPalette surroundings(const QAbstractButton& button) {
    return button.parentWidget() != nullptr ? button.parentWidget()->palette() : QApplication::palette();
}

QString name(const QColor& colour) {
    return colour.name(QColor::HexRgb);
}

struct Look {
    QColor fill;
    QColor text;
    QColor hover;
    QColor pressed;
    QColor disabledFill;
    QColor disabledText;
};

Look lookFor(const QPalette& palette) {
    Look look;
    look.text = palette.color(QPalette::Active, QPalette::HighlightedText);
    look.fill = accentFill(palette);
    // Hover and press move away from the text, so they only gain contrast.
    const bool lightText = look.text.lightnessF() > look.fill.lightnessF();
    look.hover = lightText ? look.fill.darker(110) : look.fill.lighter(110);
    look.pressed = lightText ? look.fill.darker(125) : look.fill.lighter(125);
    // Disabled: a faint fill and text faded towards it, still readable. Half the accent over a dark
    // window left a deep blue with white text standing out more than on the enabled button.
    look.disabledFill = composited(QColor(look.fill.red(), look.fill.green(), look.fill.blue(), 90),
                                   palette.color(QPalette::Window));
    const QColor fadedText(look.text.red(), look.text.green(), look.text.blue(), 140);
    look.disabledText = contrasting(composited(fadedText, look.disabledFill), look.disabledFill);
    return look;
}

QString sheetFor(AccentFill::Kind kind, const Look& look) {
    const QString state = kind == AccentFill::Kind::segment ? QStringLiteral(":checked") : QString();
    QString sheet =
        QStringLiteral("QAbstractButton%1 { background-color: %2; color: %3; border: 1px solid %2;"
                       " border-radius: %6px; padding: 4px 12px; }"
                       "QAbstractButton%1:hover { background-color: %4; border-color: %4; }"
                       "QAbstractButton%1:pressed { background-color: %5; border-color: %5; }")
            .arg(state, name(look.fill), name(look.text), name(look.hover), name(look.pressed))
            .arg(cornerRadius);
    if (kind == AccentFill::Kind::button) {
        sheet +=
            QStringLiteral("QAbstractButton:disabled { background-color: %1; color: %2; border-color: %1; }")
                .arg(name(look.disabledFill), name(look.disabledText));
    }
    return sheet;
}

} // namespace

AccentFill::AccentFill(QAbstractButton& button, Kind kind) : QObject(&button), button_(button), kind_(kind) {
    button_.setProperty(propertyName, true);
    ReadableStyle::setOwnOutline(button_, cornerRadius, kind == Kind::segment);
    button_.installEventFilter(this);
    restyle();
}

void AccentFill::apply(QAbstractButton& button, Kind kind) {
    if (!isApplied(button)) {
        new AccentFill(button, kind); // owned by the button
    }
}

bool AccentFill::isApplied(const QAbstractButton& button) {
    return button.property(propertyName).toBool();
}

QColor AccentFill::fill(const QAbstractButton& button) {
    const Look look = lookFor(surroundings(button));
    if (!button.isEnabled()) {
        return look.disabledFill;
    }
    return button.isDown() ? look.pressed : look.fill;
}

QColor AccentFill::text(const QAbstractButton& button) {
    const Look look = lookFor(surroundings(button));
    return button.isEnabled() ? look.text : look.disabledText;
}

bool AccentFill::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &button_ &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)) {
        restyle();
    }
    return QObject::eventFilter(watched, event);
}

void AccentFill::restyle() {
    const QPalette palette = surroundings(button_);
    const QString sheet = sheetFor(kind_, lookFor(palette));
    // The sheet changes the button's own palette in turn; an equal sheet ends the round.
    if (sheet != button_.styleSheet()) {
        button_.setStyleSheet(sheet);
    }
}

} // namespace vantorel
