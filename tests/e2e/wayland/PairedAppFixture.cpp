#include "PairedAppFixture.h"

#include "app/runtime/QSettingsBackingStore.h"
#include "app/runtime/SettingsStore.h"
#include "app/ui/app/WindowPairing.h"

#include <QCoreApplication>

#include <csignal>

namespace vantorel::testing {

void PairedAppFixture::TearDown() {
    stopApp();
}

void PairedAppFixture::pairOnX11() {
    ASSERT_TRUE(sandbox.start(app));
    std::string why;
    ASSERT_TRUE(pairThroughWindows(phoneFolder(), why)) << why;
    stopApp();
}

void PairedAppFixture::changeSettings(const std::function<void(AppSettings&)>& change) {
    const SettingsStore store(std::make_shared<QSettingsBackingStore>(settingsFile()));
    AppSettings settings = store.load();
    change(settings);
    store.save(settings);
}

PhoneProcess::Pump PairedAppFixture::pump() const {
    return [] { QCoreApplication::processEvents(); };
}

std::filesystem::path PairedAppFixture::settingsFile() const {
    return sandbox.folder.path() / "config" / AppSandbox::appFolder / "settings.json";
}

std::filesystem::path PairedAppFixture::phoneFolder() const {
    return sandbox.folder.path() / "phone";
}

// Asks with SIGTERM and waits up to 20 seconds before killing. Does nothing when the app is not
// running, so TearDown() may follow a test's own stop.
void PairedAppFixture::stopApp() {
    if (app.state() == QProcess::NotRunning) {
        return;
    }
    ::kill(static_cast<pid_t>(app.processId()), SIGTERM);
    if (!app.waitForFinished(20000)) {
        app.kill();
        app.waitForFinished(5000);
    }
}

std::vector<std::string> PairedAppFixture::send(const std::vector<std::string>& codes,
                                                const std::vector<std::string>& options) {
    PhoneProcess::Ended sent = PhoneProcess::send(phoneFolder(), "127.0.0.1", codes, options).wait(sendLimit_, pump());
    // Not fatal: the lines that did arrive are still returned, so callers must check how many
    // there are.
    EXPECT_EQ(sent.status, 0) << sent.err;
    return sent.out;
}

std::string PairedAppFixture::sendUntilTyped(const std::string& code, std::string& answers,
                                             std::chrono::milliseconds limit) {
    std::string last;
    settleUntil(
        [&] {
            const std::vector<std::string> lines = send({code});
            // Anything but exactly one line counts as no answer, and the code is sent again.
            last = lines.size() == 1 ? lines[0] : std::string();
            answers += (last.empty() ? std::string("(none)") : last) + "\n";
            return startsWith(last, code + "\ttyped") || last.find("\tinterrupted after ") != std::string::npos;
        },
        limit);
    return last;
}

bool startsWith(const std::string& line, const std::string& prefix) {
    // Searching backwards from position 0 can match only at the start, so the rest of the line is
    // never scanned.
    return line.rfind(prefix, 0) == 0;
}

} // namespace vantorel::testing
