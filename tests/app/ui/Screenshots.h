#pragma once

// Where a window test writes its picture: the build folder, or screenshots/<variant>/ in it when
// the run is one of the scaled or dark runs (VANTOREL_SCREENSHOT_VARIANT).

#include <QDir>
#include <QString>

namespace vantorel::testing {

inline QString screenshotPath(const QString& name) {
    QDir folder(QStringLiteral(VANTOREL_BINARY_DIR));
    const QString variant = qEnvironmentVariable("VANTOREL_SCREENSHOT_VARIANT");
    if (!variant.isEmpty()) {
        const QString sub = QStringLiteral("screenshots/") + variant;
        folder.mkpath(sub);
        folder.cd(sub);
    }
    return folder.filePath(name);
}

inline QString screenshotPath(const char* name) {
    return screenshotPath(QString::fromUtf8(name));
}

} // namespace vantorel::testing
