/*
 * Checks the welcome drawings by their geometry, widget attributes and accessibility state,
 * without painting them.
 */
#include "app/ui/welcome/DirectConnectionIllustration.h"
#include "app/ui/welcome/PermissionSwitchIllustration.h"

#include <QAccessible>
#include <QTest>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// The line runs at half the height from the left edge to the right. In the last case y is 6 + 10 /
// 2 = 11 and x goes from 10 to 10 + 50 = 60.
TEST(WelcomeIllustrationsTest, DottedLineRunsAlongTheMiddle) {
    struct Case {
        QRectF rect;
        QPointF from;
        QPointF to;
    };
    for (const Case& c :
         {Case{{0, 0, 120, 3}, {0, 1.5}, {120, 1.5}}, Case{{0, 0, 120, 40}, {0, 20}, {120, 20}},
          Case{{10, 6, 50, 10}, {10, 11}, {60, 11}}}) {
        const QPainterPath path = dottedLinePath(c.rect);
        // One move and one line make two elements; stopping here keeps the reads below in range.
        ASSERT_EQ(path.elementCount(), 2);
        EXPECT_EQ(QPointF(path.elementAt(0)), c.from);
        EXPECT_EQ(QPointF(path.elementAt(1)), c.to);
    }
}

TEST(WelcomeIllustrationsTest, SwitchKnobSitsAtTheTrailingEnd) {
    PermissionSwitchIllustration leftToRight;
    EXPECT_EQ(leftToRight.width(), 320);
    EXPECT_EQ(leftToRight.knobRect().right(), leftToRight.switchRect().right() - 2);
    // The drawing is 320 wide, so 160 is its middle and the switch lies wholly in the trailing
    // half.
    EXPECT_GT(leftToRight.switchRect().left(), 160);

    PermissionSwitchIllustration rightToLeft;
    // Mirrored, the switch moves to the left half and the knob keeps its gap of 2 from the left
    // end.
    rightToLeft.setLayoutDirection(Qt::RightToLeft);
    EXPECT_LT(rightToLeft.switchRect().right(), 160);
    EXPECT_EQ(rightToLeft.knobRect().left(), rightToLeft.switchRect().left() + 2);
    EXPECT_EQ(rightToLeft.knobRect().width(), 18);
}

TEST(WelcomeIllustrationsTest, DrawingsTakeNoClicksAndAreHiddenFromAccessibility) {
    PermissionSwitchIllustration permission;
    DirectConnectionIllustration connection;
    // The casts give the list one element type, which the loop needs.
    for (QWidget* drawing : {static_cast<QWidget*>(&permission), static_cast<QWidget*>(&connection)}) {
        EXPECT_TRUE(drawing->testAttribute(Qt::WA_TransparentForMouseEvents));
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(drawing);
        ASSERT_NE(accessible, nullptr);
        EXPECT_TRUE(accessible->state().invisible);
        EXPECT_EQ(accessible->childCount(), 0);
    }
    EXPECT_EQ(connection.lineRect().width(), 120);
    EXPECT_EQ(connection.lineRect().height(), 3);
}

} // namespace
} // namespace vantorel
