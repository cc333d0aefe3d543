// The yardstick for the app's start: a Qt Widgets program that shows an empty main window.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Vantorel");
    window.resize(1060, 720);
    window.show();
    return QApplication::exec();
}
