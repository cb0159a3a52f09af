// The document that produces pages. Report elements and layout XML become formatting
// objects; each complete unit of body content is formatted into areas, distributed over the
// current page and the pages that follow, drawn through the renderer and dropped. Pages stay
// open in the driver until Finish fills in headers, footers and page counts on every page.
//
// rdrdocument.cpp: state, page set-ups, the page cycle and finishing.
// rdrplacing.cpp: units of body content, placing on pages, page breaks, text and output.
// rdrvocabulary.cpp: the elements of the report path and of the layout path.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "api/attributes.h"
#include "fonts/paragraphruns.h"
#include "graphics/gvxstream.h"
#include "layout/layoutdoc.h"
#include "layout/pagesetup.h"
#include "layout/renderer.h"

namespace qvt {

class TPRTArea;
class TPRTFOObj;
class TPRTFOPageMaster;
class TPRTOutputDriver;
class TPRTPageArea;
class TPRTRegionArea;
class TPRTTableRowArea;
class TPRTFOSVGImage;
class TXMLFieldNode;

enum TPRTSection : int32_t {
    kSectionNone = 0,
    kSectionBody = 1,
    kSectionReportHeader = 2,
    kSectionReportFooter = 3,
    kSectionDynamicHeader = 8,
    kSectionDynamicFooter = 13,
};

class TPRTRDRDocument : public TPRTDocument, public TLayoutContext {
public:
    TPRTRDRDocument();
    ~TPRTRDRDocument() override;

    // Makes the renderer and its driver for the format (ignoring case) and the two page
    // masters; false when this build has no driver for it.
    bool CreateRenderer(const uwstring& format);
    TPRTOutputDriver* GetOutputDriver() const;

    // --- the document operations ---
    void SetProperty(const uwstring& name, const uwstring& value) override;
    void AddImageReference(const uwstring&, const uwstring&, const uwstring&) override {}
    int32_t BeginReport(uwstring& errorText) override;
    void BeginDocument() override;
    void MarkStarted() override;
    void Finish() override;
    bool Output() override;
    int32_t StartElement(const uwstring& name) override;
    int32_t EndElement(const uwstring& name) override;
    int32_t SetAttribute(const uwstring& name, const uwstring& value) override;
    void PrintText(const uwstring& text) override;
    void StartLayoutElement(const uwstring& name, const TUWArgStringList& attributes) override;
    void EndLayoutElement(const uwstring& name) override;
    void LayoutText(const uwstring& text) override;
    void StyleText(const uwstring& text) override;
    bool IsRendered() const override { return true; }
    bool TakePrintXmlRequest() override;
    bool GetTextFlag() const override { return FCollapseWhiteSpace; }
    void SetTextFlag(bool on) override { FCollapseWhiteSpace = on; }
    bool HasPendingObject() const override { return FPendingGroup != nullptr; }
    void FormatPendingObject() override;
    void AppendGvx(const uwstring& gvx) override;
    void SetWatermarkGvx(const uwstring& gvx) override;

    // --- what areas and formatting objects ask of the document ---
    TPRTRenderer* GetRenderer() override { return FRenderer.get(); }
    double GetLayoutVersion() const override { return FLayoutVersion; }
    int32_t GetVerticalPosition() const override { return FCurrentY; }
    void SetVerticalPosition(int32_t y) override { FCurrentY = y; }
    int32_t GetHorizontalPosition() const override { return FCurrentX; }
    void SetHorizontalPosition(int32_t x) override { FCurrentX = x; }
    bool GetRenderMetaInfo() const override { return RenderMetaInfo(); }
    bool GetMarkFields() const override;
    bool InVariableElement() const override { return FVariableText; }
    void SetVariableElement(bool on) override { FVariableText = on; }
    uwstring GetPageFunctionText(const uwstring& name) const override;
    void ObjectDestroyed(const void* object) override;
    void AddPageFuncText(TPRTArea* text) override;
    int32_t GetPageCounter() const override { return FPageCount; }
    void RecordLayoutInfo(const uwstring& name, const TPRTLayoutInfo& info) override;
    TPRTPageArea* GetCurrentPage() override { return CurrentPage(); }
    bool IsPaginationFinished() const override { return FFinishing; }
    int32_t GetPageCount() const override { return static_cast<int32_t>(FPages.size()); }
    TPRTArea* GetPageFormatArea() override;
    TPRTFOPageMaster* GetFirstPageMaster() override { return FFirstMaster; }

