// Designer segment objects: the tb-segment round trip of every draw type (checked
// with xmllint), picture names that would leave the images folders, conversion
// to table segments, numbering, handles and seat numbers.

#include "groupfixture.h"

#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/segobjects.h"
#include "model/tegroups.h"

#include <cmath>
#include <fstream>
#include <sstream>

using namespace qv;
using namespace qv::Testing;

namespace {

TQVRect R(int32_t x, int32_t y, int32_t w, int32_t h) { return TQVRect::Create(x, y, w, h); }

class SegmentObjects : public GroupFixture {
protected:
    std::string xmlOf(TQV_Object& o)
    {
        std::ostringstream s;
        o.WriteXML(s);
        return s.str();
    }
    // Returns null when nothing was read or the first root is not a segment object, so callers
    // check before use. The result is released from the reader, because the reader ends with this
    // call.
    std::unique_ptr<TQV_SegmentObject> read(const std::string& xml)
    {
        TQV_ObjectReader reader;
        EXPECT_TRUE(reader.ReadText(xml)) << reader.LastError();
        if (reader.Roots().empty())
            return nullptr;
        return std::unique_ptr<TQV_SegmentObject>(dynamic_cast<TQV_SegmentObject*>(reader.Roots()[0].release()));
    }
    void expectWellFormed(const std::string& xml, const std::string& name)
    {
        // QV_BINARY_DIR must be set in the environment, since a null pointer cannot be turned into
        // a string. The name goes into the file name, so each case keeps its own file.
        const std::string file = std::string(std::getenv("QV_BINARY_DIR")) + "/segobjects_" + name + ".xml";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before xmllint opens it.
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << xml;
        std::string out;
        EXPECT_EQ(RunCommand("xmllint --noout " + file + " 2>&1", out), 0) << out;
    }
};

// Sets the segment type and the style images but leaves FDrawType at its default.
std::unique_ptr<TQV_SegmentObject> styled(TTableSegmentType t, const TQVRect& r)
{
    auto o = std::make_unique<TQV_SegmentObject>(r);
    o->FSegmenttype = t;
    o->FSegmentImages = TableStyleManager().GetSegmentImages("rctable2");
    return o;
}

} // namespace

TEST_F(SegmentObjects, EveryDrawTypeSurvivesWriteAndRead)
{
    // The order counts, because the checks after the loop pick cases by index: 0 is the style
    // seat, 2 the filled rectangle, 5 the round top and 8 the picture.
    std::vector<std::pair<std::string, std::unique_ptr<TQV_SegmentObject>>> cases;
    auto seat = styled(ts_LSc, R(10, 20, 60, 60));
    seat->FLabelPos = slpBottomLeft;
    seat->FRotationAngle = 90;
    cases.emplace_back("style", std::move(seat));
    auto custom = std::make_unique<TQV_SegmentObject>(R(0, 0, 40, 40));
    custom->FSegmenttype = ts_Custom;
    // Holds a space, a quote, an ampersand and angle brackets, so the attribute comes back whole
    // only if it is escaped on writing.
    custom->FCustomImageName = "plant \"&<big>.png";
    cases.emplace_back("custom", std::move(custom));
    for (TSegmentDrawType t : {sdtFillRect, sdtFillEllipse, sdtFillRoundRect})
        cases.emplace_back(SegmentDrawTypeName(t),
                           TQV_SegmentObject::CreateShape(5, 6, 70, 30, t, 0x80FF0000, 0xFF0000FF, 2.6f));
    auto top = std::make_unique<TQV_SegmentObject>(R(0, 0, 200, 200));
    top->FDrawType = sdtRoundTable;
    // White with a zero top byte, so a writer that dropped or filled in the alpha part would be
    // caught.
    top->FFillColor = 0x00FFFFFF;
    cases.emplace_back("round", std::move(top));
    auto poly = std::make_unique<TQV_SegmentObject>(R(0, 0, 20, 20));
    poly->FDrawType = sdtFillPoly;
    poly->FLineWidth = 3;
    poly->FFillColor = 0xFF00FF00;
    cases.emplace_back("poly", std::move(poly));
    cases.emplace_back("label", TQV_SegmentObject::CreateLabel(R(50, 50, 100, 20)));
    cases.emplace_back("picture", TQV_SegmentObject::CreateCustomImage(3, 4, GetImagePath("a b.png", "objects")));

    for (auto& [name, obj] : cases) {
        const std::string xml = xmlOf(*obj);
        expectWellFormed(xml, name);
        auto back = read(xml);
        ASSERT_NE(back, nullptr) << name;
        EXPECT_EQ(back->GetUniqueID(), obj->GetUniqueID()) << name;
        EXPECT_EQ(back->FDrawType, obj->FDrawType) << name;
        EXPECT_EQ(back->FRect, obj->FRect) << name;
        EXPECT_EQ(back->FFillColor, obj->FFillColor) << name;
        EXPECT_EQ(back->FLineColor, obj->FLineColor) << name;
        EXPECT_EQ(back->FLineWidth, obj->FLineWidth) << name;
        EXPECT_EQ(back->FCustomImageName, obj->FCustomImageName) << name;
        // Writing the copy again must give the same text, which covers attributes not compared one
        // by one, such as the label position and the angle.
        EXPECT_EQ(xmlOf(*back), xml) << name;
    }
    EXPECT_EQ(cases[0].second->FLineWidth, 0);
    auto& shape = *cases[2].second;
    EXPECT_EQ(shape.FLineWidth, 3) << "2.6 rounds to 3";
    EXPECT_NE(xmlOf(shape).find("linecolor=\"#FF0000FF\""), std::string::npos);
    EXPECT_NE(xmlOf(*cases[5].second).find("fillcolor=\"#00FFFFFF\""), std::string::npos)
        << "a round top keeps its colour";
    // The label position is stored as a number, 12 for slpBottomLeft, so renumbering that enum
    // would change what saved files mean.
    EXPECT_NE(xmlOf(*cases[0].second).find("labelpos=\"12\""), std::string::npos);
    // The object was created from a full path; the file keeps only the picture's name and its
    // folder.
    EXPECT_NE(xmlOf(*cases[8].second).find("filename=\"a b.png\" path=\"objects\""), std::string::npos);
}

