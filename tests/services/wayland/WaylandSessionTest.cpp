// The Wayland session of tests/with-services answers as a desktop's does: Xwayland runs, the
// stand-in portal grants, refuses, ends and restores remote-desktop sessions, and the keys of a
// granted session reach a native Wayland window through mutter.
#include "platform/wayland/PortalShortcut.h"

#include "support/TestServices.h"
#include "support/WaylandSession.h"
#include "support/WaylandTarget.h"
#include "support/wayland/PumpUntil.h"
#include "support/wayland/StandInPortal.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;

const QString portalName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString globalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
// A bit in the portal's device mask, which is why the tests compare the returned devices with &
// and not with ==.
constexpr uint keyboard = 1;
constexpr uint shiftKeysym = 0xffe1;

// An app of the desktop using the portal, on a bus connection of its own (the portal's sessions
// go with it), done by hand as the documentation describes the calls.
class PortalClient : public QObject {
    Q_OBJECT

  public:
    // If the call fails or no signal comes within the limit, arrived stays false and code keeps
    // its 0, which would read as granted. Check arrived first.
    struct Response {
        bool arrived = false;
        uint code = 0;
        QVariantMap results;
    };

    // connectToBus hands back the existing connection when a name is used again, so the counter
    // gives each client a name, and with it a bus address, of its own.
    PortalClient()
        : name_(QStringLiteral("portal-client-%1").arg(++counter_)),
          bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, name_)) {
        // The empty path matches Closed from any object of the portal, as no session path is known
        // yet; onClosed takes the session from the message.
        bus_.connect(portalName, QString(), QStringLiteral("org.freedesktop.portal.Session"),
                     QStringLiteral("Closed"), this, SLOT(onClosed(QDBusMessage)));
        bus_.connect(portalName, portalPath, globalShortcuts, QStringLiteral("Activated"), this,
                     SLOT(onActivated(QDBusMessage)));
    }
    // bus_ still holds a reference at this point, so the connection really closes when that member
    // is destroyed just after.
    ~PortalClient() override { QDBusConnection::disconnectFromBus(name_); }

    // Blocks for up to 10 seconds without running an event loop, so signals that come in meanwhile
    // reach their slots only at the next pump. A refusal comes back as a message of type
    // ErrorMessage.
    QDBusMessage call(const QString& interface, const QString& method, const QList<QVariant>& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(portalName, portalPath, interface, method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, 10000);
    }

    // A call answered through a Request object: subscribed to before the call, as its path is
    // known from the handle token.
    Response request(const QString& interface, const QString& method, QList<QVariant> arguments,
                     QVariantMap options = {}, std::chrono::milliseconds limit = 10s) {
        const QString token = QStringLiteral("vantorel%1").arg(++tokens_);
        // The portal builds the request path from the caller's unique name without its colon and
        // with underscores for dots: ":1.42" with token "vantorel2" gives
        // ".../request/1_42/vantorel2".
        QString sender = bus_.baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        const QString path = portalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
        // Cleared before subscribing, or the answer to an earlier request would end the wait below
        // at once.
        response_ = {};
        bus_.connect(portalName, path, QStringLiteral("org.freedesktop.portal.Request"),
                     QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
        // The options go last in the portal's calls, so callers pass only the arguments that come
        // before them.
        options.insert(QStringLiteral("handle_token"), token);
        arguments.append(options);
        const QDBusMessage reply = call(interface, method, arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        // A call that failed has no Response to follow, so waiting would only use up the limit.
        if (reply.type() == QDBusMessage::ReplyMessage) {
            EXPECT_EQ(reply.arguments().value(0).value<QDBusObjectPath>().path(), path);
            pumpUntil([this] { return response_.arrived; }, limit);
        }
        // Unsubscribed after a timeout too, so that a late answer cannot be taken for that of the
        // next request.
        bus_.disconnect(portalName, path, QStringLiteral("org.freedesktop.portal.Request"),
                        QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
        return response_;
    }

    // CreateSession's session handle (the portal sends it as a string).
    QString createSession(const QString& interface) {
        // Both tokens draw on one counter. On a fresh client the session token is "s1", as the
        // arguments are evaluated first, and request() then takes "vantorel2".
        const Response created =
            request(interface, QStringLiteral("CreateSession"), {},
                    {{QStringLiteral("session_handle_token"), QStringLiteral("s%1").arg(++tokens_)}});
        EXPECT_TRUE(created.arrived);
        EXPECT_EQ(created.code, 0u);
        // Empty if the portal sent no handle; callers that depend on the session assert that it is
        // not.
        return created.results.value(QStringLiteral("session_handle")).toString();
    }

    // A remote-desktop session with the keyboard, started (or refused) by the portal.
    Response startKeyboard(const QString& session, QVariantMap selectOptions = {}) {
        // Replaces any "types" the caller passed, so the session asks for the keyboard alone.
        selectOptions.insert(QStringLiteral("types"), keyboard);
        // Selecting devices has to succeed even where the user is going to refuse. The decision
        // comes with Start, whose response goes back unchecked for the test to judge.
        const Response selected = request(remoteDesktop, QStringLiteral("SelectDevices"),
                                          {QDBusObjectPath(session)}, selectOptions);
        EXPECT_TRUE(selected.arrived);
        EXPECT_EQ(selected.code, 0u);
        return request(remoteDesktop, QStringLiteral("Start"), {QDBusObjectPath(session), QString()});
    }

    // The D-Bus signature wants a signed keysym and an unsigned state, 1 for pressed and 0 for
    // released. Without the casts the argument types would not match the method.
    QDBusMessage keysym(const QString& session, uint keysym, bool pressed) {
        return call(remoteDesktop, QStringLiteral("NotifyKeyboardKeysym"),
                    {QDBusObjectPath(session), QVariantMap(), static_cast<int>(keysym), pressed ? 1u : 0u});
    }
    // Names a physical key, so the active layout decides which character comes out, whereas
    // keysym() names the character itself.
    QDBusMessage keycode(const QString& session, int evdevCode, bool pressed) {
        return call(remoteDesktop, QStringLiteral("NotifyKeyboardKeycode"),
                    {QDBusObjectPath(session), QVariantMap(), evdevCode, pressed ? 1u : 0u});
    }
    // Each keysym pressed and released; false at the first call the portal refused.
    bool type(const QString& session, const std::vector<uint>& keysyms) {
        // True means only that the portal accepted the calls. Whether the text arrived has to be
        // checked at the window.
        for (const uint symbol : keysyms) {
            if (keysym(session, symbol, true).type() != QDBusMessage::ReplyMessage ||
                keysym(session, symbol, false).type() != QDBusMessage::ReplyMessage) {
                return false;
            }
        }
        return true;
    }
    // Mutter 43 loses the key events of a new session's first tens of milliseconds of typing
    // (it sets up the virtual keyboard and hands Xwayland a new key map then), whether the
    // session started long ago or just now: a lone modifier, then a pause, go first.
    void wakeKeyboard(const QString& session) {
        // Shift alone produces no text, so tests can still compare the whole content of the field
        // afterwards.
        type(session, {shiftKeysym});
        pumpFor(150ms);
    }

    // Filled in by a slot, so it changes only while events are pumped; wait for it with pumpUntil.
    bool closed(const QString& session) const { return closed_.count(session) != 0; }
    const std::vector<QString>& activated() const { return activated_; }

  private:
    Q_SLOT void onResponse(const QDBusMessage& message) {
        response_.arrived = true;
        response_.code = message.arguments().value(0).toUInt();
        // The dictionary arrives still marshalled inside a QDBusArgument and has to be streamed
        // out into the map.
        message.arguments().value(1).value<QDBusArgument>() >> response_.results;
    }
    Q_SLOT void onClosed(const QDBusMessage& message) { closed_.insert(message.path()); }
    // Argument 0 is the session, argument 1 the id the shortcut was bound with.
    Q_SLOT void onActivated(const QDBusMessage& message) {
        activated_.push_back(message.arguments().value(1).toString());
    }

    static inline int counter_ = 0;
    QString name_;
    QDBusConnection bus_;
    int tokens_ = 0;
    Response response_;
    std::set<QString> closed_;
    std::vector<QString> activated_;
};

// Keysyms of printable Latin-1 characters equal their codes, so 'H' gives 0x48; tab and newline
// need the Tab and Return keys instead. The loop reads unsigned char because a signed byte 0xe9
// would widen to 0xffffffe9.
std::vector<uint> keysymsOf(const std::string& latin1) {
    std::vector<uint> keysyms;
    for (const unsigned char c : latin1) {
        keysyms.push_back(c == '\t' ? 0xff09u : c == '\n' ? 0xff0du : c);
    }
    return keysyms;
}

class WaylandSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        VANTOREL_REQUIRE_SERVICE("wayland");
        // Reached only if the macro let the test go on. After a skip or failure there, TearDown
        // finds false and leaves the portal alone.
        up_ = true;
        // Reset before as well as after each test, so that neither an earlier run that broke off
        // nor this test leaves sessions or queued answers to the next.
        portal_.reset();
    }
    void TearDown() override {
        if (up_) {
            portal_.reset();
        }
    }

    // The window in front, with the keyboard, and a started session typing into it.
    void startTyping(WaylandTarget& target, PortalClient& client, QString& session) {
        // A failed ASSERT only returns from this function. Callers therefore wrap it in
        // ASSERT_NO_FATAL_FAILURE, and the session comes back through a parameter because the
        // function must return void.
        ASSERT_TRUE(target.ready()) << target.failure();
        session = client.createSession(remoteDesktop);
        ASSERT_FALSE(session.isEmpty());
        const PortalClient::Response started = client.startKeyboard(session);
        ASSERT_TRUE(started.arrived);
        ASSERT_EQ(started.code, 0u);
        ASSERT_EQ(started.results.value(QStringLiteral("devices")).toUInt() & keyboard, keyboard);
        // Comes last, so that the first key of the test itself falls after the time in which keys
        // get lost.
        client.wakeKeyboard(session);
    }

    StandInPortal portal_;
    bool up_ = false;
};

