// The table factory: layouts of every kind, creation records (decoded by Python's
// struct), bounds, designer tables and resizing with the guests kept.

#include "groupfixture.h"

#include "core/texts.h"
#include "model/objgroups.h"
#include "model/segobjects.h"
#include "model/tablefactory.h"
#include "model/tegroups.h"

#include <functional>
#include <sstream>

using namespace qv;
using namespace qv::Testing;

namespace {

TQVRect R(int32_t x, int32_t y, int32_t w, int32_t h) { return TQVRect::Create(x, y, w, h); }

class Factory : public GroupFixture {
protected:
    // Bound while the fixture object is constructed, which is before SetUp installs the graphics
    // factory.
    TQV_TableFactory& f = TableFactory();
};

// A seat's layout as one comparable value, so that a whole table can be checked against a list in
// a single comparison.
struct SeatInfo {
    TQVRect rect;
    TSeatOrientation orient;
    TSeatLabelPosition lp;
    std::string id;
    friend bool operator==(const SeatInfo&, const SeatInfo&) = default;
};

// GoogleTest prints values through this operator when a comparison fails. It has to stay in the
// namespace of SeatInfo to be found.
std::ostream& operator<<(std::ostream& o, const SeatInfo& s)
{
    return o << "{" << s.rect.X << "," << s.rect.Y << "," << s.rect.Width << "," << s.rect.Height << " o"
             << int(s.orient) << " lp" << int(s.lp) << " #" << s.id << "}";
}

// Keeps the order of FSeats, so comparing the result also checks the order in which the seats run.
std::vector<SeatInfo> seats(const TQV_Table& t)
{
    std::vector<SeatInfo> r;
    for (TQV_Seat* s : t.FSeats)
        r.push_back({s->FRect, s->FSeatOrient, s->FLabelPos, s->FSeatID});
    return r;
}

// Each seat's segment names it by index.
void expectSegmentsLinked(const TQV_Table& t)
{
    int32_t linked = 0;
    for (const auto& s : t.FSegments) {
        // Table parts carry no seat and are passed over; only chair segments with an index count.
        if (s->FSeatIdx < 0 || !s->IsSeat())
            continue;
        // Guards the index below. A failed assertion leaves this helper only, and the calling test
        // goes on.
        ASSERT_LT(size_t(s->FSeatIdx), t.FSeats.size());
        EXPECT_EQ(t.FSeats[size_t(s->FSeatIdx)]->FRect, s->FRect);
        ++linked;
    }
    // A seat without a segment would make the count fall short, even though the checks in the loop
    // all passed.
    EXPECT_EQ(linked, int32_t(t.FSeats.size()));
}

// Selects by draw type and keeps segment order, so expected lists must name the rectangles in the
// order the factory adds them.
std::vector<TQVRect> fills(const TQV_Table& t)
{
    std::vector<TQVRect> r;
    for (const auto& s : t.FSegments)
        if (s->FDrawType == sdtFillRect)
            r.push_back(s->FRect);
    return r;
}

} // namespace

