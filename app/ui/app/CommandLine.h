#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vantorel {

// The program's own options, all answered before Qt opens the display: a packager's
// `vantorel --version` works without one, and a mistyped option is told in one line instead of
// Qt aborting for want of a display. Qt's own options (-platform, -display, -style...) pass
// through to it; `--` ends the options, and the program takes no other arguments.
class CommandLine {
  public:
    enum class Request { run, help, version };

    CommandLine() = delete;

    // Looks at the raw arguments (the program's name first); the first of help or version wins.
    static Request request(const QStringList& arguments);
    // One line naming what is not understood, else empty.
    static QString refusal(const QStringList& arguments);
    // The value of Qt's option `name` (given as -name VALUE or --name VALUE), the last one
    // given; none when it is not there.
    static std::optional<QString> qtValue(const QStringList& arguments, const QString& name);

    static QString usage();
    static QString version(const QString& number);
};

} // namespace vantorel
