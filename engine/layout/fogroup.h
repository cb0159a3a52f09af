// Formatting objects that the document formats as units: groups (one unit of pagination),
// queues (header and footer content served on every page) and delayed objects (laid out
// only when their page is drawn).
#pragma once

#include <cstdint>

#include "api/uwstring.h"
#include "layout/foobj.h"

namespace qvt {

enum TPRTQueueKind : int32_t {
    kQueueNone = 0,
    kQueueHeaderPage = 4,
    kQueueHeaderFirstPage = 5,
    kQueueHeaderLastPage = 6,
    kQueueHeaderOnePage = 7,
    kQueueHeaderDynamic = 8,
    kQueueFooterPage = 9,
    kQueueFooterFirstPage = 10,
    kQueueFooterLastPage = 11,
    kQueueFooterOnePage = 12,
    kQueueFooterDynamic = 13,
    kQueueHeaderPageBackground = 15,
    kQueueHeaderFirstPageBackground = 16,
    kQueueHeaderLastPageBackground = 17,
    kQueueHeaderOnePageBackground = 18,
    kQueueFooterPageBackground = 19,
    kQueueFooterFirstPageBackground = 20,
    kQueueFooterLastPageBackground = 21,
    kQueueFooterOnePageBackground = 22,
};

// The queue kind a name (any case) stands for; background names only when asked.
int32_t QueueKindFor(const uwstring& name, bool withBackgrounds);

class TPRTFOGroup : public TPRTFOObj {
public:
    TPRTFOGroup(TPRTFOObj* parent);
    // A group of no parent, for the document and for reflowing areas.
    explicit TPRTFOGroup(TLayoutContext* document);

    TPRTFOObj* Clone() override;
    // One area per child of a kind that has one; the group area's lines are their sum.
    int32_t CreateAreas(TPRTArea* group) override;

    int32_t protect = 0;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOGroup(Document()); }
};

class TPRTFOQueue : public TPRTFOObj {
public:
    // A queue of the document, in the font of the first page's header.
    TPRTFOQueue(TLayoutContext* document, const uwstring& name);
    TPRTFOQueue(TPRTFOObj* parent, const uwstring& name);

    TPRTFOObj* Clone() override;
    // Hands this object to the queue area.
    int32_t CreateAreas(TPRTArea* queueArea) override;

    int32_t queueKind = kQueueNone;
    uwstring queueName;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOQueue(Document(), queueName); }
};

class TPRTFODelayed : public TPRTFOObj {
public:
    TPRTFODelayed(TPRTFOObj* parent, TLayoutContext* document = nullptr);

    // Hands this object to the delayed-layout area.
    int32_t CreateAreas(TPRTArea* delayedArea) override;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFODelayed(nullptr, Document()); }
};

// The box a paragraph-like area takes from its object: alignment, indents, line settings,
// auto font size, orientation, direction, wrap option, render type, margins, borders,
// colours and, when asked, the background fill.
void CopyParagraphBox(const TPRTFOObj& object, TPRTArea& area, bool withFill);

}  // namespace qvt