TEST_F(Factory, RectangleSeatsRunClockwiseFromTheTopLeft)
{
    auto t = f.CreateRectTable(2, 3, 1, 3, 0, 2, "rctable2", 0, 0, false);
    // The first two arguments are the length down and the length across, then come the seats on
    // the left, top, right and bottom. Each length takes 60 a unit plus 60 for chairs on both
    // sides: 3 * 60 + 120 = 300 and 2 * 60 + 120 = 240. The right side keeps its space although it
    // has no seats.
    EXPECT_EQ(t->FRect, R(0, 0, 300, 240));
    EXPECT_EQ(t->FTableShape, tsRECT);
    EXPECT_EQ(t->GetParent(), nullptr);
    const std::vector<SeatInfo> expected = {
        {R(60, 0, 60, 60), soTopOfTable, slpOdd, "1"},      {R(120, 0, 60, 60), soTopOfTable, slpEven, "2"},
        {R(180, 0, 60, 60), soTopOfTable, slpOdd, "3"},     {R(180, 180, 60, 60), soBottomOfTable, slpEven, "4"},
        {R(120, 180, 60, 60), soBottomOfTable, slpOdd, "5"}, {R(0, 120, 60, 60), soLeftOfTable, slpOdd, "6"},
    };
    EXPECT_EQ(seats(*t), expected);
    expectSegmentsLinked(*t);
    // The top starts at 50, not 60, so it reaches 10 under the chairs: 300 - 100 = 200 and 240 -
    // 100 = 140.
    EXPECT_EQ(fills(*t), (std::vector<TQVRect>{R(50, 50, 200, 140)}));
    EXPECT_EQ(t->FLabelRect, R(50, 50, 200, 140));
    EXPECT_EQ(t->FSeats[0]->GetParent(), t.get());
    EXPECT_EQ(t->FSeats[0]->FObjType, qvChair);

    // More seats than units on an edge: only one a unit.
    auto crowded = f.CreateRectTable(1, 2, 0, 5, 0, 0, "rctable2", 0, 0, true);
    EXPECT_EQ(crowded->GetSeatCount(), 2);
    EXPECT_EQ(crowded->FSeats[0]->FCircSeat, true);
}

TEST_F(Factory, RoundTablesPlaceSeatOneAtTwelveOClock)
{
    auto t = f.CreateRoundTable(8, 0, "rctable2", true);
    // A diameter of 0 lets the factory choose the size. With a diameter given, as in the table of
    // 200 below, the box is that plus 60 for chairs on both sides, 320.
    EXPECT_EQ(t->FRect, R(0, 0, 273, 273));
    EXPECT_EQ(t->FTableShape, tsROUND);
    ASSERT_EQ(t->GetSeatCount(), 8);
    EXPECT_EQ(t->FSeats[0]->FRect, R(106, 0, 60, 60));   // centre (136, 30): 12 o'clock
    EXPECT_EQ(t->FSeats[2]->FRect, R(213, 106, 60, 60)); // 3 o'clock
    EXPECT_EQ(t->FSeats[4]->FRect.Y, 213);
    EXPECT_EQ(t->FSeats[0]->FSeatOrient, soCenter);
    EXPECT_EQ(t->FSeats[0]->FLabelPos, slpOnTop);
    EXPECT_EQ(t->FSeats[7]->FSeatID, "8");
    EXPECT_EQ(t->FLabelRect, R(63, 63, 147, 147));
    // Round tables carry an empty creation record, unlike the kinds built from units.
    EXPECT_EQ(t->fCreationParams, TTableParams{});
    expectSegmentsLinked(*t);

    EXPECT_EQ(f.CreateRoundTable(6, 200, "rctable2", false)->FRect, R(0, 0, 320, 320));
    auto e = f.CreateEllipticTable(4, 200, 100, "rctable2", false);
    EXPECT_EQ(e->FRect, R(0, 0, 320, 220));
    // The box is 320 x 220, so the chair at the right end starts at 320 - 60 = 260 and, centred on
    // the height, at 110 - 30 = 80.
    EXPECT_EQ(e->FSeats[1]->FRect, R(260, 80, 60, 60)); // 3 o'clock on the long axis
    EXPECT_EQ(e->FTableShape, tsROUND);
}

