// Every window of the app, wired as the app wires it, walked by Tab as a keyboard user does. At
// each stop the window is pictured with the focus on the control and away from it: what changed
// must stand out (3:1) as an outline at least 2 px thick round the control, and the stops must go
// down the window, left to right along a row. Writes focus-*.png for a person to look at.
#include "app/ui/app/AppMenuCommands.h"
#include "app/ui/app/AppScenes.h"
#include "app/ui/approval/ApprovalWindowController.h"
#include "app/ui/kit/AccentFill.h"
#include "app/ui/kit/ConfirmationDialog.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/ReadableStyle.h"
#include "app/ui/kit/Switch.h"
#include "app/ui/log/TextClipboard.h"
#include "app/ui/settings/SettingsWindow.h"
#include "app/ui/settings/safety/ApplicationChooserDialog.h"
#include "app/ui/settings/template/TokenChip.h"
#include "app/ui/tray/MenuBarView.h"

#include "../approval/ApprovalTestSupport.h"
#include "../settings/SettingsFixture.h"
#include "app/ui/Screenshots.h"
#include "support/TestServices.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QRadioButton>
#include <QStyleOption>
#include <QTabBar>
#include <QHeaderView>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <array>
#include <iostream>
#include <numbers>
#include <tuple>

namespace vantorel::testing {
namespace {

// What changed when the focus came, round a control's own bounds.
struct Ring {
    std::array<double, 4> sides{}; // top, bottom, left, right: how far the change stands out there
    double area = 0;               // pixels changed 3:1 near the bounds, over a 2-px perimeter's
    int straying = 0;              // pixels changed 3:1 farther out than a ring lies
    int frames = 0;                // separate outlines across the edge, on nine tenths of it
    int thickest = 0;              // device pixels across the widest of them, on nine tenths of it
    double outline() const { return *std::min_element(sides.begin(), sides.end()); }
};

// How a control is shaped, for its ring: a box, a box whose ring lies inside it (a row, a tab, whose
// neighbours touch it), or a capsule (a switch, a chip), whose ends are round.
enum class Shape { box, inside, capsule };

struct Stop {
    QString name;
    QRect rect;  // the control's own bounds, in the window
    QRect place; // the whole control, in the window
    Shape shape;
    Ring ring;
    bool filled = false; // it fills itself when focused (the menu bar's title), the ring round the fill
};

QString describe(const QWidget& widget) {
    QString label = widget.accessibleName();
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget); label.isEmpty() && button) {
        label = button->text();
    }
    return QString::fromLatin1(widget.metaObject()->className()) + " \"" + label + "\"";
}

// The best contrast that holds over `thick` pixels in a row of `values`.
double thickest(const std::vector<double>& values, int thick) {
    double best = 1;
    for (std::size_t from = 0; from + thick <= values.size(); ++from) {
        best = std::max(best, *std::min_element(values.begin() + from, values.begin() + from + thick));
    }
    return best;
}

// What nine tenths of `values` reach at least, or stay within.
template <typename T>
T decile(std::vector<T> values, bool highest) {
    if (values.empty()) {
        return T{};
    }
    std::sort(values.begin(), values.end());
    return highest ? values[values.size() * 9 / 10] : values[values.size() / 10];
}

