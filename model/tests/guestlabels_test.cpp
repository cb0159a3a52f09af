// Guest labels and relation lines over a room: placement by side and label
// position, wrapping, the two sides of a relation, stubs and the covered rectangle.

#include "groupfixture.h"

#include "model/guestlabels.h"
#include "model/roomgroup.h"
#include "model/tablefactory.h"

#include <cmath>
#include <numbers>

using namespace qv;
using namespace qv::Testing;

namespace {

using A = TQVStringAlignment;

// Draws the guest overlay of a room onto a recording canvas and compares the recorded calls with
// coordinates worked out by hand. The fixture places one table in the room; a test seats guests in
// it, states their preferences for one another and calls DrawGuestOverlay or GetGuestLabelBounds
// with a set of view options. The recorded calls add up over several draws, so a test that draws
// again clears them first. Label placement alone is also checked without a room, through
// PlaceGuestLabel.
class GuestLabels : public GroupFixture {
protected:
    void SetUp() override
    {
        // This override replaces the base SetUp, which then runs only because it is called here.
        GroupFixture::SetUp();
        // A table of six seats at (100, 100): top (190, 130) and (250, 130), right
        // (310, 190), bottom (250, 250) and (190, 250), left (130, 190) in the room.
        table = static_cast<TQV_Table*>(room.AddChild(TableFactory().CreateRectTable(1, 2, 1, 2, 1, 2, "rctable2", 0, 0, false)));
        // Moving the corner alone keeps the width and height the factory gave. The offset of 100
        // makes room and table coordinates differ, so a mix-up of the two shows.
        table->FRect.X = 100;
        table->FRect.Y = 100;
    }
    // Seats count clockwise: 0 and 1 at the top, 2 right, 3 and 4 at the bottom from right to
    // left, 5 left.
    TQV_Guest* seat(int32_t i, const std::string& first, const std::string& last)
    {
        TQV_Guest* g = ev().NewGuest(first, last);
        table->FSeats[size_t(i)]->SetGuest(g);
        return g;
    }
    // Sets one direction only, what a thinks of b; the opposite view needs its own call. A
    // negative preference is a dislike.
    void relate(TQV_Guest* a, TQV_Guest* b, TPreference pref) { ev().SetRelation(a->GetGUID(), b->GetGUID(), pref, "LIKE"); }
    // Hands out a copy, which outlives a later clearing of the recorded calls.
    std::vector<TCanvasCall> lines() const { return cvs->Find("DrawLine"); }

    TQV_Group room;
    TQV_Table* table = nullptr;
};

} // namespace

TEST(GuestLabelPlacement, BySideAndLabelPosition)
{
    // All rows start at (100, 100), so the expected point less 100 is the offset. A left seat
    // moves its label by (10, -10), a right seat by the mirrored (-10, 10). At the top, odd goes
    // 14 down and even 30 up; at the bottom it is the reverse.
    struct Case {
        TSeatOrientation o;
        TSeatLabelPosition lp;
        bool sample;
        TQVPointF at;
        A h, v;
    } const cases[] = {
        {soLeftOfTable, slpOdd, false, {110, 90}, A::qvSaNear, A::qvSaCenter},
        {soTopOfTable, slpOdd, false, {100, 114}, A::qvSaCenter, A::qvSaNear},
        {soTopOfTable, slpEven, false, {100, 70}, A::qvSaCenter, A::qvSaFar},
        {soRightOfTable, slpEven, false, {90, 110}, A::qvSaFar, A::qvSaCenter},
        {soBottomOfTable, slpOdd, false, {100, 86}, A::qvSaCenter, A::qvSaFar},
        {soBottomOfTable, slpEven, false, {100, 130}, A::qvSaCenter, A::qvSaNear},
        {soCenter, slpOdd, false, {100, 128}, A::qvSaCenter, A::qvSaNear},
        {soCenter, slpEven, false, {100, 128}, A::qvSaCenter, A::qvSaFar},
    };
    for (const Case& c : cases) {
        // Goes in as the seat's point and comes back as the label's, so it has to start afresh for
        // each row.
        TQVPointF L{100, 100};
        A h, v;
        PlaceGuestLabel(c.o, c.lp, 0, c.sample, L, h, v);
        EXPECT_NEAR(L.X, c.at.X, 1e-4) << int(c.o) << "/" << int(c.lp);
        EXPECT_NEAR(L.Y, c.at.Y, 1e-4) << int(c.o) << "/" << int(c.lp);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(v, c.v);
    }
    // Turned, the sides follow the turn; the designer's samples turn the other way on the sides.
    const double r = std::numbers::pi / 6;
    TQVPointF room{0, 0}, sample{0, 0};
    A h, v;
    PlaceGuestLabel(soLeftOfTable, slpOdd, r, false, room, h, v);
    PlaceGuestLabel(soLeftOfTable, slpOdd, r, true, sample, h, v);
    // The turn is 30 degrees, whose sine is 0.5: ten units along the turned direction shift y by
    // 5, giving -10 - 5 = -15 in the room and -10 + 5 = -5 for the sample.
    EXPECT_NEAR(room.Y, -15, 1e-4);
    EXPECT_NEAR(sample.Y, -5, 1e-4);
    EXPECT_NEAR(room.X, 10 * std::cos(r), 1e-4);
}

