/*
 * Plays both ends of the protocol within one test process. The fixture's handlers route what the
 * server asks to the book, approver and desk, which answer as the test has told them; a phone's
 * reader puts what arrives into an inbox, where the test waits for it. A test calls start() first,
 * since phones need the server's port, then trust() and resume() for a known device or
 * beginPairing() for a new one. Server and phones run on other threads than the test, so book,
 * approver, desk and inbox each guard their state with a lock.
 */
#pragma once

// A running receiver server with real connections on loopback, the app's side played by an
// in-memory device book, approver and scan desk, and test phones built on the initiator
// handshake, each on a network thread of its own.

#include "support/ReceiverServerFixture.h"

#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/ledger/InMemoryScanLedger.h"
#include "protocol/receiver/ReceiverConnection.h"
#include "protocol/receiver/ReceiverServer.h"
#include "protocol/transport/ConnectionError.h"
#include "protocol/transport/SecureChannel.h"
#include "protocol/transport/SecureHandshake.h"
#include "protocol/wire/VantorelProtocol.h"
#include "protocol/wire/WireCoding.h"
#include "protocol/wire/WireMessage.h"
#include "support/LogCapture.h"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace vantorel::connectiontest {

using namespace std::chrono_literals;
using servertest::EventLog;
using servertest::eventually;
using servertest::NetworkThread;
using tcp = asio::ip::tcp;

inline Bytes rawPublicKey(const Curve25519PrivateKey& key) {
    const auto& raw = key.publicKey().rawRepresentation();
    return Bytes(raw.begin(), raw.end());
}

// Suspends only the calling coroutine; its thread goes on with other work meanwhile, which a sleep
// would hold up.
inline asio::awaitable<void> pause(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

inline ScanItem scanItem(std::string code = "4006381333931") {
    ScanItem item;
    // A new id on each call makes two items different scans even when their codes are equal. To
    // send the same scan again, a test reuses the item.
    item.id = Uuid::random();
    item.seq = 1;
    item.code = std::move(code);
    item.symbology = "EAN13";
    item.scannedAt = 1700000000.5;
    return item;
}

// JSON of exactly `size` bytes (at least 24) for a message whose type no receiver knows.
inline std::string unknownMessageOfSize(std::size_t size) {
    const std::string head = R"({"t":"later","pad":")";
    const std::string tail = R"("})";
    // The head has 20 characters and the tail 2, so a size of 100 gets 78 letters of padding. A
    // size below the two together would wrap around in this unsigned subtraction.
    return head + std::string(size - head.size() - tail.size(), 'p') + tail;
}

// Whether the receiver logged exactly this message at this level.
inline bool hasReceiverLog(const testing::LogCapture& logs, const std::string& message, LogLevel level) {
    const auto records = logs.records();
    return std::any_of(records.begin(), records.end(), [&](const LogRecord& record) {
        return record.category == "receiver" && record.message == message && record.level == level;
    });
}

// The app's device store.
class DeviceBook {
  public:
    // Returns a copy, so the caller holds no reference into the list once the lock is released. A
    // device marked as removed is still found, with its removedAt set; one that was forgotten is
    // not.
    std::optional<TrustedDevice> find(std::span<const std::uint8_t> publicKey) const {
        std::lock_guard guard(lock_);
        const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const TrustedDevice& device) {
            return std::equal(device.publicKey.begin(), device.publicKey.end(), publicKey.begin(),
                              publicKey.end());
        });
        return found == devices_.end() ? std::nullopt : std::optional(*found);
    }
    void save(const TrustedDevice& device) {
        std::lock_guard guard(lock_);
        // Dropping the old entry first keeps one entry per key, so pairing again replaces the
        // device instead of adding a second one that find() would never reach.
        std::erase_if(devices_, [&](const TrustedDevice& d) { return d.publicKey == device.publicKey; });
        devices_.push_back(device);
    }
    // Keeps the entry and only sets the time, which lies after the 1.6e9 that trust() gives as the
    // pairing time. An unknown key changes nothing.
    void markRemoved(const Bytes& publicKey) {
        std::lock_guard guard(lock_);
        for (TrustedDevice& device : devices_) {
            if (device.publicKey == publicKey) {
                device.removedAt = 1.7e9;
            }
        }
    }
    void forget(const Bytes& publicKey) {
        std::lock_guard guard(lock_);
        std::erase_if(devices_, [&](const TrustedDevice& d) { return d.publicKey == publicKey; });
    }
    std::vector<TrustedDevice> all() const {
        std::lock_guard guard(lock_);
        return devices_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<TrustedDevice> devices_;
};