    // --- page set-ups and the page cycle ---
    // Applies the named page set-up to both masters; false (and the reason) when none is found.
    bool ApplyNamedPageSetup(const uwstring& name, uwstring* errorText);
    void ApplyDocumentStyle(const TUWArgStringList& attributes);
    void ApplyPageStyle(const TUWArgStringList& attributes);
    void StartFirstPage();
    void NewPage();
    TPRTPageArea* CurrentPage() const;
    // Image size through the registry; false (0 × 0) when it is not found.
    bool GetImageSize(const uwstring& partition, const uwstring& language, const uwstring& name, int32_t& width,
                      int32_t& height) const;

    // --- what tests look at ---
    int32_t PageIndex() const { return FPageIndex; }
    const std::vector<TPRTPageArea*>& Pages() const { return FPages; }
    // The free height of the current page's body; 0 before the first page.
    int32_t RemainingHeight() const;
    TPRTFOPageMaster* FirstPageMaster() const { return FFirstMaster; }
    TPRTFOPageMaster* FollowingPagesMaster() const { return FFollowingMaster; }
    const TPRTPageSetup& FirstPageStyle() const { return FFirstStyle; }
    const TPRTPageSetup& FollowingPagesStyle() const { return FFollowingStyle; }
    int32_t Section() const { return FSection; }
    TPRTFOObj* CurrentObject() const { return FCurrentObject; }
    TPRTFOObj* BodyFlow() const { return FBodyFlow; }
    TPRTFOObj* PendingGroup() const { return FPendingGroup; }

private:
    // rdrdocument.cpp
    void ReleaseAll();
    // Frees the formatting objects, pages and masters; the renderer and the fields (asked
    // for after the end) stay.
    void ReleaseLayout();
    void ApplyStylesToMasters(bool first, bool following);
    void RenderReportRegions();
    void RenderQueueGroup(TPRTRegionArea* region, TPRTFOObj* master, TPRTFOObj* fontSource,
                          std::initializer_list<const char16_t*> kinds, TPRTFOObj* dynamic);
    void DrawPageBackgrounds();
    void EndReportRegion(bool header);
    TPRTFOObj* MasterBody() const;
    void EndPageStyle();
    TPRTFOObj* MasterHeader() const;
    TPRTFOObj* MasterFooter() const;
    TPRTFOObj* MasterBackground() const;

    // rdrplacing.cpp
    void BeginBlock(const TUWArgStringList& attributes);
    void PlaceLayoutParagraph(TPRTFOObj* paragraph);
    void PlaceReportParagraph(TPRTFOObj* paragraph);
    void PlaceLayoutRow(TPRTFOObj* row);
    void PlaceReportRow(TPRTFOObj* row);
    void MakeHeaderRow(TPRTFOObj* row);
    void PlaceLayoutImage(TPRTFOObj* image);
    void PlaceVertSpace(TPRTFOObj* space);
    void PlaceDelayed(TPRTFOObj* delayed);
    void PlaceReportArea(TPRTFOObj* area);
    void EndPageBreak(TPRTFOObj* pageBreak);
    // Begins a new page for the rest of an area, laid out again where the new page's body
    // has another left edge or width.
    void NewPageCarrying(TPRTArea* area);
    void LayOutForBody(TPRTArea* area, int32_t madeLeft, int32_t madeWidth);
    void PrintHeaderRow();
    void RenderOnPage(TPRTArea* area);
    void DropObject(TPRTFOObj*& object);
    void CollapseAndPrint(const uwstring& text);
    TPRTFOObj* TextTarget(const uwstring& text);
    TPRTFOObj* AreaText(TPRTFOObj* area);
    void BreakBlock();
    void ClearPending();