// The change at focus round `area` (device pixels). Across each side, from a few pixels outside
// to a few inside: the best 2-px run of changed pixels, and the runs of pixels changed 3:1; along
// the side, what nine tenths of it show. Then what changed 3:1 in the band round the edge, against
// a 2-px perimeter, and farther out.
Ring ringAround(const QImage& focused, const QImage& unfocused, const QRect& area, qreal ratio, Shape shape) {
    const int thick = std::max(2, qRound(2 * ratio));
    const int out = qRound((ReadableStyle::insideRingWidth + 2) * ratio);
    // Inside a box only where the window's edge cuts it off; a row's or tab's ring, always.
    const int in = qRound((shape == Shape::inside ? ReadableStyle::insideRingWidth + 1 : ReadableStyle::focusRingWidth) * ratio);
    const auto change = [&](int x, int y) {
        if (!focused.rect().contains(x, y)) {
            return 1.0;
        }
        return contrastRatio(QColor(focused.pixel(x, y)), QColor(unfocused.pixel(x, y)));
    };
    Ring ring;
    std::array<std::vector<double>, 4> contrast;
    std::vector<int> frames, widths;
    // One line across an edge, from outside in: `at(step)` is its pixel `step` from the edge.
    const auto across = [&](int side, const auto& at) {
        std::vector<double> values;
        int runs = 0, run = 0, widest = 0;
        for (int step = -out; step <= in; ++step) {
            const double value = at(step);
            values.push_back(value);
            run = value >= graphicContrast ? run + 1 : 0;
            runs += run == 1 ? 1 : 0;
            widest = std::max(widest, run);
        }
        contrast[side].push_back(thickest(values, thick));
        frames.push_back(runs);
        widths.push_back(widest);
    };
    const int insetX = std::min(qRound(8 * ratio), area.width() / 3);
    const int insetY = std::min(qRound(8 * ratio), area.height() / 3);
    for (int x = area.left() + insetX; x <= area.right() - insetX; ++x) {
        across(0, [&](int step) { return change(x, area.top() + step); });
        across(1, [&](int step) { return change(x, area.bottom() - step); });
    }
    // A capsule's ends are round: its sides are its top and bottom.
    for (int y = area.top() + insetY; shape != Shape::capsule && y <= area.bottom() - insetY; ++y) {
        across(2, [&](int step) { return change(area.left() + step, y); });
        across(3, [&](int step) { return change(area.right() - step, y); });
    }
    for (int side = 0; side < 4; ++side) {
        ring.sides[side] = contrast[side].empty() ? ring.sides[0] : decile(contrast[side], false);
    }
    ring.frames = decile(frames, true);
    ring.thickest = decile(widths, true);

    const QRect near = area.adjusted(-out, -out, out, out);
    const QRect deep = area.adjusted(in, in, -in, -in);
    int changed = 0;
    for (int y = 0; y < focused.height(); ++y) {
        for (int x = 0; x < focused.width(); ++x) {
            if (deep.contains(x, y) || change(x, y) < graphicContrast) {
                continue;
            }
            (near.contains(x, y) ? changed : ring.straying) += 1;
        }
    }
    const double length = shape == Shape::capsule
                              ? 2.0 * (area.width() - area.height()) + std::numbers::pi * area.height()
                              : 2.0 * (area.width() + area.height());
    const double perimeter = 2 * ratio * length;
    ring.area = changed / perimeter;
    return ring;
}

// The part of `widget` its window shows, in the window.
QRect shownInWindow(QWidget& widget, QRect area) {
    for (QWidget* at = &widget; !at->isWindow(); at = at->parentWidget()) {
        area = area.translated(at->pos()) & at->parentWidget()->rect();
    }
    return area;
}

// The control's own bounds, in its window: a list's whole current row, a tab bar's current tab,
// a check box's box and label, the menu bar's open title; anything else, itself.
QRect ownBounds(QWidget& widget) {
    if (auto* view = qobject_cast<QAbstractItemView*>(&widget); view && view->currentIndex().isValid()) {
        const QModelIndex current = view->currentIndex();
        QRect row = view->visualRect(current);
        for (int column = 0; column < view->model()->columnCount(current.parent()); ++column) {
            row |= view->visualRect(current.siblingAtColumn(column));
        }
        return shownInWindow(*view->viewport(), row & view->viewport()->rect());
    }
    if (auto* tabs = qobject_cast<QTabBar*>(&widget)) {
        return shownInWindow(widget, tabs->tabRect(tabs->currentIndex()));
    }
    if (auto* bar = qobject_cast<QMenuBar*>(&widget); bar && bar->activeAction()) {
        return shownInWindow(widget, bar->actionGeometry(bar->activeAction()));
    }
    if (auto* button = qobject_cast<QAbstractButton*>(&widget);
        button && (qobject_cast<QCheckBox*>(button) || qobject_cast<QRadioButton*>(button))) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QStyle::SubElement click = qobject_cast<QCheckBox*>(button) ? QStyle::SE_CheckBoxClickRect
                                                                           : QStyle::SE_RadioButtonClickRect;
        return shownInWindow(widget, button->style()->subElementRect(click, &option, button) & button->rect());
    }
    return shownInWindow(widget, widget.rect());
}

