// What a person reads: contrast of text, of accent-filled controls, of controls and of symbols
// against their backgrounds (from the palette in use and from a light and a dark desktop
// palette), the smallest text size, equal-width digits, and the switch.
#include "app/ui/Screenshots.h"
#include "app/ui/TestPalettes.h"
#include "app/ui/kit/AccentFill.h"
#include "app/ui/kit/Card.h"
#include "app/ui/kit/ConnectionDot.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/ReadablePalette.h"
#include "app/ui/kit/StatusBadge.h"
#include "app/ui/kit/Switch.h"
#include "app/ui/kit/SymbolIcons.h"
#include "app/ui/kit/TabularText.h"
#include "app/ui/kit/TextStyle.h"
#include "app/ui/main/MainStyle.h"
#include "app/ui/settings/template/TokenChip.h"
#include "app/ui/welcome/StepRail.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace vantorel {
namespace {

// The name goes into the failure trace, so a contrast that falls short tells which palette it was
// measured in.
struct PaletteCase {
    std::string name;
    QPalette palette;
};

// Built anew at each call, so "in use" is the application's palette at that moment. A loop over
// the result evaluates it once, before the first round, so setting the application palette inside
// the loop leaves the remaining cases as they were. The Fusion style belongs to the caller and is
// deleted at the end of its expression, after its palette was returned by value.
std::vector<PaletteCase> palettes() {
    return {
        {"in use", QApplication::palette()},
        {"light desktop", testing::lightDesktopPalette()},
        {"dark desktop", testing::darkDesktopPalette()},
        {"Fusion",
         std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->standardPalette()},
    };
}

// Listed from the largest style to the smallest: the test of the smallest sizes compares each
// entry with the one before it, so a new style has to go in at its place by size.
constexpr TextStyle allStyles[] = {TextStyle::largeTitle, TextStyle::title,       TextStyle::title2,
                                   TextStyle::title3,     TextStyle::headline,    TextStyle::body,
                                   TextStyle::callout,    TextStyle::subheadline, TextStyle::footnote,
                                   TextStyle::caption};

// Large text may have a lower contrast: from 18 pt, or from 14 pt when bold. A 14 pt DemiBold font
// is not large. A font set in pixels has a point size of -1 and so counts as small, which asks for
// the higher contrast.
bool isLarge(const QFont& font) {
    return font.pointSizeF() >= 18 || (font.pointSizeF() >= 14 && font.weight() >= QFont::Bold);
}

// The fill is the colour most of the control shows; the text is its pixel that stands out most.
struct Drawn {
    QColor fill;
    QColor text;
};

// Works on the drawn pixels instead of the palette, so it sees what the style made of the colours.
// It counts the pixels of each colour, takes the commonest as the fill, then looks for the colour
// with the highest contrast to it. A control drawn in a single colour returns that colour twice
// and fails a contrast check.
Drawn drawnColours(QWidget& widget) {
    const QImage image = widget.grab().toImage();
    std::map<QRgb, int> counts;
    // Leaves out the border and the rounded corners, whose pixels could stand out more than the
    // text. The 4 are image pixels, so at twice the scale they cover 2 px of the widget.
    const QRect inner = image.rect().adjusted(4, 4, -4, -4);
    for (int y = inner.top(); y <= inner.bottom(); ++y) {
        for (int x = inner.left(); x <= inner.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb fill = 0;
    int most = 0;
    for (const auto& [colour, count] : counts) {
        // The map is sorted by colour value and the comparison is strict, so of two equally common
        // colours the lower value wins and the result is the same on each run.
        if (count > most) {
            most = count;
            fill = colour;
        }
    }
    // Starts from the fill itself, the lowest contrast there is, so the first colour that differs
    // in contrast replaces it.
    QColor text = QColor::fromRgb(fill);
    for (const auto& [colour, count] : counts) {
        if (contrastRatio(QColor::fromRgb(colour), QColor::fromRgb(fill)) >
            contrastRatio(text, QColor::fromRgb(fill))) {
            text = QColor::fromRgb(colour);
        }
    }
    return {QColor::fromRgb(fill), text};
}

// Checks each fill twice: by the pixels drawn, and by the colours AccentFill reports for the same
// button.
TEST(ReadabilityTest, AccentFilledControlsKeepTheirTextReadable) {
    for (const PaletteCase& test : palettes()) {
        // The fills have to be readable in a palette nobody prepared as well, so each case runs
        // with the raw palette and with the adjusted one.
        for (const bool readable : {false, true}) {
            SCOPED_TRACE(test.name + (readable ? ", made readable" : ", as the desktop gives it"));
            QWidget window;
            // Set on the window before the buttons exist, so they take it over from their parent,
            // and without touching the application's palette.
            window.setPalette(readable ? readablePalette(test.palette) : test.palette);
            auto* row = new QHBoxLayout(&window);
            auto* prominent = new QPushButton(QStringLiteral("Pair iPhone\u2026"), &window);
            makeProminent(*prominent);
            auto* segment = new QPushButton(QStringLiteral("Paste"), &window);
            segment->setCheckable(true);
            segment->setChecked(true);
            AccentFill::apply(*segment, AccentFill::Kind::segment);
            auto* disabled = new QPushButton(QStringLiteral("Allow"), &window);
            AccentFill::apply(*disabled, AccentFill::Kind::button);
            disabled->setEnabled(false);
            for (QPushButton* button : {prominent, segment, disabled}) {
                row->addWidget(button);
            }
            window.show();
            // Lets the pending layout and paint events run, so that the buttons have their final
            // size and look when they are grabbed.
            QApplication::processEvents();
            for (QPushButton* button : {prominent, segment, disabled}) {
                SCOPED_TRACE(button->text().toStdString());
                const Drawn drawn = drawnColours(*button);
                EXPECT_GE(contrastRatio(drawn.text, drawn.fill), textContrast)
                    << drawn.text.name().toStdString() << " on " << drawn.fill.name().toStdString();
                EXPECT_GE(contrastRatio(AccentFill::text(*button), AccentFill::fill(*button)), textContrast);
            }
            // The disabled Allow looks disabled: its fill fainter on the window than the enabled
            // button's, its text standing out no more (in dark it was deep blue with white text).
            const Drawn enabled = drawnColours(*prominent);
            const Drawn off = drawnColours(*disabled);
            const QColor behind = window.palette().color(QPalette::Window);
            // A contrast of 1 means no difference, so the part above 1 is what gets halved: with
            // an enabled fill at 5:1 on the window, the disabled one has to stay below 1 + (5 - 1)
            // / 2 = 3:1.
            EXPECT_LT(contrastRatio(off.fill, behind), 1 + (contrastRatio(enabled.fill, behind) - 1) / 2)
                << off.fill.name().toStdString() << " beside " << enabled.fill.name().toStdString();
            // Leaves a quarter of leeway, as both texts have to reach the text contrast anyway:
            // with the enabled text at 4.8:1, the disabled one may have up to 6:1.
            EXPECT_LE(contrastRatio(off.text, off.fill), 1.25 * contrastRatio(enabled.text, enabled.fill))
                << off.text.name().toStdString() << " on " << off.fill.name().toStdString();
            // Selected rows in lists and the sidebar: the selection's text on the accent.
            const QPalette made = readablePalette(test.palette);
            // Views draw their selection from the Inactive group while their window is not the
            // active one, so both groups have to be readable.
            for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                EXPECT_GE(contrastRatio(made.color(group, QPalette::HighlightedText),
                                        made.color(group, QPalette::Highlight)),
                          textContrast);
            }
        }
    }
}

// The desktop may switch palettes while the app runs (dark mode in the evening): the app's
// accent stays readable.
TEST(ReadabilityTest, APaletteTheDesktopSetsLaterIsMadeReadableToo) {
    // The application palette is shared by the whole process, so each test that sets it puts the
    // old one back for the tests after it.
    const QPalette before = QApplication::palette();
    for (const QPalette& desktop : {testing::lightDesktopPalette(), testing::darkDesktopPalette()}) {
        QApplication::setPalette(desktop);
        QApplication::processEvents();
        // Read back from the application, because what is in force may differ from what was just
        // set: the accent pair may have been adjusted.
        const QPalette now = QApplication::palette();
        EXPECT_GE(contrastRatio(now.color(QPalette::HighlightedText), now.color(QPalette::Highlight)),
                  textContrast);
        // The adjustment must leave the desktop's window colour as it was.
        EXPECT_EQ(now.color(QPalette::Window), desktop.color(QPalette::Window));
    }
    QApplication::setPalette(before);
}

// Goes through each style with each text colour on each background, since a pair that passes at a
// large size can still fall short in a small style.
TEST(ReadabilityTest, EveryTextStyleReadsOnEveryBackground) {
    for (const PaletteCase& test : palettes()) {
        SCOPED_TRACE(test.name);
        // Text colours and backgrounds are derived from this one palette, so a pair mixes no
        // colours of two palettes.
        const QPalette palette = readablePalette(test.palette);
        const std::vector<std::pair<const char*, QColor>> colours{
            {"primary", palette.color(QPalette::WindowText)},
            {"secondary", secondaryText(palette)},
            {"tertiary", tertiaryText(palette)},
            {"accent", accentText(palette)},
            {"warning", textTint(warningOrange(), palette)},
            {"error", textTint(errorRed(), palette)},
        };
        for (const TextStyle style : allStyles) {
            const QFont font = textStyleFont(style);
            // The minimum follows the real font of the style on this desktop, so a larger desktop
            // font can move a style into the large group.
            const double minimum = isLarge(font) ? largeTextContrast : textContrast;
            for (const auto& [name, colour] : colours) {
                for (const QColor& background : textBackgrounds(palette)) {
                    EXPECT_GE(contrastRatio(colour, background), minimum)
                        << name << " at " << font.pointSizeF() << " pt on "
                        << background.name().toStdString();
                }
            }
        }
    }
}

TEST(ReadabilityTest, NoTextStyleIsSmallerThanTheDesktopsSmallFont) {
    const QFont body = QApplication::font();
    // A font set in pixels reports no point size, and 0.75 turns pixels into points at 96 dpi: 16
    // px are 12 pt.
    const double bodySize = body.pointSizeF() > 0 ? body.pointSizeF() : body.pixelSize() * 0.75;
    const double small = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF();
    // Starts with the size of the first style, so the first round compares that style with itself
    // and passes.
    double previous = textStyleFont(TextStyle::largeTitle).pointSizeF();
    for (const TextStyle style : allStyles) {
        const double size = textStyleFont(style).pointSizeF();
        // Without a smaller font of its own, a desktop may report the body size here, and styles
        // below the body would then fail for no reason.
        if (small < bodySize) { // a desktop with a small font of its own
            EXPECT_GE(size, small - 0.01);
        }
        // Holds on each desktop: with a 10 pt body no style may go below 9 pt. The 0.01 allows for
        // rounding in the font sizes.
        EXPECT_GE(size, bodySize * 0.9 - 0.01);
        EXPECT_LE(size, previous + 0.01) << "the styles keep their order";
        previous = size;
        EXPECT_GE(monospacedFont(style).pointSizeF(), bodySize * 0.9 - 0.01);
    }
}

// A text that changes each second must not make its neighbours move, so strings of the same shape
// have to measure the same whichever digits they hold.
TEST(ReadabilityTest, CountdownsAndCountersKeepTheirWidthAsTheyChange) {
    const QStringList families{QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans"),
                               QStringLiteral("Cantarell"), QStringLiteral("Ubuntu")};
    for (const QString& family : families) {
        // A font that is not installed would be replaced by another, and the test would measure
        // that one under the wrong name. With none of them installed, the label below is still
        // checked.
        if (!QFontDatabase::families().contains(family)) {
            continue;
        }
        SCOPED_TRACE(family.toStdString());
        QFont font(family);
        font.setPointSize(12);
        for (const QStringList& values :
             {QStringList{"0:01", "1:11", "4:59", "8:08"}, QStringList{"Closes in 0:11", "Closes in 0:58"},
              QStringList{"1,111", "8,888", "4,072"}}) {
            // The first value is the reference for its list. Values within a list differ in their
            // digits alone, while the separators and words stay in place.
            const qreal width = tabularWidth(font, values.front());
            for (const QString& value : values) {
                EXPECT_DOUBLE_EQ(tabularWidth(font, value), width) << value.toStdString();
            }
        }
    }
    TabularLabel label;
    label.setText(QStringLiteral("1:11"));
    const QSize narrow = label.sizeHint();
    label.setText(QStringLiteral("0:00"));
    // Ones are narrow and zeros wide in many fonts, so an equal size hint shows that the label
    // reserves the same room for both. Its text must come back as it was set, without any padding.
    EXPECT_EQ(label.sizeHint(), narrow);
    EXPECT_EQ(label.text(), QStringLiteral("0:00"));
}

// Symbols on controls ("Pair iPhone…", Pause, Export CSV…) follow the palette's text colour,
// also after the desktop switched palettes: black as shipped, they vanished on a dark one.
TEST(ReadabilityTest, SymbolsOnControlsStandOutOnEveryPalette) {
    const QPalette before = QApplication::palette();
    for (const QPalette& desktop : {testing::lightDesktopPalette(), testing::darkDesktopPalette()}) {
        QApplication::setPalette(desktop);
        QApplication::processEvents();
        for (const char* symbol : {"plus", "pause.fill", "trash"}) {
            SCOPED_TRACE(symbol);
            QToolButton button;
            // An auto-raised button draws no raised panel while the mouse is elsewhere, so the
            // symbol is measured on the plain background.
            button.setAutoRaise(true);
            button.setIcon(SymbolIcons::icon(QString::fromLatin1(symbol)));
            button.setIconSize(QSize(24, 24));
            button.show();
            QApplication::processEvents();
            // There is no text on this button, so the pixel that stands out most belongs to the
            // symbol.
            const Drawn drawn = drawnColours(button);
            EXPECT_GE(contrastRatio(drawn.text, drawn.fill), largeTextContrast) // as for graphics
                << drawn.text.name().toStdString() << " on " << drawn.fill.name().toStdString();
        }
    }
    QApplication::setPalette(before);
}

// The colour most of the area shows (what the control sits on) and the contrast of the pixel
// that stands out most from it.
double standout(const QImage& image, const QRect& area) {
    // The same count as in drawnColours, but over an area of a larger picture and without a
    // margin. The area is in image pixels and has to lie inside the image, as pixel() has no real
    // colour to give outside it.
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            ++counts[image.pixel(x, y)];
        }
    }
    QRgb most = 0;
    int largest = 0;
    for (const auto& [colour, count] : counts) {
        if (count > largest) {
            largest = count;
            most = colour;
        }
    }
    // An area in one colour gives 1, so a control that was not drawn at all fails its minimum
    // instead of passing.
    double best = 1;
    for (const auto& [colour, count] : counts) {
        best = std::max(best, contrastRatio(QColor::fromRgb(colour), QColor::fromRgb(most)));
    }
    return best;
}

