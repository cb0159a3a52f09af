// Formatting objects: the layer between the document's elements and the area tree. The
// base holds what every object has (box, font, paragraph settings, position and size,
// identifiers), reads both attribute vocabularies (layout XML lists and report attributes
// one at a time), inherits from its parent, clones, and is rebuilt from areas. Objects are
// reference counted; a parent holds the first reference of each child.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "api/attributes.h"
#include "api/uwstring.h"
#include "fonts/paragraphruns.h"
#include "layout/renderer.h"

namespace qvt {

class TPRTArea;
class TXMLFieldNode;

enum TPRTFOKind : int32_t {
    kFOPlain = 0,
    kFOTable = 1,
    kFORowFormat = 2,
    kFOTableRow = 3,
    kFOTableCell = 4,
    kFOParagraph = 5,
    kFOField = 6,
    kFOArea = 7,
    kFOImage = 8,
    kFOPageMaster = 9,
    kFOPageFunc = 10,
    kFOText = 12,
    kFOColumnDef = 13,
    kFORegion = 14,
    kFOGroup = 15,
    kFOQueue = 16,
    kFOVertSpace = 18,
    kFODelayed = 19,
    kFOTextAt = 20,
    kFOPageBreak = 21,
    kFOPageControl = 22,
    kFOPageFormat = 23,
    kFOUnorderedList = 25,
    kFOOrderedList = 26,
    kFOListItem = 27,
    kFOInlineParagraph = 28,
    kFOSVGImage = 29,
};

// Results of attribute operations.
enum : int32_t { kAttrOk = 0, kAttrUnknown = 440, kAttrBadValue = 441 };

bool ParseDirection(const uwstring& text);
int32_t ParseAlignment(const uwstring& text);
int32_t ParseOverflowMode(const uwstring& text);
int32_t ParseVisibility(const uwstring& text);

class TPRTFOObj {
public:
    TPRTFOObj(TPRTFOObj* parent, TLayoutContext* document = nullptr);
    TPRTFOObj(const TPRTFOObj&) = delete;
    TPRTFOObj& operator=(const TPRTFOObj&) = delete;

    virtual void ParseBorderAttributes(const TUWArgStringList& list);
    virtual void ParseMarginAttributes(const TUWArgStringList& list);
    virtual void ParsePositionAttributes(const TUWArgStringList& list);
    virtual void ParseSpecificAttributes(const TUWArgStringList&) {}
    virtual void ParseFontAttributes(const TUWArgStringList& list);
    virtual void ParseParagraphAttributes(const TUWArgStringList& list);
    virtual void ParseAreaAttributes(const TUWArgStringList&) {}
    virtual void ParseListAttributes(const TUWArgStringList&) {}
    virtual void ParseContextAttributes(const TUWArgStringList& list);
    virtual ~TPRTFOObj();
    virtual TPRTFOObj* Clone();
    virtual void AddText(const uwstring& text);
    virtual int32_t SetAttribute(const uwstring& name, const uwstring& value);
    virtual void ApplyAttributes(const TUWArgStringList& list);
    virtual int32_t CreateAreas(TPRTArea*) { return 0; }
    virtual TXMLFieldNode* GetFieldNode() { return nullptr; }
    virtual bool IsKeepTogether() { return false; }
    virtual void CopyBoxFrom(TPRTArea* area);
    virtual void SetTextFrom(TPRTArea* area);
    virtual void SetAvailableWidth(TPRTArea*) {}

    void AddRef() { ++FRefCount; }
    void Release();
    int32_t RefCount() const { return FRefCount; }
    // Leaves a null entry in the parent's list and forgets the parent; the caller keeps the
    // reference the parent held.
    void DetachFromParent();
    // Makes an unparented object (a clone) the last child; the child list takes its reference.
    void Adopt(TPRTFOObj* child) { AppendChild(child); }
    bool IsInTableRow() const;
    bool ContainsPageFunction() const;
    TPRTFOObj* Parent() const { return FParent; }
    // The child list as stored: detached entries are null.
    const std::vector<TPRTFOObj*>& ChildSlots() const { return FChildren; }
    std::vector<TPRTFOObj*> Children() const;
    TLayoutContext* Document() const { return FDocument; }

    int32_t kind = kFOPlain;
    uwstring objectId;
    uwstring id;
    TIntRect margins;
    TIntRect borderWidths;
    std::string backgroundColor;
    TBorderColors borderColors;
    TFontAttributes font;
    TParagraphInsets breakControl;
    int32_t alignment = 0;
    int32_t leftIndent = 0;
    int32_t firstLineIndent = 0;
    int32_t rightIndent = 0;
    int32_t lineSpacing = -100;
    int32_t lineHeight = -100;
    bool autoFontSize = false;
    int32_t orientation = 0;
    bool direction = false;
    int32_t wrapOption = 0;
    int32_t renderType = 0;
    TAreaFrame backgroundFill;
    int32_t left = 0;
    int32_t top = 0;
    int32_t specifiedWidth = 0;
    int32_t width = 0;
    int32_t share = 0;
    int32_t height = 0;
    int32_t aspectX = 0;
    int32_t aspectY = 0;
    int32_t minHeight = 0;
    bool explicitHeight = false;
    int32_t widthKind = 0;
    uwstring context;

protected:
    // Makes the object of this class a clone starts from (no parent, count 1).
    virtual TPRTFOObj* NewEmpty() { return new TPRTFOObj(nullptr, FDocument); }
    void CopyFieldsTo(TPRTFOObj* copy) const;
    void AppendChild(TPRTFOObj* child);
    TPRTRenderer& Renderer() const;
    int32_t Length(int32_t reference, const uwstring& text) const { return Renderer().ParseLength(reference, text); }
    void SelectFont();
    int32_t ParentWidth() const { return FParent ? FParent->width : 0; }
    int32_t ParentHeight() const { return FParent ? FParent->height : 0; }

private:
    void ClearSlot(const TPRTFOObj* child);

    TPRTFOObj* FParent = nullptr;
    TLayoutContext* FDocument = nullptr;
    std::vector<TPRTFOObj*> FChildren;
    size_t FSlot = 0;  // this object's index in the parent's child list
    int32_t FRefCount = 1;
};

// A run of text under a paragraph or block (its layout arrives with the block objects).
class TPRTFOText : public TPRTFOObj {
public:
    TPRTFOText(TPRTFOObj* parent, const uwstring& text, TLayoutContext* document = nullptr);
    // Appends the text to the last line of a paragraph-like area and breaks the rest into
    // new lines: at white space up to layout version 3, at break opportunities above it.
    int32_t CreateAreas(TPRTArea* paragraph) override;
    // A text of one line feed: a hard break.
    bool IsLineFeed() const { return text.length() == 1 && text.charAt(0) == u'\n'; }
    uwstring text;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOText(nullptr, text, Document()); }
};

}  // namespace qvt
