#pragma once

#include <QString>
#include <QStringList>

namespace vantorel {

// The program's own options. Help and version are answered before Qt opens the display, so a
// packager's `vantorel --version` works without one; anything still left once Qt has taken its
// own options (-platform, -display, -style...) is refused.
class CommandLine {
  public:
    enum class Request { run, help, version };

    CommandLine() = delete;

    // Looks at the raw arguments (the program's name first); the first of help or version wins.
    static Request request(const QStringList& arguments);
    // After QApplication took Qt's options: one line naming what is not understood, else empty.
    static QString refusal(const QStringList& arguments);

    static QString usage();
    static QString version(const QString& number);
};

} // namespace vantorel
