// The elements of both input paths: report elements one at a time with their attributes set
// one by one, and layout XML elements with their whole attribute lists.
#include <algorithm>

#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/numbers.h"
#include "api/textutil.h"
#include "graphics/imagemanager.h"
#include "layout/foimages.h"
#include "layout/foparagraph.h"
#include "layout/foregions.h"
#include "layout/fotable.h"
#include "layout/linearea.h"
#include "layout/pagearea.h"
#include "layout/pagemaster.h"
#include "layout/paraarea.h"
#include "layout/rdrdocument.h"
#include "layout/rdrobjects.h"
#include "layout/xmldatatree.h"
#include "output/pdfencodings.h"

namespace qvt {

namespace {

bool RdrIs(const uwstring& name, std::initializer_list<const char16_t*> names) {
    for (const char16_t* n : names)
        if (EqualsNoCase(name, n)) return true;
    return false;
}

}  // namespace

// --- report path ---------------------------------------------------------------------------

namespace {

// A name, upper case, and its element.
template <class Element>
struct TRdrNames {
    const char16_t* name;
    int32_t length;
    Element element;
};

// Elements of the report path that do nothing inside DATA.
template <class Element>
bool RdrIsContentElement(Element e) {
    switch (e) {
        case Element::Other:
        case Element::Document:
        case Element::Data:
        case Element::Body:
        case Element::Image:
        case Element::PageStyle:
        case Element::PageFormat:
        case Element::Br:
            return false;
        default:
            return true;
    }
}

template <class Element>
void RdrSetFontFlag(TPRTFOObj* object, Element e, bool on) {
    if (!object) return;
    if (e == Element::Bold) {
        object->font.weight = on ? 700 : 400;
    } else if (e == Element::Italic) {
        object->font.italic = on ? 1 : 0;
    } else {
        const uint32_t bit = e == Element::Underline ? kFontUnderline : kFontStrikeout;
        if (on)
            object->font.flags |= bit;
        else
            object->font.flags &= ~bit;
    }
}

}  // namespace

TPRTRDRDocument::TRdrElement TPRTRDRDocument::RdrElementOf(const uwstring& name) {
    using E = TRdrElement;
    // The frequent ones of a report first.
    static constexpr TRdrNames<E> kNames[] = {
        {u"CELL", 4, E::Cell},           {u"TABLE_ROW", 9, E::TableRow},    {u"FIELD", 5, E::Field},
        {u"BLOCK", 5, E::Block},         {u"B", 1, E::Bold},                {u"I", 1, E::Italic},
        {u"U", 1, E::Underline},         {u"S", 1, E::Strikeout},           {u"BR", 2, E::Br},
        {u"PAGEFUNC", 8, E::PageFunc},   {u"TD", 2, E::Cell},               {u"TR", 2, E::TableRow},
        {u"TABLEROW", 8, E::TableRow},   {u"TABLE", 5, E::Table},           {u"TABLE_HEADER", 12, E::TableHeader},
        {u"ROWFORMAT", 9, E::RowFormat}, {u"ROW_FORMAT", 10, E::RowFormat}, {u"COLUMN", 6, E::Column},
        {u"PARAGRAPH", 9, E::Block},     {u"HEADER", 6, E::Header},         {u"FOOTER", 6, E::Footer},
        {u"AREA", 4, E::Area},           {u"IMAGE", 5, E::Image},           {u"PAGEBREAK", 9, E::PageBreak},
        {u"PROTECT", 7, E::Protect},     {u"UNPROTECT", 9, E::Unprotect},   {u"DOCUMENT", 8, E::Document},
        {u"DATA", 4, E::Data},           {u"BODY", 4, E::Body},             {u"PAGE_STYLE", 10, E::PageStyle},
        {u"PAGESTYLE", 9, E::PageStyle}, {u"PAGE_FORMAT", 11, E::PageFormat}, {u"PAGEFORMAT", 10, E::PageFormat},
    };
    constexpr int32_t kLongest = 12;
    const int32_t n = name.length();
    const char16_t* p = name.getBuffer();
    char16_t upper[kLongest];
    for (int32_t i = 0; i < n; ++i) {
        const char16_t c = p[i];
        if (c >= 0x80) {
            // Case folding may take other letters to these names: the full comparison.
            for (const auto& entry : kNames)
                if (EqualsNoCase(name, entry.name)) return entry.element;
            return E::Other;
        }
        if (i < kLongest) upper[i] = c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c;
    }
    if (n == 0 || n > kLongest) return E::Other;
    for (const auto& entry : kNames)
        if (entry.length == n && entry.name[0] == upper[0] &&
            std::char_traits<char16_t>::compare(entry.name, upper, static_cast<size_t>(n)) == 0)
            return entry.element;
    return E::Other;
}

int32_t TPRTRDRDocument::StartElement(const uwstring& name) {
    // A finished document has freed its layout: what comes after the end is not drawn.
    if (FFinished) return 0;
    FReportMode = true;
    TrackElementStart(name);
    const TRdrElement element = RdrElementOf(name);
    switch (element) {
        case TRdrElement::Document:
        case TRdrElement::Data:
        case TRdrElement::Body:
            return 0;
        case TRdrElement::Image:
            if (!FInData) break;
            FImageData.remove();
            return 0;
        case TRdrElement::PageStyle:
            FPageStyleMode = FNothingPlaced ? 1 : 2;
            return 0;
        case TRdrElement::PageFormat: {
            TPRTFOObj* parent = FCurrentObject ? FCurrentObject : FBodyFlow;
            if (parent) MakeCurrent(new TPRTFOPageFormat(parent));
            return 0;
        }
        default:
            break;
    }
    if (FInData && (RdrIsContentElement(element) || element == TRdrElement::Image)) return 0;
    return StartReportElement(element, name);
}

void TPRTRDRDocument::EndReportPageBreak() {
    if (!FCurrentObject || FCurrentObject->kind != kFOPageBreak || InReportArea()) return;
    TPRTFOObj* pageBreak = FCurrentObject;
    FCurrentObject = FBodyFlow;
    EndPageBreak(pageBreak);
    DropObject(pageBreak);
    FCurrentObject = FBodyFlow;
}

int32_t TPRTRDRDocument::StartReportElement(TRdrElement element, const uwstring& name) {
    // A page break waits for its attributes only: what it holds comes after the break.
    if (FReportMode) EndReportPageBreak();
    switch (element) {
        case TRdrElement::Table:
            StartFirstPage();
            CloseOpenElements();
            DropObject(FCurrentRowFormat);
            if (!FCurrentObject) FCurrentObject = FBodyFlow;
            if (!FCurrentObject) return 0;
            DropObject(FCurrentTable);
            if (!FCurrentObject) return 0;
            FCurrentTable = NewTableObject(FCurrentObject);
            MakeCurrent(FCurrentTable);
            break;
        case TRdrElement::RowFormat:
            EnsureTable();
            DropObject(FCurrentRowFormat);
            if (!FCurrentObject) return 0;
            FCurrentRowFormat = NewRowFormatObject(FCurrentObject);
            MakeCurrent(FCurrentRowFormat);
            break;
        case TRdrElement::Column:
            EnsureTable();
            if (!FCurrentRowFormat && FBodyFlow) FCurrentRowFormat = NewRowFormatObject(FBodyFlow);
            if (FCurrentRowFormat) MakeCurrent(NewColumnObject(FCurrentRowFormat));
            break;
        case TRdrElement::TableRow:
        case TRdrElement::TableHeader:
            StartFirstPage();
            CloseOpenElements();
            EnsureTable();
            if (!FBodyFlow) return 0;
            FCurrentTableRow = NewTableRowObject(FBodyFlow, element == TRdrElement::TableHeader);
            MakeCurrent(FCurrentTableRow);
            break;
        case TRdrElement::Cell:
            StartFirstPage();
            if (FCurrentTableRow) MakeCurrent(NewTableCellObject(FCurrentTableRow, FCurrentRowFormat));
            break;
        case TRdrElement::Header:
        case TRdrElement::Footer: {
            StartFirstPage();
            CloseOpenElements();
            const bool header = element == TRdrElement::Header;
            FAreaDepth = 1;
            FSection = header ? kSectionReportHeader : kSectionReportFooter;
            TPRTFOObj* region = header ? MasterHeader() : MasterFooter();
            if (region) {
                for (TPRTFOObj* child : region->Children()) {
                    child->DetachFromParent();
                    child->Release();
                }
                FBodyFlow = region;
                MakeCurrent(region);
            }
            break;
        }
        case TRdrElement::Area:
            StartFirstPage();
            CloseOpenElements();
            if (FCurrentReportArea) EndElement(u"AREA");
            ++FAreaDepth;
            if (FCurrentMaster && MasterBody()) {
                auto* area = new TPRTFOArea(MasterBody());
                FCurrentReportArea = area;
                FBodyFlow = area;
                MakeCurrent(area);
            }
            break;
        case TRdrElement::Block:
            StartFirstPage();
            CloseOpenElements();
            if (!FBodyFlow) return 0;
            FCurrentParagraph = NewParagraphObject(FBodyFlow, false);
            MakeCurrent(FCurrentParagraph);
            break;
        case TRdrElement::Field: {
            FFieldNodes.push_back(std::make_unique<TXMLFieldNode>(this, nullptr, name));
            FCurrentFieldNode = FFieldNodes.back().get();
            TXMLFieldNode* node = FCurrentFieldNode;
            StartFirstPage();
            CloseOpenElements();
            FCurrentFieldNode = node;
            EnsureInlineContainer();
            if (FCurrentObject) {
                FCurrentField = NewFieldObject(FCurrentObject, node);
                MakeCurrent(FCurrentField);
            }
            break;
        }
        case TRdrElement::Image:
            StartFirstPage();
            EnsureInlineContainer();
            if (FCurrentObject) {
                FCurrentImage = new TPRTFOImage(FCurrentObject);
                MakeCurrent(FCurrentImage);
            }
            break;
        case TRdrElement::Bold:
        case TRdrElement::Italic:
        case TRdrElement::Underline:
        case TRdrElement::Strikeout:
            RdrSetFontFlag(FCurrentObject, element, true);
            break;
        case TRdrElement::PageFunc:
            if (FCurrentObject) MakeCurrent(new TPRTFOPageFunc(FCurrentObject));
            break;
        case TRdrElement::PageBreak:
            if (!FCurrentObject || InReportArea()) return 0;
            FormatPendingObject();
            CloseOpenElements();
            if (!FCurrentObject) FCurrentObject = FBodyFlow;
            if (FCurrentObject) MakeCurrent(new TPRTFOPageBreak(FCurrentObject));
            break;
        case TRdrElement::Protect:
            if (!FCurrentObject || InReportArea()) return 0;
            FormatPendingObject();
            if (!FBodyFlow) return 0;
            ClearPending();
            FPendingGroup = NewGroupObject(FBodyFlow, true);
            MakeCurrent(FPendingGroup);
            break;
        case TRdrElement::Unprotect:
            if (!InReportArea()) FormatPendingObject();
            break;
        default:  // BR among them
            return 443;
    }
    return 0;
}

int32_t TPRTRDRDocument::EndElement(const uwstring& name) {
    if (FFinished) return 0;
    return EndElementAs(RdrElementOf(name), name);
}

int32_t TPRTRDRDocument::EndElementAs(TRdrElement element, const uwstring& name) {
    if (FFinished) return 0;
    switch (element) {
        case TRdrElement::Document:
        case TRdrElement::Data:
        case TRdrElement::Body:
            TrackElementEnd(name);
            return 0;
        case TRdrElement::Image:
            if (!FInData) break;
            if (FCollectingImage && !FImageData.isEmpty()) RegisterDataImage();
            FImageData.remove();
            TrackElementEnd(name);
            return 0;
        case TRdrElement::PageStyle:
            EndPageStyle();
            return 0;
        case TRdrElement::PageFormat:
            if (FCurrentObject && FCurrentObject->kind == kFOPageFormat) {
                TPRTFOObj* format = FCurrentObject;
                format->CreateAreas(FCurrentBody);
                EndCurrentToParent();
            }
            return 0;
        default:
            break;
    }
    if (FInData && (RdrIsContentElement(element) || element == TRdrElement::Image || element == TRdrElement::Br))
        return 0;
    return EndReportElement(element, name);
}

int32_t TPRTRDRDocument::EndReportElement(TRdrElement element, const uwstring& name) {
    (void)name;
    switch (element) {
        case TRdrElement::Table:
            CloseOpenElements();
            // A table without rows still shows its header, on a new page when it does not fit.
            if (FHeaderRow && FHeaderRowToPrint && FCurrentBody) {
                if (FHeaderRow->height > FCurrentBody->remainingHeight) NewPage();
                PrintHeaderRow();
                FHeaderRowToPrint = false;
            }
            if (FHeaderRow) FHeaderRow->Release();
            FHeaderRow = nullptr;
            FHeaderRowToPrint = false;
            DropObject(FCurrentTable);
            FCurrentObject = FBodyFlow;
            break;
        case TRdrElement::RowFormat:
        case TRdrElement::Column:
            // Their objects stay current until the next one begins.
            break;
        case TRdrElement::Cell:
            // Back to the row, so that what comes between cells stays out of them.
            if (FCurrentObject && FCurrentObject->kind == kFOTableCell && FCurrentObject->Parent() == FCurrentTableRow)
                FCurrentObject = FCurrentTableRow;
            break;
        case TRdrElement::TableRow:
        case TRdrElement::TableHeader: {
            TPRTFOObj* row = FCurrentTableRow;
            if (!row) return 0;
            FCurrentTableRow = nullptr;
            if (InReportArea()) {
                FCurrentObject = row->Parent() ? row->Parent() : FBodyFlow;
                return 0;
            }
            if (IsHeaderRow(row))
                MakeHeaderRow(row);
            else
                PlaceReportRow(row);
            DropObject(row);
            FCurrentObject = FBodyFlow;
            break;
        }
        case TRdrElement::Header:
        case TRdrElement::Footer:
            EndReportRegion(element == TRdrElement::Header);
            break;
        case TRdrElement::Area:
            if (TPRTFOObj* area = FCurrentReportArea) {
                FCurrentReportArea = nullptr;
                CloseOpenElements();
                PlaceReportArea(area);
                DropObject(area);
            }
            if (FAreaDepth > 0) --FAreaDepth;
            FBodyFlow = MasterBody();
            FCurrentObject = FBodyFlow;
            break;
        case TRdrElement::Block: {
            TPRTFOObj* paragraph = FCurrentParagraph;
            FCurrentParagraph = nullptr;
            if (!paragraph) return 0;
            if (InReportArea()) {
                FCurrentObject = FBodyFlow;
                return 0;
            }
            PlaceReportParagraph(paragraph);
            DropObject(paragraph);
            FCurrentObject = FBodyFlow;
            break;
        }
        case TRdrElement::Field:
            if (FCurrentField) {
                FCurrentObject = FCurrentField;
                EndCurrentToParent();
            }
            FCurrentField = nullptr;
            FCurrentFieldNode = nullptr;
            break;
        case TRdrElement::Image:
            if (FCurrentImage) {
                FCurrentObject = FCurrentImage;
                EndCurrentToParent();
            }
            FCurrentImage = nullptr;
            break;
        case TRdrElement::Bold:
        case TRdrElement::Italic:
        case TRdrElement::Underline:
        case TRdrElement::Strikeout:
            RdrSetFontFlag(FCurrentObject, element, false);
            break;
        case TRdrElement::Br:
            FExplicitBreak = true;
            PrintText(u"\n");
            FExplicitBreak = false;
            break;
        case TRdrElement::PageFunc:
            if (FCurrentObject && FCurrentObject->kind == kFOPageFunc) EndCurrentToParent();
            break;
        case TRdrElement::PageBreak:
            EndReportPageBreak();
            break;
        default:  // PROTECT and UNPROTECT end nothing
            return 443;
    }
    return 0;
}

void TPRTRDRDocument::RegisterDataImage() {
    // An image of that key already registered keeps its bytes. The document measures
    // images under "LYT"; the PDF and PostScript drivers look their images up under their
    // own "PDF" and "PS".
    const std::string bytes = Base64Decode(FImageData);
    ImageManager().AddImageData(FImagePartition, FImageLanguage, FImageName, u"LYT", bytes);
    if (FDriverKind == TDriverKind::Pdf || FDriverKind == TDriverKind::PdfA)
        ImageManager().AddImageData(FImagePartition, FImageLanguage, FImageName, u"PDF", bytes);
    else if (FDriverKind == TDriverKind::PostScript)
        ImageManager().AddImageData(FImagePartition, FImageLanguage, FImageName, u"PS", bytes);
}

void TPRTRDRDocument::EndImplicitParagraph() {
    // A paragraph that text opened by itself ends where the next block begins; it waits in
    // the pending group or is placed with it.
    if (!FCurrentParagraph || FCurrentParagraph != FImplicitParagraph) return;
    if (FCurrentObject != FCurrentParagraph) return;
    TPRTFOObj* paragraph = FCurrentParagraph;
    FCurrentParagraph = nullptr;
    FCurrentObject = FBodyFlow;
    if (paragraph->Parent() == FBodyFlow && !FReportMode && FSection == kSectionBody) {
        PlaceLayoutParagraph(paragraph);
        DropObject(paragraph);
    } else if (paragraph->Parent() == FBodyFlow && FReportMode && !InReportArea()) {
        // In a report nothing else would place it.
        PlaceReportParagraph(paragraph);
        DropObject(paragraph);
    }
}

bool TPRTRDRDocument::NothingPrintedYet() const { return FNothingPlaced && FPages.size() <= 1; }

bool TPRTRDRDocument::InStaticQueue() const {
    for (const TPRTFOObj* o = FCurrentObject; o; o = o->Parent())
        if (o->kind == kFOQueue) return !o->Parent();
    return false;
}

bool TPRTRDRDocument::KeepsOwnText() const {
    // A header or footer, given in the body or before it, and a positioned area in the flow,
    // keep their text: none is a block of the body.
    if ((FSection == kSectionDynamicHeader || FSection == kSectionDynamicFooter) && FCurrentObject) return true;
    if (FSection != kSectionBody && !FReportMode && InStaticQueue()) return true;
    return FAreaDepth > 0 && FCurrentObject && FCurrentObject != FBodyFlow && FCurrentObject != FPendingGroup &&
           FSection != kSectionReportHeader && FSection != kSectionReportFooter;
}

bool TPRTRDRDocument::AtBlockLevel() const {
    if (InReportArea() || (FSection != kSectionBody && !FReportMode)) return false;
    const TPRTFOObj* current = FCurrentObject ? FCurrentObject : FBodyFlow;
    return current && (current == FBodyFlow || current == FPendingGroup);
}

void TPRTRDRDocument::EndLeftParagraph() {
    // The current object has left the paragraph: nothing more goes into it.
    TPRTFOObj* paragraph = FCurrentParagraph;
    if (!paragraph) return;
    if (FReportMode && paragraph->Parent() == FBodyFlow) {
        CloseOpenElements();
        return;
    }
    FCurrentParagraph = nullptr;
    if (!FCurrentObject) FCurrentObject = FBodyFlow;
}

void TPRTRDRDocument::EnsureBlockHolder(const TUWArgStringList& attributes) {
    // The body flow and the pending group place whole blocks only: a list or an inline
    // paragraph standing straight in them would never be drawn. It gets a block of its own,
    // which the following ones of its kind share until the next block begins.
    if (!AtBlockLevel()) return;
    EndLeftParagraph();
    if (!FCurrentObject) FCurrentObject = FBodyFlow;
    if (!FReportMode) {
        StartFirstPage();
        BeginBlock(attributes);
    }
    TPRTFOObj* parent = FPendingGroup ? FPendingGroup : FBodyFlow;
    if (!parent) return;
    FCurrentParagraph = NewParagraphObject(parent, true);
    FImplicitParagraph = FCurrentParagraph;
    FCurrentObject = FCurrentParagraph;
}

void TPRTRDRDocument::StartLooseRow(const TUWArgStringList& attributes) {
    // A row straight in the body is placed like a table there.
    EndLeftParagraph();
    if (!FCurrentObject) FCurrentObject = FBodyFlow;
    TPRTFOObj* parent = FCurrentObject;
    if (FSection == kSectionBody) {
        StartFirstPage();
        BeginBlock(attributes);
        parent = FPendingGroup ? FPendingGroup : (FCurrentObject ? FCurrentObject : FBodyFlow);
    }
    if (!parent) return;
    FCurrentTableRow = NewTableRowObject(parent, false);
    FCurrentTableRow->margins = TIntRect();
    MakeCurrent(FCurrentTableRow);
}

bool TPRTRDRDocument::IsImplicitTable(const TPRTFOObj* object, bool forCells) const {
    const auto* table = dynamic_cast<const TPRTFOTable*>(object);
    return table && table->implied == (forCells ? 2 : 1);
}

TPRTFOObj* TPRTRDRDocument::ImplicitTableRow(bool fresh) {
    // A paragraph, item or cell draws a table, never a bare row: rows and cells standing in
    // one get a table of their own, and cells after cells share its row.
    TPRTFOObj* holder = FCurrentObject;
    if (!holder || (holder->kind != kFOParagraph && holder->kind != kFOTableCell && holder->kind != kFOInlineParagraph &&
                    holder->kind != kFOListItem && holder->kind != kFOUnorderedList && holder->kind != kFOOrderedList))
        return nullptr;
    const std::vector<TPRTFOObj*>& children = holder->Children();
    TPRTFOObj* last = children.empty() ? nullptr : children.back();
    if (!fresh && last && IsImplicitTable(last, true) && !last->Children().empty() &&
        last->Children().back()->kind == kFOTableRow) {
        FCurrentObject = last->Children().back();
        return FCurrentObject;
    }
    auto* table = new TPRTFOTable(holder);
    table->implied = fresh ? 1 : 2;
    TPRTFOObj* row = NewTableRowObject(table, false);
    row->margins = TIntRect();
    FCurrentObject = row;
    return row;
}

void TPRTRDRDocument::OpenCellForContent() {
    // A table draws rows and a row draws cells only: content standing straight in either
    // gets a row and a cell of its own, which text after it shares.
    if (!FCurrentObject) return;
    if (FCurrentObject->kind == kFOTable) {
        if (auto* table = dynamic_cast<TPRTFOTable*>(FCurrentObject)) table->contentCells = true;
        TPRTFOObj* row = NewTableRowObject(FCurrentObject, false);
        row->margins = TIntRect();
        FCurrentObject = row;
    }
    if (FCurrentObject->kind != kFOTableRow) return;
    if (!FTextCell || FCurrentObject->Children().empty() || FCurrentObject->Children().back() != FTextCell) {
        FTextCell = NewTableCellObject(FCurrentObject, nullptr);
        FTextCell->margins = TIntRect();
    }
    FCurrentObject = FTextCell;
}

void TPRTRDRDocument::EndLayoutTable() {
    TPRTFOObj* current = FCurrentObject;
    if (!current) {
        FCurrentObject = FBodyFlow;
        return;
    }
    if (current->kind != kFOTableRow) {
        EndCurrentToParent();
        return;
    }
    TPRTFOObj* parent = current->Parent();
    if (current == FCurrentTableRow) FCurrentTableRow = nullptr;
    if (parent && parent == FPendingGroup) {
        FCurrentObject = FBodyFlow;
    } else if (!InReportArea() && (FSection == kSectionBody || FReportMode) && parent == FBodyFlow) {
        PlaceLayoutRow(current);
        DropObject(current);
        FCurrentObject = FBodyFlow;
    } else {
        FCurrentObject = parent ? parent : FBodyFlow;
    }
}

void TPRTRDRDocument::EndLayoutField() {
    // A field's end closes that field: the one around it, if any, is the open one again.
    if (FCurrentField) {
        FCurrentObject = FCurrentField;
        EndCurrentToParent();
    }
    FCurrentField = nullptr;
    FCurrentFieldNode = nullptr;
    if (FCurrentObject && FCurrentObject == FAreaText && FCurrentObject->Parent()) FCurrentObject = FCurrentObject->Parent();
    if (FCurrentObject && FCurrentObject == FTextCell && FCurrentObject->Parent()) FCurrentObject = FCurrentObject->Parent();
    for (TPRTFOObj* o = FCurrentObject; o && o != FBodyFlow; o = o->Parent())
        if (o->kind == kFOField) {
            FCurrentField = o;
            break;
        }
}

bool TPRTRDRDocument::RefusePageBreakHere() {
    // A positioned area, a header or footer and a table row stand on one page: a break inside
    // them cannot begin another. What follows goes on where it stands, and the user learns why.
    const bool inRow = FCurrentObject && FCurrentObject->IsInTableRow();
    const bool inRegion = FSection == kSectionDynamicHeader || FSection == kSectionDynamicFooter;
    if (!InReportArea() && !inRow && !inRegion) return false;
    AddWarning(u"A page break inside a table, a positioned area, a header or a footer begins no page there: "
               u"taken as a line break");
    PrintText(u"\n");
    return true;
}

std::vector<TPRTRDRDocument::TOpenList> TPRTRDRDocument::OpenLists() const {
    std::vector<TOpenList> lists;
    const TPRTFOObj* o = FCurrentObject;
    bool worthReopening = false;
    const auto bodyLevel = [this](const TPRTFOObj* object) {
        return object->kind == kFOParagraph && object->Parent() &&
               (object->Parent() == FBodyFlow || object->Parent() == FPendingGroup);
    };
    for (; o && (o->kind == kFOUnorderedList || o->kind == kFOOrderedList || o->kind == kFOListItem ||
                 o->kind == kFOInlineParagraph || o->kind == kFOField || (o->kind == kFOParagraph && !bodyLevel(o)));
         o = o->Parent()) {
        // A block inside the block that breaks goes on too: its end must not close that one.
        worthReopening = worthReopening || o->kind != kFOInlineParagraph;
        TOpenList open;
        open.kind = o->kind;
        // As wide as what holds it, it takes the width of what holds it on the next page,
        // which may be another.
        open.width = o->Parent() && o->width == o->Parent()->width ? 0 : o->width;
        open.font = o->font;
        open.margins = o->margins;
        open.loose = o == FLooseList;
        if (const auto* list = dynamic_cast<const TPRTFOList*>(o)) {
            open.listType = list->listType;
            open.itemCount = list->itemCount;
        } else if (const auto* item = dynamic_cast<const TPRTFOListItem*>(o)) {
            open.listType = item->listType;
        } else if (const auto* field = dynamic_cast<const TPRTFOField*>(o)) {
            open.fieldNode = field->fieldNode;
        }
        lists.insert(lists.begin(), open);
    }
    // Only what stands in a block of the body goes on after a break, and only where a list or
    // block is open: a paragraph alone ends with the page, and so does what stands in a cell.
    if (!worthReopening || !o || !bodyLevel(o)) lists.clear();
    return lists;
}

void TPRTRDRDocument::ReopenLists(const std::vector<TOpenList>& lists) {
    if (lists.empty()) return;
    if (!FReportMode) {
        if (!FCurrentObject || FCurrentParagraph) FCurrentObject = FBodyFlow;
        EnsureBlockHolder(TUWArgStringList());
    }
    for (const TOpenList& open : lists) {
        if (!FCurrentObject) return;
        TPRTFOObj* made = nullptr;
        if (open.kind == kFOInlineParagraph) {
            made = NewInlineParagraphObject(FCurrentObject);
            if (open.width != 0) made->width = open.width;
        } else if (open.kind == kFOParagraph) {
            made = NewParagraphObject(FCurrentObject, false);
            if (open.width != 0) made->width = open.width;
            FCurrentParagraph = made;
        } else if (open.kind == kFOField) {
            // The field goes on in the next block: its end closes this part.
            made = NewFieldObject(FCurrentObject, open.fieldNode);
            FCurrentField = made;
            FCurrentFieldNode = open.fieldNode;
        } else if (open.kind == kFOListItem) {
            auto* item = static_cast<TPRTFOListItem*>(NewListItemObject(FCurrentObject));
            // The item goes on: it takes no number of its own.
            if (auto* list = dynamic_cast<TPRTFOList*>(FCurrentObject)) --list->itemCount;
            item->continued = true;
            item->listType = open.listType;
            made = item;
        } else {
            auto* list = static_cast<TPRTFOList*>(NewListObject(FCurrentObject, open.kind == kFOOrderedList));
            list->listType = open.listType;
            list->itemCount = open.itemCount;
            if (open.loose) FLooseList = list;
            made = list;
        }
        made->font = open.font;
        made->margins = open.margins;
        MakeCurrent(made);
    }
}

void TPRTRDRDocument::BreakPageInLists(const std::function<void()>& breakPage) {
    // The break places the block the lists stand in; after it they go on in a block of the
    // next page, numbered on from where they stood.
    const std::vector<TOpenList> lists = OpenLists();
    breakPage();
    ReopenLists(lists);
}

bool TPRTRDRDocument::BreakReportBlockHere() {
    // Markup printed into a report block: the block's text so far goes on this page, the rest
    // on the next, in a block like it (also from inside a paragraph or list of the markup).
    // From inside a block of the markup too: the block that stands in the body breaks.
    if (!FReportMode || !FCurrentParagraph) return false;
    TPRTFOObj* block = FCurrentObject;
    while (block && !(block->kind == kFOParagraph && block->Parent() == FBodyFlow)) block = block->Parent();
    if (!block) return false;
    // Before anything is printed a break begins no blank first page.
    bool empty = true;
    for (const TPRTFOObj* child : block->Children())
        empty = empty && child->kind == kFOText && Trim(static_cast<const TPRTFOText*>(child)->text).isEmpty();
    if (empty && NothingPrintedYet()) return true;
    BreakPageInLists([&] {
        FCurrentParagraph = block;
        FCurrentObject = block;
        BreakBlock();
    });
    return true;
}

void TPRTRDRDocument::EndCurrentToParent() {
    // Never above the body flow, never through a missing object.
    if (!FCurrentObject || FCurrentObject == FBodyFlow) {
        FCurrentObject = FBodyFlow;
        return;
    }
    // Markup never closes the report block it is printed into: after a page break there,
    // the ends of the elements the break closed find the block the rest goes into.
    if (FReportMode && FCurrentObject == FCurrentParagraph && FCurrentParagraph->Parent() == FBodyFlow) return;
    TPRTFOObj* parent = FCurrentObject->Parent();
    FCurrentObject = parent ? parent : FBodyFlow;
}

void TPRTRDRDocument::CloseOpenElements() {
    if (FCurrentField)
        EndElementAs(TRdrElement::Field, u"FIELD");
    else if (FCurrentParagraph)
        EndElementAs(TRdrElement::Block, u"BLOCK");
    else if (FCurrentTableRow)
        EndElementAs(TRdrElement::TableRow, u"TABLE_ROW");
}

void TPRTRDRDocument::EnsureTable() {
    if (!FCurrentTable) StartReportElement(TRdrElement::Table, u"TABLE");
}

void TPRTRDRDocument::EnsureInlineContainer() {
    if (FCurrentObject && FCurrentObject->IsInTableRow()) return;
    if (!FCurrentParagraph && FBodyFlow) FCurrentParagraph = NewParagraphObject(FBodyFlow, false);
    if (FCurrentParagraph) FCurrentObject = FCurrentParagraph;
}

int32_t TPRTRDRDocument::SetAttribute(const uwstring& name, const uwstring& value) {
    if (FFinished) return 0;
    TPRTRenderer* renderer = GetRenderer();
    if (FPageStyleMode != 0 && renderer) {
        int32_t code = FFollowingStyle.SetProperty(*renderer, name, value);
        if (FPageStyleMode == 1) code = FFirstStyle.SetProperty(*renderer, name, value);
        if (code == 0) return 0;
        if (code == 451) {  // a page size PDF cannot show: the set-up keeps its size
            int32_t unused = 0;
            uwstring problem;
            SetPageSide(unused, *renderer, name, value, problem);
            SetError(451, problem);
            return 451;
        }
    }
    if (FInData) {
        if (FCollectingImage) {
            if (EqualsNoCase(name, u"PARTITION")) FImagePartition = value;
            if (EqualsNoCase(name, u"LANGUAGE")) FImageLanguage = value;
            if (EqualsNoCase(name, u"NAME")) FImageName = value;
        }
        return 0;
    }
    if (FCurrentFieldNode) FCurrentFieldNode->SetAttribute(name, value);
    if (FReportMode && EqualsNoCase(name, u"PRINTXML") && EqualsNoCase(Trim(value), u"TRUE")) {
        FNextTextIsXml = true;
        return 0;
    }
    const int32_t code = FCurrentObject ? FCurrentObject->SetAttribute(name, value) : kAttrUnknown;
    if (code == 0) return 0;
    if (RdrIs(name, {u"FORMAT", u"PAGEFORMAT"})) {
        SetPageFormatName(value);
        return 0;
    }
    if (StartsWith(name, u"PDF_INFO_", true) || StartsWith(name, u"PDF_ROOTINFO_", true)) {
        if (renderer) renderer->SetProperty(name, value);
        return 0;
    }
    return code;
}

bool TPRTRDRDocument::TakePrintXmlRequest() {
    const bool request = FNextTextIsXml;
    FNextTextIsXml = false;
    return request;
}

// --- layout path ---------------------------------------------------------------------------

void TPRTRDRDocument::StartLayoutElement(const uwstring& name, const TUWArgStringList& attributes) {
    if (FFinished) return;
    if (FCurrentSvg) {
        if (EqualsNoCase(name, u"svg")) ++FSvgDepth;
        FCurrentSvg->drawing->StartElement(name, attributes);
        return;
    }
    bool found = false;
    const bool inBody = FSection == kSectionBody;
    if (EqualsNoCase(name, u"document")) {
        FDocumentSeen = true;
        if (!FStarted) MarkStarted();
        const uwstring rule = attributes.GetValue(u"rule", found);
        if (found) SetProperty(u"rule", rule);
        bool hasStyle = false, hasFormat = false;
        attributes.GetValue(u"style", hasStyle);
        const uwstring format = attributes.GetValue(u"format", hasFormat);
        if (!hasStyle && hasFormat) {
            uwstring error;
            if (!ApplyNamedPageSetup(format, &error)) SetError(451, error);
            FCollapseWhiteSpace = FCollapseDefault;
        }
        const uwstring version = attributes.GetValue(u"version", found);
        if (found) {
            double v = 0;
            int errorPos = 0;
            StrToFloatEx(Trim(version), v, errorPos, u".,");
            FLayoutVersion = errorPos == -1 ? v : 0;
        } else {
            FLayoutVersion = 0;
        }
        return;
    }
    if (EqualsNoCase(name, u"data")) {
        if (FDocumentSeen) FInData = true;
        return;
    }
    if (EqualsNoCase(name, u"pageformat")) {
        TPRTFOObj* parent = FCurrentObject ? FCurrentObject : FBodyFlow;
        if (!parent) return;
        auto* format = new TPRTFOPageFormat(parent);
        format->ApplyAttributes(attributes);
        MakeCurrent(format);
        return;
    }
    if (FInData) {
        if (EqualsNoCase(name, u"IMAGE")) {
            FCollectingImage = true;
            FImagePartition = u"system";
            FImageLanguage.remove();
            FImageName.remove();
            FImageData.remove();
            uwstring v = attributes.GetValue(u"partition", found);
            if (found) FImagePartition = v;
            v = attributes.GetValue(u"language", found);
            if (found) FImageLanguage = v;
            v = attributes.GetValue(u"name", found);
            if (found) FImageName = v;
        }
        return;
    }
    if (EqualsNoCase(name, u"documentstyle")) {
        ApplyDocumentStyle(attributes);
    } else if (EqualsNoCase(name, u"pagestyle")) {
        ApplyPageStyle(attributes);
    } else if (EqualsNoCase(name, u"body")) {
        FSection = kSectionBody;
        StartFirstPage();
        FBodyFlow = MasterBody();
        MakeCurrent(FBodyFlow);
    } else if (RdrIs(name, {u"header-content", u"footer-content"})) {
        const bool header = EqualsNoCase(name, u"header-content");
        if (FSection == kSectionDynamicHeader || FSection == kSectionDynamicFooter) {
            ++FNestedQueueDepth;
            return;
        }
        // Markup printed into a report gives its header in the body, as the layout road does.
        if (inBody || (FReportMode && FSection != kSectionReportHeader && FSection != kSectionReportFooter)) {
            StartFirstPage();
            TPRTFOObj* parent = FCurrentObject ? FCurrentObject : FBodyFlow;
            if (!parent) return;
            const uwstring kind(header ? u"header-dynamic" : u"footer-dynamic");
            TPRTFOObj* queue = NewQueueObject(parent, this, kind);
            FQueueKinds.insert_or_assign(queue, kind);
            FSectionBeforeQueue = FSection;
            FSection = header ? kSectionDynamicHeader : kSectionDynamicFooter;
            MakeCurrent(queue);
        } else {
            const uwstring kind = uwstring(header ? u"header-" : u"footer-") + Trim(attributes.GetValue(u"name", found));
            TPRTFOObj* queue = NewQueueObject(nullptr, this, kind);
            FQueues.push_back(queue);
            FQueuesByKind[icu::UnicodeString(kind).foldCase()].push_back(queue);
            FQueueKinds.insert_or_assign(queue, kind);
            MakeCurrent(queue);
        }
    } else if (RdrIs(name, {u"BLOCK", u"PARAGRAPH"})) {
        EndImplicitParagraph();
        // A table or row places cells only: a block standing straight in one goes in a cell.
        if (FCurrentObject && (FCurrentObject->kind == kFOTable || FCurrentObject->kind == kFOTableRow))
            OpenCellForContent();
        TPRTFOObj* parent = FCurrentObject;
        // A block in a cell stays in the cell: only a block in the body is placed as one.
        const bool inCell = FCurrentObject && FCurrentObject->IsInTableRow() && FCurrentObject->kind != kFOTableRow;
        if (inBody && !InReportArea() && !FCurrentParagraph && !inCell) {
            StartFirstPage();
            BeginBlock(attributes);
            parent = FPendingGroup ? FPendingGroup : (FCurrentObject ? FCurrentObject : FBodyFlow);
        } else if (FReportMode && !FCurrentObject) {
            StartFirstPage();
        }
        if (!parent) parent = FBodyFlow;
        if (!parent) return;
        TPRTFOObj* paragraph = NewParagraphObject(parent, false);
        paragraph->margins.top = paragraph->margins.bottom = 0;
        paragraph->ApplyAttributes(attributes);
        FCurrentParagraph = paragraph;
        MakeCurrent(paragraph);
    } else if (EqualsNoCase(name, u"FIELD")) {
        FFieldNodes.push_back(std::make_unique<TXMLFieldNode>(this, nullptr, name));
        TXMLFieldNode* node = FFieldNodes.back().get();
        for (int32_t i = 0; i < attributes.Count(); ++i) node->SetAttribute(attributes[i].key, attributes[i].value);
        StartFirstPage();
        // A field is inline content: where it stands (an area, a cell, a paragraph, another
        // field), or in a paragraph of its own between blocks.
        if (!FCurrentObject) FCurrentObject = FBodyFlow;
        EnsureBlockHolder(attributes);
        if (!FCurrentObject) return;
        // A field straight in a row or table stands in the cell text there gets.
        OpenCellForContent();
        FCurrentFieldNode = node;
        FCurrentField = NewFieldObject(FCurrentObject->kind == kFOArea ? AreaText(FCurrentObject) : FCurrentObject, node);
        FCurrentField->ApplyAttributes(attributes);
        MakeCurrent(FCurrentField);
    } else if (EqualsNoCase(name, u"TABLE")) {
        EndImplicitParagraph();
        // A table straight in a table stands in a cell opened for it.
        if (FCurrentObject && FCurrentObject->kind == kFOTable) OpenCellForContent();
        TPRTFOObj* current = FCurrentObject ? FCurrentObject : FBodyFlow;
        if (!current) return;
        // A paragraph, item, cell, header or footer holds a table of its own, which stays
        // where it stands; so does a list, between its items.
        const bool holder = current->kind == kFOTableCell || current->kind == kFOParagraph ||
                            current->kind == kFOInlineParagraph || current->kind == kFOListItem ||
                            current->kind == kFOArea || current->kind == kFOUnorderedList ||
                            current->kind == kFOOrderedList || current->kind == kFOQueue;
        if (InReportArea() || !inBody) {
            // So does a field printed into a report: a row of its own would take the place of
            // the report's row it stands in.
            if (holder || current->kind == kFOField) {
                MakeCurrent(NewTableObject(current));
            } else if (!FCurrentParagraph) {
                FCurrentTableRow = NewTableRowObject(current, false);
                FCurrentTableRow->ApplyAttributes(attributes);
                MakeCurrent(FCurrentTableRow);
            }
        } else if (holder && !current->IsKeepTogether()) {
            MakeCurrent(NewTableObject(current));
        } else {
            StartFirstPage();
            BeginBlock(attributes);
            TPRTFOObj* parent = FPendingGroup ? FPendingGroup : (FCurrentObject ? FCurrentObject : FBodyFlow);
            if (!parent) return;
            FCurrentTableRow = NewTableRowObject(parent, false);
            FCurrentTableRow->ApplyAttributes(attributes);
            MakeCurrent(FCurrentTableRow);
        }
    } else if (EqualsNoCase(name, u"TR")) {
        FTextCell = nullptr;
        EndImplicitParagraph();
        TPRTFOObj* outer = FCurrentObject;
        if (outer && outer == FCurrentTableRow && outer->kind == kFOTableRow &&
            (outer->Parent() == FBodyFlow || (outer->Parent() && outer->Parent() == FPendingGroup))) {
            // Rows in a body table: the table's own row ends (an empty one goes), and each
            // row is placed as one of its own.
            if (outer->Children().empty()) {
                FCurrentTableRow = nullptr;
                DropObject(outer);
                if (!FCurrentObject) FCurrentObject = FBodyFlow;
            } else {
                EndLayoutTable();
            }
        }
        if (AtBlockLevel()) {
            StartLooseRow(attributes);
            if (FCurrentTableRow) FCurrentTableRow->ApplyAttributes(attributes);
            return;
        }
        if (!FCurrentObject) return;
        // After cells a table opened a row for, the next row is the table's, not the row's.
        if (FCurrentObject->kind == kFOTableRow && FCurrentObject != FCurrentTableRow && FCurrentObject->Parent() &&
            FCurrentObject->Parent()->kind == kFOTable)
            FCurrentObject = FCurrentObject->Parent();
        if (TPRTFOObj* row = ImplicitTableRow(true)) {
            row->ApplyAttributes(attributes);
            return;
        }
        TPRTFOObj* row = NewTableRowObject(FCurrentObject, false);
        row->margins = TIntRect();
        row->ApplyAttributes(attributes);
        MakeCurrent(row);
    } else if (RdrIs(name, {u"CELL", u"TD"})) {
        FTextCell = nullptr;
        EndImplicitParagraph();
        if (AtBlockLevel()) {
            StartLooseRow(TUWArgStringList());
            FLooseRow = FCurrentTableRow;
        }
        if (!FCurrentObject) return;
        ImplicitTableRow(false);
        if (FCurrentObject->kind == kFOTable) {
            // A cell straight in a table stands in a row the table opens for it.
            TPRTFOObj* row = NewTableRowObject(FCurrentObject, false);
            row->margins = TIntRect();
            MakeCurrent(row);
        }
        TPRTFOObj* cell = NewTableCellObject(FCurrentObject, nullptr);
        cell->margins = TIntRect();
        cell->ApplyAttributes(attributes);
        MakeCurrent(cell);
    } else if (RdrIs(name, {u"HEADER", u"FOOTER"})) {
        FSection = EqualsNoCase(name, u"HEADER") ? kSectionReportHeader : kSectionReportFooter;
        FAreaDepth = 1;
    } else if (RdrIs(name, {u"AREA", u"TEXTAT"})) {
        const bool textAt = EqualsNoCase(name, u"TEXTAT");
        // A table or row places cells only: an area standing straight in one goes in a cell.
        if (FCurrentObject && (FCurrentObject->kind == kFOTable || FCurrentObject->kind == kFOTableRow)) OpenCellForContent();
        TPRTFOObj* current = FCurrentObject ? FCurrentObject : (textAt ? nullptr : FBodyFlow);
        if (!current) return;
        // A row straight in the body still waits in the pending group: the area goes with it,
        // or it would stay in the body flow, where nothing places it.
        if (current == FBodyFlow && FPendingGroup && FAreaDepth == 0) current = FPendingGroup;
        ++FAreaDepth;
        TPRTFOObj* delayed = NewDelayedObject(current);
        TPRTFOObj* object = textAt ? static_cast<TPRTFOObj*>(new TPRTFOTextAt(delayed)) : new TPRTFOArea(delayed);
        object->ApplyAttributes(attributes);
        MakeCurrent(object);
    } else if (EqualsNoCase(name, u"IMAGE")) {
        TPRTFOObj* parent = nullptr;
        if (FCurrentTableRow && FCurrentObject && FCurrentObject->IsInTableRow()) {
            TPRTFOObj* cell = NewTableCellObject(FCurrentObject, nullptr);
            cell->margins = TIntRect();
            cell->ApplyAttributes(attributes);
            parent = cell;
        } else {
            if (inBody && !InReportArea() && !FCurrentParagraph) {
                StartFirstPage();
                BeginBlock(attributes);
            }
            parent = FPendingGroup && !FCurrentParagraph ? FPendingGroup : (FCurrentObject ? FCurrentObject : FBodyFlow);
        }
        if (!parent) return;
        FCurrentImage = new TPRTFOImage(parent);
        FCurrentImage->ApplyAttributes(attributes);
        MakeCurrent(FCurrentImage);
    } else if (RdrIs(name, {u"B", u"I", u"U", u"S"})) {
        RdrSetFontFlag(FCurrentObject, RdrElementOf(name), true);
    } else if (RdrIs(name, {u"UL", u"OL"})) {
        EnsureBlockHolder(attributes);
        OpenCellForContent();
        if (!FCurrentObject) return;
        TPRTFOObj* list = NewListObject(FCurrentObject, EqualsNoCase(name, u"OL"));
        list->ParseListAttributes(attributes);
        MakeCurrent(list);
    } else if (EqualsNoCase(name, u"LI")) {
        EnsureBlockHolder(attributes);
        OpenCellForContent();
        if (!FCurrentObject) return;
        // An item outside any list is drawn only inside one: it gets a list of its own.
        if (FCurrentObject->kind != kFOUnorderedList && FCurrentObject->kind != kFOOrderedList) {
            FLooseList = NewListObject(FCurrentObject, false);
            MakeCurrent(FLooseList);
        }
        TUWArgStringList styled;
        ApplyNamedStyle(attributes, styled, u"LI");
        TPRTFOObj* item = NewListItemObject(FCurrentObject);
        item->ApplyAttributes(styled);
        MakeCurrent(item);
    } else if (RdrIs(name, {u"P", u"H1", u"H2", u"H3", u"H4", u"H5"})) {
        EnsureBlockHolder(attributes);
        OpenCellForContent();
        if (!FCurrentObject) return;
        TUWArgStringList styled;
        ApplyNamedStyle(attributes, styled, name);
        TPRTFOObj* paragraph = NewInlineParagraphObject(FCurrentObject);
        paragraph->ApplyAttributes(styled);
        const TPRTFOObj* parent = paragraph->Parent();
        if (parent && parent->width > 0 && paragraph->width == 0)
            paragraph->width = std::max(0, parent->width - paragraph->margins.left - paragraph->margins.right);
        MakeCurrent(paragraph);
    } else if (RdrIs(name, {u"FONT", u"SPAN"})) {
        if (!FCurrentObject) return;
        FFontStack.push_back(FCurrentObject->font);
        FCurrentObject->ParseFontAttributes(attributes);
    } else if (EqualsNoCase(name, u"FF")) {
        if (RefusePageBreakHere()) return;
        if (BreakReportBlockHere()) return;
        BreakPageInLists([&] {
            FormatPendingObject();
            StartFirstPage();
            if (!NothingPrintedYet()) NewPage();
        });
    } else if (EqualsNoCase(name, u"PAGEBREAK")) {
        if (RefusePageBreakHere()) return;
        if (BreakReportBlockHere()) return;
        if (!FCurrentObject) return;
        // The break happens where it starts: what it holds follows it in the flow.
        BreakPageInLists([&] {
            FormatPendingObject();
            FCurrentObject = FBodyFlow;
            auto* pageBreak = new TPRTFOPageBreak(nullptr, this);
            pageBreak->ApplyAttributes(attributes);
            if (!NothingPrintedYet()) EndPageBreak(pageBreak);
            pageBreak->Release();
            FCurrentObject = FBodyFlow;
        });
    } else if (EqualsNoCase(name, u"VERT")) {
        // The space stands where it starts; what it holds follows it where it stands. Between
        // blocks of the body it is placed there; inside a paragraph, list, cell or area it
        // stays part of it, which goes on after it.
        const bool implicitOpen = FCurrentParagraph && FCurrentParagraph == FImplicitParagraph && FCurrentObject == FCurrentParagraph;
        if (inBody && !InReportArea() && (AtBlockLevel() || implicitOpen)) {
            FormatPendingObject();
            auto* space = new TPRTFOVertSpace(nullptr, this);
            space->margins.top = space->margins.bottom = 0;
            space->ApplyAttributes(attributes);
            PlaceVertSpace(space);
            space->Release();
            FCurrentObject = FBodyFlow;
            return;
        }
        TPRTFOObj* parent = FCurrentObject ? FCurrentObject : FBodyFlow;
        if (!parent) return;
        auto* space = new TPRTFOVertSpace(parent, this);
        space->margins.top = space->margins.bottom = 0;
        space->ApplyAttributes(attributes);
    } else if (EqualsNoCase(name, u"pageno")) {
        if (FCurrentObject) new TPRTFOPageFunc(FCurrentObject);
    } else if (EqualsNoCase(name, u"PAGEFUNC")) {
        if (FCurrentObject) (new TPRTFOPageFunc(FCurrentObject))->ApplyAttributes(attributes);
    } else if (EqualsNoCase(name, u"PAGECONTROL")) {
        if (FCurrentObject) (new TPRTFOPageControl(FCurrentObject))->ApplyAttributes(attributes);
    } else if (EqualsNoCase(name, u"PRINTCONTEXT")) {
        FCollapseWhiteSpace = false;
        const uwstring which = Trim(attributes.GetValue(u"isubst", found));
        const char16_t* property = which == u"1" ? u"printcontext1" : which == u"2" ? u"printcontext2" : u"printcontext";
        bool has = false;
        PrintText(GetProperty(property, has));
        FCollapseWhiteSpace = FCollapseDefault;
    } else if (EqualsNoCase(name, u"PROTECT")) {
        if (!FCurrentObject || InReportArea()) return;
        // Only blocks are kept together: inside a block or a cell, what is protected stays
        // where it stands instead of leaving for the body after what follows it.
        const bool implicitOpen = FCurrentParagraph && FCurrentParagraph == FImplicitParagraph &&
                                  FCurrentObject == FCurrentParagraph;
        if (!AtBlockLevel() && !implicitOpen) return;
        FormatPendingObject();
        if (!FBodyFlow) return;
        ClearPending();
        FPendingGroup = NewGroupObject(FBodyFlow, true);
        MakeCurrent(FPendingGroup);
    } else if (EqualsNoCase(name, u"UNPROTECT")) {
        if (FPendingGroup && !InReportArea()) FormatPendingObject();
    } else if (EqualsNoCase(name, u"VAR")) {
        FCollapseWhiteSpace = false;
        FVariableText = true;
    } else if (EqualsNoCase(name, u"svg")) {
        if (!FCurrentObject) return;
        FCurrentSvg = new TPRTFOSVGImage(FCurrentObject);
        FCurrentSvg->ApplyAttributes(attributes);
        FSvgDepth = 1;
        MakeCurrent(FCurrentSvg);
    }
    // Other names are not part of the layout language: their content goes on as it is.
}

void TPRTRDRDocument::EndLayoutElement(const uwstring& name) {
    if (FFinished) return;
    if (FCurrentSvg) {
        if (!EqualsNoCase(name, u"svg")) {
            FCurrentSvg->drawing->EndElement(name);
            return;
        }
        // Only the end of the outermost drawing leaves it; nested ends stay inside.
        if (--FSvgDepth > 0) {
            FCurrentSvg->drawing->EndElement(name);
            return;
        }
        FCurrentObject = FCurrentSvg;
        FCurrentSvg = nullptr;
        EndCurrentToParent();
        return;
    }
    const bool inBody = FSection == kSectionBody;
    if (EqualsNoCase(name, u"document")) {
        FDocumentSeen = false;
        return;
    }
    if (EqualsNoCase(name, u"data")) {
        if (FDocumentSeen) FInData = false;
        return;
    }
    if (EqualsNoCase(name, u"pageformat")) {
        if (FCurrentObject && FCurrentObject->kind == kFOPageFormat) {
            FCurrentObject->CreateAreas(GetPageFormatArea());
            EndCurrentToParent();
        }
        return;
    }
    if (FInData) {
        if (EqualsNoCase(name, u"IMAGE") && FCollectingImage) {
            if (!FImageData.isEmpty()) RegisterDataImage();
            FImageData.remove();
            FCollectingImage = false;
        }
        return;
    }
    if (EqualsNoCase(name, u"documentstyle")) {
        ApplyStylesToMasters(true, true);
    } else if (EqualsNoCase(name, u"body")) {
        if (FPendingGroup) FormatPendingObject();
        FCurrentObject = FBodyFlow;
    } else if (RdrIs(name, {u"header-content", u"footer-content"})) {
        if (FNestedQueueDepth > 0) {
            --FNestedQueueDepth;
            return;
        }
        TPRTFOObj* queue = FCurrentObject;
        if (FSection == kSectionDynamicHeader || FSection == kSectionDynamicFooter) {
            FSection = FSectionBeforeQueue;
            TPRTFOObj* holder = queue ? queue->Parent() : nullptr;
            if (queue && queue->kind == kFOQueue && holder && holder != FBodyFlow && holder != FPendingGroup) {
                // Inside a paragraph, list, cell or area it stays in place and holds from the
                // page its place is drawn on; what follows goes on where it stood.
                FCurrentObject = holder;
            } else if (queue && queue->kind == kFOQueue) {
                // A group still waiting is placed first, so the queue lands on the page it
                // follows. The queue may stand inside that group: held here, it outlives the
                // group, whose reference to it goes with the group.
                queue->AddRef();
                const bool parented = holder != nullptr;
                if (FPendingGroup) FormatPendingObject();
                const bool groupGone = parented && !queue->Parent();
                if (CurrentPage()) {
                    auto* area = new TPRTQueueArea(nullptr, this, queue, uwstring());
                    area->Render(FRenderer.get());
                    area->Release();
                }
                TPRTFOObj* held = queue;
                DropObject(queue);
                if (!groupGone) held->Release();
                // What follows goes on where the header stood: in its area or cell, unless
                // that went with the group just placed.
                FCurrentObject = !groupGone && holder ? holder : FBodyFlow;
            } else {
                FCurrentObject = FBodyFlow;
            }
        } else {
            if (queue && queue->kind == kFOQueue && !queue->Parent())
                FCurrentObject = FBodyFlow;
            else
                EndCurrentToParent();
        }
    } else if (RdrIs(name, {u"BLOCK", u"PARAGRAPH"})) {
        TPRTFOObj* paragraph = FCurrentParagraph;
        if (!paragraph || FCurrentObject != paragraph) {
            EndCurrentToParent();
            return;
        }
        TPRTFOObj* parent = paragraph->Parent();
        FCurrentParagraph = nullptr;
        if (parent && parent == FPendingGroup) {
            FCurrentObject = FBodyFlow;
        } else if (!InReportArea() && (inBody || FReportMode) && parent == FBodyFlow) {
            PlaceLayoutParagraph(paragraph);
            DropObject(paragraph);
            FCurrentObject = FBodyFlow;
        } else {
            // A block inside a block, cell, paragraph or item stays part of it; the block
            // around it (a cell's table may stand in one) is the open one again, or its end
            // would find none.
            FCurrentObject = parent ? parent : FBodyFlow;
            // The text of a positioned area is no block of the flow: the one around the area is.
            for (TPRTFOObj* o = parent; o && o != FBodyFlow; o = o->Parent())
                if (o->kind == kFOParagraph && !(o->Parent() && o->Parent()->kind == kFOArea)) {
                    FCurrentParagraph = o;
                    break;
                }
            // Out of the cell a block straight in a row got: a cell after it joins the row.
            if (FCurrentObject == FTextCell && FCurrentObject->Parent()) FCurrentObject = FCurrentObject->Parent();
        }
    } else if (EqualsNoCase(name, u"FIELD")) {
        EndLayoutField();
    } else if (EqualsNoCase(name, u"TABLE")) {
        FTextCell = nullptr;
        // Out of the cell content straight in the table got: the table itself ends.
        if (FCurrentObject && FCurrentObject->kind == kFOTableCell && FCurrentObject->Parent()) {
            const auto* table = dynamic_cast<const TPRTFOTable*>(FCurrentObject->Parent()->Parent());
            if (table && table->contentCells) FCurrentObject = FCurrentObject->Parent();
        }
        if (FCurrentObject && FCurrentObject->kind == kFOTableRow && FCurrentObject != FCurrentTableRow &&
            FCurrentObject->Parent() && FCurrentObject->Parent()->kind == kFOTable)
            FCurrentObject = FCurrentObject->Parent();
        EndLayoutTable();
    } else if (EqualsNoCase(name, u"TR")) {
        FTextCell = nullptr;
        if (FCurrentObject && FCurrentObject == FCurrentTableRow)
            EndLayoutTable();
        else
            EndCurrentToParent();
        if (FCurrentObject && IsImplicitTable(FCurrentObject, false)) EndCurrentToParent();
    } else if (RdrIs(name, {u"CELL", u"TD"})) {
        FTextCell = nullptr;
        EndCurrentToParent();
        // Out of the row a paragraph or cell opened for it: what follows goes on there, and
        // a cell right after joins the same row again.
        if (FCurrentObject && FCurrentObject->kind == kFOTableRow && IsImplicitTable(FCurrentObject->Parent(), true))
            FCurrentObject = FCurrentObject->Parent()->Parent();
        if (FLooseRow && FCurrentObject == FLooseRow) {
            FLooseRow = nullptr;
            EndLayoutTable();
        }
    } else if (EqualsNoCase(name, u"LI")) {
        EndCurrentToParent();
        if (FLooseList && FCurrentObject == FLooseList) {
            FLooseList = nullptr;
            EndCurrentToParent();
        }
        if (FCurrentObject && FCurrentObject == FTextCell && FCurrentObject->Parent()) FCurrentObject = FCurrentObject->Parent();
    } else if (RdrIs(name, {u"UL", u"OL", u"P", u"H1", u"H2", u"H3", u"H4", u"H5"})) {
        EndCurrentToParent();
        if (FCurrentObject && FCurrentObject == FTextCell && FCurrentObject->Parent()) FCurrentObject = FCurrentObject->Parent();
    } else if (RdrIs(name, {u"HEADER", u"FOOTER"})) {
        FBodyFlow = MasterBody();
        FCurrentObject = FBodyFlow;
        FSection = kSectionNone;
        FAreaDepth = 0;
    } else if (RdrIs(name, {u"AREA", u"TEXTAT"})) {
        TPRTFOObj* object = FCurrentObject;
        const int32_t wanted = EqualsNoCase(name, u"TEXTAT") ? kFOTextAt : kFOArea;
        if (!object || object->kind != wanted || !object->Parent() || object->Parent()->kind != kFODelayed) {
            EndCurrentToParent();
            return;
        }
        TPRTFOObj* delayed = object->Parent();
        TPRTFOObj* holder = delayed->Parent();
        if (FAreaDepth > 0) --FAreaDepth;
        if (FAreaDepth == 0 && inBody && !FPendingGroup && holder == FBodyFlow) {
            PlaceDelayed(delayed);
            FCurrentObject = FBodyFlow;
        } else {
            FCurrentObject = holder ? holder : FBodyFlow;
        }
    } else if (EqualsNoCase(name, u"IMAGE")) {
        TPRTFOObj* image = FCurrentImage;
        FCurrentImage = nullptr;
        if (!image || FCurrentObject != image) {
            EndCurrentToParent();
            return;
        }
        TPRTFOObj* parent = image->Parent();
        if (parent && parent->kind == kFOTableCell) {
            FCurrentObject = parent->Parent() ? parent->Parent() : FBodyFlow;
        } else if (parent && parent == FPendingGroup) {
            FCurrentObject = FBodyFlow;
        } else if (!InReportArea() && (inBody || FReportMode) && parent == FBodyFlow) {
            PlaceLayoutImage(image);
            DropObject(image);
            FCurrentObject = FBodyFlow;
        } else {
            FCurrentObject = parent ? parent : FBodyFlow;
        }
    } else if (RdrIs(name, {u"B", u"I", u"U", u"S"})) {
        RdrSetFontFlag(FCurrentObject, RdrElementOf(name), false);
    } else if (RdrIs(name, {u"FONT", u"SPAN"})) {
        if (!FFontStack.empty()) {
            if (FCurrentObject) FCurrentObject->font = FFontStack.back();
            FFontStack.pop_back();
        }
    } else if (EqualsNoCase(name, u"BR")) {
        PrintText(u"\n");
    } else if (EqualsNoCase(name, u"VAR")) {
        FCollapseWhiteSpace = FCollapseDefault;
        FVariableText = false;
    }
}

}  // namespace qvt
