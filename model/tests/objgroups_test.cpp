/*
 * Checks how TQV_ObjectGroup builds, dissolves, counts, numbers, names, hit-tests, copies and
 * saves groups of objects. The tests build a small tree under a room or a group, run an operation
 * on it and compare rectangles, indexes or names with values worked out by hand. NumberedTable
 * serves where just seat counts, scores or numbering matter, while the TurnedGroups tests take
 * tables from the factory because they compare real seat positions. A parent owns its children
 * through unique_ptr, so the raw pointers kept by a test are good only as long as the tree that
 * holds them.
 */
#include "groupfixture.h"

#include "model/dancefloor.h"
#include "model/groupelements.h"
#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "model/tests/support/fakeobjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

using namespace qv;
using namespace qv::Testing;

namespace {

TQVRect R(int32_t x, int32_t y, int32_t w, int32_t h) { return TQVRect::Create(x, y, w, h); }

// A table whose seats take the numbers counter + 1 ... and report them.
class NumberedTable : public TQV_Object {
public:
    // The defaults give a table without a first seat, guests or a score, so a test names just the
    // values it is about.
    NumberedTable(int32_t seats, bool firstSeat = false, int32_t occupied = 0, float score = 0)
        : TQV_Object(qvTable, R(0, 0, 100, 100)), Seats(seats), First(firstSeat), Occupied(occupied), Score(score)
    {
    }
    bool IsTable() override { return true; }
    int32_t GetSeatCount() override { return Seats; }
    bool HasFirstSeat() override { return First; }
    void RenumSeats(int32_t& counter) override
    {
        // Cleared first, so numbering the same table again replaces the old numbers instead of
        // adding to them.
        Numbers.clear();
        // The counter is raised before it is stored: from 0, three seats get 1, 2, 3 and the
        // counter is left at 3 for the next table.
        for (int32_t i = 0; i < Seats; ++i)
            Numbers.push_back(++counter);
    }
    void CalcSeatCount(int32_t& total, int32_t& occupied) override
    {
        // Adds to the totals rather than setting them, so a caller can run one pair of totals
        // through several tables.
        total += Seats;
        occupied += Occupied;
    }
    float CalculateScore() override { return Score; }
    std::string GetTableID() override { return "T" + std::to_string(FTableIdx); }
    int32_t Seats;
    bool First;
    int32_t Occupied;
    float Score;
    std::vector<int32_t> Numbers;
};

} // namespace

TEST(ObjectGroups, GroupingCopiesAroundTheCommonCorner)
{
    TQV_Group room;
    // The list holds plain pointers and the room keeps ownership, so the three originals live on
    // until the room goes.
    TQV_ObjectList list;
    for (auto [x, y] : {std::pair{100, 50}, {300, 80}, {150, 200}})
        list.push_back(NewChild<TQV_Object>(&room, qvGraphics, R(x, y, 50, 50)));
    auto g = TQV_ObjectGroup::CreateFromList(list, false);
    // The group spans all three squares: the smallest left and top are 100 and 50, the largest
    // right and bottom 350 and 250, which leaves 250 by 200.
    EXPECT_EQ(g->FRect, R(100, 50, 250, 200));
    ASSERT_EQ(g->GetChildCount(), 3);
    EXPECT_EQ(g->GetChild(0)->FRect, R(0, 0, 50, 50));
    // Children are stored relative to the group's corner: 300 - 100 = 200 and 80 - 50 = 30.
    EXPECT_EQ(g->GetChild(1)->FRect, R(200, 30, 50, 50));
    EXPECT_EQ(g->GetChild(2)->FRect, R(50, 150, 50, 50));
    // Copies, not the listed objects (those the caller frees).
    EXPECT_NE(g->GetChild(0), list[0]);
    EXPECT_NE(g->GetChild(0)->GetUniqueID(), list[0]->GetUniqueID());
}

TEST(ObjectGroups, GroupingNothingGivesAnEmptyGroupAtTheOrigin)
{
    // With no objects there is no smallest corner to take, so the result must be a zero rectangle
    // and not leftover start values of a minimum search.
    auto g = TQV_ObjectGroup::CreateFromList({}, false);
    EXPECT_EQ(g->FRect, R(0, 0, 0, 0));
    EXPECT_EQ(g->GetChildCount(), 0);
}

