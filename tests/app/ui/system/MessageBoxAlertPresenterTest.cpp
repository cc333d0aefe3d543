/*
 * Covers the ways an Alert reaches the user: a modal box that answers with the index of the chosen
 * button, a desktop notification, or a non-modal box when no server takes the notice. The modal
 * tests queue their click or key before present() blocks. The layout tests show a box from
 * makeMessageBox(), save a picture in most cases and compare its lines and size with the alert's
 * text and the screen. The notification tests use private buses, so the desktop's own server plays
 * no part.
 */
#include "app/ui/system/MessageBoxAlertPresenter.h"
#include "app/services/Alerts.h"
#include "app/ui/Screenshots.h"
#include "app/ui/XServer.h"
#include "app/ui/system/DesktopNotifications.h"
#include "support/Eventually.h"
#include "support/PrivateSession.h"
#include "support/TestServices.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

// Matches the exact label. Gives null when no button has it, and also when the match is not a
// QPushButton, because qobject_cast then fails.
QPushButton* buttonLabelled(QMessageBox& box, const QString& text) {
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

TEST(MessageBoxAlertPresenter, ShowsEveryTextAsPlainTextWithTheButtonsInOrder) {
    Alert alert = Alerts::launchFailure(LaunchFailureKind::keychain);
    alert.message = "<b>iPhone</b>";
    const auto box = MessageBoxAlertPresenter::makeMessageBox(alert);
    EXPECT_EQ(box->text(), "<b>iPhone</b>");
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->informativeText(), alert.informativeText);
    // QMessageBox has no public accessor for its informative label, so it is found by the object
    // name Qt gives it.
    const auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    // Drawn for the screen's pixel ratio, not a bitmap scaled up.
    EXPECT_FALSE(box->iconPixmap().isNull());
    EXPECT_EQ(box->iconPixmap().devicePixelRatio(), qApp->devicePixelRatio());
    EXPECT_EQ(box->defaultButton(), buttonLabelled(*box, "Try Again"));
    // escapeButton() reports only a button that was set explicitly; null means that no answer was
    // assigned to Escape.
    EXPECT_EQ(box->escapeButton(), nullptr);
}

// Answers the modal box once it runs.
void clickWhenShown(const QString& text) {
    // present() blocks in the box's own event loop, so the click has to be queued before the call.
    // The zero timer fires inside that loop, when the box is already the active modal widget.
    QTimer::singleShot(0, [text] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QPushButton* button = buttonLabelled(*box, text);
        ASSERT_NE(button, nullptr);
        button->click();
    });
}

TEST(MessageBoxAlertPresenter, AnswersWithTheIndexOfTheChosenButton) {
    MessageBoxAlertPresenter presenter;
    // The answer follows the alert's button order, not Qt's standard button values: Quit is the
    // second button and gives 1, OK is the first and gives 0.
    clickWhenShown("Quit Vantorel");
    EXPECT_EQ(presenter.present(Alerts::closeNotice()), 1u);
    clickWhenShown("OK");
    EXPECT_EQ(presenter.present(Alerts::closeNotice()), 0u);
    clickWhenShown("Try Again");
    EXPECT_EQ(presenter.present(Alerts::launchFailure(LaunchFailureKind::scanHistory)), 0u);
}

TEST(MessageBoxAlertPresenter, EscapeAnswersOnlyACancelButton) {
    MessageBoxAlertPresenter presenter;
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    // Escape gives 1 here and 0 for the save alert below, so the answer is the position of the
    // button that Escape stands for and not a fixed number.
    EXPECT_EQ(presenter.present(Alerts::loginItemFailed()), 1u);
    QTimer::singleShot(0, [] { QTest::keyClick(QApplication::activeModalWidget(), Qt::Key_Escape); });
    EXPECT_EQ(presenter.present(Alerts::saveFailed()), 0u);

    // Escape on the close notice must not quit the app: the box stays until OK.
    QTimer::singleShot(0, [] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QTest::keyClick(box, Qt::Key_Escape);
        box->close();
        // Queued once more so that the check runs after the key and the close request were
        // handled. A box that had accepted either would no longer be the active modal widget; one
        // that is still there is answered with OK, which lets present() return.
        QTimer::singleShot(0, [box] {
            ASSERT_EQ(QApplication::activeModalWidget(), box);
            buttonLabelled(*box, "OK")->click();
        });
    });
    EXPECT_EQ(presenter.present(Alerts::closeNotice()), 0u);
}

