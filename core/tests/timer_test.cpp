/*
 * Checks TQVTimer, whose worker thread hands each tick to the user interface thread, where the
 * handler runs once the event loop is pumped. Sleeping alone therefore lets a tick be queued
 * without running it, while pumpUntil, pumpFor and processEvents run it. The cases use this
 * difference to stop or destroy a timer at the moment when a tick is waiting.
 */
#include "core/timer.h"
#include "core/tests/support/temphome.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace qv;
using namespace std::chrono_literals;

namespace {

class TimerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qv::testing::EnsureApplication<QCoreApplication>();
    }

    // Runs the event loop until done() holds or five seconds pass.
    static bool pumpUntil(const std::function<bool()>& done)
    {
        // steady_clock is not moved by changes of the system time, so the limit stays five
        // seconds. It is checked between turns of the loop and does not cut a handler short.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // For showing that nothing happens: the loop runs for the whole span, so that a stray tick
    // would have its chance to arrive.
    static void pumpFor(std::chrono::milliseconds span)
    {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
};

TEST_F(TimerTest, CreatedDisabledWithNormalPriorityAndNoInterval)
{
    TQVTimer t;
    EXPECT_FALSE(t.Enabled());
    EXPECT_EQ(t.Interval(), 0u);
    EXPECT_EQ(t.ThreadPriority(), TThreadPriority::tpNormal);
    EXPECT_FALSE(t.IsExecuting());
}

TEST_F(TimerTest, TicksRunOnTheUserInterfaceThreadWithTheTimerAsSender)
{
    TQVTimer t;
    int ticks = 0;
    bool offThread = false;
    TQVTimer* sender = nullptr;
    t.SetInterval(2);
    t.SetOnTimer([&](TQVTimer* s) {
        ++ticks;
        sender = s;
        // The |= keeps one tick on a wrong thread on record, even if later ones run on the right
        // thread.
        offThread |= QThread::currentThread() != QCoreApplication::instance()->thread();
    });
    t.SetEnabled(true);
    EXPECT_TRUE(t.IsExecuting());
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 5; }));
    t.SetEnabled(false);
    EXPECT_FALSE(t.IsExecuting());
    EXPECT_FALSE(offThread);
    EXPECT_EQ(sender, &t);
}

TEST_F(TimerTest, IntervalZeroTicksAsFastAsTheLoopRunsThemAndNeverOverlaps)
{
    TQVTimer t;
    int ticks = 0;
    bool inside = false;
    bool overlapped = false;
    t.SetOnTimer([&](TQVTimer*) {
        // A tick delivered by the nested processEvents below would enter here with inside still
        // true. Without that nested call, ticks on one thread could not overlap at all.
        overlapped |= inside;
        inside = true;
        ++ticks;
        QCoreApplication::processEvents();  // long work that pumps messages
        inside = false;
    });
    t.On();
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 200; }));
    t.Off();
    EXPECT_FALSE(overlapped);
}

TEST_F(TimerTest, EnablingTwiceRunsOneWorker)
{
    TQVTimer t;
    int ticks = 0;
    t.SetInterval(1);
    t.SetOnTimer([&](TQVTimer*) { ++ticks; });
    t.SetEnabled(true);
    t.SetEnabled(true);
    t.On();  // already running: no second worker
    // No events are processed during the sleep. A worker that did not wait could queue about 30
    // ticks in this time, and a second worker would add its own.
    std::this_thread::sleep_for(30ms);
    // One worker waits for its tick to be run, so at most one tick is queued.
    QCoreApplication::processEvents();
    // Not exactly 1, because on a slow machine the worker may not have handed over its tick yet.
    EXPECT_LE(ticks, 1);
    t.SetEnabled(false);
}

TEST_F(TimerTest, StopDropsATickAlreadyHandedOver)
{
    TQVTimer t;
    int ticks = 0;
    t.SetInterval(1);
    t.SetOnTimer([&](TQVTimer*) { ++ticks; });
    t.On();
    std::this_thread::sleep_for(30ms);  // the worker has handed a tick over and waits
    t.Off();
    // Gives the tick that was handed over before Off its chance to run; the count of 0 shows that
    // it no longer reaches the handler.
    pumpFor(30ms);
    EXPECT_EQ(ticks, 0);
    EXPECT_FALSE(t.IsExecuting());
}

TEST_F(TimerTest, NoTickReachesADestroyedTimer)
{
    // Declared outside the timer's scope, as the handler refers to it and the check comes after
    // the timer is gone.
    int ticks = 0;
    {
        TQVTimer t;
        t.SetInterval(1);
        t.SetOnTimer([&](TQVTimer*) { ++ticks; });
        t.SetEnabled(true);
        std::this_thread::sleep_for(30ms);  // a tick is queued when the timer dies
    }
    pumpFor(30ms);
    EXPECT_EQ(ticks, 0);
}

TEST_F(TimerTest, HandlerMayDestroyItsOwnTimer)
{
    auto* t = new TQVTimer;
    int ticks = 0;
    t->SetInterval(1);
    t->SetOnTimer([&](TQVTimer* sender) {
        ++ticks;
        // The timer dies inside its own handler. From here on t points to nothing, so the rest of
        // the test looks at ticks alone.
        delete sender;
    });
    t->SetEnabled(true);
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 1; }));
    pumpFor(30ms);
    EXPECT_EQ(ticks, 1);
}

TEST_F(TimerTest, RestartRightAfterStopKeepsTicking)
{
    TQVTimer t;
    int ticks = 0;
    t.SetInterval(1);
    t.SetOnTimer([&](TQVTimer* sender) {
        ++ticks;
        // Reaching 10 takes seven more ticks after this restart, so the stop must not swallow the
        // start that follows while the third tick is still running.
        if (ticks == 3) {  // stop and start from inside a tick
            sender->Off();
            sender->On();
        }
    });
    t.On();
    ASSERT_TRUE(pumpUntil([&] { return ticks >= 10; }));
    EXPECT_TRUE(t.IsExecuting());
    t.Off();
    EXPECT_FALSE(t.IsExecuting());
}

}  // namespace
