// Free shapes and lines: outlines, sizing of old shapes through the pending
// transform, rotation, hit tests, and their XML including stored paths.

#include "groupfixture.h"

#include "model/objxml.h"
#include "model/roomgroup.h"
#include "model/shapes.h"

#include <fstream>
#include <regex>
#include <sstream>

using namespace qv;
using namespace qv::Testing;

namespace {

// Adds XML helpers to the fixture: a test writes an object with xmlOf, checks the text with lint
// and parses it again with readOne, so writer and reader are tested against each other and against
// an outside XML parser.
class Shapes : public GroupFixture {
protected:
    std::string xmlOf(TQV_Object& o)
    {
        std::ostringstream out;
        o.WriteXML(out);
        return out.str();
    }
    // Returns null when nothing was parsed. The checks in here do not stop the test, so callers
    // cast the result and assert on it; a dynamic_cast of null stays null and the assertion then
    // ends the test.
    std::unique_ptr<TQV_Object> readOne(const std::string& xml)
    {
        TQV_ObjectReader r;
        EXPECT_TRUE(r.ReadText(xml)) << xml;
        // The reader is local, so the roots have to be taken out of it before it goes out of
        // scope.
        auto roots = r.TakeRoots();
        EXPECT_EQ(roots.size(), 1u);
        return roots.empty() ? nullptr : std::move(roots[0]);
    }
    // Wraps the fragment in a declaration and one root element, because xmllint accepts complete
    // documents only. The file name is the same for each call, so a later call overwrites the
    // earlier text.
    void lint(const std::string& xml)
    {
        const std::string file = ::testing::TempDir() + "shape.xml";
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the command reads it.
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qv-objects>\n" << xml << "</qv-objects>\n";
        std::string out;
        EXPECT_EQ(RunCommand("xmllint --noout " + file + " 2>&1", out), 0) << out;
    }
};

} // namespace

TEST(ShapeRadius, AtMostTenAndHalfASide)
{
    // Half the shorter side counts up to a cap of 10. For 100 x 15 that is 7.5, for 100 x 40 half
    // would be 20 and the cap wins, and for 8 x 100 the width is the shorter side and gives 4.
    EXPECT_FLOAT_EQ(RoundRectRadius(100, 15), 7.5f);
    EXPECT_FLOAT_EQ(RoundRectRadius(100, 40), 10.f);
    EXPECT_FLOAT_EQ(RoundRectRadius(8, 100), 4.f);
}

TEST_F(Shapes, NewEllipseWithoutOutline)
{
    // A pen width of 0 must suppress the outline call, yet the object rectangle still reaches 1
    // beyond the shape on each side: x 10 - 1 = 9 and width 100 + 2 = 102.
    auto s = TQV_ShapeObject::CreateShapeNew(shdtEllipse, 10, 20, 100, 50, 0xFF000000, 0xFF00FF00, 0);
    s->DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
    EXPECT_EQ(cvs->Find("FillPath").size(), 1u);
    EXPECT_TRUE(cvs->Find("DrawPath").empty());
    const TQVRect r = s->GetObjectRect();
    EXPECT_EQ(r.X, 9);
    EXPECT_EQ(r.Y, 19);
    EXPECT_EQ(r.Width, 102);
    EXPECT_EQ(r.Height, 52);
    EXPECT_FALSE(s->GetUniqueID().IsEmpty());
}

TEST_F(Shapes, SetAngleNormalises)
{
    auto s = TQV_ShapeObject::CreateShapeNew(shdtRect, 0, 0, 100, 50, 0, 0, 1);
    // Angles are brought into one turn: -30 + 360 = 330, and 725 - 2 * 360 = 5.
    s->SetAngle(-30);
    EXPECT_EQ(s->GetAngle(), 330);
    s->SetAngle(725);
    EXPECT_EQ(s->GetAngle(), 5);
    TQV_LineObject line(0, 0, 10, 10, 0, 1);
    line.SetAngle(45);
    EXPECT_EQ(line.GetAngle(), 0) << "lines do not turn";
}

