#include "app/ui/kit/ScreenCaptureExclusion.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace vantorel {
namespace {

// Remembers each window's sharing type, and every change, like the window server would.
class RecordingSharing final : public WindowSharing {
  public:
    WindowSharingType sharingType(const QWidget& window) const override {
        // Looking up with find() adds no entry, so a test can tell from an empty map that nothing
        // was written. A window without an entry reads as readOnly.
        const auto found = types.find(&window);
        return found == types.end() ? WindowSharingType::readOnly : found->second;
    }
    void setSharingType(QWidget& window, WindowSharingType type) override { types[&window] = type; }

    std::map<const QWidget*, WindowSharingType> types;
};

class CaptureExclusionTest : public ::testing::Test {
  protected:
    RecordingSharing sharing;
    CaptureExclusionState state{sharing};
    QWidget a;
    QWidget b;
};

TEST_F(CaptureExclusionTest, GivesTheWindowItsOwnEarlierValueBack) {
    // With none as the earlier value, the window must stay excluded after the content has left it.
    for (const auto before :
         {WindowSharingType::readWrite, WindowSharingType::none, WindowSharingType::readOnly}) {
        sharing.types[&a] = before;
        state.movedToWindow(&a);
        EXPECT_EQ(sharing.types[&a], WindowSharingType::none);
        state.movedToWindow(nullptr);
        EXPECT_EQ(sharing.types[&a], before);
        EXPECT_EQ(state.excludedWindow(), nullptr);
    }
}

TEST_F(CaptureExclusionTest, MovingStraightToAnotherWindowRestoresTheFirst) {
    sharing.types[&a] = WindowSharingType::readWrite;
    state.movedToWindow(&a);
    state.movedToWindow(&b);
    EXPECT_EQ(sharing.types[&a], WindowSharingType::readWrite);
    EXPECT_EQ(sharing.types[&b], WindowSharingType::none);
    // The saved value now belongs to the second window, which had no entry and so read as
    // readOnly.
    EXPECT_EQ(state.previous(), WindowSharingType::readOnly);
    state.removed();
    EXPECT_EQ(sharing.types[&b], WindowSharingType::readOnly);
}

TEST_F(CaptureExclusionTest, ToldTwiceItKeepsTheValueSavedFirst) {
    sharing.types[&a] = WindowSharingType::readWrite;
    state.movedToWindow(&a);
    // By now the window reads none. Saving that as the earlier value would lose readWrite and
    // leave the window excluded for good.
    state.movedToWindow(&a);
    state.removed();
    EXPECT_EQ(sharing.types[&a], WindowSharingType::readWrite);
}

TEST_F(CaptureExclusionTest, AWindowGoneFirstIsSimplyForgotten) {
    auto window = std::make_unique<QWidget>();
    state.movedToWindow(window.get());
    // Once the map is empty and the window deleted, a write by removed() would put an entry back,
    // and the check below would see it.
    sharing.types.clear();
    window.reset();
    state.removed();
    EXPECT_TRUE(sharing.types.empty());
    EXPECT_EQ(state.excludedWindow(), nullptr);
}

TEST(ScreenCaptureExclusionTest, FollowsItsWindowAndRestoresWhenItGoes) {
    auto sharing = std::make_shared<RecordingSharing>();
    QWidget sheet;
    QWidget other;
    sharing->types[&sheet] = WindowSharingType::readWrite;
    auto* content = new QWidget(&sheet);
    // The exclusion sits on a child widget, yet it is the sheet, the child's window, whose type
    // changes.
    auto* exclusion = new ScreenCaptureExclusion(content, sharing);
    EXPECT_EQ(sharing->types[&sheet], WindowSharingType::none);

    // A new parent in another window counts as a move: the sheet is restored and the other window
    // excluded, with no call from the test.
    exclusion->setParent(&other);
    EXPECT_EQ(sharing->types[&sheet], WindowSharingType::readWrite);
    EXPECT_EQ(sharing->types[&other], WindowSharingType::none);

    delete exclusion;
    EXPECT_EQ(sharing->types[&other], WindowSharingType::readOnly);
}

TEST(ScreenCaptureExclusionTest, LiveLayerKeepsTheValueOnTheWindow) {
    LiveWindowSharing live;
    QWidget window;
    EXPECT_EQ(live.sharingType(window), WindowSharingType::readOnly);
    {
        // The inner scope destroys the exclusion while its window still exists, so the restored
        // value can be read afterwards.
        ScreenCaptureExclusion exclusion(&window);
        EXPECT_EQ(live.sharingType(window), WindowSharingType::none);
    }
    EXPECT_EQ(live.sharingType(window), WindowSharingType::readOnly);
}

} // namespace
} // namespace vantorel
