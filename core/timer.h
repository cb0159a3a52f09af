#pragma once
// A timer whose ticks are measured by a worker thread of its own and run on the
// user-interface thread, so that they keep coming while that thread pumps messages
// during long work. The timer owns its worker: stopping signals and joins it, and no
// tick reaches a destroyed timer. Start, stop and destroy it on the user-interface
// thread (the thread of the Qt application object).

#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace qv {

enum class TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

class TQVTimer {
public:
    using TNotifyEvent = std::function<void(TQVTimer* sender)>;

    TQVTimer();
    ~TQVTimer();
    TQVTimer(const TQVTimer&) = delete;
    TQVTimer& operator=(const TQVTimer&) = delete;

    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool value);
    uint32_t Interval() const { return FInterval; }
    void SetInterval(uint32_t ms);
    TThreadPriority ThreadPriority() const { return FPriority; }
    // Takes effect at the next start. Raising above normal needs privileges the
    // program usually lacks; the worker then runs at normal priority.
    void SetThreadPriority(TThreadPriority value) { FPriority = value; }
    const TNotifyEvent& OnTimer() const { return FOnTimer; }
    void SetOnTimer(TNotifyEvent handler) { FOnTimer = std::move(handler); }

    void On();
    void Off();
    bool IsExecuting() const { return FTimerThread.joinable(); }

private:
    struct TRun;
    class TTickReceiver;
    friend class TTickReceiver;
    static void Execute(std::shared_ptr<TRun> run, TTickReceiver* receiver, TThreadPriority priority);

    TThreadPriority FPriority = TThreadPriority::tpNormal;
    TNotifyEvent FOnTimer;
    bool FRunning = false;
    bool FEnabled = false;
    std::shared_ptr<TRun> FRun;        // stop signal, interval and tick hand-over of the worker
    TTickReceiver* FReceiver = nullptr;  // owned; receives the worker's ticks on this thread
    uint32_t FInterval = 0;
    std::thread FTimerThread;
};

}  // namespace qv
