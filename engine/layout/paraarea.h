// Block areas that stack lines: paragraphs, table rows and their cells. They step their
// lines by line spacing and height, honour minimum and fixed heights and split between
// lines so that pagination can keep orphans and widows together.
#pragma once

#include <cstdint>
#include <vector>

#include "layout/area.h"

namespace qvt {

// The step a child takes in a stacking area: its height scaled by the line spacing and line
// height (negative values are percentages, -100 meaning "as it is").
int32_t LineStep(int32_t childHeight, int32_t lineSpacing, int32_t lineHeight);

class TPRTParagraphArea : public TPRTArea {
public:
    TPRTParagraphArea(TPRTArea* parent, TLayoutContext* document);

    void ComputeHeight() override;
    int32_t GetContentHeight() override;
    void Render(TPRTRenderer* renderer) override;
    int32_t LinesThatFit(int32_t height) override;
    TPRTArea* SplitAfterLines(int32_t lines) override;
    // Where a paragraph placed into h splits: the part that moves on, an empty paragraph when
    // all of it stays, or this paragraph when it moves whole.
    TPRTArea* SplitForRoom(int32_t h, int32_t orphans, int32_t widows);
    // A paragraph object with this area's box and lines' texts.
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;

    // 8 "Z" or 9 "X": drawn over the room left below the content; 0 none.
    int32_t verticalFill = 0;

    // Alignment, indents, line settings, box, width and field mark.
    static void CopyBox(const TPRTArea& from, TPRTArea& to);

protected:
    virtual TPRTParagraphArea* NewPart();
    virtual bool SteppedKind(int32_t childKind) const;
    // Moves the part after `lines` of the children into `into`; false when a child was cut
    // in two.
    bool MoveLinesAfter(int32_t lines, TPRTArea* into);
    // Children's tops as stored minus this: the part a split moves on keeps its lines' tops
    // and this offset instead of measuring them again. Zero after ComputeHeight and Render.
    int32_t topShift = 0;

    // The measures of a part made of the whole lines after a split (see topShift).
    void MeasureMovedLines(int32_t lines);
    void SettleTops();

private:
    // The content height as Render measured it, kept while the parent renders so that
    // nested paragraphs sum each level once.
    bool FContentKnown = false;
    int32_t FContentHeight = 0;
};

class TPRTListItemParaArea : public TPRTParagraphArea {
public:
    using TPRTParagraphArea::TPRTParagraphArea;

protected:
    TPRTParagraphArea* NewPart() override;
};

class TPRTTableCellArea : public TPRTParagraphArea {
public:
    TPRTTableCellArea(TPRTArea* parent, TLayoutContext* document);

    void ComputeHeight() override;
    int32_t GetContentHeight() override;
    void Render(TPRTRenderer* renderer) override;
    int32_t LinesThatFit(int32_t height) override;
    // Always a cell: an empty copy when every line stays, so the next page keeps the column.
    TPRTArea* SplitAfterLines(int32_t lines) override;
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;
    // Rules lie inside the cell's box, so that a row never paints over its neighbours and
    // each page of a split row shows its own.
    void RenderBordersAt(TPRTRenderer* renderer, int32_t x, int32_t y) override;
    void ReleaseChildren() override;

protected:
    bool SteppedKind(int32_t childKind) const override;

private:
    // The part a split made keeps the measures of the lines it took (see topShift) until it
    // is drawn or cut again: its row measures it page after page, and measuring all that is
    // left each time would cost a long list in a cell its length once per page.
    bool FStacked = false;
    int32_t FStackedHeight = 0;
};

class TPRTTableRowArea : public TPRTArea {
public:
    TPRTTableRowArea(TPRTArea* parent, TLayoutContext* document);

    void ComputeHeight() override;
    int32_t GetContentHeight() override;
    void Render(TPRTRenderer* renderer) override;
    int32_t LinesThatFit(int32_t height) override;
    // Cuts each cell at its count from the last LinesThatFit (or the group's limit); without
    // counts each cell keeps min(lines, its lines).
    TPRTArea* SplitAfterLines(int32_t lines) override;
    TPRTFOObj* ToFormattingObject(TPRTFOObj* parent) override;

    std::vector<int32_t> cellLines;
    uint8_t headerRow = 0;
    int32_t tableOrphans = -1;  // -1: not set
    int32_t tableWidows = 0;
};

}  // namespace qvt
