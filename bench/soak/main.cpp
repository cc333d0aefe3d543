// A shift of scans through the real app, measured from outside. Run under the test services:
//
//   tests/with-services build/dev/bench/bench-soak [--scans N] [--rate PER_SECOND] [--wrap COMMAND]
//                                                  [--app PATH]
//
// The app starts with its main window shown and its icon in a stand-in tray, pairs phones (the
// command-line one) through its windows, and types their numbered scans into this program's
// small focused window, as fast as it answers up to --rate scans a second (default 36). The
// receiver lets a phone send at most 20 scans a second, so the rate is shared by as many
// phones as it needs; they send in rounds of 1,000 scans, over a connection each. After each
// round it prints the app's anonymous memory (RssAnon), CPU time (utime + stime), descriptors
// and threads; at the end, once every cap is full (500 log entries, 5,000 decisions a phone),
// the growth of anonymous memory per 1,000 scans (least squares; from where the heap has
// settled, a few rounds after the caps, with the fit from the caps on beside it) and the CPU
// time per scan.
// Then it checks the promises the same run must keep: every scan answered "typed", typed once
// and in each phone's order, in the CSV log once; the scan log of the 500 newest entries and
// the day's exact totals; descriptors and threads flat. What is open for a while only must not
// count as growth, and what leaks, however slowly, must: a round's descriptors and threads are
// the fewest of a second's readings after it (the phones' leaving holds some for a moment); a file of
// the app's own (the scan journal, a temporary being renamed) counts as one descriptor less,
// since one round may find it open and the next closed, while more than one descriptor of it
// count; and a figure grows when the least of the last rounds is above the least of the first.
//
// --wrap runs the app under another program (e.g. "heaptrack -o /tmp/soak"): the phones pair
// first, then the app starts again under it; its figures are then the app's under that
// program, and the app is killed at the end, so what it still holds shows as leaked. --app
// runs another build of the app (an earlier one, to compare). Exit status 1: a promise broke;
// 77: the services are missing.

#include "AppSandbox.h"
#include "WindowPairing.h"
#include "app/history/StateDocument.h"
#include "protocol/wire/VantorelProtocol.h"
#include "support/PhoneProcess.h"
#include "support/StatusNotifierWatcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProcess>
#include <QTest>
#include <QWidget>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel {
namespace {

using namespace std::chrono_literals;
using testing::PhoneProcess;

constexpr int batchScans = 1000;
// Under the receiver's 20 a second for one phone, so that no scan is refused for its rate.
constexpr double phoneRate = 18.0;
constexpr std::size_t ledgerCapacity = 5000;

struct Options {
    int scans = 20000;
    double rate = 36.0;
    QStringList wrapper;
    std::filesystem::path app = VANTOREL_APP;
};

constexpr const char* usageLine =
    "usage: bench-soak [--scans N] [--rate PER_SECOND] [--wrap COMMAND] [--app PATH]\n";

[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr, "bench-soak: %s\n%s", why, usageLine);
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Asked for, the usage is the answer, not an error.
        if (word == "--help" || word == "-h") {
            std::fputs(usageLine, stdout);
            std::exit(0);
        }
        if (word != "--scans" && word != "--rate" && word != "--app" && word != "--wrap") {
            usage(("unknown option " + word).c_str());
        }
        if (i + 1 >= argc) {
            usage(("no value after " + word).c_str());
        }
        const std::string value = argv[++i];
        if (word == "--scans") {
            options.scans = std::atoi(value.c_str());
        } else if (word == "--rate") {
            options.rate = std::atof(value.c_str());
        } else if (word == "--app") {
            options.app = value;
        } else if (word == "--wrap") {
            options.wrapper = QString::fromStdString(value).split(' ', Qt::SkipEmptyParts);
        }
    }
    if (options.scans < batchScans || options.scans % batchScans != 0) {
        usage("--scans takes a multiple of 1000");
    }
    if (!(options.rate >= 1.0)) {
        usage("--rate takes at least 1");
    }
    return options;
}