// The user at the approval prompt: sees every request and answers when the test says so.
class Approver {
  public:
    asio::awaitable<bool> approve(PairingRequest request, std::stop_token cancelled) {
        // Copied before the request is moved into the list below, as the loop still needs it to
        // look up the decision.
        const std::string deviceId = request.deviceId;
        {
            std::lock_guard guard(lock_);
            requests_.push_back(std::move(request));
        }
        for (;;) {
            {
                std::lock_guard guard(lock_);
                // A decision is looked for before the cancellation, so one that is already there
                // wins over a stop that came in the same round. It stays in the map and answers
                // later requests of this device at once.
                if (const auto decision = decisions_.find(deviceId); decision != decisions_.end()) {
                    co_return decision->second;
                }
                if (cancelled.stop_requested()) {
                    ++cancelledWaits_;
                    co_return false;
                }
            }
            // The lock is released by now. Held across the suspension, it would block decide() and
            // could stall the network thread when another approval wants it.
            co_await pause(2ms);
        }
    }
    // May come before the request does: the decision then waits in the map under the device's id.
    // Deciding again replaces the earlier answer.
    void decide(const std::string& deviceId, bool approved) {
        std::lock_guard guard(lock_);
        decisions_[deviceId] = approved;
    }
    std::vector<PairingRequest> requests() const {
        std::lock_guard guard(lock_);
        return requests_;
    }
    // The index counts from 0 in order of arrival, so waitForRequest(1) waits until two requests
    // have come. Requests are never taken out of the list, so the index stays valid after the
    // wait.
    PairingRequest waitForRequest(std::size_t index = 0) const {
        if (!eventually([&] { return requests().size() > index; })) {
            throw std::runtime_error("no approval was asked for");
        }
        return requests()[index];
    }
    int cancelledWaits() const {
        std::lock_guard guard(lock_);
        return cancelledWaits_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<PairingRequest> requests_;
    std::map<std::string, bool> decisions_;
    int cancelledWaits_ = 0;
};

// The app's scan handling: records each scan and answers it; while held, a scan waits until
// released or cancelled.
class ScanDesk {
  public:
    asio::awaitable<ScanDecision> handle(ScanItem item, TrustedDevice device, std::stop_token cancelled) {
        {
            std::lock_guard guard(lock_);
            // Recorded before the outcome is known, so scans that are cancelled or fail are listed
            // as well. Both lists grow under one lock: the scan at an index came from the device
            // at the same index.
            scans_.push_back(std::move(item));
            devices_.push_back(std::move(device));
        }
        for (;;) {
            {
                std::lock_guard guard(lock_);
                // The order of the checks decides the outcome: a cancelled scan is answered as
                // logged even if a failure is set, and a failure reaches scans that are being held
                // too.
                if (cancelled.stop_requested()) {
                    ++cancelledScans_;
                    co_return ScanDecision{AckResult::logged, AckReason::cancelled};
                }
                if (failure_) {
                    throw std::runtime_error(*failure_);
                }
                if (!holding_) {
                    // The answer is read at the moment of release, so answerWith() during a hold
                    // still changes what the waiting scans get. A desk that is not holding answers
                    // without any pause.
                    co_return answer_;
                }
            }
            co_await pause(2ms);
        }
    }
    void hold() {
        std::lock_guard guard(lock_);
        holding_ = true;
    }
    void release() {
        std::lock_guard guard(lock_);
        holding_ = false;
    }
    // Every scan from now on makes the handler throw this.
    void failWith(std::string what) {
        // The text stays set until stopFailing(), so a scan sent again fails again.
        std::lock_guard guard(lock_);
        failure_ = std::move(what);
    }
    void stopFailing() {
        std::lock_guard guard(lock_);
        failure_.reset();
    }
    // Holds for every scan answered from now on, not just the next one; until the first call scans
    // are answered as typed.
    void answerWith(ScanDecision decision) {
        std::lock_guard guard(lock_);
        answer_ = std::move(decision);
    }
    std::vector<ScanItem> scans() const {
        std::lock_guard guard(lock_);
        return scans_;
    }
    std::vector<TrustedDevice> devices() const {
        std::lock_guard guard(lock_);
        return devices_;
    }
    int cancelledScans() const {
        std::lock_guard guard(lock_);
        return cancelledScans_;
    }

