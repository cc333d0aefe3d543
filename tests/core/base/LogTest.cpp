/*
 * Checks where log records go: to the innermost capture while it lives, to the outer one
 * afterwards, and to stderr when the sink is null. The sink is shared by separate loggers, so
 * whoever swaps it has to put the old one back.
 */
#include "core/base/Log.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vantorel {
namespace {

TEST(Log, CaptureSeesRecordsAndRestoresPreviousSink) {
    Logger logger("dev.uzuvazi.vidurido", "ledger");
    {
        testing::LogCapture outer;
        {
            testing::LogCapture inner;
            logger.error("could not save: disk full (code 28)");
            EXPECT_TRUE(inner.contains("ledger", "could not save: disk full (code 28)"));
            ASSERT_EQ(inner.records().size(), 1u);
            EXPECT_EQ(inner.records()[0].subsystem, "dev.uzuvazi.vidurido");
            EXPECT_EQ(inner.records()[0].level, LogLevel::error);
        }
        logger.info("after");
        // Exactly one message here also proves that the earlier error stopped at the inner
        // capture.
        EXPECT_EQ(outer.messages("ledger"), std::vector<std::string>{"after"});
        EXPECT_TRUE(outer.messages("receiver").empty());
    }
}

// The default sink, with stderr sent to a file as `vantorel 2>file` or a session manager would.
TEST(Log, TheDefaultSinkWritesEveryRecordToStderrEvenWhenItIsAFile) {
    char name[] = "/tmp/vantorel-log-XXXXXX";
    const int file = ::mkstemp(name);
    ASSERT_GE(file, 0);
    // Text still buffered for the real stderr must leave before the switch, or it would land in
    // the file.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(file, STDERR_FILENO);
    const auto previous = setLogSink(nullptr);
    Logger("dev.uzuvazi.vidurido.mac", "ledger").error("could not save: disk full");
    Logger("dev.uzuvazi.vidurido.mac", "tray").notice("no tray");
    setLogSink(previous);
    // The records must reach the file before stderr is pointed back.
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    ::close(file);

    std::ifstream in(name);
    std::ostringstream text;
    text << in.rdbuf();
    ::unlink(name);
    EXPECT_EQ(text.str(), "dev.uzuvazi.vidurido.mac[ledger] error: could not save: disk full\n"
                          "dev.uzuvazi.vidurido.mac[tray] notice: no tray\n");
}

} // namespace
} // namespace vantorel
