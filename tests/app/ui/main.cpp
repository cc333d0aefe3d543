// Window tests: a QApplication on the test X server when there is one, else offscreen, in the
// en_US locale with the app's own English translation (its plural forms), as the app runs, with
// the app's readable palette and its readings of windows for assistive technology.
// VANTOREL_TEST_PALETTE=light or dark puts a desktop's palette under it (for screenshots).
#include "TestPalettes.h"
#include "app/ui/kit/ReadablePalette.h"
#include "app/ui/kit/Translation.h"
#include "app/ui/system/WindowAccessibility.h"
#include "support/TestServices.h"

#include <QApplication>
#include <QLocale>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const bool x11 =
        vantorel::testing::checkService("x11").outcome == vantorel::testing::ServiceCheck::Outcome::run;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    }
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QApplication application(argc, argv);
    const QByteArray palette = qgetenv("VANTOREL_TEST_PALETTE");
    if (palette == "dark") {
        QApplication::setPalette(vantorel::testing::darkDesktopPalette());
    } else if (palette == "light") {
        QApplication::setPalette(vantorel::testing::lightDesktopPalette());
    }
    vantorel::ReadablePalette readable;
    const vantorel::Translation translation;
    const vantorel::WindowAccessibility windows;
    return RUN_ALL_TESTS();
}
