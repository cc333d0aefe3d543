#include "app/runtime/TimerScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace vantorel {
namespace {

using namespace std::chrono_literals;

class TimerSchedulerTest : public ::testing::Test {
  protected:
    void runEventsFor(std::chrono::milliseconds duration) {
        QEventLoop loop;
        QTimer::singleShot(duration, &loop, &QEventLoop::quit);
        loop.exec();
    }

    int argc_ = 1;
    char name_[16] = "scheduler-test";
    char* argv_[1] = {name_};
    QCoreApplication application_{argc_, argv_};
    TimerScheduler scheduler_;
};

TEST_F(TimerSchedulerTest, RunsTheWorkOnceAfterItsDelay) {
    QElapsedTimer clock;
    clock.start();
    int runs = 0;
    qint64 ranAfter = -1;
    const Scheduler::Task task = scheduler_.schedule(80ms, [&] {
        ++runs;
        ranAfter = clock.elapsed();
    });
    runEventsFor(300ms);
    EXPECT_EQ(runs, 1);
    EXPECT_GE(ranAfter, 80);
}

TEST_F(TimerSchedulerTest, ACancelledOrDroppedTaskNeverRuns) {
    int runs = 0;
    Scheduler::Task cancelled = scheduler_.schedule(20ms, [&] { ++runs; });
    cancelled.cancel();
    {
        const Scheduler::Task dropped = scheduler_.schedule(20ms, [&] { ++runs; });
    }
    Scheduler::Task replaced = scheduler_.schedule(20ms, [&] { ++runs; });
    replaced = scheduler_.schedule(40ms, [&] { runs += 10; });
    runEventsFor(150ms);
    EXPECT_EQ(runs, 10);
}

TEST_F(TimerSchedulerTest, WorkMayReplaceOrCancelItsOwnTask) {
    int runs = 0;
    Scheduler::Task task;
    task = scheduler_.schedule(10ms, [&] {
        ++runs;
        task = scheduler_.schedule(10ms, [&] {
            ++runs;
            task.cancel();
        });
    });
    runEventsFor(150ms);
    EXPECT_EQ(runs, 2);
}

} // namespace
} // namespace vantorel
