/*
 * Turns a stored barcode type into the name shown for it: the text is parsed to a Symbology value,
 * and a switch finds that value's translated name.
 */
#include "app/ui/kit/SymbologyName.h"

#include "app/ui/kit/Translation.h"
#include "core/codes/Symbology.h"

#include <QCoreApplication>

namespace vantorel {

QString symbologyName(std::string_view stored) {
    const Symbology symbology = parseSymbology(stored);
    switch (symbology) {
    // The names of real symbologies are looked up by key, with the English wording passed along
    // for when no translation has the key.
    case Symbology::qr:
        return translateWithDefault("SymbologyName", QT_TRANSLATE_NOOP("SymbologyName", "symbology.qr"),
                                    "QR Code");
    case Symbology::microQR:
        return translateWithDefault("SymbologyName", QT_TRANSLATE_NOOP("SymbologyName", "symbology.microQR"),
                                    "Micro QR");
    case Symbology::dataMatrix:
        return translateWithDefault(
            "SymbologyName", QT_TRANSLATE_NOOP("SymbologyName", "symbology.dataMatrix"), "Data Matrix");
    case Symbology::aztec:
        return translateWithDefault("SymbologyName", QT_TRANSLATE_NOOP("SymbologyName", "symbology.aztec"),
                                    "Aztec");
    // These two are looked up by their English wording, so an untranslated one already reads
    // correctly without a default.
    case Symbology::manual:
        return QCoreApplication::translate("SymbologyName", "Manual",
                                           "Barcode type of a code typed by hand on the iPhone");
    case Symbology::unknown:
        return QCoreApplication::translate("SymbologyName", "Unknown",
                                           "Barcode type that Vantorel for Linux does not know");
    // Any other symbology shows the core library's own name, untranslated.
    default:
        return QString::fromUtf8(displayName(symbology));
    }
}

} // namespace vantorel
