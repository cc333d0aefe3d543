// Scroll areas as assistive technology reads them with the app's own reading installed: what they
// hold, in order, and nothing for a number past it, however the scroll bars come and go.

#include "app/ui/system/ScrollAreaAccessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

class ScrollAreaAccessibilityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        content_ = new QWidget;
        area_.resize(200, 100);
        area_.setWidget(content_);
        area_.show();
        setContentHeight(50);
        reading_ = QAccessible::queryAccessibleInterface(&area_);
        ASSERT_NE(reading_, nullptr);
    }

    void setContentHeight(int height) {
        content_->setFixedSize(150, height);
        QApplication::processEvents();
    }

    QObject* objectOf(int index) const {
        QAccessibleInterface* child = reading_->child(index);
        return child != nullptr ? child->object() : nullptr;
    }

    const ScrollAreaAccessibility installed_; // before the area is first read
    QScrollArea area_;
    QWidget* content_ = nullptr;
    QAccessibleInterface* reading_ = nullptr;
};

TEST_F(ScrollAreaAccessibilityTest, ReadsTheViewportAndEachShownScrollBarAndNothingPastThem) {
    EXPECT_EQ(reading_->role(), QAccessible::Client);
    ASSERT_EQ(reading_->childCount(), 1);
    EXPECT_EQ(objectOf(0), area_.viewport());
    EXPECT_EQ(reading_->indexOfChild(reading_->child(0)), 0);

    setContentHeight(500);
    ASSERT_TRUE(area_.verticalScrollBar()->isVisible());
    ASSERT_EQ(reading_->childCount(), 2);
    EXPECT_EQ(objectOf(1), area_.verticalScrollBar()->parentWidget());
    EXPECT_EQ(reading_->indexOfChild(reading_->child(1)), 1);

    // A reader that counted two a moment ago asks for the second after the bar went.
    setContentHeight(50);
    ASSERT_FALSE(area_.verticalScrollBar()->isVisible());
    EXPECT_EQ(reading_->childCount(), 1);
    for (const int index : {1, 2, 1000, -1}) {
        EXPECT_EQ(reading_->child(index), nullptr) << "child " << index;
    }
}

TEST_F(ScrollAreaAccessibilityTest, LeavesItemViewsAndTextEditsToTheirOwnReadings) {
    QListWidget list;
    QPlainTextEdit edit;
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&list)->role(), QAccessible::List);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&edit)->role(), QAccessible::EditableText);
}

} // namespace
} // namespace vantorel
