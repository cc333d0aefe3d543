// A Qt window with a plain field and a password field, its accessibility on, as an app's login
// form shows itself on the accessibility bus. It prints "ready PID" once its window is active,
// then answers one line per command read from stdin:
//   focus plain | focus password   moves the keyboard focus there    -> "focused"
//   text                           what each field holds             -> "plain=TEXT password=TEXT"
// and exits when stdin closes.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    qputenv("QT_ACCESSIBILITY", "1");
    QApplication application(argc, argv);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Sign in"));
    auto* layout = new QVBoxLayout(&window);
    auto* plain = new QLineEdit(&window);
    auto* password = new QLineEdit(&window);
    password->setEchoMode(QLineEdit::Password);
    layout->addWidget(plain);
    layout->addWidget(password);
    window.show();
    window.activateWindow();
    QElapsedTimer waited;
    waited.start();
    while (!window.isActiveWindow() && waited.elapsed() < 10000) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    if (!window.isActiveWindow()) {
        std::printf("not active\n");
        return 1;
    }
    plain->setFocus();
    std::printf("ready %d\n", static_cast<int>(getpid()));
    std::fflush(stdout);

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
            if (command == "focus plain" || command == "focus password") {
                (command == "focus plain" ? plain : password)->setFocus();
                std::printf("focused\n");
            } else if (command == "text") {
                std::printf("plain=%s password=%s\n", plain->text().toStdString().c_str(),
                            password->text().toStdString().c_str());
            } else {
                std::printf("unknown command\n");
            }
            std::fflush(stdout);
        }
    });
    return application.exec();
}
