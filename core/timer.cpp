#include "core/timer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

namespace qv {

// One worker's stop event, interval and tick hand-over.
struct TQVTimer::TRun {
    std::mutex m;
    std::condition_variable cv;
    std::atomic<uint32_t> interval{0};
    bool stop = false;
    bool tickDone = false;
};

namespace {

const QEvent::Type TickEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

// Lives on the user-interface thread for one run of the worker. A stopped run's
// receiver is deleted, which drops its queued tick with it.
class TQVTimer::TTickReceiver : public QObject {
public:
    TTickReceiver(TQVTimer* timer, std::shared_ptr<TRun> run) : FTimer(timer), FRun(std::move(run)) {}

    TQVTimer* FTimer;  // cleared when the run is stopped
    bool FInTick = false;

    bool event(QEvent* e) override
    {
        if (e->type() != TickEventType)
            return QObject::event(e);
        std::shared_ptr<TRun> run = FRun;  // the handler may stop the timer or free it
        if (FTimer && FTimer->FOnTimer) {
            TQVTimer* timer = FTimer;
            auto handler = timer->FOnTimer;
            FInTick = true;
            try {
                handler(timer);
            } catch (...) {
                // A tick runs from the event loop, where nothing may escape.
            }
            FInTick = false;
        }
        {
            std::lock_guard lock(run->m);
            run->tickDone = true;
        }
        run->cv.notify_all();
        return true;
    }

private:
    std::shared_ptr<TRun> FRun;
};

TQVTimer::TQVTimer() = default;

TQVTimer::~TQVTimer()
{
    FEnabled = false;
    Off();
}

void TQVTimer::SetInterval(uint32_t ms)
{
    FInterval = ms;
    if (FRun)
        FRun->interval.store(ms);
}

void TQVTimer::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    if (value)
        On();
    else
        Off();
}

void TQVTimer::On()
{
    if (FRunning)
        return;
    FRun = std::make_shared<TRun>();
    FRun->interval.store(FInterval);
    FReceiver = new TTickReceiver(this, FRun);
    FTimerThread = std::thread(&TQVTimer::Execute, FRun, FReceiver, FPriority);
    FRunning = true;
}

void TQVTimer::Off()
{
    if (FRun) {
        {
            std::lock_guard lock(FRun->m);
            FRun->stop = true;
        }
        FRun->cv.notify_all();
    }
    // The worker never waits for this thread without also watching the stop signal,
    // so joining here cannot deadlock, also when called from inside a tick.
    if (FTimerThread.joinable())
        FTimerThread.join();
    if (FReceiver) {
        FReceiver->FTimer = nullptr;
        if (FReceiver->FInTick && QCoreApplication::instance())
            FReceiver->deleteLater();  // it is on the stack below us
        else
            delete FReceiver;
        FReceiver = nullptr;
    }
    FRun.reset();
    FRunning = false;
}

namespace {

void applyPriority(TThreadPriority priority)
{
    int nice = 0;
    switch (priority) {
    case TThreadPriority::tpIdle: nice = 19; break;
    case TThreadPriority::tpLowest: nice = 10; break;
    case TThreadPriority::tpLower: nice = 5; break;
    default: return;  // normal and above: unprivileged processes cannot raise it
    }
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

}  // namespace

void TQVTimer::Execute(std::shared_ptr<TRun> run, TTickReceiver* receiver, TThreadPriority priority)
{
    applyPriority(priority);
    std::unique_lock lock(run->m);
    for (;;) {
        const auto interval = std::chrono::milliseconds(run->interval.load());
        if (run->cv.wait_for(lock, interval, [&] { return run->stop; }))
            return;
        if (!QCoreApplication::instance())
            continue;  // no user-interface thread to run the tick on
        run->tickDone = false;
        QCoreApplication::postEvent(receiver, new QEvent(TickEventType));
        // Ticks never overlap: the next interval starts after the handler has run.
        run->cv.wait(lock, [&] { return run->tickDone || run->stop; });
        if (run->stop)
            return;
    }
}

}  // namespace qv
