// Each shared component built offscreen: the text and symbol it shows.
#include "app/history/LogEntry.h"
#include "app/output/VisibleCode.h"
#include "app/output/widgets/ControlMarks.h"
#include "app/output/widgets/HUDMessageLabel.h"
#include "app/ui/kit/AccentLinkButton.h"
#include "app/ui/kit/AppAssets.h"
#include "app/ui/kit/CodeText.h"
#include "app/ui/kit/ConnectionDot.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/NumberedStep.h"
#include "app/ui/kit/OverviewStateTexts.h"
#include "app/ui/kit/ResultLabel.h"
#include "app/ui/kit/SectionHeader.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/StatTile.h"
#include "app/ui/kit/StatusBadge.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TintedIconLabel.h"
#include "app/ui/kit/WindowAccessor.h"
#include "app/ui/welcome/WelcomePresenter.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace vantorel {
namespace {

TEST(CodeTextTest, ShowsInvisibleCharactersOnOneLine) {
    // Tab and carriage return become their one-character control pictures, while the zero width
    // space is spelled out as its code point between angle brackets. The escape takes exactly four
    // hex digits, so the D after 200B is a letter of the code.
    CodeText code("A\tB\rC\u200BD");
    EXPECT_EQ(code.visibleText(), QString::fromUtf8("A\u2409B\u240DC\u27E8U+200B\u27E9D"));
    EXPECT_EQ(code.textFormat(), Qt::PlainText);
    EXPECT_FALSE(code.wordWrap());
    EXPECT_FALSE(code.isSelectable());
    EXPECT_TRUE(CodeText("x", TextStyle::body, true).isSelectable());
}

TEST(CodeTextTest, ALongCodeKeepsItsStartAndEnd) {
    const std::string long_code = "START" + std::string(200, '0') + "END";
    CodeText code(long_code);
    // Qt holds back the resize event of a hidden widget, so the label is shown first and each
    // later resize reaches it at once.
    code.show();
    code.resize(code.fontMetrics().horizontalAdvance(QString(30, QChar('0'))), code.sizeHint().height());
    const QString shown = code.text();
    EXPECT_TRUE(shown.startsWith("START")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("END")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // The width is that of 30 zeros. One character more is allowed because the ellipsis and the
    // letters need not be as wide as a zero.
    EXPECT_LE(shown.size(), 31);
    // The size hint has to come from the whole code and not from the cut text, and cutting must
    // not lose the code the label holds.
    code.resize(code.sizeHint());
    EXPECT_EQ(code.text(), code.visibleText());
}

// Which pixels of `image` are ink: those that stand out from its most common colour.
std::vector<std::vector<bool>> inkOf(const QImage& image) {
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    // The image needs at least one pixel, or the map has no element to read. When two colours are
    // equally common, the lower value wins, as the map is ordered and max_element keeps the first.
    const QRgb background = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                return a.second < b.second;
                            })->first;
    std::vector<std::vector<bool>> ink(image.height(), std::vector<bool>(image.width()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Only a contrast above 2 counts as ink, which leaves out shades close to the
            // background such as the faint edge of a smoothed stroke.
            ink[y][x] = contrastRatio(QColor::fromRgb(image.pixel(x, y)), QColor::fromRgb(background)) > 2;
        }
    }
    return ink;
}

