// Coordinates and sizes from files at the ends of 32 bits: clamped to the world's
// range when read, logged, and every later sum, turn, resize and paint of the objects
// stays within integers (the sanitized build reports any overflow and fails the test).

#include "groupfixture.h"

#include "core/logger.h"
#include "model/dancefloor.h"
#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/pictures.h"
#include "model/printareas.h"
#include "model/roomgroup.h"
#include "model/seats.h"
#include "model/segobjects.h"
#include "model/shapes.h"
#include "model/tables.h"

#include <sstream>

using namespace qv;
using namespace qv::Testing;

namespace {

// Reads a room whose numbers lie at or beyond the ends of 32 bits, then checks what became of
// them. The first test compares the clamped rectangles and the log lines, the second turns,
// resizes, paints, writes and rereads the same room, and the third feeds odd angle texts to
// several kinds of object. firstOf picks the objects out of the tree that the reader hands over,
// and touchAll runs the geometry queries on a whole tree. The log outputs and the paint view mode
// are global settings, so the tests put them back after use.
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
<printarea name="all" left="-2147483648" top="0" width="2147483647" height="-2147483648" />
</group>)";

// Keeps each log line in memory so that the test can search them once reading is done.
struct CapturedLog : IQVLogConsole {
    void AppendLine(const std::string& line) override { Lines.push_back(line); }
    std::vector<std::string> Lines;
};

class GeometryRange : public GroupFixture {};

// Looks at direct children only, in child order, and returns null if none fits. The dynamic_cast
// also accepts classes derived from T. The pointer belongs to the parent's tree and is valid only
// as long as that is.
template <class T>
T* firstOf(TQV_Object& parent)
{
    for (int32_t i = 0; i < parent.GetChildCount(); ++i)
        if (auto* t = dynamic_cast<T*>(parent.GetChild(i)))
            return t;
    return nullptr;
}

// Calls the geometry queries for an object and then, by recursion, for its children. The results
// are dropped on purpose: what counts is that the sums behind them neither throw nor overflow.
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
    // Log text can leave through the console or through the debug output, so both are captured and
    // joined later. The check then does not depend on which way a line took.
    std::vector<std::string> offThread;
    SetDebugOutput([&](const std::string& l) { offThread.push_back(l); });
    TQV_ObjectReader reader;
    ASSERT_TRUE(reader.ReadText(kExtremeRoom)) << reader.LastError();
    // Both outputs refer to locals of this test, so they are detached as soon as reading is over.
    SetDebugOutput(nullptr);
    SetLogConsole(nullptr);
    // The roots own the whole tree. The raw pointers taken below stay valid because this vector
    // lives to the end of the test.
    auto roots = reader.TakeRoots();
    ASSERT_EQ(roots.size(), 1u);
    auto* room = dynamic_cast<TQV_Group*>(roots.front().get());
    ASSERT_NE(room, nullptr);

    constexpr int32_t M = kMaxWorldUnits;
    // Positions are limited to -M..M, but sizes to 0..M, so the negative height of the room
    // becomes 0 while its width becomes M.
    EXPECT_EQ(room->FRect, TQVRect::Create(0, 0, M, 0));
    auto* shape = firstOf<TQV_ShapeObject>(*room);
    ASSERT_NE(shape, nullptr);
    // The four values reach four limits: left goes to -M, top to M, the negative width to 0 and
    // the height to M.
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
    // For the table only an upper bound of twice M is checked, not an exact width.
    EXPECT_LE(table->FRect.Width, 2 * M);
    EXPECT_EQ(table->FLabelRect, TQVRect::Create(-M, 0, M, 0));
    auto* group = firstOf<TQV_ObjectGroup>(*room);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetChildCount(), 1);
    EXPECT_EQ(group->GetChild(0)->FRect.Width, M) << "a value beyond 32 bits is clamped as well";
    ASSERT_NE(room->GetPrintAreas(), nullptr);
    ASSERT_EQ(room->GetPrintAreas()->Count(), 1u);
    // A print area treats a negative height differently from the shapes: top 0 with height -M is
    // turned over into top -M with height M, where a shape would end up with height 0.
    EXPECT_EQ(room->GetPrintAreas()->GetItems(0).FAreaRect, TQVRect::Create(-M, -M, M, M));

    // Each clamped value is logged with its attribute and element.
    std::vector<std::string> lines = log.Lines;
    lines.insert(lines.end(), offThread.begin(), offThread.end());
    // Attribute and element must both stand in quotes in the same line. The quotes keep "left"
    // from matching inside "label-left", and "width" from matching inside "linewidth".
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
    // The quarter turns come first and 45 last, so the shift and the resizes below work on a table
    // that is left at a slanted angle.
    for (int32_t a : {90, 180, 270, 0, 45})
        EXPECT_NO_THROW(table->SetAngle(a)) << a;
    EXPECT_NO_THROW(table->ShiftToOrigin());
    // Each of the four calls pushes one edge outwards by the largest world distance, on a table
    // that already has extreme values.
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
        // At least one fill or image call must have been recorded. Without this check, a paint
        // routine that gave up early would also leave FImage null and pass.
        EXPECT_FALSE(canvas->Find("FillPath").empty() && canvas->Find("FillRectangle").empty() &&
                     canvas->Find("DrawImage").empty());
    }
    // The view mode is set through a free function and outlasts the loop, so it goes back to guest
    // mode for whatever runs next.
    SetPaintViewMode(vmGuestMode);

    std::ostringstream out;
    // Writes the values as they stand after the turns and resizes, not those of the source text,
    // so the reader has to cope with what the program itself produced.
    room.WriteXML(out);
    TQV_ObjectReader again;
    ASSERT_TRUE(again.ReadText(out.str())) << again.LastError();
    auto back = again.TakeRoots();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_NO_THROW(touchAll(*back.front()));
}

