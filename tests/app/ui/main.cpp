// Window tests: a QApplication on the test X server when there is one, else offscreen, in the
// en_US locale so the texts are the English source strings.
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
    return RUN_ALL_TESTS();
}
