/*
 * Follows scans and other messages through an open session: from the phone through the limits, the
 * rate bucket and the ledger to the app, and back as an ack. The desk plays the app and can hold,
 * fail or choose its answer, while the ledger can be made to fail or drop its writes, so a test
 * can stop a scan at a given point and look at both. SessionTest::connected trusts and resumes a
 * phone and leaves its record in device. The remaining tests cover pings, idle time, frame size,
 * state pushes and how a removed device is reported.
 */
#include "support/ReceiverConnectionTestSupport.h"

#include "core/base/TimeZone.h"

#include <atomic>
#include <memory>

namespace vantorel::connectiontest {
namespace {

using vantorel::testing::LogCapture;

// The ack a scan should get: its own id and the decision's three parts unchanged.
WireMessage::Ack ackOf(const ScanItem& item, const ScanDecision& decision) {
    return WireMessage::Ack{item.id, decision.result, decision.reason, decision.detail};
}

const ScanDecision tooLong{AckResult::rejected, AckReason::tooLong};

// A log line names the scan as a person finds it again (the phone's name and id, the scan's
// number, its time on the phone and its id) on one line, and never the code it carries.
::testing::AssertionResult namesTheScan(const std::string& message, const ScanItem& item,
                                        const TrustedDevice& device) {
    const DateTimeText scanned = dateTimeText(item.scannedAt, TimeZone::current());
    // Dumped as JSON, which puts the name in quotes and escapes control characters. A line break
    // inside a phone's name is therefore expected as an escape and cannot split the log line.
    const std::string quotedName = WireCoding::dump(WireJson(device.name));
    for (const std::string& part :
         {"scan " + std::to_string(item.seq) + " from " + quotedName, "device " + device.id(),
          "scanned " + scanned.date + " " + scanned.time, item.id.description()}) {
        // The failure names the first part that is absent, so a failing test tells which piece of
        // the line went wrong.
        if (message.find(part) == std::string::npos) {
            return ::testing::AssertionFailure() << "\"" << message << "\" does not name " << part;
        }
    }
    if (message.find(item.code) != std::string::npos || message.find('\n') != std::string::npos) {
        return ::testing::AssertionFailure() << "\"" << message << "\" holds the code or a line break";
    }
    return ::testing::AssertionSuccess();
}

// Every record of a category.
std::vector<LogRecord> recordsOf(const LogCapture& logs, const std::string& category) {
    std::vector<LogRecord> records = logs.records();
    // Works on a copy and keeps the order of the records, which the tests that index into the
    // result rely on.
    std::erase_if(records, [&](const LogRecord& record) { return record.category != category; });
    return records;
}

// A session of one trusted phone.
class SessionTest : public ReceiverConnectionTest {
  protected:
    TestPhone& connected(std::string name = "Test Phone") {
        TestPhone& phone = this->phone(std::move(name));
        device = trust(phone);
        resume(phone);
        return phone;
    }

