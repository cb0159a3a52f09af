// The distance score tables behind every score shown, with their settings overrides.

#include "core/dataset.h"
#include "model/scoretables.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(ScoreTables, ScoresAtTheEndsAndBetween)
{
    const TDistanceScoreTables t = TDistanceScoreTables::Defaults();
    struct Case {
        int pref;
        float d;
        float score;
    };
    // Between its limits a score runs in a straight line: for preference 5 it is 1 at 1.5, 0 at
    // 2.0 and -1 at 2.5, and it stays flat outside. Negative preferences run the other way and
    // reward distance.
    const Case cases[] = {
        {5, 1.5f, 1},    {5, 1.0f, 1},      {5, 2.0f, 0},   {5, 2.5f, -1}, {5, 1000, -1},
        {3, 10.0f, 0},   {-5, 50, -1},      {-5, 100000, 1},
        {-2, 5.0f, -1},  {-2, 5.01f, 1},    {-2, 4.5f, -1}, // minimum above maximum: a step at 5
        {0, 1, 1},       {9, 1.5f, 1},      {-9, 90, -1},   // outside -6..6 clamps
    };
    for (const Case& c : cases)
        EXPECT_NEAR(t.Score(c.pref, c.d), c.score, 1e-5) << c.pref << " at " << c.d;
    EXPECT_TRUE(t.Fulfilled(-2, 6));
    EXPECT_FALSE(t.Fulfilled(4, 5));
    EXPECT_EQ(t.ScoreAtMaximum(-3), 1);
    EXPECT_EQ(t.ScoreAtMaximum(3), -1);
}

TEST(ScoreTables, SettingsOverrideMinimumAndMaximum)
{
    TDistanceScoreTables t = TDistanceScoreTables::Defaults();
    TGenericDataSet sys;
    sys.SetField("DELTA_MIN_POS_5", "3");
    sys.SetField("DELTA_MAX_POS_5", "7.5");
    sys.SetField("DELTA_MAX_NEG_2", "not a number");
    // A plain float parse would accept this text, yet the entry has to stay at 90.
    sys.SetField("DELTA_MIN_NEG_6", "inf");
    LoadScoreDeltaLimits(sys, t);
    // The arrays start at preference -6, so the index is the preference plus 6: 5 is at 11.
    EXPECT_EQ(t.Min[5 + 6], 3);
    EXPECT_EQ(t.Max[5 + 6], 7.5f);
    EXPECT_EQ(t.Max[-2 + 6], 4) << "an unreadable value keeps the entry";
    EXPECT_EQ(t.Min[-6 + 6], 90);
    // Halfway between the new limits, (3 + 7.5) / 2 = 5.25, the score is 0.
    EXPECT_NEAR(t.Score(5, 5.25f), 0, 1e-5);
}
