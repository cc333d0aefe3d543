/*
 * Checks how BonjourBrowser turns a platform browser's news into updates, and that it falls silent
 * when stopped. Its factory makes a FakeBackend on start, which enters itself and the calls it
 * gets in a log the fixture owns. A test reports results or states through the newest backend,
 * lets the io_context deliver them and compares the recorded updates. Nothing is delivered until
 * the context runs, so a test can place a stop or a restart between news being posted and being
 * heard.
 */
#include "protocol/client/BonjourBrowser.h"
#include "protocol/wire/VantorelProtocol.h"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vantorel {

// Sits in the type's own namespace, where GoogleTest finds it by argument-dependent lookup and
// uses it in failure messages.
void PrintTo(const BonjourBrowser::State& state, std::ostream* out) {
    *out << "State(" << static_cast<int>(state.kind) << ", \"" << state.description << "\")";
}

namespace {

using namespace std::chrono_literals;
using Kind = ServiceBrowser::State::Kind;
using Txt = std::map<std::string, std::string>;

// A backend the test drives. Like a careless platform, it delivers to the handler that was set
// when the news was posted, so only the browser itself can keep a stopped browse quiet.
class FakeBackend final : public ServiceBrowser {
  public:
    // Outlives the backends that write to it. The pointers in it own nothing, and the parameters
    // are those of the backend made last.
    struct Log {
        std::vector<FakeBackend*> made;
        std::vector<std::string> events;
        ServiceBrowser::Parameters parameters;
    };

    FakeBackend(Log& log, const Parameters& parameters) : log_(log) {
        log_.made.push_back(this);
        log_.parameters = parameters;
    }
    ~FakeBackend() override {
        // The slot is set to null rather than removed: positions keep their meaning, and a null
        // shows that the backend at that place was destroyed.
        std::replace(log_.made.begin(), log_.made.end(), this, static_cast<FakeBackend*>(nullptr));
    }

    void setStateUpdateHandler(StateHandler handler) override {
        // Logged before the move, because a moved-from handler no longer tells whether it was set.
        log_.events.push_back(handler ? "state handler" : "state handler cleared");
        stateHandler_ = std::move(handler);
    }
    void setResultsChangedHandler(ResultsHandler handler) override {
        log_.events.push_back(handler ? "results handler" : "results handler cleared");
        resultsHandler_ = std::move(handler);
    }
    void start(const asio::any_io_executor& queue) override {
        log_.events.push_back("start");
        queue_ = queue;
    }
    void cancel() override { log_.events.push_back("cancel"); }

    // Call only after start(), which sets the queue. The handler is copied when the report is
    // posted, so clearing it later does not stop this delivery.
    void report(State state) {
        asio::post(*queue_, [handler = stateHandler_, state] {
            if (handler) {
                handler(state);
            }
        });
    }
    void report(std::vector<Result> results) {
        asio::post(*queue_, [handler = resultsHandler_, results = std::move(results)] {
            if (handler) {
                handler(results);
            }
        });
    }

  private:
    Log& log_;
    StateHandler stateHandler_;
    ResultsHandler resultsHandler_;
    std::optional<asio::any_io_executor> queue_;
};

ServiceBrowser::Result result(std::string host, std::uint16_t port, std::optional<Txt> txt) {
    return ServiceBrowser::Result{Endpoint{std::move(host), port}, std::move(txt)};
}

ServiceBrowser::State failure(Kind kind, std::optional<std::int32_t> code, std::string description) {
    return ServiceBrowser::State{kind, ServiceBrowser::Error{code, std::move(description)}};
}

struct Update {
    BonjourBrowser::Computers computers;
    BonjourBrowser::State state;
    friend bool operator==(const Update&, const Update&) = default;
};

void PrintTo(const Update& update, std::ostream* out) {
    *out << update.computers.size() << " computers, ";
    PrintTo(update.state, out);
}

class BonjourBrowserTest : public ::testing::Test {
  protected:
    // The context and the log come before the browser, so they are destroyed after it; a backend
    // going down with the browser still writes to the log.
    asio::io_context io;
    FakeBackend::Log log;
    BonjourBrowser browser{io.get_executor(), true, [this](const ServiceBrowser::Parameters& parameters) {
                               return std::make_unique<FakeBackend>(log, parameters);
                           }};
    std::vector<Update> updates;