Shape shapeOf(const QWidget& widget) {
    if (qobject_cast<const QTabBar*>(&widget) != nullptr ||
        (qobject_cast<const QAbstractItemView*>(&widget) != nullptr &&
         static_cast<const QAbstractItemView&>(widget).currentIndex().isValid())) {
        return Shape::inside;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(&widget);
        button != nullptr && button->isCheckable() && AccentFill::isApplied(*button)) {
        return Shape::inside; // a segment of a picker, its neighbours touching it
    }
    if (qobject_cast<const Switch*>(&widget) != nullptr || qobject_cast<const TokenChip*>(&widget) != nullptr) {
        return Shape::capsule;
    }
    return Shape::box;
}

QRect inDevicePixels(const QRect& rect, qreal ratio) {
    return QRect(qRound(rect.x() * ratio), qRound(rect.y() * ratio), qRound(rect.width() * ratio),
                 qRound(rect.height() * ratio));
}

QImage picture(QWidget& window) {
    QApplication::processEvents();
    return window.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The first widget Tab reaches in `window`.
QWidget* firstStop(QWidget& window) {
    for (QWidget* widget = window.nextInFocusChain(); widget != &window;
         widget = widget->nextInFocusChain()) {
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisible() && widget->isEnabled()) {
            return widget;
        }
    }
    return nullptr;
}

// Controls a click does nothing to but take the focus (or keep it): the walk clicks them too.
bool harmlessToClick(const QWidget& widget) {
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    return qobject_cast<const QTabBar*>(&widget) != nullptr || qobject_cast<const QLineEdit*>(&widget) != nullptr ||
           qobject_cast<const QAbstractItemView*>(&widget) != nullptr ||
           (button != nullptr && button->text() == QLatin1String("Copy Link"));
}

// Clicks `control` where it shows, as a mouse does: it takes the focus (or keeps it) and shows
// no ring; the picture differs from the one without the focus in nothing round the control.
void expectNoRingAfterClick(QWidget& window, QWidget& control, const QString& name) {
    const qreal ratio = window.devicePixelRatioF();
    const QRect bounds = ownBounds(control);
    QWidget* target = &control;
    if (auto* view = qobject_cast<QAbstractItemView*>(&control)) {
        target = view->viewport();
    }
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&window, bounds.center()));
    const QImage clicked = picture(window);
    EXPECT_TRUE(control.hasFocus()) << name.toStdString() << ": " << describe(control).toStdString();
    control.clearFocus();
    const QImage unfocused = picture(window);
    const Ring ring = ringAround(clicked, unfocused, inDevicePixels(bounds, ratio), ratio, shapeOf(control));
    EXPECT_TRUE(ring.outline() < graphicContrast && ring.area < 0.5)
        << name.toStdString() << ": a click on " << describe(control).toStdString()
        << " leaves a ring (weakest side " << ring.outline() << ", " << ring.area << " of a 2-px perimeter)";
}

// Pixels that differ 3:1 between two pictures of a window.
int changedPixels(const QImage& a, const QImage& b) {
    int changed = 0;
    for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
        for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
            changed += contrastRatio(QColor(a.pixel(x, y)), QColor(b.pixel(x, y))) >= graphicContrast ? 1 : 0;
        }
    }
    return changed;
}

// Each stop's ring: seen on every side, over a 2-px perimeter at least, one outline as thick as a
// ring, and nothing farther out than a ring lies.
void expectOneRingRound(const Stop& stop, const QString& name, qreal ratio) {
    const Ring& ring = stop.ring;
    const std::string where = name.toStdString() + ": " + stop.name.toStdString();
    EXPECT_GE(ring.outline(), graphicContrast)
        << where << " does not show its focus (top " << ring.sides[0] << ", bottom " << ring.sides[1]
        << ", left " << ring.sides[2] << ", right " << ring.sides[3] << ")";
    // Less the antialiased edge of its rounded corners.
    EXPECT_GE(ring.area, 0.95) << where << ": the ring covers less than a 2-px perimeter";
    EXPECT_EQ(ring.straying, 0) << where << ": pixels changed away from the control";
    const int width = stop.shape == Shape::box ? ReadableStyle::focusRingWidth : ReadableStyle::insideRingWidth;
    if (!stop.filled) {
        EXPECT_LE(ring.frames, 1) << where << ": more than one outline";
        EXPECT_LE(ring.thickest, qRound(width * ratio) + 1) << where << ": an outline inside the ring";
    }
}