TEST_F(Factory, UTableArmsAndFills)
{
    auto t = f.CreateUTable(6, 6, 3, 1, "rctable2", false, false, 0, 0, false);
    EXPECT_EQ(t->FRect, R(0, 0, 480, 480));
    // The bars are 80 thick. The upper one and the spine run 480 - 100 = 380, while the lower arm
    // has three units: 3 * 60 + 20 = 200.
    EXPECT_EQ(fills(*t), (std::vector<TQVRect>{R(50, 50, 380, 80), R(50, 50, 80, 380), R(50, 350, 200, 80)}));
    int32_t outerBottom = 0, ends = 0;
    for (const SeatInfo& s : seats(*t)) {
        // Each condition adds 0 or 1. Y 420 is 480 - 60, the outermost row, which keeps chairs on
        // inner edges out of the count.
        outerBottom += s.orient == soBottomOfTable && s.rect.Y == 420;
        ends += s.orient == soRightOfTable;
    }
    EXPECT_EQ(outerBottom, 3);
    EXPECT_EQ(ends, 2);
    // Follows the outline: 6 on top, 1 at the arm's end, 4 and 1 along the inner edges, 1 at the
    // other end, 3 below and 6 on the left, 22 in all.
    EXPECT_EQ(t->GetSeatCount(), 6 + 1 + 4 + 1 + 1 + 3 + 6);

    auto bare = f.CreateUTable(6, 6, 3, 1, "rctable2", true, true, 0, 0, false);
    // With both flags set only the three outer edges are left, 15 chairs; the two ends and the
    // five inner ones go.
    EXPECT_EQ(bare->GetSeatCount(), 6 + 3 + 6);
}

TEST_F(Factory, LTableWithoutEndSeatsStillHasItsArms)
{
    auto t = f.CreateLTable(4, 4, 0, 0, "rctable2", 0, 0, false);
    EXPECT_EQ(t->FRect, R(0, 0, 360, 360));
    EXPECT_EQ(fills(*t), (std::vector<TQVRect>{R(50, 50, 260, 80), R(50, 50, 80, 260)}));
    int32_t right = 0;
    for (const SeatInfo& s : seats(*t))
        right += s.orient == soRightOfTable;
    EXPECT_EQ(right, 4 - 1 - 1); // the inner edge only: no seat at the arm's end
    // Two outer edges of 4 and two inner edges of 2; the inner ones lose a unit at the corner and
    // one at the end.
    EXPECT_EQ(t->GetSeatCount(), 4 + 2 + 2 + 4);
    expectSegmentsLinked(*t);
}

TEST_F(Factory, SeminarDesksAndSeats)
{
    // Without desks in either direction the seat counts have no effect, and the result is an empty
    // table, not a null pointer.
    auto none = f.CreateSeminarTable(0, 0, 1, 1, 1, 1, "rctable2", 0, 0, false);
    EXPECT_EQ(none->GetSegmentCount(), 0);
    EXPECT_EQ(none->GetSeatCount(), 0);

    // Here the count across comes first, the reverse of CreateRectTable. Seat counts are per desk,
    // and a desk is 140 long: two chairs get 70 each and start at 5 and 75, a single one is
    // centred at (140 - 60) / 2 = 40. The second desk repeats this 140 further on.
    auto across = f.CreateSeminarTable(2, 0, 2, 0, 1, 0, "rctable2", 0, 0, true);
    // 280 x 140 as laid out; the bottom chairs reach 50 further down.
    EXPECT_EQ(across->FRect, R(0, 0, 280, 190));
    const std::vector<SeatInfo> expected = {
        {R(5, 20, 60, 60), soTopOfTable, slpOdd, "1"},       {R(75, 20, 60, 60), soTopOfTable, slpEven, "2"},
        {R(145, 20, 60, 60), soTopOfTable, slpOdd, "3"},     {R(215, 20, 60, 60), soTopOfTable, slpEven, "4"},
        {R(40, 130, 60, 60), soBottomOfTable, slpOdd, "5"},  {R(180, 130, 60, 60), soBottomOfTable, slpEven, "6"},
    };
    EXPECT_EQ(seats(*across), expected);
    for (const auto& s : across->FSegments) {
        if (s->IsSeat()) {
            EXPECT_TRUE(s->FSegmenttype == ts_TS || s->FSegmenttype == ts_BS) << "seminar chairs are square";
        }
    }
    EXPECT_EQ(across->FLabelRect, R(10, 80, 250, 50));

    // The same desk turned to run down: two chairs on the left at x 20 and one on the right at x
    // 130, centred at y 40.
    auto down = f.CreateSeminarTable(0, 1, 0, 2, 0, 1, "rctable2", 0, 0, false);
    EXPECT_EQ(down->FRect, R(0, 0, 190, 140));
    EXPECT_EQ(seats(*down)[0].rect, R(20, 5, 60, 60));
    EXPECT_EQ(seats(*down)[2].rect, R(130, 40, 60, 60));
    EXPECT_EQ(down->FLabelRect, R(80, 10, 50, 110));
}

