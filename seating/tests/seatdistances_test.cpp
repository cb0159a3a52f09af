/*
 * Exercises distance scoring, the guest relation matrix and the seat distance matrix with
 * GoogleTest. Relations and groups of an event, plus a cohesion setting, go through FillFromList
 * into a matrix that is then read by guest, by index, as ranks and as neighbour lists. Seat
 * distances are compared with what the seats themselves measure, both with a full table of pairs
 * and without one. After filling, guests and seats carry their matrix index. The greedy score
 * tables are shared state, so a test that changes them has to put them back.
 */
#include "seating/seatdistances.h"

#include "seaterfixture.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::testing;

namespace {

TEST(DistancePreferenceTest, ShippedTablesAtTheirEdges)
{
    // For relation 6 the score falls from 1 at distance 1.5 through 0 at 2.0 to -1 at 2.5.
    // Relation -2 jumps instead: -1 at 5.0 but already 1 at 5.01. Relation 0 scores 1 both near
    // and very far.
    struct Case {
        int r;
        float d;
        float expected;
    } cases[] = {
        {6, 1.5f, 1}, {6, 2.0f, 0}, {6, 2.5f, -1}, {6, 0, 1},     {-2, 5.0f, -1}, {-2, 5.01f, 1},
        {0, 3, 1},    {0, 99999, 1}, {3, 10, 0},   {-3, 8, 0},   {-6, 90, -1},  {-6, 100000, 1},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DistancePreference(GeneticScoreTables(), c.r, c.d), c.expected, 1e-5) << c.r << " at " << c.d;
}

TEST(DistancePreferenceTest, OverridesReachTheGreedyTablesOnlyAndSurviveARemovedSetting)
{
    TGenericDataSet sys;
    // A decimal comma is accepted: "50,5" has to arrive as 50.5.
    sys.SetField("DELTA_MIN_POS_1", "50,5");
    sys.SetField("DELTA_MAX_NEG_2", "12");
    sys.SetField("DELTA_MIN_POS_3", "garbage");
    LoadSeatingDistanceSettings(sys);
    const TDistanceScoreTables& t = DistanceScoreTables();
    // Relations run from -6 to 6, so adding 6 turns one into a table index: 1 is read at 7, -2 at
    // 4.
    EXPECT_FLOAT_EQ(t.Min[1 + 6], 50.5f);
    EXPECT_FLOAT_EQ(t.Max[-2 + 6], 12);
    EXPECT_FLOAT_EQ(t.Min[3 + 6], 4); // unreadable keeps the entry
    EXPECT_FLOAT_EQ(GeneticScoreTables().Min[1 + 6], 90);

    TGenericDataSet without;
    // Loading from a data set without these fields must leave the earlier override in place, not
    // fall back to the default.
    LoadSeatingDistanceSettings(without);
    EXPECT_FLOAT_EQ(DistanceScoreTables().Min[1 + 6], 50.5f);
    // The reference reaches the tables other tests read too; without this reset they would score
    // with 50.5 and 12.
    DistanceScoreTables() = TDistanceScoreTables::Defaults();
}

class RelMatrixTest : public ::testing::Test {
protected:
    SeaterWorld w;
    TRelMatrix m;
    void SetUp() override { w.AddGuests(5); }
    TQV_Guest* G(int i) { return w.guests[size_t(i)]; }
    // A null seatGuests puts no restriction on the guests. The same matrix is refilled within a
    // test, so each fill has to replace what the last one left.
    void Fill(const std::vector<TQV_Guest*>* seatGuests = nullptr)
    {
        m.FillFromList(w.guests, seatGuests, &w.ev->GetGuestRelationList(), &w.System());
    }
};

TEST_F(RelMatrixTest, RelationsAndEscortsAreEncodedOneWay)
{
    w.Relate(G(0), G(1), 6);
    w.Relate(G(1), G(2), -6);
    // Escort types match in any letter case and also as ESCORT_PARTNER. The cell holds the
    // preference moved ten away from zero: 3 becomes 13, -2 becomes -12, and 0 becomes 10, which
    // keeps an escort without a preference apart from an empty cell.
    w.Relate(G(2), G(3), 3, "Escort");
    w.Relate(G(3), G(4), -2, "ESCORT_PARTNER");
    w.Relate(G(4), G(0), 0, "escort");
    Fill();
    EXPECT_EQ(m.GetRelation(G(0), G(1)), 6);
    EXPECT_EQ(m.GetRelation(G(1), G(0)), 0);
    EXPECT_EQ(m.GetRelation(G(1), G(2)), -6);
    EXPECT_EQ(m.GetRelationFromMatrix(2, 3), 13);
    EXPECT_EQ(m.GetRelation(G(2), G(3)), 3);
    // The relation was entered from 2 to 3, yet the escort question is asked the other way round
    // and still holds; GetRelation, by contrast, depends on direction.
    EXPECT_TRUE(m.IsEscortRelation(G(3), G(2)));
    EXPECT_EQ(m.GetRelationFromMatrix(3, 4), -12);
    EXPECT_EQ(m.GetRelation(G(3), G(4)), -2);
    EXPECT_EQ(m.GetRelationFromMatrix(4, 0), 10);
    EXPECT_TRUE(m.IsEscortRelation(G(0), G(4)));
    EXPECT_FALSE(m.IsEscortRelation(G(0), G(1)));
    EXPECT_EQ(G(3)->FTestMatrixIndex, 3);
}

TEST_F(RelMatrixTest, GroupCohesionFillsOnlyUnrelatedMembers)
{
    struct Case {
        const char* setting;
        // 7 gives no cohesion at all instead of being clamped to 6. Halves go to the even
        // neighbour, so 2.5 gives 2 while 3.5 gives 4.
        int expected;
    } cases[] = {{"3", 3}, {"0", 0}, {"7", 0}, {"2.5", 2}, {"3.5", 4}, {"", 0}};
    w.ev->AddGuestToGroupByID("family", G(0));
    w.ev->AddGuestToGroupByID("family", G(1));
    w.ev->AddGuestToGroupByID("family", G(2));
    w.Relate(G(2), G(0), -4);
    for (const Case& c : cases) {
        w.System().SetField("SYS_GROUP_COHESION_PREF", c.setting);
        Fill();
        EXPECT_EQ(m.GetRelation(G(0), G(1)), c.expected) << c.setting;
        EXPECT_EQ(m.GetRelation(G(1), G(0)), c.expected) << c.setting;
        EXPECT_EQ(m.GetRelation(G(2), G(0)), -4) << c.setting;
        EXPECT_EQ(m.GetRelation(G(0), G(2)), 0) << c.setting; // a relation either way keeps the pair out
        EXPECT_EQ(m.GetRelation(G(0), G(3)), 0) << c.setting;
    }
}

TEST_F(RelMatrixTest, RanksAndRelatedGuestOrder)
{
    // 0 likes 1 (3) and 2 (3 + 2 back), 3 (3); dislikes 4.
    w.Relate(G(0), G(1), 3);
    w.Relate(G(0), G(2), 3);
    w.Relate(G(2), G(0), 2);
    w.Relate(G(0), G(3), 3);
    w.Relate(G(4), G(0), -5);
    w.Relate(G(0), G(4), -1);
    Fill();
    // Ranks count cells in both directions: 3 + 3 + 2 + 3 = 11 positive, -5 - 1 = -6 negative, six
    // cells in total.
    const TRankRecord r = m.GetGuestRank(G(0));
    EXPECT_EQ(r.PositiveRank, 11);
    EXPECT_EQ(r.NegativeRank, -6);
    EXPECT_EQ(r.TotalRank, 6);
    std::vector<TQV_Guest*> list;
    EXPECT_EQ(m.GetRelatedGuests(G(0), list), 3);
    // Guest 2 leads because both directions add up, 3 + 2 = 5, against 3 for guests 1 and 3.
    EXPECT_EQ(list, (std::vector<TQV_Guest*>{G(2), G(1), G(3)})); // equal keys keep list order
    EXPECT_EQ(m.GetNegativeRelatedGuests(G(0), list), 1);
    EXPECT_EQ(list.front(), G(4));
    // Only negative relations: nothing positive to follow.
    EXPECT_EQ(m.GetGuestRank(G(4)).PositiveRank, 0);
    EXPECT_EQ(m.GetRelatedGuests(G(4), list), 0);
    EXPECT_TRUE(list.empty());

    // With a guest list given, relations to guests outside it drop out, so of the three liked
    // guests just 3 remains.
    const std::vector<TQV_Guest*> only{G(0), G(3)};
    Fill(&only);
    EXPECT_EQ(m.GetRelatedGuests(G(0), list), 1);
    EXPECT_EQ(list.front(), G(3));
}

// The guests of a large event, each related to a few: the matrix keeps what there is,
// whatever the number of guests squared, and reads the same as a small one.
TEST(RelMatrixSizeTest, ALargeEventKeepsOnlyItsRelations)
{
    SeaterWorld w;
    w.AddGuests(6000);
    // Pairs are 0-1, 2-3 and so on, related both ways, which makes 3000 pairs and 6000 cells. As i
    // is even, every fifth pair is an escort pair.
    for (int i = 0; i + 1 < 6000; i += 2)
        w.Relate(w.guests[size_t(i)], w.guests[size_t(i + 1)], 5, i % 10 == 0 ? "ESCORT" : "", true);
    // Every third guest joins a group, and i / 30 puts ten in each: guests 0, 3, ... 27 form G0.
    // That gives 200 groups.
    for (int i = 0; i < 6000; i += 3)
        w.ev->AddGuestToGroupByID("G" + std::to_string(i / 30), w.guests[size_t(i)]);
    w.System().SetField("SYS_GROUP_COHESION_PREF", "2");
    TRelMatrix m;
    m.FillFromList(w.guests, nullptr, &w.ev->GetGuestRelationList(), &w.System());
    // 6,000 relations, groups of ten with 45 pairs each both ways.
    EXPECT_LE(m.StoredCells(), size_t(6000 + 200 * 90 + 6000));
    EXPECT_EQ(m.GetRelation(w.guests[0], w.guests[1]), 5);
    EXPECT_TRUE(m.IsEscortRelation(w.guests[1], w.guests[0]));
    EXPECT_EQ(m.GetRelation(w.guests[2], w.guests[4]), 0);
    EXPECT_EQ(m.GetRelation(w.guests[3], w.guests[6]), 2) << "the group's cohesion";
    // Guest 2 comes from the direct pair 2-3, the other nine from the group; the list is ascending
    // and leaves out guest 3 itself.
    EXPECT_EQ(m.Neighbours(3), (std::vector<int32_t>{0, 2, 6, 9, 12, 15, 18, 21, 24, 27}));
    // Two cells for the pair with guest 2, then two for each of the nine other group members, 20
    // in all.
    EXPECT_EQ(m.GetGuestRank(w.guests[3]).TotalRank, 2 + 2 * 9);
}

// One group of thousands held together: the table keeps one entry per member, not one
// per pair, and reads the cohesion between any two of them.
TEST(RelMatrixSizeTest, ALargeGroupKeepsOneEntryPerMember)
{
    constexpr int kGuests = 3000;
    SeaterWorld w;
    w.AddGuests(kGuests);
    for (int i = 0; i < kGuests; ++i)
        w.ev->AddGuestToGroupByID("all", w.guests[size_t(i)]);
    w.Relate(w.guests[0], w.guests[1], -3);
    w.System().SetField("SYS_GROUP_COHESION_PREF", "4");
    TRelMatrix m;
    m.FillFromList(w.guests, nullptr, &w.ev->GetGuestRelationList(), &w.System());
    // At most 6000 entries, where storing the cohesion per ordered pair would take nearly nine
    // million.
    EXPECT_LE(m.StoredCells(), size_t(2 * kGuests));
    EXPECT_EQ(m.GetRelation(w.guests[5], w.guests[kGuests - 1]), 4);
    // The one-way -3 from guest 0 to guest 1 takes the pair out of the cohesion in both
    // directions, so the reverse reads 0, not 4.
    EXPECT_EQ(m.GetRelation(w.guests[1], w.guests[0]), 0);
    // Guest 0 keeps cohesion with 2998 members, 4 each way, giving 23984. The total rank adds one
    // cell for the -3.
    EXPECT_EQ(m.GetGuestRank(w.guests[0]).PositiveRank, 2 * 4 * (kGuests - 2));
    EXPECT_EQ(m.GetGuestRank(w.guests[0]).TotalRank, 1 + 2 * (kGuests - 2));
    EXPECT_EQ(m.Neighbours(7).size(), size_t(kGuests - 1));
}

// Random small events against the table read by its definition: relations (a later
// one of a pair wins, escorts shifted by ten), then the cohesion between members of a
// group related neither way; ranks sum every cell on both of its guests.
TEST(RelMatrixSizeTest, RandomEventsReadAsTheirRelationsAndGroupsSay)
{
    // Fixed seeds make a failure repeatable, and the trace names the seed that caused it.
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        SeaterWorld w;
        TSeatingRandom rng(seed);
        auto below = [&](int n) { return int(rng() % uint64_t(n)); };
        const int n = 12 + below(20);
        w.AddGuests(n);
        std::vector<int> groupOf(size_t(n), -1);
        // A draw of 3 leaves the guest without a group, marked by -1.
        for (int i = 0; i < n; ++i)
            if (const int g = below(4); g < 3) {
                groupOf[size_t(i)] = g;
                w.ev->AddGuestToGroupByID("G" + std::to_string(g), w.guests[size_t(i)]);
            }
        std::vector<int> cell(size_t(n * n), 0);
        for (int k = below(3 * n); k > 0; --k) {
            const int a = below(n), b = below(n);
            const int pref = below(13) - 6;
            const bool escort = below(5) == 0;
            w.Relate(w.guests[size_t(a)], w.guests[size_t(b)], pref, escort ? "ESCORT" : "");
            // A guest related to itself is still passed to the event but not expected in the
            // matrix. A later plain 0 clears an earlier value of the pair, which opens it to
            // cohesion again.
            if (a != b)
                cell[size_t(a * n + b)] = escort ? (pref >= 0 ? pref + 10 : pref - 10) : pref;
        }
        const int cohesion = below(4);
        w.System().SetField("SYS_GROUP_COHESION_PREF", std::to_string(cohesion));
        // Cohesion is written to a copy while the conditions read the untouched cells; otherwise
        // filling a to b would make b to a look related and leave it empty.
        std::vector<int> want = cell;
        if (cohesion > 0)
            for (int a = 0; a < n; ++a)
                for (int b = 0; b < n; ++b)
                    if (a != b && groupOf[size_t(a)] >= 0 && groupOf[size_t(a)] == groupOf[size_t(b)] &&
                        cell[size_t(a * n + b)] == 0 && cell[size_t(b * n + a)] == 0)
                        want[size_t(a * n + b)] = cohesion;
        TRelMatrix m;
        m.FillFromList(w.guests, nullptr, &w.ev->GetGuestRelationList(), &w.System());
        std::vector<TRankRecord> rank(static_cast<size_t>(n));
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                const int c = want[size_t(a * n + b)];
                ASSERT_EQ(m.GetRelationFromMatrix(a, b), c) << a << "," << b;
                if (c == 0)
                    continue;
                // Escort cells enter the ranks with their shift, so an escort preference of 3 adds
                // 13 to both guests. The diagonal is zero, so a and b differ here.
                for (TRankRecord* r : {&rank[size_t(a)], &rank[size_t(b)]}) {
                    (c > 0 ? r->PositiveRank : r->NegativeRank) += c;
                    ++r->TotalRank;
                }
            }
        for (int a = 0; a < n; ++a) {
            std::vector<int32_t> near;
            // Walking b upwards yields the ascending order that the vector comparison requires; a
            // relation in either direction makes a neighbour.
            for (int b = 0; b < n; ++b)
                if (b != a && (want[size_t(a * n + b)] != 0 || want[size_t(b * n + a)] != 0))
                    near.push_back(b);
            EXPECT_EQ(m.Neighbours(a), near) << a;
            EXPECT_EQ(m.Rank(a).PositiveRank, rank[size_t(a)].PositiveRank) << a;
            EXPECT_EQ(m.Rank(a).NegativeRank, rank[size_t(a)].NegativeRank) << a;
            EXPECT_EQ(m.Rank(a).TotalRank, rank[size_t(a)].TotalRank) << a;
        }
    }
}

