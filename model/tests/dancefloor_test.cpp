// Dance floors: quarter turns and the drawn rest of the angle, reading and writing,
// resizing through the factory, the cached picture and hit testing.

#include "groupfixture.h"

#include "model/dancefloor.h"
#include "model/objgroups.h"
#include "model/segobjects.h"
#include "model/objxml.h"
#include "model/roomgroup.h"
#include "model/tablefactory.h"

#include <fstream>
#include <sstream>

using namespace qv;
using namespace qv::Testing;

namespace {

TQVRect R(int32_t x, int32_t y, int32_t w, int32_t h) { return TQVRect::Create(x, y, w, h); }

// Supplies floors at a fixed place and the XML round trip. A default floor has 3 by 2 tiles of 60,
// so it covers (100, 100) with size 180 by 120, and the expected numbers below follow from that.
class Dancefloor : public GroupFixture {
protected:
    std::unique_ptr<TQV_Dancefloor> floor(int32_t w = 3, int32_t h = 2)
    {
        auto d = TableFactory().CreateDancefloor(w, h, "rcdfloor", 0, 0);
        d->FRect.X = 100;
        d->FRect.Y = 100;
        return d;
    }
    std::unique_ptr<TQV_Dancefloor> read(const std::string& xml)
    {
        TQV_ObjectReader reader;
        EXPECT_TRUE(reader.ReadText(xml)) << reader.LastError();
        if (reader.Roots().empty())
            return nullptr;
        // Ownership passes from the reader to the caller here, because the reader and its
        // remaining roots are destroyed when this function returns.
        return std::unique_ptr<TQV_Dancefloor>(dynamic_cast<TQV_Dancefloor*>(reader.Roots()[0].release()));
    }
    static std::string xmlOf(TQV_Object& o)
    {
        std::ostringstream s;
        o.WriteXML(s);
        return s.str();
    }
};

} // namespace

TEST_F(Dancefloor, QuarterTurnsKeepTheMiddleAndTurnTheSegmentTypes)
{
    auto d = floor();
    // The floor already has tiles 0 to 5, so this corner piece becomes segment 6. Its type shows
    // the direction of a turn, which a plain tile cannot.
    d->AddSegment(0, 0, false, ts_TL);
    // 100 splits into one quarter turn, applied to the segments, and a rest of 10 degrees that is
    // left to drawing.
    d->SetAngle(100);
    EXPECT_EQ(d->FTurnCount, 1);
    EXPECT_EQ(d->GetRotAngle(), 10);
    EXPECT_EQ(d->fCreationParams.rotate(), 1);
    // The sides swap to 120 by 180 around (190, 160), which gives left 190 - 60 = 130 and top 160
    // - 90 = 70.
    EXPECT_EQ(d->FRect, R(130, 70, 120, 180)); // middle (190, 160) stays
    // A tile at the top left lands at the top right: in the new width of 120 its left edge is 120
    // - 60 = 60.
    EXPECT_EQ(d->GetSegment(0)->FRect, R(60, 0, 60, 60));
    EXPECT_EQ(d->GetSegment(6)->FSegmenttype, ts_TR);

    // 280 is three quarter turns and 10 degrees. One turn is already made, so two more follow and
    // the corner goes from top right over bottom right to bottom left.
    d->SetAngle(280);
    EXPECT_EQ(d->FTurnCount, 3);
    EXPECT_EQ(d->GetRotAngle(), 10);
    EXPECT_EQ(d->fCreationParams.rotate(), 3);
    EXPECT_EQ(d->GetSegment(6)->FSegmenttype, ts_BL);

    auto e = floor();
    e->SetAngle(270);
    EXPECT_EQ(e->FTurnCount, 3);
    e->SetAngle(0);
    EXPECT_EQ(e->FTurnCount, 0) << "3 to 0 is one more turn";
    EXPECT_EQ(e->FRect, R(100, 100, 180, 120));
    EXPECT_EQ(e->fCreationParams.rotate(), 0);
}

TEST_F(Dancefloor, AFloorReadAtHalfATurnIsNotTurnedAgain)
{
    auto d = floor();
    d->SetAngle(180);
    // The first tile's place after the half turn is the reference: the XML holds segments as
    // turned, so applying the read angle to them again would move this tile.
    const TQVRect seg0 = d->GetSegment(0)->FRect;
    auto back = read(xmlOf(*d));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->FTurnCount, 2);
    EXPECT_EQ(back->GetAngle(), 180);
    EXPECT_EQ(back->GetRotAngle(), 0);
    EXPECT_EQ(back->GetSegment(0)->FRect, seg0);
    EXPECT_EQ(back->FRect, d->FRect);

    // A copy already turned is not turned again by the same angle.
    auto copy = d->CreateCopy(false, false);
    auto* c = dynamic_cast<TQV_Dancefloor*>(copy.get());
    c->SetAngle(180);
    EXPECT_EQ(c->GetSegment(0)->FRect, seg0);
    EXPECT_NE(c->GetUniqueID(), d->GetUniqueID());
}