TEST_F(Factory, SeatRowsBeerTentsAndDanceFloors)
{
    auto row = f.CreateSeatRow(3, 2, 10, 20, "rctable2", 0, 0, true);
    // Three chairs with two gaps of 10 make 200, and two rows with one gap of 20 make 140.
    EXPECT_EQ(row->FRect, R(0, 0, 200, 140));
    EXPECT_EQ(row->FLabelRect, R(0, -10, 200, 20));
    ASSERT_EQ(row->GetSeatCount(), 6);
    // Seats run row by row: index 4 is the second chair of the second row, at x 60 + 10 and y 60 +
    // 20.
    EXPECT_EQ(seats(*row)[4], (SeatInfo{R(70, 80, 60, 60), soBottomOfTable, slpOdd, "5"}));
    EXPECT_EQ(seats(*row)[5].lp, slpEven);
    // Seat rows use square chairs even though round ones were asked for in the call.
    EXPECT_FALSE(row->FSeats[0]->FCircSeat);

    auto tent = f.CreateBeerTentTable(2, 2, 1, "rctable2", 0, 0, false);
    EXPECT_EQ(tent->FRect, R(0, 0, 240, 180));
    EXPECT_EQ(tent->FLabelRect, R(60, 60, 120, 60));
    ASSERT_EQ(tent->GetSeatCount(), 3);
    for (const SeatInfo& s : seats(*tent))
        EXPECT_EQ(s.orient, soCenter);
    // Counts by segment type, not by draw type as fills() does; there is one middle piece for each
    // of the two units.
    int32_t fillsAt60 = 0;
    for (const auto& s : tent->FSegments)
        fillsAt60 += s->FSegmenttype == ts_Fill && s->FRect.Y == 60;
    EXPECT_EQ(fillsAt60, 2);

    auto floor = f.CreateDancefloor(3, 2, "rctable2", 0, 0);
    EXPECT_EQ(floor->FRect, R(0, 0, 180, 120));
    EXPECT_EQ(floor->GetSegmentCount(), 6);
    EXPECT_EQ(floor->GetSegment(1)->FRect, R(0, 60, 60, 60)); // column by column
    EXPECT_EQ(floor->FLabel, " ");
    EXPECT_EQ(floor->FTableShape, tsDFLOOR);
}

