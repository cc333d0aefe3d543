/*
 * Runs the handshake between a phone and a computer over loopback connections, then sends sealed
 * messages through the resulting channels. Message 1 carries the request, message 2 the response,
 * and the first sealed message is a hello that repeats the request; the responder finishes only
 * after checking it. The two sides wait for each other's frames, so tests run them together with
 * the && operator. outcomeOf turns a side's exception into a value, since an exception would make
 * && cancel the other side. Tests of misbehaviour use a phone driven by hand, which can seal
 * arbitrary text.
 */
#include "support/LoopbackSupport.h"
#include "support/NoiseTestSupport.h"

#include "protocol/crypto/NoiseError.h"
#include "protocol/crypto/NoiseIKpsk2.h"
#include "protocol/transport/ConnectionError.h"
#include "protocol/transport/SecureChannel.h"
#include "protocol/transport/SecureHandshake.h"
#include "protocol/wire/VantorelProtocol.h"
#include "protocol/wire/WireCoding.h"
#include "protocol/wire/WireMessage.h"

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <numeric>

namespace vantorel {
namespace {

using namespace looptest;
using namespace asio::experimental::awaitable_operators;
using noisetest::fixedKey;

// Copies the public half into Bytes, the form in which the channels report remoteStatic and the
// psk callback records its keys.
Bytes rawOf(const Curve25519PrivateKey& key) {
    const auto& raw = key.publicKey().rawRepresentation();
    return Bytes(raw.begin(), raw.end());
}

// Only a view of the text, without a copy, so the string must outlive its use. A temporary passed
// within the same full expression lives long enough.
std::span<const std::uint8_t> utf8(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Messages are made by functions: GCC 12 destroys aggregate and closure temporaries of a
// co_await expression twice, so none is written inline there.
WireMessage ping(std::int64_t sentAt) {
    return WireMessage::Ping{sentAt};
}

WireMessage hello(const std::string& deviceName, const std::string& appVersion, const std::string& platform) {
    return WireMessage::Hello{deviceName, appVersion, platform};
}

// Each call draws a new random id, so two scans of the same code are not equal. Tests keep the
// message they sent and compare with that object.
WireMessage scan(std::string code) {
    ScanItem item;
    item.id = Uuid::random();
    item.seq = 7;
    item.code = std::move(code);
    item.symbology = "ean13";
    // A quarter is exact in binary floating point, so the value can be compared for equality after
    // a trip through the encoded text.
    item.scannedAt = 1700000000.25;
    return WireMessage::Scan{item};
}

class SecureChannelTest : public ::testing::Test {
  protected:
    asio::io_context io;
    // Fixed keys for the two roles, so what each end reports about the other can be compared with
    // known values.
    const Curve25519PrivateKey phoneKey = fixedKey(0x11);
    const Curve25519PrivateKey computerKey = fixedKey(0x22);
    const Bytes psk = Bytes(32, 0x5C);
    // "Café" composed; the phone may write it decomposed in its hello.
    const HandshakeRequest request{ConnectMode::pair, "Caf\xC3\xA9 scanner", "2.1", "iOS", 1, 1};
    const HandshakeResponse response{"Desk", "0123456789abcdef", "1.4", 1, 1};
    // What the responder's psk callback was shown.
    std::vector<std::pair<Bytes, HandshakeRequest>> pskQueries;

    // The psk is a parameter so that a test can choose it, while the keys and the request come
    // from the fixture.
    asio::awaitable<SecureHandshake::Initiated> initiate(std::shared_ptr<FramedConnection> connection,
                                                         Bytes initiatorPsk) {
        return SecureHandshake::initiate(std::move(connection), phoneKey, rawOf(computerKey),
                                         std::move(initiatorPsk), request);
    }

    // The responder as the receiver runs it: it closes the connection when the handshake fails.
    asio::awaitable<Outcome<SecureHandshake::Responded>> respond(std::shared_ptr<FramedConnection> connection,
                                                                 std::optional<Bytes> answer) {
        // Named, not a temporary of the co_await expression (see ping()).
        SecureHandshake::PskProvider provider = [this, answer](std::span<const std::uint8_t> key,
                                                               const HandshakeRequest& seen) {
            // The key arrives as a span that owns nothing, so its bytes are copied before they are
            // kept for the checks.
            pskQueries.emplace_back(Bytes(key.begin(), key.end()), seen);
            return answer;
        };
        auto outcome = co_await outcomeOf(
            SecureHandshake::respond(connection, computerKey, response, std::move(provider)));
        // Without this a phone still waiting for a frame would not learn that the handshake is
        // over, and joining the two sides would never finish.
        if (outcome.error) {
            connection->close(ConnectionError::closed(), true);
        }
        co_return outcome;
    }

    struct Session {
        SecureHandshake::Initiated phone;
        SecureHandshake::Responded computer;
    };

    asio::awaitable<Session> session(const asio::ip::address& address) {
        auto [client, server] = co_await connectedPair(address);
        // Both sides must be under way at once, as each waits for a frame the other sends. Both
        // errors are checked below before the values are moved out, because a failed side has no
        // value.
        auto [phone, computer] = co_await (outcomeOf(initiate(client, psk)) && respond(server, psk));
        if (phone.error) {
            std::rethrow_exception(phone.error);
        }
        if (computer.error) {
            std::rethrow_exception(computer.error);
        }
        co_return Session{std::move(*phone.value), std::move(*computer.value)};
    }

    // A phone that runs the handshake by hand, so it can send what a real one never would.
    struct ManualPhone {
        std::shared_ptr<FramedConnection> connection;
        // Holds the cipher for each direction. Encrypting uses up one nonce per message, so frames
        // have to be sent in the order they were sealed.
        NoiseIKpsk2::Result result;

        asio::awaitable<void> sendSealed(const std::string& json) {
            co_await connection->send(result.send.encrypt(utf8(json)));
        }
    };

    // Performs the phone's half with the bare Noise initiator and stops before the hello. The
    // caller decides what the first sealed message will be.
    asio::awaitable<ManualPhone> manualHandshake(std::shared_ptr<FramedConnection> connection) {
        NoiseIKpsk2::Initiator initiator(VantorelProtocol::prologue, phoneKey, computerKey.publicKey(), psk,
                                         Curve25519PrivateKey::generate());
        co_await connection->send(initiator.writeMessage1(utf8(WireCoding::encode(request))));
        const Bytes message2 = co_await connection->receiveFrame();
        auto read = initiator.readMessage2(message2);
        co_return ManualPhone{std::move(connection), std::move(read.second)};
    }

    // A session whose phone side is manual; its first message is the hello a real phone sends.
    asio::awaitable<std::pair<ManualPhone, SecureHandshake::Responded>> manualSession() {
        auto [client, server] = co_await connectedPair(ipv4Loopback);
        // The coroutine reaches its captures through the closure, so the lambda is a named local
        // that lives until both sides have finished.
        auto phoneSide = [&]() -> asio::awaitable<ManualPhone> {
            ManualPhone phone = co_await manualHandshake(client);
            co_await phone.sendSealed(
                WireCoding::encode(hello(request.deviceName, request.appVersion, request.platform)));
            co_return phone;
        };
        // The phone side is not wrapped in outcomeOf, so an exception in it leaves manualSession
        // directly; only the computer's error has to be rethrown below.
        auto [phone, computer] = co_await (phoneSide() && respond(server, psk));
        if (computer.error) {
            std::rethrow_exception(computer.error);
        }
        co_return std::pair{std::move(phone), std::move(*computer.value)};
    }
};

TEST_F(SecureChannelTest, BothEndsAgreeAndMessagesFlowBothWays) {
    for (const auto& address : {ipv4Loopback, ipv6Loopback}) {
        SCOPED_TRACE(address.to_string());
        // The list belongs to the fixture and would otherwise still hold the query of the previous
        // address, while the check below expects exactly one.
        pskQueries.clear();
        run(io, [&]() -> asio::awaitable<void> {
            auto [phone, computer] = co_await session(address);
            EXPECT_EQ(phone.response, response);
            EXPECT_EQ(computer.request, request);
            EXPECT_EQ(pskQueries,
                      (std::vector<std::pair<Bytes, HandshakeRequest>>{{rawOf(phoneKey), request}}));

            EXPECT_EQ(phone.channel->handshakeHash().size(), 32u);
            // Equal hashes mean that both ends saw the same handshake. The verification codes are
            // derived from them and must therefore match as well.
            EXPECT_EQ(phone.channel->handshakeHash(), computer.channel->handshakeHash());
            EXPECT_EQ(verificationCode(phone.channel->handshakeHash()),
                      verificationCode(computer.channel->handshakeHash()));
            // Checked crosswise: each end names the static key of the other, not its own.
            EXPECT_EQ(phone.channel->remoteStatic(), rawOf(computerKey));
            EXPECT_EQ(computer.channel->remoteStatic(), rawOf(phoneKey));

            const WireMessage scanned = scan("4006381333931");
            co_await phone.channel->send(scanned);
            EXPECT_EQ(co_await computer.channel->receive(), scanned);
            const WireMessage ack = WireMessage::Ack{scanned.as<WireMessage::Scan>()->item.id,
                                                     AckResult::typed, std::nullopt, std::nullopt};
            co_await computer.channel->send(ack);
            EXPECT_EQ(co_await phone.channel->receive(), ack);

            phone.channel->close();
            // Closing one channel shows on both sides: the peer's receive ends with closed, and so
            // does a later send on the closing side.
            EXPECT_EQ(co_await errorOf(computer.channel->receive()), ConnectionError::closed());
            EXPECT_EQ(co_await errorOf(phone.channel->send(ping(1))), ConnectionError::closed());
        }());
    }
}

TEST_F(SecureChannelTest, ConcurrentSendersLeaveInNonceOrder) {
    constexpr int senders = 50;
    // Four threads, with every sender on a strand of its own, so that the sends really compete.
    // Sealing and queuing a frame must act as one step, or a later nonce could go out ahead of an
    // earlier one.
    asio::thread_pool pool(4);
    {
        // Blocks the test's own thread, which does not belong to the pool, so the pool's threads
        // are free to run the handshake.
        auto [phone, computer] = asio::co_spawn(pool, session(ipv4Loopback), asio::use_future).get();
        auto receiving = asio::co_spawn(
            asio::make_strand(pool),
            [channel = computer.channel]() -> asio::awaitable<std::vector<std::int64_t>> {
                std::vector<std::int64_t> seen;
                for (int i = 0; i < senders; ++i) {
                    // A frame out of nonce order would fail to open here.
                    const WireMessage message = co_await channel->receive();
                    seen.push_back(message.as<WireMessage::Ping>()->sentAt);
                }
                co_return seen;
            },
            asio::use_future);
        std::vector<std::future<void>> sending;
        for (int i = 0; i < senders; ++i) {
            sending.push_back(
                asio::co_spawn(asio::make_strand(pool), phone.channel->send(ping(i)), asio::use_future));
        }
        for (auto& sent : sending) {
            // get rethrows whatever a sender threw, so a failed send ends the test here and is not
            // lost.
            sent.get();
        }
        std::vector<std::int64_t> seen = receiving.get();
        // Which sender goes first is up to the scheduler. Only the set of values is fixed, so they
        // are sorted and compared with 0 to 49.
        std::sort(seen.begin(), seen.end());
        std::vector<std::int64_t> expected(senders);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(seen, expected);
        phone.channel->close();
        computer.channel->close();
    }
    // Reached after the block has released the channels and futures. join waits until the pool has
    // no work left, so an operation that never ended would make the test hang here.
    pool.join();
}

TEST_F(SecureChannelTest, LargestMessagePassesAndOneByteMoreUsesNoNonce) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [phone, computer] = co_await session(ipv4Loopback);
        // Both owners raise the limit once the session is admitted.
        phone.channel->connection()->setFrameLimit(65535);
        computer.channel->connection()->setFrameLimit(65535);
        // The length of a scan with an empty code. The id has a fixed length as text and each 'c'
        // adds one byte, so a code of 65519 - overhead characters gives exactly 65519 bytes.
        const std::size_t overhead = WireCoding::encode(scan("")).size();
        const WireMessage largest = scan(std::string(65519 - overhead, 'c'));
        EXPECT_EQ(WireCoding::encode(largest).size(), 65519u);
        co_await phone.channel->send(largest);
        EXPECT_EQ(co_await computer.channel->receive(), largest);

        // Sealing adds a 16-byte tag: 65519 + 16 = 65535 just fits into a frame, while 65520 + 16
        // = 65536 does not.
        const WireMessage tooLarge = scan(std::string(65520 - overhead, 'c'));
        std::optional<NoiseError::Kind> refused;
        try {
            co_await phone.channel->send(tooLarge);
        } catch (const NoiseError& error) {
            refused = error.kind();
        }
        EXPECT_EQ(refused, NoiseError::Kind::messageTooLarge);
        // The receiver counts nonces on its own. Had the refused message used one, this ping would
        // be sealed under a nonce the receiver does not expect and would fail to open.
        co_await phone.channel->send(ping(42));
        EXPECT_EQ(co_await computer.channel->receive(), ping(42));
        phone.channel->close();
        computer.channel->close();
    }());
}