// Walks `window` by Tab from its first stop round to it again.
std::vector<Stop> walk(QWidget& window, const QString& name) {
    window.show();
    window.raise();
    window.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&window, 5000)) << name.toStdString();
    QWidget* first = firstStop(window);
    if (first == nullptr) {
        ADD_FAILURE() << name.toStdString() << ": nothing takes the focus";
        return {};
    }
    // Walked by keyboard, whatever a click before did.
    QTest::keyClick(QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : &window, Qt::Key_Tab);
    first->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(QTest::qWaitFor([first] { return QApplication::focusWidget() == first; }, 5000))
        << name.toStdString();
    const qreal ratio = window.devicePixelRatioF();
    std::vector<QWidget*> seen;
    std::vector<Stop> stops;
    for (int count = 0; count < 80; ++count) {
        QWidget* now = QApplication::focusWidget();
        if (now == nullptr || now->window() != &window) {
            ADD_FAILURE() << name.toStdString() << ": Tab left the window after " << count << " stops";
            break;
        }
        if (!seen.empty() && now == seen.front()) {
            break;
        }
        if (std::find(seen.begin(), seen.end(), now) != seen.end()) {
            ADD_FAILURE() << name.toStdString() << ": Tab goes round without coming back to "
                          << describe(*seen.front()).toStdString();
            break;
        }
        seen.push_back(now);

        const QRect bounds = ownBounds(*now);
        const QImage focused = picture(window);
        now->clearFocus();
        const QImage unfocused = picture(window);
        const Shape shape = shapeOf(*now);
        stops.push_back({describe(*now), bounds, shownInWindow(*now, now->rect()), shape,
                         ringAround(focused, unfocused, inDevicePixels(bounds, ratio), ratio, shape)});
        if (count == 0 || count == 3) {
            EXPECT_TRUE(
                focused.save(screenshotPath("focus-" + name + "-" + QString::number(count) + ".png")));
        }
        now->setFocus(Qt::TabFocusReason);
        if (harmlessToClick(*now)) {
            expectNoRingAfterClick(window, *now, name);
            now->setFocus(Qt::TabFocusReason);
        }

        // The next key brings the ring back: the next stop is measured after it.
        QTest::keyClick(now, Qt::Key_Tab);
        QApplication::processEvents();
    }
    for (const Stop& stop : stops) {
        std::cout << "focus " << name.toStdString() << " | " << stop.name.toStdString() << " | "
                  << stop.ring.outline() << " | area " << stop.ring.area << " | straying " << stop.ring.straying
                  << " | frames " << stop.ring.frames << " x " << stop.ring.thickest << " | " << stop.rect.x()
                  << "," << stop.rect.y() << " " << stop.rect.width() << "x" << stop.rect.height() << "\n";
        expectOneRingRound(stop, name, ratio);
    }
    return stops;
}

// Tab goes down the window, and left to right along a row (a column beside others is one row).
void expectTopToBottom(const std::vector<Stop>& stops, const QString& name) {
    for (std::size_t index = 1; index < stops.size(); ++index) {
        const QRect& a = stops[index - 1].place;
        const QRect& b = stops[index].place;
        const int overlap = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
        const bool sameRow = overlap * 2 > std::min(a.height(), b.height());
        const bool onward = sameRow ? b.center().x() > a.center().x() : b.center().y() > a.center().y();
        EXPECT_TRUE(onward) << name.toStdString() << ": Tab goes from " << stops[index - 1].name.toStdString()
                            << " up or back to " << stops[index].name.toStdString();
    }
}

// Walked with both checks.
void walkInOrder(QWidget& window, const QString& name) {
    expectTopToBottom(walk(window, name), name);
}

// The same, for a window whose focus starts on a button below its page: Tab, taken round from
// the topmost stop, goes down the window.
void walkRoundInOrder(QWidget& window, const QString& name) {
    std::vector<Stop> stops = walk(window, name);
    const auto top = std::min_element(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
        return a.place.top() != b.place.top() ? a.place.top() < b.place.top() : a.place.left() < b.place.left();
    });
    std::rotate(stops.begin(), top, stops.end());
    expectTopToBottom(stops, name);
}

