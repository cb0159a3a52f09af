/*
 * Checks how areas, page breaks, vertical spaces and regions turn their attributes into geometry
 * and child areas. Each test hangs its objects under the rig's root, applies attributes as name
 * and value pairs, sets the current position in the context where it matters, and calls
 * CreateAreas. The results are read from the area passed in or, for a page break, from the return
 * value. Lengths such as "10pt" arrive as thousandths of a point, here 10000.
 */
#include "layout/foregions.h"

#include <gtest/gtest.h>

#include <memory>

#include "layout/fieldarea.h"
#include "layout/pagearea.h"
#include "layout/paraarea.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// Keeps the pairs in the order given and copies nothing but name and value, so a test can state
// its attributes inline.
TUWArgStringList List(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
    TUWArgStringList list;
    for (const auto& [name, value] : pairs) list.Add(uwstring(name), uwstring(value));
    return list;
}

// A context with a renderer and an A4 page.
struct Rig {
    // Runs after the member initialisers below, so root has already been built with the context
    // when renderer and page are filled in. The page measures 595.276 by 841.890 pt.
    Rig() {
        doc.renderer = &renderer;
        page = new TPRTPageArea(&doc);
        page->width = 595276;
        page->height = 841890;
        doc.currentPage = page;
    }
    // The page and the root go first, in the body, while the context, renderer and log they were
    // built on still exist; the members are destroyed only afterwards.
    ~Rig() {
        page->Release();
        root->Release();
    }
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    TPRTPageArea* page = nullptr;
    // Parent of the objects under test, which are given no context of their own. Objects made with
    // new under it are left to the release of root.
    TPRTFOObj* root = new TPRTFOObj(nullptr, &doc);
};

// The container spans 50000 to 450000 across and 60000 to 560000 down. Absolute boxes run from
// their offset to the page edge, so 595276 - 10000 wide. Relative ones run from the current
// position to the container's edge, so 450000 - 72000 = 378000 wide. "RA" with zero offsets covers
// the container exactly.
TEST(FOArea, PositionModesPlaceAndSizeTheBox) {
    Rig rig;
    auto* container = new TPRTAreaArea(nullptr, &rig.doc);
    container->left = 50000, container->top = 60000, container->width = 400000, container->height = 500000;

    const struct {
        const char16_t* position;
        int32_t left, top, width, height;
    } cases[] = {
        {u"A", 10000, 20000, 595276 - 10000, 841890 - 20000},
        // Relative to the current position (72000, 300000), filling the container.
        {u"R", 72000, 300000, 450000 - 72000, 560000 - 300000},
        {u"RA", 50000, 60000, 400000, 500000},
        // Lower case is no keyword: the default "A" stays.
        {u"ra", 10000, 20000, 595276 - 10000, 841890 - 20000},
    };
    for (const auto& c : cases) {
        // Set again for each case, so that no case depends on where the one before left the
        // position.
        rig.doc.horizontalPosition = 72000;
        rig.doc.verticalPosition = 300000;
        TPRTFOArea object(rig.root);
        // Only the page-based cases get offsets other than zero; the others then show their origin
        // alone.
        const bool absolute = uwstring(c.position) == u"A" || uwstring(c.position) == u"ra";
        object.ApplyAttributes(List({{u"position", c.position},
                                     {u"left", absolute ? u"10pt" : u"0pt"},
                                     {u"top", absolute ? u"20pt" : u"0pt"}}));
        // A child of the container, which is why only the container is released after the loop.
        auto* area = new TPRTAreaArea(container, &rig.doc);
        object.CreateAreas(area);
        EXPECT_EQ(area->left, c.left) << uwstring(c.position).ToUTF8();
        EXPECT_EQ(area->top, c.top) << uwstring(c.position).ToUTF8();
        EXPECT_EQ(area->width, c.width) << uwstring(c.position).ToUTF8();
        EXPECT_EQ(area->height, c.height) << uwstring(c.position).ToUTF8();
    }
    container->Release();
}

