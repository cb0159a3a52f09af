/*
 * Builds page, region, positioned, queue, delayed and group areas by hand on a fake context, then
 * checks the geometry, driver calls and reference counts they end up with. Child areas attach
 * themselves to the parent passed to their constructor, which is why a bare new is enough for
 * them. ComputeHeight stacks the children and Render moves the context's position and draws. Where
 * drawing matters, a recording driver writes its calls as text lines into a log that the test
 * searches. The helper lines have fixed heights, so expected sums can be worked out by hand.
 */
#include "layout/pagearea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "layout/fieldarea.h"
#include "layout/foobj.h"
#include "layout/grouparea.h"
#include "layout/paraarea.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// A leaf area whose height is given by the test instead of measured from text, so a container's
// total depends on nothing but its children and margins.
class TFixedLine : public TPRTArea {
public:
    TFixedLine(TPRTArea* parent, TLayoutContext* doc, int32_t h) : TPRTArea(parent, doc), fixed(h) {
        kind = kAreaLine;
    }
    void ComputeHeight() override {
        height = fixed;
        // Counts as one line, so that a container that adds up its children's lines reports two
        // for two of these.
        lineCount = 1;
    }
    void Render(TPRTRenderer* renderer) override {
        // Draws at the context's vertical position and not at its own top, so the logged line
        // shows where the container had moved the context. The check allows for tests that render
        // with a null renderer.
        if (renderer && renderer->GetDriver())
            renderer->DrawLine(left, Document()->GetVerticalPosition(), left + width, Document()->GetVerticalPosition(), 1);
    }
    int32_t fixed;
};

// Matches a whole log entry exactly. It says nothing about the order of entries or how often one
// occurs.
bool Has(const std::vector<std::string>& log, const std::string& line) {
    return std::find(log.begin(), log.end(), line) != log.end();
}

TEST(PageArea, HoldsFourRegionsAndReleasesWhatItCollected) {
    TFakeContext doc;
    auto* page = new TPRTPageArea(&doc);
    // A copy of the child list, taken before the body is detached further down. The order header,
    // footer, background, body is part of what is checked.
    const std::vector<TPRTArea*> children = page->Children();
    ASSERT_EQ(children.size(), 4u);
    EXPECT_EQ(children[0], page->header);
    EXPECT_EQ(children[1], page->footer);
    EXPECT_EQ(children[2], page->background);
    EXPECT_EQ(children[3], page->body);
    for (TPRTArea* r : children) EXPECT_EQ(r->kind, kAreaRegion);

    auto* queue = new TPRTFOObj(nullptr, &doc);
    // The object starts with one reference, held by the test. The page gives up one for each queue
    // it holds, so without this call the page would drop the test's own reference.
    queue->AddRef();  // the page's reference
    page->queues.push_back(queue);
    TPRTRegionArea* body = page->body;
    body->Detach();  // taken off the page: the caller now holds the page's first reference
    page->Release();
    // Two references less the page's one. The test's own is left, and it is dropped at the end.
    EXPECT_EQ(queue->RefCount(), 1);
    EXPECT_EQ(body->RefCount(), 1);
    body->Release();
    queue->Release();
}

TEST(RegionArea, StacksChildrenAndRendersFromItsCorner) {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    doc.renderer = &renderer;
    auto* region = new TPRTRegionArea(nullptr, &doc, 72000, 36000, 400000, 100000);
    region->margins.top = 1000;
    region->margins.bottom = 500;
    // Set by hand so that the copy made below has a value to carry over.
    region->remainingHeight = 100000;
    auto* a = new TFixedLine(region, &doc, 3000);
    auto* b = new TFixedLine(region, &doc, 4000);
    // The first child starts below the top margin at 1000, the second at 1000 + 3000 = 4000. The
    // region ends at 4000 + 4000 + 500 = 8500, the last part being the bottom margin.
    region->ComputeHeight();
    EXPECT_EQ(a->top, 1000);
    EXPECT_EQ(b->top, 4000);
    EXPECT_EQ(region->height, 8500);
    EXPECT_EQ(region->lineCount, 2);

    log.clear();
    region->Render(&renderer);
    EXPECT_EQ(doc.horizontalPosition, 72000);
    // The line runs from 72000 to 72000 + 400000 = 472000. Its vertical position is the region's
    // top of 36000, without the top margin of 1000.
    EXPECT_TRUE(Has(log, "DrawLine 72000 36000 472000 36000 1")) << log.size();

    // Copying takes the geometry and margins but neither the parent nor the children, so the two
    // lines stay with the original alone. The copy lives on the stack and is not released.
    TPRTRegionArea copy(*region);
    EXPECT_EQ(copy.Parent(), nullptr);
    EXPECT_EQ(copy.ChildCount(), 0);
    EXPECT_EQ(copy.left, 72000);
    EXPECT_EQ(copy.remainingHeight, 100000);
    EXPECT_EQ(copy.margins.top, 1000);
    region->Release();
}

