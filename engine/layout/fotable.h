// Table formatting objects: report rows completed from a row format and laid out at one
// height with shared widths, and inline tables sized from their cells' natural widths.
#pragma once

#include <cstdint>

#include "layout/foobj.h"

namespace qvt {

// Inline tables nested deeper than this are refused with the document's error.
inline constexpr int32_t kMaxTableNesting = 64;

class TPRTFOTable : public TPRTFOObj {
public:
    TPRTFOTable(TPRTFOObj* parent, TLayoutContext* document = nullptr);

    TPRTFOObj* Clone() override;
    // Lays the rows out when given an inline-table area; other areas are left alone.
    int32_t CreateAreas(TPRTArea* area) override;

    int32_t availableWidth = 0;
    // Opened by the markup reader for rows (1) or for cells (2) standing outside any table.
    int32_t implied = 0;
    // Markup content stood straight in it and got a cell of its own.
    bool contentCells = false;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOTable(nullptr, Document()); }

private:
    void LayoutInlineTable(TPRTArea* table);
};

class TPRTFORowFormat : public TPRTFOObj {
public:
    TPRTFORowFormat(TPRTFOObj* parent, TLayoutContext* document = nullptr);

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFORowFormat(nullptr, Document()); }
};

class TPRTFOColumnDef : public TPRTFOObj {
public:
    TPRTFOColumnDef(TPRTFOObj* parent, TLayoutContext* document = nullptr);
    int32_t CreateAreas(TPRTArea*) override { return 0; }

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOColumnDef(nullptr, Document()); }
};

class TPRTFOTableRow : public TPRTFOObj {
public:
    TPRTFOTableRow(TPRTFOObj* parent, TLayoutContext* document = nullptr);

    TPRTFOObj* Clone() override;
    void ApplyAttributes(const TUWArgStringList& list) override;
    void ParseSpecificAttributes(const TUWArgStringList& list) override;
    // Completes the row from a row format: its width, missing cells and cell widths. The
    // number of the format's columns.
    int32_t ApplyRowFormat(TPRTFOObj* format);
    // Shares the width among the cells and lays them out side by side at one height.
    int32_t CreateAreas(TPRTArea* row) override;
    void CreateInlineAreas(TPRTArea* row);
    void CopyBoxFrom(TPRTArea* area) override;

    int32_t headerRow = 0;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOTableRow(nullptr, Document()); }

private:
    void LayoutCells(TPRTArea* row, int32_t width, bool resolvePercent, bool rightToLeft);
};

class TPRTFOTableCell : public TPRTFOObj {
public:
    // Takes the attributes of the row format's column at the cell's position.
    TPRTFOTableCell(TPRTFOObj* row, TPRTFOObj* rowFormat, TLayoutContext* document = nullptr);

    void ApplyAttributes(const TUWArgStringList& list) override;
    int32_t CreateAreas(TPRTArea* cell) override;
    void CopyBoxFrom(TPRTArea* area) override;

protected:
    TPRTFOObj* NewEmpty() override { return new TPRTFOTableCell(nullptr, nullptr, Document()); }
};

}  // namespace qvt
