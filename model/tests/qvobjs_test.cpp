/*
 * Pins down the behaviour of the object tree with GoogleTest: ownership, coordinates, copies,
 * selection, hit testing, resizing, drawing order and labels. The tests build small trees out of
 * plain objects and the fakes, act on them, then compare pointers, rectangles or counts. Ownership
 * travels in unique_ptr while the tests keep raw pointers for comparison, so a raw pointer holds
 * good just as long as its tree or the unique_ptr taken from it. Edits follow a fixed order:
 * PrepareEditTransform, resize calls, then ApplyEditTransform.
 */
#include "model/qvobjs.h"
#include "model/tests/support/fakeobjects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

using namespace qv;
using namespace qv::Testing;

namespace {

// Puts a bare object under the parent, which owns it; the returned pointer is a borrowed one. The
// type comes last here, unlike in the constructor, so that it can default to qvGraphics.
TQV_Object* plain(TQV_Object* parent, TQVRect r, TObjectType t = qvGraphics)
{
    return NewChild<TQV_Object>(parent, t, r);
}

// Takes a snapshot of the child pointers in index order, so a test can compare identity and order
// in one expectation.
std::vector<TQV_Object*> children(const TQV_Object& o)
{
    std::vector<TQV_Object*> r;
    for (int i = 0; i < o.GetChildCount(); ++i)
        r.push_back(o.GetChild(i));
    return r;
}

} // namespace

// ---------------------------------------------------------------------------------
// Tree

TEST(ObjectTree, ChildListNavigation)
{
    TQV_Object root(qvGroup, {});
    TQV_Object* a = plain(&root, {});
    TQV_Object* c = plain(&root, {});
    // Index 1 pushes c one place back, giving a, b, c. Index 99 lies far past the end and appends
    // instead of failing.
    TQV_Object* b = root.InsertChild(1, std::make_unique<TQV_Object>(qvGraphics, TQVRect{}));
    TQV_Object* d = root.InsertChild(99, std::make_unique<TQV_Object>(qvGraphics, TQVRect{}));
    EXPECT_EQ(children(root), (std::vector<TQV_Object*>{a, b, c, d}));
    EXPECT_EQ(b->GetParent(), &root);
    EXPECT_EQ(root.GetNextChild(b), c);
    EXPECT_EQ(root.GetNextChild(d), nullptr);
    TQV_Object stranger(qvGraphics, {});
    EXPECT_EQ(root.GetNextChild(&stranger), a); // not a child: the first child
    EXPECT_EQ(root.GetPreviousChild(a), nullptr);
    EXPECT_EQ(root.GetPreviousChild(c), b);
    EXPECT_EQ(root.GetPreviousChild(&stranger), nullptr);
    // Four children have indexes 0 to 3, so 4 is the first bad one. Reading is strict where
    // inserting is lenient.
    EXPECT_THROW(root.GetChild(4), std::out_of_range);
    EXPECT_EQ(stranger.GetFirstChild(), nullptr);

    // RemoveChild hands ownership to the caller and clears the parent. The raw pointer b stays
    // usable because taken now keeps the object alive.
    std::unique_ptr<TQV_Object> taken = root.RemoveChild(b);
    ASSERT_EQ(taken.get(), b);
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(children(root), (std::vector<TQV_Object*>{a, c, d}));
    // An object that is not a child gives an empty pointer and leaves the list alone.
    EXPECT_EQ(root.RemoveChild(&stranger), nullptr);

    // A group taken out cannot be dropped into its own member: the caller keeps it.
    TQV_Object* inner = plain(b, {});
    // std::move is just a cast, so ownership passes only if the callee takes it. The cycle has to
    // be refused before that point: otherwise the exception would free b together with inner, and
    // the lines below would read dead objects.
    EXPECT_THROW(inner->AddChild(std::move(taken)), std::invalid_argument);
    ASSERT_EQ(taken.get(), b);
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(inner->GetChildCount(), 0);
    // The same refusal holds for an object inserted directly into itself, and taken is still full
    // for the valid AddChild that follows.
    EXPECT_THROW(b->InsertChild(0, std::move(taken)), std::invalid_argument);
    EXPECT_EQ(root.AddChild(std::move(taken)), b);
    EXPECT_EQ(b->GetParent(), &root);
}

TEST(ObjectTree, TreeChangeReachesOnlyRoomRoots)
{
    FakeHost host;
    // The host is a global pointer to a local object. It is set before the tree is built so that
    // the changes are counted, and must be reset before the test ends or later tests would call a
    // dead host.
    SetModelHost(&host);
    FakeRoot room;
    TQV_Object* t = NewChild<FakeTable>(&room);
    NewChild<FakeSeat>(t);
    // One change for the table and one for the seat: adding below a table is reported up to the
    // room as well.
    EXPECT_EQ(room.TreeChanges, 2);
    EXPECT_EQ(host.SeatListChanges, 2);
    // The unique_ptr returned here is dropped at once, so the seat is freed at the end of the
    // statement. The removal itself brings the count from 2 to 3.
    t->RemoveChild(t->GetFirstChild());
    EXPECT_EQ(room.TreeChanges, 3);
    room.DestroyChild(t); // freeing is not a tree change
    EXPECT_EQ(room.TreeChanges, 3);

    // This root is a qvObjGroup and not a room, so adding a seat under it tells neither the room
    // nor the host; both counters stay at 3.
    TQV_Object loose(qvObjGroup, {});
    NewChild<FakeSeat>(&loose);
    EXPECT_EQ(room.TreeChanges, 3);
    EXPECT_EQ(host.SeatListChanges, 3);
    SetModelHost(nullptr);
}

TEST(ObjectTree, AncestorsAndTables)
{
    FakeRoot room;
    auto* outer = NewChild<FakeTable>(&room);
    auto* inner = NewChild<FakeTable>(outer);
    auto* seat = NewChild<FakeSeat>(inner);
    auto* shape = plain(&room, {});
    EXPECT_EQ(seat->GetTopGroup(), &room);
    // The parent group is not the direct parent: the search climbs past both tables up to the
    // room.
    EXPECT_EQ(seat->GetParentGroup(), &room);
    // The climb ends at the outermost table, not the nearest one. An object outside any table is
    // its own answer, and null gives null.
    EXPECT_EQ(TQV_Object::GetOuterTable(seat), outer);
    EXPECT_EQ(TQV_Object::GetOuterTable(shape), shape);
    EXPECT_EQ(TQV_Object::GetOuterTable(nullptr), nullptr);
    TQV_ObjectList parents;
    seat->GetParentList(parents);
    // The list runs from the root down and leaves out the seat itself.
    EXPECT_EQ(parents, (TQV_ObjectList{&room, outer, inner}));
    TQV_ObjectList tables;
    EXPECT_EQ(room.GetTables(tables), 1); // a table stops the descent
    EXPECT_EQ(tables, (TQV_ObjectList{outer}));

    TQV_Object loose(qvGroup, {});
    EXPECT_EQ(loose.GetParentGroup(), nullptr);
}