// The flag is 1 when there is an image and the printing value is anything tested other than
// "TRUE", even "0" or "Suppress". Without an image it stays 0: "None" with "view-only" gives 0,
// where a named image gives 1. "None" counts as no image, just like an empty name.
TEST(FOArea, BackgroundImageRecordAndPrinting) {
    Rig rig;
    const struct {
        const char16_t* image;
        const char16_t* printing;
        const char* name;
        int32_t flag;
    } cases[] = {{u"logo.png", u"view-only", "logo.png", 1}, {u"logo.png", u"Suppress", "logo.png", 1},
                 {u"logo.png", u"0", "logo.png", 1},         {u"logo.png", u"TRUE", "logo.png", 0},
                 {u"None", u"view-only", "", 0},             {u"", u"FALSE", "", 0}};
    for (const auto& c : cases) {
        TPRTFOArea object(rig.root);
        object.ApplyAttributes(List({{u"background-image", c.image},
                                     {u"background-printing", c.printing},
                                     {u"background-scale", u"50%"},
                                     {u"partition", u"logos"}}));
        EXPECT_EQ(object.backgroundImage.imageName.ToUTF8(), c.name);
        EXPECT_EQ(object.backgroundImage.flag, c.flag) << uwstring(c.printing).ToUTF8();
        // Scale and partition matter only together with an image name, so they are not checked for
        // the cases without one.
        if (*c.name) {
            EXPECT_EQ(object.backgroundImage.scale, 50);
            EXPECT_EQ(object.backgroundImage.partition.ToUTF8(), "logos");
        }
    }
}

// The paragraph and the field are plain objects with just their kind set, so the kind, not the
// class, must decide which area is made. The areas come in the order of the children, and the
// paragraph's margin is carried over to its area.
TEST(FOArea, ChildrenGetAreasByKind) {
    Rig rig;
    auto* object = new TPRTFOArea(rig.root);
    object->ApplyAttributes(List({{u"width", u"100pt"}, {u"height", u"50pt"}}));
    auto* para = new TPRTFOObj(object);
    para->kind = kFOParagraph;
    para->margins.left = 3000;
    auto* space = new TPRTFOVertSpace(object);
    space->ApplyAttributes(List({{u"height", u"12pt"}}));
    auto* field = new TPRTFOObj(object);
    field->kind = kFOField;
    auto* area = new TPRTAreaArea(nullptr, &rig.doc);
    object->CreateAreas(area);
    const std::vector<TPRTArea*> children = area->Children();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0]->kind, kAreaParagraph);
    EXPECT_EQ(children[0]->margins.left, 3000);
    EXPECT_EQ(children[1]->kind, kAreaVertSpace);
    EXPECT_EQ(children[1]->height, 12000);
    EXPECT_EQ(children[2]->kind, kAreaField);
    EXPECT_EQ(area->width, 100000);
    EXPECT_EQ(area->height, 50000);
    area->Release();

    // The copy brings its own children and keeps the default absolute mode, as no position was
    // given. It is released separately from the original.
    TPRTFOObj* copy = object->Clone();
    EXPECT_EQ(static_cast<TPRTFOArea*>(copy)->positionMode, kPosAbsolute);
    EXPECT_EQ(copy->Children().size(), 3u);
    copy->Release();
}