    // The callback keeps a reference, so the vector has to live as long as the browse can report.
    BonjourBrowser::UpdateCallback recorder(std::vector<Update>& into) {
        return [&into](const BonjourBrowser::Computers& computers, const BonjourBrowser::State& state) {
            into.push_back(Update{computers, state});
        };
    }

    void settle() {
        // poll() leaves the context stopped once it runs out of work, and without restart() the
        // next poll() would run nothing. It handles what is ready and does not wait for more.
        io.restart();
        io.poll();
    }
};

TEST_F(BonjourBrowserTest, ComputersAreFoundByTheIdInTheirTxtRecord) {
    browser.start(recorder(updates));
    settle();
    EXPECT_TRUE(updates.empty()) << "nothing is reported before the first update";
    EXPECT_EQ(log.parameters.type, VantorelProtocol::serviceType);
    EXPECT_EQ(log.parameters.domain, std::nullopt);
    EXPECT_TRUE(log.parameters.includePeerToPeer);

    // The first three results carry one id in two spellings and should merge into one computer
    // with three endpoints. The others test the limits of a valid id: 16 hexadecimal digits under
    // the key "id".
    log.made.back()->report({
        result("192.168.1.20", 52801, Txt{{"id", "0123456789ABCDEF"}, {"v", "1"}}),
        result("fe80::1%en0", 52801, Txt{{"id", "0123456789abcdef"}}),
        result("10.0.0.2", 52801, Txt{{"id", "0123456789abcdef"}}),
        result("10.0.0.3", 1, Txt{{"id", "0123456789abcde"}}),   // 15 characters
        result("10.0.0.4", 1, Txt{{"id", "0123456789abcdef0"}}), // 17
        result("10.0.0.5", 1, Txt{{"id", "0123456789abcdeg"}}),  // not hex
        result("10.0.0.6", 1, Txt{{"ID", "fedcba9876543210"}}),  // the key is case-sensitive
        result("10.0.0.7", 1, Txt{}),                            // empty record
        result("10.0.0.8", 1, std::nullopt),                     // no record
        result("10.0.0.9", 2, Txt{{"id", "\uFF10\uFF11\uFF21\uFF42456789abcdef"}}), // fullwidth digits
        result("10.0.0.10", 3, Txt{{"id", "e\u0301123456789abcdef"}}),              // a digit with a mark
    });
    settle();

    // Ids come out in lower case, fullwidth letters included. Length is counted in characters: the
    // fullwidth id has 4 * 3 + 12 = 24 bytes in UTF-8 but 16 characters. The "e" with a combining
    // accent also looks like 16, yet is no hexadecimal digit and is left out.
    const BonjourBrowser::Computers expected{
        {"0123456789abcdef", {{"10.0.0.2", 52801}, {"192.168.1.20", 52801}, {"fe80::1%en0", 52801}}},
        {"\uFF10\uFF11\uFF41\uFF42456789abcdef", {{"10.0.0.9", 2}}},
    };
    // Eleven results in one report make one update, and results alone leave the state idle.
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0], (Update{expected, BonjourBrowser::State::idle()}));
}

TEST_F(BonjourBrowserTest, StatesAreMappedAndReportedWithTheLastKnownComputers) {
    struct Case {
        ServiceBrowser::State reported;
        BonjourBrowser::State expected;
    };
    // A policy denial counts as denied whether the platform is waiting or has failed; other errors
    // in those two kinds become failed with their description. The first case maps to idle, which
    // the browser already is, and an update is expected all the same.
    const std::vector<Case> cases{
        {{Kind::setup, {}}, BonjourBrowser::State::idle()},
        {{Kind::ready, {}}, BonjourBrowser::State::browsing()},
        {failure(Kind::waiting, ServiceBrowser::policyDenied, "PolicyDenied"),
         BonjourBrowser::State::denied()},
        {failure(Kind::failed, ServiceBrowser::policyDenied, "PolicyDenied"),
         BonjourBrowser::State::denied()},
        {failure(Kind::waiting, -65537, "NoSuchRecord"), BonjourBrowser::State::failed("NoSuchRecord")},
        {failure(Kind::failed, std::nullopt, "Daemon not running"),
         BonjourBrowser::State::failed("Daemon not running")},
        {{Kind::cancelled, {}}, BonjourBrowser::State::idle()},
    };
    browser.start(recorder(updates));
    log.made.back()->report({result("10.0.0.2", 52801, Txt{{"id", "0123456789abcdef"}})});
    settle();
    const BonjourBrowser::Computers found{{"0123456789abcdef", {{"10.0.0.2", 52801}}}};
    for (const Case& c : cases) {
        // Cleared for each case, so the comparison below also proves that one state brings exactly
        // one update.
        updates.clear();
        log.made.back()->report(c.reported);
        settle();
        EXPECT_EQ(updates, (std::vector{Update{found, c.expected}}));
    }
    // Shows that the text takes part in the comparison; without that, the failed cases above would
    // pass with any description.
    EXPECT_NE(BonjourBrowser::State::failed("a"), BonjourBrowser::State::failed("b"));
}

