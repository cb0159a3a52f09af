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

    uwstring paperBin;
    uwstring nextPaperBin;
};

}  // namespace qvt
