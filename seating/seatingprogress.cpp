/*
 * Throttles message pumping by the run's clock, then reads the buttons.
 */
#include "seating/seatingprogress.h"

namespace qv {

bool TProgressPump::Poll(bool force)
{
    if (!FRun.Progress)
        return false;
    const auto now = FRun.Now();
    if (force || now - FLast >= std::chrono::milliseconds(100)) {
        FLast = now;
        FRun.Progress->ProcessMessages();
    }
    // Asked after pumping, so a press handled just now can count.
    return Stopped() || Aborted();
}

} // namespace qv
