/*
 * Publishes services through the Avahi advertiser and looks for them from outside with the
 * avahi-browse tool, so the checks do not rely on the advertiser's own word. browse turns the
 * tool's output into records and find picks one by name; the tests repeat these calls until a
 * service shows up or disappears, since both take time on the network. One path goes through a
 * whole receiver server, one uses the advertiser directly, and one runs in a child process whose
 * system bus address leads nowhere.
 */
#include "platform/linux/AvahiAdvertiser.h"
#include "support/ReceiverServerFixture.h"
#include "support/TestServices.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vantorel::servertest {
namespace {

// One resolved service as `avahi-browse -rpt` lists it.
struct Browsed {
    std::string name;
    std::string type;
    std::uint16_t port = 0;
    // The TXT entries as the tool prints them, each in its own double quotes.
    std::string txt;
};

// avahi-browse writes bytes outside plain text in a label as "\DDD" (decimal).
std::string unescaped(const std::string& label) {
    std::string text;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // Three digits stand for one byte: "\195\169" becomes the bytes 195 and 169, which
        // together are "é" in UTF-8. The loop's own increment steps over the backslash and i += 3
        // over the digits.
        if (label[i] == '\\' && i + 3 < label.size() + 0 &&
            std::isdigit(static_cast<unsigned char>(label[i + 1]))) {
            text.push_back(static_cast<char>(std::stoi(label.substr(i + 1, 3))));
            i += 3;
        } else if (label[i] == '\\' && i + 1 < label.size()) {
            // A backslash before something other than a digit only protects that character, so
            // "\." becomes ".".
            text.push_back(label[++i]);
        } else {
            text.push_back(label[i]);
        }
    }
    return text;
}

std::vector<Browsed> browse(const std::string& type) {
    // -t ends the listing once the known services are printed, and timeout stops the tool if it
    // hangs. Its error output is dropped, so a failed run looks like an empty list.
    const std::string command = "timeout 5 avahi-browse -rpt " + type + " 2>/dev/null";
    // If popen fails the pointer is null: the loop below is skipped and pclose is not called.
    std::unique_ptr<FILE, decltype(&pclose)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        // fgets may return only part of a long line, so the pieces are joined before the text is
        // split into lines.
        output += buffer;
    }
    std::vector<Browsed> found;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        // =;interface;protocol;name;type;domain;host;address;port;txt
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, ';');) {
            fields.push_back(field);
        }
        // Only lines starting with "=" are resolved and carry a port and TXT data. A service can
        // be listed several times, once for each interface and protocol it was seen on.
        if (fields.size() >= 10 && fields[0] == "=") {
            found.push_back({unescaped(fields[3]), fields[4],
                             static_cast<std::uint16_t>(std::stoi(fields[8])), fields[9]});
        }
    }
    return found;
}

std::optional<Browsed> find(const std::string& type, const std::string& name) {
    for (const Browsed& service : browse(type)) {
        if (service.name == name) {
            return service;
        }
    }
    return std::nullopt;
}

// A name of its own for each test run, whose 63rd and 64th bytes are one character.
std::string serviceNameFor(const std::string& test) {
    std::string name = "Vantorel " + test + " " + std::to_string(getpid()) + " ";
    // Fills or cuts the name to exactly 62 bytes. The two bytes of "é" then fall on positions 63
    // and 64, across the 63-byte limit of a DNS label, so a plain cut at 63 would leave half a
    // character.
    name.resize(62, 'x');
    return name + "\u00e9tail";
}

class AvahiServerTest : public ServerTest {
  protected:
    void SetUp() override {
        environment.advertiser = std::make_shared<AvahiAdvertiser>();
        configuration.advertise = true;
    }
};