// The menu bar taken by the keyboard (Alt and a title's letter): the ring rounds the highlighted
// title alone, while its menu is open and after Escape closed it.
void expectMenuTitleRinged(QMainWindow& main) {
    main.show();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main, 5000));
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    const QImage unfocused = picture(main);
    QMenuBar* bar = main.menuBar();
    QTest::keyClick(&main, Qt::Key_F, Qt::AltModifier);
    ASSERT_TRUE(QTest::qWaitFor([bar] { return QApplication::activePopupWidget() != nullptr && bar->hasFocus(); }))
        << "Alt+F opens no menu";
    ASSERT_NE(bar->activeAction(), nullptr);
    const qreal ratio = main.devicePixelRatioF();
    for (const char* moment : {"menu-open", "after-escape"}) {
        const QImage shown = picture(main);
        EXPECT_TRUE(shown.save(screenshotPath(QStringLiteral("focus-menu-bar-") + moment + ".png")));
        const QRect bounds = ownBounds(*bar);
        Stop stop{QStringLiteral("the menu bar's title, ") + moment, bounds, bounds, Shape::box,
                  ringAround(shown, unfocused, inDevicePixels(bounds, ratio), ratio, Shape::box)};
        stop.filled = true;
        expectOneRingRound(stop, "main-menu-bar", ratio);
        if (QWidget* menu = QApplication::activePopupWidget()) {
            QTest::keyClick(menu, Qt::Key_Escape);
            ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
            ASSERT_TRUE(bar->hasFocus());
            ASSERT_NE(bar->activeAction(), nullptr);
        }
    }
    QTest::keyClick(bar, Qt::Key_Escape);
}

class NoClipboard final : public TextClipboard {
  public:
    void setText(const QString&) override {}
};

class FocusWalkTest : public SettingsFixture {
  protected:
    void SetUp() override { VANTOREL_REQUIRE_SERVICE("x11"); }

    // The scenes as the app starts them, with a request waiting in the approval window.
    void start(bool welcomeCompleted) {
        auto approvals = std::make_unique<ApprovalWindowController>();
        approvalWindows_ = approvals.get();
        approvalWindow = std::move(approvals);
        AppSettings settings;
        settings.welcomeCompleted = welcomeCompleted;
        settings.closeNoticeShown = true;
        storeSettings(settings);
        AppScenes::Services services;
        services.settings = this->services();
        services.quit = [] {};
        services.makeMenuCommands = [](ReceiverController& controller) {
            AppMenuCommands::Services commands;
            commands.openPage = [](const std::string&) {};
            commands.showSettings = [] {};
            commands.quit = [] {};
            return std::make_unique<AppMenuCommands>(controller, std::move(commands));
        };
        scenes_ = std::make_unique<AppScenes>(controller(), std::move(services));
        scenes_->install();
        addLogEntry("4006381333931", clock->now() - 300);
        addLogEntry("ABC-123", clock->now() - 60, AckResult::duplicate);
    }

    void TearDown() override {
        scenes_.reset();
        destroyController();
    }

    ApprovalWindowController* approvalWindows_ = nullptr;
    std::unique_ptr<AppScenes> scenes_;
};

TEST_F(FocusWalkTest, MainWindowPagesTrayPanelAndPairingSheet) {
    start(true);
    scenes_->showMainWindow();
    QMainWindow& main = *scenes_->mainWindow();
    for (const auto& [page, name] :
         {std::pair{SidebarItem::overview, "main-overview"}, std::pair{SidebarItem::devices, "main-devices"},
          std::pair{SidebarItem::log, "main-log"}}) {
        controller().setSidebarSelection(page);
        walkInOrder(main, name);
    }
    expectMenuTitleRinged(main);

    main.hide();
    MenuBarView panel(controller(), {}, std::make_shared<NoClipboard>());
    panel.setWindowFlags(Qt::Popup);
    walkInOrder(panel, "tray-panel");
    panel.hide();

    main.show();
    controller().setIsPairingSheetPresented(true);
    QDialog* sheet = nullptr;
    QTRY_VERIFY((sheet = main.findChild<QDialog*>()) != nullptr && sheet->isVisible());
    walkInOrder(*sheet, "pairing-sheet");
    controller().setIsPairingSheetPresented(false);
}