    // The record of the phone connected last. A test with two phones has to copy it before it
    // connects the second.
    TrustedDevice device;
};

TEST_F(SessionTest, ScanGoesToTheAppIsRecordedAndAcknowledgedWithTheAppsDecision) {
    start();
    TestPhone& phone = connected();
    // A decision with all three parts set, so that one lost on the way to the ack or the ledger
    // would show.
    const ScanDecision decision{AckResult::logged, AckReason::blockedApp, "Terminal"};
    desk.answerWith(decision);
    const ScanItem item = scanItem();

    EXPECT_EQ(scanAndAck(phone, item), ackOf(item, decision));

    EXPECT_EQ(desk.scans(), std::vector{item});
    EXPECT_EQ(desk.devices(), std::vector{device});
    EXPECT_EQ(ledger->decision(device.id(), item.id), decision);
}

TEST_F(SessionTest, ScanBreakingALimitIsRejectedAsTooLongWithoutReachingTheApp) {
    configuration.rateRefillPerSecond = 0; // no waiting between the cases
    start();
    TestPhone& phone = connected();
    const std::string emoji = "\xF0\x9F\x98\x80"; // one scalar, four bytes
    const auto repeat = [](const std::string& unit, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) {
            text += unit;
        }
        return text;
    };
    // Lengths count scalars, not bytes: 512 emoji are 2048 bytes and pass, while 513 digits are
    // just 513 bytes and fail. A symbology needs 1 to 32 characters, and neither a dash nor
    // anything beyond ASCII is let through. The quantity runs from 1 to 99999.
    const struct {
        const char* name;
        std::function<void(ScanItem&)> change;
        bool passes;
    } cases[] = {
        {"512 scalars of code", [&](ScanItem& s) { s.code = repeat(emoji, 512); }, true},
        {"513 scalars of code", [&](ScanItem& s) { s.code = repeat("7", 513); }, false},
        {"no list name", [](ScanItem& s) { s.listName.reset(); }, true},
        {"list name of 64 scalars", [&](ScanItem& s) { s.listName = repeat(emoji, 64); }, true},
        {"list name of 65 scalars", [&](ScanItem& s) { s.listName = repeat("l", 65); }, false},
        {"symbology of 32 letters", [&](ScanItem& s) { s.symbology = repeat("Q", 32); }, true},
        {"symbology of 33 letters", [&](ScanItem& s) { s.symbology = repeat("Q", 33); }, false},
        {"empty symbology", [](ScanItem& s) { s.symbology.clear(); }, false},
        {"symbology with a dash", [](ScanItem& s) { s.symbology = "EAN-13"; }, false},
        {"symbology beyond ASCII", [](ScanItem& s) { s.symbology = "EAN\xC2\xB9"; }, false},
        {"quantity 1", [](ScanItem& s) { s.quantity = 1; }, true},
        {"quantity 99999", [](ScanItem& s) { s.quantity = 99999; }, true},
        {"quantity 0", [](ScanItem& s) { s.quantity = 0; }, false},
        {"quantity 100000", [](ScanItem& s) { s.quantity = 100000; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScanItem item = scanItem();
        // Set before the change, so that the case without a list name really takes one away.
        item.listName = "Shelf 7";
        c.change(item);
        // The desk's scans add up over the cases, so each case compares with the count before it.
        const std::size_t handed = desk.scans().size();

        const auto ack = scanAndAck(phone, item);

        EXPECT_EQ(ack, ackOf(item, c.passes ? ScanDecision{AckResult::typed} : tooLong));
        EXPECT_EQ(desk.scans().size(), handed + (c.passes ? 1 : 0));
        // A scan over a limit leaves no decision behind, unlike one the app has answered.
        EXPECT_EQ(ledger->decision(device.id(), item.id).has_value(), c.passes);
    }
}

TEST_F(SessionTest, CodeLimitFollowsTheConfiguration) {
    // Three characters fit and the fourth is one too many, so the limit itself is still allowed.
    configuration.maxCodeLength = 3;
    start();
    TestPhone& phone = connected();
    const ScanItem fits = scanItem("abc");
    const ScanItem over = scanItem("abcd");

    EXPECT_EQ(scanAndAck(phone, fits), ackOf(fits, ScanDecision{AckResult::typed}));
    EXPECT_EQ(scanAndAck(phone, over), ackOf(over, tooLong));
}

TEST_F(SessionTest, ResentScanIsAnsweredFromTheLedgerWithoutTheApp) {
    start();
    TestPhone& phone = connected();
    const ScanItem item = scanItem();
    ASSERT_EQ(scanAndAck(phone, item), ackOf(item, ScanDecision{AckResult::typed}));
    // From here on the app would answer differently, so a second typed can only have come from the
    // ledger.
    desk.answerWith(ScanDecision{AckResult::rejected, AckReason::paused});

    EXPECT_EQ(scanAndAck(phone, item), ackOf(item, ScanDecision{AckResult::typed}));
    EXPECT_EQ(desk.scans().size(), 1u);
}

TEST_F(SessionTest, ScanResentOnANewConnectionWaitsForTheFirstAndGetsItsDecision) {
    start();
    TestPhone& first = connected();
    const ScanItem item = scanItem();
    desk.hold();
    first.sendScan(item);
    // Waits until the first copy is with the app. Otherwise the resend could overtake it and the
    // test would show nothing about waiting.
    ASSERT_TRUE(eventually([&] { return desk.scans().size() == 1; }));

    // The phone reconnects and resends while the first copy is still being typed.
    TestPhone& second = phone(first.name, first.key);
    resume(second);
    second.sendScan(item);
    // That something does not happen can only be seen by giving it time: a second hand-over would
    // have 50 ms to show up.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(desk.scans().size(), 1u);
    desk.release();

    // The one decision is sent on the new connection, though the scan was handed over for the old
    // one.
    EXPECT_EQ(second.nextAs<WireMessage::Ack>(), ackOf(item, ScanDecision{AckResult::typed}));
    EXPECT_EQ(desk.scans().size(), 1u);
    // Closing the first connection did not call its scan off.
    EXPECT_EQ(desk.cancelledScans(), 0);
}

TEST_F(SessionTest, ScanOfAPhoneThatLeftIsStillHandledAndRecorded) {
    start();
    TestPhone& phone = connected();
    const ScanItem item = scanItem();
    desk.hold();
    phone.sendScan(item);
    ASSERT_TRUE(eventually([&] { return desk.scans().size() == 1; }));

    // Leaves while the desk still holds the scan, so the decision comes when no phone is there to
    // hear it. It has to reach the ledger all the same, where a later resend will find it.
    phone.close();
    ASSERT_TRUE(events.waitFor<ReceiverEvent::DeviceDisconnected>());
    desk.release();

    EXPECT_TRUE(eventually([&] { return ledger->decision(device.id(), item.id).has_value(); }));
    EXPECT_EQ(desk.cancelledScans(), 0);
    EXPECT_TRUE(eventually([&] { return server->activeTasks() == 0; }));
}

TEST_F(SessionTest, SecondScanBeforeTheAckEndsTheConnectionWithoutAnAnswer) {
    start();
    TestPhone& phone = connected();
    LogCapture logs;
    desk.hold();
    phone.sendScan(scanItem("first"));
    // Sent without waiting for the ack of the first, which cannot come because the desk is
    // holding.
    phone.sendScan(scanItem("second"));

    EXPECT_TRUE(phone.waitUntilEnded());
    // Released only after the connection has ended. The first scan can then finish, and its task
    // goes away without an ack to the phone.
    desk.release();
    EXPECT_TRUE(eventually([&] { return server->activeTasks() == 0; }));
    EXPECT_EQ(phone.received().size(), 1u); // the welcome, no ack
    EXPECT_EQ(desk.scans().size(), 1u);
    EXPECT_TRUE(hasReceiverLog(logs, "protocol violation: second unacknowledged scan", LogLevel::notice));
    EXPECT_EQ(events.of<ReceiverEvent::DeviceDisconnected>(),
              (std::vector{ReceiverEvent::DeviceDisconnected{device}}));
}

TEST_F(SessionTest, ScanOverTheRateWaitsForItsTokenAndIsNotRefused) {
    // The bucket's clock is the test's: a loaded machine neither shortens nor stretches the wait.
    auto now = std::make_shared<std::atomic<ContinuousClock::time_point>>(ContinuousClock::now());
    // Set before start. The lambda shares ownership of the time, so the clock stays valid even if
    // it is read after the test body has returned.
    environment.clocks.continuous = [now] { return now->load(); };
    // The first two scans use up the burst of 2. At 5 tokens a second the next one takes 1 / 5 =
    // 0.2 s, which the test's clock reaches in two steps, 150 ms and then 50 ms.
    configuration.rateBurst = 2;
    configuration.rateRefillPerSecond = 5;
    start();
    TestPhone& phone = connected();
    ASSERT_TRUE(scanAndAck(phone, scanItem()));
    ASSERT_TRUE(scanAndAck(phone, scanItem()));

    // The bucket is empty: a token comes 0.2 s on.
    const ScanItem third = scanItem();
    phone.sendScan(third);
    *now = now->load() + 150ms;
    // These 400 ms are real time, twice what a token takes, while the test's clock stands at 150
    // ms. A bucket that followed the real clock would have answered by now.
    EXPECT_FALSE(phone.next(400ms)) << "answered before its token";
    EXPECT_EQ(desk.scans().size(), 2u);
    *now = now->load() + 50ms;
    EXPECT_EQ(phone.nextAs<WireMessage::Ack>(), ackOf(third, ScanDecision{AckResult::typed}));
    EXPECT_EQ(desk.scans().size(), 3u);
}

TEST_F(SessionTest, BucketOfADeviceOutlivesItsConnection) {
    // A burst of 1 refilled at 2 a second makes the second scan wait up to 0.5 s. The bound of 300
    // ms leaves 200 ms for closing and reconnecting, during which the bucket already refills. A
    // new bucket for the new connection would answer at once.
    configuration.rateBurst = 1;
    configuration.rateRefillPerSecond = 2;
    start();
    TestPhone& first = connected();
    ASSERT_TRUE(scanAndAck(first, scanItem()));
    first.close();
    TestPhone& second = phone(first.name, first.key);
    resume(second);

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(scanAndAck(second, scanItem()));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 300ms);
}

TEST_F(SessionTest, FailedLedgerWriteIsLoggedAndTheAckStillSent) {
    start();
    TestPhone& phone = connected();
    LogCapture logs;
    // Both writes of a scan fail now, the note before the app gets it and the decision after. Each
    // is logged under its own category, and neither keeps the scan from the app or the ack from
    // the phone.
    ledger->failWrites = true;
    const ScanItem item = scanItem();

    EXPECT_EQ(scanAndAck(phone, item), ackOf(item, ScanDecision{AckResult::typed}));
    EXPECT_EQ(desk.scans().size(), 1u);
    EXPECT_TRUE(
        hasReceiverLog(logs, "could not record a scan decision: disk full (code 0)", LogLevel::error));
    const std::vector<LogRecord> ledgerLines = recordsOf(logs, "ledger");
    ASSERT_EQ(ledgerLines.size(), 1u);
    EXPECT_EQ(ledgerLines[0].level, LogLevel::error);
    EXPECT_TRUE(ledgerLines[0].message.starts_with("could not note the hand-over of scan "));
    EXPECT_TRUE(ledgerLines[0].message.ends_with(": disk full (code 0)"));
    EXPECT_TRUE(namesTheScan(ledgerLines[0].message, item, device));
}

// A full disk fails every note: the run is one line, and its end another, not one a scan.
TEST_F(SessionTest, FailedNotesAreLoggedOnceARunAndTheirEndOnce) {
    start();
    TestPhone& phone = connected();
    LogCapture logs;
    // Six scans follow: three that fail, two that succeed and one that fails. They give three
    // lines in the ledger category: the first failure, the recovery and the start of the next run.
    ledger->failWrites = true;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(scanAndAck(phone, scanItem()));
    }
    ledger->failWrites = false;
    ASSERT_TRUE(scanAndAck(phone, scanItem()));
    ASSERT_TRUE(scanAndAck(phone, scanItem()));
    ledger->failWrites = true;
    ASSERT_TRUE(scanAndAck(phone, scanItem()));