// Angles at the ends of 32 bits (and text that is no such number) on every object that
// keeps one: read as 0..359, so that rounding them later on cannot fail.
TEST_F(GeometryRange, AnglesOfEveryKindAreTurnedIntoOneTurnWhenRead)
{
    struct Case {
        const char* text;
        int32_t angle;
    };
    // The angle is the remainder by 360, moved into the positive range. 2147483647 is 5965232 full
    // turns plus 127; -2147483648 leaves -128, and adding 360 gives 232. The hexadecimal text is
    // the first number again. 1e10 counts as no number and gives 0; read as ten thousand million
    // it would leave 280.
    const Case cases[] = {{"2147483647", 127}, {"-2147483648", 232}, {"1e10", 0},
                          {"nan", 0},          {"-90", 270},         {"0x7FFFFFFF", 127}};
    for (const Case& c : cases) {
        // The same attribute goes into the object group, the table segment, the seat, the dance
        // floor segment, the tb-segment, the picture and the text. The table and the dance floor
        // get none themselves, so their parts show only their own angle.
        const std::string a = std::string("angle=\"") + c.text + "\"";
        const std::string xml =
            "<group left=\"0\" top=\"0\" width=\"5000\" height=\"5000\" name=\"Hall\">\n"
            "<object-group left=\"100\" top=\"100\" width=\"200\" height=\"200\" " + a + ">\n"
            "<shape drawtype=\"rect\" left=\"0\" top=\"0\" width=\"50\" height=\"50\" />\n</object-group>\n"
            "<table left=\"1000\" top=\"1000\" width=\"200\" height=\"200\" shape=\"RECT\">\n"
            "<table-segment type=\"FILL\" drawtype=\"rect\" left=\"0\" top=\"0\" width=\"200\" height=\"200\" " + a +
            " />\n<seat left=\"0\" top=\"-60\" width=\"60\" height=\"60\" " + a + " />\n</table>\n"
            "<dancefloor left=\"2000\" top=\"2000\" width=\"300\" height=\"300\">\n"
            "<table-segment type=\"FILL\" drawtype=\"rect\" left=\"0\" top=\"0\" width=\"300\" height=\"300\" " + a +
            " />\n</dancefloor>\n"
            "<tb-segment type=\"0\" drawtype=\"7\" left=\"3000\" top=\"3000\" width=\"30\" height=\"30\" " + a + " />\n"
            "<picture left=\"3500\" top=\"100\" width=\"50\" height=\"50\" filename=\"none.png\" " + a + " />\n"
            "<text left=\"3500\" top=\"500\" width=\"100\" height=\"30\" " + a + " />\n"
            "</group>";
        SCOPED_TRACE(c.text);
        TQV_ObjectReader reader;
        ASSERT_TRUE(reader.ReadText(xml)) << reader.LastError();
        auto roots = reader.TakeRoots();
        ASSERT_EQ(roots.size(), 1u);
        TQV_Object& room = *roots.front();

        auto* group = firstOf<TQV_ObjectGroup>(room);
        auto* table = firstOf<TQV_Table>(room);
        auto* floor = firstOf<TQV_Dancefloor>(room);
        auto* designer = firstOf<TQV_SegmentObject>(room);
        ASSERT_TRUE(group && table && floor && designer);
        auto* seat = firstOf<TQV_Seat>(*table);
        ASSERT_NE(seat, nullptr);
        ASSERT_EQ(table->GetSegmentCount(), 1);
        ASSERT_EQ(floor->GetSegmentCount(), 1);
        // Whole numbers below 360 are exact as float, so comparing for equality is sound here.
        EXPECT_EQ(group->FRotationAngle, float(c.angle)) << "object-group";
        EXPECT_EQ(seat->FRotationAngle, float(c.angle)) << "seat";
        EXPECT_EQ(designer->FRotationAngle, float(c.angle)) << "tb-segment";
        EXPECT_EQ(table->GetSegment(0)->FRotationAngle, float(c.angle)) << "table-segment";
        EXPECT_EQ(floor->GetSegment(0)->FRotationAngle, float(c.angle)) << "table-segment of a dance floor";
        auto* picture = firstOf<TQV_ImageObject>(room);
        auto* text = firstOf<TQV_TextObject>(room);
        ASSERT_TRUE(picture && text);
        EXPECT_EQ(picture->FRotationAngle, float(c.angle)) << "picture";
        EXPECT_EQ(text->FRotationAngle, float(c.angle)) << "text";

        // Paint, hit-test and write: each rounds the angles.
        EXPECT_NO_THROW(touchAll(room));
        for (TViewmode mode : {vmGuestMode, vmRoomDesigner}) {
            SetPaintViewMode(mode);
            auto canvas = factory->CreateRecordingCanvas();
            EXPECT_NO_THROW(room.DrawGPObject(canvas, 0, 0, TViewOptions{voTableLabels}, dsScreenRender, nullptr));
        }
        SetPaintViewMode(vmGuestMode);
        // By the numbers in the XML, the points lie in the object group, in the middle of the seat
        // (1000+30, 1000-60+30), in the dance floor and in the tb-segment. Hit-testing therefore
        // has to turn the point for objects that carry the angle. What is hit does not matter
        // here.
        for (TQVPointF pt : {TQVPointF{150, 150}, TQVPointF{1030, 970}, TQVPointF{2100, 2100}, TQVPointF{3010, 3010}}) {
            int32_t hit = 0;
            EXPECT_NO_THROW(room.GetObjectAt(pt, {}, false, true, hit));
        }
        std::ostringstream out;
        EXPECT_NO_THROW(room.WriteXML(out));
        // Searches the whole text, so one object written with the reduced angle is enough. For 0
        // nothing is looked for.
        if (c.angle != 0)
            EXPECT_NE(out.str().find("angle=\"" + std::to_string(c.angle) + "\""), std::string::npos) << out.str();
    }
}