TEST_F(SecureChannelTest, FirstMessageMustBeAHelloRepeatingTheRequest) {
    const auto helloJson = [](const std::string& deviceName, const std::string& appVersion,
                              const std::string& platform) {
        return WireCoding::encode(hello(deviceName, appVersion, platform));
    };
    // In the last case the name alone has 2040 bytes, and the 16-byte tag already brings that to
    // 2056, over the limit of 2048 before the rest of the JSON is counted.
    const struct {
        const char* name;
        std::string first;
        std::optional<ConnectionError> expected;
    } cases[] = {
        {"the same fields", helloJson(request.deviceName, "2.1", "iOS"), std::nullopt},
        {"a canonically equal name", helloJson("Cafe\xCC\x81 scanner", "2.1", "iOS"), std::nullopt},
        {"another name", helloJson("Other", "2.1", "iOS"), ConnectionError::protocolViolation()},
        {"another app version", helloJson(request.deviceName, "2.2", "iOS"),
         ConnectionError::protocolViolation()},
        {"another platform", helloJson(request.deviceName, "2.1", "Android"),
         ConnectionError::protocolViolation()},
        {"not a hello", WireCoding::encode(ping(1)), ConnectionError::protocolViolation()},
        // Until the session is admitted, no frame may exceed 2048 bytes.
        {"a hello over the first frame limit", helloJson(std::string(2040, 'n'), "2.1", "iOS"),
         ConnectionError::protocolViolation()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(io, [&]() -> asio::awaitable<void> {
            auto [client, server] = co_await connectedPair(ipv4Loopback);
            auto phoneSide = [&]() -> asio::awaitable<void> {
                ManualPhone phone = co_await manualHandshake(client);
                co_await phone.sendSealed(c.first);
            };
            // The responder may close the connection while the phone is still busy, so the phone's
            // outcome is captured and ignored; what counts is how the computer judged the first
            // message.
            auto [ignored, computer] = co_await (outcomeOf(phoneSide()) && respond(server, psk));
            EXPECT_EQ(connectionErrorOf(computer), c.expected);
            client->close(ConnectionError::closed(), true);
            server->close(ConnectionError::closed(), true);
        }());
    }
}

TEST_F(SecureChannelTest, InitiatorWithoutTheRightPskIsUnauthenticated) {
    // The phone reports the same failure in both cases and cannot tell an unknown key from a wrong
    // psk. Only the computer's view differs.
    const struct {
        const char* name;
        std::optional<Bytes> answer;
        ConnectionError computerSees;
    } cases[] = {
        {"no psk for the key", std::nullopt, ConnectionError::unauthenticatedFailure()},
        // The phone detects the mismatch in message 2 and hangs up before its hello.
        {"another psk", Bytes(32, 0x77), ConnectionError::closed()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(io, [&]() -> asio::awaitable<void> {
            auto [client, server] = co_await connectedPair(ipv4Loopback);
            auto [phone, computer] = co_await (outcomeOf(initiate(client, psk)) && respond(server, c.answer));
            EXPECT_EQ(connectionErrorOf(phone), ConnectionError::unauthenticatedFailure());
            EXPECT_EQ(connectionErrorOf(computer), c.computerSees);
            // The test never closes the client itself, so this returns only if the failed
            // handshake has done so.
            co_await client->waitUntilClosed();
        }());
    }
}

// Key checks come before the first write and throw a NoiseError, so a caller's mistake leaves the
// connection open and usable.
TEST_F(SecureChannelTest, InitiatorRefusesUnusableKeysBeforeSendingAnything) {
    const struct {
        const char* name;
        Bytes remoteStatic;
        Bytes initiatorPsk;
    } cases[] = {
        {"a short remote key", Bytes(31, 0x01), psk},
        {"the all-zero remote key", Bytes(32, 0x00), psk},
        {"a short psk", rawOf(computerKey), Bytes(31, 0x5C)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(io, [&]() -> asio::awaitable<void> {
            auto [client, server] = co_await connectedPair(ipv4Loopback);
            std::optional<NoiseError::Kind> refused;
            try {
                co_await SecureHandshake::initiate(client, phoneKey, c.remoteStatic, c.initiatorPsk, request);
            } catch (const NoiseError& error) {
                refused = error.kind();
            }
            EXPECT_EQ(refused, NoiseError::Kind::invalidKey);
            // The connection is untouched: the next frame is the first the peer sees.
            co_await client->send(bytesOf("first"));
            EXPECT_EQ(co_await server->receiveFrame(), bytesOf("first"));
            client->close(ConnectionError::closed(), true);
            server->close(ConnectionError::closed(), true);
        }());
    }
}

TEST_F(SecureChannelTest, InitiatorWaitingForMessage2) {
    run(io, [&]() -> asio::awaitable<void> {
        // A deadline: a time-out, not an authentication failure.
        auto [connection, silentPeer] = co_await connectionWithRawPeer(ipv4Loopback);
        // Armed before the handshake starts, as initiate is given no time-out of its own here. The
        // peer accepts the TCP connection and then stays silent, so the deadline fires during the
        // wait for message 2.
        connection->armDeadline(50ms);
        const auto outcome = co_await outcomeOf(initiate(connection, psk));
        EXPECT_EQ(connectionErrorOf(outcome), ConnectionError::timeout());
    }());
    run(io, [&]() -> asio::awaitable<void> {
        // A cancellation: reported as one, and the connection is closed.
        auto [connection, silentPeer] = co_await connectionWithRawPeer(ipv4Loopback);
        const auto outcome = co_await cancelWhileWaiting(initiate(connection, psk), *connection);
        bool cancelled = false;
        try {
            // The exception is examined directly and not through ConnectionError::from, which maps
            // a cancellation to closed and would hide the difference tested here. Without an
            // exception, cancelled stays false and the check fails.
            if (outcome) {
                std::rethrow_exception(outcome);
            }
        } catch (const std::system_error& error) {
            cancelled = error.code() == asio::error::operation_aborted;
        } catch (...) {
        }
        EXPECT_TRUE(cancelled);
    }());
}

TEST_F(SecureChannelTest, FailedReceiveBreaksTheChannelForGood) {
    const struct {
        const char* name;
        // False sends the content as it is, so that opening the frame fails; true seals it
        // properly, so that it opens and only decoding the message fails.
        bool sealed;
        std::string content;
        // The two cases throw different types, so each brings its own check. A plain function
        // pointer is enough because the lambdas capture nothing.
        bool (*expectedError)(std::exception_ptr);
    } cases[] = {
        {"a frame that does not open", false, std::string(40, '\xAB'),
         [](std::exception_ptr error) {
             try {
                 std::rethrow_exception(error);
             } catch (const NoiseError& noise) {
                 return noise.kind() == NoiseError::Kind::decryptFailed;
             } catch (...) {
             }
             return false;
         }},
        {"a sealed frame that is not a message", true, "{\"t\":",
         [](std::exception_ptr error) {
             try {
                 std::rethrow_exception(error);
             } catch (const WireCodingError&) {
                 return true;
             } catch (...) {
             }
             return false;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run(io, [&]() -> asio::awaitable<void> {
            auto [phone, computer] = co_await manualSession();
            if (c.sealed) {
                co_await phone.sendSealed(c.content);
            } else {
                co_await phone.connection->send(Bytes(c.content.begin(), c.content.end()));
            }
            // A good message right behind it, already buffered when the bad one is read.
            co_await phone.sendSealed(WireCoding::encode(ping(1)));

            const auto first = co_await outcomeOf(computer.channel->receive());
            EXPECT_TRUE(first.error && c.expectedError(first.error));
            // The ping behind the bad frame was sealed correctly and is still not delivered. Only
            // the first receive shows the underlying error; the next one reports a protocol
            // violation and the one after that closed.
            EXPECT_EQ(co_await errorOf(computer.channel->receive()), ConnectionError::protocolViolation());
            EXPECT_EQ(co_await errorOf(computer.channel->receive()), ConnectionError::closed());
            phone.connection->close(ConnectionError::closed(), true);
        }());
    }
}

TEST_F(SecureChannelTest, MessageOfAnUnknownKindArrivesAsUnknown) {
    run(io, [&]() -> asio::awaitable<void> {
        auto [phone, computer] = co_await manualSession();
        // An unknown kind is not an error, so a peer that knows more kinds can still talk to this
        // one. Just the kind's name is kept, and the additional field is dropped.
        co_await phone.sendSealed(R"({"t":"future","extra":1})");
        co_await phone.sendSealed(WireCoding::encode(ping(2)));
        const WireMessage unknown = WireMessage::Unknown{"future"};
        EXPECT_EQ(co_await computer.channel->receive(), unknown);
        // Shows that the unknown message neither broke the channel nor upset the order of what
        // follows it.
        EXPECT_EQ(co_await computer.channel->receive(), ping(2));
        phone.connection->close(ConnectionError::closed(), true);
        computer.channel->close();
    }());
}

} // namespace
} // namespace vantorel
