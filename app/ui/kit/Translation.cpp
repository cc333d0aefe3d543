/*
 * Loads the app's English translation for as long as a Translation object lives, and offers
 * helpers for counted and keyed texts.
 */
#include "app/ui/kit/Translation.h"

#include <QCoreApplication>
#include <QTranslator>

#include <algorithm>
#include <limits>

namespace vantorel {

// The texts are English in every locale, so their English plural forms apply in every locale.
Translation::Translation() {
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QStringLiteral(":/translations/vantorel_en.qm")) &&
        QCoreApplication::installTranslator(translator.get())) {
        // Kept only when both loading and installing worked, so the destructor removes nothing
        // that was not installed.
        translator_ = std::move(translator);
    }
}

Translation::~Translation() {
    if (translator_) {
        QCoreApplication::removeTranslator(translator_.get());
    }
}

int countArgument(std::int64_t count) {
    return static_cast<int>(
        std::clamp<std::int64_t>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString translateWithDefault(const char* context, const char* key, const char* english) {
    const QString translated = QCoreApplication::translate(context, key);
    // Qt hands back the key itself when it finds no translation, which is how a missing one is
    // told.
    return translated == QLatin1String(key) ? QString::fromUtf8(english) : translated;
}

} // namespace vantorel