    const std::vector<LogRecord> lines = recordsOf(logs, "ledger");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].message.starts_with("could not note the hand-over of scan "));
    EXPECT_EQ(lines[1].level, LogLevel::notice);
    EXPECT_EQ(lines[1].message, "noting the hand-over of scans again");
    EXPECT_TRUE(lines[2].message.starts_with("could not note the hand-over of scan ")) << "a new run";
}

// The note is there while the app has the scan, and the decision settles it.
TEST_F(SessionTest, ScanIsNotedAsHandedOverUntilItsDecisionIsRecorded) {
    start();
    TestPhone& phone = connected();
    const ScanItem item = scanItem();
    desk.hold();
    phone.sendScan(item);
    ASSERT_TRUE(eventually([&] { return desk.scans().size() == 1; }));
    // Looked at while the desk holds the scan: the note exists before there is any decision. Were
    // the receiver to stop now, the note would be the one trace of the hand-over.
    EXPECT_TRUE(ledger->handedOver(device.id(), item.id));
    EXPECT_FALSE(ledger->decision(device.id(), item.id));
    desk.release();

    EXPECT_EQ(phone.nextAs<WireMessage::Ack>(), ackOf(item, ScanDecision{AckResult::typed}));
    // Recording the decision takes the note away, so a scan has one or the other.
    EXPECT_FALSE(ledger->handedOver(device.id(), item.id));
    EXPECT_EQ(ledger->decision(device.id(), item.id), ScanDecision{AckResult::typed});
}

