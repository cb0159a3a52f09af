// The page model's formatting objects: the page master that lays a new page out into four
// regions from a page set-up, the page format that sets the crop height, the page function
// that prints page numbers and the page control that switches paper bins.
#pragma once

#include <cstdint>

#include "api/uwstring.h"
#include "layout/foobj.h"
#include "layout/pagesetup.h"

namespace qvt {

class TPRTFORegion;

class TPRTFOPageMaster : public TPRTFOObj {
public:
    // An A4 page with the usual header, footer and body rectangles.
    explicit TPRTFOPageMaster(TLayoutContext* document);
    ~TPRTFOPageMaster() override;

    // A copy keeps everything of the page set-up, paper bin and orientation included.
    TPRTFOObj* Clone() override;
    // Re-shapes the page and makes its four regions anew.
    void ApplyPageSetup(const TPRTPageSetup& setup);
    // Sizes a page area and its regions and puts the current position at the body's corner;
    // anything but a page area is left alone.
    int32_t CreateAreas(TPRTArea* page) override;

    TPRTPageGeometry geometry;
    // Owned; made again by every ApplyPageSetup.
    TPRTFORegion* header = nullptr;
    TPRTFORegion* footer = nullptr;
    TPRTFORegion* background = nullptr;
    TPRTFORegion* body = nullptr;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOPageMaster(Document()); }

private:
    void ReleaseRegions();
    TPRTFORegion* MakeRegion(const TPRTPageRect& rect);
};

class TPRTFOPageFormat : public TPRTFOObj {
public:
    TPRTFOPageFormat(TPRTFOObj* parent, TLayoutContext* document = nullptr);

    int32_t SetAttribute(const uwstring& name, const uwstring& value) override;
    void ApplyAttributes(const TUWArgStringList& list) override { ParsePositionAttributes(list); }
    // Sizes the document's page-format area and draws it at once.
    int32_t CreateAreas(TPRTArea* area) override;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOPageFormat(nullptr, Document()); }
};

class TPRTFOPageFunc : public TPRTFOObj {
public:
    TPRTFOPageFunc(TPRTFOObj* parent, TLayoutContext* document = nullptr);

    TPRTFOObj* Clone() override;
    void ApplyAttributes(const TUWArgStringList& list) override;
    int32_t SetAttribute(const uwstring& name, const uwstring& value) override;
    // Adds the page number text to the last open line of a paragraph area, or to new lines.
    int32_t CreateAreas(TPRTArea* paragraph) override;

    uwstring type = u"#";

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOPageFunc(nullptr, Document()); }
};

class TPRTFOPageControl : public TPRTFOObj {
public:
    TPRTFOPageControl(TPRTFOObj* parent, TLayoutContext* document = nullptr);

    TPRTFOObj* Clone() override;
    void ApplyAttributes(const TUWArgStringList& list) override;
    int32_t SetAttribute(const uwstring& name, const uwstring& value) override;
    int32_t CreateAreas(TPRTArea* parent) override;

    uwstring paperBin;
    uwstring nextPaperBin;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOPageControl(nullptr, Document()); }
};

}  // namespace qvt
