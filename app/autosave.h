#pragma once
// Names and timing of the automatic copies of the open event.

#include <cstdint>
#include <string>

namespace qv {

class TGenericDataSet;

struct TAutoSaveSettings {
    bool On = false;
    int32_t IntervalMinutes = 0;  // 0: never
    int32_t Copies = 1;           // at least 1
    bool Static = false;          // SYS_AUTOSAVELOCATION "STATIC"
    std::string StaticPath;
};
TAutoSaveSettings ReadAutoSaveSettings(const TGenericDataSet& systemData);

// The timer interval in milliseconds; 0 when copies are off or the interval is 0. An
// interval too long for the timer is clamped to the longest it takes.
int32_t AutoSaveIntervalMs(const TAutoSaveSettings& s);

// The folder the copies go to: the fixed folder when it is chosen and exists, else
// eventFolder (dataDir for an event without a folder) joined with subFolder.
std::string AutoSaveFolder(const TAutoSaveSettings& s, const std::string& eventFolder, const std::string& dataDir,
                           const std::string& subFolder);

// The number of the next copy base-<n>.qve in folder: one more than that of the copy
// written last (of equal times the first found), back to 1 beyond copies.
int32_t NextAutoSaveNumber(const std::string& folder, const std::string& base, int32_t copies);

} // namespace qv
