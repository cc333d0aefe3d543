#include "app/ui/main/OverviewView.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/StatusBadge.h"
#include "app/ui/log/LogView.h"

#include "MainWindowFixture.h"

#include <QAbstractButton>
#include <QLabel>

#include <gtest/gtest.h>

namespace vantorel::testing {
namespace {

class OverviewViewTest : public MainWindowFixture {
  protected:
    OverviewView& page() {
        showWindow();
        auto* view = qobject_cast<OverviewView*>(window().page());
        EXPECT_NE(view, nullptr);
        return *view;
    }
};

TEST_F(OverviewViewTest, FirstRunExplainsPairing) {
    OverviewView& view = page();
    EXPECT_EQ(view.stateTitle(), "Pair your iPhone");
    EXPECT_EQ(view.sectionTitles(), (std::vector<QString>{"How It Works", "Output"}));
    ASSERT_NE(view.stateButton(), nullptr);
    EXPECT_EQ(view.stateButton()->text(), "Pair iPhone…");

    view.stateButton()->click();
    EXPECT_EQ(controller().sidebarSelection(), SidebarItem::devices);
    EXPECT_NE(window().pairingSheet(), nullptr);
}

TEST_F(OverviewViewTest, PauseAndResumeFlipTheStoredSetting) {
    pair("Ana's iPhone", 0x11, true);
    AppSettings settings = controller().settings();
    settings.paused = true;
    controller().setSettings(settings);
    OverviewView& view = page();
    EXPECT_EQ(view.stateTitle(), "Paused");
    EXPECT_EQ(view.sectionTitles(),
              (std::vector<QString>{"Today", "Connected Devices", "Output", "Recent Scans"}));
    ASSERT_EQ(view.stateButton()->text(), "Resume");

    view.stateButton()->click();
    EXPECT_FALSE(controller().settings().paused);
    EXPECT_EQ(view.stateTitle(), "Ready");
    EXPECT_EQ(view.stateMessage(), "Scans from 1 device are typed into the app in front.");
    ASSERT_EQ(view.stateButton()->text(), "Pause");
    EXPECT_EQ(view.stateButton()->toolTip(), plainToolTip("Pause typing (Ctrl+Alt+Super+P)"));
    EXPECT_FALSE(view.stateBadge()->pulses());

    view.stateButton()->click();
    EXPECT_TRUE(controller().settings().paused);
}

TEST_F(OverviewViewTest, WithoutTypingAccessTheCardSaysWhatToDo) {
    trusted = false;
    pair("Ana's iPhone", 0x11);
    OverviewView& view = page();
    EXPECT_EQ(view.stateTitle(), "X11 session needed");
    EXPECT_EQ(view.stateButton(), nullptr);
    EXPECT_EQ(view.stateMessage(), "Typing needs an X11 session with the XTEST extension.");
    EXPECT_EQ(view.stateHint(), "On Wayland, log out and choose an X11 (Xorg) session at the login screen.");
    // The hint goes on from the message, in its colour: a secondary line above a primary
    // paragraph read as a caption over the card's real text.
    const auto labelColour = [&view](const QString& text) {
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            if (label->text() == text) {
                return label->palette().color(QPalette::WindowText);
            }
        }
        ADD_FAILURE() << "no label reads " << text.toStdString();
        return QColor();
    };
    EXPECT_EQ(labelColour(view.stateHint()), labelColour(view.stateMessage()));

    controller().setAccessibilityTrusted(true);
    EXPECT_EQ(view.stateTitle(), "Waiting for iPhone");
    EXPECT_TRUE(view.stateBadge()->pulses());
    EXPECT_TRUE(view.stateHint().isEmpty());
}

TEST_F(OverviewViewTest, ConnectedListNamesOnlyPairedPhones) {
    const TrustedDevice ana = pair("Ana's iPhone", 0x11, true);
    pair("Shelf", 0x22, false);
    OverviewView& view = page();
    EXPECT_EQ(view.connectedTexts(),
              (std::vector<QString>{"Ana's iPhone · " + QString::fromStdString(ana.id()).left(4)}));

    // A host that is no paired phone: ready, but nobody to list.
    controller().setConnectedHosts({{"0123456789abcdef", "10.0.0.2"}});
    EXPECT_EQ(view.stateTitle(), "Waiting for iPhone");
    EXPECT_EQ(view.connectedTexts(), (std::vector<QString>{"No iPhone connected right now"}));
}

TEST_F(OverviewViewTest, RecentScansShowSixAndLeadToTheLog) {
    pair("Ana's iPhone", 0x11);
    OverviewView& view = page();
    EXPECT_FALSE(view.showAllButton()->isEnabled());
    EXPECT_EQ(view.recentRowCount(), 0);

    for (int i = 0; i < 7; ++i) {
        addLogEntry("CODE-" + std::to_string(i), clock->now() - 60 * (7 - i));
    }
    EXPECT_EQ(view.recentRowCount(), 6);
    ASSERT_TRUE(view.showAllButton()->isEnabled());

    view.showAllButton()->click();
    EXPECT_EQ(controller().sidebarSelection(), SidebarItem::log);
    EXPECT_NE(qobject_cast<LogView*>(window().page()), nullptr);
}

TEST_F(OverviewViewTest, OutputCardLinksToItsSettingsAndNotesTheInputMethod) {
    OverviewView& view = page();
    EXPECT_TRUE(view.outputNote().isEmpty());
    view.changeOutputButton()->click();
    EXPECT_EQ(controller().settingsTab(), SettingsTab::output);

    controller().setInputSource({"jp(kana)", "Japanese (Kana)", false});
    EXPECT_EQ(view.outputNote(), "Input method Japanese (Kana) is on — scans will be pasted");
    AppSettings settings = controller().settings();
    settings.outputMode = OutputMode::paste;
    controller().setSettings(settings);
    EXPECT_TRUE(view.outputNote().isEmpty());
}

} // namespace
} // namespace vantorel::testing
