#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace vantorel::testing {

// What a test does about a real service it needs. tests/with-services starts the services and
// lists those that came up in VANTOREL_TEST_SERVICES ("x11", "secrets", "mdns", "a11y", and
// "wayland" when asked for).
struct ServiceCheck {
    enum class Outcome { run, skip, fail };
    Outcome outcome = Outcome::run;
    std::string reason; // why the test cannot run; empty when it runs
};

// A missing service skips the test, except under CI (CI=true), where nothing may be skipped
// silently and it fails instead.
ServiceCheck checkService(std::string_view service);

bool isContinuousIntegration();

// A fresh private folder (mode 0700) under TMPDIR, removed with all it holds when it ends, even
// when a test took the write permission away from something inside.
class TemporaryDirectory {
  public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

} // namespace vantorel::testing

// At the top of a test body or SetUp(): goes on only when the service is up.
#define VANTOREL_REQUIRE_SERVICE(service)                                                                    \
    do {                                                                                                     \
        const ::vantorel::testing::ServiceCheck vantorelServiceCheck =                                       \
            ::vantorel::testing::checkService(service);                                                      \
        if (vantorelServiceCheck.outcome == ::vantorel::testing::ServiceCheck::Outcome::skip) {              \
            GTEST_SKIP() << vantorelServiceCheck.reason;                                                     \
        }                                                                                                    \
        if (vantorelServiceCheck.outcome == ::vantorel::testing::ServiceCheck::Outcome::fail) {              \
            GTEST_FAIL() << vantorelServiceCheck.reason;                                                     \
        }                                                                                                    \
    } while (false)
