#include "event/importresult.h"

namespace qv {

TImportOutcome TImportResultData::Outcome() const
{
    if (!FConflictKeyList.empty() || !FUnmatchedKeyList.empty())
        return TImportOutcome::Warnings;
    if (!FAddedKeyList.empty() && FUpdatedKeyList.empty())
        return TImportOutcome::Inserted;
    if (FUpdatedKeyList.empty() || !FAddedKeyList.empty())
        return TImportOutcome::InsertedUpdated;
    return TImportOutcome::Updated;
}

void TImportResultData::Clear()
{
    FAddedKeyList.clear();
    FUpdatedKeyList.clear();
    FConflictKeyList.clear();
    FUnmatchedKeyList.clear();
}

int64_t ImportRemainingMs(int64_t elapsedMs, int64_t position, int64_t maximum)
{
    if (position < 1)
        return -1;
    // Multiply before dividing: with fast rows elapsed/position is 0 and the estimate
    // would stay at 0 s for the whole run.
    const int64_t left = maximum > position ? maximum - position : 0;
    return elapsedMs * left / position;
}

} // namespace qv
