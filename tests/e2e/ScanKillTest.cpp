// The app's receiver is killed with SIGKILL at random moments, and right after acknowledgements,
// while a phone sends numbered scans and, after each restart, resends the one it has no
// acknowledgement for. Each start may fall in another time zone, as after travel. However the
// kills fall, no code is typed twice, a code kept as typed is answered typed, the scan log and
// the CSV log hold one entry per code, and every code is acknowledged in the end.

#include "app/history/CSVLogger.h"
#include "app/history/StateStore.h"
#include "core/base/RawValueEnum.h"
#include "core/base/TimeZone.h"
#include "protocol/crypto/Curve25519PrivateKey.h"
#include "protocol/transport/FramedConnection.h"
#include "protocol/transport/SecureChannel.h"
#include "protocol/transport/SecureHandshake.h"
#include "protocol/wire/VantorelProtocol.h"
#include "protocol/wire/WireMessage.h"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int maxRounds = 150;
constexpr auto timeBudget = 40s;

Curve25519PrivateKey fixedKey(std::uint8_t fill) {
    std::array<std::uint8_t, 32> raw;
    raw.fill(fill);
    return Curve25519PrivateKey(raw);
}

// The receiver as a process of its own; killed and reaped by its process id.
class ReceiverProcess {
  public:
    ReceiverProcess(const fs::path& support, const fs::path& app, const fs::path& log,
                    const std::string& zone = "UTC") {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
        std::string program = KILL_RECEIVER, supportArg = support.string(), appArg = app.string();
        char* argv[] = {program.data(), supportArg.data(), appArg.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        std::vector<std::string> variables{"TZ=" + zone};
        for (char** variable = environ; *variable != nullptr; ++variable) {
            if (!std::string_view(*variable).starts_with("TZ=")) {
                variables.emplace_back(*variable);
            }
        }
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        const int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        out_ = out[0];
        if (spawned != 0) {
            pid_ = -1;
            throw std::runtime_error("the receiver did not start");
        }
    }
    ~ReceiverProcess() {
        kill();
        ::close(out_);
    }
    ReceiverProcess(const ReceiverProcess&) = delete;
    ReceiverProcess& operator=(const ReceiverProcess&) = delete;

    // The port it listens on, once it does; nothing when it ended or took too long.
    std::optional<std::uint16_t> port() {
        std::string text;
        while (text.find('\n') == std::string::npos) {
            pollfd entry{out_, POLLIN, 0};
            char buffer[64];
            if (poll(&entry, 1, 10000) <= 0) {
                return std::nullopt;
            }
            const ssize_t count = ::read(out_, buffer, sizeof buffer);
            if (count <= 0) {
                return std::nullopt;
            }
            text.append(buffer, static_cast<std::size_t>(count));
        }
        return static_cast<std::uint16_t>(std::stoul(text));
    }

    pid_t pid() const { return pid_; }

    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
};

// The phone: codes are numbered from 0 and sent one at a time; `next` is the first one without
// an acknowledgement, the one to send (again) on the next connection.
struct Phone {
    std::uint32_t next = 0;
    std::map<std::uint32_t, WireMessage::Ack> acks;
    // Called with the number of acknowledgements this connection has had, after each one.
    std::function<void(int)> acknowledged;

    static Uuid idOf(std::uint32_t n) {
        std::array<std::uint8_t, 16> bytes{};
        bytes[0] = 0x4B;
        for (int i = 0; i < 4; ++i) {
            bytes[15 - i] = static_cast<std::uint8_t>(n >> (8 * i));
        }
        return Uuid(bytes);
    }

    static WireMessage scan(std::uint32_t n) {
        ScanItem item;
        item.id = idOf(n);
        item.seq = n;
        item.code = std::to_string(n);
        item.symbology = "qr";
        item.scannedAt = 1.7e9 + n;
        return WireMessage::Scan{item};
    }

