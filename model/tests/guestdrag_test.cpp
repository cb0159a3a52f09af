// Guest drags: the single guest, the escort switch, the picture of many guests,
// cursors over room views, unseated hot spots and guests freed during the drag.

#include "groupfixture.h"

#include "model/guestdrag.h"
#include "model/guests.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "model/tables.h"

using namespace qv;
using namespace qv::Testing;

namespace {
class GuestDrag : public GroupFixture {};
} // namespace

TEST_F(GuestDrag, SingleGuestAndEscortSwitch)
{
    TQV_Guest* anna = ev().NewGuest("Anna", "Smith");
    TQV_Guest* bob = ev().NewGuest("Bob", "Jones");
    ev().SetRelation(anna->GetGUID(), bob->GetGUID(), 5, "ESCORT0");
    ASSERT_EQ(anna->GetEscort(), bob);

    TGuestDragObject d(anna);
    EXPECT_EQ(d.Getguest(), anna);
    const IQVBitmapPtr single = d.GetDragImage();
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->GetPixel(0, int32_t(single->GetHeight()) - 1), TGuestDragObject::kTransparent);

    d.SetDragEscort(true);
    EXPECT_FALSE(d.IsImageValid());
    const IQVBitmapPtr both = d.GetDragImage();
    EXPECT_GT(both->GetHeight(), single->GetHeight()) << "two lines of names";
    d.SetDragEscort(false);
    EXPECT_EQ(d.GetDragImage()->GetHeight(), single->GetHeight());

    TGuestDragObject alone(bob);
    alone.SetDragEscort(true);
    TQV_Guest* carl = ev().NewGuest("Carl", "Brown");
    TGuestDragObject noEscort(carl);
    const uint32_t h1 = noEscort.GetDragImage()->GetHeight();
    noEscort.SetDragEscort(true);
    EXPECT_EQ(noEscort.GetDragImage()->GetHeight(), h1) << "without escort the picture stays single";

    TGuestDragObject empty;
    EXPECT_EQ(empty.Getguest(), nullptr);
    empty.AddGuest(anna);
    empty.AddGuest(bob);
    EXPECT_EQ(empty.Getguest(), nullptr);
}

TEST_F(GuestDrag, EightGuestsShowFiveRows)
{
    TGuestDragObject d;
    for (int i = 0; i < 8; ++i)
        d.AddGuest(ev().NewGuest("G" + std::to_string(i), "X"));
    const IQVBitmapPtr img = d.GetDragImage();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->GetHeight(), 150u);
}

TEST_F(GuestDrag, CursorsAndHotSpot)
{
    TQV_Group room;
    auto* t = static_cast<TQV_Table*>(room.AddChild(TableFactory().CreateRectTable(1, 1, 1, 1, 1, 1, "rctable2", 0, 0, false)));
    t->FRect.X = 100;
    t->FRect.Y = 50;
    TQV_Guest* seated = ev().NewGuest("S", "X");
    t->FSeats[0]->SetGuest(seated);
    TQV_Guest* free = ev().NewGuest("F", "X");

    auto d = TGuestDragObject::CreateWithHotSpot(seated, 4, 5);
    const TQVPoint tl = t->FSeats[0]->GetTopLeft();
    EXPECT_EQ(d->FOffsetX, tl.X);
    EXPECT_EQ(d->FOffsety, tl.Y);
    EXPECT_EQ(d->FX, 4);
    auto u = TGuestDragObject::CreateWithHotSpot(free, 4, 5);
    EXPECT_EQ(u->FOffsetX, 0);
    EXPECT_EQ(u->FOffsety, 0);

    EXPECT_EQ(d->GetDragCursor(true, true, t->FSeats[1]), TGuestDragCursor::gcSeat);
    EXPECT_EQ(d->GetDragCursor(true, true, t), TGuestDragCursor::gcSeat);
    EXPECT_EQ(d->GetDragCursor(true, true, &room), TGuestDragCursor::gcUnseat);
    EXPECT_EQ(d->GetDragCursor(true, true, nullptr), TGuestDragCursor::gcUnseat);
    EXPECT_EQ(d->GetDragCursor(false, true, t), TGuestDragCursor::gcNoDrop);
    EXPECT_EQ(d->GetDragCursor(true, false, nullptr), TGuestDragCursor::gcDefault);
}

TEST_F(GuestDrag, FreedGuestLeavesTheLivePayload)
{
    TQV_Guest* a = ev().NewGuest("A", "X");
    TQV_Guest* b = ev().NewGuest("B", "X");
    auto d = std::make_shared<TGuestDragObject>();
    d->AddGuest(a);
    d->AddGuest(b);
    const uint64_t token = StartDrag(d);
    EXPECT_EQ(DecodeDragMime(EncodeDragMime(*d, token)), d);
    a->Delete();
    EXPECT_EQ(d->Getguest(), b);
    EndDrag(token);
}