// After a click, a shortcut is the keyboard's again: the page it shows has the ring on the
// control with the focus at once, not from the next Tab on.
TEST_F(FocusWalkTest, AShortcutAfterAClickBringsTheRingBack) {
    start(true);
    scenes_->showMainWindow();
    QMainWindow& main = *scenes_->mainWindow();
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main, 5000));
    const qreal ratio = main.devicePixelRatioF();
    for (const auto& [key, page, name] :
         {std::tuple{Qt::Key_2, SidebarItem::devices, "devices"}, std::tuple{Qt::Key_3, SidebarItem::log, "log"},
          std::tuple{Qt::Key_1, SidebarItem::overview, "overview"}}) {
        QWidget* clicked = firstStop(main);
        ASSERT_NE(clicked, nullptr);
        expectNoRingAfterClick(main, *clicked, QStringLiteral("before Ctrl+") + QString::number(key - Qt::Key_0));
        QWidget* target = clicked;
        if (auto* view = qobject_cast<QAbstractItemView*>(clicked)) {
            target = view->viewport();
        }
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(&main, ownBounds(*clicked).center()));
        ASSERT_TRUE(clicked->hasFocus());
        QTest::keyClick(&main, key, Qt::ControlModifier);
        ASSERT_EQ(controller().sidebarSelection(), page) << name;
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr) << name;
        const QRect bounds = ownBounds(*focused);
        const Shape shape = shapeOf(*focused);
        const QImage shown = picture(main);
        EXPECT_TRUE(shown.save(screenshotPath(QStringLiteral("focus-after-shortcut-") + name + ".png")));
        focused->clearFocus();
        const Ring ring = ringAround(shown, picture(main), inDevicePixels(bounds, ratio), ratio, shape);
        EXPECT_GE(ring.outline(), graphicContrast)
            << name << ": no ring on " << describe(*focused).toStdString() << " after Ctrl+" << key - Qt::Key_0;
    }
}

// The Log table's row ring runs down the first cell's left edge: the cell's text keeps a
// clearance from it, as from any ring, rather than touching it.
TEST_F(FocusWalkTest, TheLogRowRingKeepsClearOfTheFirstCellsText) {
    start(true);
    scenes_->showMainWindow();
    QMainWindow& main = *scenes_->mainWindow();
    controller().setSidebarSelection(SidebarItem::log);
    main.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main, 5000));
    auto* table = main.findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    table->setFocus(Qt::TabFocusReason);
    table->setCurrentIndex(table->model()->index(0, 0));
    const qreal ratio = main.devicePixelRatioF();
    const QRect row = inDevicePixels(ownBounds(*table), ratio);
    const QImage focused = picture(main);
    EXPECT_TRUE(focused.save(screenshotPath("focus-log-first-row.png")));
    table->clearFocus();
    const QImage unfocused = picture(main);
    // Between the ring's top and bottom sides: the ring's left side, then the text's first ink.
    const int ringWidth = qRound(ReadableStyle::insideRingWidth * ratio);
    int ringEnd = -1;
    int textStart = -1;
    const QColor background(unfocused.pixel(row.left() + ringWidth + 1, row.top() + ringWidth + 1));
    for (int x = row.left(); x < row.left() + row.width() / 4 && textStart < 0; ++x) {
        for (int y = row.top() + ringWidth + 1; y < row.bottom() - ringWidth; ++y) {
            if (contrastRatio(QColor(focused.pixel(x, y)), QColor(unfocused.pixel(x, y))) >= graphicContrast) {
                ringEnd = std::max(ringEnd, x);
            } else if (x > ringEnd && contrastRatio(QColor(unfocused.pixel(x, y)), background) >= 1.5) {
                textStart = x;
                break;
            }
        }
    }
    ASSERT_GE(ringEnd, row.left()) << "no ring down the row's left side";
    ASSERT_GT(textStart, ringEnd) << "no text in the first cell";
    EXPECT_GE(textStart - ringEnd - 1, qRound(ReadableStyle::firstCellClearance * ratio))
        << "the first cell's text starts " << textStart - ringEnd - 1 << " px from the ring";

    // The column's name starts where its text does, give or take a glyph's own side space.
    const QHeaderView& header = *table->horizontalHeader();
    const QRect section = inDevicePixels(
        QRect(header.mapTo(&main, QPoint(header.sectionViewportPosition(0), 0)),
              QSize(header.sectionSize(0), header.height())),
        ratio);
    int nameStart = -1;
    for (int x = section.left() + 1; x < section.left() + section.width() / 2 && nameStart < 0; ++x) {
        for (int y = section.top() + section.height() / 4; y < section.bottom() - section.height() / 4; ++y) {
            const QColor behind(unfocused.pixel(section.left() + 1, y));
            if (contrastRatio(QColor(unfocused.pixel(x, y)), behind) >= 1.5) {
                nameStart = x;
                break;
            }
        }
    }
    ASSERT_GE(nameStart, 0) << "no name in the first column's header";
    EXPECT_LE(std::abs(nameStart - textStart), qRound(1.5 * ratio))
        << "the column's name starts at " << nameStart << ", its text at " << textStart;
}

