#pragma once
// What a guest import did: the keys of added, updated, conflicting and unmatched rows,
// and how the import's progress and outcome are reported.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qv {

class TQV_Guest;

// The outcome message an import ends with.
enum class TImportOutcome {
    Inserted,          // "IMPORT_INS_RESULT_OK": added guests only
    InsertedUpdated,   // "IMPORT_INSUPD_RESULT_OK"
    Updated,           // "IMPORT_UPD_RESULT_OK"
    Warnings,          // "IMPORT_RESULT_WARNINGS": conflicts or unmatched keys
};

class TImportResultData {
public:
    std::vector<std::pair<std::string, TQV_Guest*>> FAddedKeyList;
    std::vector<std::pair<std::string, TQV_Guest*>> FUpdatedKeyList;
    std::vector<std::pair<std::string, TQV_Guest*>> FConflictKeyList;
    std::vector<std::string> FUnmatchedKeyList;

    int EInsertCount() const { return static_cast<int>(FAddedKeyList.size()); }
    int EUpdateCount() const { return static_cast<int>(FUpdatedKeyList.size()); }
    int EConflictCount() const { return static_cast<int>(FConflictKeyList.size()); }
    int EUnmatchedCount() const { return static_cast<int>(FUnmatchedKeyList.size()); }

    TImportOutcome Outcome() const;
    // Logs "IMPORT_RESULTS" with the added, updated, conflict and unmatched counts.
    void LogResults() const;
    // Tells the user: the outcome message when nothing needs attention (true); else
    // the log window with the conflict and unmatched keys and a warning (false).
    bool ShowWarnings() const;
    // Empties every list, for a run that was taken back.
    void Clear();
};

// Remaining time of a run in milliseconds, estimated from the time per row so far;
// -1 while nothing is done yet (no estimate).
int64_t ImportRemainingMs(int64_t elapsedMs, int64_t position, int64_t maximum);

} // namespace qv
