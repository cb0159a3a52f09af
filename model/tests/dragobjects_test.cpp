// Drag payloads of room objects: grab point, cursors, the token registry and its
// MIME text, and objects freed while the drag runs.

#include "model/dragobjects.h"
#include "model/modelhost.h"
#include "fakeobjects.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace qv;

// Drives the payload classes for dragged room objects and address entries directly, with no
// widgets involved. A payload goes into StartDrag, which returns a token; EncodeDragMime turns
// both into text, and DecodeDragMime leads back to the same payload until EndDrag is called with
// that token. Payloads point to objects they do not own, so several tests free one side while the
// other lives on. The import test also goes through the global model host, which it sets and
// clears itself.
TEST(DragObjects, GrabPointAndCursors)
{
    TQV_Object obj(qvShape, TQVRect::Create(0, 0, 10, 10));
    TGroupDragObject lib(&obj, dsTableLibrary);
    EXPECT_EQ(lib.FX, 0);
    TGroupDragObject room(&obj, 7, 9, dsRoomEditor);
    EXPECT_EQ(room.FX, 7);
    EXPECT_EQ(room.FY, 9);
    EXPECT_EQ(room.GetSourceType(), dsRoomEditor);

    struct Case {
        bool accepted, overControl, overRoomView;
        TQVDragCursor cursor;
    } const cases[] = {
        {true, true, true, TQVDragCursor::crSizeAll},   // accepted over a room view
        {true, true, false, TQVDragCursor::crDrag},     // accepted over the designer
        {false, true, false, TQVDragCursor::crNoDrop},  // refused over the designer
        {false, false, false, TQVDragCursor::crNoDrop}, // nothing under the point
        {false, true, true, TQVDragCursor::crDrag},     // refused over a room view
    };
    for (const auto& c : cases)
        EXPECT_EQ(lib.GetDragCursor(c.accepted, c.overControl, c.overRoomView), c.cursor)
            << c.accepted << c.overControl << c.overRoomView;
}

TEST(DragObjects, TokenFindsTheLivePayloadOnly)
{
    auto obj = std::make_unique<TQV_Object>(qvShape, TQVRect::Create(0, 0, 10, 10));
    auto payload = std::make_shared<TGroupDragObject>(obj.get(), 3, 4, dsRoomEditor);
    const uint64_t token = StartDrag(payload);
    const std::string mime = EncodeDragMime(*payload, token);
    EXPECT_EQ(DecodeDragMime(mime), payload);

    // The accepted text has the form kind;pid;token. The first three cases each change just one of
    // these fields, so a decoder that skipped a single comparison would fail exactly one of them.
    struct Case {
        const char* why;
        std::string text;
    } const refused[] = {
        {"other process", "room-object;" + std::to_string(::getpid() + 1) + ";" + std::to_string(token)},
        {"other kind", "guest;" + std::to_string(::getpid()) + ";" + std::to_string(token)},
        {"other token", "room-object;" + std::to_string(::getpid()) + ";" + std::to_string(token + 1)},
        {"garbage", "room-object;x;y"},
        {"trailing", mime + "0 "},
        {"empty", ""},
    };
    for (const auto& c : refused)
        EXPECT_EQ(DecodeDragMime(c.text), nullptr) << c.why;

    // Freed during the drag: the payload forgets it, and no dangling pointer remains.
    obj.reset();
    EXPECT_EQ(payload->GetDraggedGroup(), nullptr);

    EndDrag(token);
    // The test still holds the payload through its shared_ptr, so the null result comes from
    // EndDrag removing the token and not from the payload having expired.
    EXPECT_EQ(DecodeDragMime(mime), nullptr) << "an ended drag is stale";
    EXPECT_EQ(FindDragPayload(token), nullptr);
}