TEST_F(WaylandSessionTest, XwaylandAnswersBesideTheX11Display) {
    const std::optional<WaylandSession> session = WaylandSession::fromEnvironment();
    ASSERT_TRUE(session);
    // Compared with an empty string when DISPLAY is unset, so the check also demands that the
    // session names a display at all.
    EXPECT_NE(session->xDisplay, std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "");
    // xdpyinfo exits with 0 only if it could connect, so this tries the display and its authority
    // file together. The single quotes keep the shell from splitting the path.
    const std::string command = "XAUTHORITY='" + session->xAuthority + "' xdpyinfo -display '" +
                                session->xDisplay + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST_F(WaylandSessionTest, GrantedSessionTypesIntoTheNativeWindow) {
    WaylandTarget::Options options;
    options.appId = "dev.vantorel.test.Target";
    WaylandTarget target(options, pump);
    PortalClient client;
    QString session;
    ASSERT_NO_FATAL_FAILURE(startTyping(target, client, session));
    // Exactly one dialog shows that the grant came from asking, and that selecting devices did not
    // ask as well.
    EXPECT_EQ(portal_.calls("Dialog"), 1u);

    ASSERT_TRUE(client.type(session, keysymsOf("Hello-123\t!\n")));
    // KEY_Q and KEY_1 by evdev code: the layout's "q" and "1".
    for (const int code : {16, 2}) {
        ASSERT_EQ(client.keycode(session, code, true).type(), QDBusMessage::ReplyMessage);
        ASSERT_EQ(client.keycode(session, code, false).type(), QDBusMessage::ReplyMessage);
    }
    EXPECT_TRUE(target.waitForText("Hello-123\t!\nq1", 5s, WaylandTarget::Field::text, pump))
        << target.lastText();
}

// Mutter 43 drops a keysym that the layout lacks, while the portal's call succeeds: "é" under
// a US layout never arrives. Whoever types must know the layout and send such text another way.
TEST_F(WaylandSessionTest, KeysymTheLayoutLacksIsDroppedSilently) {
    WaylandTarget target({}, pump);
    PortalClient client;
    QString session;
    ASSERT_NO_FATAL_FAILURE(startTyping(target, client, session));
    // The 'b' after the missing character shows that the loss stops at that one key and typing
    // goes on.
    ASSERT_TRUE(client.type(session, {'a', 0xe9, 'b'}));
    EXPECT_TRUE(target.waitForText("ab", 5s, WaylandTarget::Field::text, pump)) << target.lastText();
}

struct RefusalCase {
    const char* name;
    // Its number is also the response code the portal must return: refuse is 1, for instance.
    StandInPortal::Answer answer;
};
// gtest finds this overload by its name and prints the case with it instead of dumping the bytes
// of the struct.
void PrintTo(const RefusalCase& refusal, std::ostream* out) {
    *out << refusal.name;
}

class RefusedStart : public WaylandSessionTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedStart, EndsTheSessionAndTypesNothing) {
    WaylandTarget target({}, pump);
    ASSERT_TRUE(target.ready()) << target.failure();
    PortalClient client;
    const QString session = client.createSession(remoteDesktop);
    // Queued before Start, which brings up the dialog. One dialog uses up one answer, so the
    // second start below, with nothing queued, is granted.
    portal_.queueAnswer(GetParam().answer);