TEST(ObjectGroups, UngroupingATurnedGroupPlacesAndTurnsTheChildren)
{
    TQV_Group room;
    // One object before the group and one after it, so the test can tell whether the child takes
    // the group's place in the drawing order or lands at the end.
    NewChild<TQV_Object>(&room, qvGraphics, R(0, 0, 10, 10));
    auto* g = NewChild<TQV_ObjectGroup>(&room, R(100, 100, 200, 100));
    g->FRotationAngle = 90;
    TQV_Object* child = NewChild<TQV_Object>(g, qvGraphics, R(0, 0, 20, 20));
    NewChild<TQV_Object>(&room, qvGraphics, R(0, 0, 10, 10));

    // Ungroup hands the emptied group back to the caller. Holding it here keeps g valid for the
    // checks that follow.
    std::unique_ptr<TQV_Object> emptied = g->Ungroup();
    EXPECT_EQ(emptied.get(), g);
    EXPECT_EQ(emptied->GetChildCount(), 0);
    EXPECT_EQ(emptied->GetParent(), nullptr);
    ASSERT_EQ(room.GetChildCount(), 3);
    EXPECT_EQ(room.GetChild(1), child); // in the group's place
    // The group turns about its middle (200,150). The child's middle (110,110) lies at (-90,-40)
    // from there, a quarter turn makes that (40,-90), so the new middle is (240,60) and the corner
    // of the 20 by 20 child is (230,50).
    EXPECT_EQ(child->FRect, R(230, 50, 20, 20));
    // The child had no turn of its own, so it ends with the group's 90 degrees.
    EXPECT_EQ(child->GetAngle(), 90);
}

namespace {

class TurnedGroups : public GroupFixture {};

// Seat centres in room coordinates, table by table.
std::vector<TQVPointF> seatCentres(TQV_Object& room)
{
    // The cast below is unchecked: it needs each object found by GetTables to be a TQV_Table. The
    // groups in these rooms are not marked as tables, so just the factory's tables turn up.
    TQV_ObjectList tables;
    room.GetTables(tables);
    std::vector<TQVPointF> out;
    for (TQV_Object* t : tables)
        for (TQV_Seat* s : static_cast<TQV_Table*>(t)->FSeats)
            out.push_back(s->GetCenterPt());
    return out;
}

void expectSameCentres(const std::vector<TQVPointF>& want, const std::vector<TQVPointF>& got, const std::string& what)
{
    // A failed ASSERT leaves only this helper, not the calling test, but it does keep the loop
    // from indexing past the shorter list.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        // Centres are matched by position in the list, so a changed seat order fails too. The
        // margin of 2 leaves room for rounding to whole coordinates.
        EXPECT_NEAR(got[i].X, want[i].X, 2) << what << ", seat " << i;
        EXPECT_NEAR(got[i].Y, want[i].Y, 2) << what << ", seat " << i;
    }
}

} // namespace

TEST_F(TurnedGroups, UngroupingLeavesEveryTableWhereItWasDrawn)
{
    TQV_TableFactory& f = TableFactory();
    const struct {
        const char* name;
        // Functions rather than finished tables, because AddChild takes the table over and each
        // angle needs a fresh one.
        std::function<std::unique_ptr<TQV_Object>()> make;
    } tables[] = {
        {"rect", [&] { return f.CreateRectTable(2, 3, 1, 3, 0, 2, "rctable2", 0, 0, false); }},
        {"L", [&] { return f.CreateLTable(4, 5, 2, 1, "rctable2", 0, 0, false); }},
        {"U", [&] { return f.CreateUTable(6, 6, 3, 1, "rctable2", false, false, 0, 0, false); }},
        {"seat row", [&] { return f.CreateSeatRow(3, 2, 10, 20, "rctable2", 0, 0, false); }},
        {"round", [&] { return f.CreateRoundTable(6, 200, "rctable2", false); }},
    };
    for (int angle : {90, 180, 270, 30}) {
        for (const auto& t : tables) {
            const std::string what = std::string(t.name) + " at " + std::to_string(angle);
            TQV_Group room{TQVRect::Create(0, 0, 5000, 5000)};
            // The room owns the group from here on; g is just a borrowed pointer and dies with the
            // ungrouping below.
            auto* g = static_cast<TQV_ObjectGroup*>(room.AddChild(std::make_unique<TQV_ObjectGroup>()));
            TQV_Object* table = g->AddChild(t.make());
            // Off the group's middle, and the group's sides unequal, so a wrong turn shows.
            table->FRect.X = 40;
            table->FRect.Y = 30;
            // The table's middle lies 40 + w/2 from the left where the group's is w/2 + 150, so
            // they are 110 apart across and, by 30 against 45, 15 apart down. Turning about the
            // wrong point therefore moves the seats by more than the margin.
            g->FRect = TQVRect::Create(900, 800, table->FRect.Width + 300, table->FRect.Height + 90);
            g->SetAngle(angle);
            // Taken after the turn and before the ungrouping, so it holds the positions as seen
            // with the group still in place.
            const std::vector<TQVPointF> drawn = seatCentres(room);
            ASSERT_FALSE(drawn.empty()) << what;

            // The reset frees the emptied group at once. The table itself has moved to the room by
            // then, so its pointer stays good, while g must not be used again.
            g->Ungroup().reset();
            ASSERT_EQ(room.GetChild(0), table) << what;
            expectSameCentres(drawn, seatCentres(room), what + ", ungrouped");

            std::ostringstream xml;
            // The second half repeats the comparison on a room written out and read back, which
            // shows that the position and angle given to the table by Ungroup are also what gets
            // saved.
            room.WriteXML(xml);
            TQV_ObjectReader reader;
            ASSERT_TRUE(reader.ReadText(xml.str())) << reader.LastError();
            auto roots = reader.TakeRoots();
            ASSERT_EQ(roots.size(), 1u) << what;
            expectSameCentres(drawn, seatCentres(*roots.front()), what + ", saved and read");
        }
    }
}