TEST_F(GuestLabels, RelationsBetweenTwoSeatsLieOnBothSidesInTheirColours)
{
    TQV_Guest* a = seat(0, "Ann", "A");
    TQV_Guest* b = seat(1, "Bob", "B");
    relate(a, b, 3);
    relate(b, a, -3);
    DrawGuestOverlay(room, cvs, 0, 0, {voPosGuestLinks, voNegGuestLinks});
    auto drawn = lines();
    ASSERT_EQ(drawn.size(), 2u);
    // Both seats have their middle at y 130. A line is shifted 3 units to one side as seen along
    // its own direction, so the way there runs at 133 and the way back at 127, and neither hides
    // the other.
    EXPECT_EQ(drawn[0].Args, (std::vector<float>{190, 133, 250, 133}));
    EXPECT_EQ(drawn[0].Color, 0xA000C000u);
    EXPECT_EQ(drawn[1].Args, (std::vector<float>{250, 127, 190, 127}));
    EXPECT_EQ(drawn[1].Color, 0xA0FF0000u);
    EXPECT_FLOAT_EQ(drawn[0].PenWidth, 1.5f);

    cvs->Calls.clear();
    // Without the option for negative links the line from b to a goes and the other stays.
    DrawGuestOverlay(room, cvs, 0, 0, {voPosGuestLinks});
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0].Color, 0xA000C000u);
}

TEST_F(GuestLabels, RelationsToUnseatedGuestsAreStubsAndOtherRoomsAreLeftOut)
{
    TQV_Guest* right = seat(2, "R", "R");
    TQV_Guest* left = seat(5, "L", "L");
    TQV_Guest* top = seat(0, "T", "T");
    TQV_Guest* nowhere = ev().NewGuest("N", "N");
    relate(right, nowhere, 2);
    relate(left, nowhere, -6);
    // A guest seated in another room is a different case from one without a seat: the first gets
    // no line here, the second a stub.
    TQV_Group other;
    auto* t2 = static_cast<TQV_Table*>(other.AddChild(TableFactory().CreateRectTable(1, 1, 0, 1, 0, 0, "rctable2", 0, 0, false)));
    TQV_Guest* away = ev().NewGuest("F", "F");
    t2->FSeats[0]->SetGuest(away);
    relate(top, away, 5);

    DrawGuestOverlay(room, cvs, 0, 0, {voPosGuestLinks, voNegGuestLinks});
    auto drawn = lines();
    ASSERT_EQ(drawn.size(), 2u);
    // The right seat's middle is at x 310, so the stub runs outwards from 310 + 20 to 310 + 45.
    // The stronger preference of 6 below is drawn opaque, the 2 here at half strength.
    EXPECT_EQ(drawn[0].Args, (std::vector<float>{330, 190, 355, 190}));
    EXPECT_EQ(drawn[0].Color, 0x8000C000u);
    EXPECT_EQ(drawn[1].Args, (std::vector<float>{110, 190, 85, 190})) << "20 to 45 units on the left too";
    EXPECT_EQ(drawn[1].Color, 0xFFFF0000u);
}