// Checks the byte layout with an independent reader. A record is little-endian without padding: 13
// integers of 4 bytes, a length byte, 24 bytes of name and three flag bytes, 80 in all. Python
// cuts the name to its length byte, and unpack fails on any other size, which shows in the exit
// status.
TEST_F(Factory, CreationRecordsAsPythonReadsThem)
{
    struct Case {
        std::string kind;
        std::unique_ptr<TQV_Object> obj;
        std::string expected; // Python's tuple of the 13 integers, the name, the three flags
    };
    std::vector<Case> cases;
    cases.push_back({"rect", f.CreateRectTable(2, 3, 1, 3, 0, 2, "rctable2", 0, 0, false),
                     "(0, 0, 0, 2, 3, 1, 3, 0, 2, 0, 0, 0, 0, 'rctable2', 0, 0, 0)"});
    // A beer tent table is stored like a rectangle one unit deep: length 1 down and 4 across, 3
    // seats on top and 2 below.
    cases.push_back({"beer tent", f.CreateBeerTentTable(4, 3, 2, "rctable2", 0, 2, false),
                     "(0, 0, 0, 1, 4, 0, 3, 0, 2, 0, 0, 0, 2, 'rctable2', 0, 0, 0)"});
    cases.push_back({"seminar", f.CreateSeminarTable(2, 0, 2, 0, 1, 0, "rctable2", 0, 0, false),
                     "(0, 0, 0, 0, 2, 0, 2, 0, 1, 0, 0, 0, 0, 'rctable2', 0, 0, 0)"});
    // Seats per row and rows stand first as given, and again in reverse order as the lengths down
    // and across.
    cases.push_back({"seat row", f.CreateSeatRow(3, 2, 10, 20, "rctable2", 0, 0, false),
                     "(3, 2, 0, 2, 3, 0, 0, 0, 0, 10, 20, 0, 0, 'rctable2', 0, 0, 0)"});
    // A flag that is set is stored as 255, not as 1.
    cases.push_back({"U", f.CreateUTable(6, 6, 3, 1, "rctable2", true, false, 0, 0, false),
                     "(6, 6, 3, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 'rctable2', 255, 0, 0)"});
    // The end counts 2 and 1 stand in the tenth and eleventh places, and crossed over in the
    // eighth and ninth.
    cases.push_back({"L", f.CreateLTable(4, 5, 2, 1, "rctable2", 0, 0, false),
                     "(4, 5, 0, 0, 0, 0, 0, 1, 2, 2, 1, 0, 0, 'rctable2', 0, 0, 0)"});
    cases.push_back({"dance floor", f.CreateDancefloor(3, 2, "rcdfloor", 0, 0),
                     "(0, 0, 0, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 'rcdfloor', 0, 0, 0)"});
    cases.push_back({"round", f.CreateRoundTable(8, 0, "rctable2", false),
                     "(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '', 0, 0, 0)"});
    // One run of Python's struct for all records, one line each.
    std::string cmd = "/usr/bin/python3 -c \"import struct,sys\nfor h in sys.argv[1:]:\n"
                      " v=struct.unpack('<13iB24sBBB', bytes.fromhex(h))\n"
                      " print(v[:13] + (v[14][:v[13]].decode('utf-8'),) + v[15:])\"";
    std::string expected;
    for (const Case& c : cases) {
        // Tables and dance floors each have their own fCreationParams field, so the record is
        // reached through the concrete type.
        const TTableParams* p = nullptr;
        if (auto* t = dynamic_cast<TQV_Table*>(c.obj.get()))
            p = &t->fCreationParams;
        else if (auto* d = dynamic_cast<TQV_Dancefloor*>(c.obj.get()))
            p = &d->fCreationParams;
        ASSERT_NE(p, nullptr) << c.kind;
        // Hex digits need no quoting in the shell, so each record can be a plain argument. Output
        // and expected lines follow the order of the cases.
        cmd += " " + BytesToHex(p->Bytes.data(), p->Bytes.size());
        expected += c.expected + "\n";
    }
    std::string out;
    EXPECT_EQ(RunCommand(cmd, out), 0) << out;
    EXPECT_EQ(out, expected);
}

TEST_F(Factory, CountsOutsideTheBoundsMakeNoTable)
{
    // Covers negative counts, single counts that are too large, and counts that are too large only
    // when multiplied, such as the 200 by 200 seat row. The index printed on failure is the
    // position in this list.
    const std::function<void()> refused[] = {
        [&] { f.CreateRectTable(-1, 2, 0, 0, 0, 0, "rctable2", 0, 0, false); },
        [&] { f.CreateRectTable(2, 1001, 0, 0, 0, 0, "rctable2", 0, 0, false); },
        [&] { f.CreateRoundTable(10001, 0, "rctable2", false); },
        [&] { f.CreateSeatRow(200, 200, 0, 0, "rctable2", 0, 0, false); }, // 40,000 seats
        [&] { f.CreateUTable(6, -6, 3, 1, "rctable2", false, false, 0, 0, false); },
        [&] { f.CreateLTable(4, 4, -1, 0, "rctable2", 0, 0, false); },
        [&] { f.CreateDancefloor(1000, 1000, "rcdfloor", 0, 0); },
        [&] { f.CreateSeminarTable(2, 0, -2, 0, 0, 0, "rctable2", 0, 0, false); },
    };
    for (size_t i = 0; i < std::size(refused); ++i)
        EXPECT_THROW(refused[i](), std::invalid_argument) << i;
    try {
        f.CreateRectTable(2, 5000, 0, 0, 0, 0, "rctable2", 0, 0, false);
    } catch (const std::invalid_argument& e) {
        // The message must name the field and the value, so that a caller can tell which count was
        // refused.
        EXPECT_NE(std::string(e.what()).find("length_h is 5000"), std::string::npos) << e.what();
    }
    // A huge turn count is a number of quarter turns, not a loop of that length.
    auto t = f.CreateRectTable(1, 2, 0, 1, 0, 0, "rctable2", 2000000001, 0, false);
    // 2000000001 leaves 1 when divided by 4, so width and height are swapped once.
    EXPECT_EQ(t->FRect.Width, 180); // 240 x 180, turned once
}