    const PortalClient::Response started = client.startKeyboard(session);
    ASSERT_TRUE(started.arrived);
    EXPECT_EQ(started.code, static_cast<uint>(GetParam().answer));
    EXPECT_FALSE(started.results.contains(QStringLiteral("devices")));
    // The signal may follow the response, so it is pumped for and not read at once.
    EXPECT_TRUE(pumpUntil([&] { return client.closed(session); })) << "no Closed for the refused session";

    // The handle is still well formed; the error has to come from the session having ended.
    const QDBusMessage key = client.keysym(session, 'x', true);
    EXPECT_EQ(key.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(key.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    EXPECT_EQ(portal_.liveSessions("RemoteDesktop"), 0u);

    // The next start asks again, and the user may say yes.
    QString second;
    ASSERT_NO_FATAL_FAILURE(startTyping(target, client, second));
    ASSERT_TRUE(client.type(second, keysymsOf("ok")));
    EXPECT_TRUE(target.waitForText("ok", 5s, WaylandTarget::Field::text, pump)) << target.lastText();
    // One dialog was refused and one granted: the portal did not remember the refusal.
    EXPECT_EQ(portal_.calls("Dialog"), 2u);
}

// The lambda's result becomes the end of the test's name, where gtest accepts only letters, digits
// and underscores, so case names must keep to those.
INSTANTIATE_TEST_SUITE_P(Answers, RefusedStart,
                         ::testing::Values(RefusalCase{"refused", StandInPortal::refuse},
                                           RefusalCase{"otherError", StandInPortal::otherError}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EndingCase {
    const char* name;
    bool closedSignal; // a desktop that ends the session says so; a restarting portal cannot
    // A plain function pointer, so the lambdas below cannot capture anything and get the portal as
    // their argument.
    void (*end)(StandInPortal&);
};
void PrintTo(const EndingCase& ending, std::ostream* out) {
    *out << ending.name;
}

class EndedSession : public WaylandSessionTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(EndedSession, RefusesKeysAndTypesNothingMore) {
    WaylandTarget target({}, pump);
    PortalClient client;
    QString session;
    ASSERT_NO_FATAL_FAILURE(startTyping(target, client, session));
    ASSERT_TRUE(client.type(session, keysymsOf("a")));
    ASSERT_TRUE(target.waitForText("a", 5s, WaylandTarget::Field::text, pump)) << target.lastText();

    GetParam().end(portal_);
    // After a restart there is no signal to wait for; the refused key below is how the client
    // finds out.
    if (GetParam().closedSignal) {
        EXPECT_TRUE(pumpUntil([&] { return client.closed(session); })) << "no Closed for the ended session";
    }
    const QDBusMessage key = client.keysym(session, 'b', true);
    EXPECT_EQ(key.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(key.errorName(), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
    // The release follows although the press was refused, so that a key which did get through
    // would not stay down.
    client.keysym(session, 'b', false);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    // The window keeps the "a" typed before the end; "ab" would mean that the refused key was
    // typed after all.
    EXPECT_TRUE(target.waitForText("a", 1s, WaylandTarget::Field::text, pump)) << target.lastText();
}

INSTANTIATE_TEST_SUITE_P(Endings, EndedSession,
                         ::testing::Values(EndingCase{"closedByTheDesktop", true,
                                                      [](StandInPortal& portal) {
                                                          // The count makes sure that there was a live session
                                                          // to close, as otherwise the case would test
                                                          // nothing.
                                                          EXPECT_EQ(portal.closeSessions("RemoteDesktop"),
                                                                    1u);
                                                      }},
                                           EndingCase{"portalRestarted", false,
                                                      [](StandInPortal& portal) { portal.restart(); }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WaylandSessionTest, RestoreTokenSkipsTheDialogOnce) {
    WaylandTarget target({}, pump);
    ASSERT_TRUE(target.ready()) << target.failure();
    // Mode 2 asks for a grant that lasts until it is revoked, and the portal answers it with a
    // restore token.
    const QVariantMap persist{{QStringLiteral("persist_mode"), 2u}};
    std::string token;
    {
        PortalClient first;
        const QString session = first.createSession(remoteDesktop);
        const PortalClient::Response started = first.startKeyboard(session, persist);
        ASSERT_EQ(started.code, 0u);
        token = started.results.value(QStringLiteral("restore_token")).toString().toStdString();
        ASSERT_FALSE(token.empty());
        EXPECT_EQ(portal_.tokenState(token), "valid");
    } // the app quits; a grant until revoked outlives it

    PortalClient next;
    const QString restored = next.createSession(remoteDesktop);
    QVariantMap withToken = persist;
    withToken.insert(QStringLiteral("restore_token"), QString::fromStdString(token));
    portal_.queueAnswer(StandInPortal::refuse); // a dialog now would be refused
    const PortalClient::Response started = next.startKeyboard(restored, withToken);
    ASSERT_EQ(started.code, 0u);
    // Still the one dialog of the first app: the token took the place of the second, so the
    // refusal queued above is not used up here.
    EXPECT_EQ(portal_.calls("Dialog"), 1u);
    EXPECT_EQ(portal_.calls("Restored"), 1u);
    // A token serves once. The portal marks it used and hands out a different one, which the app
    // must keep for its next start.
    EXPECT_EQ(portal_.tokenState(token), "used");
    const std::string renewed =
        started.results.value(QStringLiteral("restore_token")).toString().toStdString();
    EXPECT_FALSE(renewed.empty());
    EXPECT_NE(renewed, token);
    // Called by hand, as this test starts its session without startTyping.
    next.wakeKeyboard(restored);
    ASSERT_TRUE(next.type(restored, keysymsOf("r")));
    EXPECT_TRUE(target.waitForText("r", 5s, WaylandTarget::Field::text, pump)) << target.lastText();

    // A spent token, or one the user revoked, brings the dialog back.
    EXPECT_EQ(portal_.revokeGrants(), 1u);
    EXPECT_EQ(portal_.tokenState(renewed), "revoked");
    // The first token is spent and the second revoked. Code 1 is the queued refusal, which can
    // only be reported if the dialog came up.
    for (const std::string& old : {token, renewed}) {
        const QString again = next.createSession(remoteDesktop);
        QVariantMap options = persist;
        options.insert(QStringLiteral("restore_token"), QString::fromStdString(old));
        portal_.queueAnswer(StandInPortal::refuse);
        EXPECT_EQ(next.startKeyboard(again, options).code, 1u) << old;
    }
}

TEST_F(WaylandSessionTest, VersionOnePortalKeepsNoGrant) {
    portal_.setInterface("RemoteDesktop", 1);
    PortalClient client;
    const QDBusMessage version =
        client.call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {remoteDesktop, QStringLiteral("version")});
    // Properties.Get wraps the value in a variant of its own, hence the two steps of unwrapping.
    EXPECT_EQ(version.arguments().value(0).value<QDBusVariant>().variant().toUInt(), 1u);

    const QString session = client.createSession(remoteDesktop);
    // Asking for persistence is no error with version 1: the start is granted with the keyboard,
    // and only the token is left out.
    const PortalClient::Response started =
        client.startKeyboard(session, {{QStringLiteral("persist_mode"), 2u}});
    EXPECT_EQ(started.code, 0u);
    EXPECT_EQ(started.results.value(QStringLiteral("devices")).toUInt() & keyboard, keyboard);
    EXPECT_FALSE(started.results.contains(QStringLiteral("restore_token")));
}

TEST_F(WaylandSessionTest, BoundGlobalShortcutIsActivated) {
    PortalClient client;
    const QString session = client.createSession(globalShortcuts);
    ASSERT_FALSE(session.isEmpty());
    // Qt can marshal only the custom types registered with it, so this comes before the call that
    // sends the shortcuts.
    wayland::PortalShortcut::registerTypes();
    const wayland::PortalShortcuts pause{
        {QStringLiteral("pause"),
         {{QStringLiteral("description"), QStringLiteral("Pause")},
          {QStringLiteral("preferred_trigger"), QStringLiteral("CTRL+ALT+LOGO+p")}}}};
    const PortalClient::Response bound =
        client.request(globalShortcuts, QStringLiteral("BindShortcuts"),
                       {QDBusObjectPath(session), QVariant::fromValue(pause), QString()});
    ASSERT_TRUE(bound.arrived);
    EXPECT_EQ(bound.code, 0u);

    // Returns how many bound shortcuts matched: one for "pause", none for an id that was not
    // bound.
    EXPECT_EQ(portal_.activateShortcut("pause"), 1u);
    EXPECT_EQ(portal_.activateShortcut("other"), 0u);
    EXPECT_TRUE(pumpUntil([&] { return !client.activated().empty(); }));
    EXPECT_THAT(client.activated(), ::testing::ElementsAre(QStringLiteral("pause")));
}

TEST_F(WaylandSessionTest, InterfaceSwitchedOffIsAbsentAsOnADesktopWithoutIt) {
    // Version 0 takes the interface away, whereas a positive number sets the version it reports.
    portal_.setInterface("GlobalShortcuts", 0);
    PortalClient client;
    // Uses call() directly because createSession() expects a successful reply and would fail the
    // test on this error.
    const QDBusMessage created =
        client.call(globalShortcuts, QStringLiteral("CreateSession"), {QVariantMap()});
    EXPECT_EQ(created.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
    const QDBusMessage version =
        client.call(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                    {globalShortcuts, QStringLiteral("version")});
    EXPECT_EQ(version.type(), QDBusMessage::ErrorMessage);
    // The remote desktop is still there.
    EXPECT_FALSE(client.createSession(remoteDesktop).isEmpty());
}

} // namespace
} // namespace vantorel::testing

#include "WaylandSessionTest.moc"
