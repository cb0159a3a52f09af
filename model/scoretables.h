#pragma once
// The distance score tables: per relation preference (-6 .. 6) a distance range
// (in seat widths, CalcDistance) and the scores at its ends. One program-wide set
// lies behind every score shown (guests, tables, relations) and is the starting
// copy of the seating engines.

#include "model/types.h"

#include <algorithm>
#include <array>

namespace qv {

class TGenericDataSet;

struct TDistanceScoreTables {
    // Indexed by preference + 6.
    std::array<float, 13> Min;
    std::array<float, 13> Max;
    std::array<float, 13> ScoreAtMin;
    std::array<float, 13> ScoreAtMax;

    // The shipped values.
    static TDistanceScoreTables Defaults();
    // Score of a relation of preference pref at distance d: the score at the minimum up
    // to the minimum, linear between minimum and maximum (when minimum < maximum), the
    // score at the maximum beyond. A preference outside -6 .. 6 is clamped.
    float Score(int pref, float d) const
    {
        // Inline: the seaters ask it millions of times a run.
        const auto i = size_t(std::clamp(pref, int(kPreferenceMin), int(kPreferenceMax)) - kPreferenceMin);
        const float lo = Min[i], hi = Max[i];
        if (d <= lo)
            return ScoreAtMin[i];
        if (lo < hi && d < hi)
            return ScoreAtMin[i] + (ScoreAtMax[i] - ScoreAtMin[i]) * (d - lo) / (hi - lo);
        return ScoreAtMax[i];
    }
    float ScoreAtMaximum(int pref) const;
    // The relation counts as fulfilled when its score is not negative.
    bool Fulfilled(int pref, float d) const { return Score(pref, d) >= 0; }
};

// The program-wide set (user-interface thread).
TDistanceScoreTables& DistanceScoreTables();

// Overrides minimum and maximum from the system settings: "DELTA_MIN_NEG_n",
// "DELTA_MAX_NEG_n" for preference -n, "DELTA_MIN_POS_n", "DELTA_MAX_POS_n" for +n
// (n = 1 .. 6), each with the current entry as default. Unreadable or non-finite
// values keep the entry.
void LoadScoreDeltaLimits(const TGenericDataSet& systemdata, TDistanceScoreTables& tables);
inline void LoadScoreDeltaLimits(const TGenericDataSet& systemdata)
{
    LoadScoreDeltaLimits(systemdata, DistanceScoreTables());
}

// A relation's score at a seat distance from the program-wide set.
inline float RelationScore(TPreference pref, float distance) { return DistanceScoreTables().Score(pref, distance); }

} // namespace qv