// What a receiver that was killed between the app and the ledger write leaves behind. The
// refusal is the expected end of such a scan, which the phone and the app's log tell the user:
// one notice that names the scan, no error.
TEST_F(SessionTest, ScanHandedOverWithoutADecisionIsNotHandedOverAgain) {
    start();
    // A name from the phone that would start a line of its own.
    TestPhone& phone = connected("Test Phone\nreceiver error: forged");
    ScanItem item = scanItem();
    // A number of its own for namesTheScan to look for in the log line.
    item.seq = 17;
    // Written straight into the ledger: a note without a decision is the state to start from.
    ledger->noteHandOver(device.id(), item.id);
    LogCapture logs;
    const ScanDecision unknown{AckResult::logged, AckReason::receiverError};

    EXPECT_EQ(scanAndAck(phone, item), ackOf(item, unknown));
    // The first answer recorded its decision and cleared the note, so this one comes from the
    // ledger. That is why a single line is logged for two answers.
    EXPECT_EQ(scanAndAck(phone, item), ackOf(item, unknown));
    EXPECT_TRUE(desk.scans().empty());
    EXPECT_EQ(ledger->decision(device.id(), item.id), unknown);
    EXPECT_FALSE(ledger->handedOver(device.id(), item.id));
    const std::vector<LogRecord> ledgerLines = recordsOf(logs, "ledger");
    ASSERT_EQ(ledgerLines.size(), 1u);
    EXPECT_EQ(ledgerLines[0].level, LogLevel::notice);
    EXPECT_TRUE(namesTheScan(ledgerLines[0].message, item, device));
    const auto records = logs.records();
    EXPECT_TRUE(std::none_of(records.begin(), records.end(),
                             [](const LogRecord& record) { return record.level >= LogLevel::error; }));
}