  private:
    mutable std::mutex lock_;
    std::vector<ScanItem> scans_;
    std::vector<TrustedDevice> devices_;
    bool holding_ = false;
    std::optional<std::string> failure_;
    ScanDecision answer_{AckResult::typed};
    int cancelledScans_ = 0;
};

// A ledger whose writes can be made to fail.
class FlakyLedger final : public ScanLedger {
  public:
    std::optional<ScanDecision> decision(std::string_view deviceKey, const Uuid& scanId) override {
        return book_.decision(deviceKey, scanId);
    }
    void record(std::string_view deviceKey, const Uuid& scanId, const ScanDecision& decision) override {
        // Checked before dropRecords: with both flags set the write throws. Neither way does the
        // decision reach the book, but a drop looks like success to the caller.
        if (failWrites) {
            throw std::runtime_error("disk full");
        }
        if (!dropRecords) {
            book_.record(deviceKey, scanId, decision);
        }
    }
    void forget(std::string_view deviceKey) override { book_.forget(deviceKey); }
    void noteHandOver(std::string_view deviceKey, const Uuid& scanId) override {
        // Notes of a hand-over fail along with the decisions but are not dropped by dropRecords,
        // so a test can have a scan that was handed over and has no decision.
        if (failWrites) {
            throw std::runtime_error("disk full");
        }
        book_.noteHandOver(deviceKey, scanId);
    }
    bool handedOver(std::string_view deviceKey, const Uuid& scanId) override {
        return book_.handedOver(deviceKey, scanId);
    }
    void withdrawHandOver(std::string_view deviceKey, const Uuid& scanId) override {
        book_.withdrawHandOver(deviceKey, scanId);
    }
    // Drops every decision, as a record that a wrapping ledger suppresses.
    std::atomic<bool> dropRecords = false;

    // Atomic, as a test flips it while the server uses the ledger on its own thread. Reads,
    // forget() and withdrawHandOver() go on working while it is set.
    std::atomic<bool> failWrites = false;

  private:
    InMemoryScanLedger book_{5000};
};

// One phone: its own key, a connection to the receiver and a reader that collects every
// message until the connection ends. Like a real phone it hangs up once it reads a bye.
class TestPhone {
  public:
    TestPhone(NetworkThread& thread, std::string name, Curve25519PrivateKey key)
        : name(std::move(name)), key(std::move(key)), thread_(thread) {}
    ~TestPhone() { close(); }
    TestPhone(const TestPhone&) = delete;
    TestPhone& operator=(const TestPhone&) = delete;

    // Gives the usual greeting for this phone, with the same "2.0" and "iOS" that trust() stores.
    // connect() takes the greeting as an argument, so a test can also send another one.
    HandshakeRequest request(ConnectMode mode) const {
        return HandshakeRequest{mode,
                                name,
                                "2.0",
                                "iOS",
                                VantorelProtocol::protocolVersion,
                                VantorelProtocol::minProtocolVersion};
    }