// Both points are in image pixels, so a position in a widget has to be scaled by the image's
// device pixel ratio first.
double contrastAt(const QImage& image, QPoint a, QPoint b) {
    return contrastRatio(QColor::fromRgb(image.pixel(a)), QColor::fromRgb(image.pixel(b)));
}

// A radio button's ring as drawn, antialiasing included: all around the circle, the pixel across
// the ring that stands out most from `surface`; the weakest of those. A colour picked at exactly
// 3:1 measured 2.87-2.99 once its edge pixels were blended with what lies beside them.
double ringContrast(const QImage& image, const QRectF& indicator, const QColor& surface) {
    // The indicator comes in image pixels, already scaled, while the distances across the ring
    // below are meant in widget pixels and are multiplied by the ratio.
    const QPointF centre = indicator.center();
    const qreal radius = indicator.width() / 2;
    const qreal ratio = image.devicePixelRatio();
    // Black on white gives 21, the highest contrast there is, so the first direction replaces it.
    // 120 directions are one for each 3 degrees.
    double weakest = 21;
    constexpr int steps = 120;
    for (int step = 0; step < steps; ++step) {
        const double angle = step * 2 * M_PI / steps;
        const QPointF direction(std::cos(angle), std::sin(angle));
        double best = 1;
        // From inside the ring (clear of a chosen button's dot) to just outside it.
        for (qreal r = radius - 2.5 * ratio; r <= radius + 0.5 * ratio; r += 0.25) {
            const QPointF point = centre + direction * r;
            // The floor keeps a point just outside the left or top edge outside: -0.5 becomes -1
            // and is dropped below, where a plain cast would make it 0 and read an edge pixel.
            const QPoint pixel(static_cast<int>(std::floor(point.x())),
                               static_cast<int>(std::floor(point.y())));
            if (image.rect().contains(pixel)) {
                best = std::max(best, contrastRatio(QColor::fromRgb(image.pixel(pixel)), surface));
            }
        }
        // Best across the ring, weakest around it: a soft edge is forgiven, but a gap at one angle
        // pulls the whole result down.
        weakest = std::min(weakest, best);
    }
    return weakest;
}