// Keeping a refusal may wait on a slow disk (a CSV folder on a network share): the phone hears
// the refusal only once it is kept, and every other phone is served meanwhile.
TEST_F(SessionTest, KeepingARefusalAfterAStopHoldsOnlyItsOwnAnswer) {
    std::atomic<bool> diskAnswers = false;
    std::atomic<int> kept = 0;
    // Stands in for the slow disk. It waits by suspending in short pauses and not by blocking, and
    // ends once diskAnswers is set.
    handlers.refusedAfterStop = [&](ScanItem, TrustedDevice, ScanDecision) -> asio::awaitable<void> {
        while (!diskAnswers) {
            co_await pause(2ms);
        }
        ++kept;
    };
    start();
    TestPhone& phone = connected();
    // Copied, because connecting the other phone overwrites device.
    const TrustedDevice refusedDevice = device;
    const ScanItem item = scanItem();
    ledger->noteHandOver(refusedDevice.id(), item.id);
    phone.sendScan(item);

    TestPhone& other = connected("Other Phone");
    const ScanItem otherItem = scanItem();
    // The other phone gets its scan acknowledged and its ping answered while the first one's
    // refusal is still being kept.
    EXPECT_EQ(scanAndAck(other, otherItem), ackOf(otherItem, ScanDecision{AckResult::typed}));
    other.send(WireMessage::Ping{42});
    EXPECT_EQ(other.nextAs<WireMessage::Pong>(), WireMessage::Pong{42});
    EXPECT_FALSE(phone.next(50ms)) << "answered before the refusal was kept";

    diskAnswers = true;
    const ScanDecision unknown{AckResult::logged, AckReason::receiverError};
    EXPECT_EQ(phone.nextAs<WireMessage::Ack>(), ackOf(item, unknown));
    // Kept once, and before the ack: the handler counts up after its wait, and the phone had heard
    // nothing until then.
    EXPECT_EQ(kept, 1);
    EXPECT_EQ(ledger->decision(refusedDevice.id(), item.id), unknown);
}

