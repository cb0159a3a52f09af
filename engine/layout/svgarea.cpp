/*
 * Sizes an SVG drawing as one line of content and draws it clipped to its box, converting between
 * the area's layout units and the drawing's units, which are a thousand times larger.
 */
#include "layout/svgarea.h"

#include <cmath>

#include "api/numbers.h"
#include "layout/foimages.h"
#include "layout/layoutdoc.h"
#include "output/outputdriver.h"

namespace qvt {

TPRTSVGArea::TPRTSVGArea(TPRTArea* parent, TLayoutContext* document) : TPRTArea(parent, document) {
    kind = kAreaSVG;
}

void TPRTSVGArea::ComputeHeight() {
    lineCount = 1;
    // Zero means no height was set: a drawing 12.5 high gives 12500.
    if (height == 0 && drawing) height = RoundToInt32(drawing->height * 1000.0);
}

bool TPRTSVGArea::ResizeToHeight(int32_t h) {
    if (h == height) return false;
    if (drawing) {
        // Needs the old height, so it runs before that is replaced; from zero there is no ratio
        // and the width stays.
        if (height != 0) drawing->width = drawing->width * h / height;
        drawing->height = h / 1000;
    }
    height = h;
    return true;
}

void TPRTSVGArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    if (!renderer || !renderer->GetDriver() || !document) return;
    TPRTOutputDriver* driver = renderer->GetDriver();
    const int32_t y0 = document->GetVerticalPosition();
    const int32_t y = y0 + top;
    driver->SetVisibility(0);
    renderer->ClipRect(left, y, width, height);
    if (drawing) {
        // The drawing composes the renderer's rotation into its root itself.
        drawing->Render(*renderer, left / 1000.0, y / 1000.0);
        ReportSVGMessages(dynamic_cast<TPRTDocument*>(document), drawing->renderErrors);
    }
    // Borders follow the reset, so the drawing's clip does not cut them.
    driver->ResetClip();
    RenderBordersAt(renderer, left, y);
    document->SetVerticalPosition(y0);
}

}  // namespace qvt
