/*
 * Turns raw service-browse results into a map of computers and a simple state, and reports both
 * through one callback. start() builds a browser and a Browse; the browser's two handlers feed the
 * Browse, which stores the newest computers and state and delivers them together. stop() closes
 * the Browse first, then detaches and cancels the browser. Two locks stay apart: record_ guards
 * the data and gate_ the entry to the callback, and neither is held while the callback runs.
 */
#include "protocol/client/BonjourBrowser.h"

#include "core/base/Unicode.h"
#include "protocol/wire/VantorelProtocol.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

namespace vantorel {
namespace {

// The TXT key under which a receiver advertises its computer id.
constexpr std::string_view idKey = "id";
constexpr std::size_t idLength = 16;

// A hexadecimal digit in any case, ASCII or fullwidth (the platform's hex-digit test).
bool isHexDigit(char32_t scalar) {
    return (scalar >= U'0' && scalar <= U'9') || (scalar >= U'a' && scalar <= U'f') ||
           (scalar >= U'A' && scalar <= U'F') || (scalar >= U'\uFF10' && scalar <= U'\uFF19') ||
           (scalar >= U'\uFF21' && scalar <= U'\uFF26') || (scalar >= U'\uFF41' && scalar <= U'\uFF46');
}

// The id of a TXT record in lower case, when it is one: 16 hex digits. A hex digit is a
// character of its own, so counting scalars counts characters here.
std::optional<std::string> computerId(const std::map<std::string, std::string>& txt) {
    const auto found = txt.find(std::string(idKey));
    if (found == txt.end()) {
        return std::nullopt;
    }
    // Lowered before both the test and the return, so ids that differ only in case become one map
    // key.
    std::string id = unicode::lowercased(found->second);
    const std::u32string scalars = unicode::toScalars(id);
    if (scalars.size() != idLength || !std::all_of(scalars.begin(), scalars.end(), isHexDigit)) {
        return std::nullopt;
    }
    return id;
}

BonjourBrowser::Computers grouped(const std::vector<ServiceBrowser::Result>& results) {
    BonjourBrowser::Computers computers;
    for (const ServiceBrowser::Result& result : results) {
        // A service without a usable id is left out, as nothing could tie it to a computer.
        if (!result.txt || result.txt->empty()) {
            continue;
        }
        if (auto id = computerId(*result.txt)) {
            computers[*id].push_back(result.endpoint);
        }
    }
    for (auto& [id, endpoints] : computers) {
        // Text order, not numeric: on one host, port 10000 comes before port 9000. The list no
        // longer depends on the order in which the results arrived.
        std::stable_sort(endpoints.begin(), endpoints.end(), [](const Endpoint& a, const Endpoint& b) {
            return BonjourBrowser::description(a) < BonjourBrowser::description(b);
        });
    }
    return computers;
}

std::optional<BonjourBrowser::State> mapped(const ServiceBrowser::State& state) {
    using Kind = ServiceBrowser::State::Kind;
    switch (state.kind) {
    case Kind::setup:
    case Kind::cancelled:
        return BonjourBrowser::State::idle();
    case Kind::ready:
        return BonjourBrowser::State::browsing();
    // A waiting browse is reported as failed too, but it need not be over: a later ready still
    // turns it into browsing.
    case Kind::waiting:
    case Kind::failed:
        if (state.error.dnsServiceError == ServiceBrowser::policyDenied) {
            return BonjourBrowser::State::denied();
        }
        return BonjourBrowser::State::failed(state.error.description);
    }
    return std::nullopt;
}

} // namespace

// One browse: the computers and state its two handlers share, and the door its callback goes
// through, which stop() closes.
class BonjourBrowser::Browse {
  public:
    explicit Browse(UpdateCallback callback) : callback_(std::move(callback)) {}

