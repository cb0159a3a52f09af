// A drawing placed in a paragraph or cell: one line as high as the drawing, which moves to
// the next page whole when it does not fit.
#pragma once

#include <memory>

#include "graphics/svgdocument.h"
#include "layout/area.h"

namespace qvt {

class TPRTSVGArea : public TPRTArea {
public:
    TPRTSVGArea(TPRTArea* parent, TLayoutContext* document);

    void ComputeHeight() override;
    int32_t GetContentHeight() override { return height; }
    int32_t LinesThatFit(int32_t h) override { return h >= height ? 1 : 0; }
    // Scales the drawing to the new height, keeping its proportions.
    bool ResizeToHeight(int32_t h) override;
    void Render(TPRTRenderer* renderer) override;
    // The same drawing at its own size, so that it moves with content laid out again.
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;

    std::shared_ptr<TSVGDocument> drawing;
};

}  // namespace qvt