TEST_F(BonjourBrowserTest, AStoppedOrReplacedBrowseIsNeverHeardFromAgain) {
    browser.start(recorder(updates));
    FakeBackend* first = log.made.back();
    first->report({result("10.0.0.2", 52801, Txt{{"id", "0123456789abcdef"}})});
    settle();
    first->report(ServiceBrowser::State{Kind::ready, {}}); // queued, not yet delivered

    std::vector<Update> later;
    log.events.clear();
    browser.start(recorder(later));
    // The old backend is silenced and cancelled before the new one gets its handlers, and start
    // comes last, when both handlers are in place.
    EXPECT_EQ(log.events, (std::vector<std::string>{"state handler cleared", "results handler cleared",
                                                    "cancel", "state handler", "results handler", "start"}));
    EXPECT_EQ(log.made.front(), nullptr) << "the first browser is gone";
    FakeBackend* second = log.made.back();
    second->report(ServiceBrowser::State{Kind::ready, {}});
    settle();
    EXPECT_EQ(updates.size(), 1u) << "the first callback hears nothing more";
    // One update with no computers: neither the address found by the first browse nor its queued
    // ready state reached the new callback.
    EXPECT_EQ(later, (std::vector{Update{{}, BonjourBrowser::State::browsing()}}))
        << "the new browse starts empty";

    // Posted while the handler is still set, so the delivery does run after the stop, and the
    // browser has to swallow it.
    second->report(ServiceBrowser::State{Kind::failed, {std::nullopt, "late"}});
    log.events.clear();
    browser.stop();
    browser.stop();
    settle();
    // One teardown for two calls: the second stop() finds nothing left to do.
    EXPECT_EQ(log.events,
              (std::vector<std::string>{"state handler cleared", "results handler cleared", "cancel"}));
    EXPECT_EQ(later.size(), 1u) << "no final callback after stop";
}

TEST_F(BonjourBrowserTest, StopWaitsForACallbackRunningOnAnotherThread) {
    std::atomic<bool> inCallback = false;
    std::atomic<bool> finished = false;
    std::atomic<bool> stoppedInside = false;
    browser.start([&](const BonjourBrowser::Computers&, const BonjourBrowser::State&) {
        inCallback = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
    });
    // Posted before the thread starts, so run() has work and does not return at once.
    log.made.back()->report(ServiceBrowser::State{Kind::ready, {}});
    std::thread queue([&] { io.run(); });
    // Makes sure that stop() is called while the callback is in its sleep, not before it began.
    while (!inCallback) {
        std::this_thread::sleep_for(1ms);
    }
    browser.stop();
    // Set only at the end of the 100 ms sleep, so it is true here only if stop() waited for the
    // callback to finish.
    EXPECT_TRUE(finished);
    queue.join();

    // From inside its own callback, stop returns at once.
    io.restart();
    browser.start([&](const BonjourBrowser::Computers&, const BonjourBrowser::State&) {
        browser.stop();
        stoppedInside = true;
    });
    log.made.back()->report(ServiceBrowser::State{Kind::ready, {}});
    // Runs the callback on this thread. If stop() waited for the callback it was called from, this
    // would never return.
    io.run();
    EXPECT_TRUE(stoppedInside);
}

} // namespace
} // namespace vantorel
