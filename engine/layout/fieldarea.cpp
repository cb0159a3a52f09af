/*
 * Draws areas that depend on the running vertical position of the TLayoutContext, and sets paper
 * bins on the output driver. The field area and the vertical space read that position, work out
 * their own place from it and write back where the next area starts, so the order in which areas
 * are rendered decides where they land.
 */
#include "layout/fieldarea.h"

#include <algorithm>
#include <cstdint>

#include "layout/layoutdoc.h"
#include "layout/xmldatatree.h"
#include "output/outputdriver.h"

namespace qvt {

TPRTFieldArea::TPRTFieldArea(TPRTArea* parent, TLayoutContext* document) : TPRTParagraphArea(parent, document) {
    kind = kAreaField;
}

void TPRTFieldArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    const int32_t y0 = document ? document->GetVerticalPosition() : 0;
    // Until this line top is an offset from the running position; afterwards it is the position
    // itself.
    top += y0;
    if (fieldNode) fieldNode->SetFieldRect(left, top, width, height, document ? document->GetPageCounter() : 0);
    if (!renderer || !document) return;
    document->SetVerticalPosition(top);
    const int32_t fieldTop = top;
    TPRTOutputDriver* driver = renderer->GetDriver();
    if (height > 0) {
        RenderBackground(renderer);
        if (wrapOption == kTruncate) renderer->ClipRect(left, fieldTop, width, height);
    }
    for (TPRTArea* child : Children()) {
        // Each child starts again from the field's top, because rendering a child may move the
        // position and the next child would slip down by that much.
        document->SetVerticalPosition(fieldTop);
        child->Render(renderer);
    }
    if (height > 0) {
        if (wrapOption == kTruncate && driver) driver->ResetClip();
        RenderBordersAt(renderer, left, fieldTop);
        const int32_t content = GetContentHeight();
        if (verticalFill != 0 && height - content > 0)
            renderer->DrawFillMark(left + margins.left, fieldTop + content - margins.bottom,
                                   width - margins.left - margins.right, height - content, verticalFill);
    }
    // The offset in top does not count here: with y0 20000, offset 1000 and height 5000 the field
    // is drawn at 21000, but the next area starts from 25000.
    document->SetVerticalPosition(y0 + height);
}

TPRTPageControlArea::TPRTPageControlArea(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaPageControl;
}

void TPRTPageControlArea::Render(TPRTRenderer* renderer) {
    if (!renderer || !renderer->GetDriver()) return;
    if (!paperBin.IsEmpty()) renderer->GetDriver()->SetProperty(u"paperbin", paperBin);
    if (!nextPaperBin.IsEmpty()) renderer->GetDriver()->SetProperty(u"nextpaperbin", nextPaperBin);
}

}  // namespace qvt

namespace qvt {

TPRTVertSpace::TPRTVertSpace(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaVertSpace;
}

void TPRTVertSpace::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (!document) return;
    const int32_t c = document->GetVerticalPosition();
    top = c;
    // Sums are formed in 64 bits and clamped afterwards, so a huge height stops at the int32_t
    // limit instead of overflowing.
    int64_t start = 0, end = 0;
    if (mode == kVertRelative) {
        start = c;
        end = start + height;
    } else if (mode == kVertRelativeToParent) {
        start = Parent() ? Parent()->top : 0;
        end = start + height;
    } else if (mode == kVertAbsolute) {
        start = 0;
        end = height;
    }
    auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int32_t s = clamp(start), e = clamp(end);
    const bool known = mode == kVertRelative || mode == kVertRelativeToParent || mode == kVertAbsolute;
    if (known) document->SetVerticalPosition(e);
    if (renderer && renderer->GetDriver()) {
        TPRTOutputDriver* driver = renderer->GetDriver();
        driver->SetViewOnly(1);
        driver->SetLineColorGray(0);
        renderer->DrawLine(left - 5000, s, left - 5000, e, 100);
        renderer->DrawLine(left - 7000, s, left - 3000, s, 100);
        renderer->DrawLine(left - 7000, e, left - 3000, e, 100);
        driver->SetViewOnly(0);
        if (!fieldMark.IsEmpty() && document->GetMarkFields())
            renderer->MarkField(fieldMark, left - 5000, s, width, height);
    }
    if (!name.IsEmpty())
        document->RecordLayoutInfo(name, TPRTLayoutInfo{left - 5000, s, width, height, GetContentHeight()});
    // height becomes the distance moved, after the marks and the layout info have used the
    // requested one. In absolute mode with c 20000 and height 50000 it ends as 30000, and it is
    // negative when the position was already below the target.
    height = clamp(int64_t{e} - c);
}

}  // namespace qvt