TEST_F(Factory, StyleNamesAreCutOnACharacterBoundary)
{
    // 23 letters and a two-byte character make 25 bytes, one more than the name field holds.
    // Cutting at 24 would leave half a character, so the whole character has to go.
    const std::string style = std::string(23, 'x') + "\xC3\xA9";
    auto t = f.CreateRectTable(1, 1, 0, 0, 0, 0, style, 0, 0, false);
    EXPECT_EQ(TTableParamFields::From(t->fCreationParams).GetStyleName(), std::string(23, 'x'));
}

TEST_F(Factory, ResizingInWholeUnitsKeepsTheGuestsOncePerGesture)
{
    auto t = f.CreateRectTable(1, 2, 1, 2, 1, 2, "rctable2", 0, 0, false);
    std::vector<TQV_Guest*> guests;
    for (int i = 0; i < 3; ++i) {
        guests.push_back(ev().NewGuest("G", std::to_string(i)));
        // Seats 0, 2 and 4 of six are taken, leaving gaps between the guests.
        t->FSeats[size_t(i) * 2]->SetGuest(guests.back());
    }
    const TQVRect before = t->FRect;
    // 59 is one short of a unit, so the call must answer false and leave both the table and the
    // pending guests untouched.
    EXPECT_FALSE(f.ResizeTable(*t, before.Width + 59, before.Height));
    EXPECT_EQ(t->FRect, before);
    EXPECT_FALSE(HasPendingReseatGuests());

    ASSERT_TRUE(f.ResizeTable(*t, before.Width + 60, before.Height));
    EXPECT_EQ(t->FRect, R(0, 0, before.Width + 60, before.Height));
    const TTableParamFields p = TTableParamFields::From(t->fCreationParams);
    // One more unit across also adds a seat on top and below, while the sides stay at one each.
    EXPECT_EQ(p.length_h, 3);
    EXPECT_EQ(p.seats_t, 3);
    EXPECT_EQ(p.seats_b, 3);
    EXPECT_EQ(t->GetSeatCount(), 3 + 1 + 3 + 1);
    // The seats are new but the table object is the same, so they must point back to it.
    for (TQV_Seat* s : t->FSeats)
        EXPECT_EQ(s->FTable, t.get());
    for (TQV_Guest* g : guests)
        EXPECT_EQ(g->GetSeat(), nullptr) << "the old seats took their guests with them";

    // The same gesture goes on: nothing more is recorded.
    ASSERT_TRUE(f.ResizeTable(*t, t->FRect.Width, t->FRect.Height + 60));
    EXPECT_EQ(TTableParamFields::From(t->fCreationParams).length_v, 2);
    // Hands the recorded guests over and empties the record, which ends the gesture. They come in
    // their former seating order.
    std::vector<TQV_Guest*> back = TakePendingReseatGuests();
    EXPECT_EQ(back, guests);
    EXPECT_FALSE(HasPendingReseatGuests());
    t->SetGuests(back);
    EXPECT_EQ(guests[0]->GetSeat(), t->FSeats[0]);
    // Guests are seated again from the first seat on, not at their old index: this one sat at
    // index 4 before.
    EXPECT_EQ(guests[2]->GetSeat(), t->FSeats[2]);
}