TEST(PositionedArea, KeepsAGivenHeightAndRecordsItsRectangle) {
    TFakeContext doc;
    doc.markFields = true;
    auto* area = new TPRTAreaArea(nullptr, &doc);
    area->left = 10000, area->top = 20000, area->width = 50000;
    area->margins.top = 1000, area->margins.bottom = 2000;
    new TFixedLine(area, &doc, 3000);
    area->ComputeHeight();
    EXPECT_EQ(area->height, 6000);  // content 4000 + bottom margin
    EXPECT_EQ(area->GetContentHeight(), 6000);
    area->height = 30000;
    area->ComputeHeight();
    EXPECT_EQ(area->height, 30000);  // a height it already had stays

    area->name = u"box";
    area->Render(nullptr);  // recorded even without a renderer
    // Asserted before the lookup below, because indexing a map with a missing key would add an
    // empty entry.
    ASSERT_EQ(doc.layoutInfos.count(u"box"), 1u);
    const TPRTLayoutInfo& info = doc.layoutInfos[u"box"];
    EXPECT_EQ(info.Left, 10000);
    EXPECT_EQ(info.Top, 20000);
    EXPECT_EQ(info.Width, 50000);
    // The given height of 30000 is recorded, not the content height of 6000.
    EXPECT_EQ(info.Height, 30000);
    area->Release();
}

TEST(PositionedArea, RotatesAboutItsCornerAndResetsAfterwards) {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    doc.renderer = &renderer;
    doc.markFields = true;
    auto* area = new TPRTAreaArea(nullptr, &doc);
    area->left = 100000, area->top = 200000, area->width = 50000, area->height = 10000;
    area->orientation = 90;
    area->objectId = u"obj";
    area->fieldMark = u"mark";
    int32_t seenRotation = 0, seenX = 0, seenY = 0;
    // The rotation is in force only while the area renders its children, so a child has to sample
    // it. It reports through references into the test's locals.
    struct TProbe : TPRTArea {
        TProbe(TPRTArea* p, TLayoutContext* d, int32_t& r, int32_t& x, int32_t& y)
            : TPRTArea(p, d), rotation(r), px(x), py(y) {}
        void Render(TPRTRenderer* renderer) override {
            rotation = renderer->GetRotation();
            // A point 10000 below the corner turns onto the corner's horizontal.
            renderer->TransformPoint(100000, 210000, px, py);
        }
        int32_t& rotation;
        int32_t& px;
        int32_t& py;
    };
    new TProbe(area, &doc, seenRotation, seenX, seenY);
    area->Render(&renderer);
    EXPECT_EQ(seenRotation, 90);
    EXPECT_EQ(seenY, 200000);
    // The corner is (100000, 200000), so a quarter turn takes the point 10000 below it to 10000
    // beside it. Either side is accepted, with one unit of tolerance for rounding.
    EXPECT_NEAR(std::abs(seenX - 100000), 10000, 1);
    // The turn must not leak into whatever is drawn next, and the context goes back to the area's
    // top.
    EXPECT_EQ(renderer.GetRotation(), 0);
    EXPECT_EQ(doc.verticalPosition, 200000);
    // The object is named with its unturned rectangle.
    EXPECT_TRUE(Has(log, "DrawNamedObject 100000 200000 50000 10000 obj"));
    EXPECT_EQ(static_cast<TRecordingDriver*>(renderer.GetDriver())->Calls("MarkField").size(), 1u);
    area->Release();
}

// A queue or a delayed object's positioned child: adds one fixed line to the area it fills.
class TFillObject : public TPRTFOObj {
public:
    TFillObject(TPRTFOObj* parent, int32_t k, int32_t lineHeight) : TPRTFOObj(parent), lh(lineHeight) { kind = k; }
    int32_t CreateAreas(TPRTArea* area) override {
        // Noted before the line is added. It tells the test both that the object was asked to fill
        // an area and how wide that area was.
        filledWidth = area->width;
        new TFixedLine(area, area->Document(), lh);
        return 0;
    }
    int32_t lh;
    // No real width is negative, so -1 means CreateAreas was never called.
    int32_t filledWidth = -1;
};

