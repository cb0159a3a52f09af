// Guest drags: the single guest, the escort switch, the picture of many guests,
// cursors over room views, unseated hot spots and guests freed during the drag.

#include "faketree.h"
#include "groupfixture.h"

#include "model/guestdrag.h"
#include "model/guests.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/tablefactory.h"
#include "model/tables.h"

#include <map>
#include <ostream>
#include <string>
#include <vector>

using namespace qv;
using namespace qv::Testing;

namespace {
// Checks guest payloads in two stages: first the payload alone, with its picture, cursor, hot spot
// and list of guests, then drops on a pair of fake guest trees. For the drops, the fixture fills
// both trees alike and registers itself as the tree host, through which DropOnTreeNode can reach
// the other tree and move the same nodes there. Expected trees are written as short text and
// compared with the layout each fake tree spells out. The guests' groups are checked as well,
// because a drop changes both the nodes and the event data.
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
    // The pixel in the bottom left corner must hold the key colour, so the background there is
    // left out when the picture is drawn.
    EXPECT_EQ(single->GetPixel(0, int32_t(single->GetHeight()) - 1), TGuestDragObject::kTransparent);

    d.SetDragEscort(true);
    // Switching the escort only marks the picture as out of date; the next GetDragImage builds it
    // anew. The first bitmap is still held in single, so the heights can be compared.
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
    // Getguest answers only for a payload with exactly one guest: it is null for none, as above,
    // and null again for two.
    EXPECT_EQ(empty.Getguest(), nullptr);
}

TEST_F(GuestDrag, EightGuestsShowFiveRows)
{
    TGuestDragObject d;
    for (int i = 0; i < 8; ++i)
        d.AddGuest(ev().NewGuest("G" + std::to_string(i), "X"));
    const IQVBitmapPtr img = d.GetDragImage();
    ASSERT_NE(img, nullptr);
    // The height stops growing with the number of guests: at 30 pixels a row, 150 holds five rows,
    // while eight would need 240.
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
    // For a seated guest the offset is the top left corner of the seat. The free guest below has
    // no seat to measure from and gets 0,0.
    const TQVPoint tl = t->FSeats[0]->GetTopLeft();
    EXPECT_EQ(d->FOffsetX, tl.X);
    EXPECT_EQ(d->FOffsety, tl.Y);
    EXPECT_EQ(d->FX, 4);
    auto u = TGuestDragObject::CreateWithHotSpot(free, 4, 5);
    EXPECT_EQ(u->FOffsetX, 0);
    EXPECT_EQ(u->FOffsety, 0);

    // A seat or its table means seating, while the room itself or no object means unseating. A
    // refused drop wins over the table under the pointer, and a false second argument gives the
    // default cursor even though the drop is accepted.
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
    // Getguest gives null for two guests, so getting b back proves that a has left the list and
    // that b is now alone in it.
    EXPECT_EQ(d->Getguest(), b);
    EndDrag(token);
}

namespace {

// Two guest tree windows showing groups G1 (Anna, Bob) and G2 (Carl), and Dan
// without group.
class GuestTreeDrop : public GuestDrag, public IQVGuestTreeHost {
protected:
    // The base class comes first, since it provides the event that groups and guests are made in.
    // Both trees are filled in the same order and start as G1(Anna Bob) G2(Carl) Dan. The host is
    // registered last, when the trees are complete.
    void SetUp() override
    {
        GuestDrag::SetUp();
        g1 = ev().NewGroup("G1");
        g2 = ev().NewGroup("G2");
        for (const char* n : {"Anna", "Bob", "Carl", "Dan"})
            guests[n] = ev().NewGuest(n);
        guests["Anna"]->SetGroupByGUID(g1->GetGUID());
        guests["Bob"]->SetGroupByGUID(g1->GetGUID());
        guests["Carl"]->SetGroupByGUID(g2->GetGUID());
        for (FakeGuestTree* t : {&first, &second}) {
            FakeTreeNode* n1 = t->AddGroup(g1);
            t->AddGuest(guests["Anna"], n1);
            t->AddGuest(guests["Bob"], n1);
            t->AddGuest(guests["Carl"], t->AddGroup(g2));
            t->AddGuest(guests["Dan"]);
        }
        SetGuestTreeHost(this);
    }
    void TearDown() override
    {
        // The registered host is this fixture, so it is taken out before the base class clears up
        // and before the trees die with the fixture.
        SetGuestTreeHost(nullptr);
        GuestDrag::TearDown();
    }
    IQVGuestTreeView* GetFirstGuestTreeView() override { return &first; }
    IQVGuestTreeView* GetSecondGuestTreeView() override { return twinOpen ? &second : nullptr; }

