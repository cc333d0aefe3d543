/*
 * Checks the flow layout in two stages: first the free functions that work on plain sizes, then
 * the widget layout on real children. flowRows groups sizes into rows, flowSize turns those rows
 * into a total size, and flowPositions takes the sizes and an area and gives a top-left point for
 * each child. The last test expects the same arithmetic from FlowLayout, including after a child
 * is hidden.
 */
#include "app/ui/kit/FlowLayout.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <limits>

namespace vantorel {
namespace {

// An infinite limit that no row's width can exceed, so everything stays in one row.
constexpr double open = std::numeric_limits<double>::infinity();

// Drops each row's width and height, so the cases compare the grouping alone.
std::vector<std::vector<int>> indicesOf(const std::vector<FlowRow>& rows) {
    std::vector<std::vector<int>> indices;
    for (const FlowRow& row : rows) {
        indices.push_back(row.indices);
    }
    return indices;
}

TEST(FlowRowsTest, BreaksRowsLikeWords) {
    struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        double maxWidth;
        std::vector<std::vector<int>> rows;
    };
    const std::vector<QSizeF> three(3, QSizeF(50, 20));
    const Case cases[] = {
        {"none", {}, 100, {}},
        {"openWidthIsOneRow", three, open, {{0, 1, 2}}},
        {"exactFitStaysInRow", three, 106, {{0, 1}, {2}}},
        {"onePastBreaks", three, 105.9, {{0}, {1}, {2}}},
        {"zeroWidthOnePerRow", three, 0, {{0}, {1}, {2}}},
        {"wideChildAloneThenOthersFollow", {{300, 10}, {40, 10}, {40, 10}}, 100, {{0}, {1, 2}}},
        {"wideChildAfterOthersStartsRow", {{40, 10}, {300, 10}, {40, 10}}, 100, {{0}, {1}, {2}}},
    };
    for (const Case& c : cases) {
        // With spacing 6, two 50-wide children need 50 + 6 + 50 = 106: a limit of 106 keeps them
        // together, 105.9 parts them.
        EXPECT_EQ(indicesOf(flowRows(c.sizes, c.maxWidth, 6)), c.rows) << c.name;
    }
}

TEST(FlowRowsTest, RowWidthCountsSpacingBetweenNeighboursAndHeightIsTallest) {
    const auto rows = flowRows({{50, 10}, {50, 30}, {20, 12}}, 106, 6);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].width, 106);
    EXPECT_EQ(rows[0].height, 30);
    EXPECT_EQ(rows[1].width, 20);
    EXPECT_EQ(rows[1].height, 12);
}

TEST(FlowSizeTest, ProposedWidthWinsAndLineSpacingOnlyBetweenRows) {
    EXPECT_EQ(flowSize({}, std::nullopt, 6), QSizeF(0, 0));
    // A proposed width is kept even with no rows to fill it.
    EXPECT_EQ(flowSize({}, 80.0, 6), QSizeF(80, 0));
    const auto rows = flowRows({{50, 10}, {50, 30}, {20, 12}}, 106, 6);
    EXPECT_EQ(flowSize(rows, 300.0, 6), QSizeF(300, 30 + 6 + 12));
    // With no proposal the widest row decides: 106, not 20.
    EXPECT_EQ(flowSize(rows, std::nullopt, 6), QSizeF(106, 48));
}

TEST(FlowPositionsTest, CentresChildrenInTheirRow) {
    const std::vector<QSizeF> sizes{{50, 10}, {50, 30}, {20, 12}};
    // Spacing 6 and line spacing 4 differ, so swapping them would fail the checks below.
    const auto positions = flowPositions(sizes, QRectF(5, 7, 106, 100), 6, 4);
    ASSERT_EQ(positions.size(), 3u);
    EXPECT_EQ(positions[0], QPointF(5, 7 + 10)); // 10 below the top of a 30-high row
    EXPECT_EQ(positions[1], QPointF(5 + 56, 7));
    EXPECT_EQ(positions[2], QPointF(5, 7 + 30 + 4));
}

TEST(FlowLayoutTest, PlacesWidgetsAndReportsHeightForWidth) {
    QWidget container;
    auto* layout = new FlowLayout(6, 6, &container);
    std::vector<QWidget*> chips;
    for (int i = 0; i < 3; ++i) {
        auto* chip = new QWidget;
        chip->setFixedSize(50, 20);
        layout->addWidget(chip);
        chips.push_back(chip);
    }
    // All in one row: 3 × 50 + 2 × 6 = 162.
    EXPECT_EQ(layout->sizeHint(), QSize(162, 20));
    // The third chip would need 162, so it wraps: 20 + 6 + 20 = 46.
    EXPECT_EQ(layout->heightForWidth(106), 46);
    layout->setGeometry(QRect(0, 0, 106, 46));
    EXPECT_EQ(chips[0]->geometry(), QRect(0, 0, 50, 20));
    EXPECT_EQ(chips[1]->geometry(), QRect(56, 0, 50, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(0, 26, 50, 20));

    // A hidden chip leaves no gap: the next one moves up into its place.
    container.show();
    chips[1]->hide();
    // The two chips left need exactly 106, so one row of 20 holds them.
    EXPECT_EQ(layout->heightForWidth(106), 20);
    layout->setGeometry(QRect(0, 0, 106, 20));
    EXPECT_EQ(chips[2]->geometry(), QRect(56, 0, 50, 20));
}

} // namespace
} // namespace vantorel
