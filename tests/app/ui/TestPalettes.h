/*
 * Turns six colours into a complete QPalette. One builder gives them to the palette roles, the
 * same in the active, inactive and disabled groups, then fades the disabled text. The light and
 * the dark desktop are fixed sets of colours passed through it. The palette is returned by value
 * and applied to nothing here.
 */
#pragma once

// Palettes of common desktops, for window tests and screenshots: light with a pale accent (the
// hardest case for white text on the accent) and dark.

#include <QColor>
#include <QPalette>

namespace vantorel::testing {

inline QPalette paletteOf(QColor window, QColor text, QColor base, QColor button, QColor highlight,
                          QColor highlightedText) {
    // This constructor derives the roles not set below, such as the bevel shades, from the button
    // and window colours. The calls without a group set all three groups.
    QPalette palette(button, window);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    // Factor 104 divides the brightness by 1.04: white (255) becomes about 245.
    palette.setColor(QPalette::AlternateBase, base.darker(104));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, window);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(text.red(), text.green(), text.blue(), 128));
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, highlightedText);
    }
    // Must follow the calls for all groups, which would overwrite it. Alpha 110 of 255 is about
    // 43%.
    const QColor faded(text.red(), text.green(), text.blue(), 110);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, faded);
    }
    return palette;
}

// Breeze's light colours.
inline QPalette lightDesktopPalette() {
    return paletteOf(QColor(0xef, 0xf0, 0xf1), QColor(0x23, 0x26, 0x29), QColor(0xff, 0xff, 0xff),
                     QColor(0xfc, 0xfc, 0xfc), QColor(0x3d, 0xae, 0xe9), QColor(0xff, 0xff, 0xff));
}

// Breeze Dark's colours.
inline QPalette darkDesktopPalette() {
    return paletteOf(QColor(0x20, 0x23, 0x26), QColor(0xfc, 0xfc, 0xfc), QColor(0x14, 0x16, 0x18),
                     QColor(0x29, 0x2c, 0x30), QColor(0x3d, 0xae, 0xe9), QColor(0xfc, 0xfc, 0xfc));
}

} // namespace vantorel::testing
