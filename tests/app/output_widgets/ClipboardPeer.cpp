/*
 * Plays the other side of the X11 clipboard: child processes that own it with chosen contents, and
 * xclip calls that read what it offers. A ClipboardOwner starts either xclip or this same test
 * program, whose arguments serveClipboard decodes before it answers requests in a plain Xlib loop.
 * Starting a child doesn't mean that it owns the clipboard yet, so callers go through
 * waitUntilOwning before they rely on it. The waits for clipboard changes keep the Qt event loop
 * turning, because the app under test may itself have to answer.
 */
#include "ClipboardPeer.h"

#include "X11TestClient.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vantorel::testing {
namespace {

constexpr int processTimeoutMs = 10000;

// Runs xclip while the Qt loop goes on: the clipboard it reads may be ours.
std::optional<QByteArray> runXclip(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xclip"), arguments);
    if (!process.waitForStarted(processTimeoutMs)) {
        return std::nullopt;
    }
    process.closeWriteChannel();
    (void)QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, processTimeoutMs);
    // The state decides, not the result of the wait. A child that hangs is killed and reaped here,
    // so that the QProcess isn't destroyed while it still runs.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    // A failed read gives no value, which keeps it apart from a successful read of zero bytes.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        return std::nullopt;
    }
    return process.readAllStandardOutput();
}

} // namespace

std::unique_ptr<ClipboardOwner> ClipboardOwner::xclip(const QString& target, const QByteArray& bytes) {
    std::unique_ptr<ClipboardOwner> owner(new ClipboardOwner());
    // -quiet keeps xclip in the foreground, so it stays our child and is stopped with us.
    owner->process_.start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-t", target, "-i"});
    owner->process_.waitForStarted(processTimeoutMs);
    // xclip takes its data from standard input up to the end, so the channel must be closed after
    // the write. Qt closes it only once the buffered bytes are out.
    owner->process_.write(bytes);
    owner->process_.closeWriteChannel();
    return owner;
}

std::unique_ptr<ClipboardOwner> ClipboardOwner::withTargets(const Formats& formats) {
    std::unique_ptr<ClipboardOwner> owner(new ClipboardOwner());
    QStringList arguments{QStringLiteral("--own-clipboard")};
    // Hex, because a program argument ends at its first zero byte and can't hold arbitrary data:
    // the bytes 00 FF travel as "00ff". Each format adds a target and its data, the pairs that
    // serveClipboard reads from argv[2] on.
    for (const auto& [target, bytes] : formats) {
        arguments << target << QString::fromLatin1(bytes.toHex());
    }
    owner->process_.start(QCoreApplication::applicationFilePath(), arguments);
    owner->process_.waitForStarted(processTimeoutMs);
    return owner;
}

// Recording starts here, before either factory starts its child, so the change that the child
// causes can't be missed.
ClipboardOwner::ClipboardOwner() : changed_(QGuiApplication::clipboard(), &QClipboard::dataChanged) {}

// A child may have ended by itself, as serveClipboard does when another client takes the
// clipboard. Otherwise it is killed and waited for, which also gives up its ownership.
ClipboardOwner::~ClipboardOwner() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(processTimeoutMs);
    }
}

bool ClipboardOwner::waitUntilOwning() {
    X11TestClient x11;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Another client owns it once the server says so; the app has seen it once Qt told it (its
    // list of the owner's formats is fresh from then on).
    return QTest::qWaitFor(
        [&] {
            return process_.state() == QProcess::Running && x11.selectionOwner("CLIPBOARD") != 0 &&
                   !clipboard->ownsClipboard() && !changed_.isEmpty();
        },
        processTimeoutMs);
}

std::optional<QByteArray> readClipboard(const QString& target) {
    return runXclip({"-o", "-selection", "clipboard", "-t", target});
}

QStringList clipboardTargets() {
    const std::optional<QByteArray> listed = readClipboard(QStringLiteral("TARGETS"));
    // A failed read and a clipboard without an owner both end up as an empty list.
    if (!listed) {
        return {};
    }
    return QString::fromUtf8(*listed).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool clipboardIsEmpty() {
    X11TestClient x11;
    return x11.selectionOwner("CLIPBOARD") == 0;
}

void emptyClipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only our own contents can be cleared from here. If another client owns the clipboard, its
    // ClipboardOwner has to be gone first, or the wait runs to its timeout and returns without
    // reporting it.
    if (clipboard->ownsClipboard()) {
        clipboard->clear();
    }
    (void)QTest::qWaitFor(clipboardIsEmpty, processTimeoutMs);
}

int serveClipboard(int argc, char** argv) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return 2;
    }
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom targetsAtom = XInternAtom(display, "TARGETS", False);
    std::map<Atom, std::string> served;
    std::vector<Atom> targets{targetsAtom};
    // Arguments come in pairs after the mode switch in argv[1], and a last one without a partner
    // is ignored.
    for (int i = 2; i + 1 < argc; i += 2) {
        const Atom target = XInternAtom(display, argv[i], False);
        served[target] = QByteArray::fromHex(argv[i + 1]).toStdString();
        targets.push_back(target);
    }
    // The window is never shown. X needs one as the selection's owner and as the place to send
    // requests.
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    XSync(display, False);

    while (true) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionClear) {
            break;
        }
        if (event.type != SelectionRequest) {
            continue;
        }
        const XSelectionRequestEvent& request = event.xselectionrequest;
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.display = display;
        reply.requestor = request.requestor;
        reply.selection = request.selection;
        reply.target = request.target;
        reply.time = request.time;
        // Old-style requestors leave the property as None, and the convention is to use the
        // target's atom as the property name for them.
        reply.property = request.property != None ? request.property : request.target;
        if (request.target == targetsAtom) {
            // Xlib expects 32-bit format data as an array of longs, which is what Atom is, so the
            // vector can be passed as it stands.
            XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets.data()),
                            static_cast<int>(targets.size()));
        } else if (const auto found = served.find(request.target); found != served.end()) {
            XChangeProperty(display, request.requestor, reply.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(found->second.data()),
                            static_cast<int>(found->second.size()));
        } else {
            // A property of None tells the requestor that this target is refused, so it doesn't
            // wait for data.
            reply.property = None;
        }
        // Sent after the property is written, since the requestor reads it as soon as this event
        // arrives.
        XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
        XFlush(display);
    }
    XCloseDisplay(display);
    return 0;
}

} // namespace vantorel::testing
