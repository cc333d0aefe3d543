// Every window of the app, wired as the app wires it, walked by Tab as a keyboard user does. At
// each stop the window is pictured with the focus on the control and away from it: what changed
// must stand out (3:1) as an outline at least 2 px thick round the control, and the stops must go
// down the window, left to right along a row. Writes focus-*.png for a person to look at.
#include "app/ui/app/AppScenes.h"
#include "app/ui/approval/ApprovalWindowController.h"
#include "app/ui/kit/ConfirmationDialog.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/ReadableStyle.h"
#include "app/ui/log/TextClipboard.h"
#include "app/ui/settings/SettingsWindow.h"
#include "app/ui/settings/safety/ApplicationChooserDialog.h"
#include "app/ui/tray/MenuBarView.h"

#include "../approval/ApprovalTestSupport.h"
#include "../settings/SettingsFixture.h"
#include "app/ui/Screenshots.h"
#include "support/TestServices.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>

namespace vantorel::testing {
namespace {

struct Stop {
    QString name;
    QRect rect;                    // where it shows its focus, in the window
    QRect place;                   // the whole control, in the window
    std::array<double, 4> sides{}; // top, bottom, left, right
    double outline() const { return *std::min_element(sides.begin(), sides.end()); }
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

// How far the change at focus stands out as an outline round `area` (device pixels): across each
// side, the best 2-px run of changed pixels near the edge; along the side, what nine tenths of
// it reach; the weakest side.
std::array<double, 4> outlineContrast(const QImage& focused, const QImage& unfocused, const QRect& area,
                                      qreal ratio) {
    const int thick = std::max(2, qRound(2 * ratio));
    const int reach = qRound((ReadableStyle::focusRingWidth + 4) * ratio);
    const auto change = [&](int x, int y) {
        if (!focused.rect().contains(x, y)) {
            return 1.0;
        }
        return contrastRatio(QColor(focused.pixel(x, y)), QColor(unfocused.pixel(x, y)));
    };
    const auto along = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 1.0 : values[values.size() / 10];
    };
    const int insetX = std::min(qRound(8 * ratio), area.width() / 3);
    const int insetY = std::min(qRound(8 * ratio), area.height() / 3);
    std::vector<double> top, bottom, left, right;
    for (int x = area.left() + insetX; x <= area.right() - insetX; ++x) {
        for (auto [edge, side] : {std::pair{area.top(), &top}, std::pair{area.bottom(), &bottom}}) {
            std::vector<double> across;
            for (int y = edge - reach; y <= edge + reach; ++y) {
                across.push_back(change(x, y));
            }
            side->push_back(thickest(across, thick));
        }
    }
    for (int y = area.top() + insetY; y <= area.bottom() - insetY; ++y) {
        for (auto [edge, side] : {std::pair{area.left(), &left}, std::pair{area.right(), &right}}) {
            std::vector<double> across;
            for (int x = edge - reach; x <= edge + reach; ++x) {
                across.push_back(change(x, y));
            }
            side->push_back(thickest(across, thick));
        }
    }
    return {along(top), along(bottom), along(left), along(right)};
}

// The part of `widget` its window shows, in the window.
QRect shownInWindow(QWidget& widget, QRect area) {
    for (QWidget* at = &widget; !at->isWindow(); at = at->parentWidget()) {
        area = area.translated(at->pos()) & at->parentWidget()->rect();
    }
    return area;
}

// Where `widget` shows its focus, in its window: a list or tab bar on its current row or tab,
// anything else on itself.
QRect focusArea(QWidget& widget) {
    if (auto* view = qobject_cast<QAbstractItemView*>(&widget); view && view->currentIndex().isValid()) {
        const QRect item = view->visualRect(view->currentIndex());
        return shownInWindow(*view->viewport(), item & view->viewport()->rect());
    }
    if (auto* tabs = qobject_cast<QTabBar*>(&widget)) {
        return shownInWindow(widget, tabs->tabRect(tabs->currentIndex()));
    }
    return shownInWindow(widget, widget.rect());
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

        const QRect inWindow = focusArea(*now);
        const QImage focused = picture(window);
        now->clearFocus();
        const QImage unfocused = picture(window);
        now->setFocus(Qt::TabFocusReason);
        const QRect device(qRound(inWindow.x() * ratio), qRound(inWindow.y() * ratio),
                           qRound(inWindow.width() * ratio), qRound(inWindow.height() * ratio));
        stops.push_back({describe(*now), inWindow, shownInWindow(*now, now->rect()),
                         outlineContrast(focused, unfocused, device, ratio)});
        if (count == 0 || count == 3) {
            EXPECT_TRUE(
                focused.save(screenshotPath("focus-" + name + "-" + QString::number(count) + ".png")));
        }

        QTest::keyClick(now, Qt::Key_Tab);
        QApplication::processEvents();
    }
    for (const Stop& stop : stops) {
        std::cout << "focus " << name.toStdString() << " | " << stop.name.toStdString() << " | "
                  << stop.outline() << " | " << stop.rect.x() << "," << stop.rect.y() << " "
                  << stop.rect.width() << "x" << stop.rect.height() << "\n";
        EXPECT_GE(stop.outline(), graphicContrast)
            << name.toStdString() << ": " << stop.name.toStdString() << " does not show its focus (top "
            << stop.sides[0] << ", bottom " << stop.sides[1] << ", left " << stop.sides[2] << ", right "
            << stop.sides[3] << ")";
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
        walkRoundInOrder(*scenes_->mainWindow(), name);
    }
}

} // namespace
} // namespace vantorel::testing
