#include "layout/fotable.h"

#include <algorithm>
#include <limits>
#include <vector>

#include <unicode/uchar.h>

#include "api/attributes.h"
#include "api/errorstate.h"
#include "api/linebreak.h"
#include "api/numbers.h"
#include "layout/fieldarea.h"
#include "layout/foparagraph.h"
#include "layout/layoutdoc.h"
#include "layout/linearea.h"
#include "layout/listarea.h"
#include "layout/listmarker.h"
#include "layout/pagearea.h"
#include "layout/paraarea.h"
#include "layout/svgarea.h"
#include "layout/tablewidths.h"

namespace qvt {

namespace {

int32_t SaturateTable(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

bool AtLeastVersion3(const TPRTFOObj& o) { return o.Document() && o.Document()->GetLayoutVersion() >= 3.0; }

// Set while a cell is laid out only to learn its natural width. That width reads the widths
// of the cell's own areas, and an inline table's area has its width from the moment it is
// made: laying the table's rows out there would be thrown away, and doing it at every level
// of nested tables doubled the work per level.
thread_local int gMeasuringCells = 0;

struct TMeasuring {
    TMeasuring() { ++gMeasuringCells; }
    ~TMeasuring() { --gMeasuringCells; }
    TMeasuring(const TMeasuring&) = delete;
    TMeasuring& operator=(const TMeasuring&) = delete;
};

int32_t TableNesting(const TPRTFOObj& table) {
    int32_t depth = 0;
    for (const TPRTFOObj* o = &table; o; o = o->Parent())
        if (o->kind == kFOTable) ++depth;
    return depth;
}

// The width of one space in the renderer's current font at its current size.
int32_t SpaceWidth(TLayoutContext* document) {
    TPRTRenderer* renderer = document ? document->GetRenderer() : nullptr;
    if (!renderer) return 0;
    // Measured as two: older layout versions leave the first position at size one.
    std::vector<int64_t> positions;
    renderer->GetCharPositions(u"  ", positions);
    return positions.size() == 2 ? SaturateTable((positions[1] + 1) / 2) : 0;
}

// The width the widest word of an object's text needs, with the offsets its containers add
// before it (a list item's marker, a paragraph's margins, a nested table's columns): what a
// column holding it must at least have, so that no line filler cuts the word.
int64_t WidestWord(TPRTFOObj& o, TLayoutContext* document, int32_t pad);

int64_t WidestWordOfText(const TPRTFOText& t, TLayoutContext* document) {
    TPRTRenderer* renderer = document ? document->GetRenderer() : nullptr;
    if (!renderer || t.text.isEmpty()) return 0;
    renderer->SetFont(t.font.family, t.font.weight, t.font.italic != 0, t.font.size * document->GetTextFactor());
    std::vector<int64_t> positions;
    renderer->GetCharPositions(t.text, positions);
    const int32_t n = std::min<int32_t>(t.text.length(), static_cast<int32_t>(positions.size()));
    // A word ends where the line filler may end a line: at blanks, and after layout version 3
    // also at the break opportunities of the text (after hyphens). Ideographs are words of
    // their own in any version: a line full of them is cut between two, and cuts none.
    std::string flags;
    const bool opportunities = document->GetLayoutVersion() > 3.0;
    TLineBreak(t.text, flags);
    flags.resize(static_cast<size_t>(std::max(n, 0)), 'X');
    const auto ideograph = [&](int32_t i) {
        return i < n && u_getIntPropertyValue(t.text.charAt(i), UCHAR_LINE_BREAK) == U_LB_IDEOGRAPHIC;
    };
    for (int32_t i = 0; i < n && !opportunities; ++i)
        if (flags[static_cast<size_t>(i)] == ' ' && !ideograph(i) && !ideograph(i + 1)) flags[static_cast<size_t>(i)] = 'X';
    int64_t widest = 0, start = 0;
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = t.text.charAt(i);
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            start = positions[static_cast<size_t>(i)];
            continue;
        }
        widest = std::max(widest, positions[static_cast<size_t>(i)] - start);
        if (flags[static_cast<size_t>(i)] == ' ') start = positions[static_cast<size_t>(i)];
    }
    return widest;
}

// Columns of a nested table at their longest words, as LayoutInlineTable gives them.
std::vector<int32_t> ColumnMinimums(TPRTFOObj& table, TLayoutContext* document, int32_t pad) {
    std::vector<int32_t> minimums;
    for (TPRTFOObj* row : table.Children()) {
        if (row->kind != kFOTableRow) continue;
        const std::vector<TPRTFOObj*>& cells = row->ChildSlots();
        if (minimums.size() < cells.size()) minimums.resize(cells.size(), 0);
        for (size_t j = 0; j < cells.size(); ++j) {
            if (!cells[j]) continue;
            const int64_t w = WidestWord(*cells[j], document, pad);
            if (w == 0) continue;
            // The content of a cell starts after its left margin and must stay short of its
            // right edge: the cell's right margin is the padding between columns.
            minimums[j] = std::max(minimums[j], SaturateTable(w + std::max(0, cells[j]->margins.left) + 2));
        }
    }
    return minimums;
}

int64_t WidestWord(TPRTFOObj& o, TLayoutContext* document, int32_t pad) {
    if (o.kind == kFOText) return WidestWordOfText(static_cast<const TPRTFOText&>(o), document);
    // Positioned content has a box of its own.
    if (o.kind == kFODelayed) return 0;
    if (o.kind == kFOTable) {
        int64_t sum = 0;
        const std::vector<int32_t> minimums = ColumnMinimums(o, document, pad);
        for (size_t j = 0; j < minimums.size(); ++j) sum += minimums[j] + (j + 1 < minimums.size() ? 2 * int64_t{pad} : 0);
        return sum;
    }
    int64_t widest = 0;
    const bool list = o.kind == kFOUnorderedList || o.kind == kFOOrderedList;
    for (TPRTFOObj* child : o.Children()) {
        int64_t w = WidestWord(*child, document, pad);
        // What stands in a list between its items (text, a list straight in a list) is laid
        // out at the items' content, past the marker.
        if (w > 0 && list && child->kind != kFOListItem) w += kListContentOffset;
        widest = std::max(widest, w);
    }
    if (widest == 0) return 0;
    if (o.kind == kFOListItem) widest += kListContentOffset;
    if (o.kind == kFOParagraph || o.kind == kFOInlineParagraph || o.kind == kFOField)
        widest += std::max(0, o.margins.left) + std::max(0, o.margins.right) + std::max(0, o.leftIndent) +
                  std::max(0, o.rightIndent);
    return widest;
}

}  // namespace