// Whether the ink of `shape` (cropped to its ink) appears anywhere in `ink`, pixel for pixel.
bool contains(const std::vector<std::vector<bool>>& ink, const std::vector<std::vector<bool>>& shape) {
    // The first ink pixel replaces all four start values. Ink in rows 3 to 7 and columns 2 to 5,
    // for example, gives a shape 5 high and 4 wide.
    int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
    for (int y = 0; y < static_cast<int>(shape.size()); ++y) {
        for (int x = 0; x < static_cast<int>(shape[y].size()); ++x) {
            if (shape[y][x]) {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
        }
    }
    // A shape without ink leaves bottom at -1 and counts as not found, since it has no edges to
    // crop to. The second test guards the read of ink[0] below.
    if (bottom < 0 || ink.empty()) {
        return false;
    }
    const int height = bottom - top + 1, width = right - left + 1;
    // The last row where the shape fits is tried too: 10 rows and a height of 4 give y from 0 to
    // 6. A shape larger than the ink gives no place at all.
    for (int y = 0; y + height <= static_cast<int>(ink.size()); ++y) {
        for (int x = 0; x + width <= static_cast<int>(ink[0].size()); ++x) {
            bool same = true;
            for (int dy = 0; same && dy < height; ++dy) {
                for (int dx = 0; same && dx < width; ++dx) {
                    // Blank pixels are compared as well as ink, so a box with a name inside it
                    // does not match an empty one. The first difference ends both inner loops.
                    same = ink[y + dy][x + dx] == shape[top + dy][left + dx];
                }
            }
            if (same) {
                return true;
            }
        }
    }
    return false;
}

// A code's text drawn plainly in `font`, as a label would.
QImage drawnPlainly(const QString& text, const QFont& font) {
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // drawText takes the baseline at this point, not the top, so the ascent is added: with an
    // ascent of 12 the baseline is at y = 16.
    painter.drawText(QPoint(4, 4 + metrics.ascent()), text);
    return image;
}

// GS1 codes carry the group separator, and a Tab is common: fonts of a plain desktop have no
// glyph for their control pictures and drew an empty box in the log, the recent scans, the tray,
// the heads-up and the welcome window's try-it line.
TEST(ControlMarksTest, ControlCharactersNeverShowAnEmptyBox) {
    // The literal ends after \x1d because a hex escape takes in each hex digit that follows, and
    // 10ABC would become part of it. The code holds one Tab and one group separator, the two
    // pictures searched for below.
    const std::string scanned = "(01)0950\t1101\x1d"
                                "10ABC";
    const QString visible = QString::fromStdString(visibleCode(scanned));
    QFont plain = QApplication::font();
    plain.setStyleStrategy(QFont::NoAntialias); // pixel for pixel comparable drawings

    CodeText code(scanned);
    code.setFont(plain);
    code.resize(code.sizeHint());

    HUDMessageLabel heads;
    heads.setFont(plain);
    heads.setMessage(visible.toStdString() + " → TextEdit", visible.toStdString());

    const TryItResult works = tryItResult(scanned, true);
    TintedIconLabel tryIt(works.text, works.symbol, Qt::black, plain);
    tryIt.titleLabel()->setWordWrap(true);
    tryIt.resize(360, tryIt.heightForWidth(360));

    struct Case {
        const char* name;
        QWidget* widget;
        QString shown;    // the text the widget holds
        QString expected; // all of it, uncut
        QFont font;       // the pictures' font
    };
    // The heads-up can give the code a format of its own. What that format's font leaves unset is
    // filled in from the label's font, so the search below looks for the box of the font that
    // draws the code.
    const QFont headsCode =
        heads.codeRange() ? heads.codeRange()->format.font().resolve(heads.font()) : heads.font();
    const Case cases[] = {
        {"code in the log, the recent scans and the tray", &code, code.text(), visible, code.font()},
        {"heads-up", &heads, heads.shownText(), visible + QStringLiteral(" → TextEdit"), headsCode},
        {"try-it line", &tryIt, tryIt.title(), works.text, plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.widget->show();
        QApplication::processEvents();
        // A cut text could leave a picture out, and the missing box would then prove nothing.
        EXPECT_EQ(c.shown, c.expected) << "the whole code fits";
        const auto shown = inkOf(c.widget->grab().toImage());
        int lacking = 0;
        for (const char32_t picture : {U'\u2409', U'\u241D'}) {
            SCOPED_TRACE(ControlMarks::name(picture).toStdString());
            if (QFontMetrics(c.font).inFontUcs4(picture)) {
                continue; // the font draws the picture itself
            }
            // Counted for the check on needed after this loop, which must say yes exactly when the
            // font lacks at least one of the two pictures.
            ++lacking;
            // The font's drawing of a character it lacks, found in the plain drawing of the code
            // and not in what the widget shows.
            const auto box = inkOf(drawnPlainly(QString::fromUcs4(&picture, 1), c.font));
            // This is the control: the box has to be found where the font draws it unaided, or its
            // absence from the widget would say nothing.
            ASSERT_TRUE(contains(inkOf(drawnPlainly(visible, c.font)), box));
            EXPECT_FALSE(contains(shown, box));
        }
        EXPECT_EQ(ControlMarks::needed(c.font, visible), lacking > 0);
    }
    EXPECT_EQ(ControlMarks::name(U'\u2409'), QStringLiteral("TAB"));
    EXPECT_EQ(ControlMarks::name(U'\u241D'), QStringLiteral("GS"));
    EXPECT_EQ(ControlMarks::name(U'A'), QString());

    // Cut in the middle, the marks still count towards the width.
    code.resize(code.sizeHint().width() * 2 / 3, code.height());
    EXPECT_TRUE(code.text().startsWith(QStringLiteral("(01)"))) << code.text().toStdString();
    EXPECT_TRUE(code.text().endsWith(QStringLiteral("ABC"))) << code.text().toStdString();
    EXPECT_LE(ControlMarks::width(plain, code.text()), code.contentsRect().width());
}

// The first and last rows of `ink` with ink in columns [left, right) and rows [top, bottom).
std::pair<int, int> inkRows(const std::vector<std::vector<bool>>& ink, int left, int right, int top = 0,
                            int bottom = INT_MAX) {
    // Without ink the pair stays {INT_MAX, -1}, so a caller checks that the second value is not
    // negative before it relies on the first.
    int first = INT_MAX, last = -1;
    for (int y = std::max(top, 0); y < std::min<int>(bottom, static_cast<int>(ink.size())); ++y) {
        for (int x = std::max(left, 0); x < std::min<int>(right, static_cast<int>(ink[y].size())); ++x) {
            if (ink[y][x]) {
                first = std::min(first, y), last = std::max(last, y);
            }
        }
    }
    return {first, last};
}

// A mark stood about 5 px above the digits' middle at twice the scale, and its name was 5 px
// tall beside 9 px digits at 1x.
TEST(ControlMarksTest, AMarkSitsOnTheMiddleOfTheTextAndItsNameReads) {
    const QString text = QStringLiteral("00\u241D00");
    for (const QFont& font :
         {QApplication::font(), monospacedFont(TextStyle::body), monospacedFont(TextStyle::title2)}) {
        if (!ControlMarks::needed(font, text)) {
            continue; // the font draws the picture itself
        }
        for (const int scale : {1, 2}) {
            SCOPED_TRACE(font.toString().toStdString() + " at " + std::to_string(scale) + "x");
            const QFontMetricsF metrics(font);
            const QSizeF size(ControlMarks::width(font, text) + 8, metrics.height() + 8);
            QImage image((size * scale).toSize(), QImage::Format_RGB32);
            // With the ratio set before the painter opens, drawing keeps to logical coordinates.
            // inkOf still reads real pixels, which is why positions go through at below.
            image.setDevicePixelRatio(scale);
            image.fill(Qt::white);
            {
                QPainter painter(&image);
                ControlMarks::draw(painter, QRectF(QPointF(4, 4), size - QSizeF(8, 8)), font, text,
                                   Qt::black);
            }
            const auto ink = inkOf(image);
            // Turns a logical position into a pixel column: 12.4 at twice the scale is 24.8 and
            // rounds to 25.
            const auto at = [scale](qreal x) { return static_cast<int>(std::lround(x * scale)); };
            const qreal digitsEnd = 4 + metrics.horizontalAdvance(QStringLiteral("00"));
            const qreal markEnd = 4 + ControlMarks::width(font, QStringLiteral("00\u241D"));
            // The ranges stop one logical pixel short of where digits and mark meet, which keeps
            // the edge of the one from counting as ink of the other.
            const auto [digitTop, digitBottom] = inkRows(ink, 0, at(digitsEnd) - scale);
            const auto [markTop, markBottom] = inkRows(ink, at(digitsEnd) + scale, at(markEnd) - scale);
            ASSERT_GE(digitBottom, 0);
            ASSERT_GE(markBottom, 0);
            // Top plus bottom is twice the middle, which avoids halves. Digits in rows 8 to 16 and
            // a mark in rows 7 to 19 give 24 and 26: the middles are one pixel apart, the most
            // allowed at 1x.
            EXPECT_LE(std::abs((markTop + markBottom) - (digitTop + digitBottom)), 2 * scale)
                << "digits " << digitTop << "-" << digitBottom << ", mark " << markTop << "-" << markBottom;
            // The name, inside the box's outline.
            const auto [nameTop, nameBottom] =
                inkRows(ink, at(digitsEnd + 3), at(markEnd - 3), markTop + scale, markBottom - scale + 1);
            // The name must reach 70 percent of the digits' height: beside digits 9 rows high it
            // needs 7, as 6 is below 6.3. If no ink is found, the difference is negative and the
            // check fails.
            EXPECT_GE(nameBottom - nameTop + 1, (digitBottom - digitTop + 1) * 0.7)
                << "name " << nameTop << "-" << nameBottom << ", digits " << digitTop << "-" << digitBottom;
        }
    }
}

TEST(ConnectionDotTest, GreenOnlyWhileConnected) {
    ConnectionDot dot;
    EXPECT_EQ(dot.size(), QSize(8, 8));
    // A new dot counts as not connected. The expected colours come from its own palette, so they
    // follow a light or dark desktop.
    EXPECT_EQ(dot.fillColour(), tertiaryText(dot.palette()));
    dot.setConnected(true);
    EXPECT_EQ(dot.fillColour(), symbolTint(connectedGreen(), dot.palette()));
}

TEST(ResultLabelTest, SymbolAndColourFollowTheResult) {
    struct Case {
        AckResult result;
        const char* symbol;
        QColor colour;
        const char* title;
    };
    const QPalette palette = QApplication::palette();
    const Case cases[] = {
        {AckResult::typed, "checkmark.circle.fill", tintColor(Tint::accent, palette), "Typed"},
        {AckResult::duplicate, "checkmark.circle.fill", tintColor(Tint::accent, palette), "Typed"},
        {AckResult::logged, "exclamationmark.triangle.fill", tintColor(Tint::orange, palette), "Not typed"},
        {AckResult::rejected, "xmark.octagon.fill", tintColor(Tint::red, palette), "Rejected"},
    };
    ResultLabel label;
    for (const Case& c : cases) {
        // A reason is passed with each result, yet the title must stay the bare outcome because
        // showing reasons was not asked for.
        label.setResult(c.result, AckReason::tooLong, std::nullopt);
        // The label is used again for each case, and the previous pass left it emphasized.
        label.setEmphasized(false);
        EXPECT_EQ(label.symbol(), c.symbol);
        EXPECT_EQ(label.symbolColour(), c.colour);
        EXPECT_EQ(label.text(), c.title);
        label.setEmphasized(true);
        EXPECT_EQ(label.symbolColour(), AppAssets::accentForeground(label.palette()));
    }
}

TEST(ResultLabelTest, ShowsTheReasonOnlyWhenAsked) {
    LogEntry entry;
    entry.result = AckResult::logged;
    entry.reason = AckReason::blockedApp;
    entry.note = LogNote::ownApp();
    ResultLabel label;
    label.setEntry(entry);
    EXPECT_EQ(label.text(), "Not typed");
    // The entry is not set again: the label keeps it and must bring its text up to date when this
    // changes.
    label.setShowsReason(true);
    EXPECT_EQ(label.text(), QString::fromUtf8("Not typed · Vantorel was in front"));
}

TEST(ResultLabelDelegateTest, SelectedRowDrawsSymbolInSelectionText) {
    QStandardItemModel model(1, 1);
    auto* item = new QStandardItem(QStringLiteral("Rejected"));
    item->setData(static_cast<int>(AckResult::rejected), ResultLabelDelegate::resultRole);
    model.setItem(0, 0, item);
    QTableView view;
    ResultLabelDelegate delegate;
    view.setItemDelegate(&delegate);
    view.setModel(&model);

    const auto symbolPixel = [&](QStyle::State state) {
        QImage image(200, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = image.rect();
        // initFrom also fills in the view's own state. It is replaced here so that the flags under
        // test, with enabled added, decide how the row is drawn.
        option.state = state | QStyle::State_Enabled;
        option.widget = &view;
        delegate.paint(&painter, option, model.index(0, 0));
        painter.end();
        // Sample the symbol's centre, found as the most saturated pixel of its column band.
        QColor best;
        // The search covers the first 40 columns, where the symbol stands. White, grey and black
        // have no saturation, so a coloured symbol stands out, and the pixels blended at its edge
        // are weaker than its solid inside.
        for (int x = 0; x < 40; ++x) {
            for (int y = 0; y < 30; ++y) {
                const QColor colour = image.pixelColor(x, y);
                if (colour.alpha() == 255 &&
                    (best.isValid() ? colour.hsvSaturation() > best.hsvSaturation() : true)) {
                    best = colour;
                }
            }
        }
        return best;
    };
    const QRgb red = tintColor(Tint::red, view.palette()).rgb();
    EXPECT_EQ(symbolPixel({}).rgb(), red);
    // Focused or not, the highlight is behind it.
    for (const QStyle::State state :
         {QStyle::State_Selected | QStyle::State_Active, QStyle::State(QStyle::State_Selected)}) {
        // On a selected row the pixel found may belong to the highlight itself, so the check asks
        // only that the red is gone.
        EXPECT_NE(symbolPixel(state).rgb(), red);
    }
}

TEST(StatusBadgeTest, DrawsItsSymbolAtAShareOfItsSize) {
    StatusBadge badge(QStringLiteral("checkmark"), errorRed(), 44);
    EXPECT_EQ(badge.size(), QSize(44, 44));
    // The share is 0.43: 44 × 0.43 = 18.92.
    EXPECT_DOUBLE_EQ(badge.symbolPointSize(), 18.92);
    EXPECT_EQ(badge.symbol(), "checkmark");
}

TEST(StatusBadgeTest, PulsesOnlyWithoutReducedMotion) {
    StatusBadge badge(QStringLiteral("iphone.radiowaves.left.and.right"), warningOrange(), 44, true);
    badge.setReduceMotion(false);
    EXPECT_TRUE(badge.isAnimating());
    badge.setReduceMotion(true);
    EXPECT_FALSE(badge.isAnimating());
    // Motion is allowed again first; otherwise the badge would stand still because of that setting
    // and setPulses would go untested.
    badge.setReduceMotion(false);
    badge.setPulses(false);
    EXPECT_FALSE(badge.isAnimating());
}

TEST(StatusBadgeTest, ANewSymbolReplacesTheOldOneUnlessMotionIsReduced) {
    StatusBadge badge(QStringLiteral("checkmark"), errorRed(), 44);
    badge.setReduceMotion(false);
    badge.show();
    badge.setSymbol(QStringLiteral("pause.fill"));
    EXPECT_EQ(badge.symbol(), "pause.fill");
    EXPECT_TRUE(badge.isReplacing());
    // qWaitFor keeps the event loop running, so the change can advance and end.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !badge.isReplacing(); }, 2000));
    badge.setReduceMotion(true);
    badge.setSymbol(QStringLiteral("checkmark"));
    EXPECT_FALSE(badge.isReplacing());
}

TEST(StatTileTest, GroupsThousandsAsTheLocaleDoes) {
    StatTile tile(9, QStringLiteral("Typed"), QStringLiteral("checkmark.circle.fill"), errorRed());
    EXPECT_EQ(tile.valueText(), "9");
    tile.setValue(1234567);
    EXPECT_EQ(tile.valueText(), "1,234,567");
    EXPECT_EQ(tile.title(), "Typed");
}

TEST(NumberedStepTest, ShowsNumberAndText) {
    NumberedStep step(2, QStringLiteral("Scan the code"));
    EXPECT_EQ(step.numberText(), "2");
    EXPECT_EQ(step.text(), "Scan the code");
}

TEST(SectionHeaderTest, TitleLeftTrailingRight) {
    QWidget page;
    auto* trailing = new QPushButton(QStringLiteral("Show All"));
    auto* header = new SectionHeader(QStringLiteral("Recent Scans"), trailing, &page);
    header->resize(400, header->sizeHint().height());
    header->show();
    QApplication::processEvents();
    const auto* title = header->findChild<QLabel*>();
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->geometry().left(), SectionHeader::inset);
    // QRect::right is the last column covered, one less than left plus width, hence the extra 1.
    // With an inset of 10 the button would end at column 389.
    EXPECT_EQ(trailing->geometry().right(), 400 - SectionHeader::inset - 1);
}

TEST(AccentLinkButtonTest, AccentWhenEnabledFadedWhenNotDimmedWhenPressed) {
    AccentLinkButton button(QStringLiteral("Change…"));
    EXPECT_EQ(button.labelColour(), accentText(button.palette()));
    EXPECT_EQ(button.labelOpacity(), 1.0);
    button.setDown(true);
    EXPECT_EQ(button.labelOpacity(), 0.6);
    button.setEnabled(false);
    EXPECT_LT(button.labelColour().alphaF(), secondaryText(button.palette()).alphaF());
    QSignalSpy clicked(&button, &QAbstractButton::clicked);
    // A disabled button takes no click, so it is enabled and released first. The spy was there
    // before the release, so a count of 1 also shows that setDown alone emits no click.
    button.setEnabled(true);
    button.setDown(false);
    button.resize(button.sizeHint());
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(SymbolIconsTest, EverySymbolTheWindowsNameShipsWithTheApp) {
    QStringList symbols{QStringLiteral("pause.circle"), QStringLiteral("play.fill"),
                        QStringLiteral("checkmark.circle"), QStringLiteral("exclamationmark.triangle")};
    // The tray panel's command rows and the log's buttons.
    symbols << QStringLiteral("qrcode") << QStringLiteral("macwindow") << QStringLiteral("gearshape")
            << QStringLiteral("power") << QStringLiteral("square.and.arrow.up") << QStringLiteral("trash")
            << QStringLiteral("list.bullet.rectangle");
    for (const AckResult result : {AckResult::typed, AckResult::logged, AckResult::rejected}) {
        symbols << resultSymbol(result);
    }
    for (const OverviewState state : allCases<OverviewState>()) {
        symbols << overviewBadge(state).symbol;
    }
    for (const QString& symbol : symbols) {
        EXPECT_FALSE(SymbolIcons::bundledPath(symbol).isEmpty()) << symbol.toStdString();
        // A path alone does not prove that a picture comes out of it, so the symbol is drawn and
        // must leave a visible pixel.
        const QImage drawn = SymbolIcons::tinted(symbol, QSize(16, 16), Qt::red, 1).toImage();
        bool inked = false;
        for (int y = 0; y < drawn.height() && !inked; ++y) {
            for (int x = 0; x < drawn.width() && !inked; ++x) {
                inked = qAlpha(drawn.pixel(x, y)) > 0;
            }
        }
        EXPECT_TRUE(inked) << symbol.toStdString();
    }
    EXPECT_EQ(SymbolIcons::bundledPath(QStringLiteral("pause.circle")),
              SymbolIcons::bundledPath(QStringLiteral("pause.fill")));
    EXPECT_FALSE(SymbolIcons::has(QStringLiteral("no.such.symbol")));
}

// Drawings are kept between paints: each request must still get its own symbol, size, colour
// and pixel ratio.
TEST(SymbolIconsTest, AKeptDrawingIsReusedOnlyForTheSameRequest) {
    struct Request {
        QString symbol;
        QSize size;
        QColor colour;
        qreal ratio;
    };
    const Request base{QStringLiteral("trash"), QSize(16, 16), Qt::red, 1};
    const QPixmap first = SymbolIcons::tinted(base.symbol, base.size, base.colour, base.ratio);
    // Equal cache keys mean the very same pixmap data, not just a second drawing that looks alike.
    EXPECT_EQ(SymbolIcons::tinted(base.symbol, base.size, base.colour, base.ratio).cacheKey(),
              first.cacheKey());

    // Each request differs from the base in one property, so a cache key that forgets it returns
    // the wrong drawing here. The 16 by 24 size catches a key with the width alone, and the half
    // transparent red one that ignores alpha.
    const std::vector<Request> others{
        {QStringLiteral("gearshape"), base.size, base.colour, base.ratio},
        {base.symbol, QSize(24, 24), base.colour, base.ratio},
        {base.symbol, QSize(16, 24), base.colour, base.ratio},
        {base.symbol, base.size, Qt::blue, base.ratio},
        {base.symbol, base.size, QColor(255, 0, 0, 128), base.ratio},
        {base.symbol, base.size, base.colour, 2},
    };
    for (const Request& other : others) {
        SCOPED_TRACE(other.symbol.toStdString() + " " + std::to_string(other.size.width()) + "x" +
                     std::to_string(other.size.height()) + " " +
                     other.colour.name(QColor::HexArgb).toStdString() + " @" + std::to_string(other.ratio));
        const QPixmap drawn = SymbolIcons::tinted(other.symbol, other.size, other.colour, other.ratio);
        EXPECT_NE(drawn.cacheKey(), first.cacheKey());
        EXPECT_EQ(drawn.size(), other.size * other.ratio);
        EXPECT_EQ(drawn.devicePixelRatio(), other.ratio);
        // The most opaque pixel lies inside the shape: it carries the colour asked for.
        const QImage image = drawn.toImage();
        // Starting from transparent, any visible pixel wins; if nothing was drawn, the alpha stays
        // 0 and the check below fails.
        QColor ink(Qt::transparent);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (image.pixelColor(x, y).alpha() > ink.alpha()) {
                    ink = image.pixelColor(x, y);
                }
            }
        }
        // A difference of 2 is allowed because a half transparent colour loses a little when it is
        // multiplied by its alpha and divided again.
        EXPECT_NEAR(ink.alpha(), other.colour.alpha(), 2);
        EXPECT_NEAR(ink.red(), other.colour.red(), 2);
        EXPECT_NEAR(ink.green(), other.colour.green(), 2);
        EXPECT_NEAR(ink.blue(), other.colour.blue(), 2);
    }
    // Every way of saying pause draws the one glyph, so it is kept once.
    EXPECT_EQ(SymbolIcons::tinted(QStringLiteral("pause.circle"), base.size, base.colour, 1).cacheKey(),
              SymbolIcons::tinted(QStringLiteral("pause.fill"), base.size, base.colour, 1).cacheKey());
}

TEST(AppAssetsTest, NamedAssetsExist) {
    const QPalette palette = QApplication::palette();
    // This name stands for no fixed colour: it follows the palette passed in. An unknown name
    // gives an invalid colour.
    EXPECT_EQ(AppAssets::color(QStringLiteral("AccentForeground"), palette),
              palette.color(QPalette::HighlightedText));
    EXPECT_TRUE(AppAssets::color(QStringLiteral("BrandMint"), palette).isValid());
    EXPECT_FALSE(AppAssets::color(QStringLiteral("Nope"), palette).isValid());
    EXPECT_FALSE(AppAssets::image(QStringLiteral("MenuBarIcon")).pixmap(22, 22).isNull());
    EXPECT_TRUE(AppAssets::menuBarIcon().isMask());
    EXPECT_FALSE(AppAssets::applicationIcon().pixmap(64, 64).isNull());
}

TEST(WindowAccessorTest, ReportsTheHostingWindowEachTimeItEntersOne) {
    QWidget first;
    QWidget second;
    std::vector<QWidget*> reported;
    auto* accessor = new WindowAccessor([&](QWidget* window) { reported.push_back(window); });
    EXPECT_TRUE(reported.empty());
    // The accessor sits one level down, yet the window at the top is reported, not the direct
    // parent.
    accessor->setParent(new QWidget(&first));
    accessor->setParent(&second);
    EXPECT_EQ(reported, (std::vector<QWidget*>{&first, &second}));
    // Closed and opened again: reported again.
    second.show();
    // Forgets whatever showing the window reported before, so that exactly one report must come
    // from closing and opening it again.
    reported.clear();
    second.hide();
    second.show();
    EXPECT_EQ(reported, std::vector<QWidget*>{&second});
}

} // namespace
} // namespace vantorel
