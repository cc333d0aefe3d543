/*
 * Sets up a wrapping footnote label in the secondary text colour; plain text format makes markup
 * in the text appear literally.
 */
#include "app/ui/kit/SettingsNote.h"

#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/TextStyle.h"

namespace vantorel {

SettingsNote::SettingsNote(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(textStyleFont(TextStyle::footnote));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    setText(text);
    setForeground(*this, secondaryText(palette()));
}

} // namespace vantorel
