/*
 * Measures and draws the areas a page is built from: regions, boxes placed at fixed coordinates,
 * and areas that draw nothing themselves but change the page or the renderer when rendered.
 * Drawing runs through the document's shared horizontal and vertical position, which regions and
 * positioned boxes set before their children render. Heights are stacked from the children
 * beforehand. Some objects are reference counted and change hands during rendering, so the order
 * of taking, clearing and releasing a pointer matters.
 */
#include "layout/pagearea.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "api/numbers.h"
#include "layout/foobj.h"
#include "layout/layoutdoc.h"
#include "output/outputdriver.h"

namespace qvt {

namespace {

// Sums are kept in 64 bits and clamped only when stored, so 2147483647 + 10 stays 2147483647
// instead of wrapping to a negative position.
int32_t SaturatePage(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

}  // namespace

// --- regions and pages ---------------------------------------------------------------------

TPRTRegionArea::TPRTRegionArea(TPRTArea* parent, TLayoutContext* document, int32_t l, int32_t t, int32_t w,
                               int32_t h)
    : TPRTArea(parent, document) {
    kind = kAreaRegion;
    left = l;
    top = t;
    width = w;
    height = h;
}

// Copies the box, indents, margins and remaining height only. The copy has no parent and none of
// the other region's children.
TPRTRegionArea::TPRTRegionArea(const TPRTRegionArea& other) : TPRTArea(nullptr, other.Document()) {
    kind = other.kind;
    left = other.left;
    top = other.top;
    width = other.width;
    height = other.height;
    alignment = other.alignment;
    leftIndent = other.leftIndent;
    firstLineIndent = other.firstLineIndent;
    rightIndent = other.rightIndent;
    margins = other.margins;
    remainingHeight = other.remainingHeight;
}

// Replaces the height given at construction. With margins of 100 and 50 and children 300 and 200
// high, the tops are 100 and 400 and the height is 650.
void TPRTRegionArea::ComputeHeight() {
    int64_t h = margins.top;
    lineCount = 0;
    for (TPRTArea* child : Children()) {
        child->top = SaturatePage(h);
        child->ComputeHeight();
        h += child->height;
        lineCount += child->lineCount;
    }
    height = SaturatePage(h + margins.bottom);
}

void TPRTRegionArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (!renderer || !document) return;
    // The position is not put back afterwards; a caller that still needs the old one must save it.
    document->SetHorizontalPosition(left);
    document->SetVerticalPosition(top);
    for (TPRTArea* child : Children()) child->Render(renderer);
    RenderDebugFrame(renderer);
}

TPRTPageArea::TPRTPageArea(TLayoutContext* document) : TPRTArea(nullptr, document) {
    kind = kAreaPage;
    for (TPRTRegionArea** region : {&header, &footer, &background, &body}) {
        *region = new TPRTRegionArea(this, document, 0, 0, 0, 0);
        // The fields keep their region alive even if it leaves the page's children.
        (*region)->AddRef();
    }
}

TPRTPageArea::~TPRTPageArea() {
    // The list is emptied before the first release, so code reached from a release never sees
    // half-released entries. Objects go last in, first out.
    std::vector<TPRTFOObj*> taken;
    taken.swap(queues);
    for (size_t i = taken.size(); i-- > 0;)
        if (taken[i]) taken[i]->Release();
    ReleaseAreaList(pageFuncTexts);
    for (TDelayedRegion& delayed : delayedRegions) {
        if (delayed.region) delayed.region->Release();
        if (delayed.object) delayed.object->Release();
    }
    delayedRegions.clear();
    for (TPRTRegionArea** region : {&body, &background, &footer, &header}) {
        if (*region) (*region)->Release();
        *region = nullptr;
    }
}

// --- positioned areas ----------------------------------------------------------------------

TPRTAreaArea::TPRTAreaArea(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaArea;
}

// A positive height is a fixed box and is kept, though the children are still stacked. Otherwise
// the height becomes content plus both margins, and from then on it counts as fixed too.
void TPRTAreaArea::ComputeHeight() {
    int64_t h = margins.top;
    lineCount = 0;
    for (TPRTArea* child : Children()) {
        child->ComputeHeight();
        child->top = SaturatePage(h);
        h += child->height;
        lineCount += child->lineCount;
    }
    if (height <= 0) height = SaturatePage(h + margins.bottom);
}

int32_t TPRTAreaArea::GetContentHeight() {
    if (height > 0) return height;
    int64_t h = 0;
    for (TPRTArea* child : Children()) h += child->GetContentHeight();
    return SaturatePage(h);
}

// Background and borders are drawn outside the clip, so only the children are cut at the box. The
// rotation spans all the drawing and is reset before the field is marked, which uses the unrotated
// box.
void TPRTAreaArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (renderer && document) {
        document->SetHorizontalPosition(left);
        document->SetVerticalPosition(top);
        const bool rotated = orientation != 0;
        if (rotated) renderer->ComposeRotation(orientation, left, top);
        RenderBackground(renderer);
        // What does not fit the box is cut off: a card's text never runs into the next card.
        const bool clipped = width > 0 && height > 0 && renderer->GetDriver();
        if (clipped) renderer->PushAreaClip(left, top, width, height);
        for (TPRTArea* child : Children()) child->Render(renderer);
        if (clipped) renderer->PopAreaClip();
        if (!objectId.IsEmpty() && renderer->GetDriver())
            renderer->GetDriver()->DrawNamedObject(left, top, width, height, objectId);
        RenderBorders(renderer);
        RenderDebugFrame(renderer);
        if (rotated) renderer->ResetTransform();
    }
    if (!document) return;
    // Needs only the document, so the box is recorded even when there is no renderer.
    if (!name.IsEmpty()) document->RecordLayoutInfo(name, TPRTLayoutInfo{left, top, width, height, GetContentHeight()});
    if (renderer && !fieldMark.IsEmpty() && document->GetMarkFields())
        renderer->MarkField(fieldMark, left, top, width, height);
}

