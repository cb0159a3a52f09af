/*
 * Runs page masters and the page-level formatting objects (page format, page function, page
 * control) against a fake context and checks what they produce. A master is shaped by its defaults
 * or by ApplyPageSetup, and CreateAreas then copies its boxes onto a page area and sets the page
 * format on the driver. Attribute tests rely on the result code, 0 for accepted and 440 for
 * refused. Page functions are checked through the text of the lines they add to a paragraph. Sizes
 * are in thousandths of a point.
 */
#include "layout/pagemaster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "layout/fieldarea.h"
#include "layout/foregions.h"
#include "layout/linearea.h"
#include "layout/pagearea.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// The driver keeps a pointer to the log and the context one to the renderer. Members are destroyed
// in reverse order, so the log has to be declared first and the context last. The pointers hold
// only as long as the Rig stays where it was built.
struct Rig {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    Rig() { doc.renderer = &renderer; }
    bool Logged(const std::string& line) const { return std::find(log.begin(), log.end(), line) != log.end(); }
};

// The last two values are extents, not the right and bottom edges.
struct Box {
    int32_t left, top, width, height;
};

// Works for areas and formatting objects alike, since both have the four fields. A failed ASSERT
// leaves only this helper, so the calling test goes on after a null box.
template <class T>
void ExpectBox(const T* a, Box b, const char* what) {
    ASSERT_NE(a, nullptr) << what;
    EXPECT_EQ(a->left, b.left) << what;
    EXPECT_EQ(a->top, b.top) << what;
    EXPECT_EQ(a->width, b.width) << what;
    EXPECT_EQ(a->height, b.height) << what;
}

TEST(PageMaster, FreshMasterLaysOutAnA4Page) {
    Rig rig;
    TPRTFOPageMaster master(&rig.doc);
    EXPECT_EQ(master.kind, kFOPageMaster);
    EXPECT_EQ(master.geometry.paperBin.ToUTF8(), "PAPERBIN0");
    auto* page = new TPRTPageArea(&rig.doc);
    master.CreateAreas(page);
    // A4 is 210 by 297 mm, which is 595.276 by 841.890 points.
    EXPECT_EQ(page->width, 595276);
    EXPECT_EQ(page->height, 841890);
    ExpectBox(page->header, {72000, 36000, 504000, 72000}, "header");
    ExpectBox(page->footer, {72000, 756000, 504000, 72000}, "footer");
    ExpectBox(page->body, {72000, 72000, 432000, 648000}, "body");
    ExpectBox(page->background, {0, 0, 595276, 841890}, "background");
    // Nothing has been placed yet, so the whole body height is still free.
    EXPECT_EQ(page->body->remainingHeight, 648000);
    // CreateAreas leaves the context at the body's upper left corner, where content starts.
    EXPECT_EQ(rig.doc.horizontalPosition, 72000);
    EXPECT_EQ(rig.doc.verticalPosition, 72000);
    EXPECT_TRUE(rig.Logged("SetPageFormat 595276 841890"));

    auto* notAPage = new TPRTRegionArea(nullptr, &rig.doc, 1, 2, 3, 4);
    // Cleared so that the format set for the real page above cannot hide a call made for this
    // area.
    rig.log.clear();
    master.CreateAreas(notAPage);
    EXPECT_TRUE(rig.log.empty());
    // An area that is not a page is left alone, with its size as constructed.
    EXPECT_EQ(notAPage->width, 3);
    notAPage->Release();
    page->Release();
}

// A default set-up has no margins, so the body and background fill the page. The header runs from
// its top margin to the bottom of the page, and a footer of height 0 ends up at the page's lower
// edge, 841890.
TEST(PageMaster, FreshSetUpPutsEveryRegionAtTheCorner) {
    Rig rig;
    TPRTFOPageMaster master(&rig.doc);
    master.ApplyPageSetup(TPRTPageSetup{});
    auto* page = new TPRTPageArea(&rig.doc);
    master.CreateAreas(page);
    ExpectBox(page->body, {0, 0, 595276, 841890}, "body");
    ExpectBox(page->header, {0, 0, 595276, 841890}, "header reaches the bottom");
    ExpectBox(page->footer, {0, 841890, 595276, 0}, "footer");
    ExpectBox(page->background, {0, 0, 595276, 841890}, "background");
    EXPECT_EQ(master.geometry.paperBin.ToUTF8(), "PAPERBIN1");
    page->Release();
}