TEST_F(TurnedGroups, UngroupingLeavesADanceFloorWhereItWasDrawn)
{
    for (int angle : {90, 180, 270}) {
        TQV_Group room{TQVRect::Create(0, 0, 5000, 5000)};
        auto* g = static_cast<TQV_ObjectGroup*>(room.AddChild(std::make_unique<TQV_ObjectGroup>()));
        TQV_Object* floor = g->AddChild(TableFactory().CreateDancefloor(4, 2, "rctable2", 0, 0));
        floor->FRect.X = 40;
        floor->FRect.Y = 30;
        g->FRect = TQVRect::Create(900, 800, floor->FRect.Width + 300, floor->FRect.Height + 90);
        g->SetAngle(angle);
        // The rectangle in room coordinates includes the turn of the group, so it can be compared
        // with the one the floor has after the group is gone.
        const TQVRect drawn = floor->GetObjectWorldRect();
        g->Ungroup().reset();
        const TQVRect now = floor->GetObjectWorldRect();
        EXPECT_NEAR(now.X, drawn.X, 2) << angle;
        EXPECT_NEAR(now.Y, drawn.Y, 2) << angle;
        // Position may be off by rounding, but at quarter turns the size has to match exactly.
        EXPECT_EQ(now.Width, drawn.Width) << angle;
        EXPECT_EQ(now.Height, drawn.Height) << angle;
    }
}

TEST(ObjectGroups, TablesAreCountedAndFoundAcrossNestedGroups)
{
    TQV_Group room;
    auto* a = NewChild<NumberedTable>(&room, 4);
    auto* plain = NewChild<TQV_ObjectGroup>(&room, R(0, 0, 10, 10));
    auto* b = NewChild<NumberedTable>(plain, 4);
    auto* c = NewChild<NumberedTable>(plain, 4);
    auto* tg = NewChild<TQV_ObjectGroup>(&room, R(0, 0, 10, 10));
    // The mark makes this group one table as a whole, so its two members are not counted or found
    // one by one.
    tg->FTableGroup = true;
    NewChild<NumberedTable>(tg, 2);
    NewChild<NumberedTable>(tg, 2);

    EXPECT_TRUE(tg->IsTable());
    EXPECT_FALSE(plain->IsTable());
    // One for a, two from inside the unmarked group and one for the whole marked group.
    EXPECT_EQ(room.GetTableCount(), 4);
    // The search goes depth first in child order, and an index past the last table answers
    // nullptr.
    const TQV_Object* expected[] = {a, b, c, tg, nullptr};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(room.GetTable(i), expected[i]) << i;
    EXPECT_EQ(room.GetTable(-1), nullptr);

    // Unnamed tables are numbered in that order; a named one keeps its index.
    b->FLabel = "Head table";
    b->FTableIdx = 7;
    // TreeChange hands out the indexes. The named table b uses up no number, so c gets 1 and not
    // 2.
    room.TreeChange();
    EXPECT_EQ(a->FTableIdx, 0);
    EXPECT_EQ(b->FTableIdx, 7);
    EXPECT_EQ(c->FTableIdx, 1);
    EXPECT_EQ(tg->FTableIdx, 2);
}