TEST_F(Dancefloor, WrittenAndReadBackTheSame)
{
    auto d = floor();
    // The ampersand and quotes must be escaped in the attribute, or the reader and xmllint would
    // both fail on the text.
    d->FLabel = "Dance & \"fun\"";
    d->SetAngle(95);
    const std::string xml = xmlOf(*d);
    EXPECT_NE(xml.find("segment-type=\"rcdfloor\""), std::string::npos);
    EXPECT_NE(xml.find("shape=\"DFLOOR\""), std::string::npos);
    auto back = read(xml);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetUniqueID(), d->GetUniqueID());
    EXPECT_EQ(back->fCreationParams, d->fCreationParams);
    EXPECT_EQ(back->GetSegmentCount(), 6);
    EXPECT_EQ(xmlOf(*back), xml);

    const std::string file = std::string(std::getenv("QV_BINARY_DIR")) + "/dancefloor_test.xml";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before xmllint opens it.
    std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" << xml;
    std::string out;
    EXPECT_EQ(RunCommand("xmllint --noout " + file + " 2>&1", out), 0) << out;
}

TEST_F(Dancefloor, MissingStyleAndBadParametersReadAsDefaults)
{
    // The shape is in lower case and must still be recognised, no segment style is given, and the
    // parameters are both too short and not hexadecimal.
    auto d = read("<dancefloor guid=\"{6F9619FF-8B86-D011-B42D-00C04FC964FF}\" left=\"1\" top=\"2\" width=\"60\" "
                  "height=\"60\" shape=\"dfloor\" creation-params=\"00zz\"></dancefloor>");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->FSegmentImages, nullptr);
    EXPECT_EQ(d->FSegmentImages->StyleName(), "rcdfloor");
    EXPECT_EQ(d->FTableShape, tsDFLOOR);
    EXPECT_EQ(d->fCreationParams, TTableParams{});
    // 79 bytes are not the record either.
    auto shortParams = read("<dancefloor shape=\"DFLOOR\" creation-params=\"" + std::string(158, '1') + "\"/>");
    // The digits are valid hexadecimal, so only the length is at fault, and none of the 79 bytes
    // may be kept.
    EXPECT_EQ(shortParams->fCreationParams, TTableParams{});
}

TEST_F(Dancefloor, EdgesResizeInWholeUnits)
{
    auto d = floor();
    // 59 is less than one tile of 60, so nothing is rebuilt. With 60 the width goes from 180 to
    // 240, and 4 by 2 tiles make 8.
    EXPECT_FALSE(d->RightResize(59, 0));
    EXPECT_TRUE(d->RightResize(60, 0));
    EXPECT_EQ(d->FRect, R(100, 100, 240, 120));
    EXPECT_EQ(d->GetSegmentCount(), 8);
    EXPECT_FALSE(d->LeftResize(-100, 0)) << "the left edge would pass 1";
    EXPECT_EQ(d->FRect, R(100, 100, 240, 120));
    // The left edge moves from 100 to 40 and the width grows from 240 to 300, so the right edge
    // remains at 340.
    EXPECT_TRUE(d->LeftResize(-60, 0));
    EXPECT_EQ(d->FRect, R(40, 100, 300, 120)) << "the right edge stays";
    // A positive dy moves the top edge down: 100 becomes 160, the height drops from 120 to 60, and
    // the bottom stays at 220.
    EXPECT_TRUE(d->TopResize(0, 60));
    EXPECT_EQ(d->FRect, R(40, 160, 300, 60));
    EXPECT_FALSE(HasPendingReseatGuests()) << "a dance floor has nobody to re-seat";
}

TEST_F(Dancefloor, DrawsFromACachedPictureRebuiltWhenStale)
{
    auto d = floor();
    d->FLabel = "Floor";
    d->DrawGPObject(cvs, 100, 100, {voTableLabels}, dsScreenRender, nullptr);
    const IQVImagePtr cached = d->FImage;
    ASSERT_NE(cached, nullptr);
    auto images = cvs->Find("DrawImage");
    ASSERT_EQ(images.size(), 1u) << "the tiles went into the picture";
    EXPECT_EQ(images[0].Image, cached);
    // The picture is placed in the floor's own coordinates, starting at 0, 0; its position on the
    // canvas is in the recorded transform.
    EXPECT_EQ(images[0].Args, (std::vector<float>{0, 0, 180, 120}));
    ASSERT_EQ(cvs->Texts(), (std::vector<std::string>{"Floor"}));
    EXPECT_EQ(cvs->Find("DrawString")[0].Color, 0xFF404040u);

    d->DrawGPObject(cvs, 100, 100, {}, dsScreenRender, nullptr);
    EXPECT_EQ(d->FImage, cached) << "the cache is used";
    d->SetAngle(90);
    d->DrawGPObject(cvs, 100, 100, {}, dsScreenRender, nullptr);
    EXPECT_NE(d->FImage, cached) << "turned: drawn again";
    // The quarter turn swaps the sides, so the new picture is as wide as the floor was high.
    EXPECT_EQ(d->FImage->GetWidth(), 120u);

    SetPaintViewMode(vmRoomDesigner);
    // Earlier calls are cleared so that the text found next can only come from the drawing in
    // designer mode, which shows the label even without voTableLabels.
    cvs->Calls.clear();
    d->DrawGPObject(cvs, 100, 100, {}, dsScreenRender, nullptr);
    EXPECT_EQ(cvs->Find("DrawString").at(0).Color, 0xC8C0C0C0u);
    // The view mode is not part of the floor or the canvas, so it is put back for whatever draws
    // after this test.
    SetPaintViewMode(vmGuestMode);
}