// --- table ---------------------------------------------------------------------------------

TPRTFOTable::TPRTFOTable(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFOTable;
    if (parent) width = parent->width;
}

TPRTFOObj* TPRTFOTable::Clone() {
    auto* copy = static_cast<TPRTFOTable*>(TPRTFOObj::Clone());
    copy->availableWidth = availableWidth;
    return copy;
}

int32_t TPRTFOTable::CreateAreas(TPRTArea* area) {
    if (!area || area->kind != kAreaInlineTable || gMeasuringCells > 0) return 0;
    if (TableNesting(*this) > kMaxTableNesting) {
        // Said once for the outermost table too deep; what it holds is never reached.
        TLayoutContext* context = Document() ? Document() : area->Document();
        const uwstring message = u"Tables nested more than " + IntToUWStr(kMaxTableNesting) +
                                 u" deep are not laid out";
        if (auto* document = dynamic_cast<TPRTDocument*>(context))
            document->SetError(441, message);
        else
            lyt_set_error(kNoDocument, 441, message);
        return 0;
    }
    LayoutInlineTable(area);
    return 0;
}

void TPRTFOTable::LayoutInlineTable(TPRTArea* area) {
    auto* table = static_cast<TPRTInlineTableArea*>(area);
    TLayoutContext* document = Document() ? Document() : area->Document();
    breakControl.values[0] = 0;
    breakControl.values[1] = 0;
    availableWidth = table->availableWidth;
    table->lineCount = 0;
    // The space between columns is measured in the table's own font, not in whatever font
    // the last text left selected.
    if (document && document->GetRenderer()) SelectFont();
    const int32_t pad = SpaceWidth(document);

    std::vector<TPRTFOObj*> rows;
    for (TPRTFOObj* child : Children())
        if (child->kind == kFOTableRow) rows.push_back(child);

    // Natural widths: each cell laid out alone, as wide as its widest line plus one.
    std::vector<int32_t> natural;
    for (TPRTFOObj* row : rows) {
        auto* measure = new TPRTInlineTableRowArea(table, document);
        const std::vector<TPRTFOObj*>& cells = row->ChildSlots();
        std::vector<int32_t> widths(cells.size(), 0);
        for (size_t j = 0; j < cells.size(); ++j) {
            if (!cells[j]) continue;
            auto* cellArea = new TPRTInlineTableCellArea(measure, document);
            cells[j]->width = row->width;
            TMeasuring measuring;
            cells[j]->CreateAreas(cellArea);
            int32_t widest = 0;
            for (TPRTArea* part : cellArea->Children()) widest = std::max(widest, part->width);
            widths[j] = SaturateTable(int64_t{widest} + 1);
        }
        measure->ReleaseChildren();
        if (natural.size() < widths.size()) natural.resize(widths.size(), 0);
        for (size_t j = 0; j < natural.size(); ++j) {
            const int32_t p = j + 1 == natural.size() ? 0 : pad;
            const int32_t w = j < widths.size() ? widths[j] : 0;
            natural[j] = std::max(natural[j], SaturateTable(int64_t{w} + 2 * int64_t{p}));
        }
        measure->Release();
    }
    // Every cell but the last gets its gap to the next column on top of its width below, so
    // the columns share what is left of the room after the gaps: a table wider than its room
    // runs into whatever stands beside it.
    const int32_t room =
        SaturateTable(int64_t{availableWidth} - 2 * int64_t{pad} * std::max<int64_t>(0, static_cast<int64_t>(natural.size()) - 1));
    ShrinkColumns(natural, room);
    // A column keeps room for its longest word where the others can give it; where they
    // cannot, the table is refused rather than its words cut.
    const std::vector<int32_t> minimums = ColumnMinimums(*this, document, pad);
    if (!KeepColumnMinimums(natural, minimums, room) && document && document->GetRenderer())
        document->GetRenderer()->CountTableTooNarrow();

    for (TPRTFOObj* child : rows) {
        auto* row = static_cast<TPRTFOTableRow*>(child);
        auto* rowArea = new TPRTInlineTableRowArea(table, document);
        if (document && document->GetRenderer()) SelectFont();
        const int32_t padNow = SpaceWidth(document);
        while (row->ChildSlots().size() < natural.size()) new TPRTFOTableCell(row, nullptr);
        const std::vector<TPRTFOObj*>& cells = row->ChildSlots();
        for (size_t k = 0; k < cells.size(); ++k) {
            if (!cells[k]) continue;
            const int32_t p = k + 1 == cells.size() ? 0 : padNow;
            const int32_t n = k < natural.size() ? natural[k] : 0;
            cells[k]->width = SaturateTable(int64_t{n} + 2 * int64_t{p});
            cells[k]->margins.right = SaturateTable(2 * int64_t{p});
        }
        row->CreateInlineAreas(rowArea);
    }
}