TEST_F(Shapes, OldRectangleResizesThroughPendingTransform)
{
    TQV_RectObject r(300, 40, 200, 100, 0xFF000000, 0xFFFFFFFF, 1);
    r.UpdateObject();
    // The numbers below scale from a base width of 200, so the test stops here if UpdateObject did
    // not provide it.
    ASSERT_FLOAT_EQ(r.FBRect.Width, 200);
    // Moving the left edge 50 to the right leaves 150 of 200 and shifts the object by 50. The
    // pending transform scales x by 150 / 200 = 0.75, which takes the corner (200, 100) to (150,
    // 100); y is untouched.
    EXPECT_FALSE(r.LeftResize(50, 0));
    EXPECT_EQ(r.GetWidth(), 150);
    EXPECT_EQ(r.GetMoveOffset().X, 50);
    const TQVPointF corner = r.GetPendingTransform()->TransformPoint({200, 100});
    EXPECT_FLOAT_EQ(corner.X, 150);
    EXPECT_FLOAT_EQ(corner.Y, 100);

    // Applying moves the pending values into the object itself: X becomes 300 + 50 = 350 and the
    // path is 150 wide. Offset and transform must be back at neutral afterwards, or the same edit
    // would count twice.
    r.ApplyEditTransform();
    EXPECT_EQ(r.FRect.X, 350);
    EXPECT_EQ(r.FRect.Width, 150);
    EXPECT_EQ(r.GetMoveOffset().X, 0);
    EXPECT_TRUE(r.GetPendingTransform()->IsIdentity());
    EXPECT_FLOAT_EQ(r.GetPath()->GetBounds().Width, 150);

    // A width of 0 gives no ratio to scale by. The expected scale is 0, so x = 1 maps to 0 instead
    // of to an infinite or undefined value.
    TQV_RectObject flat(0, 0, 0, 50, 0, 0, 1);
    flat.UpdateObject();
    flat.LeftResize(10, 0);
    EXPECT_FLOAT_EQ(flat.GetPendingTransform()->TransformPoint({1, 1}).X, 0) << "no width: scale 0";
}

// The meaning of objpt depends on the region. For the rotation handle and the area it is the
// probed point, for a sizing handle it is relative to the shape's origin: the right handle at
// (180, 120) less (100, 100) gives (80, 20).
TEST_F(Shapes, NewShapeHitTestHandlesAndArea)
{
    TQV_Group room;
    auto* s = TQV_ShapeObject::CreateShapeNew(&room, shdtRect, 100, 100, 80, 40, 0, 0, 1);
    TQVPointF objpt, offs;
    THitTestRegion h{};
    struct Case {
        TQVPointF at;
        THitTestRegion region;
        TQVPointF objpt;
    } const cases[] = {
        {{94, 94}, htLTRotHandle, {94, 94}},
        {{100, 100}, htLTHandle, {0, 0}},
        {{180, 120}, htRHandle, {80, 20}},
        {{130, 110}, htObjArea, {130, 110}},
    };
    for (const auto& c : cases) {
        // A miss ends the test, because h and objpt could otherwise still hold the result of the
        // previous case.
        ASSERT_TRUE(s->HitTest(c.at, objpt, offs, h)) << c.at.X;
        EXPECT_EQ(h, c.region) << c.at.X;
        EXPECT_FLOAT_EQ(objpt.X, c.objpt.X);
        EXPECT_FLOAT_EQ(objpt.Y, c.objpt.Y);
    }
    EXPECT_FALSE(s->HitTest({300, 300}, objpt, offs, h));
}

TEST_F(Shapes, OldShapeRightHandleReportsItsCentre)
{
    TQV_OvalObject o(50, 60, 100, 40, 0, 0, 1);
    o.UpdateObject();
    TQVPointF objpt, offs;
    THitTestRegion h{};
    // The probe is 1 off in both directions, but the handle's centre comes back: x = 50 + 100 + 8
    // = 158 and y = 60 + 40 / 2 = 80. Here the point is in the parent's coordinates, not relative
    // to the shape.
    ASSERT_TRUE(o.HitTest({159, 81}, objpt, offs, h));
    EXPECT_EQ(h, htRHandle);
    EXPECT_FLOAT_EQ(objpt.X, 158);
    EXPECT_FLOAT_EQ(objpt.Y, 80);
}

// The probes bracket the reach of a horizontal line at y = 100. Pen 8 reaches about 4, half its
// width; half of pen 2 would be 1, but the reach lies between 2.4 and 2.6, so thin lines stay easy
// to hit.
TEST_F(Shapes, LineHitWidthFollowsPen)
{
    struct Case {
        float pen, inside, outside;
    } const cases[] = {{2, 2.4f, 2.6f}, {8, 3.9f, 4.1f}};
    for (const auto& c : cases) {
        TQV_LineObject line(0, 100, 200, 100, 0xFF000000, c.pen);
        int32_t area = 0;
        EXPECT_EQ(line.GetObjectAt({50, 100 + c.inside}, TQVAffine(), false, false, area), &line) << c.pen;
        EXPECT_EQ(line.GetObjectAt({50, 100 - c.outside}, TQVAffine(), false, false, area), nullptr) << c.pen;
    }
}

