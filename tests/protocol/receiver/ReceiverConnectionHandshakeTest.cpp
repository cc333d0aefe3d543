/*
 * Resumes phones with the key from the device book and checks whether the receiver welcomes them,
 * sends a bye or closes without a word, and which events it reports. A test sets the
 * configuration, calls start, puts a phone into the book with trust and connects it with resume,
 * which returns the welcome. Where a refusal is expected, the test calls connect or connectError
 * itself. The later tests hold two connections at once, or stop the receiver, to see which session
 * ends and which carries on.
 */
#include "support/ReceiverConnectionTestSupport.h"

#include <asio/connect.hpp>
#include <asio/io_context.hpp>

namespace vantorel::connectiontest {
namespace {

TEST_F(ReceiverConnectionTest, ResumedDeviceIsWelcomedAndReportedUntilItLeaves) {
    start();
    TestPhone& phone = this->phone();
    const TrustedDevice device = trust(phone);

    const WireMessage::Welcome welcome = resume(phone);

    EXPECT_EQ(phone.response, (HandshakeResponse{"Test Desk", identity.computerId(), "1.4", 1, 1}));
    EXPECT_EQ(welcome.computerName, "Test Desk");
    EXPECT_EQ(welcome.state, computerState());
    EXPECT_EQ(events.of<ReceiverEvent::DeviceConnected>(),
              (std::vector{ReceiverEvent::DeviceConnected{device, "127.0.0.1"}}));
    EXPECT_EQ(server->connectedDeviceIds(), (std::set{device.id()}));

    phone.close();
    ASSERT_TRUE(events.waitFor<ReceiverEvent::DeviceDisconnected>());
    EXPECT_EQ(events.of<ReceiverEvent::DeviceDisconnected>(),
              (std::vector{ReceiverEvent::DeviceDisconnected{device}}));
    // Polled, because the event having arrived does not promise that the set of ids is already
    // empty.
    EXPECT_TRUE(eventually([&] { return server->connectedDeviceIds().empty(); }));
}

TEST_F(ReceiverConnectionTest, DisabledDeviceStillGetsItsSession) {
    start();
    TestPhone& phone = this->phone();
    TrustedDevice device = trust(phone);
    device.enabled = false;
    // Changed after trust and before the resume, so the handshake itself meets a disabled record.
    // The device is welcomed all the same and learns of it from the state in the welcome.
    book.save(device);

    const WireMessage::Welcome welcome = resume(phone);

    EXPECT_FALSE(welcome.state.deviceEnabled);
}

TEST_F(ReceiverConnectionTest, ComputerNameIsCleanedAndCutToSixtyFourCharacters) {
    // In the first case 63 letters, a space and six more letters make 70 characters. The cut to 64
    // keeps the letters and the space, and trimming leaves 63. The second fits exactly and stays
    // whole. The third loses a zero width space, a control character and the blanks around the
    // word.
    const struct {
        std::string configured;
        std::string sent;
    } cases[] = {
        // The cut leaves a space at the end, which goes too.
        {std::string(63, 'a') + " bbbbbb", std::string(63, 'a')},
        {std::string(64, 'c'), std::string(64, 'c')},
        {"\xE2\x80\x8B Desk\x07 ", "Desk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.configured);
        configuration.computerName = c.configured;
        // Every turn starts the receiver anew, after the name is set, and stops it at the end.
        start();
        TestPhone& phone = this->phone();
        trust(phone);

        const WireMessage::Welcome welcome = resume(phone);

        // The name goes out twice, in the handshake response and in the welcome, and both must be
        // the cleaned one.
        EXPECT_EQ(phone.response.computerName, c.sent);
        EXPECT_EQ(welcome.computerName, c.sent);
        server->stop();
    }
}

TEST_F(ReceiverConnectionTest, UnknownDeviceIsClosedQuietlyAndCountsAsAHandshakeFailure) {
    // One failure uses up the allowance, so the stranger's attempt alone is enough to throttle the
    // address.
    configuration.maxFailuresPerMinute = 1;
    start();
    TestPhone& stranger = phone("Stranger");

    EXPECT_EQ(
        stranger.connectError(endpoint(), computerKey(), Bytes(32, 7), stranger.request(ConnectMode::resume)),
        ConnectionError::unauthenticatedFailure());

    // The source is throttled now: the next connection is turned away before its handshake.
    TestPhone& next = phone("Next");
    trust(next);
    // Any error will do here. That it came from the throttle and not from the wrong key is shown
    // by the event below.
    EXPECT_TRUE(
        next.connectError(endpoint(), computerKey(), Bytes(32, 7), next.request(ConnectMode::resume)));
    ASSERT_TRUE(events.waitFor<ReceiverEvent::Refused>());
    // The complete list of events: the stranger's failed handshake left none of its own.
    EXPECT_EQ(events.all(), (std::vector<ReceiverEvent>{ReceiverEvent::Listening{server->port()},
                                                        ReceiverEvent::Refused{"127.0.0.1", "throttled"}}));
}

TEST_F(ReceiverConnectionTest, HandshakeThatOverrunsItsTimeCountsAsAFailure) {
    configuration.handshakeTimeout = 0.2;
    configuration.maxFailuresPerMinute = 1;
    start();
    asio::io_context io;
    tcp::socket silent(io);
    // Connects and sends nothing, so the receiver's limit of 0.2 s has to end the connection. The
    // 3 s below are just the patience of the test.
    silent.connect(endpoint());

    EXPECT_TRUE(servertest::closedByPeer(silent, 3s));
    TestPhone& late = phone("Late");
    trust(late);
    EXPECT_TRUE(
        late.connectError(endpoint(), computerKey(), Bytes(32, 7), late.request(ConnectMode::resume)));
    EXPECT_TRUE(events.waitFor<ReceiverEvent::Refused>());
}

TEST_F(ReceiverConnectionTest, VersionsThePhoneSpeaks) {
    // The receiver speaks version 1. A phone offering 2 down to 1 meets it there, one that needs
    // at least 2 does not, and one that stops at 0 is too old.
    const struct {
        std::int64_t protocolVersion;
        std::int64_t minProtocolVersion;
        bool accepted;
    } cases[] = {{1, 1, true}, {2, 1, true}, {2, 2, false}, {0, 0, false}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.protocolVersion << "/" << c.minProtocolVersion);
        TestPhone& phone = this->phone();
        trust(phone);
        HandshakeRequest request = phone.request(ConnectMode::resume);
        request.protocolVersion = c.protocolVersion;
        request.minProtocolVersion = c.minProtocolVersion;

        // Not resume, which expects a welcome: in two of the cases the first message is a bye. The
        // handshake succeeds in all four, so the phone can read the reason.
        phone.connect(endpoint(), computerKey(), book.find(phone.publicKey())->deviceKey, request);

        const std::optional<WireMessage> first = phone.next();
        ASSERT_TRUE(first);
        if (c.accepted) {
            EXPECT_TRUE(first->as<WireMessage::Welcome>());
        } else {
            EXPECT_EQ(*first, WireMessage(WireMessage::Bye{ByeReason::unsupportedVersion}));
            EXPECT_TRUE(phone.waitUntilEnded());
        }
        phone.close();
    }
    EXPECT_TRUE(events.waitFor<ReceiverEvent::DeviceDisconnected>(2));
    EXPECT_EQ(events.of<ReceiverEvent::DeviceConnected>().size(), 2u);
}

TEST_F(ReceiverConnectionTest, ResumeOfARemovedDeviceGetsByeRemovedAndReportsTheRemovedRecord) {
    start();
    TestPhone& phone = this->phone();
    trust(phone);
    book.markRemoved(phone.publicKey());
    // Read back after the marking, so that it holds the removal time the event must carry. The
    // record keeps its key, which is what lets a removed phone finish the handshake and be told.
    const TrustedDevice removed = *book.find(phone.publicKey());

    phone.connect(endpoint(), computerKey(), removed.deviceKey, phone.request(ConnectMode::resume));

    EXPECT_EQ(phone.nextAs<WireMessage::Bye>(), WireMessage::Bye{ByeReason::removed});
    EXPECT_TRUE(phone.waitUntilEnded());
    // The phone hung up within the fallback: its removal is reported though no session began.
    ASSERT_TRUE(events.waitFor<ReceiverEvent::DeviceDisconnected>());
    EXPECT_EQ(events.of<ReceiverEvent::DeviceDisconnected>(),
              (std::vector{ReceiverEvent::DeviceDisconnected{removed}}));
    EXPECT_TRUE(events.of<ReceiverEvent::DeviceConnected>().empty());
}

TEST_F(ReceiverConnectionTest, RemovedDeviceThatDoesNotHangUpIsNotReported) {
    start();
    TestPhone& phone = this->phone();
    trust(phone);
    book.markRemoved(phone.publicKey());
    // A raw client that completes the handshake but never reads or closes.
    asio::io_context io;
    auto framed = FramedConnection::make(io.get_executor(), endpoint(), false);
    const Bytes psk = book.find(phone.publicKey())->deviceKey;
    const HandshakeRequest request = phone.request(ConnectMode::resume);
    bool done = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            co_await framed->start(2s);
            co_await SecureHandshake::initiate(framed, phone.key, computerKey(), psk, request);
        },
        [&](std::exception_ptr) { done = true; });
    // The client's context runs nowhere but in this loop. Once the handshake is over, nothing on
    // the client's side moves again, and the connection stays open and unread.
    while (!done) {
        io.run_one_for(20ms);
    }