TEST(SeatDistanceMatrixTest, SeatWidthsWithinATableAndFarBeyondIt)
{
    SeaterWorld w;
    // Seats 0 to 2 belong to this table, 3 and 4 to the next.
    w.AddRowTable(3, 0, 0);
    w.AddRowTable(2, 600, 0);
    TSeatDistanceMatrix d(w.seats);
    EXPECT_EQ(w.seats[4]->FMatrixIndex, 4);
    EXPECT_FLOAT_EQ(d.GetDistance(w.seats[0], w.seats[1]), 1);
    EXPECT_FLOAT_EQ(d.GetDistance(w.seats[2], w.seats[0]), 2);
    EXPECT_FLOAT_EQ(d.GetDistance(w.seats[1], w.seats[1]), 0);
    EXPECT_GT(d.GetDistance(w.seats[2], w.seats[3]), 100); // tables 9.5 seat widths apart count 1000-fold
    EXPECT_FLOAT_EQ(d.GetDistance(w.seats[2], w.seats[3]), d.GetDistance(w.seats[3], w.seats[2]));
}

// Ten guests seated into a hall that holds a large event: the distances of its
// thousands of seats are not kept pair by pair, and read the same as for a small room.
TEST(SeatDistanceMatrixTest, AHallOfThousandsOfSeatsKeepsNoTableOfEveryPair)
{
    SeaterWorld w;
    for (int t = 0; t < 500; ++t)
        w.AddRowTable(8, (t % 25) * 600, (t / 25) * 300);
    w.room->CalcCenterPoints();
    const TSeatDistanceMatrix d(w.seats);
    ASSERT_EQ(d.Count(), 4000);
    // The limit is 256,000 cells, against 16 million for a full square.
    EXPECT_LE(d.StoredCells(), size_t(d.Count()) * 64) << "cells for 4,000 seats";
    // The pairs cover one table, neighbours across a table border (7 and 8), the two ends of the
    // list, distant tables and a seat with itself.
    for (const auto& [a, b] : {std::pair{0, 1}, {7, 8}, {3999, 0}, {1234, 2345}, {17, 17}}) {
        const float want = a == b ? 0.f : w.seats[size_t(a)]->CalcDistance(w.seats[size_t(b)]);
        EXPECT_EQ(d.At(a, b), want) << a << "," << b;
        EXPECT_EQ(d.At(b, a), want) << b << "," << a;
        EXPECT_EQ(d.GetDistance(w.seats[size_t(a)], w.seats[size_t(b)]), want);
    }
    // Row is handed this buffer to work with, so treat the returned pointer as usable only while
    // scratch lives and is not passed to Row again.
    std::vector<float> scratch;
    const float* row = d.Row(1234, scratch);
    for (int s : {0, 1233, 1234, 1235, 3999})
        EXPECT_EQ(row[s], d.At(1234, s)) << s;
    // A room of a few hundred seats keeps its table.
    const std::vector<TQV_Seat*> few(w.seats.begin(), w.seats.begin() + 400);
    const TSeatDistanceMatrix small(few);
    EXPECT_EQ(small.StoredCells(), 400u * 400u);
    EXPECT_EQ(small.At(399, 3), w.seats[399]->CalcDistance(w.seats[3]));
    EXPECT_EQ(small.Row(5, scratch)[399], small.At(5, 399));
}

