// Picture and text objects: sizing from the picture, mirroring, copies, names that
// would leave the images folders, measured texts and their XML.

#include "groupfixture.h"

#include "model/objxml.h"
#include "model/pictures.h"
#include "model/segobjects.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace qv;
using namespace qv::Testing;

namespace {

// Gives each test a scratch data folder with one picture in it and an empty picture map, and puts
// the environment back afterwards.
class Pictures : public GroupFixture {
protected:
    void SetUp() override
    {
        GroupFixture::SetUp();
        // A null pointer must not reach the std::string, hence the test. The text is copied
        // because the setenv below may invalidate the pointer that getenv returned.
        if (const char* d = std::getenv("QV_DATA_DIR"))
            oldData = d;
        data = ::testing::TempDir() + "pictures_data";
        std::filesystem::create_directories(data + "/images/objects");
        // Set before GetImagePath is called, so that the path in plant lies in the scratch folder.
        setenv("QV_DATA_DIR", data.c_str(), 1);
        plant = GetImagePath("plant.png", "objects");
        // The file has to exist, but its content is no real picture. The size of 120 by 80 comes
        // from registering the path with the recording factory.
        std::ofstream(plant) << "x";
        factory->RegisterImage(plant, 120, 80);
        // Pictures that an earlier test left in the map must not answer for this test's files.
        GlobalImageMap.Clear();
        MissingImage = factory->CreateBitmap(16, 16, PixelFormat32bppARGB);
    }
    void TearDown() override
    {
        // The global image holders let go of their bitmaps before the base fixture is torn down,
        // in the reverse order of SetUp.
        MissingImage.reset();
        GlobalImageMap.Clear();
        setenv("QV_DATA_DIR", oldData.c_str(), 1);
        GroupFixture::TearDown();
    }
    std::string xmlOf(TQV_Object& o)
    {
        std::ostringstream out;
        o.WriteXML(out);
        return out.str();
    }
    // Returns null unless the text holds exactly one top-level object, so callers check the result
    // or the cast before using it. The caller owns the object. A parse failure is reported with
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<TQV_Object> readOne(const std::string& xml)
    {
        TQV_ObjectReader r;
        EXPECT_TRUE(r.ReadText(xml)) << xml;
        auto roots = r.TakeRoots();
        return roots.size() == 1 ? std::move(roots[0]) : nullptr;
    }
    // Wraps the fragment in a declaration and a root element, because xmllint wants a whole
    // document. Exit code 0 means well formed; error output is joined to the normal output so that
    // a failure shows it.
    void lint(const std::string& xml)
    {
        const std::string file = ::testing::TempDir() + "picture.xml";
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // xmllint opens the file.
        std::ofstream(file) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<qv-objects>\n" << xml << "</qv-objects>\n";
        std::string out;
        EXPECT_EQ(RunCommand("xmllint --noout " + file + " 2>&1", out), 0) << out;
    }
    std::string oldData, data, plant;
};

} // namespace

TEST_F(Pictures, SizeFromThePictureAndPlaceholderWhenMissing)
{
    // Zero width and height take the picture's own size. The missing picture further down has none
    // to take and keeps the 50 by 40 it was given.
    TQV_ImageObject p(10, 20, 0, 0, "plant.png");
    EXPECT_EQ(p.GetWidth(), 120);
    EXPECT_EQ(p.GetHeight(), 80);
    TQV_ImageObject q(0, 0, 0, 0, "plant.png");
    EXPECT_EQ(q.FImage, p.FImage) << "one file, one image for all";

    TQV_ImageObject missing(0, 0, 50, 40, "nothere.png");
    EXPECT_EQ(missing.GetWidth(), 50);
    missing.DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
    auto draws = cvs->Find("DrawImage");
    ASSERT_EQ(draws.size(), 1u);
    // The first four arguments are the target rectangle: the 16 by 16 placeholder is stretched
    // over the object's 50 by 40.
    EXPECT_EQ(std::vector<float>(draws[0].Args.begin(), draws[0].Args.begin() + 4),
              (std::vector<float>{0, 0, 50, 40}));
}

