#include "layout/rdrobjects.h"

#include <algorithm>

#include "layout/fieldarea.h"
#include "layout/foregions.h"
#include "layout/grouparea.h"
#include "layout/linearea.h"
#include "layout/paraarea.h"
#include "layout/xmldatatree.h"
#include "api/numbers.h"

namespace qvt {

namespace {

// Reaches the base's protected AppendChild through a derived class's member pointer.
struct TRdrAdopter : TPRTFOObj {
    static void Adopt(TPRTFOObj* parent, TPRTFOObj* child) {
        void (TPRTFOObj::*append)(TPRTFOObj*) = &TRdrAdopter::AppendChild;
        (parent->*append)(child);
    }
};

// The width an area inside `parent` has when its object names none.
int32_t RdrInnerWidth(const TPRTArea* parent) {
    if (!parent) return 0;
    return std::max(0, parent->width - parent->margins.left - parent->margins.right - parent->borderWidths.left -
                           parent->borderWidths.right);
}

class TRdrGroup : public TPRTFOObj {
public:
    TRdrGroup(TPRTFOObj* parent, TLayoutContext* document, bool isProtected)
        : TPRTFOObj(parent, document), isProtected(isProtected) {
        kind = kFOGroup;
    }
    bool IsKeepTogether() override { return isProtected; }
    int32_t CreateAreas(TPRTArea* area) override {
        if (!area) return 0;
        for (TPRTFOObj* child : Children()) {
            TPRTArea* childArea = MakeChildArea(child, area);
            if (childArea && childArea->width == 0) childArea->width = child->width > 0 ? child->width : RdrInnerWidth(area);
            child->CreateAreas(childArea ? childArea : area);
        }
        return 0;
    }
    TPRTFOObj* Clone() override {
        auto* copy = static_cast<TRdrGroup*>(TPRTFOObj::Clone());
        copy->isProtected = isProtected;
        copy->keepWithNext = keepWithNext;
        return copy;
    }

