#include "app/runtime/TimerScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <vector>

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

// A scan's heads-up panel and the tray's flash schedule a task each time: with no event loop
// turning in between (a busy GUI thread), no timer may pile up waiting to be deleted.
TEST_F(TimerSchedulerTest, StartsItsTimersAgainInsteadOfMakingNewOnes) {
    int runs = 0;
    Scheduler::Task task;
    for (int i = 0; i < 1000; ++i) {
        task.cancel();
        task = scheduler_.schedule(20ms, [&] { ++runs; });
    }
    const std::vector<const QTimer*> first = scheduler_.timers();
    ASSERT_EQ(first.size(), 1u) << "a cancelled task's timer takes the next one";
    for (int i = 0; i < 1000; ++i) {
        // The new task is made before the old one is dropped: two timers take turns.
        task = scheduler_.schedule(20ms, [&] { ++runs; });
    }
    const std::vector<const QTimer*> both = scheduler_.timers();
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both.front(), first.front());
    runEventsFor(100ms);
    EXPECT_EQ(runs, 1);

    // A timer whose work ran takes the next task too, also when the work schedules it.
    task = scheduler_.schedule(10ms, [&] {
        ++runs;
        task = scheduler_.schedule(10ms, [&] { ++runs; });
    });
    runEventsFor(100ms);
    EXPECT_EQ(runs, 3);
    EXPECT_EQ(scheduler_.timers(), both);
}

TEST_F(TimerSchedulerTest, TasksOutlivingTheSchedulerAreHarmless) {
    int runs = 0;
    Scheduler::Task task;
    {
        TimerScheduler scheduler;
        task = scheduler.schedule(10ms, [&] { ++runs; });
    }
    runEventsFor(50ms);
    task.cancel();
    EXPECT_EQ(runs, 0) << "the scheduler's timers went with it";
}

} // namespace
} // namespace vantorel
