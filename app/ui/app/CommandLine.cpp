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
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        if (isHelp(argument) || isVersion(argument)) {
            continue;
        }
        const QString what = argument.startsWith(QLatin1Char('-')) && argument.size() > 1
                                 ? QStringLiteral("unknown option")
                                 : QStringLiteral("unexpected argument");
        return QStringLiteral("vantorel: %1 '%2' (vantorel --help lists the options)").arg(what, argument);
    }
    return {};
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
