/*
 * Drives the devices page inside a real main window and checks its rows, switches and removal
 * question against the fake storage. A test usually stores its phones first and then calls page(),
 * which brings up the window. Clicks go from a row through the controller to the store, whose
 * change handler publishes the new list for the page to draw. The stored list, the recorded
 * `calls` and the broadcast count show which of these steps were taken.
 */
#include "app/ui/main/DevicesView.h"
#include "app/ui/kit/ConfirmationDialog.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Switch.h"
#include "app/ui/main/DeviceRow.h"

#include "MainWindowFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

namespace vantorel::testing {
namespace {

class DevicesViewTest : public MainWindowFixture {
  protected:
    // Selects the item before showing, so the window comes up on the devices page. The reference
    // holds only while that page stays selected, since choosing another one destroys it.
    DevicesView& page() {
        controller().setSidebarSelection(SidebarItem::devices);
        showWindow();
        auto* view = qobject_cast<DevicesView*>(window().page());
        EXPECT_NE(view, nullptr);
        return *view;
    }

    // Reads the list that was last saved, not what the controller or the page holds, so a test can
    // tell a stored change from a shown one. A removed phone is still found here, with removedAt
    // set. The result is a copy, or nullopt when no id matches.
    std::optional<TrustedDevice> stored(const TrustedDevice& device) const {
        for (const TrustedDevice& each : devices->devices) {
            if (each.id() == device.id()) {
                return each;
            }
        }
        return std::nullopt;
    }
};

// A page left open: "Last seen" grows older with the clock, with no event to tell it.
TEST_F(DevicesViewTest, LastSeenFollowsTheClock) {
    TrustedDevice seen = makeDevice("Ana's iPhone", 0x33, 1'700'000'100);
    seen.lastSeenAt = clock->now() - 30;
    // The handler that publishes the store's list is set when window() first makes the window,
    // which happens later, in page(). Until then the list has to be published by hand.
    controller().deviceStore().upsert(seen);
    controller().setDevices(controller().deviceStore().activeDevices());
    DevicesView& view = page();
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows()[0]->statusText().toStdString(), "Last seen 30 seconds ago");

    // Both have to move: the clock gives the new age, and the scheduler lets the page's refresh
    // come due. The age grows from 30 seconds to a little over 3 hours, and with the next step to
    // about 27 hours, which reads as "yesterday".
    clock->advance(std::chrono::hours(3));
    scheduler->advance(std::chrono::minutes(1));
    QApplication::processEvents();
    EXPECT_EQ(view.rows()[0]->statusText().toStdString(), "Last seen 3 hours ago");
    clock->advance(std::chrono::hours(24));
    scheduler->advance(std::chrono::minutes(1));
    QApplication::processEvents();
    EXPECT_EQ(view.rows()[0]->statusText().toStdString(), "Last seen yesterday");
}

TEST_F(DevicesViewTest, EmptyStateOffersPairing) {
    DevicesView& view = page();
    EXPECT_TRUE(view.showsEmptyState());
    EXPECT_TRUE(view.rows().empty());
    // The click runs the fixture's presentPairing, which records the call and raises the sheet
    // flag; the window answers the flag by opening the sheet.
    view.emptyStatePairButton()->click();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "presentPairing"), 1);
    EXPECT_NE(window().pairingSheet(), nullptr);
    EXPECT_TRUE(window().pairButton()->isVisible());
}

