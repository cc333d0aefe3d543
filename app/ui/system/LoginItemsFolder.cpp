#include "app/ui/system/LoginItemsFolder.h"

#include "app/runtime/SecureFile.h"
#include "app/runtime/XdgPaths.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

#include <exception>
#include <filesystem>

namespace vantorel {

void openLoginItemsFolder() {
    const std::filesystem::path folder = xdgConfigHome() / "autostart";
    try {
        SecureFile::ensureDirectory(folder);
    } catch (const std::exception&) {
        // The file manager says what is wrong with the folder better than we could.
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

} // namespace vantorel