// For a person to look at: the close notice on a desktop without a tray and a scan-history
// alert that names its cause, as the user sees them.
TEST(MessageBoxAlertPresenter, Screenshots) {
    const std::vector<std::pair<const char*, Alert>> alerts = {
        {"alert-close-notice-without-tray.png", Alerts::closeNotice(false)},
        {"alert-scan-log-cannot-be-saved.png",
         Alerts::backgroundFailure(BackgroundFailure::scanLog,
                                   "/home/sam/.local/share/dev.uzuvazi.vidurido.mac")},
        {"alert-scan-history-in-the-way.png",
         Alerts::launchFailure(LaunchFailureKind::scanHistory,
                               Alerts::storageCause(StorageProblem::inTheWay,
                                                    "/home/sam/.local/share/dev.uzuvazi.vidurido.mac/Ledger")
                                   .toStdString())},
    };
    for (const auto& [name, alert] : alerts) {
        const auto box = MessageBoxAlertPresenter::makeMessageBox(alert);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get(), 5000));
        const QString path = testing::screenshotPath(name);
        EXPECT_TRUE(box->grab().save(path)) << path.toStdString();
    }
}

// The lines the label draws its text in, as QLabel lays out a word-wrapped plain text.
QStringList drawnLines(const QLabel& label) {
    // QLabel does not tell where it broke its lines, so the layout is repeated with the label's
    // own text, font and contents width.
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the next line is created: it decides how much text this
        // line takes and so where the next one starts.
        line.setLineWidth(label.contentsRect().width());
        // U+2060 (word joiner) forbids a line break and U+200B (zero width space) allows one.
        // Neither draws anything, and both are removed so that the lines can be compared with the
        // alert's text.
        lines.append(label.text().mid(line.textStart(), line.textLength()).remove(QChar(0x2060)).remove(QChar(0x200B)));
    }
    layout.endLayout();
    return lines;
}

// Qt broke a path at a later slash ("…/.local/share/⏎dev.uzuvazi…/Ledger"): a path that fits on
// the screen is drawn on one line, the box as wide as it needs; the text is never cut, and the
// box is wide enough for a line of text instead of the width of its title.
TEST(MessageBoxAlertPresenter, APathIsDrawnOnOneLineAndTheBoxFitsItsText) {
    const QString data = QStringLiteral("/home/sam/.local/share/dev.uzuvazi.vidurido.mac");
    const QString longHome =
        QStringLiteral("/home/samantha.oyelaran-whitfield/.local/share/dev.uzuvazi.vidurido.mac/Ledger");
    const QString kept =
        QStringLiteral("/home/sam/.config/dev.uzuvazi.vidurido.mac/settings.json.link-1772702813");
    struct Case {
        const char* screenshot;
        Alert alert;
        QString path;
    };
    // The paths enter their alerts in different ways: handed over directly, wrapped in a storage
    // cause, with a long home folder, and as the name of a settings file kept aside. The path
    // field repeats the part that must come out on a single line.
    const std::vector<Case> cases = {
        {"alert-path-scan-log.png", Alerts::backgroundFailure(BackgroundFailure::scanLog, data), data},
        {"alert-path-scan-history-in-the-way.png",
         Alerts::launchFailure(
             LaunchFailureKind::scanHistory,
             Alerts::storageCause(StorageProblem::inTheWay, (data + "/Ledger").toStdString()).toStdString()),
         data + "/Ledger"},
        {"alert-path-long-home.png",
         Alerts::launchFailure(
             LaunchFailureKind::scanHistory,
             Alerts::storageCause(StorageProblem::noPermission, longHome.toStdString()).toStdString()),
         longHome},
        {"alert-path-settings-kept-aside.png",
         Alerts::settingsReset({"/home/sam/.config/dev.uzuvazi.vidurido.mac/settings.json", "link",
                                kept.toStdString(), UnreadableSettings::Found::symbolicLink}),
         kept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screenshot);
        const auto box = MessageBoxAlertPresenter::makeMessageBox(c.alert);
        box->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get(), 5000));
        const QString path = testing::screenshotPath(c.screenshot);
        EXPECT_TRUE(box->grab().save(path)) << path.toStdString();
        const auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
        ASSERT_NE(informative, nullptr);
        const QStringList lines = drawnLines(*informative);
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return line.contains(c.path);
        })) << lines.join(" | ").toStdString();
        // Joining without a separator works because a wrapped QTextLine keeps its trailing spaces
        // in its length.
        EXPECT_EQ(lines.join(QString()), c.alert.informativeText) << "nothing but the breaks added";
        // heightForWidth() is the height the wrapped text needs at the label's present width; a
        // lower label would hide its last lines.
        EXPECT_GE(informative->height(), informative->heightForWidth(informative->width())) << "not cut";
        EXPECT_LT(box->height(), box->width()) << "not a narrow, tall column";
    }
}