// A scan the app did not handle (it threw, or the ledger kept no decision for a retry) loses its
// note, so the resend reaches the app again.
TEST_F(SessionTest, ScanLeftUnhandledReachesTheAppAgainWhenResent) {
    start();
    TestPhone& phone = connected();
    for (const bool throws : {true, false}) {
        SCOPED_TRACE(throws ? "handler throws" : "decision not kept");
        const ScanItem item = scanItem();
        if (throws) {
            desk.failWith("pipeline broke");
        }
        // Exactly one fault is on in each turn: the handler throws, or the ledger takes the
        // decision and does not keep it.
        ledger->dropRecords = !throws;
        // The phone hears of a handler that threw, but not of a decision that was not kept: there
        // the ack still says typed.
        const ScanDecision first = throws ? ScanDecision{AckResult::rejected, AckReason::receiverError}
                                          : ScanDecision{AckResult::typed};
        const std::size_t handled = desk.scans().size();

        ASSERT_EQ(scanAndAck(phone, item), ackOf(item, first));
        EXPECT_FALSE(ledger->decision(device.id(), item.id));
        EXPECT_FALSE(ledger->handedOver(device.id(), item.id));

        desk.stopFailing();
        ledger->dropRecords = false;
        EXPECT_EQ(scanAndAck(phone, item), ackOf(item, ScanDecision{AckResult::typed}));
        // Both copies reached the app, the failed one and the resent one, hence two more than
        // before.
        EXPECT_EQ(desk.scans().size(), handled + 2);
    }
}

TEST_F(SessionTest, HandlerThatThrowsIsAnsweredAsAReceiverErrorAndNothingIsRecorded) {
    start();
    TestPhone& phone = connected();
    desk.failWith("pipeline broke");
    const ScanItem item = scanItem();
    // Started once the session is up, so that the single receiver line expected below is the one
    // about the scan.
    LogCapture logs;

    EXPECT_EQ(scanAndAck(phone, item),
              ackOf(item, ScanDecision{AckResult::rejected, AckReason::receiverError}));
    EXPECT_FALSE(ledger->decision(device.id(), item.id));
    const std::vector<LogRecord> receiverLines = recordsOf(logs, "receiver");
    ASSERT_EQ(receiverLines.size(), 1u);
    EXPECT_EQ(receiverLines[0].level, LogLevel::error);
    EXPECT_TRUE(receiverLines[0].message.ends_with(": pipeline broke (code 0)"));
    EXPECT_TRUE(namesTheScan(receiverLines[0].message, item, device));
    // The session goes on.
    phone.send(WireMessage::Ping{3});
    EXPECT_EQ(phone.nextAs<WireMessage::Pong>(), WireMessage::Pong{3});
}