TEST_F(AvahiServerTest, TheAdvertisedServiceIsFoundAndGoneAfterStop) {
    VANTOREL_REQUIRE_SERVICE("mdns");
    configuration.serviceName = serviceNameFor("advertised");
    // The character that does not fit must be dropped whole, which leaves the first 62 bytes as
    // the advertised name.
    const std::string advertised = configuration.serviceName.substr(0, 62);
    makeServer();
    const std::uint16_t port = start();

    std::optional<Browsed> found;
    // The assignment inside the condition keeps the record that ended the wait for the checks
    // below.
    ASSERT_TRUE(eventually([&] { return (found = find("_zozazodo._tcp", advertised)).has_value(); }, 15s));
    EXPECT_EQ(found->type, "_zozazodo._tcp");
    EXPECT_EQ(found->port, port);
    // The quotes are part of the search, so "v=10" would not pass for "v=1".
    EXPECT_NE(found->txt.find("\"v=1\""), std::string::npos) << found->txt;
    EXPECT_NE(found->txt.find("\"id=" + server->identity().computerId() + "\""), std::string::npos)
        << found->txt;
    EXPECT_TRUE(events.of<ReceiverEvent::AdvertisingFailed>().empty());

    server->stop();
    EXPECT_TRUE(eventually([&] { return !find("_zozazodo._tcp", advertised); }, 15s));
}

TEST(AvahiAdvertiser, ASecondServiceOfTheSameNameTakesTheAlternativeName) {
    VANTOREL_REQUIRE_SERVICE("mdns");
    const std::string name = "Vantorel collision " + std::to_string(getpid());
    const std::string type = "_vantorel-test._tcp";
    AvahiAdvertiser advertiser;
    std::vector<std::string> failures;
    const auto failed = [&](const ServiceAdvertiser::Failure& failure) { failures.push_back(failure.text); };
    auto first = advertiser.publish({name, type, 1111, {{"v", "1"}}, false}, failed);
    // The first service has to be visible before the second is published; this settles which of
    // the two keeps the name.
    ASSERT_TRUE(eventually([&] { return find(type, name).has_value(); }, 15s));
    auto second = advertiser.publish({name, type, 2222, {{"v", "1"}}, false}, failed);
    std::optional<Browsed> alternative;
    ASSERT_TRUE(eventually([&] { return (alternative = find(type, name + " #2")).has_value(); }, 15s));
    // The ports tell the two apart: 2222 must have moved to the " #2" name while 1111 stays under
    // the original one.
    EXPECT_EQ(alternative->port, 2222);
    EXPECT_EQ(find(type, name)->port, 1111);
    EXPECT_TRUE(failures.empty());
    // Letting go of both handles must withdraw the services, until nothing of this test's own type
    // is listed.
    second.reset();
    first.reset();
    EXPECT_TRUE(eventually([&] { return browse(type).empty(); }, 15s));
}

// The server of one test, outside GoogleTest's own fixtures.
struct Harness : AvahiServerTest {
    // GoogleTest does not run this object, so the constructor does the set-up itself.
    Harness() { SetUp(); }
    using ServerTest::configuration;
    using ServerTest::events;
    using ServerTest::makeServer;
    using ServerTest::server;
    using ServerTest::start;
    // Needed only because TestBody is pure virtual in the GoogleTest base class.
    void TestBody() override {}
};

// Exits 0 when a server whose advertiser finds no daemon still starts and reports the failure.
[[noreturn]] void startWithoutDaemon() {
    // libdbus reads the bus address once per process: this runs in a fresh one.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/vantorel-no-bus", 1);
    // Failure is the default; only the full set of conditions below turns it into 0.
    int status = 1;
    {
        // The inner scope destroys the server before std::exit, which does not run the destructors
        // of local objects.
        Harness harness;
        harness.configuration.serviceName = "Vantorel without daemon";
        harness.makeServer();
        const std::uint16_t port = harness.start();
        const bool reported = harness.events.waitFor<ReceiverEvent::AdvertisingFailed>();
        // reported is tested before the events are indexed, so element 0 exists by then. The
        // failure must also carry a reason and not be marked as denied.
        if (port != 0 && harness.server->isRunning() && reported &&
            !harness.events.of<ReceiverEvent::AdvertisingFailed>()[0].denied &&
            !harness.events.of<ReceiverEvent::AdvertisingFailed>()[0].reason.empty()) {
            status = 0;
        } else {
            std::fprintf(stderr, "port %u, running %d, failure reported %d\n", port,
                         harness.server->isRunning(), reported);
        }
    }
    std::exit(status);
}

TEST(AvahiAdvertiserDeathTest, WithoutADaemonTheServerStartsAndReportsTheFailure) {
    // The threadsafe style starts the test program again for the child, which gives libdbus the
    // fresh process it needs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startWithoutDaemon(), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace vantorel::servertest