TEST_F(DevicesViewTest, RowsShowLabelStatusAndSwitch) {
    const TrustedDevice ana = pair("Ana's iPhone", 0x11, true);
    // Built by hand because pair() cannot make a phone that is turned off or has a platform.
    TrustedDevice off = makeDevice("<b>Boss</b> & co", 0x22, 1'700'000'100);
    off.enabled = false;
    off.lastSeenAt = clock->now() - 86400;
    off.platform = "iOS 18.2";
    controller().deviceStore().upsert(off);
    controller().setDevices(controller().deviceStore().activeDevices());

    DevicesView& view = page();
    ASSERT_EQ(view.rows().size(), 2u);
    DeviceRow& first = *view.rows()[0];
    DeviceRow& second = *view.rows()[1];
    EXPECT_EQ(first.labelText(), "Ana's iPhone · " + QString::fromStdString(ana.id()).left(4));
    EXPECT_EQ(first.statusText(), "Connected");
    EXPECT_TRUE(first.enableSwitch()->isChecked());
    EXPECT_EQ(first.enableSwitch()->toolTip(),
              plainToolTip("Turn off to stop typing scans from this iPhone"));

    // A name from the phone is text, never markup.
    EXPECT_TRUE(second.labelText().startsWith("<b>Boss</b> & co · "));
    // findChildren() goes through all descendants, so a label added to the row later is held to
    // the same rule.
    for (QLabel* label : second.findChildren<QLabel*>()) {
        if (!label->text().isEmpty()) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
    }
    EXPECT_EQ(second.statusText(), "Last seen yesterday · iOS 18.2 · Turned off");
    EXPECT_FALSE(second.enableSwitch()->isChecked());
    EXPECT_EQ(second.enableSwitch()->accessibleName(), "Accept scans from " + second.labelText());
    EXPECT_EQ(second.moreButton()->accessibleName(), "More options for " + second.labelText());

    // Connections redraw the rows.
    controller().setConnectedHosts({});
    // pair() set the last visit three hours back, and the connection hid it until now. The row is
    // asked for again instead of using `first`, because a redraw may replace the row objects.
    EXPECT_EQ(view.rows()[0]->statusText(), "Last seen 3 hours ago");
}

TEST_F(DevicesViewTest, SwitchStoresTheValueAndTellsThePhones) {
    const TrustedDevice ana = pair("Ana's iPhone", 0x11, true);
    auto server = std::make_shared<CountingServer>();
    controller().setServer(server);
    DevicesView& view = page();

    // One click is one save and one broadcast, so the count goes from 0 to 1 and then to 2. Rows
    // are fetched anew after each click for the same reason as above.
    view.rows()[0]->enableSwitch()->click();
    EXPECT_FALSE(stored(ana)->enabled);
    EXPECT_EQ(server->broadcasts, 1);
    // The page shows what the store now holds.
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_FALSE(view.rows()[0]->enableSwitch()->isChecked());
    EXPECT_EQ(view.rows()[0]->statusText(), "Connected · Turned off");
    EXPECT_EQ(view.rows()[0]->enableSwitch()->toolTip(),
              plainToolTip("Turn on to accept scans from this iPhone"));

    view.rows()[0]->enableSwitch()->click();
    EXPECT_TRUE(stored(ana)->enabled);
    EXPECT_EQ(server->broadcasts, 2);
}

TEST_F(DevicesViewTest, FailedSaveShowsTheAlertAndTellsNobody) {
    const TrustedDevice ana = pair("Ana's iPhone", 0x11);
    auto server = std::make_shared<CountingServer>();
    controller().setServer(server);
    DevicesView& view = page();

    // Set only after pair(), which needs a working save. From here on save() throws before it
    // replaces its list, so the stored phone stays on. A broadcast now would announce a state that
    // was not saved, and the switch has to return to what the store holds.
    devices->failing = true;
    view.rows()[0]->enableSwitch()->click();
    EXPECT_EQ(calls.back(), "saveFailed keychain locked");
    EXPECT_TRUE(stored(ana)->enabled);
    EXPECT_EQ(server->broadcasts, 0);
    EXPECT_TRUE(view.rows()[0]->enableSwitch()->isChecked());
}

// No setServer() call here: saving must not depend on having someone to broadcast to.
TEST_F(DevicesViewTest, WithoutAServerTheChangeIsStillSaved) {
    const TrustedDevice ana = pair("Ana's iPhone", 0x11);
    DevicesView& view = page();
    view.rows()[0]->enableSwitch()->click();
    EXPECT_FALSE(stored(ana)->enabled);
}

TEST_F(DevicesViewTest, RemovalAsksFirst) {
    // Same name, different keys: only the id part of the label tells the two apart.
    const TrustedDevice first = pair("Pocket", 0x11);
    const TrustedDevice second = pair("Pocket", 0x22);
    DevicesView& view = page();
    const QString secondLabel = view.rows()[1]->labelText();
    ASSERT_NE(view.rows()[0]->labelText(), secondLabel);

    // Cancel keeps the phone.
    ConfirmationDialog::setNextAnswer(false);
    // trigger() runs the whole question before it returns, so the answer has to be set beforehand.
    view.rows()[1]->removeAction()->trigger();
    EXPECT_EQ(ConfirmationDialog::lastTitle(), "Remove “" + secondLabel + "”?");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "removeDevice Pocket"), 0);
    EXPECT_FALSE(view.deviceToRemove());
    EXPECT_EQ(view.rows().size(), 2u);

    // Remove takes the phone asked about, not its namesake.
    ConfirmationDialog::setNextAnswer(true);
    view.rows()[1]->removeAction()->trigger();
    EXPECT_EQ(calls.back(), "removeDevice Pocket");
    ASSERT_EQ(view.rows().size(), 1u);
    EXPECT_EQ(view.rows()[0]->device().id(), first.id());
    // Removal marks the record and keeps it in storage; activeDevices() leaves it out, which is
    // why the page is down to one row.
    EXPECT_TRUE(stored(second)->removedAt);

    ConfirmationDialog::setNextAnswer(true);
    view.rows()[0]->removeAction()->trigger();
    EXPECT_TRUE(view.showsEmptyState());
}

// One QAction serves both menus, so its text and effect cannot differ between them.
// ActionsContextMenu tells Qt to build the context menu from the row's actions(); with the default
// policy the action would be listed there but not offered on a right click.
TEST_F(DevicesViewTest, RemoveIsInTheMenuAndTheContextMenu) {
    pair("Pocket", 0x11);
    DeviceRow& row = *page().rows()[0];
    ASSERT_NE(row.moreButton()->menu(), nullptr);
    EXPECT_TRUE(row.moreButton()->menu()->actions().contains(row.removeAction()));
    EXPECT_EQ(row.contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_TRUE(row.actions().contains(row.removeAction()));
    EXPECT_EQ(row.removeAction()->text(), "Remove…");
}

} // namespace
} // namespace vantorel::testing
