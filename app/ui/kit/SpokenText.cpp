/*
 * Joins a title and a message for speech; if one is empty, the other is returned alone.
 */
#include "app/ui/kit/SpokenText.h"

namespace vantorel {

QString spokenText(const QString& title, const QString& message) {
    if (message.isEmpty()) {
        return title;
    }
    if (title.isEmpty()) {
        return message;
    }
    // back() needs a non-empty title, which the check above ensures.
    const bool ended = QStringLiteral(".?!…").contains(title.back());
    return (ended ? title : title + QLatin1Char('.')) + QLatin1Char(' ') + message;
}

} // namespace vantorel
