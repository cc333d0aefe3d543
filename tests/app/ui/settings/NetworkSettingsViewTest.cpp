/*
 * Checks that the network tab follows the controller: each test changes receiver status,
 * addresses, devices or settings there and reads the labels, colours and buttons again. The view
 * is built before most of these changes, so the tests cover its updates as well as its first
 * state. Nothing here opens a socket, since status and addresses are set directly and a restart
 * only adds to the fixture's actions.
 */
#include "app/ui/settings/NetworkSettingsView.h"
#include "app/ui/kit/KitColors.h"
#include "app/ui/kit/SettingsNote.h"
#include "app/ui/kit/Switch.h"

#include "SettingsFixture.h"

#include <QLabel>
#include <QPushButton>

namespace vantorel::testing {
namespace {

class NetworkSettingsViewTest : public SettingsFixture {};

// Keeps the order of the labels, so a comparison covers the order of the lines as well as their
// wording.
QStringList texts(const QList<QLabel*>& labels) {
    QStringList result;
    for (const QLabel* label : labels) {
        result.append(label->text());
    }
    return result;
}

TEST_F(NetworkSettingsViewTest, StatusDotAndPortFollowTheReceiver) {
    NetworkSettingsView view(controller(), services());
    controller().setReceiverStatus(ReceiverStatus::listening(52801));
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Running"));
    EXPECT_EQ(view.statusColour(), tintColor(Tint::green, view.palette()));
    EXPECT_EQ(view.portLabel()->text(), QStringLiteral("52801"));

    // The receiver still listens, so the port stays. Only the wording and the colour change.
    controller().setLocalNetworkBlocked(true);
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Running — local network blocked"));
    EXPECT_EQ(view.statusColour(), tintColor(Tint::orange, view.palette()));
    EXPECT_EQ(view.portLabel()->text(), QStringLiteral("52801"));

    // The blocked flag is still set from the step above. A failure takes precedence over it, and
    // without a listening port the label falls back to a dash.
    controller().setReceiverStatus(ReceiverStatus::failed());
    EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Error"));
    EXPECT_EQ(view.statusColour(), tintColor(Tint::red, view.palette()));
    EXPECT_EQ(view.portLabel()->text(), QStringLiteral("—"));
}

TEST_F(NetworkSettingsViewTest, AddressesOrTheirPlaceholder) {
    NetworkSettingsView view(controller(), services());
    EXPECT_EQ(texts(view.addressLabels()), QStringList{"No network"});
    // isHidden reports the widget's own state, so it works although the view is never shown.
    EXPECT_TRUE(view.noAddressNote()->isHidden());

    controller().setNetworkHasNoLocalAddress(true);
    EXPECT_EQ(texts(view.addressLabels()), QStringList{"No local IP address"});
    EXPECT_FALSE(view.noAddressNote()->isHidden());

    // Real addresses replace the placeholder and hide the note again. The second one carries tags
    // to show that an address is displayed exactly as received.
    controller().setNetworkAddresses({"192.168.1.20", "<b>fe80::1</b>"});
    EXPECT_EQ(texts(view.addressLabels()), (QStringList{"192.168.1.20", "<b>fe80::1</b>"}));
    EXPECT_TRUE(view.noAddressNote()->isHidden());
    for (const QLabel* line : view.addressLabels()) {
        // A QLabel left at its default format would detect the tags and render them as rich text.
        EXPECT_EQ(line->textFormat(), Qt::PlainText);
        EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
    }
}

// Linux has no direct Wi-Fi link: no switch for it, and its stored value stays whatever it is.
TEST_F(NetworkSettingsViewTest, NoPeerToPeerSwitchAndItsValueIsKept) {
    // Both values are tried, because a view that always wrote one of them would pass with that one
    // and fail with the other.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored);
        const AppSettings kept = settingsWith([stored](AppSettings& s) { s.allowPeerToPeer = stored; });
        controller().setSettings(kept);
        NetworkSettingsView view(controller(), services());
        EXPECT_TRUE(view.findChildren<Switch*>().isEmpty());
        for (const QLabel* label : view.findChildren<QLabel*>()) {
            EXPECT_FALSE(label->text().contains(QStringLiteral("AWDL")) ||
                         label->text().contains(QStringLiteral("peer-to-peer")))
                << label->text().toStdString();
        }
        // Makes the finished view update once more, so the comparison covers a refresh as well as
        // construction.
        controller().setReceiverStatus(ReceiverStatus::listening(52801));
        EXPECT_EQ(controller().settings(), kept);
    }
}

TEST_F(NetworkSettingsViewTest, RestartOnlyWhileTheReceiverIsNeeded) {
    NetworkSettingsView view(controller(), services());
    EXPECT_FALSE(view.restartButton()->isEnabled());
    // The store is changed first and its active devices are then passed on to the controller. With
    // a device present the receiver is needed, which the assertion confirms before the button is
    // checked.
    controller().deviceStore().upsert(makeDevice("Pocket", 0x11));
    controller().setDevices(controller().deviceStore().activeDevices());
    ASSERT_TRUE(controller().needsReceiver());
    EXPECT_TRUE(view.restartButton()->isEnabled());
    view.restartButton()->click();
    // A second click counts too: the button stays enabled after the first, and each click asks for
    // one restart.
    view.restartButton()->click();
    EXPECT_EQ(actions, (std::vector<std::string>{"restart", "restart"}));
}

TEST_F(NetworkSettingsViewTest, NamesAreShownAsText) {
    NetworkSettingsView view(controller(), services());
    EXPECT_EQ(view.computerNameLabel()->text(), QStringLiteral("Workbench"));
    EXPECT_EQ(view.computerNameLabel()->textFormat(), Qt::PlainText);
    // Compared with the controller's own value, so the test doesn't depend on how that name is
    // formed.
    EXPECT_EQ(view.serviceNameLabel()->text(), QString::fromStdString(controller().serviceName()));
}

} // namespace
} // namespace vantorel::testing