TEST(ObjectGroups, ATableGroupNeedsTwoTablesAndASeat)
{
    // All three conditions must hold: the mark, at least two tables, and at least one seat among
    // them. Each failing row breaks just one of these.
    struct Case {
        bool mark;
        std::vector<int32_t> seats;
        bool table;
    } const cases[] = {
        {true, {2, 2}, true},
        {true, {2}, false}, // one table is named and counted on its own
        {true, {0, 0}, false},
        {false, {2, 2}, false},
    };
    for (const auto& c : cases) {
        TQV_ObjectGroup g;
        g.FTableGroup = c.mark;
        for (int32_t s : c.seats)
            NewChild<NumberedTable>(&g, s);
        EXPECT_EQ(g.IsTable(), c.table) << c.mark << " " << c.seats.size();
    }
}

TEST(ObjectGroups, SeatNumbersRunOnAcrossATableGroupOnly)
{
    for (bool mark : {true, false}) {
        TQV_ObjectGroup g;
        g.FTableGroup = mark;
        auto* t1 = NewChild<NumberedTable>(&g, 3);
        // A graphic between the tables shows that members without seats do not disturb the running
        // numbers.
        NewChild<TQV_Object>(&g, qvGraphics, R(0, 0, 5, 5));
        auto* t2 = NewChild<NumberedTable>(&g, 2);
        int32_t counter = 0;
        g.RenumSeats(counter);
        EXPECT_EQ(t1->Numbers, (std::vector<int32_t>{1, 2, 3}));
        // In a marked group the second table goes on after 3. In an unmarked one each table starts
        // again at 1.
        EXPECT_EQ(t2->Numbers, mark ? (std::vector<int32_t>{4, 5}) : (std::vector<int32_t>{1, 2}));
        // Without the mark the counter restarts for the second table, so it ends at that table's 2
        // seats instead of at 3 + 2 = 5.
        EXPECT_EQ(counter, mark ? 5 : 2);
    }
}

TEST(ObjectGroups, FirstSeatGuestsAndScores)
{
    TQV_ObjectGroup g;
    g.FTableGroup = true;
    NewChild<NumberedTable>(&g, 2, true, 0, 80);
    // One occupied seat in one member is enough for the whole group to have guests, just as one
    // first seat is enough above.
    NewChild<NumberedTable>(&g, 2, false, 1, 0);
    NewChild<TQV_Object>(&g, qvGraphics, R(0, 0, 5, 5));
    EXPECT_TRUE(g.HasFirstSeat());
    EXPECT_TRUE(g.HasGuests());
    // The mean of the scores that are not 0.
    EXPECT_FLOAT_EQ(g.CalculateScore(), 80);

    // With no members there is no score to average, and the result must be 0 and not a division by
    // zero.
    TQV_ObjectGroup empty;
    EXPECT_FALSE(empty.HasFirstSeat());
    EXPECT_FALSE(empty.HasGuests());
    EXPECT_FLOAT_EQ(empty.CalculateScore(), 0);
}

TEST(ObjectGroups, TableNames)
{
    TQV_Group room;
    auto* outer = NewChild<TQV_ObjectGroup>(&room, R(0, 0, 10, 10));
    outer->FTableGroup = true;
    // An empty group inside the marked one: it is no table itself, so its name can only come from
    // its parent.
    auto* inner = NewChild<TQV_ObjectGroup>(outer, R(0, 0, 10, 10));
    NewChild<NumberedTable>(outer, 2);
    NewChild<NumberedTable>(outer, 2);
    auto* loose = NewChild<TQV_ObjectGroup>(&room, R(0, 0, 10, 10));
    room.TreeChange();
    // Names count from 1 while FTableIdx counts from 0, so index 0 reads "Table 1" and the 4 set
    // below reads "Table 5".
    EXPECT_EQ(outer->GetTableID(), "Table 1");
    EXPECT_EQ(inner->GetTableID(), "Table 1"); // inside a table: the table's name
    loose->FTableIdx = 4;
    EXPECT_EQ(loose->GetTableID(), "Table 5");
    loose->FLabel = "Bar";
    // A label takes precedence over the number.
    EXPECT_EQ(loose->GetTableID(), "Bar");
}

