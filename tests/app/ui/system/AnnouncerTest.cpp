/*
 * Follows the texts an Announcer passes to accessibility, collected by NoticesHeard, before its
 * window shows, while it is visible and around a hide. Each take() is compared with just what was
 * said since the one before. The announcer depends on its parent's visibility: a text said while
 * the window is hidden is dropped and not kept for later.
 */
#include "app/ui/system/Announcer.h"

#include "NoticesHeard.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace vantorel::testing {
namespace {

TEST(Announcer, EveryTextSaidIsHeardOnceAndNothingWhileItsParentIsHidden) {
    NoticesHeard notices;
    QWidget window;
    // The window owns the announcer as its parent and deletes it.
    auto* announcer = new Announcer(&window);
    announcer->say(QStringLiteral("Said before the window shows"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(notices.take(), QStringList()) << "an old text is not repeated when the window shows";

    // The same text twice is two events: "Copied" after each copy.
    for (const char* text : {"Copied", "Copied", "Wrong code — 1 try left"}) {
        announcer->say(QString::fromUtf8(text));
        EXPECT_EQ(notices.take(), QStringList{QString::fromUtf8(text)});
    }
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(announcer);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading->role(), QAccessible::Notification);
    EXPECT_FALSE(reading->state().focusable);
    EXPECT_TRUE(announcer->size().isEmpty()) << "it takes no room on screen";

    window.hide();
    announcer->say(QStringLiteral("Said while hidden"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(notices.take(), QStringList());
    announcer->say(QString());
    EXPECT_EQ(notices.take(), QStringList()) << "nothing to say";
}

} // namespace
} // namespace vantorel::testing