TEST_F(SegmentObjects, PictureNamesOutsideTheImagesFoldersAreRefusedButKept)
{
    // 16 by 12 differs from the 30 by 30 of the objects below, so the drawn size tells whether the
    // placeholder was stretched.
    MissingImage = factory->CreateBitmap(16, 12, 0);
    // Pairs the attributes read with the text that must still be found after writing. A refused
    // name is kept, so loading and saving a room does not lose it; in the two cases with a path,
    // only the name is checked.
    struct Case {
        std::string attrs;
        std::string written;
    } const cases[] = {
        {"filename=\"../../etc/passwd\"", "filename=\"../../etc/passwd\""},
        {"filename=\"/etc/passwd\"", "filename=\"/etc/passwd\""},
        {"filename=\"ok.png\" path=\"../secret\"", "filename=\"ok.png\""},
        {"filename=\"ok.png\" path=\"bin\"", "filename=\"ok.png\""},
    };
    for (const Case& c : cases) {
        auto o = read("<tb-segment type=\"0\" drawtype=\"7\" left=\"1\" top=\"2\" width=\"30\" height=\"30\" " + c.attrs +
                      "/>");
        ASSERT_NE(o, nullptr) << c.attrs;
        EXPECT_TRUE(o->FImageRefused) << c.attrs;
        cvs->Calls.clear();
        o->DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
        auto images = cvs->Find("DrawImage");
        ASSERT_EQ(images.size(), 1u) << c.attrs;
        EXPECT_EQ(images[0].Image, MissingImage) << "the placeholder at its own size";
        EXPECT_EQ(images[0].Args, (std::vector<float>{0, 0, 16, 12}));
        EXPECT_NE(xmlOf(*o).find(c.written), std::string::npos) << xmlOf(*o);
        // The refusal goes along to the table segment, so converting an object does not make its
        // picture acceptable.
        EXPECT_EQ(o->CreateTableSegment()->FImageRefused, true);
    }
    MissingImage.reset();
}