TEST_F(SessionTest, ScanOfADeviceNoLongerTrustedEndsTheSessionWithByeRemoved) {
    // The book changes behind an open session, without removeDevice being called, so it is the
    // next scan that has to notice.
    const struct {
        const char* name;
        bool markedRemoved;
    } cases[] = {{"forgotten", false}, {"marked removed", true}};
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPhone& phone = connected(c.name);
        const std::size_t disconnected = events.of<ReceiverEvent::DeviceDisconnected>().size();
        if (c.markedRemoved) {
            book.markRemoved(phone.publicKey());
        } else {
            book.forget(phone.publicKey());
        }

        phone.sendScan(scanItem());

        EXPECT_EQ(phone.nextAs<WireMessage::Bye>(), WireMessage::Bye{ByeReason::removed});
        EXPECT_TRUE(phone.waitUntilEnded());
        ASSERT_TRUE(events.waitFor<ReceiverEvent::DeviceDisconnected>(disconnected + 1));
        // A forgotten device has no record left in the book, so the event carries the one the
        // session began with. A marked one is reported with its removal time.
        TrustedDevice reported = device;
        if (c.markedRemoved) {
            reported.removedAt = 1.7e9;
        }
        EXPECT_EQ(events.of<ReceiverEvent::DeviceDisconnected>().back(),
                  ReceiverEvent::DeviceDisconnected{reported});
    }
    EXPECT_TRUE(desk.scans().empty());
}

TEST_F(SessionTest, PingsAreAnsweredWithinTheBudgetAndAFloodEndsTheSession) {
    start();
    TestPhone& phone = connected();
    LogCapture logs;

    // Five pings in quick succession are within the budget. The sixth goes over it and ends the
    // session, with no bye and no pong.
    for (std::int64_t sentAt = 1; sentAt <= 5; ++sentAt) {
        phone.send(WireMessage::Ping{sentAt});
        EXPECT_EQ(phone.nextAs<WireMessage::Pong>(), WireMessage::Pong{sentAt});
    }
    phone.send(WireMessage::Ping{6});

    EXPECT_TRUE(phone.waitUntilEnded());
    EXPECT_EQ(phone.received().size(), 6u); // the welcome and five pongs
    EXPECT_TRUE(hasReceiverLog(logs, "protocol violation: ping flood", LogLevel::notice));
}

TEST_F(SessionTest, PingBudgetRefillsWithTheHeartbeat) {
    configuration.heartbeatInterval = 0.1; // 40 pings a second
    start();
    TestPhone& phone = connected();

    // Fifteen pings are more than the five of a full budget. They pass because at least 30 ms lie
    // between them, in which 40 a second give back 1.2 pings for each one spent.
    for (std::int64_t sentAt = 1; sentAt <= 15; ++sentAt) {
        phone.send(WireMessage::Ping{sentAt});
        EXPECT_EQ(phone.nextAs<WireMessage::Pong>(), WireMessage::Pong{sentAt});
        std::this_thread::sleep_for(30ms);
    }
}

TEST_F(SessionTest, MessagesThatHaveNoPlaceInASession) {
    // The violation flag tells whether a notice is expected. A bye ends the session as well, but
    // as an ordinary goodbye that logs no violation.
    const struct {
        const char* name;
        WireMessage message;
        bool violation;
    } cases[] = {
        {"hello", WireMessage::Hello{"Test Phone", "2.0", "iOS"}, true},
        {"welcome", WireMessage::Welcome{"Desk", ComputerState{}}, true},
        {"ack", WireMessage::Ack{Uuid::random(), AckResult::typed, std::nullopt, std::nullopt}, true},
        {"state", WireMessage::State{ComputerState{}}, true},
        {"awaitingApproval", WireMessage::AwaitingApproval{}, true},
        {"bye", WireMessage::Bye{ByeReason::shutdown}, false},
    };
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestPhone& phone = connected(c.name);
        // A new capture for each case, so that the notice of an earlier one is not found again.
        LogCapture logs;
        // Ignored, and the session goes on.
        phone.send(WireMessage::Pong{5});
        phone.sendJson(R"({"t":"later","x":1})");

        phone.send(c.message);

        EXPECT_TRUE(phone.waitUntilEnded());
        EXPECT_EQ(phone.received().size(), 1u); // the welcome
        EXPECT_EQ(hasReceiverLog(logs, "protocol violation in session", LogLevel::notice), c.violation);
    }
}