// A result of 1 asks for a break and 0 does not. For "S", 3cm is 85039 units: with exactly that
// much left below the position the content still fits, and with 85038 it does not. For "A" the
// position itself, 100000, is still allowed and 100001 is past it.
TEST(FOPageBreak, BreaksByModeAndRoom) {
    Rig rig;
    const int32_t pageHeight = 841890;
    const struct {
        const char16_t* position;
        const char16_t* space;
        int32_t y;
        int32_t expected;
    } cases[] = {
        {nullptr, nullptr, 0, 1},                             // no attributes: always
        {u"S", u"3cm", pageHeight - 85039, 0},                // exactly the space left
        {u"S", u"3cm", pageHeight - 85038, 1},                // one unit less
        {u"A", u"100pt", 100000, 0},                          // not past the position
        {u"A", u"100pt", 100001, 1},
        {u"s", u"3cm", pageHeight - 10, 1},                   // lower case is a plain break
    };
    for (const auto& c : cases) {
        TPRTFOPageBreak object(rig.root);
        // A null position leaves the attributes out altogether, which tests the state after
        // construction.
        if (c.position) object.ApplyAttributes(List({{u"position", c.position}, {u"space", c.space}}));
        rig.doc.verticalPosition = c.y;
        // A page break puts nothing into an area, so null is passed for it.
        EXPECT_EQ(object.CreateAreas(nullptr), c.expected) << (c.position ? uwstring(c.position).ToUTF8() : "");
    }
    EXPECT_EQ(TPRTFOPageBreak(rig.root).height, 0);
}

// Attribute names match in any case, but values do not have to be known: "x" is accepted with
// kAttrOk and leaves the mode as it was. Only an unknown name is reported. The space is stored as
// the object's height.
TEST(FOPageBreak, ReportAttributes) {
    Rig rig;
    TPRTFOPageBreak object(rig.root);
    EXPECT_EQ(object.SetAttribute(u"SPACE", u"3cm"), kAttrOk);
    EXPECT_EQ(object.height, 85039);
    EXPECT_EQ(object.SetAttribute(u"Position", u"S"), kAttrOk);
    EXPECT_EQ(object.breakMode, kBreakForSpace);
    EXPECT_EQ(object.SetAttribute(u"position", u"x"), kAttrOk);
    EXPECT_EQ(object.breakMode, kBreakForSpace);
    EXPECT_EQ(object.SetAttribute(u"COLOR", u"red"), kAttrUnknown);
}

// Both a missing position and the lower case "r" end in the relative mode. The gap of 20000 must
// reach the area in each mode.
TEST(FOVertSpace, GapAndMode) {
    Rig rig;
    const struct {
        const char16_t* position;
        int32_t mode;
    } cases[] = {{nullptr, kPosRelative}, {u"A", kPosAbsolute}, {u"RA", kPosRelativeToArea}, {u"r", kPosRelative}};
    for (const auto& c : cases) {
        TPRTFOVertSpace object(rig.root);
        TUWArgStringList list = List({{u"height", u"20pt"}});
        if (c.position) list.Add(uwstring(u"position"), uwstring(c.position));
        object.ApplyAttributes(list);
        TPRTVertSpace area(nullptr, &rig.doc);
        object.CreateAreas(&area);
        EXPECT_EQ(area.mode, c.mode);
        EXPECT_EQ(area.height, 20000) << "a vertical space without position still has its gap";
    }
}

// A region makes areas of their own for the paragraph and the table row but not for the vertical
// space, so three objects give two children. This differs from TPRTFOArea, where a vertical space
// does get its own child area.
TEST(FORegion, ParagraphsFieldsAndRowsGetTheirOwnAreas) {
    Rig rig;
    auto* region = new TPRTFORegion(rig.root);
    auto* para = new TPRTFOObj(region);
    para->kind = kFOParagraph;
    auto* row = new TPRTFOObj(region);
    row->kind = kFOTableRow;
    auto* plain = new TPRTFOVertSpace(region);
    (void)plain;
    TPRTRegionArea area(nullptr, &rig.doc, 0, 0, 400000, 100000);
    region->CreateAreas(&area);
    const std::vector<TPRTArea*> children = area.Children();
    ASSERT_EQ(children.size(), 2u) << "a vertical space builds straight into the region";
    EXPECT_EQ(children[0]->kind, kAreaParagraph);
    EXPECT_EQ(children[1]->kind, kAreaTableRow);
}

}  // namespace
