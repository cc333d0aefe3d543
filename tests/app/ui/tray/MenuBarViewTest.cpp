/*
 * Drives the tray's panel through a real controller and reads back what its widgets show. Tests
 * change the controller (devices, hosts, settings, log entries) and expect the panel to follow,
 * then click its widgets and expect the change in the controller, the clipboard or the list of
 * called commands. Later tests measure geometry: long texts must be shortened, and rows must keep
 * their room as content comes and goes. The panel is built at its first use, so what a test sets
 * up before that is its starting state and what comes after is an update.
 */
#include "app/ui/tray/MenuBarView.h"
#include "app/ui/kit/CodeText.h"
#include "app/ui/kit/StatusBadge.h"
#include "app/ui/log/TextClipboard.h"
#include "app/ui/tray/TwoLineText.h"

#include "app/controller/controller/ControllerFixture.h"
#include "app/ui/Screenshots.h"
#include "app/ui/kit/Switch.h"
#include "support/TestServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QTextDocument>

#include <map>

#include <gtest/gtest.h>

#include <string_view>

namespace vantorel {
namespace {

// Keeps each copied text in order, so a test can see both what was copied and how many times.
class FakeClipboard final : public TextClipboard {
  public:
    void setText(const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

// Finds the label at the row's end by its object name. The row must have one, as the result is
// used unchecked.
QString trailingText(QAbstractButton* row) {
    return row->findChild<QLabel*>(QStringLiteral("trailing"))->text();
}

std::vector<QString> texts(const std::vector<QAbstractButton*>& buttons) {
    std::vector<QString> out;
    for (QAbstractButton* button : buttons) {
        out.push_back(button->text());
    }
    return out;
}

// The panel refers to the fixture's controller and its commands write into calls, so it must not
// outlive either. As the last member it is destroyed first, before calls, the clipboard and the
// base class with the controller.
class MenuBarViewTest : public testing::ControllerFixture {
  protected:
    // Typing counts as allowed from the start, so that a missing permission does not decide the
    // header. Tests about that permission take it away again.
    MenuBarViewTest() { controller().setAccessibilityTrusted(true); }

    // Builds the panel at the first call and hands out the same one later. Calling it early in a
    // test therefore matters: it fixes the moment from which changes must reach an existing panel.
    MenuBarView& panel() {
        if (!panel_) {
            MenuBarCommands commands;
            commands.presentPairing = [this] { calls.push_back("presentPairing"); };
            commands.showMainWindow = [this] { calls.push_back("showMainWindow"); };
            commands.quit = [this] { calls.push_back("quit"); };
            panel_ = std::make_unique<MenuBarView>(controller(), commands, clipboard);
        }
        return *panel_;
    }

    // Adds a phone to those already there, since setDevices and setConnectedHosts each take the
    // whole set and not one entry. The key must differ between phones of one test. It also ends
    // the host's address, so 0x11 gives 17. The device is returned because tests need its id.
    TrustedDevice pair(std::string name, std::uint8_t key, bool connected) {
        TrustedDevice device = testing::makeDevice(std::move(name), key, 1'700'000'000 + key);
        std::vector<TrustedDevice> devices = controller().devices();
        devices.push_back(device);
        controller().setDevices(devices);
        if (connected) {
            auto hosts = controller().connectedHosts();
            hosts[device.id()] = "192.168.1." + std::to_string(key);
            controller().setConnectedHosts(hosts);
        }
        return device;
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::vector<std::string> calls;
    std::unique_ptr<MenuBarView> panel_;
};

TEST_F(MenuBarViewTest, HeaderAndConnectedListFollowTheController) {
    // Builds the panel before any phone exists, so all that follows tests updates and not the
    // first fill.
    EXPECT_EQ(panel().connectedTexts(), std::vector<QString>{"No iPhone paired yet"});
    EXPECT_EQ(panel().badge()->symbol(), "qrcode.viewfinder");

    const TrustedDevice ana = pair("Ana", 0x11, false);
    EXPECT_EQ(panel().detail(), "No iPhone connected right now");
    EXPECT_EQ(panel().connectedTexts(), std::vector<QString>{"No iPhone connected"});
    EXPECT_TRUE(panel().badge()->pulses());

    const TrustedDevice bob = pair("Bob", 0x22, true);
    EXPECT_EQ(panel().detail(), "1 device connected");
    // The map is copied, extended and set again as a whole, which leaves Bob connected. A map with
    // Ana alone would have dropped him.
    auto hosts = controller().connectedHosts();
    hosts[ana.id()] = "10.0.0.2";
    controller().setConnectedHosts(hosts);
    EXPECT_EQ(panel().detail(), "2 devices connected");
    // A label is the name, a middle dot and the first four characters of the id. Ana connects
    // after Bob and still stands first, so the list does not follow the order of connecting.
    const QString anaLabel = QString::fromStdString("Ana \u00B7 " + ana.id().substr(0, 4));
    const QString bobLabel = QString::fromStdString("Bob \u00B7 " + bob.id().substr(0, 4));
    EXPECT_EQ(panel().connectedTexts(), (std::vector<QString>{anaLabel, bobLabel}));

    // Paused: orange pause badge, the switch on; turning it off resumes through the settings.
    AppSettings settings = controller().settings();
    // The settings are a copy, so the change takes effect through setSettings and not here.
    settings.paused = true;
    controller().setSettings(settings);
    EXPECT_EQ(panel().badge()->symbol(), "pause.fill");
    EXPECT_EQ(panel().detail(), "New scans wait on your iPhone");
    EXPECT_TRUE(panel().pauseSwitch()->isChecked());
    // A real click, so the whole way is covered: switch, settings, controller and back to the
    // badge, which shows the check mark as two phones are connected.
    panel().pauseSwitch()->click();
    EXPECT_FALSE(controller().settings().paused);
    EXPECT_EQ(panel().badge()->symbol(), "checkmark");
}

TEST_F(MenuBarViewTest, AfterScanPickerShowsCustomOnlyForACustomTemplate) {
    EXPECT_EQ(texts(panel().afterScanSegments()),
              (std::vector<QString>{"\u23CE Enter", "\u21E5 Tab", "None"}));
    EXPECT_TRUE(panel().afterScanSegments()[0]->isChecked());

    AppSettings settings = controller().settings();
    // Barcode, tab, quantity and Enter match none of the three presets, so a fourth segment
    // appears and is the checked one.
    settings.outputTemplate = OutputTemplate::barcodeTabQuantityEnter();
    controller().setSettings(settings);
    ASSERT_EQ(panel().afterScanSegments().size(), 4u);
    EXPECT_TRUE(panel().afterScanSegments()[3]->isChecked());

    // Clicking Custom changes nothing; a preset replaces the custom template.
    panel().afterScanSegments()[3]->click();
    EXPECT_EQ(controller().settings().outputTemplate, OutputTemplate::barcodeTabQuantityEnter());
    // Index 2 is "None", which stands for the bare barcode. The segments are asked for anew at
    // each step, because their number goes from 3 to 4 and back to 3 and an older list may hold a
    // removed button.
    panel().afterScanSegments()[2]->click();
    EXPECT_EQ(controller().settings().outputTemplate, OutputTemplate::barcodeOnly());
    EXPECT_EQ(panel().afterScanSegments().size(), 3u);
    EXPECT_TRUE(panel().afterScanSegments()[2]->isChecked());
}

TEST_F(MenuBarViewTest, RecentRowsCopyTheRawCodeAndMarkTheLastCopy) {
    panel().show();
    EXPECT_EQ(panel().recentEmptyText(), "No scans yet");
    EXPECT_TRUE(panel().recentRows().empty());
    // Seven entries a minute apart and a later one below make eight, of which the newest five are
    // shown: the last one, then CODE-7 down to CODE-4. CODE-7 alone is rejected, to see the result
    // in its row's name.
    for (int i = 1; i <= 7; ++i) {
        addLogEntry("CODE-" + std::to_string(i), 1'773'480'000.0 + i * 60,
                    i == 7 ? AckResult::rejected : AckResult::typed);
    }
    // The tab is the point of this entry: the row shows a visible picture for it, while the
    // clipboard must receive the real character.
    addLogEntry("A\tB", 1'773'490'000.0, AckResult::logged);
    auto rows = panel().recentRows();
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(panel().recentEmptyText(), "");
    EXPECT_EQ(rows[0]->accessibleName(), "A\u2409B, Not typed");
    EXPECT_EQ(rows[1]->accessibleName(), "CODE-7, Rejected");
    EXPECT_EQ(rows[4]->accessibleName(), "CODE-4, Typed");
    EXPECT_EQ(rows[0]->toolTip(), "Click to copy");

    rows[0]->click();
    EXPECT_EQ(clipboard->texts, std::vector<QString>{"A\tB"});
    EXPECT_EQ(trailingText(panel().recentRows()[0]), "Copied");

    // A second copy moves the mark: "Copied" goes to the new row and leaves the first. The rows
    // are read again after the click, so the check does not rest on pointers from before it.
    panel().recentRows()[1]->click();
    rows = panel().recentRows();
    EXPECT_EQ(clipboard->texts.back(), "CODE-7");
    EXPECT_EQ(trailingText(rows[1]), "Copied");
    EXPECT_NE(trailingText(rows[0]), "Copied");
}

// An accessible name holds both code and result, as in "CODE-6, Typed", so one comparison covers
// content, result and order.
std::vector<QString> rowNames(const std::vector<QAbstractButton*>& rows) {
    std::vector<QString> names;
    for (const QAbstractButton* row : rows) {
        names.push_back(row->accessibleName());
    }
    return names;
}

TEST_F(MenuBarViewTest, AScanAddsOneRowAndKeepsTheOthersOpenOrClosed) {
    for (int i = 1; i <= 5; ++i) {
        addLogEntry("CODE-" + std::to_string(i), 1'773'480'000.0 + i * 60);
    }
    panel().show();
    QApplication::processEvents();
    const auto before = panel().recentRows();
    // A QPointer turns null when its widget is destroyed, so it can tell a deleted row from one
    // that is merely hidden or taken out of the list. A plain pointer would dangle here.
    const QPointer<QAbstractButton> oldest = before.back();
    const int height = panel().height();

    addLogEntry("CODE-6", 1'773'480'360.0);
    auto after = panel().recentRows();
    EXPECT_EQ(rowNames(after), (std::vector<QString>{"CODE-6, Typed", "CODE-5, Typed", "CODE-4, Typed",
                                                     "CODE-3, Typed", "CODE-2, Typed"}));
    // Compares the widgets themselves and not their texts: the last four rows must be the first
    // four of before. Rows built anew with the same texts would fail.
    EXPECT_EQ(std::vector<QAbstractButton*>(after.begin() + 1, after.end()),
              std::vector<QAbstractButton*>(before.begin(), before.end() - 1));
    EXPECT_TRUE(oldest.isNull());
    // Five rows before and five after, so the open panel must not change its size.
    EXPECT_EQ(panel().height(), height);

    // Closed, the panel leaves its rows alone; opened, it shows the latest, keeping what it can.
    panel().hide();
    // Two scans arrive while the panel is hidden. The rows must stay the very same five until
    // show, which then brings both in at once.
    addLogEntry("CODE-7", 1'773'480'420.0, AckResult::rejected);
    addLogEntry("CODE-8", 1'773'480'480.0);
    EXPECT_EQ(panel().recentRows(), after);
    EXPECT_EQ(rowNames(panel().recentRows()).front(), "CODE-6, Typed");
    panel().show();
    const auto opened = panel().recentRows();
    EXPECT_EQ(rowNames(opened), (std::vector<QString>{"CODE-8, Typed", "CODE-7, Rejected", "CODE-6, Typed",
                                                      "CODE-5, Typed", "CODE-4, Typed"}));
    // Two new rows push out the two oldest, so the last three of opened are the first three of
    // after, again as the same widgets.
    EXPECT_EQ(std::vector<QAbstractButton*>(opened.begin() + 2, opened.end()),
              std::vector<QAbstractButton*>(after.begin(), after.end() - 2));
    EXPECT_EQ(panel().height(), height);
}

TEST_F(MenuBarViewTest, AClosedPanelWithFewScansGrowsBeforeItOpens) {
    // The tray reads the panel's height to place it before showing it.
    addLogEntry("CODE-1", 1'773'480'000.0);
    // Measured on a panel that has been built but never shown. Unlike the full list of five in the
    // test before, a list with room left must take the new scan while closed.
    const int one = panel().height();
    addLogEntry("CODE-2", 1'773'480'060.0);
    EXPECT_EQ(panel().recentRows().size(), 2u);
    EXPECT_GT(panel().height(), one);
    panel().show();
    QApplication::processEvents();
    // At least the layout's minimum, or the rows would be pressed together at the first opening.
    EXPECT_GE(panel().height(), panel().layout()->totalMinimumSize().height());
}

TEST_F(MenuBarViewTest, CommandRowsCallTheirOperations) {
    int settingsOpened = 0;
    // Settings open through an action on the controller and not through the panel's commands. That
    // is why the third row shows up in this counter and is missing from calls.
    controller().setOpenSettingsAction([&] { ++settingsOpened; });
    const auto rows = panel().commandRows();
    ASSERT_EQ(rows.size(), 4u);
    std::vector<QString> names;
    for (QAbstractButton* row : rows) {
        names.push_back(row->accessibleName());
        // Shown again for each row, because the click before has hidden the panel and a panel
        // already hidden would pass the check below for nothing.
        panel().show();
        row->click();
        // The panel does not stay open over the window the command opened.
        EXPECT_FALSE(panel().isVisible()) << row->accessibleName().toStdString();
    }
    EXPECT_EQ(names, (std::vector<QString>{"Pair iPhone\u2026", "Open Vantorel", "Configure Vantorel\u2026",
                                           "Quit Vantorel"}));
    // The order is that of the rows, top to bottom, and each command ran once.
    EXPECT_EQ(calls, (std::vector<std::string>{"presentPairing", "showMainWindow", "quit"}));
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_EQ(panel().shortcutHint(), "Ctrl+Alt+Super+P pauses or resumes typing from anywhere");
    EXPECT_EQ(panel().width(), MenuBarView::panelWidth);
}

TEST_F(MenuBarViewTest, ALongCodeIsCutInTheMiddleAndThePanelKeepsItsWidth) {
    // 6 characters, 1990 wide letters and 4 more make 2000. Different ends let the test see that
    // both survive and that the cut is in between.
    const std::string code = "BEGIN-" + std::string(1990, 'W') + "-END";
    ASSERT_EQ(code.size(), 2000u);
    addLogEntry("SHORT-1", 1'773'480'000.0);
    addLogEntry(code, 1'773'480'060.0);
    panel().show();
    QApplication::processEvents();

    EXPECT_EQ(panel().width(), MenuBarView::panelWidth);
    const auto rows = panel().recentRows();
    ASSERT_EQ(rows.size(), 2u);
    // Row 0 is the long code, as the newest entry comes first.
    auto* shown = rows[0]->findChild<CodeText*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_LE(rows[0]->geometry().right(), panel().width());
    EXPECT_TRUE(shown->text().startsWith(QStringLiteral("BEGIN"))) << shown->text().left(20).toStdString();
    EXPECT_TRUE(shown->text().endsWith(QStringLiteral("END"))) << shown->text().right(20).toStdString();
    EXPECT_TRUE(shown->text().contains(QStringLiteral("\u2026")));
    // Measures the shortened text in the label's own font, so a text that has its ellipsis and
    // still runs past the label fails too.
    EXPECT_LE(QFontMetrics(shown->font()).horizontalAdvance(shown->text()), shown->contentsRect().width());
    // The time beside it keeps its room.
    EXPECT_GT(rows[0]->findChild<QLabel*>(QStringLiteral("trailing"))->width(), 0);
    // Nothing is cut off at the bottom.
    EXPECT_GE(panel().height(), panel().layout()->totalMinimumSize().height());
}

// A long name was cut mid-letter, and the " · " and id that tell phones of one name apart went
// with it. Phones send at most 40 characters, which a wide font or a large text size cuts too;
// this one is cut with any font.
TEST_F(MenuBarViewTest, ALongPhoneNameEndsInAnEllipsisAndKeepsItsId) {
    // 70 characters, well over what a phone sends, so the cut does not hang on the font of the
    // machine. Bob is there as the name that fits.
    const std::string longName = "A much longer phone name than most people would ever give their iPhone";
    const TrustedDevice wordy = pair(longName, 0x11, true);
    const TrustedDevice bob = pair("Bob", 0x22, true);
    panel().show();
    QApplication::processEvents();
    EXPECT_EQ(panel().width(), MenuBarView::panelWidth);

    std::map<std::string, const QLabel*> shown;
    // Finds the labels by the id at their end, which must be there even when the name is
    // shortened. A label that lost its id is not found, and the count below fails.
    for (const QLabel* label : panel().findChildren<QLabel*>()) {
        for (const TrustedDevice* device : {&wordy, &bob}) {
            if (label->isVisible() &&
                label->text().endsWith(QString::fromStdString(" \u00B7 " + device->id().substr(0, 4)))) {
                shown[device->name] = label;
            }
        }
    }
    // Must hold before the lookups further down: on a missing name, operator[] would add a null
    // pointer that is then dereferenced.
    ASSERT_EQ(shown.size(), 2u) << "each row ends in its phone's id";
    for (const auto& [name, label] : shown) {
        SCOPED_TRACE(name);
        EXPECT_LE(QFontMetricsF(label->font()).horizontalAdvance(label->text()),
                  label->contentsRect().width())
            << label->text().toStdString();
    }
    const QLabel& cut = *shown[longName];
    const QString whole = QString::fromStdString(longName + " \u00B7 " + wordy.id().substr(0, 4));
    EXPECT_TRUE(cut.text().startsWith(QStringLiteral("A much longer"))) << cut.text().toStdString();
    // The ellipsis stands right before the dot, so the name gives way and the id stays whole.
    EXPECT_TRUE(cut.text().contains(QStringLiteral("\u2026 \u00B7 "))) << cut.text().toStdString();
    // The tooltip is read as HTML and turned back into plain text, so markup or escaping in it
    // does not disturb the comparison with the full label.
    QTextDocument tip;
    tip.setHtml(cut.toolTip());
    EXPECT_EQ(tip.toPlainText(), whole);
    // The panel reports the whole label even where the widget draws a shortened one.
    EXPECT_EQ(panel().connectedTexts(),
              (std::vector<QString>{whole, QString::fromStdString("Bob \u00B7 " + bob.id().substr(0, 4))}));
    EXPECT_EQ(shown["Bob"]->text(), QString::fromStdString("Bob \u00B7 " + bob.id().substr(0, 4)));
    // A tooltip repeats the text just where something was cut, so the short name has none.
    EXPECT_TRUE(shown["Bob"]->toolTip().isEmpty());
}

// Where `widget` lies in the panel.
QRect inPanel(const QWidget* widget, const QWidget& panel) {
    // The panel must be an ancestor of the widget, as mapTo requires. Widgets nested at different
    // depths become comparable this way.
    return QRect(widget->mapTo(&panel, QPoint(0, 0)), widget->size());
}

// The panel is as tall as its layout needs at its width, and its command rows and the hint
// under them stand one under another, whole.
void expectFitsItsLayout(MenuBarView& panel) {
    // Lets pending layout work finish first. Otherwise the sizes read below could be those from
    // before the last change.
    QApplication::processEvents();
    EXPECT_EQ(panel.height(), panel.layout()->totalHeightForWidth(MenuBarView::panelWidth));
    // The first free pixel row under what has been checked so far. QRect::bottom is the last row
    // inside, so a command row at 0 with height 30 has its bottom at 29 and the next may start at
    // 30.
    int below = 0;
    for (QAbstractButton* row : panel.commandRows()) {
        SCOPED_TRACE(row->accessibleName().toStdString());
        const QRect shown = inPanel(row, panel);
        EXPECT_GE(shown.top(), below) << "overlaps the row above";
        EXPECT_GE(shown.height(), row->sizeHint().height()) << "cut";
        below = shown.bottom() + 1;
    }
    const QLabel* hint = nullptr;
    // Looks at direct children alone, so a label inside one of the rows cannot be taken for the
    // hint.
    for (const QLabel* label : panel.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (label->text() == panel.shortcutHint()) {
            hint = label;
        }
    }
    // Ends this helper and not the calling test, which goes on with its next step.
    ASSERT_NE(hint, nullptr);
    const QRect hintShown = inPanel(hint, panel);
    EXPECT_GE(hintShown.top(), below);
    // The height is asked for at the hint's actual width, because a wrapped text needs more lines
    // the narrower it is.
    EXPECT_GE(hintShown.height(), hint->heightForWidth(hint->width()));
    EXPECT_LE(hintShown.bottom(), panel.height() - 1);
}

// The panel stayed at its height while a phone connected with it open, and the command rows
// were squeezed over one another until the next scan.
TEST_F(MenuBarViewTest, AnOpenPanelFitsWhatItShowsAsPhonesConnectAndLeave) {
    for (int i = 1; i <= 5; ++i) {
        addLogEntry("CODE-" + std::to_string(i), 1'773'480'000.0 + i * 60);
    }
    const TrustedDevice ana = pair("Ana's iPhone", 0x11, false);
    const TrustedDevice pixel = pair("Warehouse Pixel", 0x22, false);
    panel().show();
    expectFitsItsLayout(panel());
    // The height with both phones away. It is the measure for growing with two phones and for
    // shrinking back at the end.
    const int none = panel().height();

    // Replaces the whole map of hosts, so a phone left out of the list counts as gone. The same
    // address for each is enough, since phones are told apart by id.
    const auto connect = [&](std::vector<const TrustedDevice*> phones) {
        auto hosts = controller().connectedHosts();
        hosts.clear();
        for (const TrustedDevice* phone : phones) {
            hosts[phone->id()] = "192.168.1.20";
        }
        controller().setConnectedHosts(hosts);
    };
    connect({&ana});
    ASSERT_EQ(panel().connectedTexts().size(), 1u);
    {
        SCOPED_TRACE("one phone");
        expectFitsItsLayout(panel());
    }
    connect({&ana, &pixel});
    ASSERT_EQ(panel().connectedTexts().size(), 2u);
    {
        SCOPED_TRACE("two phones");
        expectFitsItsLayout(panel());
    }
    // Growing is checked by itself, since a panel that merely stayed tall enough for everything
    // would never show that it follows its content.
    EXPECT_GT(panel().height(), none);

    connect({});
    {
        SCOPED_TRACE("both gone");
        expectFitsItsLayout(panel());
    }
    EXPECT_EQ(panel().height(), none);
}

// "Waiting for the desktop" and "Local network blocked" put three lines into a two-line box:
// the first was cut at the top and ran into the title. Then the two lines of "Local network
// blocked" ended before what to do ("…through the fi…").
TEST_F(MenuBarViewTest, TheHeaderShowsEachStatesLongestMessageInTwoLinesAtMost) {
    using State = TypingAccess::State;
    // Permission has to be taken away first, since the constructor and each round of the loop
    // grant it, and these headers are about typing that is not allowed.
    const auto portal = [this](State state, bool kept = false) {
        controller().setAccessibilityTrusted(false);
        controller().setTypingAccess({TypingAccess::Route::portal, state, kept});
    };
    const struct {
        const char* title;
        std::function<void()> setUp;
        bool cut;             // the message takes more than two lines at the panel's width
        const char* keyWords; // what the user must read, in the lines shown
    } cases[] = {
        {"X11 session needed",
         [this] {
             controller().setAccessibilityTrusted(false);
             controller().setTypingAccess({TypingAccess::Route::x11, State::unavailable, false});
         },
         false, "needs an X11 session"},
        {"Waiting for the desktop", [&] { portal(State::waitingForDesktop); }, true,
         "hasn't started its remote desktop portal"},
        {"Waiting for the desktop", [&] { portal(State::asking); }, false, "Answer the desktop's dialog"},
        {"Typing not allowed yet", [&] { portal(State::notAsked); }, false, "Allow Vantorel to type"},
        {"Typing not allowed", [&] { portal(State::refused); }, false, "Scans are logged, not typed"},
        {"Typing stopped by the desktop", [&] { portal(State::ended); }, false,
         "Scans are logged, not typed"},
        {"Typing not available", [&] { portal(State::unavailable); }, false, "no remote desktop portal"},
        {"Local network blocked", [this] { controller().setLocalNetworkBlocked(true); }, false,
         "Allow Vantorel through the firewall"},
        {"Pair your iPhone", [] {}, false, "Scan a pairing code"},
        {"Waiting for iPhone", [this] { pair("Ana", 0x11, false); }, false, "No iPhone connected"},
        {"Ready",
         [this] {
             pair("Ana", 0x11, true);
             pair("Bob", 0x22, true);
         },
         false, "2 devices connected"},
        // Last: the pause and the stored phone outlive the controller.
        {"Paused",
         [this] {
             pair("Ana", 0x11, false);
             AppSettings settings = controller().settings();
             settings.paused = true;
             controller().setSettings(settings);
         },
         false, "New scans wait"},
        {"Receiver error",
         [this] {
             // Goes through the device store and a reload, where the other cases set the
             // controller's list directly. The failed receiver must then win the title over a
             // phone that is merely not connected.
             controller().deviceStore().upsert(testing::makeDevice("Ana", 0x11));
             loadDevices();
             controller().setReceiverStatus(ReceiverStatus::failed());
         },
         false, "couldn't start listening"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // The panel goes first because it refers to the controller. The next call of controller()
        // then starts a fresh one, so no live state leaks from case to case.
        panel_.reset();
        destroyController();
        // The fixture's constructor ran once, for the first controller, so each new one needs the
        // permission again before the case sets its own state.
        controller().setAccessibilityTrusted(true);
        c.setUp();
        panel().show();
        QApplication::processEvents();
        ASSERT_EQ(panel().title(), c.title);
        const QString whole = panel().detail();
        ASSERT_FALSE(whole.isEmpty());

        TwoLineText* message = panel().detailText();
        // The lines as drawn, after wrapping and cutting, while detail() gives the whole message.
        const QStringList lines = message->shownLines();
        ASSERT_GE(lines.size(), 1);
        EXPECT_LE(lines.size(), 2);
        const QFontMetricsF metrics(message->font());
        for (const QString& line : lines) {
            EXPECT_LE(metrics.horizontalAdvance(line), message->width()) << line.toStdString();
        }
        // The box holds the lines it draws, under the title and inside the header.
        EXPECT_GE(message->height(), static_cast<int>(metrics.lineSpacing() * lines.size()));
        const QLabel* title = nullptr;
        for (const QLabel* label : panel().findChildren<QLabel*>()) {
            if (label->text() == c.title) {
                title = label;
            }
        }
        ASSERT_NE(title, nullptr);
        // The message must start below the title's last pixel row. With the title's own height
        // checked next, neither can be squeezed to make room for the other.
        EXPECT_GE(inPanel(message, panel()).top(), inPanel(title, panel()).bottom() + 1);
        EXPECT_GE(title->height(), title->sizeHint().height());
        EXPECT_LE(inPanel(message, panel()).bottom(), inPanel(panel().pauseSwitch(), panel()).top());

        QTextDocument tip;
        tip.setHtml(message->toolTip());
        // Wrapping breaks at spaces, so joining the lines with one space gives back the message
        // where nothing was cut.
        QString shown = lines.join(QLatin1Char(' '));
        // Cut or not, the key words come first, so the lines shown say them.
        EXPECT_TRUE(shown.contains(QString::fromUtf8(c.keyWords))) << shown.toStdString();
        if (c.cut) {
            EXPECT_EQ(lines.size(), 2);
            EXPECT_TRUE(lines.last().endsWith(QChar(0x2026))) << lines.last().toStdString();
            // Drops the ellipsis, and trimmed() a space left before it, so that what remains must
            // be the plain beginning of the message.
            shown.chop(1);
            EXPECT_TRUE(whole.startsWith(shown.trimmed())) << shown.toStdString();
            EXPECT_EQ(tip.toPlainText(), whole);
        } else {
            EXPECT_EQ(shown, whole);
            EXPECT_TRUE(message->toolTip().isEmpty()) << message->toolTip().toStdString();
        }
        // A screen reader gets the full message even when the eye sees a cut one.
        EXPECT_EQ(message->accessibleName(), whole);
        // Waiting is nothing to act on: no warning triangle beside it.
        if (std::string_view(c.title) == "Waiting for the desktop") {
            // Two cases carry this title, the desktop not being ready and its dialog being open,
            // and both must show the clock.
            EXPECT_EQ(panel().badge()->symbol(), "clock");
        }
    }
}

// The header with the longest message of all, and with the local network blocked, for a person
// to look at.
TEST_F(MenuBarViewTest, ScreenshotOfTheHeaderWithALongMessage) {
    // Skips or fails by the macro's rule where no X server is at hand, before anything is drawn.
    VANTOREL_REQUIRE_SERVICE("x11");
    controller().setAccessibilityTrusted(false);
    controller().setTypingAccess(
        {TypingAccess::Route::portal, TypingAccess::State::waitingForDesktop, false});
    pair("Ana's iPhone", 0x11, true);
    panel().show();
    QApplication::processEvents();
    const QImage shot = panel().grab().toImage();
    ASSERT_TRUE(shot.save(testing::screenshotPath("tray-panel-long-message.png")));
    // What to do comes first: the firewall is named in the two lines.
    controller().setAccessibilityTrusted(true);
    // Takes back the state of the first picture. Had the typing problem stayed, it could still
    // hold the header, and the title checked below makes sure the second picture shows the right
    // message.
    controller().setTypingAccess({});
    controller().setLocalNetworkBlocked(true);
    // The same open panel is used again, so its changed layout has to settle before it is grabbed.
    QApplication::processEvents();
    ASSERT_EQ(panel().title(), "Local network blocked");
    ASSERT_TRUE(panel().grab().toImage().save(testing::screenshotPath("tray-panel-local-network.png")));
}

// A picture of the panel for a person to look at.
TEST_F(MenuBarViewTest, ScreenshotOfThePanel) {
    // The scans below cover a typed, a logged, a rejected and a duplicate result, a long link and
    // a control character, so one picture shows the kinds of row side by side.
    VANTOREL_REQUIRE_SERVICE("x11");
    // Open while the phones connect and the scans arrive.
    panel().show();
    pair("Ana's iPhone", 0x11, true);
    // As long as a phone's name may be.
    pair("Warehouse iPhone 15 Pro Max, Dock Door 4", 0x22, true);
    addLogEntry("4006381333931", 1'773'480'100.0);
    addLogEntry("https://example.com/a-rather-long-link-that-is-cut", 1'773'480'200.0, AckResult::logged);
    // The literal is split after the escape because 1, 0, A, B and C are hex digits too: written
    // in one piece, "\x1d10ABC" would be read as a single oversized character.
    addLogEntry("(01)0950\x1d"
                "10ABC",
                1'773'480'300.0, AckResult::rejected);
    addLogEntry("ABC-123", 1'773'480'400.0, AckResult::duplicate);
    addLogEntry("PALLET 0042", 1'773'480'500.0);
    // Row 1 is ABC-123, the newest scan but one. The click puts the "Copied" mark into the
    // picture.
    panel().recentRows()[1]->click();
    QApplication::processEvents();
    const QImage shot = panel().grab().toImage();
    ASSERT_TRUE(shot.save(testing::screenshotPath("tray-panel.png")));
}

} // namespace
} // namespace vantorel
