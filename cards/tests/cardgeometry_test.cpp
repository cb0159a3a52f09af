/*
 * Checks the geometry of card objects: moving, turning, stacking, hit testing, selecting, grouping
 * and dragging. The tests build objects directly or hang them under a TQV_CardCanvas through
 * AddPlain, then compare rectangles, child order or returned pointers. Parents own their children,
 * so the raw pointers a test keeps are good only while the object stays in some parent. The
 * ungroup test installs a designer for the whole program and takes it out again; the drag test
 * does the same with a registry entry.
 */
#include "cards/carddrag.h"
#include "cards/cardobjs.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// Counts only calls that pass true; clearing the mark leaves Modified as it was.
struct CountingDesigner : ICardDesigner {
    int Modified = 0;
    void SetEModified(bool f) override { Modified += f ? 1 : 0; }
};

// The parent takes ownership. The returned pointer is for comparing and inspecting, and a group
// must get its members this way before the group itself is moved into the canvas.
TQV_CardObject* AddPlain(TQV_CardObject& parent, TQVRectF r)
{
    return parent.AddChild(std::make_unique<TQV_CardObject>(qvCardUnknown, nullptr, r));
}

} // namespace

TEST(CardGeometry, MoveRelativeClampsAtZero)
{
    TQV_CardObject o(qvCardUnknown, nullptr, {3, 4, 10, 10});
    o.MoveRelative(-5, 0);
    EXPECT_FLOAT_EQ(o.FRect.X, 0);
    EXPECT_FLOAT_EQ(o.FRect.Y, 4);
    // Starts from the clamped 0, not from the -2 that 3 - 5 would have given, so X becomes 2.5 and
    // not 0.5. Each axis clamps by itself.
    o.MoveRelative(2.5f, -10);
    EXPECT_FLOAT_EQ(o.FRect.X, 2.5f);
    EXPECT_FLOAT_EQ(o.FRect.Y, 0);
}

TEST(CardGeometry, SetAngleNormalisesOnce)
{
    // Large positive angles lose all their whole turns (725 - 720 = 5), but a negative one gains a
    // single turn: -30 gives 330, while -400 gives -40 and stays negative.
    const struct {
        int32_t in;
        int32_t out;
    } cases[] = {{-30, 330}, {725, 5}, {-400, -40}, {360, 0}, {90, 90}};
    for (const auto& c : cases) {
        TQV_CardObject o(qvCardUnknown, nullptr, {});
        o.SetAngle(c.in);
        EXPECT_EQ(o.GetAngle(), c.out) << c.in;
    }
}

TEST(CardGeometry, StackingSwapsAndMarksTheEvent)
{
    using Op = void (TQV_CardObject::*)();
    const struct {
        Op op;
        int index;
        // order[i] is the starting index of the object expected at position i, with position 0 at
        // the back. To front and to back exchange two objects and do not shift the rest: bringing
        // 1 to the front gives 0, 3, 2, 1, where a shift would give 0, 2, 3, 1. An object already
        // at the end stays put.
        std::vector<int> order;
    } cases[] = {{&TQV_CardObject::BringToFront, 1, {0, 3, 2, 1}},
                 {&TQV_CardObject::SendToBack, 2, {2, 1, 0, 3}},
                 {&TQV_CardObject::BringOneFront, 1, {0, 2, 1, 3}},
                 {&TQV_CardObject::SendOneBack, 1, {1, 0, 2, 3}},
                 {&TQV_CardObject::BringToFront, 3, {0, 1, 2, 3}},
                 {&TQV_CardObject::SendOneBack, 0, {0, 1, 2, 3}}};
    for (const auto& c : cases) {
        // A new canvas for each case, since the operation reorders the children.
        TQV_CardCanvas canvas(nullptr, {0, 0, 90, 50});
        std::vector<TQV_CardObject*> objs;
        for (int i = 0; i < 4; ++i)
            objs.push_back(AddPlain(canvas, {float(i), 0, 1, 1}));
        (objs[size_t(c.index)]->*c.op)();
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ(canvas.GetChild(int32_t(i)), objs[size_t(c.order[i])]) << "case at index " << c.index;
    }
}

