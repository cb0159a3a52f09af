#pragma once
// What the seaters need of the progress window, and the run's injected clock and
// random generator. The window itself lives above this folder.

#include "core/longjob.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <string>

namespace qv {

class IQVSeatingProgress {
public:
    virtual ~IQVSeatingProgress() = default;
    // Shows the (modal) window; Stop and Abort start unpressed.
    virtual void Show() = 0;
    virtual void Close() = 0;
    virtual void SetMessage(const std::string& text) = 0;
    virtual void SetMinimum(int32_t value) = 0;
    virtual void SetMaximum(int32_t value) = 0;
    virtual void SetPosition(int32_t value) = 0;
    // Starts the clock and resets Stop and Abort.
    virtual void StartTime() = 0;
    virtual void UpdateTime() = 0;
    virtual void EnableFitnessChart() = 0;
    virtual void AddFitnessDataPoint(int32_t generation, double best, double average) = 0;
    virtual bool StopPressed() const = 0;
    virtual bool AbortPressed() const = 0;
    // Lets pending window messages run (repainting, the buttons).
    virtual void ProcessMessages() = 0;
};

// Shows nothing and is never stopped: a base for progress that only watches or stops
// a run.
class TSilentSeatingProgress : public IQVSeatingProgress {
public:
    void Show() override {}
    void Close() override {}
    void SetMessage(const std::string&) override {}
    void SetMinimum(int32_t) override {}
    void SetMaximum(int32_t) override {}
    void SetPosition(int32_t) override {}
    void StartTime() override {}
    void UpdateTime() override {}
    void EnableFitnessChart() override {}
    void AddFitnessDataPoint(int32_t, double, double) override {}
    bool StopPressed() const override { return false; }
    bool AbortPressed() const override { return false; }
    void ProcessMessages() override {}
};

using TSeatingClock = std::function<std::chrono::steady_clock::time_point()>;
using TSeatingRandom = std::mt19937_64;

// One run's surroundings: the progress window (none = no window), the generator the
// caller seeded and the clock (none = steady_clock).
struct TSeatingRun {
    IQVSeatingProgress* Progress = nullptr;
    TSeatingRandom* Random = nullptr;
    TSeatingClock Clock;

    std::chrono::steady_clock::time_point Now() const { return Clock ? Clock() : std::chrono::steady_clock::now(); }
};

// Lets window messages run at the points a seater names and in any case when 100 ms
// have passed since the last time, so Stop and Abort act soon even in long steps.
class TProgressPump {
public:
    explicit TProgressPump(const TSeatingRun& run) : FRun(run), FLast(run.Now()) {}
    // Pumps when due (or forced); answers whether Stop or Abort is pressed.
    bool Poll(bool force = false);
    bool Stopped() const { return FRun.Progress && FRun.Progress->StopPressed(); }
    bool Aborted() const { return FRun.Progress && FRun.Progress->AbortPressed(); }

private:
    const TSeatingRun& FRun;
    std::chrono::steady_clock::time_point FLast;
};

} // namespace qv