    // rdrvocabulary.cpp
    // The elements of the report path; names are matched once per tag, without case.
    enum class TRdrElement : uint8_t {
        Other, Document, Data, Body, Image, PageStyle, PageFormat, Table, RowFormat, Column, TableRow,
        TableHeader, Cell, Header, Footer, Area, Block, Field, Bold, Italic, Underline, Strikeout, Br,
        PageFunc, PageBreak, Protect, Unprotect
    };
    static TRdrElement RdrElementOf(const uwstring& name);
    int32_t EndElementAs(TRdrElement element, const uwstring& name);
    int32_t StartReportElement(TRdrElement element, const uwstring& name);
    int32_t EndReportElement(TRdrElement element, const uwstring& name);
    void CloseOpenElements();
    void EnsureTable();
    void EnsureInlineContainer();
    void StartSvgElement(const uwstring& name, const TUWArgStringList& attributes);
    void EndCurrentToParent();
    void EndLayoutField();
    // Breaks the page for a report page break still open, once its attributes are set.
    void EndReportPageBreak();
    bool RefusePageBreakHere();
    bool BreakReportBlockHere();
    // The lists, items, paragraphs and blocks open from a block of the body down to the
    // current object, outermost first, so that a page break can open them again after it,
    // lists numbered on.
    struct TOpenList {
        int32_t kind = 0;
        int32_t listType = 0;
        int32_t itemCount = 0;
        bool loose = false;
        TXMLFieldNode* fieldNode = nullptr;
        int32_t width = 0;
        TFontAttributes font;
        TIntRect margins;
    };
    std::vector<TOpenList> OpenLists() const;
    void ReopenLists(const std::vector<TOpenList>& lists);
    void BreakPageInLists(const std::function<void()>& breakPage);
    bool InStaticQueue() const;
    // Nothing of the body drawn yet: a page break there would leave the first page blank.
    bool NothingPrintedYet() const;
    void EndImplicitParagraph();
    bool AtBlockLevel() const;
    bool KeepsOwnText() const;
    void EndLeftParagraph();
    void EnsureBlockHolder(const TUWArgStringList& attributes);
    void StartLooseRow(const TUWArgStringList& attributes);
    void EndLayoutTable();
    void RegisterDataImage();
    bool InReportArea() const { return FAreaDepth > 0; }
    void MakeCurrent(TPRTFOObj* object) { FCurrentObject = object; }

    std::unique_ptr<TPRTRenderer> FRenderer;
    // Replayed on every new page; its records stay for the document's life.
    std::unique_ptr<TGvxStreamRenderer> FWatermark;
    int32_t FAppendedPages = 0;  // pages an appended stream began
    TDriverKind FDriverKind = TDriverKind::None;
    uwstring FDefaultFontFamily{u"Arial"};
    double FDefaultFontSize = 12.0;
    double FTextFactor = 1.0;
    TColorCode FDefaultColor{"G"};
    int32_t FAreaDepth = 0;
    bool FNothingPlaced = true;
    bool FFirstPageStarted = false;
    bool FCollapseWhiteSpace = true;
    bool FCollapseDefault = true;
    bool FFinishing = false;
    bool FVariableText = false;
    bool FNextTextIsXml = false;
    bool FExplicitBreak = false;  // a BR's line feed, never dropped as layout white space
    int32_t FCurrentX = 0;
    int32_t FCurrentY = 0;

