/*
 * Decides from the environment whether a test may run, and gives tests a scratch folder that
 * cleans up after itself. checkService() looks a service up in the list the runner exports; a
 * missing one becomes a skip, or a failure when isContinuousIntegration() says so, with a reason
 * put together for the test's output. TemporaryDirectory makes its folder in the constructor and
 * removes it in the destructor.
 */
#include "support/TestServices.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <stdlib.h>

namespace vantorel::testing {
namespace {

std::string_view trimmed(std::string_view text) {
    // std::isspace is undefined for negative values, which a plain char may hold, hence the cast.
    const auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Compares whole entries: "x11, secrets" is cut into "x11" and " secrets", and the second matches
// once trimmed, but "x1" matches neither.
bool listContains(std::string_view list, std::string_view service) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        if (trimmed(list.substr(0, comma)) == service) {
            return true;
        }
        // The last entry has no comma. Going on would add 1 to npos, which wraps to 0, and the
        // loop would never end.
        if (comma == std::string_view::npos) {
            break;
        }
        list.remove_prefix(comma + 1);
    }
    return false;
}

} // namespace

bool isContinuousIntegration() {
    const char* value = std::getenv("CI");
    if (value == nullptr) {
        return false;
    }
    std::string lower(value);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The same values tests/with-services takes for CI.
    return lower == "true" || lower == "1" || lower == "yes";
}

ServiceCheck checkService(std::string_view service) {
    const char* running = std::getenv("VANTOREL_TEST_SERVICES");
    // The default ServiceCheck means run, with no reason.
    if (running != nullptr && listContains(running, service)) {
        return {};
    }
    std::string reason = "needs the " + std::string(service) + " service, ";
    // Unset means the runner was not used; set but empty means it ran and nothing came up, which
    // gets the other message.
    if (running == nullptr) {
        reason += "but the tests were not started by tests/with-services (use make test)";
    } else {
        reason += "which tests/with-services did not bring up (up: \"" + std::string(running) +
                  "\"; its warning says why)";
        if (service == "wayland") {
            reason += "; it starts only when asked for with VANTOREL_WAYLAND=1";
        }
    }
    if (isContinuousIntegration()) {
        return {ServiceCheck::Outcome::fail, reason + "; under CI a missing service is a failure"};
    }
    return {ServiceCheck::Outcome::skip, reason};
}

TemporaryDirectory::TemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vantorel-test.XXXXXX";
    // mkdtemp writes the final name over the X's, so it needs a writable buffer with its ending
    // null; pattern stays whole for the error message.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    }
    path_ = buffer.data();
}

TemporaryDirectory::~TemporaryDirectory() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // Folders a test made read-only would keep their entries; open them up first.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    std::error_code walking;
    // A folder is visited before its entries, so it is opened up before increment() goes into it.
    // An error ends the walk, and remove_all still tries.
    for (auto it = fs::recursive_directory_iterator(path_, walking); !walking && it != fs::end(it);
         it.increment(walking)) {
        // is_directory follows links, so without the first test a link to a folder elsewhere would
        // get that folder's permissions changed.
        if (!it->is_symlink(ignored) && it->is_directory(ignored)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(path_, ignored);
}

} // namespace vantorel::testing