// --- row format and columns ----------------------------------------------------------------

TPRTFORowFormat::TPRTFORowFormat(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFORowFormat;
    if (parent) width = parent->width;
    margins = TIntRect{2000, 2000, 2000, 2000};
    borderWidths = TIntRect{500, 500, 500, 500};
}

TPRTFOColumnDef::TPRTFOColumnDef(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFOColumnDef;
}

// --- row -----------------------------------------------------------------------------------

TPRTFOTableRow::TPRTFOTableRow(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
    kind = kFOTableRow;
    if (!parent) return;
    width = parent->width;
    if (AtLeastVersion3(*this)) breakControl = parent->breakControl;
}

TPRTFOObj* TPRTFOTableRow::Clone() {
    auto* copy = static_cast<TPRTFOTableRow*>(TPRTFOObj::Clone());
    copy->headerRow = headerRow;
    return copy;
}

void TPRTFOTableRow::ApplyAttributes(const TUWArgStringList& list) {
    ParseSpecificAttributes(list);
    ParseContextAttributes(list);
}

void TPRTFOTableRow::ParseSpecificAttributes(const TUWArgStringList& list) {
    if (!AtLeastVersion3(*this)) return;
    bool found = false;
    const struct {
        const char16_t* name;
        int index;
    } keeps[] = {{u"table-orphans", 2}, {u"table-widows", 3}, {u"orphans", 0}, {u"widows", 1}};
    for (const auto& k : keeps) {
        const int32_t v = list.GetIntValue(k.name, found);
        if (found) breakControl.values[k.index] = v;
    }
    const uwstring dir = list.GetValue(u"dir", found);
    if (found) direction = ParseDirection(dir);
}

int32_t TPRTFOTableRow::ApplyRowFormat(TPRTFOObj* format) {
    if (!format) return 0;
    if (width == 0) width = format->width;
    const size_t columns = format->ChildSlots().size();
    while (ChildSlots().size() < columns) new TPRTFOTableCell(this, format);
    for (size_t i = 0; i < columns; ++i) {
        TPRTFOObj* cell = ChildSlots()[i];
        TPRTFOObj* column = format->ChildSlots()[i];
        if (cell && column && cell->width == 0) cell->width = column->width;
    }
    return static_cast<int32_t>(columns);
}

