// Coordinates and sizes from files at the ends of 32 bits: clamped to the world's
// range when read, logged, and every later sum, turn, resize and paint of the objects
// stays within integers (the sanitized build reports any overflow and fails the test).

#include "groupfixture.h"

#include "core/logger.h"
#include "model/dancefloor.h"
#include "model/objxml.h"
#include "model/printareas.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/shapes.h"
#include "model/tables.h"

#include <sstream>

using namespace qv;
using namespace qv::Testing;

namespace {

constexpr const char* kExtremeRoom = R"(<group left="0" top="0" width="2147483647" height="-2147483648" name="Hall">
<shape drawtype="rect" left="-2147483648" top="2147483647" width="-2147483648" height="2147483647" linewidth="-2147483648" linecolor="#FF000000" fillcolor="#FFFFFFFF" />
<line x1="-2147483648" y1="0" x2="2147483647" y2="-2147483648" linewidth="2147483647" linecolor="#FF000000" />
<rect left="2147483647" top="-2147483648" width="-2147483648" height="-5" linewidth="-2147483648" />
<table left="2147483647" top="-2147483647" width="1000000000" height="1000000000" shape="RECT" angle="2147483647" label-left="-2147483648" label-top="0" label-width="2147483647" label-height="-1">
<table-segment type="FILL" drawtype="rect" left="-2147483648" top="2147483647" width="1000000000" height="-2147483648" linewidth="-2147483648" fillcolor="#FFFFFFFF" />
<table-segment type="TS" drawtype="image" left="2147483647" top="0" width="60" height="60" />
<seat left="2147483647" top="-2147483648" width="-2147483648" height="60" />
</table>
<object-group left="-2147483648" top="2147483647" width="2147483647" height="2147483647" angle="-2147483648">
<shape drawtype="ellipse" left="0" top="0" width="99999999999" height="10" />
</object-group>
<dancefloor left="0" top="0" width="2147483647" height="100" angle="2147483647" />
<printarea name="all" left="-2147483648" top="0" width="2147483647" height="-1" />
</group>)";

struct CapturedLog : IQVLogConsole {
    void AppendLine(const std::string& line) override { Lines.push_back(line); }
    std::vector<std::string> Lines;
};

class GeometryRange : public GroupFixture {};

template <class T>
T* firstOf(TQV_Object& parent)
{
    for (int32_t i = 0; i < parent.GetChildCount(); ++i)
        if (auto* t = dynamic_cast<T*>(parent.GetChild(i)))
            return t;
    return nullptr;
}

void touchAll(TQV_Object& o)
{
    o.CalcBoundingRect();
    o.GetObjectRect();
    o.GetObjectWorldRect();
    o.GetBounds();
    o.GetCenterPt();
    for (int32_t i = 0; i < o.GetChildCount(); ++i)
        touchAll(*o.GetChild(i));
}

} // namespace

TEST_F(GeometryRange, ExtremeValuesAreClampedWhenReadAndLogged)
{
    CapturedLog log;
    SetLogConsole(&log);
    std::vector<std::string> offThread;
    SetDebugOutput([&](const std::string& l) { offThread.push_back(l); });
    TQV_ObjectReader reader;
    ASSERT_TRUE(reader.ReadText(kExtremeRoom)) << reader.LastError();
    SetDebugOutput(nullptr);
    SetLogConsole(nullptr);
    auto roots = reader.TakeRoots();
    ASSERT_EQ(roots.size(), 1u);
    auto* room = dynamic_cast<TQV_Group*>(roots.front().get());
    ASSERT_NE(room, nullptr);

    constexpr int32_t M = kMaxWorldUnits;
    EXPECT_EQ(room->FRect, TQVRect::Create(0, 0, M, 0));
    auto* shape = firstOf<TQV_ShapeObject>(*room);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->FRect, TQVRect::Create(-M, M, 0, M));
    auto* line = firstOf<TQV_LineObject>(*room);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->GetPoint1().X, -M);
    EXPECT_EQ(line->GetPoint2().X, M);
    EXPECT_EQ(line->GetPoint2().Y, -M);
    auto* table = firstOf<TQV_Table>(*room);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->FRect.X, M);
    EXPECT_EQ(table->FRect.Y, -M);
    EXPECT_LE(table->FRect.Width, 2 * M);
    EXPECT_EQ(table->FLabelRect, TQVRect::Create(-M, 0, M, 0));
    auto* group = firstOf<TQV_ObjectGroup>(*room);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetChildCount(), 1);
    EXPECT_EQ(group->GetChild(0)->FRect.Width, M) << "a value beyond 32 bits is clamped as well";
    ASSERT_NE(room->GetPrintAreas(), nullptr);
    ASSERT_EQ(room->GetPrintAreas()->Count(), 1u);
    EXPECT_EQ(room->GetPrintAreas()->GetItems(0).FAreaRect, TQVRect::Create(-M, 0, M, 0));

    // Each clamped value is logged with its attribute and element.
    std::vector<std::string> lines = log.Lines;
    lines.insert(lines.end(), offThread.begin(), offThread.end());
    auto logged = [&](const char* attr, const char* element) {
        for (const auto& l : lines)
            if (l.find(std::string("\"") + attr + "\"") != std::string::npos &&
                l.find(std::string("\"") + element + "\"") != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(logged("left", "table"));
    EXPECT_TRUE(logged("width", "shape"));
    EXPECT_TRUE(logged("x2", "line"));
    EXPECT_TRUE(logged("linewidth", "line"));
    EXPECT_TRUE(logged("height", "printarea"));
    EXPECT_TRUE(logged("label-left", "table"));
}

TEST_F(GeometryRange, ClampedObjectsTurnResizePaintAndWriteWithinIntegers)
{
    TQV_ObjectReader reader;
    ASSERT_TRUE(reader.ReadText(kExtremeRoom)) << reader.LastError();
    auto roots = reader.TakeRoots();
    ASSERT_EQ(roots.size(), 1u);
    TQV_Object& room = *roots.front();

    EXPECT_NO_THROW(touchAll(room));
    auto* table = firstOf<TQV_Table>(room);
    ASSERT_NE(table, nullptr);
    for (int32_t a : {90, 180, 270, 0, 45})
        EXPECT_NO_THROW(table->SetAngle(a)) << a;
    EXPECT_NO_THROW(table->ShiftToOrigin());
    EXPECT_NO_THROW(table->LeftResize(-kMaxWorldUnits, 0));
    EXPECT_NO_THROW(table->TopResize(0, -kMaxWorldUnits));
    EXPECT_NO_THROW(table->RightResize(kMaxWorldUnits, 0));
    EXPECT_NO_THROW(table->BottomResize(0, kMaxWorldUnits));

    // A table of 100 km paints its parts straight onto the canvas: no picture of its size.
    for (TViewmode mode : {vmGuestMode, vmRoomDesigner}) {
        SetPaintViewMode(mode);
        auto canvas = factory->CreateRecordingCanvas();
        EXPECT_NO_THROW(room.DrawGPObject(canvas, 0, 0, TViewOptions{voTableLabels}, dsScreenRender, nullptr));
        EXPECT_EQ(table->FImage, nullptr);
        EXPECT_FALSE(canvas->Find("FillPath").empty() && canvas->Find("FillRectangle").empty() &&
                     canvas->Find("DrawImage").empty());
    }
    SetPaintViewMode(vmGuestMode);

    std::ostringstream out;
    room.WriteXML(out);
    TQV_ObjectReader again;
    ASSERT_TRUE(again.ReadText(out.str())) << again.LastError();
    auto back = again.TakeRoots();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NO_THROW(touchAll(*back.front()));
}