// Without a table of every pair, seats at two tables are measured from the tables'
// distance kept once: every pair, either way round and asked twice, reads as the seats
// measure themselves.
TEST(SeatDistanceMatrixTest, SeatsApartReadAsTheyMeasureThemselves)
{
    SeaterWorld w;
    TSeatingRandom rng(7);
    for (int t = 0; t < 9; ++t)
        w.AddRowTable(1 + int(rng() % 6), int(rng() % 5000), int(rng() % 3000));
    w.room->CalcCenterPoints();
    TSeatDistanceMatrix d;
    // Nine tables of one to six seats make at most 54 seats, far fewer than the 400 that keep a
    // full table above; the 0 is there to do without that table.
    d.Update(w.seats, 0);
    const int n = d.Count();
    // The second round asks for distances already requested once, so a value kept wrongly during
    // the first shows up here.
    for (int round = 0; round < 2; ++round)
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b) {
                // The expected value is measured from the higher index to the lower for both
                // orders, since the comparison is exact and allows no rounding difference.
                const auto [lo, hi] = std::minmax(a, b);
                const float want = a == b ? 0.f : w.seats[size_t(hi)]->CalcDistance(w.seats[size_t(lo)]);
                ASSERT_EQ(d.At(a, b), want) << a << "," << b << " round " << round;
            }
}

} // namespace