TEST_F(Pictures, NamesOutsideTheImagesFoldersAreRefusedAndKept)
{
    // Climbing, absolute and backslash names resolve to an empty path and do not load. The name is
    // still written back as it was read, so saving a plan does not lose it.
    for (const char* name : {"../../etc/passwd", "/etc/hosts", "..\\secret.png"}) {
        const std::string xml = std::string("<picture left=\"1\" top=\"2\" width=\"30\" height=\"40\" filename=\"") +
                                name + "\"/>";
        auto obj = readOne(xml);
        auto* p = dynamic_cast<TQV_ImageObject*>(obj.get());
        ASSERT_NE(p, nullptr) << name;
        EXPECT_EQ(p->ResolvedImagePath(), "") << name;
        EXPECT_FALSE(p->LoadImage());
        EXPECT_NE(xmlOf(*p).find(std::string("filename=\"") + name + "\""), std::string::npos) << name;
    }
    // With its dots resolved this name would lead back to plant.png, which exists, yet it does not
    // load. The plain name after it shows that the file itself can be loaded.
    auto obj = readOne("<picture left=\"0\" top=\"0\" width=\"0\" height=\"0\" filename=\"sub\\..\\plant.png\"/>");
    EXPECT_FALSE(static_cast<TQV_ImageObject*>(obj.get())->LoadImage());
    obj = readOne("<picture left=\"0\" top=\"0\" width=\"0\" height=\"0\" filename=\"plant.png\"/>");
    auto* p = static_cast<TQV_ImageObject*>(obj.get());
    EXPECT_TRUE(p->LoadImage());
    EXPECT_EQ(p->GetWidth(), 120);
}

TEST_F(Pictures, MirrorByDraggingPastTheEdgePersists)
{
    TQV_ImageObject p(100, 100, 0, 0, "plant.png");
    p.PrepareEditTransform();
    // Stands for dragging the right edge 40 past the left one. ApplyEditTransform turns the
    // negative sign into a flipped mirror flag and leaves the width at 40; the height was not
    // touched, so MirrorY stays false.
    p.FRect.Width = -40;
    p.ApplyEditTransform();
    EXPECT_TRUE(p.GetMirrorX());
    EXPECT_FALSE(p.GetMirrorY());
    EXPECT_EQ(p.GetWidth(), 40);

    p.DrawGPObject(cvs, 0, 0, {}, dsScreenRender, nullptr);
    auto draws = cvs->Find("DrawImage");
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_GE(draws[0].Args.size(), 8u);
    EXPECT_FLOAT_EQ(draws[0].Args[4], 120) << "source starts at the right edge";
    EXPECT_FLOAT_EQ(draws[0].Args[6], -120);

    const std::string xml = xmlOf(p);
    lint(xml);
    auto back = readOne(xml);
    auto* b = dynamic_cast<TQV_ImageObject*>(back.get());
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(b->GetMirrorX());
    EXPECT_FALSE(b->GetMirrorY());

    // The flag is toggled, not set, so the same drag again clears it. A cleared flag writes no
    // attribute.
    p.PrepareEditTransform();
    p.FRect.Width = -40;
    p.ApplyEditTransform();
    EXPECT_FALSE(p.GetMirrorX()) << "a second drag mirrors it back";
    EXPECT_EQ(xmlOf(p).find("mirror-x"), std::string::npos);
}

TEST_F(Pictures, AnglesTurnOnceAndCopiesLeaveTheSourceAlone)
{
    TQV_ImageObject p(0, 0, 0, 0, "plant.png");
    // Angles wrap into one full turn: -30 + 360 = 330 and 400 - 360 = 40.
    p.SetAngle(-30);
    EXPECT_EQ(p.GetAngle(), 330);
    p.SetAngle(400);
    EXPECT_EQ(p.GetAngle(), 40);
    // The box around a 120 by 80 picture turned by 40 degrees is about 143 wide; the width must
    // stay 120, or it would grow with each update.
    p.UpdateObject();
    EXPECT_EQ(p.GetWidth(), 120) << "the turn is not added to the size";

    const std::string before = xmlOf(p);
    auto copy = p.CreateCopy(false, false);
    EXPECT_EQ(xmlOf(p), before);
    auto* c = static_cast<TQV_ImageObject*>(copy.get());
    EXPECT_EQ(c->GetAngle(), 40);
    EXPECT_NE(c->GetUniqueID(), p.GetUniqueID());
    // One corner is sent through both matrices; the tolerance leaves room for float rounding.
    const TQVPointF a = p.GetMatrix()->TransformPoint({0, 0});
    const TQVPointF b = c->GetMatrix()->TransformPoint({0, 0});
    EXPECT_NEAR(a.X, b.X, 1e-3) << "the copy is turned once, like its source";
    EXPECT_NEAR(a.Y, b.Y, 1e-3);

    auto seg = p.CreateTableEditorCopy();
    auto* s = dynamic_cast<TQV_SegmentObject*>(seg.get());
    ASSERT_NE(s, nullptr);
    // The table editor gets a segment object instead of a picture, and it carries the full
    // resolved path, not the short name.
    EXPECT_EQ(s->FCustomImageName, plant);
}

