// A native Wayland Qt window for the tests to type into: a text editor that keeps Tab and Enter
// as characters, and a password field; its accessibility is on, so it shows itself on the
// accessibility bus as an app's window does. Run it with the Wayland session's environment
// (WaylandTarget in tests/support starts it so).
//
//   wayland-target-window [--app-id ID] [--title TITLE] [--keys FILE]
//
// It prints "ready PID" once the compositor gave it the keyboard ("not active" and exit 1 when
// that does not happen within 10 s), then answers one line per command read from stdin:
//   focus text | focus password   moves the keyboard focus to that field  -> "focused"
//   activate                      asks the compositor for the focus       -> "active=0|1"
//   active                        whether the window has the keyboard     -> "active=0|1"
//   clear                         empties both fields                     -> "cleared"
//   text                          what the text editor holds              -> "text=T"
//   password                      what the password field holds           -> "password=T"
//   freeze MS                     answers, then hears nothing for MS ms    -> "frozen"
//   freeze-when-active MS         the next time the window gets the keyboard, once it has
//                                 told the accessibility bus, it hears nothing for MS ms
//                                                                           -> "armed"
// and exits when stdin closes. T is escaped: "\\" for a backslash, "\n", "\t", "\r",
// "\xHH" for other control bytes, UTF-8 otherwise. With --keys, every key press that reaches
// the window adds a line "NANOSECONDS KEY" to FILE (the monotonic clock, as `vantorel-phone
// send --times` reads it; KEY is Qt's key code in hex): a file, so that a reader that lags never
// holds the window up.
// --app-id sets the Wayland app id (the desktop-file id) the compositor sees.
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <thread>

#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <utility>

namespace {

long long monotonicNanoseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

std::string escaped(const QString& text) {
    std::string out;
    for (const char c : text.toStdString()) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Stamps key presses as they arrive, before any widget handles them.
class KeyStamper : public QObject {
  public:
    explicit KeyStamper(int file) : file_(file) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && watched == QApplication::focusWidget()) {
            const long long at = monotonicNanoseconds();
            const auto* key = static_cast<QKeyEvent*>(event);
            char line[64];
            const int length =
                std::snprintf(line, sizeof line, "%lld %x\n", at, static_cast<unsigned>(key->key()));
            (void)!::write(file_, line, static_cast<std::size_t>(length));
        }
        return false;
    }

  private:
    int file_;
};

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "wayland");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    qputenv("QT_ACCESSIBILITY", "1");
    QApplication application(argc, argv);

    QString title = QStringLiteral("Wayland target");
    QString keysFile;
    const QStringList arguments = QApplication::arguments();
    for (int i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--keys") && i + 1 < arguments.size()) {
            keysFile = arguments[++i];
        } else if (arguments[i] == QLatin1String("--title") && i + 1 < arguments.size()) {
            title = arguments[++i];
        } else if (arguments[i] == QLatin1String("--app-id") && i + 1 < arguments.size()) {
            QGuiApplication::setDesktopFileName(arguments[++i]);
        } else {
            std::fprintf(stderr, "wayland-target-window: unknown argument %s\n", qPrintable(arguments[i]));
            return 2;
        }
    }

    std::unique_ptr<KeyStamper> stamper;
    if (!keysFile.isEmpty()) {
        const int file =
            ::open(keysFile.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (file < 0) {
            std::fprintf(stderr, "wayland-target-window: cannot open %s\n", qPrintable(keysFile));
            return 2;
        }
        stamper = std::make_unique<KeyStamper>(file);
        application.installEventFilter(stamper.get());
    }

    QWidget window;
    window.setWindowTitle(title);
    window.resize(600, 300);
    auto* layout = new QVBoxLayout(&window);
    auto* text = new QPlainTextEdit(&window);
    text->setTabChangesFocus(false);
    auto* password = new QLineEdit(&window);
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(text);
    layout->addWidget(password);
    window.show();
    text->setFocus();

    const auto waitForActive = [&](int milliseconds) {
        QElapsedTimer waited;
        waited.start();
        while (!window.isActiveWindow() && waited.elapsed() < milliseconds) {
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return window.isActiveWindow();
    };
    if (!waitForActive(10000)) {
        say("not active");
        return 1;
    }
    say("ready " + std::to_string(getpid()));

    // An app busy right after it came to the front (drawing what it shows now, say): what the
    // activation sends is on its way before the app goes deaf.
    int freezeWhenActive = 0;
    QObject::connect(&application, &QGuiApplication::focusWindowChanged, [&](QWindow* focused) {
        if (focused && freezeWhenActive > 0) {
            const int milliseconds = std::exchange(freezeWhenActive, 0);
            QTimer::singleShot(
                0, [milliseconds] { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); });
        }
    });

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            application.quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            const std::string command = pending.substr(0, end);
            pending.erase(0, end + 1);
            if (command == "focus text") {
                text->setFocus();
                say("focused");
            } else if (command == "focus password") {
                password->setFocus();
                say("focused");
            } else if (command == "activate") {
                window.raise();
                window.activateWindow();
                say(std::string("active=") + (waitForActive(3000) ? "1" : "0"));
            } else if (command.rfind("freeze ", 0) == 0) {
                // A busy app: it hears nothing, neither the compositor nor the accessibility
                // bus, for that many milliseconds.
                say("frozen");
                std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(command.substr(7))));
            } else if (command.rfind("freeze-when-active ", 0) == 0) {
                freezeWhenActive = std::stoi(command.substr(19));
                say("armed");
            } else if (command == "active") {
                say(std::string("active=") + (window.isActiveWindow() ? "1" : "0"));
            } else if (command == "clear") {
                text->clear();
                password->clear();
                say("cleared");
            } else if (command == "text") {
                say("text=" + escaped(text->toPlainText()));
            } else if (command == "password") {
                say("password=" + escaped(password->text()));
            } else {
                say("unknown command");
            }
        }
    });
    return application.exec();
}
