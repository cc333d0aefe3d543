/*
 * Puts text on the desktop clipboard through a fresh QMimeData, so no format of the earlier
 * content remains.
 */
#include "app/ui/log/TextClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

namespace vantorel {

void SystemTextClipboard::setText(const QString& text) {
    auto data = std::make_unique<QMimeData>();
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data.release()); // the clipboard owns it
}

} // namespace vantorel