TEST(CardGeometry, NormalizeRectMirrorsTheHandle)
{
    // A negative size moves the origin by that size and turns positive: X 10 with width -4 becomes
    // X 6 with width 4. The handle flips only on the axis that was negative, so a corner can flip
    // on both. htObjArea has no opposite, yet its rectangle is still put right.
    const struct {
        TQVRectF rect;
        THitTestRegion in, out;
        TQVRectF after;
    } cases[] = {
        {{10, 10, -4, 5}, htLHandle, htRHandle, {6, 10, 4, 5}},
        {{10, 10, -4, -6}, htLTHandle, htRBHandle, {6, 4, 4, 6}},
        {{10, 10, 4, -6}, htTHandle, htBHandle, {10, 4, 4, 6}},
        {{10, 10, 4, 6}, htRTHandle, htRTHandle, {10, 10, 4, 6}},
        {{10, 10, -4, 6}, htObjArea, htObjArea, {6, 10, 4, 6}},
    };
    for (const auto& c : cases) {
        TQV_CardObject o(qvCardUnknown, nullptr, c.rect);
        EXPECT_EQ(o.NormalizeRect(c.in), c.out);
        EXPECT_FLOAT_EQ(o.FRect.X, c.after.X);
        EXPECT_FLOAT_EQ(o.FRect.Y, c.after.Y);
        EXPECT_FLOAT_EQ(o.FRect.Width, c.after.Width);
        EXPECT_FLOAT_EQ(o.FRect.Height, c.after.Height);
    }
}

TEST(CardGeometry, HandleAndAreaHits)
{
    TQV_CardCanvas canvas(nullptr, {0, 0, 90, 50});
    TQV_CardObject* o = AddPlain(canvas, {10, 10, 20, 10});
    // The object covers 10 to 30 by 10 to 20. The first two points bracket the reach of the corner
    // handle: 0.9 inside the corner still hits it, 1.1 inside is plain area.
    const struct {
        TQVPointF pt;
        bool hit;
        THitTestRegion rgn;
    } cases[] = {{{10.9f, 10.9f}, true, htLTHandle}, {{11.1f, 11.1f}, true, htObjArea},
                 {{29.5f, 19.5f}, true, htRBHandle}, {{20, 10.5f}, true, htTHandle},
                 {{40, 40}, false, htNone}};
    for (const auto& c : cases) {
        TQVPointF objpt{-1, -1};
        THitTestRegion rgn = htNone;
        EXPECT_EQ(o->HitTest(c.pt, objpt, rgn), c.hit) << c.pt.X;
        EXPECT_EQ(rgn, c.rgn) << c.pt.X;
    }
}

TEST(CardGeometry, GetObjectAtWithAndWithoutGroupSearch)
{
    TQV_CardCanvas canvas(nullptr, {0, 0, 90, 50});
    AddPlain(canvas, {0, 0, 5, 5});
    auto g = std::make_unique<TQV_CardObjectGroup>(nullptr, TQVRectF{20, 20, 20, 20});
    // Member coordinates are relative to the group, so this one covers 22 to 27 on the card. Point
    // (23, 23) lies in both, and the group search flag decides which is returned.
    TQV_CardObject* member = AddPlain(*g, {2, 2, 5, 5});
    TQV_CardObject* group = canvas.AddChild(std::move(g));
    int32_t hit = -1;
    const TQVAffine view; // card coordinates are view coordinates here
    EXPECT_EQ(canvas.GetObjectAt({23, 23}, view, false, false, hit), group);
    EXPECT_EQ(canvas.GetObjectAt({23, 23}, view, false, true, hit), member);
    // On the canvas but over no child: the canvas never returns itself here.
    EXPECT_EQ(canvas.GetObjectAt({60, 45}, view, false, true, hit), nullptr);
    // Only selected objects answer with bSelected; a selected one reports its corner.
    EXPECT_EQ(canvas.GetObjectAt({21, 21}, view, true, false, hit), nullptr);
    group->SetSelected(true);
    EXPECT_EQ(canvas.GetObjectAt({21, 21}, view, true, false, hit), group);
    EXPECT_EQ(hit, 1);
}