TEST_F(Pictures, PictureHitTest)
{
    // The picture covers 100,100 to 220,180. The first point lies 6 outside the top left corner,
    // the second halfway down the right edge, the third inside.
    TQV_ImageObject p(100, 100, 0, 0, "plant.png");
    TQVPointF objpt, offs;
    THitTestRegion h{};
    ASSERT_TRUE(p.HitTest({94, 94}, objpt, offs, h));
    EXPECT_EQ(h, htLTRotHandle);
    ASSERT_TRUE(p.HitTest({220, 140}, objpt, offs, h));
    EXPECT_EQ(h, htRHandle);
    ASSERT_TRUE(p.HitTest({150, 150}, objpt, offs, h));
    EXPECT_EQ(h, htObjArea);
    EXPECT_FALSE(p.HitTest({300, 300}, objpt, offs, h));
}

TEST_F(Pictures, TextMeasuresAndKeepsLinesAlignmentAndUnderline)
{
    // The blanks around B are dropped, and the line break is written as a br element and read back
    // as CR LF.
    TQV_TextObject t(5, 6, "A\r\n  B  ", "Arial", 12, 1 | 4, 0xFF00FF00, 2);
    const int32_t w = t.GetWidth();
    EXPECT_GT(w, 1);
    t.UpdateObject();

    const std::string xml = [&] {
        std::ostringstream out;
        t.WriteXML(out);
        return out.str();
    }();
    EXPECT_NE(xml.find(">A<br/>B</text>\n"), std::string::npos) << xml;
    EXPECT_NE(xml.find("align=\"center\""), std::string::npos);
    lint(xml);
    auto back = readOne(xml);
    auto* b = dynamic_cast<TQV_TextObject*>(back.get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetText(), "A\r\nB");
    EXPECT_EQ(b->GetFontStyle(), 1 | 4) << "underline survives";
    EXPECT_EQ(b->GetAlignment(), 2);
    EXPECT_EQ(b->GetFontColor(), 0xFF00FF00u);

    // Alignment words are case-sensitive: "Center" falls back to 0. A missing colour reads as
    // opaque black, while a given one keeps its alpha, here 80.
    struct Case {
        const char* attrs;
        int32_t align;
        TQVColor color;
    } const cases[] = {
        {"align=\"Center\"", 0, 0xFF000000},
        {"align=\"right\" font-color=\"#80102030\"", 1, 0x80102030},
    };
    for (const auto& c : cases) {
        auto o = readOne(std::string("<text left=\"0\" top=\"0\" width=\"1\" height=\"1\" font-family=\"Arial\" "
                                     "font-size=\"10\" ") +
                         c.attrs + ">x</text>");
        auto* tx = dynamic_cast<TQV_TextObject*>(o.get());
        ASSERT_NE(tx, nullptr);
        EXPECT_EQ(tx->GetAlignment(), c.align) << c.attrs;
        EXPECT_EQ(tx->GetFontColor(), c.color) << c.attrs;
    }

    // An empty text measures 1 wide, not 0.
    TQV_TextObject empty(0, 0, "", "Arial", 10, 0, 0xFF000000, 0);
    EXPECT_EQ(empty.GetWidth(), 1);

    // A normal copy keeps the turn and the position; the copy for the table editor starts
    // unturned.
    t.SetAngle(30);
    auto copy = t.CreateCopy(false, false);
    EXPECT_EQ(copy->GetAngle(), 30);
    EXPECT_EQ(copy->FRect.X, 5);
    EXPECT_NE(copy->GetUniqueID(), t.GetUniqueID());
    EXPECT_EQ(t.CreateTableEditorCopy()->GetAngle(), 0);
}
