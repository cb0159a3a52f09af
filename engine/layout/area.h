// The area tree: rectangles with a box (margins, borders, background) and children, built by
// formatting objects, measured and split by lines for pagination and drawn through the
// renderer. Areas are reference counted: a parent holds the first reference of each child.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "api/attributes.h"
#include "api/uwstring.h"
#include "fonts/paragraphruns.h"
#include "layout/renderer.h"

namespace qvt {

class TPRTFOObj;
class TPRTArea;

// The parent as its children see it: one shared cell per parent, so that a whole child list
// handed to another area follows it by one pointer write.
struct TPRTParentLink {
    TPRTArea* area = nullptr;
    int32_t refs = 0;
};

// The child slots of an area: a vector that drops a leading range in constant time, so that
// cutting a long list from the front page by page stays linear. An empty list allocates
// nothing, which matters for the many areas without children (text runs).
class TPRTAreaSlots {
public:
    using value_type = TPRTArea*;
    using iterator = TPRTArea**;
    using const_iterator = TPRTArea* const*;
    using reverse_iterator = std::reverse_iterator<iterator>;

    iterator begin() { return FItems.data() + FHead; }
    iterator end() { return FItems.data() + FItems.size(); }
    const_iterator begin() const { return FItems.data() + FHead; }
    const_iterator end() const { return FItems.data() + FItems.size(); }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    size_t size() const { return FItems.size() - FHead; }
    bool empty() const { return FItems.size() == FHead; }
    TPRTArea*& operator[](size_t i) { return FItems[FHead + i]; }
    TPRTArea* operator[](size_t i) const { return FItems[FHead + i]; }
    void push_back(TPRTArea* area) { FItems.push_back(area); }
    // Into the slot a dropped head left, when there is one.
    void push_front(TPRTArea* area) {
        if (FHead > 0)
            FItems[--FHead] = area;
        else
            FItems.insert(FItems.begin(), area);
    }
    iterator insert(iterator at, TPRTArea* area) {
        const auto index = at - FItems.data();
        FItems.insert(FItems.begin() + index, area);
        return FItems.data() + index;
    }
    iterator erase(iterator at) { return erase(at, at + 1); }
    iterator erase(iterator first, iterator last);
    void swap(TPRTAreaSlots& other) {
        FItems.swap(other.FItems);
        std::swap(FHead, other.FHead);
    }

private:
    std::vector<TPRTArea*> FItems;
    size_t FHead = 0;  // slots before it are gone
};

enum TPRTAreaKind : int32_t {
    kAreaPlain = 0,
    kAreaTableRow = 2,
    kAreaTableCell = 3,
    kAreaParagraph = 4,
    kAreaField = 5,
    kAreaSpace = 6,
    kAreaVertSpace = 7,
    kAreaArea = 8,
    kAreaImage = 9,
    kAreaPage = 10,
    kAreaRegion = 11,
    kAreaLine = 12,
    kAreaText = 13,
    kAreaGroup = 14,
    kAreaDelayedLayout = 15,
    kAreaDelayedText = 17,
    kAreaPageFuncText = 18,
    kAreaPageControl = 19,
    kAreaInlineTable = 21,
    kAreaInlineTableRow = 22,
    kAreaInlineTableCell = 23,
    kAreaList = 24,
    kAreaListItem = 25,
    kAreaListItemBullet = 26,
    kAreaInlinePara = 27,
    kAreaSVG = 28,
};

enum TPRTWrapOption : int32_t { kWrap = 0, kTruncate = 1, kOverflow = 2 };
enum TPRTRenderType : int32_t { kRenderNormal = 0, kRenderSuppress = 1, kRenderHidden = 2 };
enum TPRTWidthKind : int32_t { kWidthAbsolute = 0, kWidthStar = 1, kWidthPercent = 2 };
// 0 left, 1 right, 2 centre, 3 justify, 4 last line of a justified block, 5 start, 6 end.
using TPRTAlignment = int32_t;

class TPRTArea {
public:
    TPRTArea(TPRTArea* parent, TLayoutContext* document);
    TPRTArea(const TPRTArea&) = delete;
    TPRTArea& operator=(const TPRTArea&) = delete;