    // Connects and completes the handshake (throws what it throws), then starts reading.
    void connect(const tcp::endpoint& receiver, const Bytes& computerKey, const Bytes& psk,
                 const HandshakeRequest& hello) {
        auto connection = FramedConnection::make(thread_.executor(), receiver, false);
        // Kept before the handshake runs, so that close() and sendRawFrame() also reach a
        // connection whose handshake failed.
        framed_ = connection;
        // The lambda captures nothing and gets all it needs as parameters: a coroutine keeps its
        // parameters in its own frame, while captures live in the lambda object and would go with
        // it.
        auto initiated = thread_.await(
            [](std::shared_ptr<FramedConnection> connection, Curve25519PrivateKey key, Bytes computerKey,
               Bytes psk, HandshakeRequest hello) -> asio::awaitable<SecureHandshake::Initiated> {
                co_await connection->start(2s);
                co_return co_await SecureHandshake::initiate(
                    connection, std::move(key), std::move(computerKey), std::move(psk), std::move(hello));
            }(connection, key, computerKey, psk, hello));
        // Set only when the handshake succeeded. Sending and the values derived from the handshake
        // need the channel, so they must come after a connect() that did not throw.
        channel = initiated.channel;
        response = initiated.response;
        // Raised to the length of a sealed message before the reader starts, so the limit is in
        // place for the first message it reads.
        connection->setFrameLimit(VantorelProtocol::maxNoiseMessageLength);
        // The reader gets shared pointers to the channel and the inbox but not the phone itself,
        // so it may still be running when the phone is destroyed.
        asio::co_spawn(thread_.executor(), read(channel, inbox_), asio::detached);
    }

    // The failure of a handshake that is expected to fail.
    std::optional<ConnectionError> connectError(const tcp::endpoint& receiver, const Bytes& computerKey,
                                                const Bytes& psk, const HandshakeRequest& hello) {
        // Whatever was thrown is turned into a ConnectionError. No value means that the handshake
        // went through, and the phone is then connected and reading.
        try {
            connect(receiver, computerKey, psk, hello);
        } catch (...) {
            return ConnectionError::from(std::current_exception());
        }
        return std::nullopt;
    }

    // Waits on the test's thread until the channel has taken the message, so calls made one after
    // the other keep their order.
    void send(const WireMessage& message) {
        thread_.await(
            [](std::shared_ptr<SecureChannel> channel, WireMessage message) -> asio::awaitable<void> {
                co_await channel->send(std::move(message));
            }(channel, message));
    }
    void sendScan(const ScanItem& item) { send(WireMessage::Scan{item}); }

    // Seals any JSON text as one message, as a phone of a later version might send it.
    void sendJson(const std::string& json) {
        const Bytes plaintext(json.begin(), json.end());
        // Sealing and queueing happen under one lock because the cipher counts its messages:
        // frames must leave in the order they were encrypted, or the receiver cannot open them.
        // The empty callback ignores the result, so this does not wait for the write.
        channel->ciphers().withLock([&](SecureChannel::Ciphers& ciphers) {
            channel->connection()->sendFrame(ciphers.send.encrypt(plaintext), [](std::exception_ptr) {});
        });
    }
    // A frame as it is, unsealed.
    void sendRawFrame(const Bytes& payload) {
        // Leaves the send cipher alone, so its counter does not move. It needs only the connection
        // and not a finished handshake.
        framed_->sendFrame(payload, [](std::exception_ptr) {});
    }

