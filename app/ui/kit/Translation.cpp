#include "app/ui/kit/Translation.h"

#include <QCoreApplication>

#include <algorithm>
#include <limits>

namespace vantorel {

int countArgument(std::int64_t count) {
    return static_cast<int>(
        std::clamp<std::int64_t>(count, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

QString translateWithDefault(const char* context, const char* key, const char* english) {
    const QString translated = QCoreApplication::translate(context, key);
    return translated == QLatin1String(key) ? QString::fromUtf8(english) : translated;
}

} // namespace vantorel
