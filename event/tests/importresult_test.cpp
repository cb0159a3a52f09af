/*
 * Checks how an import is summed up: the sizes of four result lists decide the outcome and the two
 * counts, and the time spent per finished row gives the remaining milliseconds. Both tests use
 * literal inputs and share no state.
 */
#include "event/importresult.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

TEST(ImportResult, OutcomeFollowsTheLists)
{
    struct Case {
        int added, updated, conflicts, unmatched;
        TImportOutcome outcome;
    };
    // One conflict or one unmatched entry is enough for Warnings, even beside four updates. With
    // neither, the added and updated lists decide, and an empty result counts as InsertedUpdated.
    const Case cases[] = {
        {3, 0, 0, 0, TImportOutcome::Inserted},
        {0, 0, 0, 0, TImportOutcome::InsertedUpdated},
        {2, 1, 0, 0, TImportOutcome::InsertedUpdated},
        {0, 4, 0, 0, TImportOutcome::Updated},
        {0, 4, 1, 0, TImportOutcome::Warnings},
        {1, 0, 0, 1, TImportOutcome::Warnings},
    };
    for (const Case& c : cases) {
        TImportResultData r;
        r.FAddedKeyList.assign(c.added, {"k", nullptr});
        r.FUpdatedKeyList.assign(c.updated, {"k", nullptr});
        r.FConflictKeyList.assign(c.conflicts, {"Doe,John", nullptr});
        r.FUnmatchedKeyList.assign(c.unmatched, "Roe,Jane");
        EXPECT_EQ(r.Outcome(), c.outcome) << c.added << "/" << c.updated << "/" << c.conflicts << "/" << c.unmatched;
        EXPECT_EQ(r.EInsertCount(), c.added);
        EXPECT_EQ(r.EUpdateCount(), c.updated);
    }
}

TEST(ImportResult, RemainingTimeFromTimePerRow)
{
    EXPECT_EQ(ImportRemainingMs(500, 0, 100), -1);     // nothing done: no estimate
    EXPECT_EQ(ImportRemainingMs(30, 60, 100), 20);     // 0.5 ms a row is not rounded to 0
    EXPECT_EQ(ImportRemainingMs(2000, 10, 100), 18000);
    EXPECT_EQ(ImportRemainingMs(100, 5, 5), 0);
    EXPECT_EQ(ImportRemainingMs(100, 1, -1), 0);       // a header-only range never goes negative
    // 3,000,000,000 ms for one row times the 999,999 rows left: input and product both need 64
    // bits.
    EXPECT_EQ(ImportRemainingMs(3'000'000'000LL, 1, 1'000'000), 2'999'997'000'000'000LL);
}

} // namespace