TEST_F(Shapes, LineXmlRoundTrip)
{
    // The line runs from right to left on purpose. FRect has to start at the smaller x, 10, with
    // width 100 - 10 = 90, while the XML must keep the order of the two ends.
    TQV_LineObject line(100, 10, 10, 100, 0xFF102030, 3);
    EXPECT_FALSE(line.GetUniqueID().IsEmpty());
    EXPECT_EQ(line.FRect.X, 10);
    EXPECT_EQ(line.FRect.Width, 90);
    const std::string xml = xmlOf(line);
    EXPECT_NE(xml.find("x1=\"100\" y1=\"10\" x2=\"10\" y2=\"100\" linewidth=\"3\" linecolor=\"#FF102030\""),
              std::string::npos)
        << xml;
    lint(xml);
    auto back = readOne(xml);
    auto* l = dynamic_cast<TQV_LineObject*>(back.get());
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->GetPoint1().X, 100);
    EXPECT_EQ(l->GetPoint1().Y, 10);
    EXPECT_EQ(l->GetPoint2().X, 10);
    EXPECT_EQ(l->GetPoint2().Y, 100);
    EXPECT_EQ(l->GetLineWidth(), 3);
    EXPECT_EQ(l->GetUniqueID(), line.GetUniqueID());

    TQVPointF objpt, offs;
    THitTestRegion h{};
    // (11, 99) is 1 away from the second end at (10, 100). The line comes straight from the
    // reader, so its handles must be usable without a further update call.
    ASSERT_TRUE(l->HitTest({11, 99}, objpt, offs, h));
    EXPECT_EQ(h, htP2Handle);
}

TEST_F(Shapes, NewShapeXmlRoundTrip)
{
    auto s = TQV_ShapeObject::CreateShapeNew(shdtRoundRect, 5, 6, 70, 30, 0xFF0000FF, 0x8000FF00, 4);
    s->SetAngle(30);
    const std::string xml = xmlOf(*s);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(xml.rfind("<shape drawtype=\"round-rect\" ", 0), 0u) << xml;
    lint(xml);
    auto back = readOne(xml);
    auto* b = dynamic_cast<TQV_ShapeObject*>(back.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetDrawType(), shdtRoundRect);
    EXPECT_EQ(b->GetAngle(), 30);
    EXPECT_EQ(b->GetLineWidth(), 4);
    // The alpha of 0x80 sets the top bit, which shows that the colour survives as a full unsigned
    // 32 bit value.
    EXPECT_EQ(b->GetFillColor(), 0x8000FF00u);
    EXPECT_EQ(b->FRect.Width, 70);
}

TEST_F(Shapes, FreePathIsStoredAsLittleEndianFloats)
{
    auto s = std::make_unique<TQV_ShapeObject>(0, 0, 0, 0, 0xFF000000, 0xFFFF0000, 2);
    const std::vector<TQVPointF> pts = {{0, 0}, {40.5f, 0}, {20, 30.25f}};
    s->FPath->AddPolygon(pts);
    // The width of 41 differs from the 40 expected after reading, so the later check proves that
    // the rectangle is derived from the path and not carried over.
    s->FRect = TQVRect::Create(10, 10, 41, 30);
    const std::string xml = xmlOf(*s);
    lint(xml);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(xml, m, std::regex("pathpoints=\"([0-9A-F]+)\""))) << xml;
    std::string floats;
    // Python decodes the digits independently of the model's own reader. Three points of two 4
    // byte floats make 24 bytes, or 48 hex digits; any other length makes unpack fail.
    ASSERT_EQ(RunCommand("python3 -c \"import struct; print(struct.unpack('<6f', bytes.fromhex('" + m[1].str() +
                             "')))\"",
                         floats),
              0);
    EXPECT_EQ(floats, "(0.0, 0.0, 40.5, 0.0, 20.0, 30.25)\n");

    auto back = readOne(xml);
    auto* b = dynamic_cast<TQV_ShapeObject*>(back.get());
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->IsNewShape());
    ASSERT_EQ(b->GetPath()->GetPointCount(), 3);
    EXPECT_FLOAT_EQ(b->GetPath()->GetPathPointsF()[2].Y, 30.25f);
    EXPECT_EQ(b->GetLineWidth(), 2) << "a draw-type-none shape reads its width and colours";
    EXPECT_EQ(b->GetFillColor(), 0xFFFF0000u);
    ASSERT_NE(b->FBrush, nullptr);
    EXPECT_EQ(b->FRect.Width, 40) << "the path's width 40.5, rounded half to even";
    b->DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
    EXPECT_EQ(cvs->Find("FillPath").size(), 1u);
}

