// The receiver: one per user session, living in the tray once its window is closed.

#include "app/ui/app/AppDelegate.h"
#include "app/ui/app/SingleInstance.h"
#include "app/ui/app/WaylandServices.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[]) {
    vantorel::WaylandServices::keepWindowsOnX11();
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantorel");
    QApplication::setOrganizationDomain("uzuvazi.dev");
    QApplication::setDesktopFileName("dev.uzuvazi.vidurido.mac");
    QApplication::setApplicationVersion(VANTOREL_VERSION);

    vantorel::SingleInstance instance;
    switch (instance.claim()) {
    case vantorel::SingleInstance::Claim::another:
        if (vantorel::SingleInstance::activateOther()) {
            return EXIT_SUCCESS;
        }
        std::fputs("vantorel: another instance holds the session's name but does not answer\n", stderr);
        return EXIT_FAILURE;
    case vantorel::SingleInstance::Claim::noBus:
        std::fputs("vantorel: no session bus; cannot make sure this is the only instance\n", stderr);
        break;
    case vantorel::SingleInstance::Claim::first:
        break;
    }

    vantorel::AppDelegate delegate;
    QObject::connect(&instance, &vantorel::SingleInstance::activateRequested, &delegate,
                     [&delegate] { delegate.reopen(); });
    delegate.willFinishLaunching();
    const int status = QApplication::exec();
    delegate.willTerminate();
    return status;
}