// The box on a 1280 px screen is at most 800 px wide (Qt's own limit), while a path could once
// take three quarters of the screen: the link alert ran past the box's right edge. A path wider
// than the box breaks after its slashes, and the text stays inside.
TEST(MessageBoxAlertPresenter, ALongPathBreaksAtItsSlashesInsideTheBoxScreenshot) {
    const QString kept = QStringLiteral("/home/samantha.oyelaran-whitfield/work/warehouse-east-12/.config/"
                                        "dev.uzuvazi.vidurido.mac/settings.json.link-1772702813");
    // Fixes the length of the sample, so that an edit cannot quietly turn it into a path that fits
    // on one line.
    ASSERT_EQ(kept.size(), 119);
    const Alert alert = Alerts::settingsReset({"/home/samantha.oyelaran-whitfield/work/warehouse-east-12/"
                                               ".config/dev.uzuvazi.vidurido.mac/settings.json",
                                               "a symbolic link stands in its place", kept.toStdString(),
                                               UnreadableSettings::Found::symbolicLink});
    const auto box = MessageBoxAlertPresenter::makeMessageBox(alert);
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get(), 5000));
    const QString path = testing::screenshotPath("alert-long-path-settings-link.png");
    EXPECT_TRUE(box->grab().save(path)) << path.toStdString();

    const int screen = box->screen()->availableGeometry().width();
    SCOPED_TRACE("screen " + std::to_string(screen) + " px");
    // The widest box allowed: the full width on screens up to 1024 px, otherwise the screen less
    // 480 px and at most 1000. A 1280 px screen gives 800; a 1920 px screen gives 1440, which is
    // cut to 1000.
    EXPECT_LE(box->width(), screen <= 1024 ? screen : std::min(screen - 480, 1000));
    const auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(informative, nullptr);
    EXPECT_TRUE(box->rect().contains(informative->geometry())) << "the text runs past the box";
    EXPECT_GE(informative->height(), informative->heightForWidth(informative->width())) << "not cut";
    const QStringList lines = drawnLines(*informative);
    EXPECT_EQ(lines.join(QString()), alert.informativeText) << "nothing but the breaks added";
    // Where the path breaks, a line ends in a slash.
    const qsizetype start = alert.informativeText.indexOf(kept);
    // The position in the text just after each drawn line; it relies on the joined lines being
    // equal to the alert's text. A line broke inside the path when this position lies after the
    // path's start and before its end. For a path of 119 characters starting at 50, those are the
    // positions 51 to 168.
    qsizetype end = 0;
    int breaks = 0;
    for (const QString& line : lines) {
        end += line.size();
        if (end > start && end < start + kept.size()) {
            ++breaks;
            EXPECT_TRUE(line.endsWith(QLatin1Char('/'))) << line.toStdString();
        }
    }
    // With no break inside the path the slash check in the loop would not run at all, and the test
    // would prove nothing.
    EXPECT_GE(breaks, 1) << lines.join(" | ").toStdString();
}

// A path wider than the screen may break, but the box stays on the screen and shows it all.
TEST(MessageBoxAlertPresenter, APathWiderThanTheScreenBreaksInsteadOfWideningTheBox) {
    const QString deep =
        QStringLiteral("/home/sam") + QStringLiteral("/a-folder-deep-inside-another").repeated(20);
    const auto box =
        MessageBoxAlertPresenter::makeMessageBox(Alerts::backgroundFailure(BackgroundFailure::csvLog, deep));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get(), 5000));
    const auto* informative = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(informative, nullptr);
    // frameGeometry() includes the window manager's frame, so the whole window has to fit and not
    // just its contents.
    EXPECT_LE(box->frameGeometry().width(), box->screen()->availableGeometry().width());
    EXPECT_GE(informative->height(), informative->heightForWidth(informative->width())) << "not cut";
    EXPECT_GT(drawnLines(*informative).size(), 2);
}

