/*
 * Takes a phone from an offered pairing secret to the approval prompt and checks what each way out
 * of the prompt leaves behind: frames to the phone, records in the device book, events and log
 * lines. Most tests let askForApproval bring the phone to the prompt and then settle it by a
 * decision, by letting the time run out or by a message on the wire. HeldPairHandshake speaks the
 * handshake by hand so that it can stop before the hello. The receiver works alongside the test,
 * so events and the task count are waited for before a test asserts that something did not happen.
 */
#include "support/ReceiverConnectionTestSupport.h"

#include "protocol/crypto/NoiseIKpsk2.h"
#include "protocol/crypto/SymmetricState.h"

namespace vantorel::connectiontest {
namespace {

using vantorel::testing::LogCapture;

class PairingTest : public ReceiverConnectionTest {
  protected:
    // Pairs the phone up to the approval prompt: awaitingApproval read, the request at the app.
    PairingRequest askForApproval(TestPhone& phone) {
        // Counted before the pairing starts, so that the wait is for this phone's request and not
        // an older one: with one request already in, asked is 1 and the second is waited for.
        const std::size_t asked = approver.requests().size();
        beginPairing(phone);
        // A throw, because the ASSERT macros return without a value and so cannot be used in a
        // function that returns one. GoogleTest reports the exception as a failure of the running
        // test.
        if (!phone.nextAs<WireMessage::AwaitingApproval>()) {
            throw std::runtime_error("no awaitingApproval");
        }
        return approver.waitForRequest(asked);
    }
};

TEST_F(PairingTest, ApprovedPhoneIsSavedWithTheKeyItDerivesAndGetsItsSession) {
    start();
    TestPhone& phone = this->phone();

    const PairingRequest request = askForApproval(phone);

    // The verification code is compared with the phone's own, so both ends must have reached the
    // same six characters for this handshake.
    EXPECT_EQ(request, (PairingRequest{"Test Phone", phone.publicKey(), phone.deviceId(),
                                       phone.deviceId().substr(0, 4), phone.verificationCode(), "127.0.0.1",
                                       "iOS", "2.0", false}));
    EXPECT_EQ(request.verificationCode.size(), 6u);
    EXPECT_EQ(events.of<ReceiverEvent::PairingCodeUsed>().size(), 1u);
    // The code is spent as soon as the request is at the app, before anyone has decided.
    EXPECT_FALSE(server->hasActivePairing());

    // Taken between the request and the decision, so a pairedAt that dated from the handshake
    // would fail the comparison below.
    const double before = wallClockNow();
    approver.decide(request.deviceId, true);

    ASSERT_TRUE(phone.nextAs<WireMessage::Welcome>());
    ASSERT_TRUE(events.waitFor<ReceiverEvent::DeviceConnected>());
    // Read after DeviceConnected, by which time the approved device must already be in the book.
    const std::vector<TrustedDevice> saved = book.all();
    ASSERT_EQ(saved.size(), 1u);
    const TrustedDevice& device = saved[0];
    EXPECT_EQ(device.name, "Test Phone");
    EXPECT_EQ(device.publicKey, phone.publicKey());
    EXPECT_EQ(device.deviceKey, phone.deviceKey());
    EXPECT_GE(device.pairedAt, before);
    EXPECT_EQ(device.lastSeenAt, device.pairedAt);
    EXPECT_TRUE(device.enabled);
    EXPECT_EQ(device.platform, "iOS");
    EXPECT_EQ(device.appVersion, "2.0");
    EXPECT_FALSE(device.removedAt);
    EXPECT_EQ(events.of<ReceiverEvent::Paired>(), (std::vector{ReceiverEvent::Paired{device}}));
    EXPECT_EQ(events.of<ReceiverEvent::DeviceConnected>(),
              (std::vector{ReceiverEvent::DeviceConnected{device, "127.0.0.1"}}));
    EXPECT_TRUE(scanAndAck(phone, scanItem()));

    // The derived key is what the next connection resumes with.
    phone.close();
    // The same key makes this the same device, since the book finds its records by public key.
    TestPhone& again = this->phone(phone.name, phone.key);
    resume(again);
}

TEST_F(PairingTest, RequestCarriesCleanedNamesAndTheDuplicateNameMark) {
    start();
    TestPhone& first = phone("Scanner");
    trust(first);
    resume(first);
    // 41 characters whose cut leaves a space; "SCANNER" is the trusted "Scanner" but for case.
    TestPhone& longName = phone(std::string(39, 'x') + " y");
    // The escaped bytes are the UTF-8 form of a zero width space, which has to go before the names
    // are compared. The last escape ends where it should because S is not a hex digit.
    TestPhone& sameName = phone("\xE2\x80\x8BSCANNER");

    const PairingRequest cut = askForApproval(longName);
    const PairingRequest duplicate = askForApproval(sameName);

    EXPECT_EQ(cut.deviceName, std::string(39, 'x'));
    EXPECT_FALSE(cut.nameAlreadyPaired);
    EXPECT_EQ(duplicate.deviceName, "SCANNER");
    EXPECT_TRUE(duplicate.nameAlreadyPaired);
    // Every handshake gives its own code.
    EXPECT_NE(cut.verificationCode, duplicate.verificationCode);

    // One of two open prompts is settled, picked by device id. The event must carry the cut name,
    // not the 41 characters the phone sent.
    approver.decide(cut.deviceId, false);
    ASSERT_TRUE(events.waitFor<ReceiverEvent::PairingDeclined>());
    EXPECT_EQ(events.of<ReceiverEvent::PairingDeclined>(),
              (std::vector{ReceiverEvent::PairingDeclined{std::string(39, 'x')}}));
}

TEST_F(PairingTest, DeclinedPhoneGetsByeDeclined) {
    start();
    TestPhone& phone = this->phone();
    const PairingRequest request = askForApproval(phone);

    approver.decide(request.deviceId, false);

    EXPECT_EQ(phone.nextAs<WireMessage::Bye>(), WireMessage::Bye{ByeReason::declined});
    EXPECT_TRUE(phone.waitUntilEnded());
    ASSERT_TRUE(events.waitFor<ReceiverEvent::PairingDeclined>());
    EXPECT_EQ(events.of<ReceiverEvent::PairingDeclined>(),
              (std::vector{ReceiverEvent::PairingDeclined{"Test Phone"}}));
    // With no task left nothing can still save the device or report it, which gives the checks for
    // absence below their meaning.
    EXPECT_TRUE(eventually([&] { return server->activeTasks() == 0; }));
    EXPECT_TRUE(book.all().empty());
    EXPECT_TRUE(events.of<ReceiverEvent::Paired>().empty());
}

TEST_F(PairingTest, NoDecisionInTimeIsADeclineAndALateApprovalSavesNothing) {
    configuration.approvalTimeout = 0.2;
    configuration.approvalGrace = 0.1;
    start();
    TestPhone& phone = this->phone();
    const auto asked = std::chrono::steady_clock::now();
    const PairingRequest request = askForApproval(phone);

    EXPECT_EQ(phone.nextAs<WireMessage::Bye>(), WireMessage::Bye{ByeReason::declined});
    // The decline comes after timeout and grace together, 0.2 s + 0.1 s = 0.3 s. The bound of 280
    // ms leaves 20 ms for timer slack, yet a decline at the timeout alone, after 200 ms, would
    // normally miss it. The clock starts before the pairing, so the handshake is part of the
    // measured span.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 280ms);
    ASSERT_TRUE(events.waitFor<ReceiverEvent::PairingDeclined>());
    // The prompt still waiting is told to give up.
    EXPECT_TRUE(eventually([&] { return approver.cancelledWaits() == 1; }));
    approver.decide(request.deviceId, true);
    EXPECT_TRUE(eventually([&] { return server->activeTasks() == 0; }));
    EXPECT_TRUE(book.all().empty());
    EXPECT_TRUE(events.of<ReceiverEvent::Paired>().empty());
    EXPECT_EQ(events.of<ReceiverEvent::PairingDeclined>().size(), 1u);
}

TEST_F(PairingTest, DeviceThatCannotBeSavedIsRefusedWithoutABye) {
    failSaves = true;
    start();
    LogCapture logs;
    TestPhone& phone = this->phone();
    const PairingRequest request = askForApproval(phone);

    approver.decide(request.deviceId, true);

    EXPECT_TRUE(phone.waitUntilEnded());
    EXPECT_FALSE(phone.receivedBye());
    // The user said yes, so the failure is reported as Refused and not as a decline. The event has
    // a fixed text, while the cause goes to the log.
    ASSERT_TRUE(events.waitFor<ReceiverEvent::Refused>());
    EXPECT_EQ(events.of<ReceiverEvent::Refused>(),
              (std::vector{ReceiverEvent::Refused{"127.0.0.1", "pairing could not be saved"}}));
    EXPECT_TRUE(eventually([&] { return server->activeTasks() == 0; }));
    EXPECT_TRUE(events.of<ReceiverEvent::Paired>().empty());
    EXPECT_TRUE(events.of<ReceiverEvent::PairingDeclined>().empty());
    EXPECT_TRUE(hasReceiverLog(logs, "could not save the paired device: keychain locked", LogLevel::error));
}

// A phone that completes the pair handshake's two messages with the offered secret but holds
// back its hello, so the receiver has handed out the secret and not yet claimed it.
class HeldPairHandshake {
  public:
    // Blocks the calling thread until the receiver's second message has been read, so a
    // constructed object stands exactly between handshake and hello. The request travels inside
    // the first message.
    HeldPairHandshake(NetworkThread& thread, const tcp::endpoint& receiver, const Bytes& computerKey,
                      const Bytes& secret)
        : thread_(thread), key_(Curve25519PrivateKey::generate()) {
        connection_ = FramedConnection::make(thread.executor(), receiver, false);
        NoiseIKpsk2::Initiator initiator(VantorelProtocol::prologue, key_, publicKeyFromRaw(computerKey),
                                         secret, Curve25519PrivateKey::generate());
        const std::string payload = WireCoding::encode(request_);
        Bytes message1 = initiator.writeMessage1(Bytes(payload.begin(), payload.end()));
        // Connection and message are passed as parameters because a coroutine copies those into
        // its frame, while captures would stay behind in the lambda object.
        const Bytes message2 = thread.await(
            [](std::shared_ptr<FramedConnection> connection, Bytes message1) -> asio::awaitable<Bytes> {
                co_await connection->start(2s);
                co_await connection->send(std::move(message1));
                co_return co_await connection->receiveFrame();
            }(connection_, std::move(message1)));
        // The sending half is enough, as no frame from the receiver is decrypted here.
        send_.emplace(std::move(initiator.readMessage2(message2).second.send));
    }