TEST(QueueArea, HandsItsQueueToTheCurrentPageOnce) {
    TFakeContext doc;
    auto* queue = new TPRTFOObj(nullptr, &doc);
    auto* area = new TPRTQueueArea(nullptr, &doc, queue, u"q1");
    // One reference is the test's, the other was taken by the area's constructor.
    EXPECT_EQ(queue->RefCount(), 2);
    area->Render(nullptr);  // no page yet: kept
    EXPECT_EQ(area->queue, queue);

    auto* page = new TPRTPageArea(&doc);
    doc.currentPage = page;
    area->Render(nullptr);
    // The second render must not add the queue again, as the page would then hold it twice.
    area->Render(nullptr);
    ASSERT_EQ(page->queues.size(), 1u);
    EXPECT_EQ(page->queues[0], queue);
    area->Release();
    // With the area gone, the two references left are the test's and the page's. Releasing the
    // page brings the count to 1.
    EXPECT_EQ(queue->RefCount(), 2);
    page->Release();
    EXPECT_EQ(queue->RefCount(), 1);
    queue->Release();
}

TEST(DelayedLayout, PositionsChildrenAtTheMomentAndLetsTheObjectGo) {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    doc.renderer = &renderer;
    auto* page = new TPRTPageArea(&doc);
    page->width = 595276, page->height = 841890;
    doc.currentPage = page;
    auto* delayed = new TPRTFOObj(nullptr, &doc);
    delayed->kind = kFODelayed;
    auto* box = new TFillObject(delayed, kFOArea, 2000);
    auto* text = new TFillObject(delayed, kFOTextAt, 3000);
    auto* other = new TFillObject(delayed, kFOParagraph, 4000);  // not positioned: skipped
    // Releasing the delayed object would otherwise take its children along, and the width checks
    // below would read freed memory.
    for (TPRTFOObj* o : {static_cast<TPRTFOObj*>(box), static_cast<TPRTFOObj*>(text), static_cast<TPRTFOObj*>(other)})
        o->AddRef();  // outlive the delayed object for the checks
    auto* area = new TPRTDelayedLayout(nullptr, &doc, delayed);
    // Any position will do. Rendering has to leave the context exactly here, whatever the
    // positioned children did to it.
    doc.horizontalPosition = 5000, doc.verticalPosition = 6000;
    area->Render(&renderer);
    EXPECT_EQ(text->filledWidth, 1031083);  // round(sqrt(595276^2 + 841890^2))
    // Only the fact that the box was filled is checked here, not the width it got.
    EXPECT_NE(box->filledWidth, -1);
    EXPECT_EQ(other->filledWidth, -1);
    EXPECT_EQ(doc.horizontalPosition, 5000);
    EXPECT_EQ(doc.verticalPosition, 6000);
    EXPECT_EQ(area->delayed, nullptr);
    // The pointer is only compared, never followed, since the object has been handed to the
    // context to be destroyed.
    EXPECT_TRUE(std::find(doc.destroyed.begin(), doc.destroyed.end(), delayed) != doc.destroyed.end());
    const std::vector<TPRTArea*> made = area->Children();
    ASSERT_EQ(made.size(), 2u);
    // The areas come in the order of the objects, so the second belongs to the text object with
    // its 3000 line. Its height was computed during Render.
    EXPECT_EQ(made[1]->height, 3000);
    area->Render(&renderer);  // nothing left to lay out
    EXPECT_EQ(area->ChildCount(), 2);
    area->Release();
    page->Release();
    for (TPRTFOObj* o : {static_cast<TPRTFOObj*>(box), static_cast<TPRTFOObj*>(text), static_cast<TPRTFOObj*>(other)})
        o->Release();
}

TEST(PageFormatArea, SetsTheCropHeight) {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    TPRTPageFormatArea area(nullptr, &doc);
    area.height = 420000;
    area.Render(&renderer);
    // Has to return quietly without a renderer, so nothing more is checked for it.
    area.Render(nullptr);
    EXPECT_TRUE(Has(log, "SetCropHeight 420000"));
}