TEST_F(Factory, ResizeDeltasFollowTheTurnAndTheSeminarDesks)
{
    auto turned = f.CreateRectTable(1, 2, 0, 2, 0, 0, "rctable2", 1, 0, false);
    const TQVRect r = turned->FRect; // 180 wide, 240 high: turned a quarter
    ASSERT_TRUE(f.ResizeTable(*turned, r.Width + 60, r.Height));
    // After a quarter turn the drawn width belongs to the length down, so 60 more in width raises
    // length_v from 1 to 2 and leaves length_h alone.
    EXPECT_EQ(TTableParamFields::From(turned->fCreationParams).length_v, 2) << "the width is the length down";
    EXPECT_EQ(TTableParamFields::From(turned->fCreationParams).length_h, 2);
    // The record is shared by all tables and outlives a resize, so it is taken before the next
    // table is dragged.
    TakePendingReseatGuests();

    auto across = f.CreateSeminarTable(2, 0, 2, 0, 2, 0, "rctable2", 0, 0, false);
    // Seminar tables grow by whole desks of 140, so 139 is not enough. In the next call the extra
    // height of 500 has no effect, because desks set across have no length down.
    EXPECT_FALSE(f.ResizeTable(*across, across->FRect.Width + 139, across->FRect.Height));
    ASSERT_TRUE(f.ResizeTable(*across, across->FRect.Width + 140, across->FRect.Height + 500));
    EXPECT_EQ(TTableParamFields::From(across->fCreationParams).length_h, 3);
    EXPECT_EQ(TTableParamFields::From(across->fCreationParams).length_v, 0);
    TakePendingReseatGuests();

    auto down = f.CreateSeminarTable(0, 2, 0, 2, 0, 0, "rctable2", 0, 0, false);
    // Shrinking works in the same steps: 140 less in height takes away one of the two desks.
    ASSERT_TRUE(f.ResizeTable(*down, down->FRect.Width, down->FRect.Height - 140));
    EXPECT_EQ(TTableParamFields::From(down->fCreationParams).length_v, 1);
    TakePendingReseatGuests();
}

TEST_F(Factory, RoundTablesRefuseResizingAndRecordNobody)
{
    auto t = f.CreateRoundTable(6, 0, "rctable2", false);
    t->FSeats[0]->SetGuest(ev().NewGuest("A", "B"));
    // 120 would be two whole units, so it is the kind of table and not the distance that is
    // refused. The guest must keep out of the pending record, or a later reseating would pick him
    // up.
    EXPECT_FALSE(f.ResizeTable(*t, t->FRect.Width + 120, t->FRect.Height + 120));
    EXPECT_FALSE(HasPendingReseatGuests());
    EXPECT_EQ(t->GetSeatCount(), 6);
}

TEST_F(Factory, TableEdgeDragsGoThroughTheFactory)
{
    auto t = f.CreateRectTable(1, 2, 0, 2, 0, 0, "rctable2", 0, 0, false);
    t->FRect.X = 300;
    // The left edge moves 60 to the left: X goes from 300 to 240 and the width from 240 to 300, so
    // the right edge remains at 540.
    EXPECT_TRUE(t->LeftResize(-60, 0));
    EXPECT_EQ(t->FRect, R(240, 0, 300, 180)) << "the right edge stays";
    TakePendingReseatGuests();
}

