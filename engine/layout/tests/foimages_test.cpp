/*
 * Checks how image, SVG and text-at objects read their attributes and then size or place areas in
 * CreateAreas. Lengths are held in thousandths of a point, so 200pt reads as 200000. The image
 * tests look up bitmaps that the fixture puts into the shared image manager and clears again
 * afterwards. An image adds a child to the area it is given, while SVG and text-at objects fill in
 * the given area itself.
 */
#include "layout/foimages.h"

#include <gtest/gtest.h>

#include <memory>

#include "api/errorstate.h"
#include "graphics/imagemanager.h"
#include "layout/foregions.h"
#include "layout/grouparea.h"
#include "layout/pagearea.h"
#include "layout/paraarea.h"
#include "layout/svgarea.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

TUWArgStringList List(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
    TUWArgStringList list;
    for (const auto& [name, value] : pairs) list.Add(uwstring(name), uwstring(value));
    return list;
}

// An uncompressed 24-bit bitmap of the given size, grey.
std::string Bitmap(int32_t w, int32_t h) {
    // Bitmap rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and takes
    // (15 + 3) / 4 * 4 = 16.
    const int32_t row = (w * 3 + 3) / 4 * 4;
    // The pixels follow a file header of 14 bytes and an info header of 40, hence 54.
    const int32_t size = 54 + row * h;
    // Filling everything with one byte value makes the pixels grey at once, so only the headers
    // are left to write.
    std::string b(static_cast<size_t>(size), '\x80');
    // The format stores numbers with the low byte first: 400 is 0x190 and becomes 90 01 00 00.
    auto put32 = [&](int at, int32_t v) {
        for (int i = 0; i < 4; ++i) b[static_cast<size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [&](int at, int32_t v) {
        b[static_cast<size_t>(at)] = static_cast<char>(v & 0xFF);
        b[static_cast<size_t>(at + 1)] = static_cast<char>((v >> 8) & 0xFF);
    };
    b[0] = 'B', b[1] = 'M';
    // File size, reserved field, offset of the pixels, info header size, width and height. A
    // positive height means that rows run from the bottom up.
    put32(2, size), put32(6, 0), put32(10, 54), put32(14, 40), put32(18, w), put32(22, h);
    // One plane, 24 bits per pixel, no compression, the size of the pixel data, and 2835 pixels
    // per metre, which is 72 per inch.
    put16(26, 1), put16(28, 24), put32(30, 0), put32(34, row * h), put32(38, 2835), put32(42, 2835);
    put32(46, 0), put32(50, 0);
    return b;
}

// Initialising root uses the address of doc, so doc must stay declared before it. The destructor
// body releases the tree while the document and renderer still exist.
struct Rig {
    Rig() { doc.renderer = &renderer; }
    ~Rig() { root->Release(); }
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    TPRTFOObj* root = new TPRTFOObj(nullptr, &doc);
};

class FOImage : public ::testing::Test {
protected:
    // Both partitions hold the same name with different proportions, 4 to 3 against a square, so
    // the computed height tells which of the two was found.
    void SetUp() override {
        ImageManager().AddImageData(u"system", u"", u"pic400.bmp", u"LYT", Bitmap(400, 300));
        ImageManager().AddImageData(u"logos", u"", u"pic400.bmp", u"LYT", Bitmap(100, 100));
    }
    // The manager is shared by the whole program, and images left in it would reach later tests.
    void TearDown() override { ImageManager().Clear(); }
};

TEST_F(FOImage, HeightFollowsTheImageProportion) {
    Rig rig;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(LookUpImageSize(u"system", u"", u"pic400.bmp", w, h));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);

    // The width of 200000 is scaled by the image's proportion: 200000 * 300 / 400 = 150000, or
    // 200000 for the square. A missing image offers no proportion and gives 0, unless a height is
    // stated, which is used as it is.
    const struct {
        const char16_t* partition;
        const char16_t* name;
        const char16_t* height;
        int32_t expected;
    } cases[] = {{nullptr, u"pic400.bmp", nullptr, 150000},   // no partition: "system"
                 {u"logos", u"pic400.bmp", nullptr, 200000},  // the other partition's square
                 {nullptr, u"missing.bmp", nullptr, 0},
                 {nullptr, u"missing.bmp", u"30pt", 30000}};
    for (const auto& c : cases) {
        auto* image = new TPRTFOImage(rig.root);
        TUWArgStringList list = List({{u"width", u"200pt"}, {u"href", c.name}});
        if (c.partition) list.Add(uwstring(u"partition"), uwstring(c.partition));
        if (c.height) list.Add(uwstring(u"height"), uwstring(c.height));
        image->ApplyAttributes(list);
        TPRTParagraphArea parent(nullptr, &rig.doc);
        // Twice the stated width, so a result of 200000 shows that the object's own width wins
        // over the parent's.
        parent.width = 400000;
        image->CreateAreas(&parent);
        ASSERT_EQ(parent.ChildCount(), 1);
        auto* area = static_cast<TPRTImageArea*>(parent.Children()[0]);
        EXPECT_EQ(area->kind, kAreaImage);
        EXPECT_EQ(area->width, 200000);
        EXPECT_EQ(area->height, c.expected) << uwstring(c.name).ToUTF8();
        EXPECT_EQ(area->partition.ToUTF8(), c.partition ? "logos" : "system");
    }
}

TEST_F(FOImage, WidthFromTheParentAndMargins) {
    Rig rig;
    auto* image = new TPRTFOImage(rig.root);
    image->ApplyAttributes(List({{u"href", u"pic400.bmp"}, {u"margin-left", u"10pt"}, {u"margin-right", u"10pt"}}));
    TPRTParagraphArea parent(nullptr, &rig.doc);
    parent.width = 220000;
    image->CreateAreas(&parent);
    auto* area = static_cast<TPRTImageArea*>(parent.Children()[0]);
    // With no width given, the image fills the parent less its margins: 220000 - 10000 - 10000.
    // The height follows at three quarters of that.
    EXPECT_EQ(area->width, 200000);
    EXPECT_EQ(area->height, 150000);
}

TEST(FOImageAttributes, ReportAttributes) {
    Rig rig;
    // Declared after the rig, so it is destroyed before the root it hangs on.
    TPRTFOImage image(rig.root);
    const struct {
        const char16_t* name;
        const char16_t* value;
        int32_t code;
        int32_t compression;
    } cases[] = {{u"COMPRESSION", u"deflate", kAttrOk, 1},  {u"PDF_IMGCOMPRESSION", u"none", kAttrOk, 0},
                 {u"imgcompression", u"Default", kAttrOk, 2}, {u"COMPRESSION", u"TRUE", kAttrOk, 1},
                 {u"COMPRESSION", u"LZW", kAttrBadValue, 1}};
    // All rows go to the same image, so their order matters: LZW is refused and leaves the 1 set
    // by the row before it.
    for (const auto& c : cases) {
        EXPECT_EQ(image.SetAttribute(c.name, c.value), c.code) << uwstring(c.value).ToUTF8();
        EXPECT_EQ(image.compression, c.compression) << uwstring(c.value).ToUTF8();
    }
    EXPECT_EQ(image.SetAttribute(u"jpegquality", u"75"), kAttrOk);
    EXPECT_EQ(image.quality, 75);
    // A second name for href, matched in any letter case.
    EXPECT_EQ(image.SetAttribute(u"image_name", u"a.jpg"), kAttrOk);
    EXPECT_EQ(image.href.ToUTF8(), "a.jpg");
    EXPECT_EQ(image.SetAttribute(u"NOSUCH", u"1"), kAttrUnknown);
    TPRTFOObj* copy = image.Clone();
    EXPECT_EQ(static_cast<TPRTFOImage*>(copy)->quality, 75);
    copy->Release();
}

// The height is the width times the view box's height over its width: 200000 * 100 / 200 = 100000.
// Spaces and commas both separate the numbers. A stated height wins over the view box.
TEST(FOSVGImage, SizeFromViewBoxAndOneMessage) {
    Rig rig;
    const struct {
        const char16_t* height;
        const char16_t* viewBox;
        int32_t expected;
    } cases[] = {{nullptr, u"0 0 200 100", 100000},
                 {nullptr, u"0,0,200,50", 50000},
                 {nullptr, nullptr, 0},            // no proportion: 0, never NaN
                 {nullptr, u"0 0 0 0", 0},
                 {u"40pt", u"0 0 200 100", 40000}};
    for (const auto& c : cases) {
        // The error state outlasts a case, so a message from the previous one would hide a missing
        // report.
        ClearErrorState();
        auto* svg = new TPRTFOSVGImage(rig.root);
        TUWArgStringList list = List({{u"width", u"200pt"}});
        if (c.height) list.Add(uwstring(u"height"), uwstring(c.height));
        if (c.viewBox) list.Add(uwstring(u"viewBox"), uwstring(c.viewBox));
        svg->ApplyAttributes(list);
        // Already settled when the attributes are applied, before areas are made.
        EXPECT_EQ(svg->height, c.expected);
        // One reader message, reported when the areas are made.
        svg->drawing->StartElement(u"g", List({{u"transform", u"scale()"}}));
        svg->drawing->EndElement(u"g");
        TPRTSVGArea area(nullptr, &rig.doc);
        svg->CreateAreas(&area);
        EXPECT_EQ(area.height, c.expected);
        EXPECT_EQ(area.width, 200000);
        // The scale() without arguments is noted by the drawing while it reads the element, and
        // surfaces as an error from CreateAreas.
        EXPECT_EQ(GetErrorCode(), 451);
        EXPECT_EQ(Utf8(GetErrorMessage()), "SVG error: parse_scale: Invalid number of arguments");
        // A copy shares the drawing, which has said its message already.
        TPRTFOObj* copy = svg->Clone();
        EXPECT_EQ(static_cast<TPRTFOSVGImage*>(copy)->drawing, svg->drawing);
        // Cleared so that an error seen afterwards could only come from the copy.
        ClearErrorState();
        TPRTSVGArea second(nullptr, &rig.doc);
        copy->CreateAreas(&second);
        EXPECT_EQ(GetErrorCode(), 0);
        copy->Release();
    }
}

// Orientation is a word in any letter case or a plain number of degrees. Position R or RA adds the
// document's current position, so 100000 + 10000 = 110000. The lower-case ra is not matched and
// leaves the coordinates absolute.
TEST(FOTextAt, PositionRotationAndChildren) {
    Rig rig;
    const struct {
        const char16_t* orientation;
        const char16_t* position;
        int32_t degrees;
        int32_t left, top;
    } cases[] = {{u"vertical", nullptr, 90, 10000, 20000},
                 {u"45", u"R", 45, 110000, 220000},
                 {u"top-down", u"RA", 270, 110000, 220000},
                 {u"Bottom-Up", u"ra", 90, 10000, 20000}};
    for (const auto& c : cases) {
        // Set anew for each case, as the relative positions are counted from here.
        rig.doc.horizontalPosition = 100000;
        rig.doc.verticalPosition = 200000;
        TPRTFOTextAt object(rig.root);
        TUWArgStringList list = List({{u"xpos", u"10pt"}, {u"ypos", u"20pt"}, {u"orientation", c.orientation}});
        if (c.position) list.Add(uwstring(u"position"), uwstring(c.position));
        object.ApplyAttributes(list);
        TPRTAreaArea area(nullptr, &rig.doc);
        object.CreateAreas(&area);
        EXPECT_EQ(area.orientation, c.degrees) << uwstring(c.orientation).ToUTF8();
        EXPECT_EQ(area.left, c.left) << uwstring(c.orientation).ToUTF8();
        EXPECT_EQ(area.top, c.top) << uwstring(c.orientation).ToUTF8();
    }
    // Coordinates are read from an attribute list only; setting one by name is refused.
    EXPECT_EQ(TPRTFOTextAt(rig.root).SetAttribute(u"xpos", u"1"), kAttrUnknown);
}

// The leading group gets a paragraph area although it isn't a paragraph, and the real paragraph
// gets a second one. The image opens no area of its own, so three children give two areas.
TEST(FOTextAt, FirstChildOfAnotherKindGetsItsOwnArea) {
    Rig rig;
    auto* object = new TPRTFOTextAt(rig.root);
    auto* group = new TPRTFOObj(object);
    group->kind = kFOGroup;
    auto* para = new TPRTFOObj(object);
    para->kind = kFOParagraph;
    para->breakControl.values[0] = 3;
    auto* image = new TPRTFOObj(object);
    image->kind = kFOImage;
    TPRTAreaArea area(nullptr, &rig.doc);
    object->CreateAreas(&area);
    const std::vector<TPRTArea*> children = area.Children();
    ASSERT_EQ(children.size(), 2u) << "the image flows into the paragraph before it";
    EXPECT_EQ(children[0]->kind, kAreaParagraph);
    EXPECT_EQ(children[1]->kind, kAreaParagraph);
    // The text-at object takes over the value from its paragraph child.
    EXPECT_EQ(object->breakControl.values[0], 3);
    // Gives up the root's reference. The dying object empties its slot in the root, so the rig's
    // own release doesn't reach it again.
    object->Release();
}

}  // namespace