    // The next message, or nothing when none comes in time (or the connection ended first).
    std::optional<WireMessage> next(std::chrono::milliseconds limit = 5s) { return inbox_->next(limit); }
    // Nothing in time gives no value without failing the test, so a test can also check that no
    // message comes. A message of another type is taken from the inbox, fails the test with its
    // JSON and gives no value.
    template <typename Case> std::optional<Case> nextAs(std::chrono::milliseconds limit = 5s) {
        auto message = next(limit);
        if (!message) {
            return std::nullopt;
        }
        if (const Case* found = message->as<Case>()) {
            return *found;
        }
        ADD_FAILURE() << "unexpected message " << WireCoding::encode(*message);
        return std::nullopt;
    }
    // Waits until the receiver has ended the connection; true when it did in time.
    bool waitUntilEnded(std::chrono::milliseconds limit = 5s) { return inbox_->waitUntilEnded(limit); }
    // Every message read so far, taken or not.
    std::vector<WireMessage> received() const { return inbox_->all(); }
    // Looks through everything read, so it finds a bye that next() has already taken. It does not
    // wait; a test that expects one calls waitUntilEnded() first.
    bool receivedBye() const {
        const auto all = received();
        return std::any_of(all.begin(), all.end(),
                           [](const WireMessage& m) { return m.as<WireMessage::Bye>(); });
    }
    std::optional<ByeReason> byeReason() const {
        for (const WireMessage& message : received()) {
            if (const auto* bye = message.as<WireMessage::Bye>()) {
                return bye->reason;
            }
        }
        return std::nullopt;
    }

    // Does nothing on a phone that never tried to connect. The connection object is kept, so a
    // test may close the phone before the destructor does so again.
    void close() {
        if (framed_) {
            framed_->close(ConnectionError::closed(), true);
        }
    }

    Bytes publicKey() const { return rawPublicKey(key); }
    std::string deviceId() const { return keyId(publicKey()); }
    // What this phone derives from its side of the handshake.
    std::string verificationCode() const { return vantorel::verificationCode(channel->handshakeHash()); }
    // Both ends of a finished handshake hold the same hash, so a test can compare this with the
    // key that the receiver saved for the device.
    Bytes deviceKey() const {
        const auto derived = vantorel::deviceKey(channel->handshakeHash());
        return Bytes(derived.begin(), derived.end());
    }

    const std::string name;
    const Curve25519PrivateKey key;
    // Null until connect() has succeeded.
    std::shared_ptr<SecureChannel> channel;
    HandshakeResponse response;

  private:
    // Hands messages from the reader on the network thread to the test's thread. One list keeps
    // everything for received(), the queue only what next() has not taken yet.
    class Inbox {
      public:
        void add(WireMessage message) {
            std::lock_guard guard(lock_);
            all_.push_back(message);
            pending_.push_back(std::move(message));
            changed_.notify_all();
        }
        void end() {
            std::lock_guard guard(lock_);
            ended_ = true;
            changed_.notify_all();
        }
        std::optional<WireMessage> next(std::chrono::milliseconds limit) {
            std::unique_lock guard(lock_);
            // Wakes for a message, the end or the limit, whichever comes first. Once the
            // connection has ended, later calls do not sit out the limit.
            changed_.wait_for(guard, limit, [&] { return !pending_.empty() || ended_; });
            // The queue is what counts, not the end: after a welcome, a bye and the end, two calls
            // return the two messages and only the third returns nothing.
            if (pending_.empty()) {
                return std::nullopt;
            }
            WireMessage message = std::move(pending_.front());
            pending_.pop_front();
            return message;
        }
        bool waitUntilEnded(std::chrono::milliseconds limit) {
            std::unique_lock guard(lock_);
            return changed_.wait_for(guard, limit, [&] { return ended_; });
        }
        std::vector<WireMessage> all() const {
            std::lock_guard guard(lock_);
            return all_;
        }

      private:
        mutable std::mutex lock_;
        std::condition_variable changed_;
        std::vector<WireMessage> all_;
        std::deque<WireMessage> pending_;
        bool ended_ = false;
    };

