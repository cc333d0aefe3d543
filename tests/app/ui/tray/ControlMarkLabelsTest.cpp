// The names in the marks of control characters ("TAB", "GS") read at one size in every window:
// the heads-up drew them 7-8 px tall at 1x, the tray, the overview and the log 6 px.
#include "app/output/widgets/ControlMarks.h"
#include "app/output/widgets/HUDMessageLabel.h"
#include "app/ui/kit/CodeText.h"
#include "app/ui/log/LogView.h"
#include "app/ui/log/LogViewModel.h"
#include "app/ui/log/TextClipboard.h"
#include "app/ui/tray/MenuBarView.h"

#include "app/controller/controller/ControllerFixture.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QImage>
#include <QPainter>
#include <QTableView>

#include <gtest/gtest.h>

#include <climits>

namespace vantorel {
namespace {

class NoClipboard final : public TextClipboard {
  public:
    void setText(const QString&) override {}
};

// The height in pixels of the name inside the mark of the group separator in "00␝00", drawn in
// `font` at `scale`; -1 where the font draws the picture itself.
int nameHeight(const QFont& font, int scale) {
    const QString text = QStringLiteral("00\u241D00");
    if (!ControlMarks::needed(font, text)) {
        return -1;
    }
    const QFontMetricsF metrics(font);
    const QSizeF size(ControlMarks::width(font, text) + 8, metrics.height() + 8);
    QImage image((size * scale).toSize(), QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        ControlMarks::draw(painter, QRectF(QPointF(4, 4), size - QSizeF(8, 8)), font, text, Qt::black);
    }
    const auto at = [scale](qreal x) { return static_cast<int>(std::lround(x * scale)); };
    const qreal markLeft = 4 + metrics.horizontalAdvance(QStringLiteral("00"));
    const qreal markRight = 4 + ControlMarks::width(font, QStringLiteral("00\u241D"));
    // Rows with ink between the mark's outlines, below its top edge and above its bottom one.
    const auto inkRows = [&](int left, int right, int top, int bottom) {
        int first = INT_MAX, last = -1;
        for (int y = std::max(top, 0); y < std::min(bottom, image.height()); ++y) {
            for (int x = left; x < right; ++x) {
                if (qGray(image.pixel(x, y)) < 160) {
                    first = std::min(first, y), last = std::max(last, y);
                }
            }
        }
        return std::pair{first, last};
    };
    const auto [boxTop, boxBottom] = inkRows(at(markLeft) + scale, at(markRight) - scale, 0, image.height());
    const auto [top, bottom] =
        inkRows(at(markLeft + 3), at(markRight - 3), boxTop + scale, boxBottom - scale + 1);
    return bottom < 0 ? 0 : bottom - top + 1;
}

class ControlMarkLabelsTest : public testing::ControllerFixture {};

TEST_F(ControlMarkLabelsTest, NamesInMarksReadAtOneSizeInEveryWindow) {
    controller().setAccessibilityTrusted(true);
    addLogEntry("0950\x1d"
                "10ABC",
                1'773'480'000.0);

    HUDMessageLabel heads;
    heads.setMessage("0950\u241D10ABC \u2192 TextEdit", "0950\u241D10ABC");
    ASSERT_TRUE(heads.codeRange());

    MenuBarView tray(controller(), {}, std::make_shared<NoClipboard>());
    ASSERT_EQ(tray.recentRows().size(), 1u);
    auto* trayCode = tray.recentRows()[0]->findChild<CodeText*>();
    ASSERT_NE(trayCode, nullptr);

    // The overview's recent scans show their codes as the tray's rows do, selectable.
    const CodeText overviewCode("0950\x1d"
                                "10ABC",
                                TextStyle::callout, true);

    LogView log(controller(), std::make_shared<NoClipboard>());
    QAbstractItemModel* rows = log.table()->model();
    ASSERT_GT(rows->rowCount(), 0);
    const QVariant logFont =
        rows->data(rows->index(0, static_cast<int>(LogViewModel::Column::code)), Qt::FontRole);
    ASSERT_TRUE(logFont.canConvert<QFont>());

    const struct {
        const char* window;
        QFont font;
    } windows[] = {
        {"heads-up", heads.codeRange()->format.font().resolve(heads.font())},
        {"tray", trayCode->font()},
        {"overview", overviewCode.font()},
        {"log", logFont.value<QFont>()},
    };
    for (const int scale : {1, 2}) {
        int headsUp = -1;
        for (const auto& shown : windows) {
            SCOPED_TRACE(std::string(shown.window) + " at " + std::to_string(scale) + "x");
            const int height = nameHeight(shown.font, scale);
            if (height < 0) {
                continue; // the font draws the picture itself
            }
            if (headsUp < 0) {
                headsUp = height;
                // Capitals of 7-8 px at 1x read; 6 px hardly did.
                EXPECT_GE(height, 7 * scale);
                EXPECT_LE(height, 9 * scale);
            }
            EXPECT_EQ(height, headsUp) << "as in the heads-up";
        }
    }
}

} // namespace
} // namespace vantorel