TEST_F(SegmentObjects, TableSegmentsInTheRootsCoordinates)
{
    TQV_TEGroup root;
    auto g = std::make_unique<TQV_TEObjectGroup>(R(100, 50, 200, 200));
    g->AddChild(TQV_SegmentObject::CreateShape(10, 20, 30, 40, sdtFillRoundRect, 1, 2, 3));
    auto* seat = static_cast<TQV_SegmentObject*>(g->AddChild(styled(ts_RS, R(0, 0, 60, 60))));
    seat->FLabelPos = slpRight;
    seat->FRotationAngle = 45;
    root.AddChild(std::move(g));
    // Fetched through the root after the group has been added. The seat pointer taken earlier also
    // stays valid, because moving the unique_ptr does not move the group itself.
    auto* shape = static_cast<TQV_SegmentObject*>(root.GetChild(0)->GetChild(0));

    auto s = shape->CreateTableSegment();
    EXPECT_EQ(s->FDrawType, sdtFillRoundRect);
    // The group's place is added to the shape's own: 100 + 10 and 50 + 20. The size stays the
    // same.
    EXPECT_EQ(s->FRect, R(110, 70, 30, 40));
    // Opaque, as the table's file keeps a segment's colours.
    EXPECT_EQ(s->FFillColor, 0xFF000001u);
    EXPECT_EQ(s->FLineColor, 0xFF000002u);
    EXPECT_EQ(s->FLineWidth, 3u);
    auto t = seat->CreateTableSegment();
    EXPECT_EQ(t->FSegmenttype, ts_RS);
    EXPECT_TRUE(t->IsSeat());
    EXPECT_EQ(t->FRect, R(100, 50, 60, 60));
    EXPECT_EQ(t->FLabelPos, slpRight);
    EXPECT_EQ(t->FRotationAngle, 45);
    EXPECT_EQ(t->FSegmentImages, seat->FSegmentImages);

    TQV_SegmentObject poly(R(0, 0, 5, 5));
    poly.FDrawType = sdtFillPoly;
    // A polygon has no table segment to turn into, so the result is null and callers have to check
    // for it.
    EXPECT_EQ(poly.CreateTableSegment(), nullptr);
    EXPECT_EQ(TQV_SegmentObject::CreateLabel(R(1, 2, 3, 4))->CreateTableSegment()->FDrawType, sdtTableText);

    // And back: a table segment becomes a segment object with its fields.
    auto again = TQV_SegmentObject::CreateSegment(*t);
    EXPECT_EQ(again->FSegmenttype, ts_RS);
    EXPECT_EQ(again->FRect, t->FRect);
    EXPECT_EQ(again->GetAngle(), 45);
    EXPECT_EQ(again->FLabelPos, slpRight);
}

TEST_F(SegmentObjects, SeatsAreNumberedAndSortedLast)
{
    TQV_TEObjectGroup g;
    g.AddChild(TQV_SegmentObject::CreateLabel(R(0, 0, 10, 10)));
    auto* s1 = static_cast<TQV_SegmentObject*>(g.AddChild(styled(ts_TS, R(0, 0, 60, 60))));
    g.AddChild(styled(ts_TE, R(0, 0, 60, 60)));
    auto* s2 = static_cast<TQV_SegmentObject*>(g.AddChild(styled(ts_CSc, R(0, 0, 60, 60))));
    auto* s3 = static_cast<TQV_SegmentObject*>(g.AddChild(styled(ts_BS, R(0, 0, 60, 60))));
    // Passed by reference and counted up before each seat gets its number, so it ends at the last
    // number given out. The ts_TE part between the seats takes none, which leaves the seats at 1,
    // 2 and 3.
    int32_t counter = 0;
    g.RenumSeats(counter);
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(std::vector<int32_t>({s1->FSeatIdx, s2->FSeatIdx, s3->FSeatIdx}), (std::vector<int32_t>{1, 2, 3}));
    g.SortObjects();
    std::vector<int32_t> weights;
    for (int32_t i = 0; i < g.GetChildCount(); ++i)
        weights.push_back(g.GetChild(i)->GetSortWeight());
    EXPECT_EQ(weights, (std::vector<int32_t>{0, 3, 3, 3, 2}));
    EXPECT_EQ(s1->GetTypeID(), "QV_SEGMENT");
    // The type name follows this flag alone; the segment type is the same in both checks.
    s1->FCreateSeat = true;
    EXPECT_EQ(s1->GetTypeID(), "QV_SEAT");
}

TEST_F(SegmentObjects, HandlesFollowWhatTheSegmentMayDo)
{
    auto image = styled(ts_TE, R(100, 100, 60, 60));
    EXPECT_FALSE(image->CanResize());
    EXPECT_FALSE(image->CanRotate());
    auto rect = TQV_SegmentObject::CreateShape(100, 100, 60, 40, sdtFillRect, 0, 0, 0);
    TQVPointF objpt, offs;
    THitTestRegion rgn = htNone;
    // The rectangle covers 100 to 160 across and 100 to 140 down. A point 6 units outside the
    // corner turns it, the corner itself and the edge middles at (160, 120) and (130, 140) size
    // it, and the inside is plain area.
    struct Case {
        TQVPointF pt;
        THitTestRegion rgn;
    } const cases[] = {
        {{94, 94}, htLTRotHandle}, {{100, 100}, htLTHandle}, {{160, 120}, htRHandle},
        {{130, 140}, htBHandle},   {{130, 120}, htObjArea},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(rect->HitTest(c.pt, objpt, offs, rgn)) << c.pt.X;
        EXPECT_EQ(rgn, c.rgn) << c.pt.X << "," << c.pt.Y;
    }
    EXPECT_TRUE(image->HitTest({130, 130}, objpt, offs, rgn));
    EXPECT_EQ(rgn, htObjArea);
    EXPECT_FALSE(image->HitTest({97, 97}, objpt, offs, rgn)) << "no rotation handles on a table part";

    // Frames: filled handles at corners and edge middles only where sizing is allowed.
    rect->DrawSelectionFrame(cvs);
    // Four corners and four edge middles.
    EXPECT_EQ(cvs->Count("FillRectangle"), 8);
    cvs->Calls.clear();
    // A part that cannot be sized gets only outlines: the frame and its four corners, five
    // rectangles in all.
    image->DrawSelectionFrame(cvs);
    EXPECT_EQ(cvs->Count("FillRectangle"), 0);
    EXPECT_EQ(cvs->Count("DrawRectangle"), 5);
}

