/*
 * Turns the four key lists of a finished import into one outcome, its messages and its log
 * entries. Outcome ranks the lists, and ShowWarnings follows its answer: a message alone when no
 * key is in conflict or unmatched, otherwise log entries plus a warning. Without a registered host
 * the messages drop out, but the logging and the return value stay the same. A separate function
 * estimates the time a run still needs.
 */
#include "event/importresult.h"

#include "core/logger.h"
#include "event/importhost.h"

namespace qv {

TImportOutcome TImportResultData::Outcome() const
{
    if (!FConflictKeyList.empty() || !FUnmatchedKeyList.empty())
        return TImportOutcome::Warnings;
    if (!FAddedKeyList.empty() && FUpdatedKeyList.empty())
        return TImportOutcome::Inserted;
    // Two empty lists also end here, so a run that changed nothing reports 0 inserted and 0
    // updated.
    if (FUpdatedKeyList.empty() || !FAddedKeyList.empty())
        return TImportOutcome::InsertedUpdated;
    return TImportOutcome::Updated;
}

void TImportResultData::LogResults() const
{
    TQVLogger::Log("IMPORT_RESULTS", {EInsertCount(), EUpdateCount(), EConflictCount(), EUnmatchedCount()});
}

bool TImportResultData::ShowWarnings() const
{
    IQVImportHost* host = GetImportHost();
    switch (Outcome()) {
    case TImportOutcome::Inserted:
        if (host)
            host->PromptInfo("IMPORT_INS_RESULT_OK", {EInsertCount()});
        return true;
    case TImportOutcome::InsertedUpdated:
        if (host)
            host->PromptInfo("IMPORT_INSUPD_RESULT_OK", {EInsertCount(), EUpdateCount()});
        return true;
    case TImportOutcome::Updated:
        if (host)
            host->PromptInfo("IMPORT_UPD_RESULT_OK", {EUpdateCount()});
        return true;
    case TImportOutcome::Warnings:
        break;
    }
    if (host)
        host->ShowLogWindow();
    LogResults();
    auto lines = [](const auto& list, auto key) {
        std::string text;
        // Each key is preceded by a line break, so the first one already starts on a line of its
        // own.
        for (const auto& entry : list)
            text += "\n" + key(entry);
        return text;
    };
    if (!FConflictKeyList.empty())
        TQVLogger::Log("IMPORT_CONFLICT_LIST", {lines(FConflictKeyList, [](const auto& e) { return e.first; })});
    if (!FUnmatchedKeyList.empty())
        TQVLogger::Log("IMPORT_UNMATCHED_LIST",
                       {lines(FUnmatchedKeyList, [](const std::string& e) { return e; })});
    if (host)
        host->PromptWarning("IMPORT_RESULT_WARNINGS",
                            {EInsertCount(), EUpdateCount(), EConflictCount(), EUnmatchedCount()});
    return false;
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
    // With 500 ms spent on 1000 of 3000 rows this gives 500 * 2000 / 1000 = 1000 ms; a position at
    // or past the maximum gives 0.
    return elapsedMs * left / position;
}

} // namespace qv