TEST(PageMaster, FullSetUpShapesRegionsAndPassesKeepRulesToBodyAndBackground) {
    Rig rig;
    TPRTFOPageMaster master(&rig.doc);
    // These three come from the master and not from the set-up. They are in place before
    // ApplyPageSetup, and the regions are expected to have them afterwards.
    master.alignment = 2;
    master.lineSpacing = -120;
    master.wrapOption = 1;
    TPRTPageSetup s;
    s.pageWidth = 600000, s.pageHeight = 800000;
    s.bodyMarginLeft = 50000, s.bodyMarginTop = 90000, s.bodyMarginRight = 40000, s.bodyMarginBottom = 100000;
    s.headerMarginTop = 20000, s.headerMarginLeft = 30000, s.headerMarginRight = 35000;
    s.footerMarginLeft = 45000, s.footerMarginRight = 55000, s.footerHeight = 60000;
    s.backgroundMarginLeft = 1000, s.backgroundMarginTop = 2000, s.backgroundMarginRight = 3000,
    s.backgroundMarginBottom = 4000;
    s.fontName = u"Courier", s.fontSize = 9.0;
    s.orphans = 2, s.widows = 3, s.tableOrphans = 4, s.tableWidows = 1;
    s.lineHeight = -150;
    s.paperBin = u"PAPERBIN3", s.printerOrientation = u"LANDSCAPE";
    master.ApplyPageSetup(s);
    // The width is 600000 - 30000 - 35000 = 535000. There is no header height in the set-up, so it
    // reaches the bottom: 800000 - 20000 = 780000.
    ExpectBox(master.header, {30000, 20000, 535000, 780000}, "header");
    // Placed from the bottom up: 800000 - 60000 = 740000.
    ExpectBox(master.footer, {45000, 740000, 500000, 60000}, "footer");
    // Margins come off on both sides: 600000 - 50000 - 40000 = 510000 wide and 800000 - 90000 -
    // 100000 = 610000 high.
    ExpectBox(master.body, {50000, 90000, 510000, 610000}, "body");
    ExpectBox(master.background, {1000, 2000, 596000, 794000}, "background");
    for (const TPRTFOObj* r : {master.header, master.footer, master.background, master.body}) {
        EXPECT_EQ(r->font.family.ToUTF8(), "Courier");
        EXPECT_EQ(r->font.size, 9.0);
        EXPECT_EQ(r->alignment, 2);
        EXPECT_EQ(r->lineSpacing, -120);
        EXPECT_EQ(r->lineHeight, -150);
        EXPECT_EQ(r->wrapOption, 1);
    }
    for (const TPRTFOObj* r : {master.background, master.body}) {
        // The slots hold orphans, widows, table orphans and table widows, in that order. All four
        // numbers differ, so a mix-up would show.
        EXPECT_EQ(r->breakControl.values[0], 2);
        EXPECT_EQ(r->breakControl.values[1], 3);
        EXPECT_EQ(r->breakControl.values[2], 4);
        EXPECT_EQ(r->breakControl.values[3], 1);
    }
    // The header does not take part in the keep rules and stays at 0.
    EXPECT_EQ(master.header->breakControl.values[0], 0);

    // A copy keeps the set-up's paper bin and orientation, with regions of its own.
    TPRTFOObj* copy = master.Clone();
    auto* c = static_cast<TPRTFOPageMaster*>(copy);
    EXPECT_EQ(c->geometry.paperBin.ToUTF8(), "PAPERBIN3");
    EXPECT_EQ(c->geometry.printerOrientation.ToUTF8(), "LANDSCAPE");
    // The regions must be separate objects, or releasing the copy would take the master's body
    // with it.
    EXPECT_NE(c->body, master.body);
    ExpectBox(c->body, {50000, 90000, 510000, 610000}, "copied body");
    EXPECT_EQ(c->body->breakControl.values[1], 3);
    copy->Release();
}