// Where no notification server runs: a box the user sees, but the keyboard stays with the
// app in front, so the scans typed after the failure still land there.
TEST(MessageBoxAlertPresenter, ANoticeWithoutANotificationServerLeavesTheKeyboardWhereItIs) {
    VANTOREL_REQUIRE_X_SERVER();
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("Where scans go"));
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field, 5000));
    field.activateWindow();
    // The field must hold the keyboard before the notice appears, or the test could not show that
    // the notice leaves it alone.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field, 5000));

    int opened = 0;
    MessageBoxAlertPresenter presenter(nullptr, nullptr);
    presenter.notify(Alerts::backgroundFailure(BackgroundFailure::csvLog, "/home/sam/Scans"),
                     NoticeAction{"Open Log Settings", [&opened] { ++opened; }});
    ASSERT_EQ(presenter.noticeBoxes().size(), 1u);
    QMessageBox* box = presenter.noticeBoxes().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box, 5000));
    EXPECT_FALSE(box->isModal());
    // xdotool types into whichever window has the focus, so the digits reach the field only if the
    // box did not take it. execute() blocks until the typing is done, and the queued key events
    // are handled during the wait that follows.
    QProcess::execute("xdotool", {"type", "--delay", "20", "4006381333931"});
    QTRY_COMPARE_WITH_TIMEOUT(field.text(), QStringLiteral("4006381333931"), 5000);
    EXPECT_TRUE(field.isActiveWindow());

    QPushButton* open = buttonLabelled(*box, "Open Log Settings");
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(opened, 1);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.noticeBoxes().empty(), 5000);
}

// python3-dbusmock's notification daemon on a bus of the test's own.
class NotificationServer {
  public:
    // Starts the daemon on the private bus, connects the test to the same bus and then waits for
    // the service name, because a process that has just started may not have taken it yet. Returns
    // false at the first step that fails.
    bool start() {
        if (session_.failed() || !session_.start({"/usr/bin/python3", "-m", "dbusmock", "--session",
                                                  "--template", "notification_daemon"})) {
            return false;
        }
        bus_ = QDBusConnection::connectToBus(QString::fromStdString(session_.busAddress()),
                                             QStringLiteral("notifications test"));
        return bus_.isConnected() && testing::eventually([this] {
                   return bus_.interface()
                       ->isServiceRegistered(QString::fromLatin1(DesktopNotifications::service))
                       .value();
               });
    }
    // QtDBus keeps a named connection open until it is disconnected by name; destroying the member
    // alone would not close it.
    ~NotificationServer() { QDBusConnection::disconnectFromBus(QStringLiteral("notifications test")); }

    const QDBusConnection& bus() const { return bus_; }

    // The arguments of every Notify call so far.
    std::vector<QVariantList> notifications() const {
        QDBusMessage get = mockCall("GetMethodCalls");
        get << QStringLiteral("Notify");
        const QDBusMessage reply = bus_.call(get);
        std::vector<QVariantList> calls;
        // An error reply counts as no calls so far, so a test that polls simply tries again.
        if (reply.type() != QDBusMessage::ReplyMessage) {
            return calls;
        }
        const QDBusArgument list = reply.arguments().constFirst().value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            // The mock answers with an array of structures, each a timestamp followed by the
            // call's argument list. The reads must keep that order; the timestamp is read only to
            // get past it.
            list.beginStructure();
            quint64 time = 0;
            QVariantList arguments;
            list >> time >> arguments;
            list.endStructure();
            calls.push_back(arguments);
        }
        list.endArray();
        return calls;
    }

    // What a click on the notice's button sends.
    void invoke(uint id, const QString& key) const {
        QDBusMessage emitted = mockCall("EmitSignal");
        // EmitSignal takes the interface, the signal name, the signature and the arguments. The
        // signature \"us\" means an unsigned integer and a string, so the id has to stay a uint
        // inside its QVariant.
        emitted << QString::fromLatin1(DesktopNotifications::service) << QStringLiteral("ActionInvoked")
                << QStringLiteral("us") << QVariantList{QVariant::fromValue(id), QVariant::fromValue(key)};
        bus_.call(emitted);
    }

  private:
    static QDBusMessage mockCall(const char* method) {
        return QDBusMessage::createMethodCall(QString::fromLatin1(DesktopNotifications::service),
                                              QStringLiteral("/org/freedesktop/Notifications"),
                                              QStringLiteral("org.freedesktop.DBus.Mock"),
                                              QString::fromLatin1(method));
    }

    PrivateSession session_{false};
    // Replaced by the real connection in start(); QDBusConnection has no default constructor.
    QDBusConnection bus_{QString()};
};

