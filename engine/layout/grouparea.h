// The group that holds one formatting object's areas while it is paginated, and images
// placed in a paragraph.
#pragma once

#include "api/uwstring.h"
#include "layout/area.h"

namespace qvt {

class TPRTGroupArea : public TPRTArea {
public:
    TPRTGroupArea(TPRTArea* parent, TLayoutContext* document);

    void ComputeHeight() override;
    int32_t GetContentHeight() override;
    void Render(TPRTRenderer* renderer) override;
    int32_t LinesThatFit(int32_t height) override;
    // Unlike a paragraph, a split at 0 moves everything into the new group.
    TPRTArea* SplitAfterLines(int32_t lines) override;
    // The lines to keep when the cut falls in a table row: the row's widows and orphans
    // apply (from layout version 3) and its cells get their counts; n unchanged elsewhere.
    int32_t LimitLinesForRows(int32_t lines);
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;
    // Lays every child out again at another left edge and width, as a page of other margins
    // than the one the group began on needs.
    void ReflowTo(int32_t left, int32_t width);

    // Protected content: pagination moves the group whole when it can.
    uint8_t keepTogether = 0;

private:
    // Tops, height and line count from the children's measures, measured first or as they are.
    void Stack(bool measureChildren);
};

// Lays an area out again from what it holds at another left edge and width (its own width
// stays where it has one). A kind that cannot be made again is counted on the renderer and
// the document refused.
void LayOutAgain(TPRTArea* area, int32_t left, int32_t width);

class TPRTImageArea : public TPRTArea {
public:
    TPRTImageArea(TPRTArea* parent, TLayoutContext* document);

    void ComputeHeight() override;
    int32_t GetContentHeight() override { return height; }
    void Render(TPRTRenderer* renderer) override;
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;

    uwstring partition = u"system";
    uwstring language;
    uwstring imageName;
    int32_t compression = 2;
    int32_t quality = 0;
};

}  // namespace qvt