    // "G1(Anna Bob) G2(Carl) Dan" in the form the fake tree spells.
    std::string layout(const char* text) const
    {
        std::string s = text;
        // Only the first G1 and the first G2 are replaced by the names the groups really have.
        // Both must occur in the text: if one is missing, find returns npos and replace throws.
        for (auto [from, to] : {std::pair{"G1", g1}, std::pair{"G2", g2}})
            s.replace(s.find(from), 2, to->GetGuestName());
        return s;
    }
    // Searches the first tree only. An empty name gives null, which stands for the empty area, and
    // an unknown guest name makes at() throw.
    IQVTreeNode* nodeOf(const std::string& name)
    {
        if (name == "G1" || name == "G2")
            return first.FindGroupNode(name == "G1" ? g1 : g2);
        return name.empty() ? nullptr : first.FindGuestNode(guests.at(name));
    }

    FakeGuestTree first, second;
    // When false, the host reports no second tree, as if only one window were open.
    bool twinOpen = true;
    TQV_GuestGroup* g1 = nullptr;
    TQV_GuestGroup* g2 = nullptr;
    std::map<std::string, TQV_Guest*> guests;
};

} // namespace

namespace {

struct DropCase {
    // The order matters, as it decides the order of the nodes after the drop.
    std::vector<std::string> dragged;
    std::string target; // empty: the empty area
    TQVDropMode mode;
    const char* expectedTree;
    // Runs parallel to dragged, one entry for each guest; the test reads it by the same index.
    std::vector<std::string> expectedGroups; // of the dragged guests, "" for none
};

// Names the case in test lists: "Anna_Dan_to_G2_on".
void PrintTo(const DropCase& c, std::ostream* os)
{
    for (const std::string& n : c.dragged)
        *os << n << '_';
    // The numeric value of the mode is the index, so the words must stand in the order of the
    // enumerators.
    static const char* const modes[] = {"nowhere", "above", "on", "below"};
    *os << "to_" << (c.target.empty() ? "empty" : c.target) << '_' << modes[int(c.mode)];
}

class GuestTreeDropCases : public GuestTreeDrop, public ::testing::WithParamInterface<DropCase> {};

} // namespace

TEST_P(GuestTreeDropCases, MovesNodesInBothTreesAndChangesGroups)
{
    const DropCase& c = GetParam();
    TGuestDragObject d;
    // The nodes are always taken from the first tree, so any change in the second one has to come
    // from the drop carrying the move over.
    for (const std::string& n : c.dragged)
        d.AddGuestTreeNode(&first, first.FindGuestNode(guests.at(n)));
    d.DropOnTreeNode(&first, nodeOf(c.target), c.mode);
    EXPECT_EQ(first.Layout(), layout(c.expectedTree));
    EXPECT_EQ(second.Layout(), layout(c.expectedTree));
    for (size_t i = 0; i < c.dragged.size(); ++i) {
        TQV_GuestGroup* want = c.expectedGroups[i].empty() ? nullptr : c.expectedGroups[i] == "G1" ? g1 : g2;
        EXPECT_EQ(guests.at(c.dragged[i])->GetGroup(), want) << c.dragged[i];
    }
}

// Dropping on a group puts the guests in front of its members in the order they were dragged: Anna
// and Dan on G2 give Anna Dan Carl. Dropping below a guest keeps that order too, so Dan and Bob
// below Carl give Carl Dan Bob. A single guest dropped on the empty area leaves its group and goes
// to the end.
INSTANTIATE_TEST_SUITE_P(
    Drops, GuestTreeDropCases,
    ::testing::Values(
        DropCase{{"Anna"}, "G2", TQVDropMode::dmOnNode, "G1(Bob) G2(Anna Carl) Dan", {"G2"}},
        DropCase{{"Anna"}, "Carl", TQVDropMode::dmAbove, "G1(Bob) G2(Anna Carl) Dan", {"G2"}},
        DropCase{{"Anna"}, "Carl", TQVDropMode::dmBelow, "G1(Bob) G2(Carl Anna) Dan", {"G2"}},
        DropCase{{"Dan"}, "Anna", TQVDropMode::dmBelow, "G1(Anna Dan Bob) G2(Carl)", {"G1"}},
        // next to a guest without group: out of the group
        DropCase{{"Anna"}, "Dan", TQVDropMode::dmOnNode, "G1(Bob) G2(Carl) Dan Anna", {""}},
        DropCase{{"Anna"}, "", TQVDropMode::dmNowhere, "G1(Bob) G2(Carl) Dan Anna", {""}},
        DropCase{{"Anna", "Dan"}, "G2", TQVDropMode::dmOnNode, "G1(Bob) G2(Anna Dan Carl)", {"G2", "G2"}},
        DropCase{{"Dan", "Bob"}, "Carl", TQVDropMode::dmBelow, "G1(Anna) G2(Carl Dan Bob)", {"G2", "G2"}},
        // each put right above the target, the last first
        DropCase{{"Dan", "Bob"}, "Carl", TQVDropMode::dmAbove, "G1(Anna) G2(Bob Dan Carl)", {"G2", "G2"}},
        // the target among the dragged stays where it is
        DropCase{{"Dan", "Carl", "Bob"}, "Carl", TQVDropMode::dmBelow, "G1(Anna) G2(Carl Dan Bob)", {"G2", "G2", "G2"}},
        // several guests on the empty area stay where they are
        DropCase{{"Anna", "Dan"}, "", TQVDropMode::dmNowhere, "G1(Anna Bob) G2(Carl) Dan", {"G1", ""}},
        DropCase{{"Anna"}, "Anna", TQVDropMode::dmBelow, "G1(Anna Bob) G2(Carl) Dan", {"G1"}}));

