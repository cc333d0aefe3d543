/*
 * Sets up a single QCollator in the constructor, so a sort does not build one for each comparison.
 */
#include "app/ui/settings/safety/NaturalOrder.h"

#include <QLocale>

namespace vantorel {

NaturalOrder::NaturalOrder() : collator_(QLocale()) {
    collator_.setNumericMode(true);
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

bool NaturalOrder::operator()(const QString& a, const QString& b) const {
    return collator_.compare(a, b) < 0;
}

} // namespace vantorel
