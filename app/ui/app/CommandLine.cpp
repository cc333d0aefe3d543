/*
 * Sorts the raw arguments into the program's own options, Qt's options and mistakes, without
 * changing the list. One classifier decides whether a Qt option stands alone or takes the next
 * argument, and both the refusal check and the value lookup step over arguments by its answer.
 * Help and version are found by a separate scan that stops at the first match or at a bare double
 * dash. Index 0, the program's name, is skipped throughout.
 */
#include "app/ui/app/CommandLine.h"

namespace vantorel {
namespace {

bool isHelp(const QString& argument) {
    return argument == QLatin1String("-h") || argument == QLatin1String("--help") ||
           argument == QLatin1String("-help");
}

bool isVersion(const QString& argument) {
    return argument == QLatin1String("-v") || argument == QLatin1String("--version") ||
           argument == QLatin1String("-version");
}

enum class QtOption { none, flag, withValue };

// The options QApplication and the X11 platform take out of the arguments themselves, with one
// dash or two.
QtOption qtOption(const QString& argument) {
    static const QStringList withValue = {
        QStringLiteral("platform"),
        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"),
        QStringLiteral("geometry"),
        QStringLiteral("qwindowtitle"),
        QStringLiteral("title"),
        QStringLiteral("qwindowicon"),
        QStringLiteral("icon"),
        QStringLiteral("session"),
        QStringLiteral("display"),
        QStringLiteral("name"),
        QStringLiteral("visual"),
        QStringLiteral("style"),
        QStringLiteral("stylesheet"),
    };
    static const QStringList flags = {
        QStringLiteral("reverse"),     QStringLiteral("testability"), QStringLiteral("sync"),
        QStringLiteral("widgetcount"), QStringLiteral("nograb"),      QStringLiteral("dograb"),
    };
    // These carry their value after the equals sign, so they count as flags: for -style=fusion the
    // next argument must not be swallowed as a value.
    static const QStringList joined = {QStringLiteral("style="), QStringLiteral("stylesheet="),
                                       QStringLiteral("qmljsdebugger=")};
    // Both -platform and --platform become "platform", so the lists hold each name once, without
    // dashes.
    const QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    if (withValue.contains(name)) {
        return QtOption::withValue;
    }
    if (flags.contains(name)) {
        return QtOption::flag;
    }
    for (const QString& prefix : joined) {
        if (name.startsWith(prefix)) {
            return QtOption::flag;
        }
    }
    return QtOption::none;
}

} // namespace

CommandLine::Request CommandLine::request(const QStringList& arguments) {
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        if (argument == QLatin1String("--")) {
            break;
        }
        if (isHelp(argument)) {
            return Request::help;
        }
        if (isVersion(argument)) {
            return Request::version;
        }
    }
    return Request::run;
}

QString CommandLine::refusal(const QStringList& arguments) {
    // The argument is put into the inner text first and the result into the outer one, so an
    // argument that itself contains %1 is printed as typed.
    const auto refuse = [](const char* what, const QString& argument) {
        return QStringLiteral("vantorel: %1 (vantorel --help lists the options)")
            .arg(QString::fromLatin1(what).arg(argument));
    };
    bool optionsEnded = false;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        // Checked before anything else, so after one bare double dash even a second one is
        // refused, while a double dash in last place passes.
        if (optionsEnded) {
            return refuse("unexpected argument '%1'", argument);
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (isHelp(argument) || isVersion(argument)) {
            continue;
        }
        // A lone dash names no option, so it is reported as an unexpected argument.
        if (!argument.startsWith(QLatin1Char('-')) || argument.size() == 1) {
            return refuse("unexpected argument '%1'", argument);
        }
        switch (qtOption(argument)) {
        case QtOption::flag:
            continue;
        case QtOption::withValue:
            // Steps onto the value so that it is not judged as an option itself. With only
            // "vantorel -platform", the index goes from 1 to 2, which equals the size, and the
            // missing value is reported.
            if (++index == arguments.size()) {
                return refuse("option '%1' needs a value", argument);
            }
            continue;
        case QtOption::none:
            break;
        }
        return refuse("unknown option '%1'", argument);
    }
    return {};
}

std::optional<QString> CommandLine::qtValue(const QStringList& arguments, const QString& name) {
    std::optional<QString> value;
    // Stops one short of the end, so the value read at index + 1 always exists; an option in last
    // place yields nothing.
    for (qsizetype index = 1; index + 1 < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        if (argument == QLatin1String("--")) {
            break;
        }
        if (qtOption(argument) == QtOption::withValue) {
            if (argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1) == name) {
                value = arguments[index + 1];
            }
            // Skips the value even when another name was asked for: in "-title -display -display
            // :1" the first -display is the title, and the display is :1.
            ++index;
        }
    }
    return value;
}

QString CommandLine::usage() {
    return QStringLiteral("Usage: vantorel [options]\n"
                          "Types the barcodes you scan with your phone into the app in front.\n"
                          "\n"
                          "Options:\n"
                          "  -h, --help     Show this help and exit.\n"
                          "  -v, --version  Show the version and exit.\n"
                          "\n"
                          "Qt's own options, such as -platform and -display, work as usual.\n");
}

QString CommandLine::version(const QString& number) {
    return QStringLiteral("vantorel %1\n").arg(number);
}

} // namespace vantorel