TEST_F(FocusWalkTest, SettingsTabsAndTheirDialogs) {
    start(true);
    scenes_->showSettings();
    SettingsWindow& settings = *scenes_->settingsWindow();
    for (const auto& [tab, name] :
         {std::pair{SettingsTab::general, "settings-general"},
          std::pair{SettingsTab::output, "settings-output"},
          std::pair{SettingsTab::safety, "settings-safety"}, std::pair{SettingsTab::log, "settings-log"},
          std::pair{SettingsTab::network, "settings-network"}}) {
        controller().setSettingsTab(tab);
        walkInOrder(settings, name);
    }

    // A click on the Network tab while a switch of the General page has the focus: the page that
    // took the focus was ringed whole. A click shows no ring anywhere.
    controller().setSettingsTab(SettingsTab::general);
    settings.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings, 5000));
    auto* tabs = settings.findChild<QTabBar*>();
    ASSERT_NE(tabs, nullptr);
    tabs->setFocus(Qt::TabFocusReason);
    QTest::keyClick(tabs, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), tabs);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(static_cast<int>(SettingsTab::network)).center());
    ASSERT_EQ(controller().settingsTab(), SettingsTab::network);
    const QImage clicked = picture(settings);
    EXPECT_TRUE(clicked.save(screenshotPath("focus-settings-network-clicked.png")));
    if (QWidget* focused = QApplication::focusWidget()) {
        focused->clearFocus();
    }
    EXPECT_EQ(changedPixels(clicked, picture(settings)), 0) << "a ring after a click on the Network tab";

    settings.show();
    const std::unique_ptr<QMessageBox> confirmation = ConfirmationDialog::makeBox(
        &settings, "Clear the log?",
        "This removes the scans listed in Vantorel. CSV files you saved are not changed.", "Clear Log");
    walkInOrder(*confirmation, "clear-log-confirmation");
    confirmation->hide();

    ApplicationChooserDialog chooser("Add", &settings);
    walkInOrder(chooser, "choose-apps");
}

TEST_F(FocusWalkTest, ApprovalWindow) {
    start(true);
    controller().approvals().decide(pairingRequest("Ana's iPhone"), false, {}, [](bool) {});
    ASSERT_NE(approvalWindows_->window(), nullptr);
    walkInOrder(*approvalWindows_->window(), "approval");
}

TEST_F(FocusWalkTest, WelcomeSteps) {
    start(false);
    controller().setShowsWelcome(true);
    scenes_->showMainWindow();
    for (const auto& [step, name] :
         {std::pair{WelcomeStep::accessibility, "welcome-accessibility"},
          std::pair{WelcomeStep::localNetwork, "welcome-local-network"},
          std::pair{WelcomeStep::pair, "welcome-pair"}, std::pair{WelcomeStep::tryIt, "welcome-try-it"}}) {
        controller().setWelcomeStep(step);
        // A step's content may still be fading in (the pairing step's message comes as the
        // offer, with no receiver here, fails): the ring is measured on the page as it stays.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return scenes_->mainWindow()->findChildren<QGraphicsOpacityEffect*>().isEmpty(); }, 10000))
            << name << ": still fading in";
        walkRoundInOrder(*scenes_->mainWindow(), name);
    }
}

} // namespace
} // namespace vantorel::testing