    static asio::awaitable<void> read(std::shared_ptr<SecureChannel> channel, std::shared_ptr<Inbox> inbox) {
        try {
            for (;;) {
                WireMessage message = co_await channel->receive();
                // Looked at before the move below, which leaves nothing to ask.
                const bool bye = message.as<WireMessage::Bye>() != nullptr;
                inbox->add(std::move(message));
                if (bye) {
                    // The loop has no exit of its own: after the hang-up it goes round once more
                    // and relies on receive() to throw on the closed channel.
                    channel->close();
                }
            }
        } catch (...) {
        }
        // Reached whatever the reader threw, so a test waiting for a message or for the end is
        // woken. No message is added after it.
        inbox->end();
    }

    NetworkThread& thread_;
    std::shared_ptr<FramedConnection> framed_;
    // Never reset: once a connection has ended, its inbox stays ended. A further connection of the
    // same device is therefore a new TestPhone with the same key.
    std::shared_ptr<Inbox> inbox_ = std::make_shared<Inbox>();
};

// A receiver server on loopback whose app is the book, approver and desk above.
class ReceiverConnectionTest : public ::testing::Test {
  protected:
    ReceiverConnectionTest() {
        // The system picks a free port, so tests can run side by side; endpoint() asks the server
        // which one it got.
        configuration.port = 0;
        configuration.advertise = false;
        configuration.loopbackOnly = true;
        // Phones of one test all come from 127.0.0.1.
        configuration.maxPendingPerSource = 16;
        configuration.maxPendingConnections = 16;
        // The handlers refer to members of this fixture, so no server task may call them after the
        // fixture is gone; the destructor waits for that.
        handlers.trustedDevice = [this](std::span<const std::uint8_t> key) { return book.find(key); };
        handlers.approvePairing = [this](PairingRequest request, std::stop_token cancelled) {
            return approver.approve(std::move(request), std::move(cancelled));
        };
        handlers.didPair = [this](const TrustedDevice& device) {
            // Throws before the book is touched, so a failed save leaves the device as unknown as
            // it was.
            if (failSaves) {
                throw std::runtime_error("keychain locked");
            }
            book.save(device);
        };
        handlers.handleScan = [this](ScanItem item, TrustedDevice device, std::stop_token cancelled) {
            return desk.handle(std::move(item), std::move(device), std::move(cancelled));
        };
        handlers.currentState = [this](const TrustedDevice& device) {
            std::lock_guard guard(stateLock_);
            ComputerState state = computerState_;
            // The flag comes from the device asked about, so one shared state serves several
            // phones, and a deviceEnabled passed to setComputerState() has no effect.
            state.deviceEnabled = device.enabled;
            return state;
        };
        handlers.event = [this](const ReceiverEvent& event) { events.add(event); };
        environment.connections = [](ServedConnection::Context context) {
            return ReceiverConnection::make(std::move(context));
        };
    }

    ~ReceiverConnectionTest() override {
        // Phones hang up first, then the server stops, and its tasks get time to finish while the
        // handlers and the app's side still exist.
        phones_.clear();
        if (server) {
            server->stop();
            eventually([&] { return server->activeTasks() == 0; });
        }
    }

    ReceiverServer& start() {
        // Configuration, handlers and environment are handed over here, so a test that changes
        // them does so before this call.
        server =
            ReceiverServer::make(network.executor(), identity, configuration, ledger, handlers, environment);
        // Waits until the server has started, as endpoint() needs its port. Before start() the
        // server is null.
        network.await(server->start());
        return *server;
    }

    TestPhone& phone(std::string name = "Test Phone") {
        return phone(std::move(name), Curve25519PrivateKey::generate());
    }
    // Another phone with the same key: the same device on a new connection.
    TestPhone& phone(std::string name, Curve25519PrivateKey key) {
        // Each phone is allocated on its own, so the references handed out stay valid when the
        // list grows.
        phones_.push_back(std::make_unique<TestPhone>(phoneNetwork, std::move(name), std::move(key)));
        return *phones_.back();
    }

    tcp::endpoint endpoint() const {
        return tcp::endpoint(asio::ip::make_address("127.0.0.1"), server->port());
    }
    Bytes computerKey() const { return identity.publicKey(); }