// The focused window the scans are typed into: what its keys spell, Return a line's end.
class KeyWindow final : public QWidget {
  public:
    KeyWindow() {
        setWindowTitle("Soak target");
        setGeometry(0, 0, 240, 80);
    }
    std::string text;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            text += '\n';
        } else {
            text += event->text().toStdString();
        }
    }
};

// The figures of a process, read from /proc.
struct Sample {
    int scans = 0;
    double anonymousMB = 0;
    double cpuSeconds = 0;
    int descriptors = 0;
    // What each descriptor refers to (openKind).
    std::multiset<std::string> open;
    int threads = 0;
    double wallSeconds = 0;
};

// What a descriptor refers to, so that leaked ones of one kind add up: a socket or a pipe by its
// kind alone, a file by its path, also once it was replaced or removed, and a temporary by the
// file it is to replace (".state.json.<id>.tmp" is "state.json").
std::string openKind(const std::string& link) {
    if (link.empty() || link.front() != '/') {
        const std::size_t bracket = link.find(":[");
        return link.starts_with("anon_inode:") || bracket == std::string::npos ? link
                                                                               : link.substr(0, bracket);
    }
    std::string path = link;
    constexpr std::string_view deleted = " (deleted)";
    if (path.ends_with(deleted)) {
        path.resize(path.size() - deleted.size());
    }
    const std::filesystem::path file = path;
    const std::string name = file.filename().string();
    constexpr std::size_t idLength = 36;
    if (name.starts_with('.') && name.ends_with(".tmp") && name.size() > 1 + 1 + idLength + 4 &&
        name[name.size() - 4 - idLength - 1] == '.') {
        return (file.parent_path() / name.substr(1, name.size() - 1 - 1 - idLength - 4)).string();
    }
    return path;
}

std::string procText(pid_t pid, const char* file) {
    return testing::fileText("/proc/" + std::to_string(pid) + "/" + file);
}

std::optional<Sample> sample(pid_t pid) {
    const std::string status = procText(pid, "status");
    const std::string stat = procText(pid, "stat");
    if (status.empty() || stat.empty()) {
        return std::nullopt;
    }
    Sample figures;
    const auto field = [&](const char* name) {
        const std::size_t at = status.find(name);
        return at == std::string::npos ? 0L : std::atol(status.c_str() + at + std::strlen(name));
    };
    figures.anonymousMB = static_cast<double>(field("\nRssAnon:")) / 1024.0;
    figures.threads = static_cast<int>(field("\nThreads:"));
    // utime and stime are the 14th and 15th fields, counted after the command's closing ")".
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    const std::vector<std::string> fields((std::istream_iterator<std::string>(rest)),
                                          std::istream_iterator<std::string>());
    const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
    figures.cpuSeconds = (std::stod(fields.at(11)) + std::stod(fields.at(12))) / ticks;
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        ++figures.descriptors;
        std::error_code gone; // closed since the listing: counted, of no kind
        figures.open.insert(openKind(std::filesystem::read_symlink(entry.path(), gone).string()));
    }
    return figures;
}

pid_t parentOf(pid_t pid) {
    const std::string status = procText(pid, "status");
    const std::size_t at = status.find("\nPPid:");
    return at == std::string::npos ? 0 : static_cast<pid_t>(std::atol(status.c_str() + at + 6));
}

// The app itself: the started process, or under a wrapper the descendant running the app.
pid_t appProcess(pid_t started, const std::filesystem::path& app) {
    const std::filesystem::path wanted = std::filesystem::canonical(app);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        pid_t pid = 0;
        const std::string name = entry.path().filename().string();
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc() || pid <= 0) {
            continue;
        }
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path() / "exe", error) != wanted) {
            continue;
        }
        for (pid_t up = pid; up > 1; up = parentOf(up)) {
            if (up == started) {
                return pid;
            }
        }
    }
    return 0;
}