// In a room the floor adds its own place to the room's origin, once.
TEST_F(Dancefloor, InARoomItDrawsAtItsOwnPlace)
{
    TQV_Group room;
    auto owned = floor();
    owned->FRect.X = 250;
    owned->FRect.Y = 40;
    room.AddChild(std::move(owned));
    // The second origin shows that both offsets are added: the corner belongs at (257, 37). Adding
    // the floor's place twice would put x near 500 for either origin.
    for (const TQVPoint origin : {TQVPoint{0, 0}, TQVPoint{7, -3}}) {
        cvs->Calls.clear();
        room.DrawGPObject(cvs, origin.X, origin.Y, {}, dsScreenRender, nullptr);
        auto images = cvs->Find("DrawImage");
        ASSERT_EQ(images.size(), 1u);
        const auto& a = images[0].Args;
        const TQVPointF corner = TAffine{images[0].Transform}.Map({a[0], a[1]});
        EXPECT_NEAR(corner.X, 250 + origin.X, 1e-3);
        EXPECT_NEAR(corner.Y, 40 + origin.Y, 1e-3);
    }
}

TEST_F(Dancefloor, AFloorTooLargeForOnePictureDrawsItsSegments)
{
    auto d = floor();
    // Only the outer rectangle grows; the six tiles stay as they were, so six DrawImage calls mean
    // each was drawn straight to the canvas.
    d->FRect.Width = 20000;
    d->FRect.Height = 20000;
    d->DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
    EXPECT_EQ(d->FImage, nullptr);
    EXPECT_EQ(cvs->Count("DrawImage"), 6); // one style picture a tile
}

TEST_F(Dancefloor, HandlesAndHits)
{
    auto d = floor();
    TQVPointF objpt, offs;
    THitTestRegion rgn = htNone;
    // The floor spans 100 to 280 across and 100 to 220 down. Corners give htObjPoint, even a few
    // units off as at (102, 103), edge middles give their handle, and the inside gives htObjArea.
    struct Case {
        TQVPointF pt;
        THitTestRegion rgn;
    } const cases[] = {
        {{102, 103}, htObjPoint}, {{280, 220}, htObjPoint}, {{100, 160}, htLHandle}, {{190, 220}, htBHandle},
        {{280, 160}, htRHandle},  {{190, 100}, htTHandle},  {{150, 130}, htObjArea},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(d->HitTest(c.pt, objpt, offs, rgn)) << c.pt.X;
        EXPECT_EQ(rgn, c.rgn) << c.pt.X << "," << c.pt.Y;
    }
    EXPECT_FALSE(d->HitTest({50, 50}, objpt, offs, rgn));

    int32_t hit = 0;
    EXPECT_EQ(d->GetObjectAt({150, 130}, {}, false, true, hit), d.get());
    // With bSelected set, only a selected object is found, so the same point that just hit the
    // floor now gives nothing.
    EXPECT_EQ(d->GetObjectAt({150, 130}, {}, true, true, hit), nullptr) << "not selected";
    d->SetSelected(true);
    EXPECT_EQ(d->GetObjectAt({105, 105}, {}, true, true, hit), d.get());
    EXPECT_EQ(hit, 1);
}

TEST_F(Dancefloor, DesignerCopyIsAGroupOfSegmentObjects)
{
    auto d = floor(2, 1);
    auto copy = d->CreateTableEditorCopy();
    auto* g = dynamic_cast<TQV_ObjectGroup*>(copy.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->FRect, d->FRect);
    ASSERT_EQ(g->GetChildCount(), 2);
    auto* s = dynamic_cast<TQV_SegmentObject*>(g->GetChild(1));
    ASSERT_NE(s, nullptr);
    // The segment's place is relative to the group, which carries the floor's own rectangle: the
    // second tile starts at 60, not at 160.
    EXPECT_EQ(s->FRect, R(60, 0, 60, 60));
    EXPECT_EQ(s->FSegmenttype, ts_CS);
}