// Controls and meaningful symbols stand out 3:1 from what they sit on, on the window and on a
// card; the step numbers and a field's hint are text (4.5:1). Measured on the drawn pixels: in the
// desktops' own colours, radio buttons, check boxes and off switches measured 1.2-1.9:1, orange
// and red symbols 1.7-2.8:1, a chip's "×" 2.4:1 and a field's hint 3.1:1.
TEST(ReadabilityTest, ControlsAndSymbolsStandOutFromWhatTheySitOn) {
    const QPalette before = QApplication::palette();
    for (const PaletteCase& test : palettes()) {
        SCOPED_TRACE(test.name);
        // Set on the application and before the widgets are made, as the palette has to reach each
        // of them, whether it asks its parent or the application.
        QApplication::setPalette(test.palette);
        QApplication::processEvents();
        QWidget window;
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        auto* onWindow = new QWidget(&window);
        auto* card = new Card(12, &window);
        column->addWidget(onWindow);
        column->addWidget(card);
        auto* rail = new StepRail(&window);
        WelcomeFacts facts;
        facts.step = WelcomeStep::localNetwork;
        facts.accessibilityTrusted = true; // its step shows a checkmark, the later ones numbers
        rail->render(facts);
        column->addWidget(rail);

        struct Item {
            std::string name;
            QWidget* widget;
            // The graphic contrast for marks and shapes, the text contrast for what is read, such
            // as numbers and hints.
            double minimum;
        };
        std::vector<Item> items;
        std::vector<Switch*> switches;
        for (QWidget* surface : {onWindow, static_cast<QWidget*>(card)}) {
            auto* row = new QHBoxLayout;
            // A card already has a layout for its content and takes the row into it; the bare
            // widget has none and takes the row as its own layout.
            if (surface == card) {
                card->contentLayout()->addLayout(row);
            } else {
                surface->setLayout(row);
            }
            const std::string where = surface == card ? " on a card" : " on the window";
            for (const bool on : {false, true}) {
                const std::string state = on ? " on" : " off";
                auto* radio = new QRadioButton(surface);
                radio->setChecked(on);
                auto* check = new QCheckBox(surface);
                check->setChecked(on);
                auto* toggle = new Switch(QStringLiteral("Toggle"), Switch::Size::regular, surface);
                toggle->setChecked(on);
                for (QWidget* control : {static_cast<QWidget*>(radio), static_cast<QWidget*>(check)}) {
                    row->addWidget(control);
                }
                row->addWidget(toggle);
                // Kept apart from the items: a switch has two edges to tell apart, the track on
                // the surface and the knob on the track, and one value for the whole widget could
                // hide a faint one.
                switches.push_back(toggle);
                // This finds the one pixel that stands out most, which for a chosen button can be
                // its dot. The ring is measured on its own further down.
                items.push_back({"radio button" + state + where, radio, graphicContrast});
                items.push_back({"check box" + state + where, check, graphicContrast});
            }
            for (const auto& [name, tint] : std::vector<std::pair<std::string, QColor>>{
                     {"orange", warningOrange()},
                     {"red", errorRed()},
                     {"green", connectedGreen()},
                     {"accent", surface->palette().color(QPalette::Highlight)}}) {
                auto* badge = new StatusBadge(QStringLiteral("exclamationmark.triangle.fill"), tint, 44,
                                              false, surface);
                auto* symbol = symbolLabel(QStringLiteral("xmark.octagon.fill"), tint, 16, surface);
                row->addWidget(badge);
                row->addWidget(symbol);
                items.push_back({name + " badge" + where, badge, graphicContrast});
                items.push_back({name + " symbol" + where, symbol, graphicContrast});
            }
            auto* dot = new ConnectionDot(true, surface);
            row->addWidget(dot);
            items.push_back({"connection dot" + where, dot, graphicContrast});
            auto* chip = new TokenChip(
                OutputComponent::quantity(), true, false, [] {}, {}, surface);
            row->addWidget(chip);
            items.push_back({"chip's x" + where, chip->removeButton(), graphicContrast});
            auto* field = new QLineEdit(surface);
            field->setPlaceholderText(QStringLiteral("Search codes"));
            // A focused field could draw a text cursor or a focus frame, which might stand out
            // more than the hint and pass in its place.
            field->setFocusPolicy(Qt::NoFocus);
            row->addWidget(field);
            items.push_back({"hint in a field" + where, field, textContrast});
        }
        int step = 0;
        for (QWidget* marker : rail->findChildren<QWidget*>()) {
            // The markers are recognised by their fixed size of 24 x 24. The count goes up for the
            // skipped current step too, so the indices stay those of the rail.
            if (marker->size() == QSize(24, 24) && marker->minimumSize() == QSize(24, 24)) {
                // The current step's white number on the accent is checked with the buttons.
                if (step != 1) {
                    items.push_back({"rail step " + std::to_string(step + 1), marker,
                                     step == 0 ? graphicContrast : textContrast});
                }
                ++step;
            }
        }
        // Should the markers change size, the loop above would find none and check nothing; this
        // makes the test fail instead.
        EXPECT_EQ(step, 4);
        window.show();
        QApplication::processEvents();
        const QImage image = window.grab().toImage();
        const qreal ratio = image.devicePixelRatio();
        // Turns a rectangle in a widget's own coordinates into pixels of the window's picture. For
        // a widget at (100, 20), a 10 x 10 rectangle at (4, 4) moves to (104, 24), and at a ratio
        // of 2 becomes 20 x 20 pixels at (208, 48).
        const auto onImage = [&](const QWidget& widget, QRect rect) {
            rect.moveTopLeft(widget.mapTo(&window, rect.topLeft()));
            return QRect((rect.topLeft().toPointF() * ratio).toPoint(),
                         (QSizeF(rect.size()) * ratio).toSize());
        };
        for (QRadioButton* radio : window.findChildren<QRadioButton*>()) {
            SCOPED_TRACE(std::string(radio->isChecked() ? "ring on" : "ring off") +
                         (radio->parentWidget() == onWindow ? " on the window" : " on a card"));
            QStyleOptionButton option;
            // Asks the style where it draws the circle, as the place and size of the indicator
            // differ between styles.
            option.initFrom(radio);
            const QRect indicator =
                radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
            const QRect area = onImage(*radio, indicator);
            // The corner of the indicator's square lies outside the circle, so its pixel shows
            // what the button sits on.
            const QColor surface = QColor::fromRgb(
                image.pixel(onImage(*radio, QRect(indicator.topLeft(), QSize(1, 1))).topLeft()));
            EXPECT_GE(ringContrast(image, area, surface), graphicContrast)
                << "on " << surface.name().toStdString();
        }
        for (const Item& item : items) {
            SCOPED_TRACE(item.name);
            QRect area = item.widget->rect();
            // The frame has to stay out of the area, or its line could pass for the hint.
            if (auto* field = qobject_cast<QLineEdit*>(item.widget)) {
                area = field->rect().adjusted(4, 4, -4, -4); // inside its frame
            }
            EXPECT_GE(standout(image, onImage(*item.widget, area)), item.minimum);
        }
        for (Switch* toggle : switches) {
            SCOPED_TRACE(std::string(toggle->isChecked() ? "switch on" : "switch off") +
                         (toggle->parentWidget() == card ? " on a card" : " on the window"));
            // The end of the track away from the knob, the knob's middle, and the room beside.
            const QRect box = toggle->rect();
            // For a box 40 px wide, right() is 39: switched on, the track is read at x = 6 and the
            // knob at x = 27; switched off, the track at x = 33 and the knob at x = 12.
            const int middle = box.center().y();
            const QPoint trackEnd =
                toggle->isChecked() ? QPoint(box.left() + 6, middle) : QPoint(box.right() - 6, middle);
            const QPoint knob =
                toggle->isChecked() ? QPoint(box.right() - 12, middle) : QPoint(box.left() + 12, middle);
            // The track's ends are round, so the corner of the box shows the surface.
            const QPoint outside(box.left(), box.top());
            const auto at = [&](QPoint point) {
                return onImage(*toggle, QRect(point, QSize(1, 1))).topLeft();
            };
            EXPECT_GE(contrastAt(image, at(trackEnd), at(outside)), graphicContrast)
                << "the track on its surface";
            EXPECT_GE(contrastAt(image, at(knob), at(trackEnd)), graphicContrast) << "the knob on the track";
        }
    }
    QApplication::setPalette(before);
}