void TPRTFOTableRow::LayoutCells(TPRTArea* r, int32_t rowWidth, bool resolvePercent, bool rightToLeft) {
    TLayoutContext* document = Document() ? Document() : r->Document();
    const std::vector<TPRTFOObj*>& slots = ChildSlots();
    std::vector<TCellWidth> shares(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        TPRTFOObj* c = slots[i];
        if (!c) {
            shares[i].present = false;
            continue;
        }
        // Percent of a row format that had no width yet: resolved against the area now.
        if (resolvePercent && c->Parent() && c->width == 0 && c->share > 0 && c->widthKind == kWidthPercent &&
            document && document->GetRenderer())
            c->width = document->GetRenderer()->ParseLength(r->width, IntToUWStr(c->share) + u"%");
        // An unresolved percentage shares like a star.
        shares[i].width = c->width;
        shares[i].share = c->share;
        shares[i].widthKind = kWidthAbsolute;
    }
    // Missing cells stay in the list: they count as free cells in the sums.
    ShareRowWidth(shares, rowWidth, r->width, rightToLeft);
    int64_t x = 0;
    const size_t n = slots.size();
    for (size_t v = 0; v < n; ++v) {
        const size_t i = rightToLeft ? n - 1 - v : v;
        TPRTFOObj* c = slots[i];
        if (!c) continue;
        c->width = shares[i].width;
        if (!dynamic_cast<TPRTFOTableCell*>(c)) continue;
        TPRTTableCellArea* cell = r->kind == kAreaInlineTableRow
                                      ? static_cast<TPRTTableCellArea*>(new TPRTInlineTableCellArea(r, document))
                                      : new TPRTTableCellArea(r, document);
        cell->fieldMark = context;
        cell->left = SaturateTable(int64_t{r->left} + x);
        cell->top = SaturateTable(int64_t{r->top} + c->margins.top);
        cell->width = c->width;
        cell->share = c->share;
        cell->widthKind = c->widthKind;
        cell->height = c->height;
        if (c->explicitHeight) cell->fixedHeight = c->height;
        cell->margins = c->margins;
        cell->borderWidths = c->borderWidths;
        cell->borderColors = c->borderColors;
        cell->backgroundColor = c->backgroundColor;
        cell->alignment = c->alignment;
        cell->lineSpacing = c->lineSpacing;
        cell->lineHeight = c->lineHeight;
        x += c->width;
        c->CreateAreas(cell);
    }
    r->width = SaturateTable(x);
    // Measures every cell and takes the tallest: measuring each cell before as well would
    // measure every level of nested tables once more per level above it.
    r->ComputeHeight();
}

int32_t TPRTFOTableRow::CreateAreas(TPRTArea* r) {
    if (!r) return 0;
    r->fieldMark = context;
    if (r->kind != kAreaTableRow) return 0;
    r->backgroundColor = backgroundColor;
    LayoutCells(r, width > 0 ? width : r->width, true, direction);
    return 0;
}

void TPRTFOTableRow::CreateInlineAreas(TPRTArea* r) {
    if (!r) return;
    r->backgroundColor = backgroundColor;
    LayoutCells(r, width, false, false);
}

void TPRTFOTableRow::CopyBoxFrom(TPRTArea* area) {
    TPRTFOObj::CopyBoxFrom(area);
    left = top = height = minHeight = share = widthKind = width = 0;
    explicitHeight = false;
}

// --- cell ----------------------------------------------------------------------------------

TPRTFOTableCell::TPRTFOTableCell(TPRTFOObj* row, TPRTFOObj* rowFormat, TLayoutContext* document)
    : TPRTFOObj(row, document) {
    kind = kFOTableCell;
    margins = TIntRect{2000, 2000, 2000, 2000};
    borderWidths = TIntRect{-1, -1, -1, -1};
    if (!row || !rowFormat) return;
    const size_t at = row->ChildSlots().size() - 1;
    if (at >= rowFormat->ChildSlots().size() || !rowFormat->ChildSlots()[at]) return;
    const TPRTFOObj& c = *rowFormat->ChildSlots()[at];
    font = c.font;
    alignment = c.alignment;
    leftIndent = c.leftIndent;
    firstLineIndent = c.firstLineIndent;
    rightIndent = c.rightIndent;
    lineSpacing = c.lineSpacing;
    lineHeight = c.lineHeight;
    autoFontSize = c.autoFontSize;
    orientation = c.orientation;
    direction = c.direction;
    wrapOption = c.wrapOption;
    renderType = c.renderType;
    margins = c.margins;
    borderWidths = c.borderWidths;
    backgroundColor = c.backgroundColor;
    borderColors = c.borderColors;
}