    TPRTFOObj* FCurrentObject = nullptr;
    TPRTArea* FCurrentParentArea = nullptr;
    TPRTFOObj* FPendingGroup = nullptr;
    bool FPendingKeepWithNext = false;
    TPRTFOObj* FCurrentParagraph = nullptr;
    TPRTFOObj* FImplicitParagraph = nullptr;  // the paragraph text opened by itself
    TPRTFOObj* FCurrentReportArea = nullptr;
    TPRTFOObj* FCurrentTableRow = nullptr;
    TPRTFOObj* FLooseList = nullptr;  // the list an item outside any list opened for itself
    TPRTFOObj* FLooseRow = nullptr;   // the row a cell straight in the body opened for itself
    TPRTFOObj* FTextCell = nullptr;   // the cell text straight in a row opened for itself
    TPRTFOObj* FAreaText = nullptr;   // the paragraph an area's loose text and fields share
    // The row of `table` to put a row's cells in: a fresh one, or the open implicit one.
    TPRTFOObj* ImplicitTableRow(bool fresh);
    void OpenCellForContent();
    bool IsImplicitTable(const TPRTFOObj* object, bool forCells) const;
    TPRTFOObj* FCurrentField = nullptr;
    TPRTFOObj* FCurrentImage = nullptr;
    TPRTFOSVGImage* FCurrentSvg = nullptr;
    int32_t FSvgDepth = 0;
    // Header and footer definitions opened inside a dynamic one: their content joins the
    // outer one, and their ends are matched here rather than ending the outer one.
    int32_t FNestedQueueDepth = 0;
    TPRTFOPageMaster* FCurrentMaster = nullptr;
    TPRTFOPageMaster* FFirstMaster = nullptr;
    TPRTFOPageMaster* FFollowingMaster = nullptr;
    TPRTFOObj* FBodyFlow = nullptr;
    // The body region the current page was made with, when a page style has remade its
    // master since: content placed on this page is laid out for it. One reference each in
    // FKeptBodies, so objects made in it outlive the page.
    TPRTFOObj* FPageBody = nullptr;
    std::vector<TPRTFOObj*> FKeptBodies;
    TPRTFOObj* FCurrentRowFormat = nullptr;
    TPRTFOObj* FCurrentTable = nullptr;
    std::vector<TFontAttributes> FFontStack;
    std::vector<TPRTPageArea*> FPages;
    std::vector<TPRTFOObj*> FQueues;  // one reference each
    // FQueues by their kind, case folded, each in the order given: every page looks its
    // kinds up, so a lookup must not grow with the number of queues.
    std::map<icu::UnicodeString, std::vector<TPRTFOObj*>> FQueuesByKind;
    // The kind of every queue object made, dynamic ones included; each object that goes away
    // is looked up here, so a lookup must not grow with the pages.
    std::unordered_map<const TPRTFOObj*, uwstring> FQueueKinds;
    uwstring FImageData;  // Base64 text of the image being collected
    TPRTRegionArea* FCurrentBody = nullptr;
    TPRTRegionArea* FActiveHeader = nullptr;
    TPRTRegionArea* FNextHeader = nullptr;
    TPRTRegionArea* FActiveFooter = nullptr;
    TPRTRegionArea* FNextFooter = nullptr;
    TPRTFOObj* FActiveHeaderObject = nullptr;  // formatted anew each time, for page numbers
    TPRTFOObj* FNextHeaderObject = nullptr;
    TPRTFOObj* FActiveFooterObject = nullptr;
    TPRTFOObj* FNextFooterObject = nullptr;
    TPRTTableRowArea* FHeaderRow = nullptr;
    bool FHeaderRowToPrint = false;
    // The body the header row was last laid out for.
    int32_t FHeaderRowBodyLeft = 0, FHeaderRowBodyWidth = 0;
    TPRTArea* FPageFormatArea = nullptr;
    TPRTPageSetup FFirstStyle;
    TPRTPageSetup FFollowingStyle;
    int32_t FPageIndex = -1;
    int32_t FPageCount = 0;
    int32_t FSection = kSectionNone;
    int32_t FSectionBeforeQueue = kSectionNone;  // where a header given in the body returns to
    std::vector<std::unique_ptr<TXMLFieldNode>> FFieldNodes;
    TXMLFieldNode* FCurrentFieldNode = nullptr;
    int32_t FSavedOffsetX = 0;
    int32_t FSavedOffsetY = 0;
};

// Blanks and tabs with at least one line break: the white space that lays XML out.
bool IsLayoutWhiteSpace(const uwstring& text);

// Whether a format text names a driver this build has for rendered documents: the plain
// PDF names and "GVX".
bool HasRenderedDriver(const uwstring& format);

}  // namespace qvt