// The waiting clock breathed down to 1.64:1 (light) and 1.84:1 (dark) at its faintest. Drawn at
// twice the scale, where its strokes have whole pixels, all through a pulse: the tray's badge on
// the window, the overview's on a card.
TEST(ReadabilityTest, APulsingBadgeStandsOutAllThroughItsPulse) {
    const QPalette before = QApplication::palette();
    for (const auto& [name, desktop] :
         std::vector<std::pair<std::string, QPalette>>{{"light desktop", testing::lightDesktopPalette()},
                                                       {"dark desktop", testing::darkDesktopPalette()}}) {
        SCOPED_TRACE(name);
        QApplication::setPalette(desktop);
        QApplication::processEvents();
        QWidget window;
        window.setAutoFillBackground(true);
        auto* row = new QHBoxLayout(&window);
        auto* card = new Card(12, &window);
        row->addWidget(card);
        auto* tray = new StatusBadge(QStringLiteral("clock"), tintColor(Tint::secondary, window.palette()),
                                     32, true, &window);
        row->addWidget(tray);
        auto* overview = new StatusBadge(QStringLiteral("clock"), tintColor(Tint::secondary, card->palette()),
                                         44, true, card);
        card->contentLayout()->addWidget(overview);
        window.show();
        QApplication::processEvents();
        std::vector<QImage> frames; // for a person to look at
        for (StatusBadge* badge : {tray, overview}) {
            // Makes the badge move whatever the desktop's own setting for animations is; without a
            // running pulse there would be nothing to measure.
            badge->setReduceMotion(false);
            ASSERT_TRUE(badge->isAnimating());
            QVariantAnimation* pulse = nullptr;
            for (QVariantAnimation* animation : badge->findChildren<QVariantAnimation*>()) {
                // A negative loop count means endless, which tells the pulse from animations that
                // run a set number of times.
                if (animation->loopCount() < 0) {
                    pulse = animation;
                }
            }
            ASSERT_NE(pulse, nullptr);
            // Paused, the animation stays at the time set below; running, it could move on by
            // itself between setting the time and drawing.
            pulse->pause();
            // A pulse of 1600 ms is drawn each 100 ms, from 0 to 1600. The division is in whole
            // milliseconds, so the pulse has to last at least 16 ms or the step would be 0 and the
            // loop would not end.
            for (int time = 0; time <= pulse->duration(); time += pulse->duration() / 16) {
                SCOPED_TRACE((badge == tray ? "tray, " : "overview, ") + std::to_string(time) + " ms");
                pulse->setCurrentTime(time);
                QImage image(window.size() * 2, QImage::Format_ARGB32);
                // Makes the window's coordinates cover two pixels each; without it the window
                // would be drawn at its normal size into the top left quarter.
                image.setDevicePixelRatio(2);
                window.render(&image);
                const QRect area(badge->mapTo(&window, QPoint(0, 0)) * 2, badge->size() * 2);
                EXPECT_GE(standout(image, area), graphicContrast);
                // Keeps the quarters of the pulse: for 1600 ms the frames at 0, 400, 800, 1200 and
                // 1600.
                if (time % (pulse->duration() / 4) == 0) {
                    frames.push_back(image.copy(area.adjusted(-8, -8, 8, 8)));
                    // The copy still has a ratio of 2 and would be painted at half its size,
                    // leaving gaps in a sheet laid out by pixel widths.
                    frames.back().setDevicePixelRatio(1);
                }
            }
        }
        // As wide as the frames side by side. The overview's frames come last, so the height is
        // that of the badge made at 44, not at 32.
        QImage sheet(std::accumulate(frames.begin(), frames.end(), 0,
                                     [](int width, const QImage& frame) { return width + frame.width(); }),
                     frames.back().height(), QImage::Format_ARGB32);
        sheet.fill(window.palette().color(QPalette::Window));
        QPainter painter(&sheet);
        int left = 0;
        for (const QImage& frame : frames) {
            painter.drawImage(left, 0, frame);
            left += frame.width();
        }
        // Ends the drawing before the sheet is saved.
        painter.end();
        // The first word of the case names the picture: "light desktop" gives
        // badge-pulse-light.png.
        EXPECT_TRUE(sheet.save(
            testing::screenshotPath(QStringLiteral("badge-pulse-%1.png")
                                        .arg(QString::fromStdString(name).section(QLatin1Char(' '), 0, 0)))));
    }
    QApplication::setPalette(before);
}