    void stateChanged(const ServiceBrowser::State& state) {
        const auto next = mapped(state);
        if (!next) {
            return;
        }
        // Each handler stores its own half and reads the other's, so a callback gets the latest of
        // both even though the two arrive separately.
        Computers computers = record_.withLock([&](Record& r) {
            r.state = *next;
            return r.computers;
        });
        deliver(computers, *next);
    }

    void resultsChanged(const std::vector<ServiceBrowser::Result>& results) {
        Computers computers = grouped(results);
        State state = record_.withLock([&](Record& r) {
            r.computers = computers;
            return r.state;
        });
        deliver(computers, state);
    }

    // Waits for a callback running on another thread; from inside the callback it returns at once.
    void close() {
        std::unique_lock lock(gate_);
        closed_ = true;
        // Waiting here on the callback's own thread would never end, since runner_ is cleared only
        // after the callback returns.
        if (runner_ == std::this_thread::get_id()) {
            return;
        }
        idle_.wait(lock, [&] { return runner_ == std::thread::id(); });
    }

  private:
    struct Record {
        Computers computers;
        State state = State::idle();
    };

    void deliver(const Computers& computers, const State& state) {
        {
            std::lock_guard lock(gate_);
            // closed_ is tested and runner_ set under one lock, so close() either stops this
            // callback or sees it running and waits.
            if (closed_) {
                return;
            }
            runner_ = std::this_thread::get_id();
        }
        // Called without gate_ held, so that the callback may itself call stop(), which locks it
        // in close().
        callback_(computers, state);
        {
            std::lock_guard lock(gate_);
            runner_ = std::thread::id();
        }
        idle_.notify_all();
    }

    const UpdateCallback callback_;
    Protected<Record> record_{Record{}};
    std::mutex gate_;
    std::condition_variable idle_;
    bool closed_ = false;
    std::thread::id runner_; // the thread in the callback, if any
};

BonjourBrowser::BonjourBrowser(const asio::any_io_executor& queue, bool peerToPeer,
                               ServiceBrowserFactory factory)
    : queue_(asio::make_strand(queue)), peerToPeer_(peerToPeer), factory_(std::move(factory)),
      current_(std::nullopt) {}

BonjourBrowser::~BonjourBrowser() {
    stop();
}

void BonjourBrowser::start(UpdateCallback callback) {
    stop();
    const ServiceBrowser::Parameters parameters{std::string(VantorelProtocol::serviceType), std::nullopt,
                                                peerToPeer_};
    std::shared_ptr<ServiceBrowser> browser = factory_(parameters);
    auto browse = std::make_shared<Browse>(std::move(callback));
    browser->setStateUpdateHandler(
        [browse](const ServiceBrowser::State& state) { browse->stateChanged(state); });
    browser->setResultsChangedHandler(
        [browse](const std::vector<ServiceBrowser::Result>& results) { browse->resultsChanged(results); });
    // Stored before the browser starts, so a stop() from the first callback finds something to
    // stop.
    current_.withLock([&](std::optional<Current>& current) { current = Current{browser, browse}; });
    browser->start(queue_);
}

void BonjourBrowser::stop() {
    // Taken out under the lock but closed outside it: close() may wait for a callback that itself
    // calls stop() or start(), and those need current_.
    auto taken = current_.withLock(
        [](std::optional<Current>& current) { return std::exchange(current, std::nullopt); });
    if (!taken) {
        return;
    }
    // Cleared before the cancel: the cancelled state is never reported.
    taken->browse->close();
    taken->browser->setStateUpdateHandler(nullptr);
    taken->browser->setResultsChangedHandler(nullptr);
    taken->browser->cancel();
}

std::string BonjourBrowser::description(const Endpoint& endpoint) {
    const std::string port = std::to_string(endpoint.port);
    // Without brackets the port would read as one more part of the IPv6 address.
    if (endpoint.host.find(':') != std::string::npos) {
        return "[" + endpoint.host + "]:" + port;
    }
    return endpoint.host + ":" + port;
}

} // namespace vantorel
