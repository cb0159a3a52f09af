/*
 * Checks how the table editor's root and its object groups sort their children, number the seats
 * and notify attached views. Seg stands in for a designer segment, with a weight that decides its
 * place in the order and whether it is a seat. The tests read the resulting order back through
 * names, and CountingView records how often a view is called.
 */
#include "model/tegroups.h"
#include "model/tests/support/fakeobjects.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::Testing;

namespace {

TQVRect R(int32_t x, int32_t y, int32_t w, int32_t h) { return TQVRect::Create(x, y, w, h); }

// A designer segment: a part (weight 0), a label (2) or a seat (3) that shows its number.
class Seg : public TQV_Object {
public:
    Seg(std::string name, int32_t weight) : TQV_Object(qvSegment, R(0, 0, 60, 60)), Name(std::move(name)), Weight(weight) {}
    int32_t GetSortWeight() override { return Weight; }
    int32_t GetSeatCount() override { return Weight == 3 ? 1 : 0; }
    // The counter holds the last number given and is shared by reference, so numbering continues
    // from one segment to the next.
    void RenumSeats(int32_t& counter) override
    {
        if (Weight == 3)
            Number = ++counter;
    }
    std::string Name;
    int32_t Weight;
    int32_t Number = 0;
};

std::vector<std::string> names(const TQV_Object& parent)
{
    std::vector<std::string> r;
    for (int32_t i = 0; i < parent.GetChildCount(); ++i) {
        auto* s = dynamic_cast<Seg*>(parent.GetChild(i));
        r.push_back(s ? s->Name : "group");
    }
    return r;
}

class CountingView : public IQVTableView {
public:
    void TreeChanged() override { ++Changed; }
    void FitSize() override { ++Fits; }
    void Invalidate() override { ++Invalidated; }
    int Changed = 0, Fits = 0, Invalidated = 0;
};

} // namespace

TEST(TableEditorGroups, AddingKeepsPartsThenSeatsThenLabels)
{
    TQV_TEGroup root;
    NewChild<Seg>(&root, "part1", 0);
    NewChild<Seg>(&root, "part2", 0);
    NewChild<Seg>(&root, "label", 2);
    auto* seat = NewChild<Seg>(&root, "seat", 3);
    EXPECT_EQ(names(root), (std::vector<std::string>{"part1", "part2", "seat", "label"}));
    EXPECT_EQ(seat->Number, 1); // the tree change renumbered the seats
    // Objects that are no segments count as parts.
    NewChild<TQV_Object>(&root, qvGraphics, R(0, 0, 5, 5));
    // A graphics object has no seat or label weight, so it joins the end of the parts, behind
    // part1 and part2 and ahead of the seat.
    EXPECT_EQ(root.GetChild(2)->FObjType, qvGraphics);
}

TEST(TableEditorGroups, SeatsAreNumberedAcrossGroupsAndTheCounterIsLeftAtZero)
{
    TQV_TEGroup root;
    auto g1 = std::make_unique<TQV_TEObjectGroup>(R(0, 0, 100, 100));
    auto* a = NewChild<Seg>(g1.get(), "a", 3);
    NewChild<Seg>(g1.get(), "lbl", 2);
    auto* b = NewChild<Seg>(g1.get(), "b", 3);
    auto g2 = std::make_unique<TQV_TEObjectGroup>(R(0, 0, 100, 100));
    auto* c = NewChild<Seg>(g2.get(), "c", 3);
    root.AddChild(std::move(g1));
    root.AddChild(std::move(g2));
    // The root ignores the 17: it starts at 0, carries one count through both groups and resets
    // the counter afterwards. Without the shared count, c would be 1 instead of 3.
    int32_t counter = 17;
    root.RenumSeats(counter);
    EXPECT_EQ(counter, 0);
    EXPECT_EQ(std::vector<int32_t>({a->Number, b->Number, c->Number}), (std::vector<int32_t>{1, 2, 3}));
    // The group itself was sorted when it came in: seats before its label.
    EXPECT_EQ(names(*root.GetChild(0)), (std::vector<std::string>{"a", "b", "lbl"}));
}

TEST(TableEditorGroups, GroupSortNumbersItsSeatsAndHandsBackTheCounter)
{
    TQV_TEObjectGroup g;
    NewChild<Seg>(&g, "lbl", 2);
    auto* s1 = NewChild<Seg>(&g, "s1", 3);
    NewChild<Seg>(&g, "part", 0);
    auto* s2 = NewChild<Seg>(&g, "s2", 3);
    g.SortObjects();
    EXPECT_EQ(names(g), (std::vector<std::string>{"part", "s1", "s2", "lbl"}));
    EXPECT_EQ(s1->Number, 1);
    EXPECT_EQ(s2->Number, 2);
    // Unlike the root, a group continues from the caller's number: from 4 its two seats become 5
    // and 6, and the counter returns as 6 for the next group.
    int32_t counter = 4;
    g.RenumSeats(counter);
    EXPECT_EQ(counter, 6);
    EXPECT_EQ(s2->Number, 6);
    EXPECT_FALSE(g.CanRotate());
    auto copy = g.CreateCopy(false, false);
    EXPECT_NE(dynamic_cast<TQV_TEObjectGroup*>(copy.get()), nullptr);
}

TEST(TableEditorGroups, ViewsAreFittedInvalidatedAndTold)
{
    TQV_TEGroup root;
    CountingView v;
    root.SetView(&v);
    // Setting the same view again does not add it twice, but it is fitted each time, hence one
    // view and two fits.
    root.SetView(&v);
    EXPECT_EQ(root.GetViewCount(), 1);
    EXPECT_EQ(v.Fits, 2);
    EXPECT_EQ(root.GetView(-1), nullptr);
    EXPECT_EQ(root.GetView(1), nullptr);
    root.InvalidateViews();
    EXPECT_EQ(v.Invalidated, 1);
    NewChild<Seg>(&root, "seat", 3);
    // Only a lower bound, since one insertion may cause more than one notice.
    EXPECT_GE(v.Changed, 1);
    auto copy = root.CreateCopy(false, false);
    // The copy has to keep the derived type; a plain group would lose the editor's sorting and
    // numbering.
    EXPECT_NE(dynamic_cast<TQV_TEGroup*>(copy.get()), nullptr);
}
