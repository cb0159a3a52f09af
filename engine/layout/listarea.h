// Areas that stack blocks inside a paragraph: inline tables sized to their widest cells,
// lists of bulleted items, and inline paragraphs.
#pragma once

#include <cstdint>
#include <vector>

#include "api/uwstring.h"
#include "layout/paraarea.h"

namespace qvt {

class TPRTInlineTableCellArea : public TPRTTableCellArea {
public:
    TPRTInlineTableCellArea(TPRTArea* parent, TLayoutContext* document);

    // Counts children, not lines: those that end within the room.
    int32_t LinesThatFit(int32_t height) override;
    // Always a new cell; it takes the children from index `lines` on.
    TPRTArea* SplitAfterLines(int32_t lines) override;
    void Render(TPRTRenderer* renderer) override;
    void RenderBackground(TPRTRenderer* renderer) override;
    void RenderDebugFrame(TPRTRenderer* renderer) override;

protected:
    bool SteppedKind(int32_t childKind) const override { return childKind != kAreaImage; }
};

class TPRTInlineTableRowArea : public TPRTTableRowArea {
public:
    TPRTInlineTableRowArea(TPRTArea* parent, TLayoutContext* document);

    int32_t GetContentHeight() override { return height; }
    void Render(TPRTRenderer* renderer) override;
    // A new unparented row holding the remainder of every cell.
    TPRTArea* SplitAfterLines(int32_t lines) override;

    std::vector<int32_t> cellWidths;
};

class TPRTInlineTableArea : public TPRTArea {
public:
    TPRTInlineTableArea(TPRTArea* parent, TLayoutContext* document);

    void ComputeHeight() override;
    int32_t GetContentHeight() override;
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;
    void Render(TPRTRenderer* renderer) override;
    int32_t LinesThatFit(int32_t height) override;
    TPRTArea* SplitAfterLines(int32_t lines) override;
    void RenderDebugFrame(TPRTRenderer* renderer) override;

    int32_t availableWidth = 0;
};

class TPRTListItemBulletArea : public TPRTArea {
public:
    TPRTListItemBulletArea(TPRTArea* parent, TLayoutContext* document);

    void ComputeHeight() override;
    int32_t GetContentHeight() override { return 0; }
    void Render(TPRTRenderer* renderer) override;

    int32_t bulletKind = 0;
    int32_t number = 0;
    uwstring bulletText;
};

class TPRTListItemArea : public TPRTArea {
public:
    TPRTListItemArea(TPRTArea* parent, TLayoutContext* document);

    void ComputeHeight() override;
    int32_t GetContentHeight() override { return height; }
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;
    void Render(TPRTRenderer* renderer) override;
    void RenderBackground(TPRTRenderer*) override {}
    int32_t LinesThatFit(int32_t height) override;
    // Bullets stay with the first part.
    TPRTArea* SplitAfterLines(int32_t lines) override;
};

class TPRTListArea : public TPRTArea {
public:
    TPRTListArea(TPRTArea* parent, TLayoutContext* document);

    void ComputeHeight() override;
    int32_t GetContentHeight() override { return height; }
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;
    void Render(TPRTRenderer* renderer) override;
    void RenderBackground(TPRTRenderer*) override {}
    int32_t LinesThatFit(int32_t height) override;
    TPRTArea* SplitAfterLines(int32_t lines) override;
    bool ResizeToHeight(int32_t height) override;

private:
    // The part a split made is measured already: its items moved whole.
    bool FStacked = false;
    // Added to an item's top for its place in the list: the items a split moves keep the
    // tops they had, so that cutting a long list page by page never sets them all again.
    int32_t FTopShift = 0;
};

class TPRTInlineParaArea : public TPRTArea {
public:
    TPRTInlineParaArea(TPRTArea* parent, TLayoutContext* document);

    void ComputeHeight() override;
    int32_t GetContentHeight() override;
    void Render(TPRTRenderer* renderer) override;
    int32_t LinesThatFit(int32_t height) override;
    TPRTArea* SplitAfterLines(int32_t lines) override;
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;
};

}  // namespace qvt
