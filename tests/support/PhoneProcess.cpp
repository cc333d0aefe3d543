/*
 * Turns calls for the phone's commands into argument lists, puts the program's path in front and
 * starts the process, whose pipes, time limits and end the ChildProcess member looks after. In a
 * build without VANTOREL_PHONE, starting one throws before any process exists. A test reads lines
 * while the phone runs, then calls wait() for the status and whatever was not read.
 */
#include "support/PhoneProcess.h"

#include <stdexcept>
#include <utility>

namespace vantorel::testing {
namespace {

std::vector<std::string> withProgram(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), PhoneProcess::executable().string());
    return arguments;
}

} // namespace

std::filesystem::path PhoneProcess::executable() {
#ifdef VANTOREL_PHONE
    return VANTOREL_PHONE;
#else
    throw std::runtime_error("this build has no vantorel-phone");
#endif
}

PhoneProcess::PhoneProcess(std::vector<std::string> arguments) : process_(withProgram(std::move(arguments))) {
    // A phone that could not be started fails here, so an object that exists had a process to
    // begin with.
    if (process_.pid() <= 0) {
        throw std::runtime_error("vantorel-phone did not start");
    }
}

PhoneProcess PhoneProcess::pair(const std::filesystem::path& folder, const std::string& address,
                                const std::string& link, const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"--folder", folder.string(), "pair", "--address", address};
    // With the options {"--wait", "3"} the command ends in: --address ADDRESS --wait 3 LINK.
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(link);
    return PhoneProcess(std::move(arguments));
}

PhoneProcess PhoneProcess::send(const std::filesystem::path& folder, const std::string& address,
                                const std::vector<std::string>& codes,
                                const std::vector<std::string>& options) {
    std::vector<std::string> arguments{"--folder", folder.string(), "send", "--address", address};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), codes.begin(), codes.end());
    return PhoneProcess(std::move(arguments));
}

std::optional<std::string> PhoneProcess::readLine(std::chrono::milliseconds limit, const Pump& pump) {
    return process_.readLine(limit, pump);
}

std::optional<std::string> PhoneProcess::readCode(std::chrono::milliseconds limit, const Pump& pump) {
    const std::optional<std::string> line = readLine(limit, pump);
    constexpr std::string_view prefix = "code ";
    // The line is taken even when it is another one, so a later read does not see it again; "code
    // 123456" gives "123456".
    if (!line || !line->starts_with(prefix)) {
        return std::nullopt;
    }
    return line->substr(prefix.size());
}

PhoneProcess::Ended PhoneProcess::wait(std::chrono::milliseconds limit, const Pump& pump) {
    Ended ended;
    ended.status = process_.wait(limit, pump);
    // Taken only after the wait, as the phone may go on writing until it ends.
    ended.out = process_.takeOutLines();
    ended.err = process_.takeErrors();
    return ended;
}

} // namespace vantorel::testing
