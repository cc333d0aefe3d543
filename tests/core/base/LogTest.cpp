#include "core/base/Log.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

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
        EXPECT_EQ(outer.messages("ledger"), std::vector<std::string>{"after"});
        EXPECT_TRUE(outer.messages("receiver").empty());
    }
}

} // namespace
} // namespace vantorel