TEST_F(SegmentObjects, ATurnedRoundSeatShowsItsNumberAboveItsMiddle)
{
    auto seat = styled(ts_LSc, R(100, 100, 60, 60));
    seat->FRotationAngle = 90;
    seat->FSeatIdx = 4;
    seat->DrawGPObject(cvs, 0, 0, {voSeatNumbers}, dsScreenRender, nullptr);
    auto strings = cvs->Find("DrawString");
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0].Text, "4");
    EXPECT_EQ(strings[0].FontSize, 32);
    const auto& a = strings[0].Args; // layout rectangle
    // The text is placed in a layout rectangle, so its middle is mapped through the transform to
    // find where the number appears on the canvas.
    const TQVPointF mid{a[0] + a[2] / 2, a[1] + a[3] / 2};
    const TQVPointF dev = TAffine{strings[0].Transform}.Map(mid);
    // The seat's middle is (130, 130) and the number sits 7 above it, even though the seat is
    // turned by 90 degrees. An offset that turned with the seat would end up at (137, 130)
    // instead.
    EXPECT_NEAR(dev.X, 130, 1e-3);
    EXPECT_NEAR(dev.Y, 123, 1e-3);

    // A straight seat moves its number 8 units outward.
    auto straight = styled(ts_BS, R(0, 0, 60, 60));
    // For this seat outward is down, so y grows; the ts_CS seat below keeps its number in the
    // middle.
    EXPECT_EQ(straight->NumberOffset(), (TQVPoint{0, 8}));
    EXPECT_EQ(styled(ts_CS, R(0, 0, 60, 60))->NumberOffset(), (TQVPoint{0, 0}));
}

TEST_F(SegmentObjects, SampleLabelsAndTheDistanceCircle)
{
    auto seat = styled(ts_TS, R(0, 0, 60, 60));
    seat->FLabelPos = slpTopRight;
    TQVPointF pt;
    TQVStringAlignment h, v;
    seat->SampleLabelPlacement(pt, h, v);
    // The edge point is 8 above the middle, then 20 right and 20 up.
    EXPECT_EQ(pt, (TQVPointF{50, 2}));
    EXPECT_EQ(h, TQVStringAlignment::qvSaNear);
    EXPECT_EQ(v, TQVStringAlignment::qvSaFar);
    seat->FLabelPos = slpOdd;
    seat->SampleLabelPlacement(pt, h, v);
    EXPECT_EQ(pt, (TQVPointF{30, 44})); // below the seat's middle, on the table side

    seat->DrawSelAndInfoOverlay(cvs, 0, 0, {voGuestLabelsFull, voTableEditorSegmentFrames}, dsScreenRender, nullptr,
                                2.f);
    EXPECT_EQ(cvs->Texts(), (std::vector<std::string>{"Guest Name"}));
    EXPECT_EQ(cvs->Find("DrawString")[0].Color, 0xFF000080u);
    auto frames = cvs->Find("DrawRectangle");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Args, (std::vector<float>{0, 0, 120, 120})); // in pixels at zoom 2
    // In seat units this is a 40 by 40 square around (30, 22), starting at (10, 2); zoom 2 doubles
    // each number.
    EXPECT_EQ(frames[1].Args, (std::vector<float>{20, 4, 80, 80}));  // the seat body, 8 outward

    cvs->Calls.clear();
    seat->DrawGPObject(cvs, 0, 0, {voDistanceCircle}, dsScreenRender, nullptr);
    auto circles = cvs->Find("DrawEllipse");
    ASSERT_EQ(circles.size(), 1u);
    // The circle runs from -45 to 105 on both axes, so its centre is (30, 30), the middle of the
    // seat and not the edge point 8 above it.
    EXPECT_EQ(circles[0].Args, (std::vector<float>{-45, -45, 150, 150})) << "centred on the seat";
}
