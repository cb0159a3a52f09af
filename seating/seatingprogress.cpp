#include "seating/seatingprogress.h"

namespace qv {

namespace {
int gRunDepth = 0;
}

bool TProgressPump::Poll(bool force)
{
    if (!FRun.Progress)
        return false;
    const auto now = FRun.Now();
    if (force || now - FLast >= std::chrono::milliseconds(100)) {
        FLast = now;
        FRun.Progress->ProcessMessages();
    }
    return Stopped() || Aborted();
}

bool SeatingRunActive() { return gRunDepth > 0; }
TSeatingRunScope::TSeatingRunScope() { ++gRunDepth; }
TSeatingRunScope::~TSeatingRunScope() { --gRunDepth; }

} // namespace qv