TEST(DragObjects, FreeingThePayloadLeavesTheObject)
{
    TQV_Object obj(qvShape, TQVRect::Create(0, 0, 10, 10));
    {
        auto payload = std::make_shared<TGroupDragObject>(&obj, dsTableEditor);
        // The drag ends at once and the payload dies with this block, while the object is on the
        // stack and must outlive it. A payload that deleted its object would free memory it does
        // not own.
        EndDrag(StartDrag(payload));
    }
    EXPECT_EQ(obj.GetWidth(), 10);
}

namespace {
struct ImportHost : qv::Testing::FakeHost {
    void ImportDBEntries(std::vector<std::unique_ptr<TGenericDataSet>> entries) override
    {
        // The entries are passed by value and die when this call returns, so the size and the
        // names are copied out for the checks.
        Calls.push_back(entries.size());
        for (auto& e : entries)
            Names.push_back(e->GetField("NAME"));
    }
    std::vector<size_t> Calls;
    std::vector<std::string> Names;
};
} // namespace

TEST(DragObjects, ObjectListMovesWithinTheFirstQuadrant)
{
    TQV_Object a(qvShape, TQVRect::Create(10, 5, 20, 20)), b(qvShape, TQVRect::Create(50, 40, 10, 10));
    auto list = TQV_DragObjectList::CreateFromList({&a, &b});
    // The union runs from 10,5 to the far corner of b at 60,50, which gives a width of 50 and a
    // height of 45.
    EXPECT_EQ(list.Rect(), TQVRect::Create(10, 5, 50, 45));
    // The step is cut to -10,-5, the most that keeps the top left corner at zero or above. Both
    // objects move by that same step, so b goes from 50,40 to 40,35 and the distance between them
    // is kept.
    list.MoveRelative(-20, -20);
    EXPECT_EQ(a.FRect.X, 0);
    EXPECT_EQ(a.FRect.Y, 0);
    EXPECT_EQ(b.FRect.X, 40);
    EXPECT_EQ(b.FRect.Y, 35);
    list.MoveAbsolute(7, 3);
    EXPECT_EQ(list.GetTopLeft().X, 7);
    EXPECT_EQ(list.GetTopLeft().Y, 3);
    list.MoveAbsolute(0, 0);
    EXPECT_EQ(list.Rect().X, 0);

    TListDragObject drag(TQV_DragObjectList::CreateFromList({&a, &b}), 2, 3);
    EXPECT_EQ(drag.GetDragCursor(true, true, true), TQVDragCursor::crSizeAll);
    EXPECT_EQ(drag.GetDragCursor(false, true, false), TQVDragCursor::crNoDrop);
    {
        auto c = std::make_unique<TQV_Object>(qvShape, TQVRect::Create(500, 500, 10, 10));
        auto p = std::make_shared<TListDragObject>(TQV_DragObjectList::CreateFromList({&a, c.get()}));
        const uint64_t t = StartDrag(p);
        c.reset();
        EXPECT_EQ(p->List().Objects().size(), 1u) << "the freed object left the list";
        // With c at 500,500 gone, the rectangle must shrink back to that of a alone.
        EXPECT_EQ(p->List().Rect(), a.FRect);
        EndDrag(t);
    }
    EXPECT_TRUE(TQV_DragObjectList::CreateFromList({}).Rect() == TQVRect{});
}

TEST(DragObjects, AddressEntriesAreImportedOnce)
{
    ImportHost host;
    SetModelHost(&host);
    TDBEntryDragObject d;
    for (const char* n : {"A", "B", "C"}) {
        auto e = std::make_unique<TGenericDataSet>();
        e->SetField("NAME", n);
        d.AddDBEntry(std::move(e));
    }
    EXPECT_EQ(d.DragImageIndex(), 1);
    d.DropOnTreeNode();
    d.DropOnTreeNode();
    // The host is a local variable, so the global pointer is cleared before it goes out of scope.
    SetModelHost(nullptr);
    // A second drop that still called the host with an empty list would show up here as 3, 0.
    EXPECT_EQ(host.Calls, (std::vector<size_t>{3})) << "all three at once, and only once";
    EXPECT_EQ(host.Names, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(d.Count(), 0);
}
