/*
 * Supplies the one program-wide set of distance score tables and lets system settings override its
 * distance limits. Settings reach only Min and Max; the scores at both ends stay as they were.
 */
#include "model/scoretables.h"

#include "core/dataset.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace qv {

namespace {
// Preference -6 gives 0, 0 gives 6, and 9 is clamped to 6 and gives 12.
int slot(int pref) { return std::clamp(pref, int(kPreferenceMin), int(kPreferenceMax)) - kPreferenceMin; }
} // namespace

TDistanceScoreTables TDistanceScoreTables::Defaults()
{
    // Rows are Min, Max, ScoreAtMin, ScoreAtMax. Preference 6 scores 1 up to 1.5, 0 at 2 and -1
    // from 2.5.
    return TDistanceScoreTables{
        {90, 90, 20, 7, 5, 1.5f, 100000, 90, 20, 4, 2.5f, 1.5f, 1.5f},
        {100000, 100000, 40, 9, 4, 2.5f, 1000000, 100000, 40, 16, 4, 2.5f, 2.5f},
        {-1, -1, -1, -1, -1, -1, 1, 1, 1, 1, 1, 1, 1},
        {1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1},
    };
}

float TDistanceScoreTables::ScoreAtMaximum(int pref) const { return ScoreAtMax[slot(pref)]; }

TDistanceScoreTables& DistanceScoreTables()
{
    static TDistanceScoreTables tables = TDistanceScoreTables::Defaults();
    return tables;
}

void LoadScoreDeltaLimits(const TGenericDataSet& systemdata, TDistanceScoreTables& tables)
{
    auto read = [&](const std::string& name, float& entry) {
        float v = systemdata.GetFieldAsFloat(name, entry);
        if (std::isfinite(v))
            entry = v;
    };
    // Preference 0 has no setting, so its entry is left alone.
    for (int n = 1; n <= 6; ++n) {
        const std::string s = std::to_string(n);
        read("DELTA_MIN_NEG_" + s, tables.Min[slot(-n)]);
        read("DELTA_MAX_NEG_" + s, tables.Max[slot(-n)]);
        read("DELTA_MIN_POS_" + s, tables.Min[slot(n)]);
        read("DELTA_MAX_POS_" + s, tables.Max[slot(n)]);
    }
}

} // namespace qv