// Whether the receiver accepts connections on its port.
bool listening() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(VantorelProtocol::defaultPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Least-squares slope of y over x.
double slope(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        sxy += x[i] * y[i];
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

std::string codeOf(int phone, int n) {
    char code[32];
    std::snprintf(code, sizeof code, "P%dS%06d", phone, n);
    return code;
}

class Soak {
  public:
    explicit Soak(Options options) : options_(std::move(options)) {}

    int run() {
        for (const char* service : {"x11", "secrets"}) {
            const testing::ServiceCheck check = testing::checkService(service);
            if (check.outcome != testing::ServiceCheck::Outcome::run) {
                std::fprintf(stderr, "bench-soak: %s\n", check.reason.c_str());
                return 77;
            }
        }
        if (!tray_.start()) {
            std::fprintf(stderr, "bench-soak: no stand-in tray host on the session bus\n");
            return 77;
        }
        phones_ = static_cast<int>(std::ceil(options_.rate / phoneRate));
        // A phone waits for each answer, then pauses: the pause starts as the whole interval
        // between its scans and shrinks by the answers' time as it is measured.
        const double interval = 1000.0 * phones_ / options_.rate;
        double pause = interval;
        std::printf("%d scans at up to %.0f a second from %d phones\n", options_.scans, options_.rate,
                    phones_);

        AppSettings settings = sandbox_.settings();
        settings.typingSpeed = TypingSpeed::fast;
        settings.soundStyle = SoundStyle::off;
        settings.maxScansPerSecond = 20;
        settings.csvEnabled = true;
        sandbox_.save(settings);

        window_.show();
        if (!QTest::qWaitForWindowExposed(&window_)) {
            return failed("the target window did not show");
        }
        if (!startApp({})) {
            return 1;
        }
        for (int phone = 0; phone < phones_; ++phone) {
            std::string why;
            const std::optional<std::string> paired = testing::pairThroughWindows(phoneFolder(phone), why);
            if (!paired) {
                return failed("phone " + std::to_string(phone) + " did not pair: " + why);
            }
            // The sheet closes itself a moment after the pairing.
            testing::settleUntil([] { return testing::windowNamed("Pair iPhone") == 0; }, 10s);
        }
        if (!options_.wrapper.isEmpty()) {
            // Paired at full speed; the phones stay paired when it starts again under the wrapper.
            ::kill(appPid_, SIGTERM);
            app_.waitForFinished(20000);
            if (!startApp(options_.wrapper)) {
                return 1;
            }
            if (!testing::settleUntil(listening, 10min)) {
                return failed("the app does not listen for its phones");
            }
        }
        if (testing::windowNamed("Vantorel") == 0) {
            return failed("the main window is not shown");
        }
        focusTarget();

        std::vector<Sample> samples;
        const auto began = std::chrono::steady_clock::now();
        double quietSeconds = 0; // spent reading descriptors after the rounds, not sending
        for (int sent = 0; sent < options_.scans; sent += batchScans) {
            const auto batchBegan = std::chrono::steady_clock::now();
            if (!sendBatch(sent, std::max(1, static_cast<int>(std::lround(pause))))) {
                return 1;
            }
            const double perScan =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - batchBegan)
                    .count() *
                phones_ / batchScans;
            pause = std::clamp(pause + interval - perScan, 1.0, interval);
            const std::size_t expectedLength = typedLength(sent + batchScans);
            testing::settleUntil([&] { return window_.text.size() >= expectedLength; }, 10s);
            std::optional<Sample> figures = sample(appPid_);
            if (!figures) {
                return failed("the app is gone");
            }
            figures->scans = sent + batchScans;
            figures->wallSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() -
                quietSeconds;
            const auto quietBegan = std::chrono::steady_clock::now();
            if (!takeQuietest(*figures)) {
                return failed("the app is gone");
            }
            quietSeconds +=
                std::chrono::duration<double>(std::chrono::steady_clock::now() - quietBegan).count();
            const double lastCpu = samples.empty() ? startCpu_ : samples.back().cpuSeconds;
            const double lastWall = samples.empty() ? 0 : samples.back().wallSeconds;
            std::printf(
                "%6d scans  anonymous %7.2f MB  cpu %6.3f ms a scan  %5.1f scans/s  %d descriptors  "
                "%d threads\n",
                figures->scans, figures->anonymousMB, (figures->cpuSeconds - lastCpu) * 1000.0 / batchScans,
                batchScans / (figures->wallSeconds - lastWall), figures->descriptors, figures->threads);
            std::fflush(stdout);
            samples.push_back(*figures);
        }
        report(samples);
        return check(samples) ? 0 : 1;
    }

    ~Soak() {
        if (app_.state() != QProcess::NotRunning) {
            app_.kill();
            app_.waitForFinished(5000);
        }
    }

  private:
    // The exit status of a run that could not go on; broken() the same as a step's answer.
    static int failed(const std::string& why) {
        broken(why);
        return 1;
    }
    static bool broken(const std::string& why) {
        std::fprintf(stderr, "bench-soak: %s\n", why.c_str());
        return false;
    }

    std::filesystem::path phoneFolder(int phone) const {
        return sandbox_.folder.path() / ("phone" + std::to_string(phone));
    }

    bool startApp(const QStringList& wrapper) {
        app_.setProcessEnvironment(sandbox_.environment);
        app_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList command = wrapper;
        command << QString::fromStdString(options_.app.string());
        app_.start(command.front(), command.mid(1));
        if (!app_.waitForStarted(10000)) {
            return broken("the app did not start");
        }
        testing::settleUntil([&] { return (appPid_ = appProcess(app_.processId(), options_.app)) != 0; },
                             20s);
        if (appPid_ == 0) {
            return broken("the app's process did not show");
        }
        // A heap profiler takes minutes to start it.
        if (!testing::settleUntil([] { return testing::windowNamed("Vantorel") != 0; }, 10min)) {
            return broken("the app showed no window");
        }
        if (!testing::settleUntil([&] { return !tray_.items().isEmpty(); }, 10s)) {
            return broken("the app put no icon in the tray");
        }
        startCpu_ = sample(appPid_).value_or(Sample{}).cpuSeconds;
        return true;
    }

    // The app's own windows take the focus as they come and go (no window manager runs here).
    void focusTarget() {
        testing::settleUntil(
            [&] {
                if (window_.isActiveWindow()) {
                    return true;
                }
                window_.activateWindow();
                testing::focusWindow(window_.winId());
                return false;
            },
            5s);
    }

    // What the target holds once the first `scans` were typed.
    std::size_t typedLength(int scans) const {
        return static_cast<std::size_t>(scans) * (codeOf(0, 0).size() + 1);
    }

    // The next 1,000 scans, shared by the phones, each over a connection of its own.
    bool sendBatch(int sent, int pause) {
        std::vector<PhoneProcess> senders;
        senders.reserve(static_cast<std::size_t>(phones_));
        std::vector<std::vector<std::string>> codes(static_cast<std::size_t>(phones_));
        for (int n = sent; n < sent + batchScans; ++n) {
            codes[static_cast<std::size_t>(n % phones_)].push_back(codeOf(n % phones_, n));
        }
        for (int phone = 0; phone < phones_; ++phone) {
            senders.push_back(PhoneProcess::send(phoneFolder(phone), "127.0.0.1", codes[phone],
                                                 {"--pause", std::to_string(pause)}));
        }
        const PhoneProcess::Pump pump = [] { QCoreApplication::processEvents(); };
        for (int phone = 0; phone < phones_; ++phone) {
            PhoneProcess::Ended ended = senders[phone].wait(std::chrono::minutes(10), pump);
            if (ended.status != 0) {
                return broken("phone " + std::to_string(phone) + " failed: " + ended.err);
            }
            if (ended.out.size() != codes[phone].size()) {
                return broken("phone " + std::to_string(phone) + " heard " +
                              std::to_string(ended.out.size()) + " answers to " +
                              std::to_string(codes[phone].size()) + " scans");
            }
            for (std::size_t i = 0; i < ended.out.size(); ++i) {
                // "CODE\ttyped", then the app it went to.
                const std::string answer = ended.out[i] + "\t";
                if (!answer.starts_with(codes[phone][i] + "\ttyped\t")) {
                    return broken("not typed: " + ended.out[i]);
                }
            }
        }
        return true;
    }

    // The samples from `roundsAfter` rounds after every cap is full: the log's 500 and every
    // phone's 5,000 decisions.
    std::vector<Sample> afterCaps(const std::vector<Sample>& samples, int roundsAfter) const {
        const int full = static_cast<int>(ledgerCapacity) * phones_ + roundsAfter * batchScans;
        std::vector<Sample> kept;
        std::copy_if(samples.begin(), samples.end(), std::back_inserter(kept),
                     [&](const Sample& s) { return s.scans >= full; });
        return kept;
    }

    void printFit(const std::vector<Sample>& kept, const char* goal) const {
        std::vector<double> x, y;
        for (const Sample& s : kept) {
            x.push_back(s.scans / 1000.0);
            y.push_back(s.anonymousMB);
        }
        const Sample& first = kept.front();
        const Sample& last = kept.back();
        const double scans = last.scans - first.scans;
        std::printf("from %d to %d scans: anonymous memory %+.4f MB per 1,000 scans%s; "
                    "CPU time %.3f ms a scan; %.1f scans a second\n",
                    first.scans, last.scans, slope(x, y), goal,
                    (last.cpuSeconds - first.cpuSeconds) * 1000.0 / scans,
                    scans / (last.wallSeconds - first.wallSeconds));
    }

    // In the two rounds after the caps fill, the allocator still takes a step or two more
    // (not live data: a heap profile shows none growing), then the figure stays flat. A fit
    // that starts there reads the steps as growth, so the one held against the goal starts
    // three rounds after the caps; the one from the first round is printed beside it.
    static constexpr int settlingRounds = 3;

    void report(const std::vector<Sample>& samples) const {
        const std::vector<Sample> settled = afterCaps(samples, settlingRounds);
        if (settled.size() < 3) {
            std::printf("the caps are full after %zu scans and the app settles %d rounds later: too few for "
                        "the figures after that; these are over the whole run\n",
                        ledgerCapacity * static_cast<std::size_t>(phones_), settlingRounds);
            if (samples.size() >= 2) {
                printFit(samples, "");
            }
            std::fflush(stdout);
            return;
        }
        const std::vector<Sample> caps = afterCaps(samples, 1);
        printFit(caps, " (the allocator still settling)");
        printFit(settled, " (settled; goal: under 0.02)");
        std::fflush(stdout);
    }

    // Files of the app's own, each of which may be open at one round and closed at the next.
    // Descriptors and threads as the fewest of a second's readings: a round ends with phones
    // leaving, and what that starts (a connection closing, the device records saved) holds one
    // for a moment. False when the app is gone.
    bool takeQuietest(Sample& figures) const {
        for (int reading = 0; reading < 10; ++reading) {
            QTest::qWait(100);
            const std::optional<Sample> later = sample(appPid_);
            if (!later) {
                return false;
            }
            if (steadyDescriptors(*later) < steadyDescriptors(figures)) {
                figures.descriptors = later->descriptors;
                figures.open = later->open;
            }
            figures.threads = std::min(figures.threads, later->threads);
        }
        return true;
    }

    // The app's own files a round holds open, by their names in its data folder: each may be open
    // at one round and closed at the next.
    std::set<std::string> ownFiles(const Sample& s) const {
        const std::string folder = sandbox_.dataFolder().string() + "/";
        std::set<std::string> files;
        for (const std::string& kind : s.open) {
            if (kind.starts_with(folder)) {
                files.insert(kind.substr(folder.size()));
            }
        }
        return files;
    }

    // Each of the app's own files counts as one descriptor less.
    int steadyDescriptors(const Sample& s) const {
        return s.descriptors - static_cast<int>(ownFiles(s).size());
    }

    // The kinds of descriptor the last round holds more of than the first, with how many more.
    static std::string newlyOpen(const Sample& first, const Sample& last) {
        std::string kinds;
        for (auto kind = last.open.begin(); kind != last.open.end(); kind = last.open.upper_bound(*kind)) {
            const auto more =
                static_cast<long>(last.open.count(*kind)) - static_cast<long>(first.open.count(*kind));
            if (more > 0) {
                kinds += (kinds.empty() ? "" : ", ") + std::to_string(more) + " " + *kind;
            }
        }
        return kinds.empty() ? "none of one kind" : kinds;
    }

    bool check(const std::vector<Sample>& samples) {
        bool kept = true;
        const auto broke = [&](const std::string& why) {
            std::printf("BROKEN: %s\n", why.c_str());
            kept = false;
        };
        // Descriptors and threads between rounds, when no phone is connected. What a round holds
        // for a moment only adds to its figure, so the least of a few rounds is what stays open;
        // growth is that floor rising from the first rounds to the last.
        const std::size_t window = std::clamp<std::size_t>(samples.size() / 3, 1, 3);
        const auto grew = [&](const std::string& what, auto figure) {
            std::vector<int> values;
            std::transform(samples.begin(), samples.end(), std::back_inserter(values), figure);
            const auto [low, high] = std::minmax_element(values.begin(), values.end());
            const int first = *std::min_element(values.begin(), values.begin() + static_cast<long>(window));
            const int last = *std::min_element(values.end() - static_cast<long>(window), values.end());
            std::printf("%s: %d to %d; the least of the first %zu round(s) %d, of the last %zu %d\n",
                        what.c_str(), *low, *high, window, first, window, last);
            if (last > first) {
                broke(what + " grew from " + std::to_string(first) + " to " + std::to_string(last));
            }
            return last > first;
        };
        const auto all = [](const Sample& s) { return s.descriptors; };
        const auto [fewest, most] =
            std::minmax_element(samples.begin(), samples.end(),
                                [&](const Sample& a, const Sample& b) { return all(a) < all(b); });
        std::printf("descriptors, every one: %d to %d\n", all(*fewest), all(*most));
        std::set<std::string> own;
        for (const Sample& s : samples) {
            own.merge(ownFiles(s));
        }
        std::string names;
        for (const std::string& name : own) {
            names += (names.empty() ? "" : ", ") + name;
        }
        std::printf("files of the app's own open at a round: %s\n", names.empty() ? "none" : names.c_str());
        std::string varying;
        std::set<std::string> kinds;
        for (const Sample& s : samples) {
            kinds.insert(s.open.begin(), s.open.end());
        }
        for (const std::string& kind : kinds) {
            const auto count = [&](const Sample& s) { return s.open.count(kind); };
            const auto [low, high] =
                std::minmax_element(samples.begin(), samples.end(),
                                    [&](const Sample& a, const Sample& b) { return count(a) < count(b); });
            if (count(*low) != count(*high)) {
                varying += (varying.empty() ? "" : ", ") + kind + " " + std::to_string(count(*low)) + " to " +
                           std::to_string(count(*high));
            }
        }
        std::printf("descriptors that come and go: %s\n", varying.empty() ? "none" : varying.c_str());
        if (grew("descriptors, one less for each file of the app's own",
                 [&](const Sample& s) { return steadyDescriptors(s); })) {
            std::printf("the last round holds more of: %s\n",
                        newlyOpen(samples.front(), samples.back()).c_str());
        }
        grew("threads", [](const Sample& s) { return s.threads; });

        // Typed once, each phone's scans in its order.
        std::map<int, int> nextOf;
        std::set<std::string> seen;
        std::istringstream lines(window_.text);
        int typedLines = 0;
        for (std::string line; std::getline(lines, line); ++typedLines) {
            if (!seen.insert(line).second) {
                broke("typed twice: " + line);
                break;
            }
            const int phone = line.size() > 2 ? line[1] - '0' : -1;
            const int n = line.size() > 3 ? std::atoi(line.c_str() + 3) : -1;
            if (phone < 0 || phone >= phones_ || n != nextOf.try_emplace(phone, phone).first->second ||
                line != codeOf(phone, n)) {
                broke("typed out of order or garbled: \"" + line + "\"");
                break;
            }
            nextOf[phone] = n + phones_;
        }
        if (typedLines != options_.scans) {
            broke(std::to_string(typedLines) + " scans typed, not " + std::to_string(options_.scans));
        }

        if (!options_.wrapper.isEmpty()) {
            // Killed, so that what the app holds is what a heap profiler shows as leaked.
            ::kill(appPid_, SIGKILL);
            app_.waitForFinished(60000);
            std::printf("the app was killed; its log and CSV files are not checked\n");
            return kept;
        }
        ::kill(appPid_, SIGTERM);
        if (!app_.waitForFinished(20000) || app_.exitCode() != 0) {
            broke("the app did not end cleanly on SIGTERM");
        }
        const PersistedState state =
            StateDocument::decode(testing::fileText(sandbox_.dataFolder() / "state.json"));
        if (state.log.size() != PersistedState::maxLogEntries) {
            broke("the scan log holds " + std::to_string(state.log.size()) + " entries");
        }
        // Newest first: each phone's entries count down from its last scan (the phones' scans
        // interleave as they came).
        std::map<int, int> expectedOf;
        for (int phone = 0; phone < phones_; ++phone) {
            expectedOf[phone] = options_.scans - phones_ + phone;
        }
        for (const LogEntry& entry : state.log) {
            const int phone = entry.code.size() > 2 ? entry.code[1] - '0' : -1;
            const auto expected = expectedOf.find(phone);
            if (expected == expectedOf.end() || entry.code != codeOf(phone, expected->second)) {
                broke("the scan log holds " + entry.code + " out of its place");
                break;
            }
            expected->second -= phones_;
        }
        if (!state.totals || state.totals->typed != options_.scans || state.totals->notTyped != 0 ||
            state.totals->rejected != 0) {
            broke("the day's totals are not " + std::to_string(options_.scans) +
                  " typed (a run over midnight "
                  "starts them afresh)");
        }
        std::map<std::string, int> rows;
        for (const auto& entry : std::filesystem::directory_iterator(sandbox_.dataFolder() / "Logs")) {
            std::istringstream csv(testing::fileText(entry.path()));
            for (std::string row; std::getline(csv, row);) {
                const std::size_t start = row.find(",P");
                if (start != std::string::npos) {
                    ++rows[row.substr(start + 1, codeOf(0, 0).size())];
                }
            }
        }
        const auto once =
            std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.second == 1; });
        if (rows.size() != static_cast<std::size_t>(options_.scans) || once != options_.scans) {
            broke(std::to_string(once) + " scans in the CSV log once, of " + std::to_string(rows.size()) +
                  " there; " + std::to_string(options_.scans) + " sent");
        }
        if (kept) {
            std::printf("kept: every scan typed once in order and in the CSV log once; the scan log of %zu "
                        "newest entries; %d typed in the day's totals; descriptors and threads flat\n",
                        state.log.size(), options_.scans);
        }
        return kept;
    }

    Options options_;
    int phones_ = 1;
    testing::StatusNotifierWatcher tray_;
    testing::AppSandbox sandbox_;
    QProcess app_;
    pid_t appPid_ = 0;
    double startCpu_ = 0;
    KeyWindow window_;
};

} // namespace
} // namespace vantorel

int main(int argc, char** argv) {
    const vantorel::Options options = vantorel::parse(argc, argv);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    return vantorel::Soak(options).run();
}