TEST(CardGeometry, SelectInRectTakesWholeDirectChildrenOnly)
{
    TQV_CardCanvas canvas(nullptr, {0, 0, 90, 50});
    // Its left and bottom edges lie exactly on those of the selection (X 10, Y 20), so touching
    // edges count as inside. The next object reaches down to Y 25 and is left out.
    TQV_CardObject* inside = AddPlain(canvas, {10, 10, 10, 10});
    AddPlain(canvas, {15, 15, 30, 10}); // partly inside
    auto g = std::make_unique<TQV_CardObjectGroup>(nullptr, TQVRectF{50, 0, 30, 30});
    AddPlain(*g, {1, 1, 2, 2});
    canvas.AddChild(std::move(g)); // its member lies in the rectangle, the group does not
    TQV_CardObjectList sel;
    EXPECT_EQ(canvas.SelectObjectsInRect({10, 0, 40, 20}, sel), 1);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0], inside);
}

TEST(CardGeometry, UngroupPlacesChildrenAtTheGroupsIndex)
{
    CountingDesigner designer;
    SetCardDesigner(&designer);
    TQV_CardCanvas canvas(nullptr, {0, 0, 90, 50});
    TQV_CardObject* first = AddPlain(canvas, {0, 0, 1, 1});
    auto g = std::make_unique<TQV_CardObjectGroup>(nullptr, TQVRectF{10, 10, 20, 20});
    TQV_CardObject* child = AddPlain(*g, {2.4f, 3.6f, 4, 4});
    auto inner = std::make_unique<TQV_CardObjectGroup>(nullptr, TQVRectF{5, 5, 10, 10});
    TQV_CardObject* deep = AddPlain(*inner, {1, 1, 2, 2});
    g->AddChild(std::move(inner));
    canvas.AddChild(std::move(g));
    TQV_CardObject* last = AddPlain(canvas, {0, 0, 1, 1});

    EXPECT_FALSE(canvas.Ungroup());
    ASSERT_EQ(canvas.ChildCount(), 4);
    EXPECT_EQ(canvas.GetChild(0), first);
    // The same pointers come back, so ungrouping moves the members out and does not copy them.
    EXPECT_EQ(canvas.GetChild(1), child);
    EXPECT_EQ(canvas.GetChild(2), deep); // the nested group dissolved too
    EXPECT_EQ(canvas.GetChild(3), last);
    // Group origin plus member origin, rounded to whole units: 10 + 2.4 = 12.4 gives 12, and 10 +
    // 3.6 = 13.6 gives 14. The nested member adds both groups: 10 + 5 + 1 = 16.
    EXPECT_FLOAT_EQ(child->FRect.X, 12);
    EXPECT_FLOAT_EQ(child->FRect.Y, 14);
    EXPECT_FLOAT_EQ(deep->FRect.X, 16);
    EXPECT_FLOAT_EQ(deep->FRect.Y, 16);
    EXPECT_GT(designer.Modified, 0);
    // The designer is a local, so it must be uninstalled before it goes out of scope.
    SetCardDesigner(nullptr);
}