TEST_F(Factory, DesignerTreesBecomeCustomTables)
{
    TQV_TEGroup root;
    root.AddChild(TQV_SegmentObject::CreateShape(100, 100, 120, 60, sdtFillRect, 0xFFFFFFFF, 0xFF000000, 1));
    auto seat = std::make_unique<TQV_SegmentObject>(R(110, 40, 60, 60));
    seat->FSegmenttype = ts_TSc;
    seat->FLabelPos = slpTopRight;
    seat->FRotationAngle = 90;
    root.AddChild(std::move(seat));
    // The chair inside the group has coordinates relative to it, so it lies at (100, 160) in the
    // designer.
    auto g = std::make_unique<TQV_TEObjectGroup>(R(100, 160, 60, 60));
    auto s2 = std::make_unique<TQV_SegmentObject>(R(0, 0, 60, 60));
    s2->FSegmenttype = ts_BS;
    g->AddChild(std::move(s2));
    root.AddChild(std::move(g));
    root.AddChild(TQV_SegmentObject::CreateShape(0, 0, 10, 10, sdtFillPoly, 0, 0, 0)); // makes no segment

    auto t = f.CreateCustomTable(&root);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->FTableShape, tsCUSTOM);
    EXPECT_EQ(t->GetSegmentCount(), 3);
    ASSERT_EQ(t->GetSeatCount(), 2);
    // The parts span x 100 to 220 and y 40 to 220, which gives 120 x 180 and a shift of (-100,
    // -40). The polygon at (0, 0) makes no segment and must not widen this box.
    EXPECT_EQ(t->FRect, R(0, 0, 120, 180));
    // In the designer's drawing order: parts and groups, then seats; shifted to the origin.
    EXPECT_EQ(t->FSeats[0]->FRect, R(0, 120, 60, 60));
    EXPECT_EQ(t->FSeats[0]->FSeatOrient, soBottomOfTable);
    EXPECT_EQ(t->FSeats[0]->FSeatID, "");
    EXPECT_EQ(t->FSeats[1]->FRect, R(10, 0, 60, 60));
    // Orientation and chair shape come from the segment type: ts_TSc gives a round chair at the
    // top, ts_BS one at the bottom.
    EXPECT_EQ(t->FSeats[1]->FSeatOrient, soTopOfTable);
    EXPECT_EQ(t->FSeats[1]->FLabelPos, slpTopRight);
    EXPECT_TRUE(t->FSeats[1]->FCircSeat);
    EXPECT_EQ(t->FSeats[1]->GetAngle(), 90);
    expectSegmentsLinked(*t);
}

TEST_F(Factory, DesignerTreesHoldingATableAreRefused)
{
    struct PromptHost : FakeEventHost {
        void PromptInfo(const std::string& id) override { Shown.push_back(id); }
        std::vector<std::string> Shown;
    } prompts;
    prompts.Event = &ev();
    SetModelHost(&prompts);
    TQV_TEGroup root;
    auto g = std::make_unique<TQV_TEObjectGroup>(R(0, 0, 10, 10));
    // The table sits inside a group, so the check has to look below the top level.
    g->AddChild(f.CreateRectTable(1, 1, 0, 0, 0, 0, "rctable2", 0, 0, false));
    root.AddChild(std::move(g));
    EXPECT_EQ(f.CreateCustomTable(&root), nullptr);
    EXPECT_EQ(prompts.Shown, (std::vector<std::string>{"TE_SAVE_CONTAINS_TABLES"}));
    // The model host is a global pointer and prompts lives on this stack frame, so the fixture's
    // host is put back before the test ends.
    SetModelHost(&host());
}

TEST_F(Factory, ObjectsFromXmlTextGiveTheFirstRoot)
{
    auto t = f.CreateRectTable(1, 2, 0, 2, 0, 0, "rctable2", 0, 0, false);
    std::ostringstream xml;
    // WriteXML writes the object only; declaration and enclosing element are added by hand.
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qv-objects>\n";
    t->WriteXML(xml);
    f.CreateDancefloor(2, 2, "rcdfloor", 0, 0)->WriteXML(xml);
    xml << "</qv-objects>\n";
    auto first = f.CreateFromXML(xml.str());
    auto* back = dynamic_cast<TQV_Table*>(first.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetUniqueID(), t->GetUniqueID());
    EXPECT_EQ(back->GetSeatCount(), 2);
    // The creation record survives the round trip as well, and resizing reads its counts from
    // there.
    EXPECT_EQ(back->fCreationParams, t->fCreationParams);
    // An empty document is a valid one without objects and gives null, whereas an unclosed element
    // is an error and throws.
    EXPECT_EQ(f.CreateFromXML("<qv-objects/>"), nullptr);
    EXPECT_THROW(f.CreateFromXML("<qv-objects>"), std::runtime_error);
}