// --- control areas -------------------------------------------------------------------------

TPRTQueueArea::TPRTQueueArea(TPRTArea* parent, TLayoutContext* document, TPRTFOObj* q, const uwstring& n)
    : TPRTArea(parent, document), queue(q), queueName(n) {
    kind = kAreaPlain;
    if (queue) queue->AddRef();
}

TPRTQueueArea::~TPRTQueueArea() {
    if (queue) queue->Release();
}

void TPRTQueueArea::Render(TPRTRenderer*) {
    TLayoutContext* document = Document();
    TPRTPageArea* page = document ? document->GetCurrentPage() : nullptr;
    if (!page || !queue) return;
    // The page takes over this area's reference.
    page->queues.push_back(queue);
    // Cleared so that the destructor does not release the reference the page now holds, and a
    // second render queues nothing. Without a current page the area keeps its reference.
    queue = nullptr;
}

// Adds no reference of its own although it later releases one, so the caller hands its reference
// over.
TPRTDelayedLayout::TPRTDelayedLayout(TPRTArea* parent, TLayoutContext* document, TPRTFOObj* d)
    : TPRTArea(parent, document), delayed(d) {
    kind = kAreaDelayedLayout;
}

TPRTDelayedLayout::~TPRTDelayedLayout() {
    if (delayed) delayed->Release();
}

// Areas are created, measured and drawn here, one child at a time, and only once, since the source
// object is dropped at the end.
void TPRTDelayedLayout::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (!delayed || !document) return;
    for (TPRTFOObj* child : delayed->Children()) {
        if (child->kind != kFOArea && child->kind != kFOTextAt) continue;
        const int32_t x = document->GetHorizontalPosition(), y = document->GetVerticalPosition();
        auto* area = new TPRTAreaArea(this, document);
        if (child->kind == kFOTextAt) {
            // Positioned text may be turned any way: the page's diagonal holds it whatever the angle.
            if (const TPRTPageArea* page = document->GetCurrentPage()) {
                // A page 3000 wide and 4000 high gives a width of 5000.
                width = RoundToInt32(std::hypot(static_cast<double>(page->width), static_cast<double>(page->height)));
                area->width = width;
            }
        }
        child->CreateAreas(area);
        area->ComputeHeight();
        area->Render(renderer);
        // Rendering the box moved the shared position; restoring it gives each child the same
        // starting point.
        document->SetHorizontalPosition(x);
        document->SetVerticalPosition(y);
    }
    TPRTFOObj* done = delayed;
    // Cleared before the release, so neither the destructor nor a nested render can use or release
    // the object again.
    delayed = nullptr;
    done->Release();
}

TPRTPageFormatArea::TPRTPageFormatArea(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaPlain;
}

void TPRTPageFormatArea::Render(TPRTRenderer* renderer) {
    if (renderer) renderer->SetCropHeight(height);
}

}  // namespace qvt
