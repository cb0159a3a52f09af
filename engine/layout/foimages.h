// Formatting objects that place self-contained content: raster images from the image
// registry, SVG drawings sized to their box, and content at a position of its own.
#pragma once

#include <memory>

#include "api/attributes.h"
#include "graphics/svgdocument.h"
#include "layout/foobj.h"

namespace qvt {

// Looks an image up in the registry (system "LYT", extensions jpg, jpeg, bmp, eps); its
// pixel size, or false with 0 × 0 when it is not found.
bool LookUpImageSize(const uwstring& partition, const uwstring& language, const uwstring& name, int32_t& width,
                     int32_t& height);

class TPRTFOImage : public TPRTFOObj {
public:
    TPRTFOImage(TPRTFOObj* parent, TLayoutContext* document = nullptr);
    void ApplyAttributes(const TUWArgStringList& list) override;
    int32_t SetAttribute(const uwstring& name, const uwstring& value) override;
    int32_t CreateAreas(TPRTArea* parent) override;
    TPRTFOObj* Clone() override;

    uwstring href;
    uwstring partition;
    uwstring language;
    int32_t compression = 2;  // 0 none, 1 deflate, 2 JPEG
    int32_t quality = 0;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOImage(nullptr, Document()); }
};

class TPRTDocument;
// Reports a drawing's messages as errors 451 (the document's, or the global state's without
// one) and empties the list.
void ReportSVGMessages(TPRTDocument* document, std::vector<uwstring>& messages);

class TPRTFOSVGImage : public TPRTFOObj {
public:
    TPRTFOSVGImage(TPRTFOObj* parent, TLayoutContext* document = nullptr);
    void ApplyAttributes(const TUWArgStringList& list) override;
    int32_t CreateAreas(TPRTArea* area) override;
    TPRTFOObj* Clone() override;

    std::shared_ptr<TSVGDocument> drawing;
    // Made again for a page of other margins: one wider than its new room shrinks to it,
    // keeping its proportions, as it fitted the page it was written for.
    bool shrinkToRoom = false;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOSVGImage(nullptr, Document()); }
};

class TPRTFOTextAt : public TPRTFOObj {
public:
    TPRTFOTextAt(TPRTFOObj* parent, TLayoutContext* document = nullptr);
    void ApplyAttributes(const TUWArgStringList& list) override;
    int32_t SetAttribute(const uwstring&, const uwstring&) override { return kAttrUnknown; }
    int32_t CreateAreas(TPRTArea* area) override;
    TPRTFOObj* Clone() override;

    uwstring text;
    int32_t positionMode = 2;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOTextAt(nullptr, Document()); }
};

}  // namespace qvt