TEST(PageFormat, ReadsItsSizeAndSetsTheCropHeight) {
    Rig rig;
    TPRTFOObj parent(nullptr, &rig.doc);
    parent.width = 200000, parent.height = 400000;
    auto* format = new TPRTFOPageFormat(&parent);
    // Percentages refer to the parent's same dimension: 50% of 200000 and 25% of 400000 both give
    // 100000. Attribute names are accepted in either case.
    EXPECT_EQ(format->SetAttribute(u"WIDTH", u"50%"), 0);
    EXPECT_EQ(format->SetAttribute(u"height", u"25%"), 0);
    // An unknown name is refused even though its value is well formed.
    EXPECT_EQ(format->SetAttribute(u"depth", u"1cm"), 440);
    EXPECT_EQ(format->width, 100000);
    EXPECT_EQ(format->height, 100000);

    format->CreateAreas(nullptr);  // without a page-format area of the document
    // With no area to keep the size, the crop height goes straight to the driver.
    EXPECT_TRUE(rig.Logged("SetCropHeight 100000"));
    TPRTPageFormatArea kept(nullptr, &rig.doc);
    rig.doc.pageFormatArea = &kept;
    format->height = 300000;
    // Now the size is stored in the document's area as well, and the crop height is set again from
    // the new value.
    format->CreateAreas(nullptr);
    EXPECT_EQ(kept.height, 300000);
    EXPECT_EQ(kept.width, 100000);
    EXPECT_TRUE(rig.Logged("SetCropHeight 300000"));
}

TEST(PageFunction, TypeIsCheckedOnlyThroughTheReportInterface) {
    Rig rig;
    TPRTFOPageFunc alone(nullptr, &rig.doc);
    EXPECT_EQ(alone.type.ToUTF8(), "#");
    const struct {
        const char16_t* value;
        int32_t result;
        const char* type;
    } cases[] = {{u"#t", 0, "#t"}, {u"#T", 0, "#T"}, {u"#+", 0, "#+"}, {u"#-", 0, "#-"}, {u"##", 440, "#-"}, {u"x", 440, "#-"}};
    // All rows use the same object, so their order matters: a refused value leaves the type as it
    // was, and the last two rows still find the #- set before them.
    for (const auto& c : cases) {
        EXPECT_EQ(alone.SetAttribute(u"type", c.value), c.result);
        EXPECT_EQ(alone.type.ToUTF8(), c.type);
    }
    EXPECT_EQ(alone.SetAttribute(u"OBJECT_ID", u"x"), 440);  // no parent to ask

    TPRTFOObj parent(nullptr, &rig.doc);
    auto* func = new TPRTFOPageFunc(&parent);
    EXPECT_EQ(func->SetAttribute(u"OBJECT_ID", u"obj7"), 0);
    // The object id is passed on to the parent, which is why the same call failed on the object
    // without one.
    EXPECT_EQ(parent.objectId.ToUTF8(), "obj7");
    TUWArgStringList list;
    list.Add(uwstring(u"type"), uwstring(u"whatever"));
    func->ApplyAttributes(list);
    // Attributes applied as a list are not checked, so a value that SetAttribute would refuse is
    // taken. An empty list puts the default back.
    EXPECT_EQ(func->type.ToUTF8(), "whatever");
    func->ApplyAttributes(TUWArgStringList{});
    EXPECT_EQ(func->type.ToUTF8(), "#");
    TPRTFOObj* copy = func->Clone();
    EXPECT_EQ(static_cast<TPRTFOPageFunc*>(copy)->type.ToUTF8(), "#");
    copy->Release();
}

// Joins the runs of a line directly and puts a bar between lines. Empty lines at the start leave
// no bar, so callers check the number of lines separately.
std::string LineTexts(TPRTArea* paragraph) {
    std::string out;
    for (TPRTArea* line : paragraph->Children()) {
        if (!out.empty()) out += "|";
        for (TPRTArea* run : line->Children()) out += Utf8(run->GetText());
    }
    return out;
}