void TPRTFOTableCell::ApplyAttributes(const TUWArgStringList& list) {
    ParsePositionAttributes(list);
    ParseBorderAttributes(list);
    if (borderWidths.left > 0) margins.left = 4000;
    if (borderWidths.top > 0) margins.top = 4000;
    if (borderWidths.right > 0) margins.right = 4000;
    if (borderWidths.bottom > 0) margins.bottom = 4000;
    ParseMarginAttributes(list);
    ParseFontAttributes(list);
    ParseParagraphAttributes(list);
    if (Parent()) context = Parent()->context;
}

int32_t TPRTFOTableCell::CreateAreas(TPRTArea* c) {
    if (!c) return 0;
    TLayoutContext* document = Document() ? Document() : c->Document();
    c->fieldMark = context;
    c->height = height;
    if (explicitHeight) c->fixedHeight = height;
    c->alignment = alignment;
    c->leftIndent = leftIndent;
    c->firstLineIndent = firstLineIndent;
    c->rightIndent = rightIndent;
    c->lineSpacing = lineSpacing;
    c->lineHeight = lineHeight;
    c->autoFontSize = autoFontSize ? 1 : 0;
    c->orientation = orientation;
    c->direction = direction ? 1 : 0;
    c->wrapOption = wrapOption;
    c->renderType = renderType;
    c->margins = margins;
    c->borderWidths = borderWidths;
    c->backgroundColor = backgroundColor;
    c->borderColors = borderColors;
    c->backgroundFill = backgroundFill;
    c->share = share;
    const std::vector<TPRTFOObj*> children = Children();
    for (size_t i = 0; i < children.size(); ++i) {
        TPRTFOObj* child = children[i];
        if (child->kind == kFOTable) {
            auto* table = new TPRTInlineTableArea(c, document);
            // The cell's margins are the gaps to its neighbours: a table in it stays inside.
            table->availableWidth =
                SaturateTable(std::max<int64_t>(0, int64_t{c->width} - c->margins.left - c->margins.right));
            table->lineHeight = child->lineHeight;
            child->CreateAreas(table);
        } else if (child->kind == kFOInlineParagraph || child->kind == kFOParagraph) {
            // A block of its own, stacked under what came before, as in a paragraph.
            auto* block = new TPRTInlineParaArea(c, document);
            block->left = SaturateTable(int64_t{c->left} + c->margins.left);
            block->width = SaturateTable(int64_t{c->width} - c->margins.left - c->margins.right);
            block->lineHeight = child->lineHeight;
            if (child->kind == kFOParagraph) {
                auto* paragraph = new TPRTParagraphArea(block, document);
                paragraph->left = block->left;
                paragraph->width = block->width;
                child->CreateAreas(paragraph);
                paragraph->ComputeHeight();
            } else {
                child->CreateAreas(block);
            }
        } else if (child->kind == kFOField) {
            // A field fills a box of its own, as in a paragraph: laid out straight into the
            // cell, it would take the cell's box as its own and move the cells after it.
            auto* field = new TPRTFieldArea(c, document);
            field->left = SaturateTable(int64_t{c->left} + c->margins.left);
            field->width = SaturateTable(int64_t{c->width} - c->margins.left - c->margins.right);
            field->fieldNode = child->GetFieldNode();
            child->CreateAreas(field);
        } else if (child->kind == kFOSVGImage) {
            auto* svg = new TPRTSVGArea(c, document);
            svg->lineHeight = child->lineHeight;
            child->CreateAreas(svg);
        } else if (child->kind == kFODelayed) {
            // Positioned content, drawn at its place when the cell is.
            child->CreateAreas(new TPRTDelayedLayout(c, document, nullptr));
        } else if (child->kind == kFOVertSpace) {
            child->CreateAreas(new TPRTVertSpace(c, document));
        } else if (document && child->kind == kFOText && !static_cast<TPRTFOText*>(child)->IsLineFeed() &&
                   (document->GetLayoutVersion() > 5.0 || TextGroupNeedsShaping(children, i))) {
            i = LayoutTextCollection(*this, children, i, c) - 1;
        } else {
            child->CreateAreas(c);
        }
    }
    TPRTArea* last = c->LastChild();
    if (last && last->kind == kAreaLine && last->alignment == 3) last->alignment = 4;
    return 0;
}

void TPRTFOTableCell::CopyBoxFrom(TPRTArea* area) {
    TPRTFOObj::CopyBoxFrom(area);
    if (!area) return;
    left = top = height = minHeight = 0;
    explicitHeight = false;
    width = area->width;
    share = area->share;
    widthKind = area->widthKind;
    if (share != 0) width = 0;
}

}  // namespace qvt
