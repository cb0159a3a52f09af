// Areas that print a data field and record where it landed, and the control area that
// switches paper bins from its page on.
#pragma once

#include "layout/paraarea.h"

namespace qvt {

class TXMLFieldNode;

class TPRTFieldArea : public TPRTParagraphArea {
public:
    TPRTFieldArea(TPRTArea* parent, TLayoutContext* document);

    // Records the rectangle and page in the field node even without a renderer.
    void Render(TPRTRenderer* renderer) override;

    TXMLFieldNode* fieldNode = nullptr;  // not owned
};

class TPRTPageControlArea : public TPRTArea {
public:
    TPRTPageControlArea(TPRTArea* parent, TLayoutContext* document);

    void Render(TPRTRenderer* renderer) override;
    // Its place does not depend on the width: the same control is made again.
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;

    uwstring paperBin;
    uwstring nextPaperBin;
};

}  // namespace qvt

namespace qvt {

enum TPRTVertSpaceMode : int32_t { kVertRelative = 0, kVertRelativeToParent = 1, kVertAbsolute = 2 };

// Vertical space: moves the current position down from here, from the parent's top or from
// the page top; marked in view-only lines at the left edge.
class TPRTVertSpace : public TPRTArea {
public:
    TPRTVertSpace(TPRTArea* parent, TLayoutContext* document);

    void Render(TPRTRenderer* renderer) override;
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;

    int32_t mode = kVertRelative;
};

}  // namespace qvt