    // The bye's fallback closes the connection after 2 s; the removal was never confirmed.
    EXPECT_TRUE(eventually([&] { return server->activeTasks() == 0; }, 4s));
    EXPECT_TRUE(events.of<ReceiverEvent::DeviceDisconnected>().empty());
}

TEST_F(ReceiverConnectionTest, NewerConnectionOfTheSameDeviceReplacesTheOlder) {
    start();
    TestPhone& first = phone();
    const TrustedDevice device = trust(first);
    resume(first);
    TestPhone& second = phone(first.name, first.key);

    // The same key on a second connection, while the first is still open, is what triggers the
    // replacement.
    resume(second);

    EXPECT_EQ(first.nextAs<WireMessage::Bye>(), WireMessage::Bye{ByeReason::replaced});
    EXPECT_TRUE(first.waitUntilEnded());
    EXPECT_EQ(events.of<ReceiverEvent::DeviceConnected>().size(), 2u);
    EXPECT_TRUE(eventually([&] { return server->activeTasks() == 1; }));
    // The device is still connected, through its second connection, so the end of the first is no
    // disconnect.
    EXPECT_TRUE(events.of<ReceiverEvent::DeviceDisconnected>().empty());
    // The new one carries on.
    EXPECT_TRUE(scanAndAck(second, scanItem()));

    second.close();
    EXPECT_TRUE(events.waitFor<ReceiverEvent::DeviceDisconnected>());
    EXPECT_EQ(events.of<ReceiverEvent::DeviceDisconnected>(),
              (std::vector{ReceiverEvent::DeviceDisconnected{device}}));
}