// An area that converts itself into an object which rebuilds one line as wide as the object.
template <class Base>
class TRebuildable : public Base {
public:
    // The counter is the caller's and can be shared by several areas, which gives the total number
    // of conversions in a group.
    TRebuildable(TPRTArea* parent, TLayoutContext* doc, int32_t k, int* rebuilt) : Base(parent, doc), count(rebuilt) {
        // The base depends on the template parameter, so the member is found only through this.
        this->kind = k;
    }
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override {
        ++*count;
        auto* object = new TFillObject(parent, kFOParagraph, 1500);
        // Takes the width from the parent object, so that the laid out area follows the width it
        // is reflowed to.
        object->width = parent->width;
        return object;
    }
    int* count;
};

TEST(GroupArea, ReflowLaysEveryChildOutAgainAtTheNewEdgeAndWidth) {
    TFakeContext doc;
    auto* group = new TPRTGroupArea(nullptr, &doc);
    int paragraphs = 0, rows = 0;
    auto* free = new TRebuildable<TPRTParagraphArea>(group, &doc, kAreaParagraph, &paragraphs);
    free->width = 300000;
    new TFixedLine(free, &doc, 1000);
    auto* sized = new TRebuildable<TPRTParagraphArea>(group, &doc, kAreaParagraph, &paragraphs);
    // A specified width survives the reflow. The paragraph is still converted and laid out again,
    // just at 100000.
    sized->width = sized->specifiedWidth = 100000;
    // As wide as the new page already: only its edge moves, yet its lines move with it.
    auto* same = new TRebuildable<TPRTParagraphArea>(group, &doc, kAreaParagraph, &paragraphs);
    same->width = 250000;
    auto* starRow = new TRebuildable<TPRTTableRowArea>(group, &doc, kAreaTableRow, &rows);
    (new TPRTTableCellArea(starRow, &doc))->widthKind = kWidthStar;
    auto* fixedRow = new TRebuildable<TPRTTableRowArea>(group, &doc, kAreaTableRow, &rows);
    (new TPRTTableCellArea(fixedRow, &doc))->widthKind = kWidthAbsolute;
    group->ReflowTo(40000, 250000);
    // Each of the three paragraphs is converted exactly once, including the one whose width does
    // not change. The same goes for the two rows.
    EXPECT_EQ(paragraphs, 3);
    EXPECT_EQ(rows, 2);
    for (TPRTArea* child : group->Children()) EXPECT_EQ(child->left, 40000);
    EXPECT_EQ(free->width, 250000);
    EXPECT_EQ(sized->width, 100000);  // its own width stays
    // A star column takes up what is available, so the row gets the full new width. For the row
    // with the absolute column only the edge is checked.
    EXPECT_EQ(starRow->width, 250000);
    ASSERT_EQ(free->ChildCount(), 1);
    EXPECT_EQ(free->Children()[0]->height, 1500);  // the old line is gone, the new one stands
    // The group's height is brought up to date by the reflow itself, with no call to ComputeHeight
    // here.
    EXPECT_EQ(group->height, free->height + sized->height + same->height + starRow->height + fixedRow->height);
    // Laid out for this edge and width already: nothing is made again.
    group->ReflowTo(40000, 250000);
    EXPECT_EQ(paragraphs, 3);
    group->Release();
}

}  // namespace

namespace {

// The paragraph records its own rectangle as it stands. The absolute space does not: its left of
// 10000 is recorded as 5000, and its top as 0 although the context stands at 9000.
TEST(NamedAreas, ParagraphsInlineParagraphsAndSpacesRecordTheirRectangle) {
    TFakeContext doc;
    doc.verticalPosition = 9000;
    auto* para = new TPRTParagraphArea(nullptr, &doc);
    para->name = u"p";
    para->left = 1000, para->top = 2000, para->width = 30000, para->height = 4000;
    para->Render(nullptr);  // recorded without a renderer too
    auto* space = new TPRTVertSpace(nullptr, &doc);
    space->name = u"gap";
    space->mode = kVertAbsolute;
    space->left = 10000, space->width = 500, space->height = 7000;
    space->Render(nullptr);
    ASSERT_EQ(doc.layoutInfos.count(u"p"), 1u);
    EXPECT_EQ(doc.layoutInfos[u"p"].Top, 2000);
    EXPECT_EQ(doc.layoutInfos[u"p"].Height, 4000);
    ASSERT_EQ(doc.layoutInfos.count(u"gap"), 1u);
    EXPECT_EQ(doc.layoutInfos[u"gap"].Left, 5000);
    EXPECT_EQ(doc.layoutInfos[u"gap"].Top, 0);
    EXPECT_EQ(doc.layoutInfos[u"gap"].Height, 7000);
    para->Release();
    space->Release();
}

}  // namespace