TEST(ObjectTree, GetTreeObjectsWithMask)
{
    FakeRoot room;
    auto* t = NewChild<FakeTable>(&room);
    auto* s1 = NewChild<FakeSeat>(t);
    auto* s2 = NewChild<FakeSeat>(t);
    auto* lbl = t->AddLabel(std::make_unique<FakeLabel>());
    auto* g = plain(&room, {}, qvGraphics);
    TQV_ObjectList all;
    room.GetTreeObjects(all, AllObjectTypes);
    // The walk starts with the room itself and goes parent before child, but a table's label comes
    // before the table. Code that relies on the order of this list has to allow for that.
    EXPECT_EQ(all, (TQV_ObjectList{&room, lbl, t, s1, s2, g}));
    TQV_ObjectList seats;
    // The mask filters what is listed, not where the walk goes: the room and the table do not
    // match, yet the seats below them are found.
    room.GetTreeObjects(seats, {qvChair});
    EXPECT_EQ(seats, (TQV_ObjectList{s1, s2}));
}

TEST(ObjectTree, SeatsAndRoles)
{
    TQV_Object group(qvObjGroup, {});
    auto* t1 = NewChild<FakeTable>(&group);
    auto* t2 = NewChild<FakeTable>(&group);
    FakeSeat* s[5];
    for (int i = 0; i < 3; ++i)
        s[i] = NewChild<FakeSeat>(t1);
    for (int i = 3; i < 5; ++i)
        s[i] = NewChild<FakeSeat>(t2);
    // Seats are numbered through the whole subtree in child order: 0 to 2 are at the first table,
    // 3 and 4 at the second. An index past the last seat gives null, not an exception.
    EXPECT_EQ(group.GetSeatCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(group.GetSeat(i), s[i]) << i;
    EXPECT_EQ(group.GetSeat(5), nullptr);
    EXPECT_EQ(s[0]->GetFirstChild(), nullptr);
    EXPECT_EQ(TQV_Object(qvGraphics, {}).GetSeat(0), nullptr);

    s[1]->Role = 7;
    s[4]->Role = 7;
    s[2]->Role = 3;
    // With true the call just counts the seats that hold role 7 and leaves them as they are; with
    // false it also sets them to -1. Both return 2, and the seat with role 3 is left alone.
    EXPECT_EQ(group.RemoveSeatRole(7, true), 2);
    EXPECT_EQ(s[1]->Role, 7);
    EXPECT_EQ(group.RemoveSeatRole(7, false), 2);
    EXPECT_EQ(s[1]->Role, -1);
    EXPECT_EQ(s[4]->Role, -1);
    EXPECT_EQ(s[2]->Role, 3);
}

TEST(ObjectTree, SegmentObjectAt)
{
    TQV_Object t(qvTable, TQVRect::Create(0, 0, 300, 300));
    NewChild<FakeSegment>(&t, ts_TE, TQVRect::Create(0, 0, 100, 20));
    // The search rectangle has to hold the whole segment, and the type has to be in the set. This
    // one spans 10 to 70 and fits the first query exactly; the next one spans 5 to 75 and sticks
    // out. Moving the query's left edge to 11 already loses the match.
    auto* inside = NewChild<FakeSegment>(&t, ts_TS, TQVRect::Create(10, 10, 60, 60));
    NewChild<FakeSegment>(&t, ts_TS, TQVRect::Create(5, 5, 70, 70));
    EXPECT_EQ(t.GetSegmentObjectAt(TQVRect::Create(10, 10, 60, 60), {ts_TS, ts_BS}), inside); // edges count
    EXPECT_EQ(t.GetSegmentObjectAt(TQVRect::Create(11, 10, 60, 60), {ts_TS}), nullptr);
    EXPECT_EQ(t.GetSegmentObjectAt(TQVRect::Create(0, 0, 300, 300), {ts_LS}), nullptr);
}

// ---------------------------------------------------------------------------------
// Angles and moves

TEST(ObjectGeometry, AnglesAndMoves)
{
    // SetAngle brings any angle into 0 to 359, negative ones too: -725 plus three full turns of
    // 360 is 355.
    struct Case {
        int32_t set;
        int32_t want;
    } cases[] = {{-90, 270}, {720, 0}, {359, 359}, {-360, 0}, {-725, 355}, {0, 0}};
    for (const auto& c : cases) {
        TQV_Object o(qvGraphics, {});
        o.SetAngle(c.set);
        EXPECT_EQ(o.GetAngle(), c.want) << c.set;
    }
    TQV_Object o(qvGraphics, {});
    o.RotateRelative(400);
    EXPECT_EQ(o.GetAngle(), 400); // not brought into range
    // The angle is stored as a float but read as a whole number, and a tie goes to the even
    // neighbour: 44.5 reads as 44, not 45.
    o.FRotationAngle = 44.5f;
    EXPECT_EQ(o.GetAngle(), 44); // half to even

    TQV_Object m(qvGraphics, TQVRect::Create(30, 40, 10, 10));
    // A relative move stops at 0: 30 - 50 would be -20, so X becomes 0 while Y goes to 50.
    // MoveAbsolute has no such limit and keeps -5.
    m.MoveRelative(-50, 10);
    EXPECT_EQ(m.FRect, TQVRect::Create(0, 50, 10, 10));
    m.MoveAbsolute(-5, 7);
    EXPECT_EQ(m.FRect, TQVRect::Create(-5, 7, 10, 10));
}

// ---------------------------------------------------------------------------------
// Transforms

TEST(ObjectGeometry, TransformsOfNestedTurnedObjects)
{
    TQV_Object root(qvGroup, TQVRect::Create(0, 0, 1000, 1000));
    auto* table = plain(&root, TQVRect::Create(100, 50, 200, 100), qvTable);
    // The table's centre is (200, 100), and a quarter turn takes an offset (x, y) from it to (-y,
    // x). The seat's centre is (40, 50) in the table, an offset of (-60, 0), which turns to (0,
    // -60) and lands at (200, 40).
    table->SetAngle(90);
    auto* seat = plain(table, TQVRect::Create(10, 20, 60, 60), qvChair);
    auto* flat = plain(&root, TQVRect::Create(10, 20, 100, 50));

    struct Case {
        TQV_Object* obj;
        TQVPointF own;
        TQVPointF world;
    } cases[] = {
        {table, {0, 0}, {250, 0}},     // top-left turns to the top-right
        {table, {100, 50}, {200, 100}}, // the centre stays
        {seat, {30, 30}, {200, 40}},
        {seat, {0, 0}, {230, 10}},
        {flat, {0, 0}, {10, 20}},
    };
    for (const auto& c : cases) {
        // Compared with a tolerance because the turn goes through floating point sines and
        // cosines.
        TQVPointF w = c.obj->GetWorldCoord(c.own);
        EXPECT_NEAR(w.X, c.world.X, 1e-4) << c.own.X << "," << c.own.Y;
        EXPECT_NEAR(w.Y, c.world.Y, 1e-4) << c.own.X << "," << c.own.Y;
    }
    EXPECT_EQ(seat->GetObjectWorldRect(), TQVRect::Create(170, 10, 60, 60));
    EXPECT_EQ(flat->GetObjectWorldRect(), TQVRect::Create(10, 20, 100, 50));
    // The turned bounds swap width and height around the same centre: 100 x 200 about (200, 100)
    // starts at (150, 0).
    EXPECT_EQ(table->CalcBoundingRect(), TQVRect::Create(150, 0, 100, 200));
    EXPECT_EQ(flat->CalcBoundingRect(), flat->FRect);
    EXPECT_EQ(seat->GetTopLeft(), (TQVPoint{110, 70})); // rotation ignored
    EXPECT_EQ(seat->GetObjectRect(), TQVRect::Create(110, 70, 60, 60));

    TQV_Object diamond(qvGraphics, TQVRect::Create(0, 0, 100, 100));
    diamond.SetAngle(45);
    // The half diagonal is about 70.71, so the shape reaches from -20.71 to 120.71.
    // CalcBoundingRect gives the rounded width of 141.42, which is 141; the world rectangle runs
    // between the whole edges -21 and 121 and is therefore 142 wide.
    EXPECT_EQ(diamond.CalcBoundingRect(), TQVRect::Create(-21, -21, 141, 141));
    EXPECT_EQ(diamond.GetObjectWorldRect(), TQVRect::Create(-21, -21, 142, 142));

    TQVPointF pts[2] = {{0, 0}, {60, 60}};
    // The array is converted in place. The seat's own (60, 60) is (70, 80) in the table, an offset
    // of (-30, 30) that turns to (-30, -30), giving (170, 70).
    seat->GetWorldCoords(pts);
    EXPECT_NEAR(pts[1].X, 170, 1e-4);
    EXPECT_NEAR(pts[1].Y, 70, 1e-4);
}

TEST(ObjectGeometry, ObjectRectIsNonNegative)
{
    TQV_Object root(qvGroup, TQVRect::Create(5, 5, 10, 10));
    // A negative size means the rectangle extends left and up from its origin. It covers 70 to 100
    // and 80 to 100, and the parent's offset of 5 moves the corner to (75, 85).
    auto* o = plain(&root, TQVRect::Create(100, 100, -30, -20));
    EXPECT_EQ(o->GetObjectRect(), TQVRect::Create(75, 85, 30, 20));
}

TEST(ObjectGeometry, IsClipped)
{
    TQV_Object root(qvGroup, {});
    auto* o = plain(&root, TQVRect::Create(100, 100, 50, 50));
    TQVRect away = TQVRect::Create(0, 0, 100, 100);  // touches only the corner
    TQVRect over = TQVRect::Create(0, 0, 101, 101);
    // A null clip rectangle means that nothing is clipped.
    EXPECT_FALSE(o->IsClipped(nullptr));
    EXPECT_TRUE(o->IsClipped(&away));
    EXPECT_FALSE(o->IsClipped(&over));
    o->SetAngle(30); // turned objects are never skipped
    EXPECT_FALSE(o->IsClipped(&away));
    // A half turn covers the same rectangle as no turn, so the plain overlap test applies again.
    o->SetAngle(180);
    EXPECT_TRUE(o->IsClipped(&away));
}

TEST(ObjectGeometry, CalcDistance)
{
    TQV_Object root(qvGroup, {});
    auto* t1 = plain(&root, TQVRect::Create(0, 0, 200, 100), qvTable);
    auto* t2 = plain(&root, TQVRect::Create(600, 0, 200, 100), qvTable);
    auto* a = plain(t1, TQVRect::Create(0, 0, 60, 60), qvChair);
    auto* a2 = plain(t1, TQVRect::Create(120, 0, 60, 60), qvChair);
    auto* b = plain(t2, TQVRect::Create(50, 0, 60, 60), qvChair);
    TQV_Object loose(qvChair, TQVRect::Create(0, 0, 60, 60));
    // Both trees get their centre points computed before a distance is asked for; the loose seat
    // is a tree of its own and needs its own call.
    root.CalcCenterPoints();
    loose.CalcCenterPoints();

    struct Case {
        TQV_Object *x, *y;
        float want;
    } cases[] = {
        {a, a2, 2.0f},
        {a, b, (10 * 1000 + 650) / 60.0f},
        {t1, t2, 10.0f},
        {a, &loose, 100000 / 60.0f},
        {&loose, a, 100000 / 60.0f},
        {a, a, 0.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(c.x->CalcDistance(c.y), c.want, 1e-3);
    // The hint position of this seat is its centre.
    EXPECT_EQ(a->GetHintPos(), (TQVPoint{30, 30}));
}

TEST(ObjectGeometry, FitSizeAndBounds)
{
    TQV_Object root(qvGroup, TQVRect::Create(0, 0, 10, 10));
    plain(&root, TQVRect::Create(500, 300, 100, 100), qvGraphics);
    // The root grows to the far edges of its child, 500 + 100 by 300 + 100. FitSize also refreshes
    // the world centre points, so 550 is right without a separate CalcCenterPoints call.
    root.FitSize();
    EXPECT_EQ(root.FRect, TQVRect::Create(0, 0, 600, 400));
    EXPECT_NEAR(root.GetChild(0)->FWorldPoint.X, 550, 1e-4);

    TQV_Object turned(qvGroup, {});
    auto* t = plain(&turned, TQVRect::Create(100, 50, 200, 100), qvTable);
    t->SetAngle(90);
    turned.FitSize();
    // Turned, the table spans 150 to 250 and 0 to 200. Its unturned rectangle would have given 300
    // x 150.
    EXPECT_EQ(turned.FRect, TQVRect::Create(0, 0, 250, 200)); // the turned bounds count

    TQV_Object g(qvObjGroup, TQVRect::Create(1, 1, 1, 1));
    plain(&g, TQVRect::Create(10, 20, 30, 40));
    plain(&g, TQVRect::Create(-5, 100, 10, 10));
    // The bounds are the union of the children and ignore the group's own rectangle: X from -5 to
    // 40 and Y from 20 to 110. Without children an object answers its own rectangle.
    EXPECT_EQ(g.GetBounds(), TQVRect::Create(-5, 20, 45, 90));
    TQV_Object leaf(qvGraphics, TQVRect::Create(7, 8, 9, 10));
    EXPECT_EQ(leaf.GetBounds(), leaf.FRect);
}

// ---------------------------------------------------------------------------------
// Copies

TEST(ObjectCopies, BaseCopyTakesShapeNotHintMetadataOrState)
{
    // Each field gets a value that differs from what a new object would hold, so a field that is
    // copied or left out by mistake shows up below.
    TQV_Object src(qvGraphics, TQVRect::Create(1, 2, 3, 4));
    src.FName = "n";
    src.FLabel = "l";
    src.FDescription = "d";
    src.FCategory = "c";
    src.FHint = "h";
    src.FUserObject = true;
    src.SetAngle(30);
    src.FSeatOrder = snoCounterClockwise;
    src.SetSelected(true);
    src.GetOrCreateMetaData().SetField("TABLESORTNAME", "x");
    plain(&src, TQVRect::Create(5, 5, 5, 5));
    src.AddLabel(std::make_unique<FakeLabel>());

    std::unique_ptr<TQV_Object> copy = src.CreateCopy(true, true);
    // A copy is a new object with an identity of its own, and so are its children; sharing an ID
    // would make two objects look like one.
    EXPECT_FALSE(copy->GetUniqueID() == src.GetUniqueID());
    EXPECT_EQ(copy->FRect, src.FRect);
    EXPECT_EQ(copy->FName, "n");
    EXPECT_EQ(copy->FLabel, "l");
    EXPECT_EQ(copy->FDescription, "d");
    EXPECT_EQ(copy->FCategory, "c");
    EXPECT_TRUE(copy->FUserObject);
    EXPECT_EQ(copy->GetAngle(), 30);
    EXPECT_EQ(copy->FSeatOrder, snoCounterClockwise);
    EXPECT_EQ(copy->FHint, "");
    EXPECT_EQ(copy->FMetaData, nullptr);
    EXPECT_FALSE(copy->GetSelected());
    ASSERT_EQ(copy->GetChildCount(), 1);
    EXPECT_FALSE(copy->GetChild(0)->GetUniqueID() == src.GetChild(0)->GetUniqueID());
    // Copied children and labels have to point at the copy. A link back to the source would dangle
    // once the source is freed.
    EXPECT_EQ(copy->GetChild(0)->GetParent(), copy.get());
    ASSERT_EQ(copy->GetLabelCount(), 1);
    EXPECT_EQ(copy->GetLabel(0)->GetLabelOwner(), copy.get());

    // The table editor's copy keeps the children but drops the labels.
    std::unique_ptr<TQV_Object> te = src.CreateTableEditorCopy();
    EXPECT_EQ(te->GetChildCount(), 1);
    EXPECT_EQ(te->GetLabelCount(), 0);
}

TEST(ObjectCopies, EmptyGuidIsNeverKept)
{
    // Both the constructor and SetUniqueID replace an empty ID with a fresh one, so two objects
    // made without an ID still differ.
    TQV_Object a(TGUID{}, qvShape, {}), b(TGUID{}, qvShape, {});
    EXPECT_FALSE(a.GetUniqueID().IsEmpty());
    EXPECT_FALSE(a.GetUniqueID() == b.GetUniqueID());
    a.SetUniqueID(TGUID{});
    EXPECT_FALSE(a.GetUniqueID().IsEmpty());
}

// ---------------------------------------------------------------------------------
// Selection

TEST(ObjectSelection, SelectQueriesAndClear)
{
    FakeRoot room;
    auto* t = NewChild<FakeTable>(&room, TQVRect::Create(10, 10, 100, 100));
    auto* s = NewChild<FakeSeat>(t);
    auto* lbl = t->AddLabel(std::make_unique<FakeLabel>());
    auto* g = plain(&room, TQVRect::Create(200, 200, 50, 50));

    room.SelectObject(s);
    room.SelectObject(lbl);
    room.SelectObject(g);
    EXPECT_TRUE(s->GetSelected());
    TQV_ObjectList sel;
    room.GetSelection(sel, AllObjectTypes);
    // The result follows the tree order, with a label before its table, and not the order in which
    // the objects were selected.
    EXPECT_EQ(sel, (TQV_ObjectList{lbl, s, g}));
    TQV_ObjectList onlySeats;
    room.GetSelection(onlySeats, {qvChair});
    EXPECT_EQ(onlySeats, (TQV_ObjectList{s}));

    // The return value tells whether the object was in the selection; a stranger gives false and
    // changes nothing.
    EXPECT_TRUE(room.DeselectObject(s));
    EXPECT_FALSE(s->GetSelected());
    TQV_Object stranger(qvGraphics, {});
    EXPECT_FALSE(room.DeselectObject(&stranger));

    room.ClearSelection();
    EXPECT_FALSE(lbl->GetSelected());
    EXPECT_FALSE(g->GetSelected());

    TQV_ObjectList typed;
    // SelectObjects returns how many objects it put in the list. Its order, seat before table, is
    // the reverse of the tree walk in GetTreeObjects.
    EXPECT_EQ(room.SelectObjects({qvChair, qvTable}, typed), 2);
    EXPECT_EQ(typed, (TQV_ObjectList{s, t})); // children first

    TQV_ObjectList inRect;
    // The seat is still selected from the call above, yet it is neither counted nor listed: the
    // result covers just what this call found.
    EXPECT_EQ(room.SelectObjectsInRect(TQVRect::Create(10, 10, 100, 100), inRect), 1); // edges included
    EXPECT_EQ(inRect, (TQV_ObjectList{t}));
}

TEST(ObjectSelection, StateBitsAreIndependent)
{
    TQV_Object o(qvGraphics, {});
    o.SetHighlighted(true);
    o.SetBlinking(true);
    o.SetSelected(true);
    o.SetBlinking(false);
    EXPECT_TRUE(o.GetHighlighted());
    EXPECT_TRUE(o.GetSelected());
    EXPECT_FALSE(o.GetBlinking());
    // Two bits are left, worth 1 and 4. Clearing the blinking bit between them must not disturb
    // its neighbours.
    EXPECT_EQ(o.FState.ToBits(), 1 + 4);
}

// ---------------------------------------------------------------------------------
// Finding objects under a point

TEST(ObjectHitTest, GetObjectAtCases)
{
    // Child positions are relative to the parent, so the seat covers X 250 to 290 and Y 110 to 150
    // in the room. The label's rectangle is in room coordinates already. The turned shape, 100 x
    // 20 about (50, 610), really covers X 40 to 60 and Y 560 to 660.
    FakeRoot room;
    room.FRect = TQVRect::Create(0, 0, 1000, 1000);
    auto* table = NewChild<FakeTable>(&room, TQVRect::Create(100, 100, 200, 100));
    auto* seat = NewChild<FakeSeat>(table, TQVRect::Create(150, 10, 40, 40));
    auto* group = plain(&room, TQVRect::Create(500, 500, 200, 200), qvObjGroup);
    auto* inGroup = plain(group, TQVRect::Create(10, 10, 50, 50));
    auto* turned = plain(&room, TQVRect::Create(0, 600, 100, 20));
    turned->SetAngle(90);
    auto* under = plain(&room, TQVRect::Create(800, 100, 100, 100));
    auto* over = plain(&room, TQVRect::Create(850, 150, 100, 100));
    auto* label = table->AddLabel(std::make_unique<FakeLabel>(TQVRectF::Create(150, 120, 40, 20)));

    // With selected set, unselected objects are passed over, the room included, so a point on an
    // unselected table gives null. With inGroups set, the search goes inside a group instead of
    // answering the group.
    struct Case {
        TQVPointF pt;
        bool selected, inGroups;
        TQV_Object* want;
    } cases[] = {
        {{120, 150}, false, false, table},
        {{260, 120}, false, false, seat},      // child first
        {{160, 125}, false, false, label},     // a label wins over the table under it
        {{520, 520}, false, true, inGroup},
        {{520, 520}, false, false, group},     // groups are not entered unless asked
        {{50, 650}, false, false, turned},     // inside the turned shape
        {{90, 605}, false, false, &room},      // inside the unturned rectangle only
        {{870, 170}, false, false, over},      // the last drawn is found first
        {{820, 120}, false, false, under},
        {{120, 150}, true, false, nullptr},    // nothing selected there
        {{2000, 10}, false, false, nullptr},
    };
    for (const auto& c : cases) {
        int32_t hit = -1;
        EXPECT_EQ(room.GetObjectAt(c.pt, TQVAffine(), c.selected, c.inGroups, hit), c.want)
            << c.pt.X << "," << c.pt.Y;
    }

    // Preferring a selected object under the point to an unselected one above it.
    under->SetSelected(true);
    int32_t hit = -1;
    EXPECT_EQ(room.GetObjectAt({870, 170}, TQVAffine(), true, false, hit), under);
    // A selected descendant answers even when its parent is not selected.
    seat->SetSelected(true);
    EXPECT_EQ(room.GetObjectAt({260, 120}, TQVAffine(), true, false, hit), seat);

    // Taking the table out takes its label with it.
    std::unique_ptr<TQV_Object> taken = room.RemoveChild(table);
    EXPECT_EQ(room.GetObjectAt({160, 125}, TQVAffine(), false, false, hit), &room);
    room.AddChild(std::move(taken));
    EXPECT_EQ(room.GetObjectAt({160, 125}, TQVAffine(), false, false, hit), label);

    // The views pass the zoom: view point (240, 300) at 200 % is room point (120, 150).
    TQVAffine zoom;
    // The transform leads from room to view, so the search has to undo it: 240 / 2 = 120 and 300 /
    // 2 = 150.
    zoom.Scale(2, 2);
    EXPECT_EQ(room.GetObjectAt({240, 300}, zoom, false, false, hit), table);
}

// A label stays where it was drawn in room coordinates, even over another table:
// asking one table answers its own labels and those of its descendants only.
TEST(ObjectHitTest, AskingOneTableNeverAnswersAnotherTablesLabel)
{
    FakeRoot room;
    room.FRect = TQVRect::Create(0, 0, 1000, 1000);
    auto* a = NewChild<FakeTable>(&room, TQVRect::Create(100, 100, 200, 100));
    auto* b = NewChild<FakeTable>(&room, TQVRect::Create(100, 300, 200, 100));
    auto* seatOfA = NewChild<FakeSeat>(a, TQVRect::Create(150, 10, 40, 40));
    // Table b covers Y 300 to 400, but its label lies at Y 120 to 140, on top of table a. The
    // seat's label at (400, 600) is outside both tables, so it can be found just through its
    // owner's branch and not by testing the table's rectangle first.
    auto* labelOfB = b->AddLabel(std::make_unique<FakeLabel>(TQVRectF::Create(150, 120, 40, 20)));
    auto* labelOfSeat = seatOfA->AddLabel(std::make_unique<FakeLabel>(TQVRectF::Create(400, 600, 40, 20)));
    struct Case {
        TQV_Object* asked;
        TQVPointF pt;
        TQV_Object* want;
    } cases[] = {
        {a, {160, 125}, a},               // b's label lies over a: a answers itself
        {&room, {160, 125}, labelOfB},    // the room holds both
        {b, {160, 125}, labelOfB},        // b's own label, where it was drawn
        {a, {410, 605}, labelOfSeat},     // a descendant's label
        {b, {410, 605}, nullptr},
    };
    for (const auto& c : cases) {
        int32_t hit = -1;
        EXPECT_EQ(c.asked->GetObjectAt(c.pt, TQVAffine(), false, true, hit), c.want) << c.pt.X << "," << c.pt.Y;
    }
}

TEST(ObjectHitTest, CornerAreasOfSelectedObject)
{
    TQV_Object root(qvGroup, TQVRect::Create(0, 0, 1000, 1000));
    auto* o = plain(&root, TQVRect::Create(100, 100, 200, 100));
    o->SetSelected(true);
    // The corner boxes are 10 units wide and numbered clockwise from the left-top: 1, 2, 3, 4,
    // with 0 for the rest of the object. On the left the box covers 100 up to but not including
    // 110; on the right it begins at 290.
    struct Case {
        TQVPointF pt;
        int32_t hitarea;
    } cases[] = {
        {{109, 101}, 1}, {{110, 101}, 0}, // left-top: the box excludes its right edge
        {{290, 101}, 2}, {{289, 101}, 0}, // right-top: the box includes its left edge
        {{299, 199}, 3}, {{101, 190}, 4}, {{200, 150}, 0},
    };
    for (const auto& c : cases) {
        int32_t hit = -1;
        EXPECT_EQ(root.GetObjectAt(c.pt, TQVAffine(), false, false, hit), o);
        EXPECT_EQ(hit, c.hitarea) << c.pt.X << "," << c.pt.Y;
    }
    // The marker -7 shows that the output is left untouched. A caller has to initialise the
    // variable, or it reads an old value when the object found is not selected.
    int32_t untouched = -7;
    o->SetSelected(false);
    EXPECT_EQ(root.GetObjectAt({109, 101}, TQVAffine(), false, false, untouched), o);
    EXPECT_EQ(untouched, -7); // written only for selected objects
}

TEST(ObjectHitTest, HitTestCornersAndArea)
{
    TQV_Object root(qvGroup, {});
    auto* o = plain(&root, TQVRect::Create(100, 100, 200, 100));
    // A corner catches points up to and including 5 units away on each axis, also outside the
    // rectangle. On a corner hit objpt is the corner itself, otherwise the point asked for.
    struct Case {
        TQVPointF pt;
        bool hit;
        THitTestRegion rgn;
        TQVPointF objpt;
    } cases[] = {
        {{95, 100}, true, htObjPoint, {100, 100}}, // 5 left of a corner
        {{94, 100}, false, htNone, {}},            // 6 left, outside
        {{294, 100}, true, htObjArea, {294, 100}}, // 6 left of the right-top corner, inside
        {{305, 205}, true, htObjPoint, {300, 200}},
        {{200, 150}, true, htObjArea, {200, 150}},
    };
    for (const auto& c : cases) {
        TQVPointF objpt{-1, -1}, offs{-1, -1};
        THitTestRegion rgn = htNone;
        EXPECT_EQ(o->HitTest(c.pt, objpt, offs, rgn), c.hit) << c.pt.X;
        EXPECT_EQ(rgn, c.rgn) << c.pt.X;
        if (c.hit) {
            EXPECT_EQ(objpt, c.objpt) << c.pt.X;
        }
        // The offset runs from the corner to the point, so (95, 100) gives (-5, 0). A drag can use
        // it to keep the grab distance.
        if (c.rgn == htObjPoint) {
            EXPECT_EQ(offs, (TQVPointF{c.pt.X - c.objpt.X, c.pt.Y - c.objpt.Y}));
        }
    }
    // Turned: the corner boxes turn with the object.
    o->SetAngle(90); // the left-top corner is now at (250, 50)
    TQVPointF objpt, offs;
    THitTestRegion rgn = htNone;
    // The left-top corner is (-100, -50) from the centre (200, 150) and turns to (50, -100), hence
    // (250, 50). The point is 3 and 2 units away from it, within the 5.
    ASSERT_TRUE(o->HitTest({253, 52}, objpt, offs, rgn));
    EXPECT_EQ(rgn, htObjPoint);
    EXPECT_NEAR(objpt.X, 250, 1e-4);
    EXPECT_NEAR(objpt.Y, 50, 1e-4);
}

// ---------------------------------------------------------------------------------
// Resizing

TEST(ObjectResize, FromEveryHandleWithFlags)
{
    using Op = bool (TQV_Object::*)(int32_t, int32_t);
    const TTransformFlags none, aspect{tfSizeAspect}, sym{tfSizeSymmetric}, both{tfSizeAspect, tfSizeSymmetric};
    // During an edit the pivot stays where the old centre was, at (200, 150), and is written
    // relative to the new corner: after "left" X is 130, so the pivot is 70. Symmetric counts the
    // step twice, once for each side. Aspect keeps 2 to 1: the bottom corners take the height from
    // the width, the top corners the width from the height. So "top-left aspect" ignores dx = -50
    // and makes 110 high into 220 wide.
    struct Case {
        const char* name;
        Op op;
        TTransformFlags flags;
        int32_t dx, dy;
        TQVRect rect;
        TQVPointF pivot;
    } cases[] = {
        {"left", &TQV_Object::LeftResize, none, 30, 0, {130, 100, 170, 100}, {70, 50}},
        {"left aspect sym", &TQV_Object::LeftResize, both, 20, 0, {120, 110, 160, 80}, {80, 40}},
        {"right aspect", &TQV_Object::RightResize, aspect, 20, 0, {100, 100, 220, 110}, {100, 50}},
        {"right sym", &TQV_Object::RightResize, sym, 20, 0, {80, 100, 240, 100}, {120, 50}},
        {"top", &TQV_Object::TopResize, none, 0, 10, {100, 110, 200, 90}, {100, 40}},
        {"top aspect", &TQV_Object::TopResize, aspect, 0, 10, {120, 110, 180, 90}, {80, 40}},
        {"bottom sym", &TQV_Object::BottomResize, sym, 0, 10, {100, 90, 200, 120}, {100, 60}},
        {"bottom aspect sym", &TQV_Object::BottomResize, both, 0, 10, {80, 90, 240, 120}, {120, 60}},
        {"bottom-right", &TQV_Object::BottomRightResize, none, 20, 40, {100, 100, 220, 140}, {100, 50}},
        {"bottom-right both", &TQV_Object::BottomRightResize, both, 20, 40, {80, 90, 240, 120}, {120, 60}},
        {"bottom-left", &TQV_Object::BottomLeftResize, none, 20, 10, {120, 100, 180, 110}, {80, 50}},
        {"bottom-left sym", &TQV_Object::BottomLeftResize, sym, 20, 10, {120, 90, 160, 120}, {80, 60}},
        {"top-left", &TQV_Object::TopLeftResize, none, 20, 10, {120, 110, 180, 90}, {80, 40}},
        {"top-left sym", &TQV_Object::TopLeftResize, sym, 20, 10, {120, 110, 160, 80}, {80, 40}},
        {"top-left aspect", &TQV_Object::TopLeftResize, aspect, -50, -10, {80, 90, 220, 110}, {120, 60}},
        {"top-right", &TQV_Object::TopRightResize, none, 20, 10, {100, 110, 220, 90}, {100, 40}},
        {"top-right sym", &TQV_Object::TopRightResize, sym, 20, 10, {80, 110, 240, 80}, {120, 40}},
        {"right", &TQV_Object::RightResize, none, 20, 0, {100, 100, 220, 100}, {100, 50}},
        {"bottom", &TQV_Object::BottomResize, none, 0, 10, {100, 100, 200, 110}, {100, 50}},
        {"left sym", &TQV_Object::LeftResize, sym, 20, 0, {120, 100, 160, 100}, {80, 50}},
        {"top sym", &TQV_Object::TopResize, sym, 0, 10, {100, 110, 200, 80}, {100, 40}},
        {"bottom-right sym", &TQV_Object::BottomRightResize, sym, 20, 40, {80, 60, 240, 180}, {120, 90}},
        {"bottom-left aspect", &TQV_Object::BottomLeftResize, aspect, 20, 10, {120, 100, 180, 90}, {80, 50}},
        {"top-right aspect", &TQV_Object::TopRightResize, aspect, 20, 10, {100, 110, 180, 90}, {100, 40}},
    };
    for (const auto& c : cases) {
        TQV_Object o(qvGraphics, TQVRect::Create(100, 100, 200, 100));
        o.PrepareEditTransform();
        o.FTransformFlags = c.flags;
        (o.*c.op)(55, 66); // each call starts again from the edit rectangle
        // The arguments are the whole move since the edit began, not a step since the last call.
        // If steps added up, "right" would end 75 wider instead of 20.
        EXPECT_FALSE((o.*c.op)(c.dx, c.dy));
        EXPECT_EQ(o.FRect, c.rect) << c.name;
        EXPECT_EQ(o.FRotCenter, c.pivot) << c.name;
    }
}

// A resize whose edge or size leaves 32 bits raises the range error and leaves the
// object as it was.
TEST(ObjectResize, ValuesBeyond32BitsRaiseAndChangeNothing)
{
    using Op = bool (TQV_Object::*)(int32_t, int32_t);
    const TTransformFlags none, sym{tfSizeSymmetric}, aspect{tfSizeAspect};
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
    // The sums must be made in a wider type to notice the overflow. For "left: width" 200 - kMin
    // is 2147483848, just above the limit; for "right sym" twice 1073741824 is 2147483648, one
    // above it.
    struct Case {
        const char* name;
        Op op;
        TTransformFlags flags;
        int32_t dx, dy;
    } cases[] = {
        {"right: width", &TQV_Object::RightResize, none, kMax, 0},
        {"left: x", &TQV_Object::LeftResize, none, kMax, 0},
        {"left: width", &TQV_Object::LeftResize, none, kMin, 0},
        {"right sym: twice the step", &TQV_Object::RightResize, sym, 1 << 30, 0},
        {"top: height", &TQV_Object::TopResize, none, 0, kMin},
        {"bottom-right: height only", &TQV_Object::BottomRightResize, none, 10, kMax},
        {"bottom aspect: width by ratio", &TQV_Object::BottomResize, aspect, 0, kMax},
    };
    for (const auto& c : cases) {
        TQV_Object o(qvGraphics, TQVRect::Create(100, 100, 200, 100));
        o.PrepareEditTransform();
        o.FTransformFlags = c.flags;
        EXPECT_THROW((o.*c.op)(c.dx, c.dy), std::range_error) << c.name;
        // The new values are checked before any is stored. In "bottom-right: height only" the
        // width of 210 would be valid, but it must not be written when the height fails.
        EXPECT_EQ(o.FRect, TQVRect::Create(100, 100, 200, 100)) << c.name;
        EXPECT_EQ(o.FRotCenter, (TQVPointF{100, 50})) << c.name;
    }
}

TEST(ObjectResize, ApplyEditTransformSettlesPivot)
{
    TQV_Object o(qvGraphics, TQVRect::Create(100, 100, 200, 100));
    o.PrepareEditTransform();
    o.LeftResize(30, 0);
    // Until now the pivot was 70, the old centre. Applying the edit moves it to the middle of the
    // new width, 170 / 2 = 85.
    o.ApplyEditTransform();
    EXPECT_EQ(o.FRect, TQVRect::Create(130, 100, 170, 100));
    EXPECT_EQ(o.FRotCenter, (TQVPointF{85, 50}));

    // A resize past the opposite edge leaves a positive rectangle in the same place.
    TQV_Object n(qvGraphics, TQVRect::Create(100, 100, 200, 100));
    n.PrepareEditTransform();
    // The width becomes 200 - 250 = -50 from X 100. Applying turns that into 50 to 100, the same
    // area with a positive width.
    n.RightResize(-250, 0);
    n.ApplyEditTransform();
    EXPECT_EQ(n.FRect, TQVRect::Create(50, 100, 50, 100));
}

TEST(ObjectResize, TurnedObjectKeepsOppositeSideInPlace)
{
    using Op = bool (TQV_Object::*)(int32_t, int32_t);
    // The point that must not move: in own coordinates before and after the edit.
    struct Case {
        const char* name;
        Op op;
        int32_t dx, dy;
        TQVPointF fixedBefore;
        bool fixedRight, fixedBottom; // the fixed point sits on the moving width / height
        float fx, fy;
    } cases[] = {
        {"left", &TQV_Object::LeftResize, 30, 0, {200, 50}, true, false, 0, 0.5f},
        {"right", &TQV_Object::RightResize, 40, 0, {0, 50}, false, false, 0, 0.5f},
        {"top", &TQV_Object::TopResize, 0, -20, {100, 100}, false, true, 0.5f, 0},
        {"bottom", &TQV_Object::BottomResize, 0, 30, {100, 0}, false, false, 0.5f, 0},
        {"bottom-right", &TQV_Object::BottomRightResize, 25, 35, {0, 0}, false, false, 0, 0},
        {"top-left", &TQV_Object::TopLeftResize, -25, 15, {200, 100}, true, true, 0, 0},
        {"top-right", &TQV_Object::TopRightResize, 25, 15, {0, 100}, false, true, 0, 0},
        {"bottom-left", &TQV_Object::BottomLeftResize, 25, 15, {200, 0}, true, false, 0, 0},
    };
    // A quarter turn gives exact values, while 30 and 200 degrees also bring in rounding and a
    // turn past the half.
    for (int angle : {30, 90, 200}) {
        for (const auto& c : cases) {
            TQV_Object root(qvGroup, {});
            auto* o = plain(&root, TQVRect::Create(100, 100, 200, 100));
            o->SetAngle(angle);
            TQVPointF before = o->GetWorldCoord(c.fixedBefore);
            o->PrepareEditTransform();
            (o->*c.op)(c.dx, c.dy);
            // Moving the pivot to the new centre would shift a turned object on screen, so
            // applying the edit has to move the rectangle to make up for it. The next lines check
            // that the opposite edge or corner stayed put.
            o->ApplyEditTransform();
            // The fixed point is found again in the new size: on the far edge it moves with the
            // width or height, otherwise it is a share of it. For "left" it is (width, half the
            // height).
            TQVPointF ownAfter{c.fixedRight ? float(o->FRect.Width) : c.fx * o->FRect.Width,
                               c.fixedBottom ? float(o->FRect.Height) : c.fy * o->FRect.Height};
            TQVPointF after = o->GetWorldCoord(ownAfter);
            // A whole unit is allowed because the rectangle holds integers and the corrected
            // corner has to be rounded.
            EXPECT_NEAR(after.X, before.X, 1.0) << c.name << " at " << angle;
            EXPECT_NEAR(after.Y, before.Y, 1.0) << c.name << " at " << angle;
            EXPECT_EQ(o->FRotCenter, (TQVPointF{o->FRect.Width / 2.0f, o->FRect.Height / 2.0f}));
        }
    }
}

// ---------------------------------------------------------------------------------
// Drawing order

TEST(ObjectOrder, ExchangesAmongSiblings)
{
    using Op = void (TQV_Object::*)();
    // The order lists the original indexes as they stand afterwards; the end of the list is the
    // front. The moves swap two siblings and do not shift the others: bringing 0 to the front
    // gives 2, 1, 0 and not 1, 2, 0.
    struct Case {
        const char* name;
        int who;
        Op op;
        std::vector<int> order;
    } cases[] = {
        {"front", 0, &TQV_Object::BringToFront, {2, 1, 0}},
        {"back", 2, &TQV_Object::SendToBack, {2, 1, 0}},
        {"one front", 0, &TQV_Object::BringOneFront, {1, 0, 2}},
        {"one back", 2, &TQV_Object::SendOneBack, {0, 2, 1}},
        {"front of last", 2, &TQV_Object::BringToFront, {0, 1, 2}},
        {"back of first", 0, &TQV_Object::SendOneBack, {0, 1, 2}},
    };
    for (const auto& c : cases) {
        TQV_Object root(qvGroup, {});
        TQV_Object* kids[3];
        for (auto& k : kids)
            k = plain(&root, {});
        (kids[c.who]->*c.op)();
        std::vector<TQV_Object*> want;
        for (int i : c.order)
            want.push_back(kids[i]);
        EXPECT_EQ(children(root), want) << c.name;
    }
    TQV_Object lone(qvGroup, {});
    lone.BringToFront(); // a root stays as it is
    EXPECT_EQ(lone.GetParent(), nullptr);
}

// ---------------------------------------------------------------------------------
// Labels

TEST(ObjectLabels, AddRemoveAndFreeWithOwner)
{
    TQV_Object o(qvTable, {});
    auto* l = o.AddLabel(std::make_unique<FakeLabel>());
    EXPECT_EQ(l->GetLabelOwner(), &o);
    // Removing a label gives ownership back and clears its owner, like RemoveChild does for
    // children. back keeps the label alive, so the second removal below can pass the same pointer
    // and get null.
    std::unique_ptr<TQV_Object> back = o.RemoveLabel(l);
    EXPECT_EQ(back.get(), l);
    EXPECT_EQ(l->GetLabelOwner(), nullptr);
    EXPECT_EQ(o.GetLabelCount(), 0);
    EXPECT_EQ(o.RemoveLabel(l), nullptr);
}

TEST(ObjectGeometry, SideAnchorPoints)
{
    // The kind picks the side and the distance: 12 to 15 go 8 units up, down, left and right, 17
    // goes 7 up, 20 goes 7 right, and 16 and 3 stay at the centre. The angle is in radians and
    // turns the offset, so (0, -8) becomes (8, 0) after a quarter.
    struct Case {
        int32_t kind;
        double angle;
        TQVPoint want;
    } cases[] = {
        {12, 0, {100, 92}}, {13, 0, {100, 108}}, {14, 0, {92, 100}}, {15, 0, {108, 100}},
        {17, 0, {100, 93}}, {20, 0, {107, 100}}, {16, 0, {100, 100}}, {3, 0, {100, 100}},
        {12, std::numbers::pi / 2, {108, 100}}, // the top of a seat turned a quarter is on the right
    };
    for (const auto& c : cases)
        EXPECT_EQ(SideAnchorPoint({100, 100}, c.kind, c.angle), c.want) << c.kind;
}

// ---------------------------------------------------------------------------------
// Dragging a handle of a turned object

namespace {
// Allows resizing while turned, which makes ResizeFromHandle convert the mouse move into the
// object's own axes.
class TurnedResizable : public TQV_Object {
public:
    using TQV_Object::TQV_Object;
    bool CanResizeRotated() override { return true; }
};
} // namespace

TEST(ObjectResize, DragOfAHandleAsDrawn)
{
    // Turned a quarter clockwise, the handle drawn at the left-top is the object's
    // own left-bottom one, and a mouse move up-left grows its bottom and left edges.
    TQV_Object root(qvGroup, {});
    auto* o = NewChild<TurnedResizable>(&root, qvGraphics, TQVRect::Create(100, 100, 200, 100));
    o->SetAngle(90);
    TQVPointF fixedBefore = o->GetWorldCoord({200, 0}); // own right-top, drawn at the right-bottom
    o->PrepareEditTransform();
    // The move (-10, -20) on screen is (-20, 10) in own axes. The left edge goes out by 20, to X
    // 80 and width 220, and the bottom edge by 10, to height 110.
    ResizeFromHandle(*o, htLTHandle, -10, -20);
    EXPECT_EQ(o->FRect, TQVRect::Create(80, 100, 220, 110));
    o->ApplyEditTransform();
    TQVPointF fixedAfter = o->GetWorldCoord({float(o->FRect.Width), 0});
    EXPECT_NEAR(fixedAfter.X, fixedBefore.X, 1.0);
    EXPECT_NEAR(fixedAfter.Y, fixedBefore.Y, 1.0);

    // Unturned objects and objects that do not resize turned take the move as it is.
    struct Case {
        THitTestRegion handle;
        double dx, dy;
        TQVRect want;
    } cases[] = {
        {htRHandle, 30, 99, {100, 100, 230, 100}},
        {htBHandle, 99, 30, {100, 100, 200, 130}},
        {htLTHandle, 10, 20, {110, 120, 190, 80}},
        {htObjArea, 10, 20, {100, 100, 200, 100}},
    };
    for (const auto& c : cases) {
        TQV_Object flat(qvGraphics, TQVRect::Create(100, 100, 200, 100));
        flat.PrepareEditTransform();
        ResizeFromHandle(flat, c.handle, c.dx, c.dy);
        EXPECT_EQ(flat.FRect, c.want) << int(c.handle);
    }
}

TEST(ObjectHitTest, TableEdgeHandles)
{
    TQV_Object root(qvGroup, {});
    auto* t = plain(&root, TQVRect::Create(100, 100, 200, 100), qvTable);
    // The point is compared with the middle of each edge in the table's own coordinates: (103,
    // 152) is (3, 52) there, close to (0, 50). Edge handles answer in own coordinates but corners
    // and the area in room coordinates, so a caller has to look at the region before using objpt.
    struct Case {
        TTableShape shape;
        TQVPointF pt;
        bool hit;
        THitTestRegion rgn;
        TQVPointF objpt;
    } cases[] = {
        {tsRECT, {103, 152}, true, htLHandle, {0, 50}}, // own coordinates of the handle
        {tsRECT, {200, 197}, true, htBHandle, {100, 100}},
        {tsSEMINAR, {305, 150}, true, htRHandle, {200, 50}},
        {tsUSHAPE, {200, 95}, true, htTHandle, {100, 0}},
        {tsRECT, {104, 104}, true, htObjPoint, {100, 100}},   // corners come first, in room coordinates
        {tsROUND, {103, 152}, true, htObjArea, {103, 152}},   // round tables have no edge handles
        {tsDFLOOR, {200, 95}, false, htNone, {}},             // nor does the dance floor's hit test
        {tsRECT, {200, 150}, true, htObjArea, {200, 150}},
    };
    for (const auto& c : cases) {
        TQVPointF objpt{-1, -1};
        THitTestRegion rgn = htNone;
        EXPECT_EQ(t->TableHitTest(c.shape, c.pt, objpt, rgn), c.hit) << int(c.shape) << " " << c.pt.X;
        EXPECT_EQ(rgn, c.rgn) << int(c.shape) << " " << c.pt.X;
        if (c.hit) {
            EXPECT_EQ(objpt, c.objpt) << int(c.shape) << " " << c.pt.X;
        }
    }
}

TEST(ObjectResize, KeepingTheRatioOfAnObjectWithoutWidth)
{
    // A width of 0 leaves no ratio to divide by, so the resize must cope without a division by
    // zero. The flags are set before PrepareEditTransform here, and it keeps them: without aspect
    // the bottom-right step would end 140 high.
    TQV_Object line(qvShape, TQVRect::Create(10, 10, 0, 100));
    line.FTransformFlags = {tfSizeAspect};
    line.PrepareEditTransform();
    line.LeftResize(5, 0);
    // The right edge stays at 10, so the width is 10 - 15 = -5. It stays negative because the edit
    // has not been applied, and the height is left at 100.
    EXPECT_EQ(line.FRect, TQVRect::Create(15, 10, -5, 100));
    line.BottomRightResize(20, 40);
    EXPECT_EQ(line.FRect, TQVRect::Create(10, 10, 20, 0)); // a factor of 0 gives 0
    line.TopResize(0, 10);
    // It starts again from the edit rectangle, so the 20 wide result above is gone: the top moves
    // to 20, the height falls to 90 and the width is 0 as before.
    EXPECT_EQ(line.FRect, TQVRect::Create(10, 20, 0, 90));
}