TEST_F(ReceiverConnectionTest, SessionBeyondTheLimitIsRefusedWithByeShutdown) {
    configuration.maxSessions = 1;
    start();
    TestPhone& first = phone("First");
    trust(first);
    resume(first);
    TestPhone& second = phone("Second");
    const TrustedDevice secondDevice = trust(second);

    second.connect(endpoint(), computerKey(), secondDevice.deviceKey, second.request(ConnectMode::resume));

    // The second phone is trusted and its handshake succeeds. It is turned away only afterwards,
    // which is why it gets a bye it can read and not a failed handshake.
    EXPECT_EQ(second.nextAs<WireMessage::Bye>(), WireMessage::Bye{ByeReason::shutdown});
    ASSERT_TRUE(events.waitFor<ReceiverEvent::Refused>());
    EXPECT_EQ(events.of<ReceiverEvent::Refused>(),
              (std::vector{ReceiverEvent::Refused{"127.0.0.1", "too many sessions"}}));
    EXPECT_EQ(events.of<ReceiverEvent::DeviceConnected>().size(), 1u);
    EXPECT_TRUE(scanAndAck(first, scanItem()));
}

TEST_F(ReceiverConnectionTest, StopEndsSessionsWithByeShutdownAndCancelsTheirScans) {
    start();
    TestPhone& phone = this->phone();
    trust(phone);
    resume(phone);
    desk.hold();
    phone.sendScan(scanItem());
    // The scan must be at the desk before the stop, or there would be nothing to cancel.
    ASSERT_TRUE(eventually([&] { return desk.scans().size() == 1; }));

    server->stop();

    EXPECT_EQ(phone.nextAs<WireMessage::Bye>(), WireMessage::Bye{ByeReason::shutdown});
    EXPECT_TRUE(eventually([&] { return desk.cancelledScans() == 1; }));
    EXPECT_TRUE(eventually([&] { return server->activeTasks() == 0; }));
    // The cancelled scan is answered into the closed connection: the phone never sees it.
    EXPECT_FALSE(phone.next(100ms));
}

} // namespace
} // namespace vantorel::connectiontest