TEST(CardGeometry, GroupFromListThenUngroupKeepsPositions)
{
    TQV_CardCanvas canvas(nullptr, {0, 0, 90, 50});
    TQV_CardObject* a = AddPlain(canvas, {10, 12, 5, 5});
    TQV_CardObject* b = AddPlain(canvas, {30, 20, 6, 4});
    TQV_CardObjectGroup* g = TQV_CardObjectGroup::CreateFromList({a, b}, &canvas);
    EXPECT_FLOAT_EQ(g->FRect.X, 10);
    EXPECT_FLOAT_EQ(g->FRect.Y, 12);
    // The group is the union of both boxes: X from 10 to 36 and Y from 12 to 24.
    EXPECT_FLOAT_EQ(g->FRect.Width, 26);
    EXPECT_FLOAT_EQ(g->FRect.Height, 12);
    // The caller removes the listed objects; the group holds copies.
    canvas.RemoveChild(a).reset();
    // Both originals are destroyed here, so a and b may no longer be used; the checks below go
    // through GetChild.
    canvas.RemoveChild(b).reset();
    canvas.Ungroup();
    ASSERT_EQ(canvas.ChildCount(), 2);
    EXPECT_FLOAT_EQ(canvas.GetChild(0)->FRect.X, 10);
    EXPECT_FLOAT_EQ(canvas.GetChild(0)->FRect.Y, 12);
    EXPECT_FLOAT_EQ(canvas.GetChild(1)->FRect.X, 30);
    EXPECT_FLOAT_EQ(canvas.GetChild(1)->FRect.Y, 20);
}

TEST(CardGeometry, RotatedGroupTurnsItsMembersOnUngroup)
{
    TQV_CardCanvas canvas(nullptr, {0, 0, 90, 50});
    auto g = std::make_unique<TQV_CardObjectGroup>(nullptr, TQVRectF{10, 10, 20, 10});
    g->FRotationAngle = 90;
    TQV_CardObject* c = AddPlain(*g, {0, 0, 4, 2});
    canvas.AddChild(std::move(g));
    canvas.Ungroup();
    // Centre (2, 1) in the group turns about (10, 5) by 90 degrees to (14, -3); plus (10, 10).
    EXPECT_FLOAT_EQ(c->FRect.X, 22);
    // The centre lands at (24, 7); taking off half of the 4 x 2 size gives (22, 6).
    EXPECT_FLOAT_EQ(c->FRect.Y, 6);
    EXPECT_EQ(c->GetAngle(), 90);
}

TEST(CardDrag, PayloadCursorAndFreedObject)
{
    auto obj = std::make_unique<TQV_CardObject>(qvCardUnknown, nullptr, TQVRectF{0, 0, 5, 5});
    auto drag = std::make_shared<TCardGroupDragObject>(obj.get(), 3, 4);
    // Over a control, both other flags give the move cursor, one alone the drag cursor, and
    // neither the no-drop cursor.
    const struct {
        bool accepted, overControl, overCardView;
        TQVDragCursor cursor;
    } cases[] = {{true, true, true, TQVDragCursor::crSizeAll},
                 {false, false, false, TQVDragCursor::crNoDrop},
                 {false, true, false, TQVDragCursor::crNoDrop},
                 {false, true, true, TQVDragCursor::crDrag},
                 {true, true, false, TQVDragCursor::crDrag}};
    for (const auto& c : cases)
        EXPECT_EQ(drag->GetDragCursor(c.accepted, c.overControl, c.overCardView), c.cursor);

    // Through the registry, as a drop target receives it.
    const uint64_t token = StartDrag(drag);
    auto found = std::dynamic_pointer_cast<TCardGroupDragObject>(DecodeDragMime(EncodeDragMime(*drag, token)));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetDraggedGroup(), obj.get());
    EXPECT_EQ(found->FX, 3);
    obj.reset(); // freed while the drag runs
    // The payload does not own the object and notices its end, so a drop after a delete gets null
    // and no dangling pointer.
    EXPECT_EQ(found->GetDraggedGroup(), nullptr);
    EndDrag(token);
    // drag and found still hold the payload, so null here shows that EndDrag removed the registry
    // entry itself.
    EXPECT_EQ(FindDragPayload(token), nullptr);
}