TEST_F(Shapes, BadStoredPathLeavesShapeEmptyAndRoomLoads)
{
    // Two points of 8 bytes each, so 32 hex digits. Each case breaks one thing around it: a point
    // count that does not fit the digits, a type that is not accepted, a first point that does not
    // start a figure, or unusable digits.
    const std::string good = "0000000000000000" "0000204100000000";
    struct Case {
        const char* name;
        std::string attrs;
    } const cases[] = {
        {"short points", "pathsize=\"2\" pathpoints=\"00000000\" pathtypes=\"0001\""},
        {"long points", "pathsize=\"1\" pathpoints=\"" + good + "\" pathtypes=\"00\""},
        {"bad type", "pathsize=\"2\" pathpoints=\"" + good + "\" pathtypes=\"0007\""},
        {"no start", "pathsize=\"2\" pathpoints=\"" + good + "\" pathtypes=\"0101\""},
        {"not hex", "pathsize=\"2\" pathpoints=\"" + std::string(32, 'Z') + "\" pathtypes=\"0001\""},
        {"huge", "pathsize=\"2000000\" pathpoints=\"" + good + "\" pathtypes=\"0001\""},
        {"nan", "pathsize=\"2\" pathpoints=\"0000C07F00000000" "0000204100000000\" pathtypes=\"0001\""},
    };
    for (const auto& c : cases) {
        // The same bad attributes go on a rectangle and on a free shape, and a valid line follows.
        // Finding three children shows that a bad path neither drops its object nor stops the
        // reading of what comes after.
        const std::string xml = "<group guid=\"\" left=\"0\" top=\"0\" width=\"500\" height=\"500\">"
                                "<rect left=\"1\" top=\"2\" width=\"30\" height=\"40\" " +
                                c.attrs +
                                "/><shape drawtype=\"none\" left=\"1\" top=\"2\" width=\"30\" height=\"40\" " +
                                c.attrs + "/><line x1=\"0\" y1=\"0\" x2=\"5\" y2=\"5\"/></group>";
        TQV_ObjectReader r;
        ASSERT_TRUE(r.ReadText(xml)) << c.name;
        ASSERT_EQ(r.Roots().size(), 1u);
        TQV_Object* g = r.Roots()[0].get();
        ASSERT_EQ(g->GetChildCount(), 3) << c.name;
        auto* free = dynamic_cast<TQV_ShapeObject*>(g->GetChild(1));
        ASSERT_NE(free, nullptr);
        EXPECT_EQ(free->GetPath()->GetPointCount(), 0) << c.name;
        auto* rect = dynamic_cast<TQV_RectObject*>(g->GetChild(0));
        ASSERT_NE(rect, nullptr);
        // A rectangle can rebuild its four corners from its kind and size. The free shape has no
        // figure to fall back on and stays at 0 points.
        EXPECT_EQ(rect->GetPath()->GetPointCount(), 4) << c.name << ": the kind's own figure";
        int32_t area = 0;
        // The point lies inside the stored rectangle, but without a path there is nothing to hit.
        // Drawing and writing the empty shape must work as well.
        EXPECT_EQ(free->GetObjectAt({10, 10}, TQVAffine(), false, false, area), nullptr);
        free->DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
        std::ostringstream out;
        EXPECT_NO_THROW(free->WriteXML(out));
    }
}

TEST_F(Shapes, CopiesGetFreshGuidsAndKeepTheirKind)
{
    TQV_RRectObject r(0, 0, 60, 30, 0xFF000001, 0xFF000002, 3);
    r.UpdateObject();
    TQV_LineObject l(0, 0, 10, 20, 0xFF000003, 2);
    EXPECT_NE(r.GetUniqueID(), l.GetUniqueID());
    // The casts give both entries the same pointer type, which the braced list needs to be
    // deduced.
    for (TQV_Object* src : {static_cast<TQV_Object*>(&r), static_cast<TQV_Object*>(&l)}) {
        auto c = src->CreateCopy(false, false);
        EXPECT_EQ(c->GetTypeID(), src->GetTypeID());
        EXPECT_NE(c->GetUniqueID(), src->GetUniqueID());
        EXPECT_EQ(c->FRect.Width, src->FRect.Width);
    }
    auto c = r.CreateCopy(false, false);
    // The cast is good because the loop above has shown that a copy keeps the type of its source.
    EXPECT_EQ(static_cast<TQV_ShapeObject&>(*c).GetLineWidth(), 3);
    EXPECT_EQ(static_cast<TQV_ShapeObject&>(*c).GetFillColor(), 0xFF000002u);
}