    // One connection: sends until the connection fails or, when `last` is given, until every
    // code below it is acknowledged.
    asio::awaitable<void> session(std::uint16_t port, std::optional<std::uint32_t> last) {
        const auto computer = fixedKey(0x32).publicKey().rawRepresentation();
        auto connection =
            FramedConnection::make(co_await asio::this_coro::executor,
                                   asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), false);
        try {
            co_await connection->start(5s);
            // Named, not temporaries: GCC 12 frees temporaries of a co_await expression twice.
            Curve25519PrivateKey phoneKey = fixedKey(0x31);
            Bytes computerKey(computer.begin(), computer.end());
            Bytes psk(32, 0x5C);
            HandshakeRequest request{ConnectMode::resume, "Kill test phone", "1.0", "iOS", 1, 1};
            auto initiated = co_await SecureHandshake::initiate(
                connection, std::move(phoneKey), std::move(computerKey), std::move(psk), std::move(request));
            connection->setFrameLimit(VantorelProtocol::maxNoiseMessageLength);
            auto channel = initiated.channel;
            for (;;) {
                const WireMessage reply = co_await channel->receive();
                if (reply.as<WireMessage::Welcome>()) {
                    break;
                }
            }
            int answered = 0;
            while (!last || next < *last) {
                co_await channel->send(scan(next));
                for (;;) {
                    const WireMessage reply = co_await channel->receive();
                    if (const auto* ack = reply.as<WireMessage::Ack>()) {
                        if (ack->id != idOf(next)) {
                            throw std::logic_error("an ack for another scan");
                        }
                        acks.emplace(next, *ack);
                        ++next;
                        if (acknowledged) {
                            acknowledged(++answered);
                        }
                        break;
                    }
                }
            }
            channel->close();
        } catch (const std::logic_error&) {
            throw;
        } catch (const std::exception&) {
            // the receiver was killed
        }
    }
};

// The cells of each row of the CSV logs in `folder`, header lines left out.
std::vector<std::vector<std::string>> csvRows(const fs::path& folder) {
    std::vector<std::vector<std::string>> rows;
    if (!fs::exists(folder)) {
        return rows;
    }
    for (const fs::directory_entry& file : fs::directory_iterator(folder)) {
        std::ifstream in(file.path());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.empty() || line.find("Time,") != std::string::npos) {
                continue;
            }
            std::vector<std::string> cells;
            for (std::size_t start = 0;;) {
                const std::size_t comma = line.find(',', start);
                cells.push_back(line.substr(start, comma - start));
                if (comma == std::string::npos) {
                    break;
                }
                start = comma + 1;
            }
            rows.push_back(std::move(cells));
        }
    }
    return rows;
}

