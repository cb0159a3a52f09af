// Formatting objects that place content on the page instead of flowing it: the regions of
// a page master, positioned boxes, page breaks and vertical gaps.
#pragma once

#include <cstdint>

#include "api/attributes.h"
#include "layout/foobj.h"

namespace qvt {

class TPRTArea;

enum TPRTPositionMode : int32_t { kPosRelative = 0, kPosRelativeToArea = 1, kPosAbsolute = 2 };
// "A", "R" and "RA" exactly; any other text leaves mode as it was.
void ParsePositionMode(const uwstring& text, int32_t& mode);

// Copies alignment, indents, line settings, break control, margins, borders and background
// of an object into the area made for it.
void CopyObjectBoxTo(const TPRTFOObj& object, TPRTArea& area);
// The area a child object gets inside a positioned box or region, by the child's kind, with
// the child's box copied; null for kinds that build straight into the parent (queues).
// Delayed objects get a delayed layout holding a reference of their own.
TPRTArea* MakeChildArea(TPRTFOObj* child, TPRTArea* parent);

class TPRTFORegion : public TPRTFOObj {
public:
    using TPRTFOObj::TPRTFOObj;
    int32_t CreateAreas(TPRTArea* region) override;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFORegion(nullptr, Document()); }
};

class TPRTFOArea : public TPRTFOObj {
public:
    TPRTFOArea(TPRTFOObj* parent, TLayoutContext* document = nullptr);
    void ApplyAttributes(const TUWArgStringList& list) override;
    void ParsePositionAttributes(const TUWArgStringList& list) override;
    void ParseAreaAttributes(const TUWArgStringList& list) override;
    int32_t CreateAreas(TPRTArea* area) override;
    TPRTFOObj* Clone() override;

    int32_t positionMode = kPosAbsolute;
    TAreaInfo backgroundImage;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOArea(nullptr, Document()); }
};

enum TPRTBreakMode : int32_t { kBreakPlain = 0, kBreakAtPosition = 2, kBreakForSpace = 3 };

class TPRTFOPageBreak : public TPRTFOObj {
public:
    TPRTFOPageBreak(TPRTFOObj* parent, TLayoutContext* document = nullptr);
    void ApplyAttributes(const TUWArgStringList& list) override;
    int32_t SetAttribute(const uwstring& name, const uwstring& value) override;
    // 1 when a new page has to begin before what follows, else 0.
    int32_t CreateAreas(TPRTArea* area) override;

    int32_t breakMode = kBreakPlain;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOPageBreak(nullptr, Document()); }
};

class TPRTFOVertSpace : public TPRTFOObj {
public:
    TPRTFOVertSpace(TPRTFOObj* parent, TLayoutContext* document = nullptr);
    void ApplyAttributes(const TUWArgStringList& list) override;
    int32_t CreateAreas(TPRTArea* area) override;
    TPRTFOObj* Clone() override;

    // Without a "position" the gap moves on from the current position.
    int32_t positionMode = kPosRelative;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOVertSpace(nullptr, Document()); }
};

}  // namespace qvt
