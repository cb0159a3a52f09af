#include "layout/fieldarea.h"

#include "layout/xmldatatree.h"
#include "output/outputdriver.h"

namespace qvt {

TPRTFieldArea::TPRTFieldArea(TPRTArea* parent, TLayoutContext* document) : TPRTParagraphArea(parent, document) {
    kind = kAreaField;
}

void TPRTFieldArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    const int32_t y0 = document ? document->GetVerticalPosition() : 0;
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