TEST(PageFunction, PrintsPageNumbersAndTheTotalOnceKnown) {
    const struct {
        const char16_t* type;
        int32_t page;
        bool finished;
        int32_t total;
        const char* text;
    } cases[] = {
        {u"#", 3, false, 0, "3"},   {u"#+", 3, false, 0, "4"}, {u"#-", 1, false, 0, "0"},
        {u"#t", 2, false, 5, "#t"}, {u"#T", 2, true, 5, "5"},  {u"#x", 2, true, 5, ""},
    };
    for (const auto& c : cases) {
        // A new context for each row, so that no counter or log entry carries over.
        Rig rig;
        rig.doc.pageCounter = c.page;
        rig.doc.finished = c.finished;
        rig.doc.pageCount = c.total;
        auto* para = new TPRTParagraphArea(nullptr, &rig.doc);
        para->width = 100000;
        TPRTFOPageFunc func(nullptr, &rig.doc);
        func.font.family = u"Courier";
        // Written to the field directly, past the check in SetAttribute, so that an unknown type
        // can be tried too.
        func.type = c.type;
        func.CreateAreas(para);
        EXPECT_EQ(LineTexts(para), c.text) << Utf8(c.type);
        ASSERT_EQ(para->ChildCount(), 1);
        // Even the unknown type, which prints nothing, leaves one line with a height.
        EXPECT_GT(para->Children()[0]->height, 0);
        if (!c.finished && Utf8(c.type) == "#t") {
            // A placeholder as wide as "##", drawn over with the total once it is known.
            TPRTArea* placeholder = para->Children()[0]->Children()[0];
            EXPECT_EQ(placeholder->kind, kAreaDelayedText);
            // Measuring uses the renderer's current font, so it has to be set first. The function
            // was given only a family, and 12 points matches its default size.
            rig.renderer.SetFont(u"Courier", 400, false, 12.0);
            std::vector<int64_t> positions;
            EXPECT_EQ(placeholder->width, rig.renderer.GetCharPositions(u"##", positions));
        }
        para->Release();
    }
}

TEST(PageFunction, JoinsAnOpenLineAndWrapsTheRest) {
    Rig rig;
    rig.doc.pageCounter = 123456;
    auto* para = new TPRTParagraphArea(nullptr, &rig.doc);
    // 40000 / 7200 is a little over 5.5. The open line's two characters use 14400, so only three
    // more would fit there, while the six digits need 43200 and exceed even an empty line. They
    // are therefore split into five and one.
    para->width = 40000;  // five Courier characters at 12 pt (7200 each) fit
    auto* open = new TPRTLineArea(para, &rig.doc, true);
    TFontAttributes courier;
    courier.family = u"Courier";
    courier.size = 12.0;
    std::vector<int64_t> advances;
    open->AddText(&rig.renderer, u"p ", courier, advances, true);
    TPRTFOPageFunc func(nullptr, &rig.doc);
    func.font = courier;
    func.CreateAreas(para);
    // A word does not start on a line that holds text already unless all of it fits.
    EXPECT_EQ(LineTexts(para), "p |12345|6");
    para->Release();
}

// One bin is set through a list and the other by a single attribute. The area is made from a
// clone, so one pass covers both the copying and the handing over.
TEST(PageControl, CarriesBothBinsIntoItsArea) {
    Rig rig;
    TPRTFOPageControl control(nullptr, &rig.doc);
    TUWArgStringList list;
    list.Add(uwstring(u"nextpaperbin"), uwstring(u"PAPERBIN2"));
    control.ApplyAttributes(list);
    EXPECT_EQ(control.SetAttribute(u"PaperBin", u"PAPERBIN1"), 0);
    EXPECT_EQ(control.SetAttribute(u"tray", u"1"), 440);
    TPRTFOObj* copy = control.Clone();
    auto* parent = new TPRTParagraphArea(nullptr, &rig.doc);
    copy->CreateAreas(parent);
    // Released before the checks, so the area must not depend on the object that made it.
    copy->Release();
    ASSERT_EQ(parent->ChildCount(), 1);
    auto* area = static_cast<TPRTPageControlArea*>(parent->Children()[0]);
    EXPECT_EQ(area->kind, kAreaPageControl);
    EXPECT_EQ(area->paperBin.ToUTF8(), "PAPERBIN1");
    EXPECT_EQ(area->nextPaperBin.ToUTF8(), "PAPERBIN2");
    parent->Release();
}

}  // namespace