    void sendHello() {
        const WireMessage hello =
            WireMessage::Hello{request_.deviceName, request_.appVersion, request_.platform};
        const std::string json = WireCoding::encode(hello);
        // A failed send is ignored: how the connection ended is read by nextFrameError.
        connection_->sendFrame(send_->encrypt(Bytes(json.begin(), json.end())), [](std::exception_ptr) {});
    }

    // The error that ends the connection: the receiver closed it.
    std::optional<ConnectionError> nextFrameError() {
        // An empty result means that a frame did arrive, so a bye would make the caller's
        // comparison with closed fail.
        try {
            thread_.await(connection_->receiveFrame());
        } catch (...) {
            return ConnectionError::from(std::current_exception());
        }
        return std::nullopt;
    }

  private:
    NetworkThread& thread_;
    const Curve25519PrivateKey key_;
    const HandshakeRequest request_{ConnectMode::pair, "Early", "2.0", "iOS", 1, 1};
    std::shared_ptr<FramedConnection> connection_;
    std::optional<CipherState> send_;
};

TEST_F(PairingTest, SecondPhoneWithTheSameSecretIsDroppedQuietly) {
    start();
    // One offer is shared by three phones, and their order matters. The early one must finish its
    // handshake before the first claims the secret with its hello, or it would fail in the
    // handshake as the late one does.
    const auto offer = server->makePairingPayload({"127.0.0.1"}, VantorelProtocol::pairingLifetime);
    HeldPairHandshake early(phoneNetwork, endpoint(), computerKey(), offer.payload.secret);
    TestPhone& first = phone();
    first.connect(endpoint(), computerKey(), offer.payload.secret, first.request(ConnectMode::pair));
    ASSERT_TRUE(first.nextAs<WireMessage::AwaitingApproval>());

    early.sendHello();

    // Closed with nothing sent: no bye, no frame at all.
    EXPECT_EQ(early.nextFrameError(), ConnectionError::closed());
    EXPECT_EQ(approver.requests().size(), 1u);
    EXPECT_EQ(events.of<ReceiverEvent::PairingCodeUsed>().size(), 1u);
    // Too late for the secret altogether: the handshake itself fails.
    TestPhone& late = phone("Late");
    EXPECT_EQ(
        late.connectError(endpoint(), computerKey(), offer.payload.secret, late.request(ConnectMode::pair)),
        ConnectionError::unauthenticatedFailure());
    EXPECT_TRUE(events.of<ReceiverEvent::PairingDeclined>().empty());
}

TEST_F(PairingTest, MessagesWhileApprovalIsPending) {
    enum class Outcome { stays, closed };
    // A null log means that the case does not look at the log, not that the log must be empty.
    const struct {
        const char* name;
        std::function<void(TestPhone&)> send;
        Outcome outcome;
        const char* log;
    } cases[] = {
        {"ping", [](TestPhone& p) { p.send(WireMessage::Ping{41}); }, Outcome::stays, nullptr},
        {"unknown", [](TestPhone& p) { p.sendJson(unknownMessageOfSize(100)); }, Outcome::stays, nullptr},
        // 2032 bytes of JSON seal to a frame of exactly 2048 bytes.
        {"2048-byte frame", [](TestPhone& p) { p.sendJson(unknownMessageOfSize(2032)); }, Outcome::stays,
         nullptr},
        {"2049-byte frame", [](TestPhone& p) { p.sendRawFrame(Bytes(2049, 1)); }, Outcome::closed, nullptr},
        {"scan", [](TestPhone& p) { p.sendScan(scanItem()); }, Outcome::closed,
         "protocol violation during approval"},
        {"pong", [](TestPhone& p) { p.send(WireMessage::Pong{1}); }, Outcome::closed,
         "protocol violation during approval"},
        {"ack",
         [](TestPhone& p) {
             p.send(WireMessage::Ack{Uuid::random(), AckResult::typed, std::nullopt, std::nullopt});
         },
         Outcome::closed, "protocol violation during approval"},
        {"bye", [](TestPhone& p) { p.send(WireMessage::Bye{ByeReason::shutdown}); }, Outcome::closed,
         nullptr},
    };
    start();
    // The cases share one receiver and its events add up, so each turn waits for the running
    // total.
    std::size_t declined = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture logs;
        TestPhone& phone = this->phone(c.name);
        askForApproval(phone);

        c.send(phone);

        if (c.outcome == Outcome::stays) {
            // The pong to 42 proves that the connection survived the case's message. After the
            // ping case the pong to 41 is read first, and one more has to follow.
            phone.send(WireMessage::Ping{42});
            const auto pong = phone.nextAs<WireMessage::Pong>();
            // A ping of the case itself is answered first.
            EXPECT_TRUE(pong &&
                        (pong->sentAt == 42 || (pong->sentAt == 41 && phone.nextAs<WireMessage::Pong>())));
            phone.close();
        } else {
            EXPECT_TRUE(phone.waitUntilEnded());
            EXPECT_FALSE(phone.receivedBye());
        }
        // However it ends, a pending approval ends as a decline, reported once.
        ++declined;
        ASSERT_TRUE(events.waitFor<ReceiverEvent::PairingDeclined>(declined));
        EXPECT_EQ(events.of<ReceiverEvent::PairingDeclined>().back(), ReceiverEvent::PairingDeclined{c.name});
        // The next case starts only when this one's tasks are gone.
        EXPECT_TRUE(eventually([&] { return server->activeTasks() == 0; }));
        if (c.log) {
            EXPECT_TRUE(hasReceiverLog(logs, c.log, LogLevel::notice));
        }
    }
    // Eight cases, eight declines: a second report of an earlier one would show up here.
    EXPECT_EQ(events.of<ReceiverEvent::PairingDeclined>().size(), declined);
    EXPECT_TRUE(book.all().empty());
}

} // namespace
} // namespace vantorel::connectiontest
