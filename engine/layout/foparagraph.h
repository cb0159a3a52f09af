// Block formatting objects that hold running text: paragraphs, fields bound to the data
// tree, the inline paragraphs of report markup, and lists with their items.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fonts/paragraphruns.h"
#include "layout/foobj.h"

namespace qvt {

class TXMLFieldNode;

class TPRTFOParagraph : public TPRTFOObj, public TParagraphObject {
public:
    TPRTFOParagraph(TPRTFOObj* parent, TLayoutContext* document = nullptr);

    void ParseSpecificAttributes(const TUWArgStringList& list) override;
    void ApplyAttributes(const TUWArgStringList& list) override;
    TPRTFOObj* Clone() override;
    // Lines into the paragraph area: free layout, or a fixed height that drops the lines
    // that do not fit or shrinks the text until it fits.
    int32_t CreateAreas(TPRTArea* area) override;
    bool IsKeepTogether() override { return keepTogether; }
    void CopyBoxFrom(TPRTArea* area) override;
    void SetAvailableWidth(TPRTArea* area) override;

    const TParagraphInsets& GetInsets() const override { return breakControl; }
    const TParagraphAttributes& GetAttributes() const override;

    bool keepTogether = false;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOParagraph(nullptr, Document()); }
    // The width was taken from the area laid out in, not given: the next layout takes it
    // again (a cell is measured at its row's width before it gets its own).
    bool widthFromArea = false;

private:
    void FreeLayout(TPRTArea* area);
    void FixedHeightLayout(TPRTArea* area, int32_t h);
    void FillFixed(TPRTArea* area);
    mutable TParagraphAttributes FAttributes;
};

class TPRTFOField : public TPRTFOParagraph {
public:
    TPRTFOField(TPRTFOObj* parent, TXMLFieldNode* node, TLayoutContext* document = nullptr);

    TPRTFOObj* Clone() override;
    TXMLFieldNode* GetFieldNode() override { return fieldNode; }
    void SetAvailableWidth(TPRTArea* area) override;

    TXMLFieldNode* fieldNode = nullptr;  // not owned

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOField(nullptr, nullptr, Document()); }
};

class TPRTFOInlineParagraph : public TPRTFOObj {
public:
    TPRTFOInlineParagraph(TPRTFOObj* parent, TLayoutContext* document = nullptr);

    void ApplyAttributes(const TUWArgStringList& list) override;
    int32_t CreateAreas(TPRTArea* area) override;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOInlineParagraph(nullptr, Document()); }
};

class TPRTFOList : public TPRTFOObj {
public:
    TPRTFOList(TPRTFOObj* parent, int32_t kind, int32_t listType, TLayoutContext* document = nullptr);

    void ParseListAttributes(const TUWArgStringList& list) override;
    TPRTFOObj* Clone() override;
    int32_t CreateAreas(TPRTArea* area) override;

    int32_t listType = 0;
    int32_t itemCount = 0;  // items made in it so far, so that an item's number costs nothing

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOList(nullptr, kind, listType, Document()); }
};

class TPRTFOUnorderedList : public TPRTFOList {
public:
    TPRTFOUnorderedList(TPRTFOObj* parent, TLayoutContext* document = nullptr);
};

class TPRTFOOrderedList : public TPRTFOList {
public:
    TPRTFOOrderedList(TPRTFOObj* parent, TLayoutContext* document = nullptr);
};

class TPRTFOListItem : public TPRTFOObj {
public:
    // Numbered by its place in the list: the list's children once it is added.
    TPRTFOListItem(TPRTFOObj* list, TLayoutContext* document = nullptr);

    TPRTFOObj* Clone() override;
    int32_t CreateAreas(TPRTArea* area) override;

    int32_t listType = 0;
    int32_t number = 0;
    uwstring markerText;
    // The rest of an item a page break cut: no marker, the item's number stays its own.
    bool continued = false;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOListItem(nullptr, Document()); }
};

// Lays out the run of texts from children[first] up to the next "\n" as one paragraph
// (shaped together when a script needs it) into area; the index after the run.
size_t LayoutTextCollection(const TPRTFOObj& owner, const std::vector<TPRTFOObj*>& children, size_t first,
                            TPRTArea* area);

// Whether the run of texts from children[first] up to the next "\n" holds right-to-left
// text or a complex script: whatever the layout version, only the joint layout puts such
// text in display order and shapes it.
bool TextGroupNeedsShaping(const std::vector<TPRTFOObj*>& children, size_t first);

// The fixed height of an aspect ratio: y × width / x, the product taken in 64 bits and the
// result saturated; 0 when either side of the ratio is 0.
int32_t AspectHeight(int32_t aspectX, int32_t aspectY, int32_t width);

}  // namespace qvt