TEST(MessageBoxAlertPresenter, ANoticeGoesToTheDesktopsNotificationsUnderTheAppsName) {
    if (!std::filesystem::exists("/usr/lib/python3/dist-packages/dbusmock")) {
        GTEST_SKIP() << "needs python3-dbusmock (make deps)";
    }
    NotificationServer server;
    ASSERT_TRUE(server.start()) << "dbusmock's notification daemon did not come up";
    int opened = 0;
    MessageBoxAlertPresenter presenter(nullptr, std::make_shared<DesktopNotifications>(server.bus()));
    const Alert csv = Alerts::backgroundFailure(BackgroundFailure::csvLog, "/home/sam/<Scans> & more");
    presenter.notify(csv, NoticeAction{"Open Log Settings", [&opened] { ++opened; }});
    presenter.notify(Alerts::backgroundFailure(BackgroundFailure::advertising, {}), std::nullopt);
    // The notices are sent asynchronously, so both calls are awaited before their arguments are
    // read.
    QTRY_COMPARE_WITH_TIMEOUT(server.notifications().size(), std::size_t{2}, 10000);

    const QVariantList first = server.notifications()[0];
    // Notify takes eight arguments. The checks below read the app name (0), the icon (2), the
    // summary (3), the body (4) and the actions (5), a flat list of key and label pairs.
    ASSERT_EQ(first.size(), 8);
    EXPECT_EQ(first[0].toString(), "Vantorel");
    EXPECT_EQ(first[2].toString(), "dev.uzuvazi.vidurido.mac");
    EXPECT_EQ(first[3].toString(), csv.message);
    // The server reads markup in the body: the path is escaped, shown as it is.
    EXPECT_EQ(first[4].toString(), csv.informativeText.toHtmlEscaped());
    // Both keys carry the same label: \"default\" is the click on the notice itself, \"open\" the
    // button shown on it.
    EXPECT_EQ(first[5].toStringList(),
              (QStringList{"default", "Open Log Settings", "open", "Open Log Settings"}));
    EXPECT_TRUE(server.notifications()[1][5].toStringList().isEmpty()) << "nothing in the app helps";
    EXPECT_TRUE(presenter.noticeBoxes().empty()) << "no window took the keyboard";

    // The notice without an action is clicked first. Its click must run nothing, so opened reaches
    // 1 through the second signal alone.
    server.invoke(2, "default");
    server.invoke(1, "open");
    QTRY_COMPARE_WITH_TIMEOUT(opened, 1, 5000);
}

// A server that refuses, or none at all: the notice is still told, in a box.
TEST(MessageBoxAlertPresenter, ANoticeNoServerTakesIsShownInABox) {
    PrivateSession empty(false);
    ASSERT_FALSE(empty.failed()) << empty.error();
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(empty.busAddress()),
                                                        QStringLiteral("no notifications"));
    ASSERT_TRUE(bus.isConnected());
    {
        MessageBoxAlertPresenter presenter(nullptr, std::make_shared<DesktopNotifications>(bus));
        presenter.notify(Alerts::backgroundFailure(BackgroundFailure::scanLog, "/home/sam"), std::nullopt);
        // The bus reports the missing service asynchronously, so the box is awaited and not
        // expected right after notify().
        QTRY_COMPARE_WITH_TIMEOUT(presenter.noticeBoxes().size(), std::size_t{1}, 10000);
        EXPECT_EQ(presenter.noticeBoxes().front()->text(), "Vantorel can't save its scan log");
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("no notifications"));
}

} // namespace
} // namespace vantorel