TEST(ScanKill, ATypedCodeIsAnsweredTypedAndKeptOnceAndOnlyACodeCutWhileTypingIsRefused) {
    const fs::path root = fs::temp_directory_path() / ("vantorel-kill-" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path support = root / "support", app = root / "typed.txt", log = root / "receiver.log";

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMicroseconds(0, 25000);
    std::uniform_int_distribution<int> oneIn(0, 3);
    std::uniform_int_distribution<int> acknowledgements(1, 4);
    const std::vector<std::string> zones{"UTC", "Asia/Tokyo", "America/New_York", "Asia/Kolkata"};
    std::uniform_int_distribution<std::size_t> zoneOf(0, zones.size() - 1);

    asio::io_context io;
    Phone phone;
    const auto started = Clock::now();
    int rounds = 0, rightAfterAnAck = 0;
    for (; rounds < maxRounds && Clock::now() - started < timeBudget; ++rounds) {
        ReceiverProcess receiver(support, app, log, zones[zoneOf(random)]);
        const std::optional<std::uint16_t> port = receiver.port();
        ASSERT_TRUE(port) << "round " << rounds << ": the receiver did not start";
        asio::steady_timer killer(io);
        phone.acknowledged = nullptr;
        if (oneIn(random) == 0) {
            // The moment a scan is answered: its decision is being kept, the next scan not sent.
            ++rightAfterAnAck;
            phone.acknowledged = [pid = receiver.pid(), after = acknowledgements(random)](int answered) {
                if (answered == after) {
                    ::kill(pid, SIGKILL);
                }
            };
            killer.expires_after(2s);
        } else {
            // From here to the kill the phone connects and sends: the kill falls anywhere in that.
            killer.expires_after(std::chrono::microseconds(killAfterMicroseconds(random)));
        }
        killer.async_wait([pid = receiver.pid()](std::error_code error) {
            if (!error) {
                ::kill(pid, SIGKILL);
            }
        });
        auto done = asio::co_spawn(io, phone.session(*port, std::nullopt), asio::use_future);
        io.restart();
        io.run();
        done.get();
    }
    phone.acknowledged = nullptr;
    // A last start, left alone until the phone has its acknowledgements.
    const std::uint32_t sent = phone.next + 1;
    {
        ReceiverProcess receiver(support, app, log, zones[zoneOf(random)]);
        const std::optional<std::uint16_t> port = receiver.port();
        ASSERT_TRUE(port);
        auto done = asio::co_spawn(io, phone.session(*port, sent), asio::use_future);
        io.restart();
        io.run();
        done.get();
    }

    std::map<std::string, int> typedTimes;
    std::ifstream typed(app);
    for (std::string line; std::getline(typed, line);) {
        ++typedTimes[line];
    }
    // What the next start would show: the saved log with the journal replayed over it, and the
    // CSV rows the journal still owes written.
    StateStore store(support / "state.json", 1h);
    std::vector<JournaledEntry> journaled;
    const PersistedState history = store.load(TimeZone::utc(), &journaled);
    {
        CSVLogger csv([] { return TimeZone::utc(); });
        csv.setRowJournal(&store.rowJournal());
        csv.repair(std::move(journaled), support / "Logs");
        csv.flush();
    }
    std::map<std::string, std::vector<const LogEntry*>> logged;
    for (const LogEntry& entry : history.log) {
        logged[entry.code].push_back(&entry);
    }
    std::map<std::string, std::vector<std::string>> rows; // code: the result cell of each row
    for (const std::vector<std::string>& row : csvRows(support / "Logs")) {
        ASSERT_GE(row.size(), 8u);
        rows[row[3]].push_back(row[7]);
    }
    // The log keeps the newest entries only; the CSV log keeps everything.
    const std::uint32_t oldestLogged =
        history.log.size() >= PersistedState::maxLogEntries ? sent - PersistedState::maxLogEntries : 0;

    int refused = 0;
    ASSERT_EQ(phone.next, sent);
    for (std::uint32_t n = 0; n < sent; ++n) {
        const std::string code = std::to_string(n);
        SCOPED_TRACE("code " + code);
        const int times = typedTimes.contains(code) ? typedTimes[code] : 0;
        EXPECT_LE(times, 1);
        const WireMessage::Ack& ack = phone.acks.at(n);
        if (n >= oldestLogged) {
            ASSERT_EQ(logged[code].size(), 1u) << "in the scan log once";
            EXPECT_EQ(logged[code][0]->result, ack.result) << "the log says what the phone was told";
        }
        // A kill between the journal's line and the CSV row leaves the row to the next start.
        ASSERT_EQ(rows[code].size(), 1u) << "in the CSV log once";
        EXPECT_EQ(rows[code][0], std::string(rawValue(ack.result))) << "the row says what the phone was told";
        if (ack.result == AckResult::typed) {
            EXPECT_EQ(times, 1);
        } else {
            // Only a scan killed in the app before its outcome was kept is refused.
            EXPECT_EQ(ack.result, AckResult::logged);
            EXPECT_EQ(ack.reason, AckReason::receiverError);
            if (n >= oldestLogged) {
                EXPECT_EQ(logged[code][0]->note, LogNote::receiverStopped());
            }
            ++refused;
        }
    }
    EXPECT_LE(typedTimes.size(), sent);
    std::cout << rounds << " kills (" << rightAfterAnAck << " right after an acknowledgement), " << sent
              << " codes, " << refused << " refused as cut while being typed" << std::endl;
    if (!HasFailure()) {
        fs::remove_all(root);
    }
}

} // namespace
} // namespace vantorel
