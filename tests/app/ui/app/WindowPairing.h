#pragma once

// The real app's windows driven from outside on the test X server, as a user's clicks and keys
// would (xdotool, xclip), and a phone (the command-line one) paired through them.

#include "support/PhoneProcess.h"

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace vantorel::testing {

// Turns this test's own event loop while waiting, so a window of the test takes typed keys.
inline bool settleUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return condition();
}

inline void settle(std::chrono::milliseconds duration) {
    settleUntil([] { return false; }, duration);
}

// Standard output of a desktop tool (xdotool, xclip); empty when it failed.
inline QString runTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    return process.exitCode() == 0 ? QString::fromUtf8(process.readAllStandardOutput()) : QString();
}

// The one visible window with exactly this title, or 0.
inline unsigned long windowNamed(const QString& title) {
    const QStringList found = runTool("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"})
                                  .split('\n', Qt::SkipEmptyParts);
    return found.size() == 1 ? found.front().toULong() : 0;
}

struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

inline WindowGeometry geometryOf(unsigned long window) {
    std::map<QString, int> values;
    for (const QString& line : runTool("xdotool", {"getwindowgeometry", "--shell", QString::number(window)})
                                   .split('\n', Qt::SkipEmptyParts)) {
        const QStringList pair = line.split('=');
        if (pair.size() == 2) {
            values[pair[0]] = pair[1].toInt();
        }
    }
    return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

// Without --sync: it waits for a motion that never comes when the pointer is there already (a
// test before left it on the same button), and the click was never made. The server takes the
// move before the click either way.
inline void clickAt(int x, int y) {
    runTool("xdotool", {"mousemove", QString::number(x), QString::number(y), "click", "1"});
}

// The keyboard focus, as a click on the window would give it; no window manager runs here.
inline void focusWindow(unsigned long window) {
    runTool("xdotool", {"windowfocus", QString::number(window)});
}

// Waits for the one visible window with this title and gives it the keyboard focus; 0 when
// none showed.
inline unsigned long focusWindowNamed(const QString& title) {
    unsigned long window = 0;
    if (!settleUntil([&] { return (window = windowNamed(title)) != 0; })) {
        return 0;
    }
    focusWindow(window);
    settle(std::chrono::milliseconds(300));
    return window;
}

// The link Copy Link puts on the clipboard, clicked on the open pairing sheet; empty when none.
inline std::string copiedPairingLink() {
    std::string link;
    settleUntil([&] {
        const unsigned long sheet = windowNamed("Pair iPhone");
        if (sheet == 0) {
            return false;
        }
        // Copy Link leads the sheet's footer row.
        const WindowGeometry at = geometryOf(sheet);
        clickAt(at.x + 24 + 20, at.y + at.height - 28);
        settle(std::chrono::milliseconds(200));
        link = runTool("xclip", {"-o", "-selection", "clipboard"}).trimmed().toStdString();
        return link.starts_with("vantorel:");
    });
    return link;
}

// Pairs a phone kept in `phoneFolder` with the running app, through its windows: Pair iPhone…
// from its menu, Copy Link on the sheet, the phone's code typed into the approval window and
// Allow clicked. The phone's "paired ..." line, or none (with `why`) when a step failed.
inline std::optional<std::string> pairThroughWindows(const std::filesystem::path& phoneFolder,
                                                     std::string& why) {
    const PhoneProcess::Pump pump = [] { QCoreApplication::processEvents(); };
    if (focusWindowNamed("Vantorel") == 0) {
        why = "no main window";
        return std::nullopt;
    }
    runTool("xdotool", {"key", "ctrl+n"});
    const std::string link = copiedPairingLink();
    if (!link.starts_with("vantorel:")) {
        why = "the clipboard held: " + link;
        return std::nullopt;
    }
    PhoneProcess pairing = PhoneProcess::pair(phoneFolder, "127.0.0.1", link);
    const std::optional<std::string> code = pairing.readCode(std::chrono::seconds(20), pump);
    if (!code) {
        why = "the phone showed no code: " + pairing.wait().err;
        return std::nullopt;
    }
    const unsigned long approval = focusWindowNamed("Allow iPhone");
    if (approval == 0) {
        why = "no approval window";
        return std::nullopt;
    }
    runTool("xdotool", {"type", "--delay", "30", QString::fromStdString(*code)});
    settle(std::chrono::milliseconds(300));
    // Allow closes the footer on the right.
    const WindowGeometry at = geometryOf(approval);
    clickAt(at.x + at.width - 24 - 40, at.y + at.height - 24 - 16);
    PhoneProcess::Ended paired = pairing.wait(std::chrono::seconds(20), pump);
    if (paired.status != 0 || paired.out.size() != 1) {
        why = "pairing failed: " + paired.err;
        return std::nullopt;
    }
    return paired.out[0];
}

} // namespace vantorel::testing