TEST_F(GuestTreeDrop, GroupChangeIsAnnouncedAndMarksTheEvent)
{
    // Filling the fixture may already have raised these counters, so only the growth from here on
    // counts.
    const int notices = host().ListNotices, modified = host().Modified;
    TGuestDragObject d(guests["Dan"]);
    // Here the drop goes to the second tree, so the first one is the twin that has to follow. The
    // payload was built from the guest alone, without a tree node.
    d.DropOnTreeNode(&second, second.FindGroupNode(g2), TQVDropMode::dmOnNode);
    EXPECT_EQ(guests["Dan"]->GetGroup(), g2);
    EXPECT_EQ(first.Layout(), second.Layout()) << "the twin moves in step";
    EXPECT_GT(host().ListNotices, notices);
    EXPECT_GT(host().Modified, modified);
}

TEST_F(GuestTreeDrop, WithoutTwinOnlyTheTargetTreeMoves)
{
    twinOpen = false;
    TGuestDragObject d(guests["Dan"]);
    d.DropOnTreeNode(&first, first.FindGroupNode(g2), TQVDropMode::dmOnNode);
    EXPECT_EQ(first.Layout(), layout("G1(Anna Bob) G2(Dan Carl)"));
    EXPECT_EQ(second.Layout(), layout("G1(Anna Bob) G2(Carl) Dan"));
}

TEST_F(GuestTreeDrop, GuestEditorIsAskedFirstAndShowsItsGuestAgain)
{
    host().EditorGuest = guests["Bob"];
    host().EditorKeepsChanges = true;
    TGuestDragObject d(guests["Anna"]);
    d.DropOnTreeNode(&first, nullptr, TQVDropMode::dmNowhere);
    // A refusal by the editor stops the whole drop: neither tree moves a node and Anna keeps her
    // group. The payload stays usable, and the same drop goes through once the editor lets go.
    EXPECT_EQ(first.Moves + second.Moves, 0) << "the editor kept its changes";
    EXPECT_EQ(guests["Anna"]->GetGroup(), g1);

    host().EditorKeepsChanges = false;
    d.DropOnTreeNode(&first, nullptr, TQVDropMode::dmNowhere);
    EXPECT_EQ(guests["Anna"]->GetGroup(), nullptr);
    EXPECT_EQ(host().EditorGuest, guests["Bob"]);
}

TEST_F(GuestTreeDrop, SeatTreeNodesBringTheirSeatedGuest)
{
    TQV_Group room;
    auto* t = static_cast<TQV_Table*>(room.AddChild(TableFactory().CreateRectTable(1, 1, 1, 1, 1, 1, "rctable2", 0, 0, false)));
    t->FSeats[0]->SetGuest(guests["Carl"]);
    FakeTreeNode taken, empty, group;
    taken.Seat = t->FSeats[0];
    empty.Seat = t->FSeats[1];
    group.Group = g1;
    TGuestDragObject d;
    d.AddSeatTreeNode(&taken);
    d.AddSeatTreeNode(&empty);
    d.AddGuestTreeNode(&first, &group);
    // Only the taken seat adds a guest. Had the empty seat or the group node added one as well,
    // Getguest would be null.
    ASSERT_EQ(d.Getguest(), guests["Carl"]);
    d.DropOnTreeNode(&first, nodeOf("Dan"), TQVDropMode::dmAbove);
    // Carl was dragged by his seat, yet his node in the guest tree moves. Dan has no group, so
    // Carl leaves G2, which stays in the tree without members.
    EXPECT_EQ(first.Layout(), layout("G1(Anna Bob) G2() Carl Dan"));
}
