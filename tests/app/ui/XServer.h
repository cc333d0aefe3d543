#pragma once

// For window tests that need the X server's own keyboard, mouse or windows, not Qt's offscreen
// platform.

#include "support/TestServices.h"

#include <QGuiApplication>

// At the top of a test body or SetUp(): goes on only on the test X server.
#define VANTOREL_REQUIRE_X_SERVER()                                                                          \
    do {                                                                                                     \
        VANTOREL_REQUIRE_SERVICE("x11");                                                                     \
        if (QGuiApplication::platformName() != QLatin1String("xcb")) {                                       \
            GTEST_SKIP() << "needs the X server";                                                            \
        }                                                                                                    \
    } while (false)
