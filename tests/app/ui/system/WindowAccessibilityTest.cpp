// What a screen reader takes for a window: only a top-level window, and only the active one;
// the cards and lines inside a window group or separate its controls. (The suite's main reads
// windows as the app does.)
#include "app/ui/system/WindowAccessibility.h"
#include "app/ui/XServer.h"
#include "app/ui/kit/Card.h"
#include "app/ui/kit/Divider.h"
#include "app/ui/kit/StatTile.h"

#include <QAccessible>
#include <QDialog>
#include <QFrame>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vantorel {
namespace {

// The widget must have an accessible interface, as the result is used without a null check. The
// interface belongs to Qt's cache, so nothing is freed here.
QAccessible::Role roleOf(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget)->role();
}

TEST(WindowAccessibilityTest, WindowsReadAsWindowsAndWhatIsInsideThemAsGroupsOrLines) {
    struct Case {
        const char* what;
        std::function<QWidget*(QWidget& window)> make;
        QAccessible::Role role;
    };
    // The last column is the role expected of a child widget. The first five rows must come out as
    // a group or a separator, while the last two show that other kinds of child keep their own
    // role.
    const Case cases[] = {
        {"a card", [](QWidget& window) { return new Card(16, &window); }, QAccessible::Grouping},
        {"a tile, itself a card",
         [](QWidget& window) { return new StatTile(3, "Typed", "checkmark", Qt::red, &window); },
         QAccessible::Grouping},
        {"a plain frame holding controls", [](QWidget& window) { return new QFrame(&window); },
         QAccessible::Grouping},
        {"a divider", [](QWidget& window) { return rowDivider(&window); }, QAccessible::Separator},
        {"a tall divider", [](QWidget& window) { return regionSeparator(QFrame::VLine, &window); },
         QAccessible::Separator},
        // Left as Qt reads them.
        {"a container", [](QWidget& window) { return new QWidget(&window); }, QAccessible::Client},
        {"a text field", [](QWidget& window) { return new QLineEdit(&window); }, QAccessible::EditableText},
    };
    for (const Case& one : cases) {
        // A new window for each case. The widget made is its child, so it is deleted with the
        // window at the end of the round.
        QWidget window;
        EXPECT_EQ(roleOf(one.make(window)), one.role) << one.what;
    }
}

// The role differs from case to case, but the name must be the title in all of them. The popup
// frame reads as a border and the dialog and the menu keep roles of their own, so code that looks
// for windows by role alone would pass these by.
TEST(WindowAccessibilityTest, EveryTopLevelWindowReadsAsAWindowNamedByItsTitle) {
    struct Case {
        const char* what;
        std::function<std::unique_ptr<QWidget>()> make;
        QAccessible::Role role;
    };
    const Case cases[] = {
        {"a plain window", [] { return std::make_unique<QWidget>(); }, QAccessible::Window},
        {"a tab widget, as Settings is", [] { return std::make_unique<QTabWidget>(); }, QAccessible::Window},
        {"a popup panel, as the tray's is", [] { return std::make_unique<QWidget>(nullptr, Qt::Popup); },
         QAccessible::Window},
        {"a frame that is a popup, as a token's editor is",
         [] { return std::make_unique<QFrame>(nullptr, Qt::Popup); }, QAccessible::Border},
        // Left as Qt reads them.
        {"a main window", [] { return std::make_unique<QMainWindow>(); }, QAccessible::Window},
        {"a dialog", [] { return std::make_unique<QDialog>(); }, QAccessible::Dialog},
        {"a menu", [] { return std::make_unique<QMenu>(); }, QAccessible::PopupMenu},
    };
    for (const Case& one : cases) {
        const std::unique_ptr<QWidget> window = one.make();
        // The title is set before the interface is asked for, and the windows are never shown:
        // role and name do not depend on being on screen.
        window->setWindowTitle(QStringLiteral("Settings"));
        QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(window.get());
        EXPECT_EQ(reading->role(), one.role) << one.what;
        EXPECT_EQ(reading->text(QAccessible::Name), "Settings") << one.what;
    }
}

// Needs a real display server, because activation is granted from outside the process and arrives
// later as an event.
TEST(WindowAccessibilityTest, AWindowIsActiveWhileItIsTheActiveWindow) {
    VANTOREL_REQUIRE_X_SERVER();
    QTabWidget settings;
    settings.setWindowTitle(QStringLiteral("Settings"));
    settings.addTab(new QLineEdit, QStringLiteral("General"));
    QWidget other;
    // The cast gives both entries the type QWidget*. Without it the braces would hold a
    // QTabWidget* and a QWidget*, and the loop's list would have no single type.
    for (QWidget* window : {static_cast<QWidget*>(&settings), &other}) {
        window->resize(300, 200);
        window->show();
        // Both windows must be on screen before either is activated. A request for a window not
        // yet mapped could get lost, and the waits below would run out.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // Fetched once and asked again after each change, so the state has to be worked out at the
    // moment of the call and not kept from the first reading.
    QAccessibleInterface* reading = QAccessible::queryAccessibleInterface(&settings);

    settings.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings));
    EXPECT_TRUE(reading->state().active);

    other.activateWindow();
    // Waiting for the other window to become active also means the first one has lost its place,
    // so the state read next is settled.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_FALSE(reading->state().active);
}

} // namespace
} // namespace vantorel
