/*
 * Checks the macro that lets a test run, skip or fail by whether its outside service is up, and
 * the temporary directory that removes itself. The macro runs in a small function under a reporter
 * that intercepts its results, so a skip or a fatal failure becomes data instead of ending the
 * test. Each table row sets the two environment variables, makes the call, then compares the
 * captured result and a flag telling whether the function got past the macro.
 */
#include "support/TestServices.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace vantorel::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Sets (or, with nullopt, removes) an environment variable while it lives.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            // Copied before set() runs, since changing the variable may invalidate the pointer
            // getenv gave.
            old_ = old;
        }
        set(value);
    }
    // An empty old_ means the variable did not exist before, so it is removed again rather than
    // left as an empty string.
    ~ScopedEnvironment() { set(old_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

bool reachedEnd = false;

// A function of its own, so that an early return inside the macro leaves this call and not the
// loop over the cases. The flag is cleared first, or a true from an earlier row would hide a skip.
void requireService(const char* service) {
    reachedEnd = false;
    VANTOREL_REQUIRE_SERVICE(service);
    reachedEnd = true;
}

TEST(RequireService, RunsSkipsOrFailsByWhatIsUpAndWhetherThisIsCi) {
    enum class Expect { run, skip, fail };
    struct Case {
        const char* service;
        std::optional<std::string> running;
        std::optional<std::string> ci;
        Expect expect;
    } cases[] = {
        {"x11", "x11,secrets,mdns", std::nullopt, Expect::run},
        {"mdns", "x11,secrets,mdns", "true", Expect::run},
        {"secrets", " x11 , secrets ", std::nullopt, Expect::run},
        {"mdns", "x11,secrets", std::nullopt, Expect::skip},
        {"mdns", "x11,secrets", "false", Expect::skip},
        {"mdns", "x11,secrets", "", Expect::skip},
        {"mdns", "x11,secrets", "true", Expect::fail},
        {"mdns", "x11,secrets", "TRUE", Expect::fail},
        {"mdns", "x11,secrets", "1", Expect::fail},
        {"x11", std::nullopt, std::nullopt, Expect::skip}, // not started by the runner at all
        {"x11", std::nullopt, "true", Expect::fail},
        {"x11", "", "true", Expect::fail},
        {"x1", "x11", std::nullopt, Expect::skip}, // names match whole, not by prefix
        {"x11", "x1", "true", Expect::fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.service) + " in \"" + c.running.value_or("(unset)") +
                     "\", CI=" + c.ci.value_or("(unset)"));
        ScopedEnvironment running("VANTOREL_TEST_SERVICES", c.running);
        ScopedEnvironment ci("CI", c.ci);

        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
            requireService(c.service);
        }
        if (c.expect == Expect::run) {
            EXPECT_TRUE(reachedEnd);
            EXPECT_EQ(results.size(), 0);
            continue;
        }
        EXPECT_FALSE(reachedEnd);
        // Fatal, as index 0 below exists only if something was recorded.
        ASSERT_EQ(results.size(), 1);
        const ::testing::TestPartResult& result = results.GetTestPartResult(0);
        EXPECT_EQ(result.type(), c.expect == Expect::skip ? ::testing::TestPartResult::kSkip
                                                          : ::testing::TestPartResult::kFatalFailure);
        EXPECT_THAT(result.message(), HasSubstr("needs the " + std::string(c.service) + " service"));
    }
}

TEST(TemporaryDirectory, IsPrivateAndRemovedWithWhatATestLockedUp) {
    // Copied out of the inner scope, so the path can still be checked once both directories are
    // destroyed.
    fs::path kept;
    {
        TemporaryDirectory first;
        TemporaryDirectory second;
        kept = first.path();
        EXPECT_NE(first.path(), second.path());
        ASSERT_TRUE(fs::is_directory(kept));
        EXPECT_EQ(fs::status(kept).permissions() & fs::perms::all, fs::perms::owner_all);

        fs::create_directories(kept / "locked/inner");
        std::ofstream(kept / "locked/inner/file") << "data";
        // An ordinary user cannot delete entries of a directory that lacks the write bit, so a
        // plain recursive removal would stop at both of these levels.
        fs::permissions(kept / "locked/inner", fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(kept / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    }
    EXPECT_FALSE(fs::exists(kept));
}

} // namespace
} // namespace vantorel::testing