TEST_F(GuestLabels, LabelsBesideTheirSeatsWrapAtTheWidestLabel)
{
    seat(0, "Ann", "Short");
    seat(3, "Bob", "A very long surname!"); // 20 characters, 110 units at 5.5 each
    // The offset (10, 20) goes into the canvas transform, so the recorded positions stay in room
    // coordinates.
    DrawGuestOverlay(room, cvs, 10, 20, {voGuestLabelsLast});
    auto texts = cvs->Find("DrawString");
    ASSERT_EQ(texts.size(), 2u);
    // Top seat, odd: 14 below its middle, centred.
    EXPECT_EQ(texts[0].Text, "Short");
    // The text rectangle is 3 units wider than the label on either side: five characters at 5.5
    // are 27.5, plus 6.
    EXPECT_FLOAT_EQ(texts[0].Args[0], 190 - 3);
    EXPECT_FLOAT_EQ(texts[0].Args[1], 144);
    EXPECT_FLOAT_EQ(texts[0].Args[2], 27.5f + 6);
    EXPECT_EQ(texts[0].Alignment, A::qvSaCenter);
    EXPECT_EQ(texts[0].LineAlignment, A::qvSaNear);
    EXPECT_EQ(texts[0].Color, NameLabelBrush->GetColor());
    EXPECT_EQ(texts[0].Transform[4], 10);
    // The first bottom seat (third of its count, so odd): 14 above its middle, wrapped
    // into 90 units and moved right by half the excess so that it stays centred.
    EXPECT_EQ(texts[1].Text, "A very long surname!");
    // The label is 110 wide and the limit 90, so half of the 20 in excess moves it right by 10,
    // before the 3 units of margin come off.
    EXPECT_FLOAT_EQ(texts[1].Args[0], 250 + 10 - 3);
    EXPECT_FLOAT_EQ(texts[1].Args[1], 236);
    EXPECT_FLOAT_EQ(texts[1].Args[2], 96);
    EXPECT_EQ(texts[1].LineAlignment, A::qvSaFar);
    auto fills = cvs->Find("FillRectangle");
    ASSERT_EQ(fills.size(), 2u);
    // The background keeps the bare 90 units, without the margin that widens the text rectangle to
    // 96.
    EXPECT_FLOAT_EQ(fills[1].Args[2], 90);
    EXPECT_EQ(fills[1].Color, 0x80FFFFFFu);

    cvs->Calls.clear();
    DrawGuestOverlay(room, cvs, 0, 0, {voGuestLabelsFull, voHighContrast});
    EXPECT_EQ(cvs->Find("DrawString")[0].Text, "Ann\r\nShort");
    EXPECT_EQ(cvs->Find("DrawString")[0].Color, 0xFF000000u);
}

TEST_F(GuestLabels, BoundsCoverTheLabelsRelativeToTheObject)
{
    EXPECT_EQ(GetGuestLabelBounds(room, cvs, 0, 0, {voGuestLabelsLast}), TQVRect::Create(0, 0, 0, 0));
    seat(0, "Ann", "Short");
    EXPECT_EQ(GetGuestLabelBounds(room, cvs, 0, 0, {}), TQVRect::Create(0, 0, 0, 0)) << "no label shown";
    seat(3, "Bob", "Long");
    // "Short" at (187, 144) 33.5 wide; "Long" at (247, 236) 28 wide; both 12.65 high.
    EXPECT_EQ(GetGuestLabelBounds(room, cvs, 0, 0, {voGuestLabelsLast}), TQVRect::Create(187, 144, 88, 105));
    // Over the table alone, relative to the table's place in the room.
    EXPECT_EQ(GetGuestLabelBounds(*table, cvs, 0, 0, {voGuestLabelsLast}), TQVRect::Create(87, 44, 88, 105));
}

TEST_F(GuestLabels, AClipRectangleLeavesOutFarLabelsButNoRelationLines)
{
    TQV_Guest* a = seat(0, "Ann", "A");
    TQV_Guest* b = seat(1, "Bob", "B");
    relate(a, b, 3);
    // The third rectangle starts at x 400, 150 units from the second seat and 210 from the first,
    // so the reach of a label must lie between the two distances.
    struct Case {
        TQVRect clip;
        size_t labels;
    } const cases[] = {
        {TQVRect::Create(2000, 2000, 300, 300), 0},
        {TQVRect::Create(180, 120, 20, 20), 2},   // on the first seat; the second within reach
        {TQVRect::Create(400, 130, 10, 10), 1},   // to the right: only the nearer seat's label may reach it
        {TQVRect::Create(0, 600, 1000, 100), 0},  // far below
    };
    for (const Case& c : cases) {
        cvs->Calls.clear();
        DrawGuestOverlay(room, cvs, 0, 0, {voGuestLabelsLast, voPosGuestLinks}, &c.clip);
        EXPECT_EQ(cvs->Find("DrawString").size(), c.labels) << c.clip.X << "," << c.clip.Y;
        EXPECT_EQ(lines().size(), 1u) << "a relation line may cross the clip from outside";
    }
}

TEST_F(GuestLabels, ARenamedOrReseatedGuestShowsAtTheNextPaint)
{
    TQV_Guest* a = seat(0, "Ann", "Old");
    DrawGuestOverlay(room, cvs, 0, 0, {voGuestLabelsLast});
    // Nothing tells the overlay of the new name or seat; the second draw has to read both afresh
    // from the guest and the seats.
    a->FGuestData->SetField("SURNAME", "New");
    table->FSeats[0]->SetGuest(nullptr);
    table->FSeats[3]->SetGuest(a);
    cvs->Calls.clear();
    DrawGuestOverlay(room, cvs, 0, 0, {voGuestLabelsLast});
    auto texts = cvs->Find("DrawString");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].Text, "New");
    EXPECT_FLOAT_EQ(texts[0].Args[1], 236) << "beside the bottom seat now, no longer at the top one (144)";
}
