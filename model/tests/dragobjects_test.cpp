// Drag payloads of room objects: grab point, cursors, the token registry and its
// MIME text, and objects freed while the drag runs.

#include "model/dragobjects.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace qv;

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
    EXPECT_EQ(DecodeDragMime(mime), nullptr) << "an ended drag is stale";
    EXPECT_EQ(FindDragPayload(token), nullptr);
}

TEST(DragObjects, FreeingThePayloadLeavesTheObject)
{
    TQV_Object obj(qvShape, TQVRect::Create(0, 0, 10, 10));
    {
        auto payload = std::make_shared<TGroupDragObject>(&obj, dsTableEditor);
        EndDrag(StartDrag(payload));
    }
    EXPECT_EQ(obj.GetWidth(), 10);
}