    // A device the app trusts already, with a fresh device key.
    TrustedDevice trust(const TestPhone& phone) {
        TrustedDevice device;
        device.name = phone.name;
        device.publicKey = phone.publicKey();
        const Curve25519PrivateKey random = Curve25519PrivateKey::generate(); // 32 random bytes
        device.deviceKey = Bytes(random.rawRepresentation().begin(), random.rawRepresentation().end());
        device.pairedAt = 1.6e9;
        device.platform = "iOS";
        device.appVersion = "2.0";
        // No handshake takes place: the book simply knows the device from now on, and resume()
        // reads the device key from there.
        book.save(device);
        return device;
    }

    // Resumes a trusted device: connected, welcomed, with its deviceConnected seen.
    WireMessage::Welcome resume(TestPhone& phone) {
        const std::optional<TrustedDevice> device = book.find(phone.publicKey());
        if (!device) {
            throw std::runtime_error("resume of a device the book does not hold");
        }
        // Counted before connecting, since the event may come at any moment after that. With 2
        // earlier events the wait below is for a third, so an old one cannot pass for this
        // session's.
        const std::size_t connected = events.of<ReceiverEvent::DeviceConnected>().size();
        phone.connect(endpoint(), computerKey(), device->deviceKey, phone.request(ConnectMode::resume));
        auto welcome = phone.nextAs<WireMessage::Welcome>();
        if (!welcome || !events.waitFor<ReceiverEvent::DeviceConnected>(connected + 1)) {
            throw std::runtime_error("the resumed session did not begin");
        }
        return *welcome;
    }

    // Opens a pairing offer and completes a pair handshake with its secret.
    void beginPairing(TestPhone& phone) {
        const auto offer = server->makePairingPayload({"127.0.0.1"}, VantorelProtocol::pairingLifetime);
        // Returns when the handshake is done, with the approval still open: the test goes on with
        // approver.waitForRequest() and decide(), or has decided beforehand.
        phone.connect(endpoint(), computerKey(), offer.payload.secret, phone.request(ConnectMode::pair));
    }

    // A scan's round trip in a session: its ack.
    std::optional<WireMessage::Ack> scanAndAck(TestPhone& phone, const ScanItem& item) {
        phone.sendScan(item);
        // The ack must be the next message: any other kind that comes first fails the test, so a
        // test reads what is still in the inbox before it calls this.
        return phone.nextAs<WireMessage::Ack>();
    }

    // The app's side first: it outlives the network threads, which may still call it.
    EventLog events;
    DeviceBook book;
    Approver approver;
    ScanDesk desk;
    std::atomic<bool> failSaves = false;

  private:
    // Declared ahead of the network threads like the rest of the app's side, because the
    // currentState handler locks it on the server's thread.
    std::mutex stateLock_;
    ComputerState computerState_{true, OutputMode::type, true, false, std::nullopt};

  protected:
    NetworkThread network;
    // Phones have a thread apart from the server's, so a handler that holds up the server does not
    // stop the phones from reading.
    NetworkThread phoneNetwork;
    StaticIdentity identity;
    ReceiverConfiguration configuration{"Test Desk", "Test Desk", "1.4"};
    ReceiverServer::Environment environment;
    ReceiverServer::Handlers handlers;
    std::shared_ptr<FlakyLedger> ledger = std::make_shared<FlakyLedger>();
    std::shared_ptr<ReceiverServer> server;

    // What currentState answers; deviceEnabled is the device's own flag.
    ComputerState computerState() {
        std::lock_guard guard(stateLock_);
        return computerState_;
    }
    // Only changes what the next question gets; nothing is sent to connected phones by this call.
    void setComputerState(ComputerState state) {
        std::lock_guard guard(stateLock_);
        computerState_ = state;
    }

  private:
    // The phones refer to phoneNetwork, so they must go before it. The destructor clears them, and
    // their place as the last member gives the same order.
    std::vector<std::unique_ptr<TestPhone>> phones_;
};

} // namespace vantorel::connectiontest