// Fusion gives a push button 80 px at least, and about 2 px beside a text wider than that.
TEST(ReadabilityTest, PushButtonsLeaveRoomBesideTheirText) {
    // One short text, which the style's minimum width governs, and longer ones, which need room
    // added to their own width.
    for (const char* text : {"Back", "Check Again", "Restart Receiver", "Open Autostart Folder"}) {
        SCOPED_TRACE(text);
        QPushButton button(QString::fromUtf8(text));
        const int textWidth = button.fontMetrics().horizontalAdvance(button.text());
        // Half of what the text leaves over is the room on each side: a text 100 px wide needs a
        // button of at least 124 px.
        EXPECT_GE((button.sizeHint().width() - textWidth) / 2, 12);
    }
}

TEST(SwitchTest, FlipsByClickAndKeyboardAndNamesItself) {
    QWidget window;
    auto* row = new QHBoxLayout(&window);
    auto* toggle = new Switch(QStringLiteral("Pause typing"), Switch::Size::small, &window);
    row->addWidget(toggle);
    window.show();
    QApplication::processEvents();
    // Connected before the first click, so it counts each change from here on.
    QSignalSpy toggled(toggle, &QAbstractButton::toggled);

    EXPECT_EQ(toggle->accessibleName(), QStringLiteral("Pause typing"));
    EXPECT_TRUE(toggle->isCheckable());
    EXPECT_EQ(toggle->focusPolicy(), Qt::StrongFocus);
    EXPECT_GE(toggle->sizeHint().width(), toggle->sizeHint().height());

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(toggle->isChecked());
    // Each row starts from the state the row before it left, the first from the click above, so
    // rows cannot be reordered on their own. The arrows move the knob towards their side, which
    // means the opposite state in a right-to-left layout, and an arrow towards the side the knob
    // is already on changes nothing.
    const struct {
        Qt::Key key;
        Qt::LayoutDirection direction;
        bool before;
        bool after;
    } keys[] = {
        {Qt::Key_Space, Qt::LeftToRight, true, false}, {Qt::Key_Return, Qt::LeftToRight, false, true},
        {Qt::Key_Left, Qt::LeftToRight, true, false},  {Qt::Key_Left, Qt::LeftToRight, false, false},
        {Qt::Key_Right, Qt::LeftToRight, false, true}, {Qt::Key_Right, Qt::RightToLeft, true, false},
        {Qt::Key_Left, Qt::RightToLeft, false, true},
    };
    for (const auto& test : keys) {
        SCOPED_TRACE(QTest::toString(test.key));
        toggle->setLayoutDirection(test.direction);
        // Stops at the first row out of step, as the rows after it would fail for the same reason.
        ASSERT_EQ(toggle->isChecked(), test.before);
        QTest::keyClick(toggle, test.key);
        EXPECT_EQ(toggle->isChecked(), test.after);
    }
    // One click and six of the seven keys: the second Left finds the switch already off and must
    // not emit a signal.
    EXPECT_EQ(toggled.count(), 7);

    toggle->setEnabled(false);
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The last key left the switch on, so a click that got through would show as off.
    EXPECT_TRUE(toggle->isChecked());
}

} // namespace
} // namespace vantorel