TEST_F(SessionTest, SessionWithoutMessagesEndsWithByeTimeoutAndAnyMessageRestartsTheWait) {
    configuration.idleTimeout = 0.3;
    start();
    TestPhone& phone = connected();
    const auto welcomed = std::chrono::steady_clock::now();
    // The message sent after 200 ms moves the end from 0.3 s to about 0.5 s after the welcome. A
    // wait that was not restarted would end too early for the 450 ms below. Both bounds lie 50 ms
    // under the expected times.
    std::this_thread::sleep_for(200ms);
    // Even a message the receiver does not know counts.
    phone.sendJson(R"({"t":"later"})");
    // Taken after the send, so the receiver may have started its wait slightly earlier. The slack
    // in the bound covers that.
    const auto lastMessage = std::chrono::steady_clock::now();

    EXPECT_EQ(phone.nextAs<WireMessage::Bye>(), WireMessage::Bye{ByeReason::timeout});
    EXPECT_GE(std::chrono::steady_clock::now() - lastMessage, 250ms);
    EXPECT_GE(std::chrono::steady_clock::now() - welcomed, 450ms);
    EXPECT_TRUE(events.waitFor<ReceiverEvent::DeviceDisconnected>());
}

TEST_F(SessionTest, SessionTakesFramesUpToTheLargestMessage) {
    start();
    TestPhone& phone = connected();

    // 65519 bytes of JSON seal to a frame of 65535 bytes.
    phone.sendJson(unknownMessageOfSize(VantorelProtocol::maxPlaintextLength));
    // The large message gets no answer of its own, so the pong to this ping shows that it was read
    // and that the session goes on.
    phone.send(WireMessage::Ping{9});

    EXPECT_EQ(phone.nextAs<WireMessage::Pong>(), WireMessage::Pong{9});
}

TEST_F(SessionTest, StateIsPushedWithTheDevicesFreshRecord) {
    start();
    TestPhone& phone = connected();
    // The third value says that the device is enabled, while the record saved below says it is
    // not. The phone must be sent the book's answer, false, and the other four values as they are
    // set here.
    setComputerState(ComputerState{false, OutputMode::paste, true, true, AckReason::noAccessibility});
    TrustedDevice disabled = device;
    disabled.enabled = false;
    book.save(disabled);

    server->broadcastState();

    EXPECT_EQ(phone.nextAs<WireMessage::State>(),
              (WireMessage::State{
                  ComputerState{false, OutputMode::paste, false, true, AckReason::noAccessibility}}));
}

TEST_F(SessionTest, RemovedDeviceGetsByeRemovedAndIsReportedWithItsRemovedRecord) {
    start();
    TestPhone& phone = connected();
    // Marked before removeDevice is called, so that the book already holds the removed record when
    // the session ends and is reported.
    book.markRemoved(phone.publicKey());
    const TrustedDevice removed = *book.find(phone.publicKey());

    server->removeDevice(phone.publicKey(), ByeReason::removed);

    EXPECT_EQ(phone.nextAs<WireMessage::Bye>(), WireMessage::Bye{ByeReason::removed});
    ASSERT_TRUE(events.waitFor<ReceiverEvent::DeviceDisconnected>());
    EXPECT_EQ(events.of<ReceiverEvent::DeviceDisconnected>(),
              (std::vector{ReceiverEvent::DeviceDisconnected{removed}}));
}

TEST_F(SessionTest, DeviceEndedForAnotherReasonIsReportedAsItWas) {
    start();
    TestPhone& phone = connected();
    book.markRemoved(phone.publicKey());

    server->removeDevice(phone.publicKey(), ByeReason::shutdown);

    EXPECT_EQ(phone.nextAs<WireMessage::Bye>(), WireMessage::Bye{ByeReason::shutdown});
    ASSERT_TRUE(events.waitFor<ReceiverEvent::DeviceDisconnected>());
    // The book has the device marked as removed, as in the test before, but the reason given is
    // shutdown. The event therefore carries the record from the start of the session, without a
    // removal time.
    EXPECT_EQ(events.of<ReceiverEvent::DeviceDisconnected>(),
              (std::vector{ReceiverEvent::DeviceDisconnected{device}}));
}

} // namespace
} // namespace vantorel::connectiontest