TEST(ObjectGroups, HitTestingFindsSeatsFirstAndTheGroupByTheSelectionRule)
{
    TQV_ObjectGroup g(R(100, 100, 200, 100));
    NewChild<TQV_Object>(&g, qvGraphics, R(0, 0, 200, 100));
    // In room coordinates the seat covers 110 to 130 both ways. The point (115,115) lies in all
    // three children, (140,140) only in the first and the last.
    auto* seat = NewChild<FakeSeat>(&g, R(10, 10, 20, 20));
    auto* top = NewChild<TQV_Object>(&g, qvGraphics, R(0, 0, 50, 50));
    int32_t hit = -1;
    // A seat ends the search although a later child also answers.
    EXPECT_EQ(g.GetObjectAt({115, 115}, {}, false, true, hit), seat);
    // Else the earliest child in the list that answers.
    EXPECT_EQ(g.GetObjectAt({140, 140}, {}, false, true, hit), g.GetChild(0));
    (void)top;
    // Not searching inside groups: the group answers unless only selected ones count.
    EXPECT_EQ(g.GetObjectAt({140, 140}, {}, false, false, hit), &g);
    // The third argument limits the search to selected objects, the fourth lets it go inside
    // groups. Nothing is selected yet, so there is no answer.
    EXPECT_EQ(g.GetObjectAt({140, 140}, {}, true, false, hit), nullptr);
    EXPECT_EQ(g.GetObjectAt({50, 50}, {}, false, false, hit), nullptr);
    g.SetSelected(true);
    // The group ends at (300,200), so this point is 5 units inside its bottom-right corner and
    // close enough to count as that corner.
    EXPECT_EQ(g.GetObjectAt({295, 195}, {}, true, false, hit), &g);
    EXPECT_EQ(hit, 3); // the bottom-right corner
}

TEST(ObjectGroups, CopiesKeepTheTableMarkAndHint)
{
    TQV_ObjectGroup g(R(5, 6, 70, 80));
    g.FTableGroup = true;
    g.FHint = "two tables";
    g.FLabel = "Family";
    g.FRotationAngle = 30;
    // With one table the group would not pass as a table, so the copies are checked for the mark
    // itself and not for IsTable.
    NewChild<NumberedTable>(&g, 2);
    std::unique_ptr<TQV_Object> copies[] = {g.CreateCopy(false, false), g.CreateTableEditorCopy()};
    for (const auto& copy : copies) {
        // Gives nullptr if a copy came back as a plain TQV_Object, which would have lost the mark
        // and the hint.
        auto* c = dynamic_cast<TQV_ObjectGroup*>(copy.get());
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(c->FTableGroup);
        EXPECT_EQ(c->FHint, "two tables");
        EXPECT_EQ(c->FLabel, "Family");
        EXPECT_EQ(c->FRect, g.FRect);
        EXPECT_EQ(c->GetAngle(), 30);
        EXPECT_EQ(c->GetChildCount(), 1);
        EXPECT_NE(c->GetUniqueID(), g.GetUniqueID());
    }
}

TEST(ObjectGroups, XmlRoundTrip)
{
    // The reader finds element names in a registry, so the group's element has to be registered
    // before anything is read.
    RegisterGroupElements();
    TQV_ObjectGroup g(R(5, 6, 70, 80));
    g.FTableGroup = true;
    g.FHint = "a \"quoted\" <hint>";
    g.FLabel = "Family & friends";
    g.FRotationAngle = 45;
    NewChild<TQV_ObjectGroup>(&g, R(1, 2, 3, 4));
    std::ostringstream out;
    TQV_ObjectList list{&g};
    WriteObjectListXML(list, out);
    const std::string xml = out.str();
    EXPECT_NE(xml.find("angle=\"45\""), std::string::npos);
    EXPECT_NE(xml.find("table=\"1\""), std::string::npos);

    TQV_ObjectReader reader;
    ASSERT_TRUE(reader.ReadText(xml)) << reader.LastError();
    ASSERT_EQ(reader.Roots().size(), 1u);
    auto* r = dynamic_cast<TQV_ObjectGroup*>(reader.Roots()[0].get());
    ASSERT_NE(r, nullptr);
    // Reading keeps the identity of the saved object, unlike copying, which gives a new one.
    EXPECT_EQ(r->GetUniqueID(), g.GetUniqueID());
    EXPECT_TRUE(r->FTableGroup);
    EXPECT_EQ(r->FHint, g.FHint);
    EXPECT_EQ(r->FLabel, g.FLabel);
    EXPECT_EQ(r->FRect, g.FRect);
    EXPECT_EQ(r->GetAngle(), 45);
    ASSERT_EQ(r->GetChildCount(), 1);
    EXPECT_EQ(r->GetChild(0)->FRect, R(1, 2, 3, 4));
    std::ostringstream again;
    r->WriteXML(again);
    // Writing the result again must give the same text to the byte, which also catches differences
    // in fields not compared above.
    EXPECT_EQ(again.str(), xml);
}