    virtual ~TPRTArea();
    virtual void RenderBordersAt(TPRTRenderer* renderer, int32_t x, int32_t y);
    virtual void RenderBorders(TPRTRenderer* renderer) { RenderBordersAt(renderer, left, top); }
    virtual void RenderDebugFrame(TPRTRenderer* renderer);
    virtual void RenderBackground(TPRTRenderer* renderer);
    virtual void ReleaseChildren();
    virtual void ComputeHeight() {}
    virtual int32_t GetContentHeight() { return 0; }
    virtual void Render(TPRTRenderer* renderer) = 0;
    virtual int32_t LinesThatFit(int32_t height) {
        (void)height;
        return lineCount;
    }
    // The part after the offset as a new area; this area itself when all of it moves; null
    // when nothing moves.
    virtual TPRTArea* SplitAtOffset(int32_t offset, const std::vector<int32_t>& advances, int32_t baseIndex) {
        (void)offset, (void)advances, (void)baseIndex;
        return nullptr;
    }
    virtual TPRTArea* SplitAfterLines(int32_t lines) {
        (void)lines;
        return nullptr;
    }
    virtual bool ResizeToHeight(int32_t height);
    virtual uwstring GetText() { return uwstring(); }
    // The area as a formatting object under parent (its lines give their text to parent and
    // make none), so that it can be laid out again at another width. A kind that cannot says
    // so on the renderer, which refuses the document, rather than vanish from the page.
    virtual TPRTFOObj* ToFormattingObject(TPRTFOObj* parent);

    void AddRef() { ++FRefCount; }
    // Drops one reference; the area is destroyed when none is left.
    void Release();
    int32_t RefCount() const { return FRefCount; }

    TPRTArea* Parent() const { return FParentLink ? FParentLink->area : nullptr; }
    // Live children in order; detached entries are skipped.
    std::vector<TPRTArea*> Children() const;
    int32_t ChildCount() const;
    // The last live child, or null.
    TPRTArea* LastChild() const;
    // Takes the area out of its parent's list; the caller then owns the parent's reference.
    void Detach();
    // Moves the area (and the parent's reference) to the end of another parent's children.
    void MoveTo(TPRTArea* newParent);
    // Inserts an unparented area after a sibling (at the end when the sibling is not a child).
    void InsertChildAfter(TPRTArea* child, TPRTArea* after);
    // Moves the live children from position `first` on to the end of another area's
    // children, with their references, in one pass; into an empty area it costs the
    // shorter of the two parts.
    void MoveChildrenFrom(size_t first, TPRTArea* into);

    TLayoutContext* Document() const { return FDocument; }

    int32_t kind = kAreaPlain;
    int32_t left = 0;
    int32_t top = 0;
    TIntRect margins;
    TIntRect borderWidths;
    std::string backgroundColor;
    TBorderColors borderColors;
    TPRTAlignment alignment = 0;
    int32_t leftIndent = 0;
    int32_t firstLineIndent = 0;
    int32_t rightIndent = 0;
    int32_t lineSpacing = -100;
    int32_t lineHeight = -100;
    uint8_t autoFontSize = 0;
    int32_t orientation = 0;
    uint8_t direction = 0;  // 1: right to left
    int32_t wrapOption = kWrap;
    int32_t renderType = kRenderNormal;
    TAreaFrame backgroundFill;
    TAreaInfo backgroundImage;
    TParagraphInsets breakControl;
    int32_t specifiedWidth = 0;
    int32_t width = 0;
    int32_t share = 0;
    int32_t height = 0;
    int32_t minimumHeight = 0;
    int32_t fixedHeight = -2;
    int32_t baselineOffset = 0;
    int32_t lineCount = 0;
    uint8_t pageBreakBefore = 0;
    uint8_t pending = 1;
    int32_t widthKind = kWidthAbsolute;
    uwstring name;
    uwstring objectId;
    uwstring fieldMark;

protected:
    // Calls f for each live child there is when the walk starts, without a copy of the
    // list: the slots stay in place meanwhile, so a child that f releases is skipped. f must
    // not insert children into this area.
    template <class F>
    void ForEachChild(F&& f) {
        ++FWalking;
        const size_t n = FChildren.size();
        for (size_t i = 0; i < n && i < FChildren.size(); ++i)
            if (TPRTArea* child = FChildren[i]) f(child);
        --FWalking;
        Compact();
    }
    void AppendChild(TPRTArea* child);
    // Makes an unparented area the first child.
    void PrependChild(TPRTArea* child);
    // Null slots left by detached children are dropped here, never while a walk runs.
    void Compact();
    // The position of a child among the live children, counted from the front.
    size_t LiveIndexOf(const TPRTArea* child) const;
    double LayoutVersion() const { return FDocument ? FDocument->GetLayoutVersion() : 3.0; }

    TPRTAreaSlots FChildren;

private:
    void Unlink(TPRTArea* child);
    static void ReleaseOne(TPRTArea* child);
    void SetParent(TPRTArea* parent);
    TPRTParentLink* OwnLink();

    TPRTParentLink* FParentLink = nullptr;
    TPRTParentLink* FOwnLink = nullptr;
    TLayoutContext* FDocument = nullptr;
    int32_t FRefCount = 1;
    int32_t FWalking = 0;
    int32_t FHoles = 0;  // null slots left by walks
};

// Releases every area of the list, last to first, and empties it.
void ReleaseAreaList(std::vector<TPRTArea*>& areas);

// Line colour from a colour code: "R" RGB, "G" grey, anything else grey 0 (black).
void SetLineColorFromCode(TPRTOutputDriver* driver, const std::string& code);

}  // namespace qvt