    bool isProtected = false;
    bool keepWithNext = false;

protected:
    TPRTFOObj* NewEmpty() override { return new TRdrGroup(nullptr, Document(), false); }
};

class TRdrParagraph : public TPRTFOObj {
public:
    TRdrParagraph(TPRTFOObj* parent, TLayoutContext* document, bool implicit)
        : TPRTFOObj(parent, document), implicit(implicit) {
        kind = kFOParagraph;
    }
    void ApplyAttributes(const TUWArgStringList& list) override {
        TPRTFOObj::ApplyAttributes(list);
        ParseFontAttributes(list);
    }
    int32_t CreateAreas(TPRTArea* area) override {
        CreateParagraphContent(this, area);
        return 0;
    }
    TPRTFOObj* Clone() override {
        auto* copy = static_cast<TRdrParagraph*>(TPRTFOObj::Clone());
        copy->implicit = implicit;
        return copy;
    }
    bool implicit = false;

protected:
    TPRTFOObj* NewEmpty() override { return new TRdrParagraph(nullptr, Document(), false); }
};

// An object of a given kind whose areas are its children's, stacked.
class TRdrKindObject : public TPRTFOObj {
public:
    TRdrKindObject(TPRTFOObj* parent, TLayoutContext* document, int32_t k) : TPRTFOObj(parent, document) { kind = k; }
    int32_t CreateAreas(TPRTArea* area) override {
        if (!area) return 0;
        for (TPRTFOObj* child : Children()) {
            TPRTArea* childArea = MakeChildArea(child, area);
            if (childArea && childArea->width == 0) childArea->width = child->width > 0 ? child->width : RdrInnerWidth(area);
            child->CreateAreas(childArea ? childArea : area);
        }
        return 0;
    }

protected:
    TPRTFOObj* NewEmpty() override { return new TRdrKindObject(nullptr, Document(), kind); }
};

class TRdrTableRow : public TPRTFOObj {
public:
    TRdrTableRow(TPRTFOObj* parent, TLayoutContext* document, bool header)
        : TPRTFOObj(parent, document), header(header) {
        kind = kFOTableRow;
    }
    // Cells side by side: named widths first, the rest of the row shared among the others.
    int32_t CreateAreas(TPRTArea* area) override {
        auto* row = dynamic_cast<TPRTTableRowArea*>(area);
        if (!row) return 0;
        if (row->width == 0) row->width = width > 0 ? width : RdrInnerWidth(row->Parent());
        row->headerRow = header ? 1 : 0;
        const std::vector<TPRTFOObj*> cells = Children();
        int64_t fixed = 0;
        int32_t open = 0;
        for (TPRTFOObj* cell : cells) {
            if (cell->width > 0)
                fixed += cell->width;
            else
                ++open;
        }
        const int32_t share = open > 0 ? static_cast<int32_t>(std::max<int64_t>(0, row->width - fixed) / open) : 0;
        for (TPRTFOObj* cell : cells) {
            auto* cellArea = new TPRTTableCellArea(row, row->Document());
            CopyObjectBoxTo(*cell, *cellArea);
            cellArea->width = cell->width > 0 ? cell->width : share;
            cell->CreateAreas(cellArea);
        }
        return 0;
    }
    TPRTFOObj* Clone() override {
        auto* copy = static_cast<TRdrTableRow*>(TPRTFOObj::Clone());
        copy->header = header;
        return copy;
    }
    bool header = false;

protected:
    TPRTFOObj* NewEmpty() override { return new TRdrTableRow(nullptr, Document(), false); }
};

class TRdrTableCell : public TPRTFOObj {
public:
    TRdrTableCell(TPRTFOObj* parent, TLayoutContext* document) : TPRTFOObj(parent, document) {
        kind = kFOTableCell;
    }
    int32_t CreateAreas(TPRTArea* area) override {
        CreateParagraphContent(this, area);
        return 0;
    }

protected:
    TPRTFOObj* NewEmpty() override { return new TRdrTableCell(nullptr, Document()); }
};

class TRdrField : public TPRTFOObj {
public:
    TRdrField(TPRTFOObj* parent, TLayoutContext* document, TXMLFieldNode* node)
        : TPRTFOObj(parent, document), node(node) {
        kind = kFOField;
    }
    TXMLFieldNode* GetFieldNode() override { return node; }
    int32_t CreateAreas(TPRTArea* area) override {
        CreateParagraphContent(this, area);
        return 0;
    }
    TPRTFOObj* Clone() override {
        auto* copy = static_cast<TRdrField*>(TPRTFOObj::Clone());
        copy->node = node;
        return copy;
    }
    TXMLFieldNode* node = nullptr;  // owned by the document

protected:
    TPRTFOObj* NewEmpty() override { return new TRdrField(nullptr, Document(), nullptr); }
};

// Breaks one text into lines of the area, continuing the open line.
void RdrFillText(TPRTArea* area, const TFontAttributes& font, const uwstring& text, TPRTLineArea*& line) {
    TLayoutContext* document = area->Document();
    TPRTRenderer* renderer = document ? document->GetRenderer() : nullptr;
    if (!renderer) return;
    if (text == u"\n") {
        if (!line) line = new TPRTLineArea(area, document, area->ChildCount() == 0);
        line->hardBreak = 1;
        line = nullptr;
        return;
    }
    renderer->SetFont(font.family, font.weight, font.italic != 0, font.size);
    uwstring rest = text;
    while (!rest.isEmpty()) {
        if (!line) {
            // A line never begins with the blank that ended the one before.
            if (area->ChildCount() > 0 && rest.charAt(0) == u' ') rest.remove(0, 1);
            if (rest.isEmpty()) break;
            line = new TPRTLineArea(area, document, area->ChildCount() == 0);
        }
        std::vector<int32_t> advances;
        const uwstring left = line->AddText(renderer, rest, font, advances, true);
        if (left.isEmpty()) break;
        if (left.length() == rest.length() && line->Children().empty()) break;  // nothing fits anywhere
        rest = left;
        line = nullptr;
    }
}

}  // namespace

void AdoptChild(TPRTFOObj* parent, TPRTFOObj* child) {
    if (parent && child) TRdrAdopter::Adopt(parent, child);
}

void CreateParagraphContent(TPRTFOObj* object, TPRTArea* area) {
    if (!object || !area) return;
    if (area->width == 0) area->width = object->width > 0 ? object->width : RdrInnerWidth(area->Parent());
    TPRTLineArea* line = nullptr;
    for (TPRTFOObj* child : object->Children()) {
        if (child->kind == kFOText) {
            RdrFillText(area, child->font, static_cast<TPRTFOText*>(child)->text, line);
        } else if (child->kind == kFOPageFunc) {
            // Page numbers continue the open line.
            child->CreateAreas(area);
        } else if (child->kind == kFOParagraph || child->kind == kFOInlineParagraph || child->kind == kFOGroup ||
                   child->kind == kFOUnorderedList || child->kind == kFOOrderedList) {
            // Blocks inside a paragraph continue its lines: a paragraph area draws only lines
            // at their own offsets.
            line = nullptr;
            CreateParagraphContent(child, area);
            line = nullptr;
        } else if (child->kind == kFOListItem) {
            line = nullptr;
            const TPRTFOObj* list = child->Parent();
            uwstring marker(u"\u2022 ");
            if (list && list->kind == kFOOrderedList) {
                const std::vector<TPRTFOObj*> items = list->Children();
                const auto at = std::find(items.begin(), items.end(), child) - items.begin();
                marker = IntToUWStr(static_cast<int32_t>(at) + 1) + u". ";
            }
            RdrFillText(area, child->font, marker, line);
            CreateParagraphContent(child, area);
            line = nullptr;
        } else if (child->kind == kFOField || child->kind == kFOTableRow || child->kind == kFOVertSpace) {
            line = nullptr;
            TPRTArea* childArea = MakeChildArea(child, area);
            if (childArea && childArea->width == 0) childArea->width = child->width > 0 ? child->width : RdrInnerWidth(area);
            child->CreateAreas(childArea ? childArea : area);
        } else {
            line = nullptr;
            child->CreateAreas(area);
        }
    }
}

TPRTFOObj* NewGroupObject(TPRTFOObj* parent, bool isProtected) {
    auto* group = new TRdrGroup(parent, parent ? parent->Document() : nullptr, isProtected);
    // The keep rules of the page's body apply to what is placed in it.
    if (parent)
        for (int i = 0; i < 4; ++i) group->breakControl.values[i] = parent->breakControl.values[i];
    return group;
}

void SetKeepWithNext(TPRTFOObj* group, bool on) {
    if (auto* g = dynamic_cast<TRdrGroup*>(group)) g->keepWithNext = on;
    if (group) group->breakControl.flags[0] = on ? 1 : 0;
}

bool GetKeepWithNext(const TPRTFOObj* group) { return group && group->breakControl.flags[0] != 0; }

TPRTFOObj* NewParagraphObject(TPRTFOObj* parent, bool implicit) {
    return new TRdrParagraph(parent, parent ? parent->Document() : nullptr, implicit);
}

bool IsImplicitParagraph(const TPRTFOObj* object) {
    const auto* p = dynamic_cast<const TRdrParagraph*>(object);
    return p && p->implicit;
}

TPRTFOObj* NewQueueObject(TPRTFOObj* parent, TLayoutContext* document) {
    return new TRdrKindObject(parent, parent ? parent->Document() : document, kFOQueue);
}

TPRTFOObj* NewDelayedObject(TPRTFOObj* parent) {
    return new TRdrKindObject(parent, parent ? parent->Document() : nullptr, kFODelayed);
}

TPRTFOObj* NewTableObject(TPRTFOObj* parent) {
    return new TRdrKindObject(parent, parent ? parent->Document() : nullptr, kFOTable);
}

TPRTFOObj* NewRowFormatObject(TPRTFOObj* parent) {
    return new TRdrKindObject(parent, parent ? parent->Document() : nullptr, kFORowFormat);
}

TPRTFOObj* NewColumnObject(TPRTFOObj* rowFormat) {
    auto* column = new TRdrKindObject(rowFormat, rowFormat ? rowFormat->Document() : nullptr, kFOColumnDef);
    if (rowFormat) {
        column->margins = rowFormat->margins;
        column->borderWidths = rowFormat->borderWidths;
        column->borderColors = rowFormat->borderColors;
        column->backgroundColor = rowFormat->backgroundColor;
        column->font = rowFormat->font;
        column->alignment = rowFormat->alignment;
    }
    return column;
}

TPRTFOObj* NewTableRowObject(TPRTFOObj* parent, bool header) {
    return new TRdrTableRow(parent, parent ? parent->Document() : nullptr, header);
}

bool IsHeaderRow(const TPRTFOObj* row) {
    const auto* r = dynamic_cast<const TRdrTableRow*>(row);
    return r && r->header;
}

TPRTFOObj* NewTableCellObject(TPRTFOObj* row, TPRTFOObj* rowFormat) {
    const size_t index = row ? row->Children().size() : 0;
    auto* cell = new TRdrTableCell(row, row ? row->Document() : nullptr);
    if (rowFormat) {
        const std::vector<TPRTFOObj*> columns = rowFormat->Children();
        const TPRTFOObj* source = index < columns.size() ? columns[index] : rowFormat;
        cell->width = index < columns.size() ? source->width : 0;
        cell->margins = source->margins;
        cell->borderWidths = source->borderWidths;
        cell->borderColors = source->borderColors;
        cell->backgroundColor = source->backgroundColor;
        cell->font = source->font;
        cell->alignment = source->alignment;
    }
    if (row && !row->backgroundColor.empty() && cell->backgroundColor.empty()) cell->backgroundColor = row->backgroundColor;
    return cell;
}

void ApplyRowFormat(TPRTFOObj* row, TPRTFOObj* rowFormat) {
    if (!row || !rowFormat) return;
    const std::vector<TPRTFOObj*> columns = rowFormat->Children();
    const std::vector<TPRTFOObj*> cells = row->Children();
    for (size_t i = 0; i < cells.size() && i < columns.size(); ++i)
        if (cells[i]->width == 0) cells[i]->width = columns[i]->width;
}

TPRTFOObj* NewFieldObject(TPRTFOObj* parent, TXMLFieldNode* node) {
    return new TRdrField(parent, parent ? parent->Document() : nullptr, node);
}

TPRTFOObj* NewListObject(TPRTFOObj* parent, bool ordered) {
    return new TRdrKindObject(parent, parent ? parent->Document() : nullptr, ordered ? kFOOrderedList : kFOUnorderedList);
}

TPRTFOObj* NewListItemObject(TPRTFOObj* list) {
    auto* item = new TRdrParagraph(list, list ? list->Document() : nullptr, false);
    item->kind = kFOListItem;
    return item;
}

TPRTFOObj* NewInlineParagraphObject(TPRTFOObj* parent) {
    auto* p = new TRdrParagraph(parent, parent ? parent->Document() : nullptr, false);
    p->kind = kFOInlineParagraph;
    return p;
}

}  // namespace qvt
