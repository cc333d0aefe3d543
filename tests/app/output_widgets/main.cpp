// The test program's entry: a QApplication on the test X server, then the tests. Started with
// --own-clipboard it is instead a clipboard owner for the clipboard tests.
#include "ClipboardPeer.h"
#include "support/TestServices.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <string_view>

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--own-clipboard") {
        return vantorel::testing::serveClipboard(argc, argv);
    }
    ::testing::InitGoogleTest(&argc, argv);
    // Without the test X server Qt gets an offscreen screen, so the tests can still be listed
    // (and then skip, or fail under CI).
    const bool x11 =
        vantorel::testing::checkService("x11").outcome == vantorel::testing::ServiceCheck::Outcome::run;
    qputenv("QT_QPA_PLATFORM", x11 ? "xcb" : "offscreen");
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
