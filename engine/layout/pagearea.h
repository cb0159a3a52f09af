// The areas that give a page its structure: the page with its four regions, positioned
// boxes, and the control areas that hand queues, delayed layouts and the page format to the
// document while a page is drawn.
#pragma once

#include <cstdint>
#include <vector>

#include "api/uwstring.h"
#include "layout/area.h"

namespace qvt {

class TPRTFOObj;

// One of the page's regions; pagination fills the body and subtracts what it places from
// the remaining height.
class TPRTRegionArea : public TPRTArea {
public:
    TPRTRegionArea(TPRTArea* parent, TLayoutContext* document, int32_t left, int32_t top, int32_t width,
                   int32_t height);
    // A copy of another region's kind, position, size, box and remaining height, unparented.
    explicit TPRTRegionArea(const TPRTRegionArea& other);

    void ComputeHeight() override;
    void Render(TPRTRenderer* renderer) override;

    int32_t remainingHeight = 0;
};

class TPRTPageArea : public TPRTArea {
public:
    explicit TPRTPageArea(TLayoutContext* document);
    ~TPRTPageArea() override;

    void Render(TPRTRenderer*) override {}

    // Children of the page, created in this order.
    TPRTRegionArea* header = nullptr;
    TPRTRegionArea* footer = nullptr;
    TPRTRegionArea* background = nullptr;
    TPRTRegionArea* body = nullptr;
    // Queue objects whose areas were drawn on this page; one reference each.
    std::vector<TPRTFOObj*> queues;
    // Page-count texts drawn once the total is known; one reference each.
    std::vector<TPRTArea*> pageFuncTexts;
    // A header or footer that prints page numbers, laid out once the total is known
    // (so a total of any width gets its room); one reference to each.
    struct TDelayedRegion {
        TPRTRegionArea* region = nullptr;
        TPRTFOObj* object = nullptr;
        int32_t pageCounter = 0;
    };
    std::vector<TDelayedRegion> delayedRegions;
};

// A box placed at a position of its own, optionally rotated about its top-left corner.
class TPRTAreaArea : public TPRTArea {
public:
    TPRTAreaArea(TPRTArea* parent, TLayoutContext* document);

    void ComputeHeight() override;
    int32_t GetContentHeight() override;
    void Render(TPRTRenderer* renderer) override;
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;
};

// Hands its queue object to the page it is drawn on.
class TPRTQueueArea : public TPRTArea {
public:
    // Takes a reference on the queue object.
    TPRTQueueArea(TPRTArea* parent, TLayoutContext* document, TPRTFOObj* queue, const uwstring& queueName);
    ~TPRTQueueArea() override;

    void Render(TPRTRenderer* renderer) override;
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;

    TPRTFOObj* queue = nullptr;
    uwstring queueName;
};

// Lays out a delayed object's positioned children when it is drawn, at the position of
// the moment, and lets the object go afterwards.
class TPRTDelayedLayout : public TPRTArea {
public:
    // Takes over the reference the caller holds on the delayed object.
    TPRTDelayedLayout(TPRTArea* parent, TLayoutContext* document, TPRTFOObj* delayed);
    ~TPRTDelayedLayout() override;

    void Render(TPRTRenderer* renderer) override;
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;

    TPRTFOObj* delayed = nullptr;
};

// Sets the crop height of the output to its height.
class TPRTPageFormatArea : public TPRTArea {
public:
    TPRTPageFormatArea(TPRTArea* parent, TLayoutContext* document);

    void Render(TPRTRenderer* renderer) override;
};

}  // namespace qvt
