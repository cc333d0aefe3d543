// The receiver: one per user session, living in the tray once its window is closed.

#include "app/desktop/DesktopBackend.h"
#include "app/runtime/XdgPaths.h"
#include "app/ui/app/AppDelegate.h"
#include "app/ui/app/CommandLine.h"
#include "app/ui/app/GraphicalSession.h"
#include "app/ui/app/SingleInstance.h"
#include "app/ui/kit/Translation.h"
#include "app/ui/system/ComboBoxAccessibility.h"
#include "app/ui/system/ItemViewAccessibility.h"
#include "app/ui/system/ScrollAreaAccessibility.h"
#include "app/ui/system/WindowAccessibility.h"
#include "protocol/support/ProtocolLog.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

namespace {

// Encodes for the locale, as the terminal expects. The temporary byte array lives until fputs
// returns, so the pointer into it stays valid.
void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

} // namespace

int main(int argc, char* argv[]) {
    // Decoded by hand, because no QApplication exists yet to supply its arguments.
    QStringList raw;
    for (int index = 0; index < argc; ++index) {
        raw.append(QString::fromLocal8Bit(argv[index]));
    }
    // Before Qt, which aborts without a display: help and version answer whatever else is there.
    const vantorel::CommandLine::Request request = vantorel::CommandLine::request(raw);
    // A refusal counts only for a run, so help and version still answer beside a bad argument.
    // Status 2 keeps a bad command line apart from the EXIT_FAILURE of the later checks.
    if (const QString refusal = vantorel::CommandLine::refusal(raw);
        request == vantorel::CommandLine::Request::run && !refusal.isEmpty()) {
        print(stderr, refusal + QLatin1Char('\n'));
        return 2;
    }
    switch (request) {
    case vantorel::CommandLine::Request::help:
        print(stdout, vantorel::CommandLine::usage());
        return EXIT_SUCCESS;
    case vantorel::CommandLine::Request::version:
        print(stdout, vantorel::CommandLine::version(QStringLiteral(VANTOREL_VERSION)));
        return EXIT_SUCCESS;
    case vantorel::CommandLine::Request::run:
        break;
    }
    // The whole app logs under one identifier, the protocol module's records included.
    vantorel::setProtocolLogSubsystem(vantorel::appIdentifier);

    // Stands before QApplication, whose constructor picks the platform plugin.
    vantorel::DesktopBackend::keepWindowsOnX11();
    // Qt would abort without a display, telling the user to reinstall.
    if (const QString refusal = vantorel::GraphicalSession::refusal(raw); !refusal.isEmpty()) {
        print(stderr, refusal + QLatin1Char('\n'));
        return EXIT_FAILURE;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName("Vantorel");
    QApplication::setOrganizationDomain("uzuvazi.dev");
    QApplication::setDesktopFileName("dev.uzuvazi.vidurido.mac");
    QApplication::setApplicationVersion(VANTOREL_VERSION);
    // These objects last until main returns. Declared after `app`, they are destroyed before it,
    // so they never outlive the application object.
    const vantorel::Translation translation;
    const vantorel::ScrollAreaAccessibility scrollAreas;
    const vantorel::ItemViewAccessibility itemViews;
    const vantorel::WindowAccessibility windows;
    const vantorel::ComboBoxAccessibility comboBoxes;

    // Claimed before the delegate is built, so a second process leaves without starting the app's
    // own work.
    vantorel::SingleInstance instance;
    switch (instance.claim()) {
    case vantorel::SingleInstance::Claim::another:
        // Success here means the other instance took the request. If it does not answer, this
        // process still gives up rather than run beside it.
        if (vantorel::SingleInstance::activateOther()) {
            return EXIT_SUCCESS;
        }
        std::fputs("vantorel: another instance holds the session's name but does not answer\n", stderr);
        return EXIT_FAILURE;
    case vantorel::SingleInstance::Claim::noBus:
        // Without a bus the check cannot be made, so the app warns and starts anyway.
        std::fputs("vantorel: no session bus; cannot make sure this is the only instance\n", stderr);
        break;
    case vantorel::SingleInstance::Claim::first:
        break;
    }

    vantorel::AppDelegate delegate;
    // The delegate is the connection's context object and is destroyed before `instance`, so the
    // captured reference cannot dangle. Connecting before the launch call means a request that
    // arrives early finds its receiver.
    QObject::connect(&instance, &vantorel::SingleInstance::activateRequested, &delegate,
                     [&delegate] { delegate.reopen(); });
    delegate.willFinishLaunching();
    const int status = QApplication::exec();
    // Runs once the event loop has ended but while every local above is still alive.
    delegate.willTerminate();
    return status;
}
