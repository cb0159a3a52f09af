/*
 * Runs a paged document from its page set-up to the finished output. A named set-up is parsed into
 * two styles, which go to one master for the first page and one for those after it, and new pages
 * get their regions from the master in force. CreateRenderer has to succeed first, since it makes
 * the renderer and both masters. NewPage prints the report regions of the page it leaves before
 * opening the next; Finish walks over the pages again to draw what depends on the total or on the
 * page's place. Objects and areas are reference counted behind raw pointers, which ReleaseLayout
 * and ObjectDestroyed clear.
 */
#include "layout/rdrdocument.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

#include <unicode/uchar.h>

#include "api/docfactory.h"
#include "api/errorstate.h"
#include "api/numbers.h"
#include "api/textutil.h"
#include "layout/fogroup.h"
#include "layout/foimages.h"
#include "layout/foregions.h"
#include "layout/linearea.h"
#include "layout/pagearea.h"
#include "layout/pagemaster.h"
#include "layout/paraarea.h"
#include "layout/rdrobjects.h"
#include "layout/xmldatatree.h"
#include "layout/xsiconverter.h"
#include "output/outputdriver.h"

namespace qvt {

namespace {

// Text that no page shows (it falls beyond the page's edges).
constexpr int32_t kTextOffPage = 451;
// Set by Finish when a PDF or PostScript document ends with no page laid out and none appended.
constexpr int32_t kNothingToPrint = 10;

bool RdrIsGvx(const uwstring& format) { return EqualsNoCase(format, u"GVX"); }

// Takes the slot by reference so that it is nulled along with the release; a second call on the
// same slot does nothing.
void RdrReleaseRegion(TPRTRegionArea*& area) {
    if (area) area->Release();
    area = nullptr;
}

void RdrReleaseObject(TPRTFOObj*& object) {
    if (object) object->Release();
    object = nullptr;
}

}  // namespace

// Letter case does not matter in the names compared here, and PDF/A is accepted in three
// spellings. Whatever matches none of them gives false.
bool HasRenderedDriver(const uwstring& format) {
    return RdrIsGvx(format) || IsPlainPDFFormat(format) || EqualsNoCase(format, u"PS") ||
           EqualsNoCase(format, u"PDFA") || EqualsNoCase(format, u"PDF/A") || EqualsNoCase(format, u"PDF/A-1b");
}

TPRTRDRDocument::TPRTRDRDocument() = default;

TPRTRDRDocument::~TPRTRDRDocument() { ReleaseAll(); }

// Also runs at the start of CreateRenderer, so that the layout and renderer of an earlier call are
// gone before new masters are made.
void TPRTRDRDocument::ReleaseAll() {
    ReleaseLayout();
    FFieldNodes.clear();
    FRenderer.reset();
}

// Runs from ReleaseAll and also from Finish before the file is written, so it can run twice on one
// document. That is why the slots released here are nulled and the lists cleared: the second run
// finds nothing left to release.
void TPRTRDRDocument::ReleaseLayout() {
    // Objects under construction hang under the masters' objects; the masters go last but one.
    ClearPending();
    RdrReleaseObject(FActiveHeaderObject);
    RdrReleaseObject(FNextHeaderObject);
    RdrReleaseObject(FActiveFooterObject);
    RdrReleaseObject(FNextFooterObject);
    RdrReleaseRegion(FActiveHeader);
    RdrReleaseRegion(FNextHeader);
    RdrReleaseRegion(FActiveFooter);
    RdrReleaseRegion(FNextFooter);
    if (FHeaderRow) FHeaderRow->Release();
    FHeaderRow = nullptr;
    if (FPageFormatArea) FPageFormatArea->Release();
    FPageFormatArea = nullptr;
    for (auto it = FPages.rbegin(); it != FPages.rend(); ++it) (*it)->Release();
    FPages.clear();
    for (auto it = FQueues.rbegin(); it != FQueues.rend(); ++it) (*it)->Release();
    FQueues.clear();
    FQueuesByKind.clear();
    FQueueKinds.clear();
    // These point into the object trees without holding a reference (FCurrentObject and FBodyFlow
    // are assigned without AddRef), so they are nulled and not released.
    FCurrentObject = FBodyFlow = FCurrentParagraph = FCurrentReportArea = nullptr;
    FCurrentTableRow = FCurrentField = FCurrentImage = FCurrentRowFormat = FCurrentTable = nullptr;
    FCurrentSvg = nullptr;
    FCurrentMaster = nullptr;
    // FCurrentMaster, nulled above, is one of these two and must not be released on its own.
    if (FFollowingMaster) FFollowingMaster->Release();
    if (FFirstMaster) FFirstMaster->Release();
    FFirstMaster = FFollowingMaster = nullptr;
    // FPageBody shares the reference that EndPageStyle put into FKeptBodies, so only the list is
    // released.
    FPageBody = nullptr;
    for (auto it = FKeptBodies.rbegin(); it != FKeptBodies.rend(); ++it) (*it)->Release();
    FKeptBodies.clear();
    FCurrentFieldNode = nullptr;
    FCurrentBody = nullptr;
    FCurrentParentArea = nullptr;
}

// Gives false when the renderer reports failure through ok; the renderer is then dropped and no
// masters are made, which leaves NewPage and StartFirstPage without effect. The renderer gets the
// address of FOutputBuffer, so the buffer is emptied beforehand.
bool TPRTRDRDocument::CreateRenderer(const uwstring& format) {
    ReleaseAll();
    FOutputBuffer.clear();
    bool ok = false;
    FRenderer = std::make_unique<TPRTRenderer>(this, format, &FOutputBuffer, ok);
    if (!ok) {
        FRenderer.reset();
        return false;
    }
    FRenderer->SetContext(this);
    FDriverKind = DriverKindFor(format);
    FFirstMaster = new TPRTFOPageMaster(this);
    FFollowingMaster = new TPRTFOPageMaster(this);
    FCurrentMaster = FFirstMaster;
    // Content can be given before there is a page: it enters the first master's body.
    FBodyFlow = MasterBody();
    return true;
}

TPRTOutputDriver* TPRTRDRDocument::GetOutputDriver() const { return FRenderer ? FRenderer->GetDriver() : nullptr; }

// The document keeps the value in either case; the renderer hears of it only between
// CreateRenderer and the end of Finish.
void TPRTRDRDocument::SetProperty(const uwstring& name, const uwstring& value) {
    TPRTDocument::SetProperty(name, value);
    if (FRenderer && !FFinished) FRenderer->SetProperty(name, value);
}

// Off when the property is not set. Blanks around the value are ignored, so " true " and "1" turn
// it on while "yes" does not.
bool TPRTRDRDocument::GetMarkFields() const {
    bool found = false;
    const uwstring v = GetProperty(u"MARKFIELDS", found);
    return found && (EqualsNoCase(Trim(v), u"TRUE") || Trim(v) == u"1");
}

// --- page set-ups --------------------------------------------------------------------------

int32_t TPRTRDRDocument::BeginReport(uwstring& errorText) {
    errorText.remove();
    // With -1 CurrentPage finds no page. The first NewPage raises the index to 0 and the count,
    // which PAGENUM prints, to 1.
    FPageIndex = -1;
    FPageCount = 0;
    // A set-up that cannot be applied gives 451, yet the document still counts as started.
    const bool found = ApplyNamedPageSetup(FPageFormatName, &errorText);
    FStarted = true;
    return found ? 0 : 451;
}

// For callers with no use for the result: both the code and the message of BeginReport are
// dropped.
void TPRTRDRDocument::BeginDocument() {
    uwstring ignored;
    BeginReport(ignored);
}

// Starts as BeginReport does but applies no set-up, so the masters keep the styles they have.
void TPRTRDRDocument::MarkStarted() {
    FPageIndex = -1;
    FPageCount = 0;
    FStarted = true;
}

// The converted text is parsed into three attribute lists: document, first page and second page.
// They are applied in that order because ApplyDocumentStyle overwrites both page styles, which the
// page lists then refine; the masters take the result last.
bool TPRTRDRDocument::ApplyNamedPageSetup(const uwstring& name, uwstring* errorText) {
    uwstring report;
    XsiConverter().Convert(name, &report);
    const uwstring text = XsiConverter().Result();
    TUWArgStringList document, first, second;
    bool success = false;
    // Empty text skips the parser and leaves success false, so it ends like a failed parse. The
    // converter's own report, when there is one, is handed on in place of the general "not found"
    // message.
    if (!text.isEmpty()) StyleCollector().ParseText(text, document, first, second, success);
    if (!success) {
        // The masters stay as they are; the document goes on with them.
        if (errorText) *errorText = report.isEmpty() ? u"Page setup \"" + name + u"\" not found" : report;
        return false;
    }
    ApplyDocumentStyle(document);
    ApplyPageStyle(first);
    ApplyPageStyle(second);
    ApplyStylesToMasters(true, true);
    return true;
}

// Starts from a default TPRTPageSetup and not from the styles in force, so an attribute missing
// from the list goes back to its default. The result replaces both page styles, including what
// ApplyPageStyle put there before.
void TPRTRDRDocument::ApplyDocumentStyle(const TUWArgStringList& attributes) {
    TPRTRenderer* renderer = GetRenderer();
    if (!renderer) return;
    TPRTPageSetup style;
    bool found = false;
    uwstring problem;
    uwstring v = Trim(attributes.GetValue(u"page-width", found));
    // A page side that cannot be read ends the method before either style is assigned, so both
    // keep their former values.
    if (found && !SetPageSide(style.pageWidth, *renderer, u"page-width", v, problem)) return SetError(451, problem);
    v = Trim(attributes.GetValue(u"page-height", found));
    if (found && !SetPageSide(style.pageHeight, *renderer, u"page-height", v, problem)) return SetError(451, problem);
    v = Trim(attributes.GetValue(u"font-name", found));
    if (found) style.fontName = v;
    // Read after font-name, so font-family wins when both are given.
    v = Trim(attributes.GetValue(u"font-family", found));
    if (found) style.fontName = v;
    v = Trim(attributes.GetValue(u"font-size", found));
    if (found) style.fontSize = renderer->ParseFontSize(10, v);
    // Pairs an attribute name with the member it fills, through a pointer to member, so that one
    // loop serves all four. A further whole-number setting needs just another row.
    const struct {
        const char16_t* name;
        int32_t TPRTPageSetup::*field;
    } ints[] = {{u"orphans", &TPRTPageSetup::orphans},
                {u"widows", &TPRTPageSetup::widows},
                {u"table-orphans", &TPRTPageSetup::tableOrphans},
                {u"table-widows", &TPRTPageSetup::tableWidows}};
    for (const auto& i : ints) {
        v = Trim(attributes.GetValue(i.name, found));
        // A value that is present but is not a number is stored as 0, not as the set-up's default.
        if (found) style.*i.field = StrToIntDef(v, 0);
    }
    v = Trim(attributes.GetValue(u"printer-orientation", found));
    if (found) style.printerOrientation = v;
    // Reads the same list after the single values above, so what it sets holds over them.
    style.ParseAttributes(*renderer, attributes);
    FFirstStyle = style;
    FFollowingStyle = style;
}

// Refines the styles that ApplyDocumentStyle left. SECOND stands for all pages after the first, as
// NewPage uses the following master for them; a list with another page value, or none, changes
// nothing.
void TPRTRDRDocument::ApplyPageStyle(const TUWArgStringList& attributes) {
    TPRTRenderer* renderer = GetRenderer();
    if (!renderer) return;
    bool found = false;
    const uwstring page = Trim(attributes.GetValue(u"page", found));
    if (EqualsNoCase(page, u"FIRST"))
        FFirstStyle.ParseAttributes(*renderer, attributes);
    else if (EqualsNoCase(page, u"SECOND"))
        FFollowingStyle.ParseAttributes(*renderer, attributes);
}

void TPRTRDRDocument::ApplyStylesToMasters(bool first, bool following) {
    if (first && FFirstMaster) FFirstMaster->ApplyPageSetup(FFirstStyle);
    if (following && FFollowingMaster) FFollowingMaster->ApplyPageSetup(FFollowingStyle);
    // The set-up can change the master's body, so the flow is fetched again while no page exists.
    // Once there is a page the flow stays, and content under way keeps its parent.
    if (!CurrentPage()) FBodyFlow = MasterBody();
}

// --- the page cycle ------------------------------------------------------------------------

TPRTFOObj* TPRTRDRDocument::MasterBody() const {
    // A body kept by EndPageStyle goes before the master's own until the next NewPage clears
    // FPageBody.
    if (FPageBody) return FPageBody;
    return FCurrentMaster ? FCurrentMaster->body : nullptr;
}

// Applies the style just read. Mode 1 gives both masters the first style and remakes the regions
// of a page already begun; mode 2 changes the following master alone. The mode is reset at once,
// so a repeated call applies nothing again.
void TPRTRDRDocument::EndPageStyle() {
    const int32_t mode = FPageStyleMode;
    FPageStyleMode = 0;
    TPRTPageArea* page = CurrentPage();
    if (mode == 1) {
        if (FFirstMaster) FFirstMaster->ApplyPageSetup(FFirstStyle);
        if (FFollowingMaster) FFollowingMaster->ApplyPageSetup(FFirstStyle);
        // Nothing is placed yet: a page already begun (for a header) takes the style too.
        FPageBody = nullptr;
        if (page && FCurrentMaster) {
            // The page's regions are made anew, so FCurrentBody, the write position and the saved
            // offsets must follow to the new body.
            FCurrentMaster->CreateAreas(page);
            FCurrentBody = page->body;
            if (FCurrentBody) {
                FCurrentX = FSavedOffsetX = FCurrentBody->left;
                FCurrentY = FSavedOffsetY = FCurrentBody->top;
            }
        }
    } else if (mode == 2 && FFollowingMaster) {
        // The page being filled keeps the body it was made with; the style holds from the
        // next page on.
        if (page && FCurrentMaster == FFollowingMaster && !FPageBody && FFollowingMaster->body) {
            // The reference is taken before ApplyPageSetup, so that the body outlives the master's
            // change. FKeptBodies holds it until ReleaseLayout, well after NewPage has cleared
            // FPageBody. When the style changes twice on one page, the body kept first remains,
            // because FPageBody is then already set.
            FPageBody = FFollowingMaster->body;
            FPageBody->AddRef();
            FKeptBodies.push_back(FPageBody);
        }
        FFollowingMaster->ApplyPageSetup(FFollowingStyle);
    }
    // Filled in only when empty: an element still open goes on taking its content.
    if (!FBodyFlow) FBodyFlow = MasterBody();
    if (!FCurrentObject) FCurrentObject = FBodyFlow;
}
TPRTFOObj* TPRTRDRDocument::MasterHeader() const { return FCurrentMaster ? FCurrentMaster->header : nullptr; }
TPRTFOObj* TPRTRDRDocument::MasterFooter() const { return FCurrentMaster ? FCurrentMaster->footer : nullptr; }
TPRTFOObj* TPRTRDRDocument::MasterBackground() const {
    return FCurrentMaster ? FCurrentMaster->background : nullptr;
}

// Null while the index is -1 or past the list, which callers read as "no page yet". Finish moves
// the index too, so during its walk this is the page being completed.
TPRTPageArea* TPRTRDRDocument::CurrentPage() const {
    if (FPageIndex < 0 || FPageIndex >= static_cast<int32_t>(FPages.size())) return nullptr;
    return FPages[static_cast<size_t>(FPageIndex)];
}

int32_t TPRTRDRDocument::RemainingHeight() const { return FCurrentBody ? FCurrentBody->remainingHeight : 0; }

// Takes effect once. A call without a renderer leaves the flag unset, so a later call can still
// start the page.
void TPRTRDRDocument::StartFirstPage() {
    if (FFirstPageStarted || !FRenderer) return;
    NewPage();
    if (FCurrentMaster && CurrentPage()) FCurrentMaster->CreateAreas(CurrentPage());
    FFirstPageStarted = true;
}

// The order matters. Report regions are printed while the page being left is still the current
// one; the master changes before its areas are made on the new page; and the form, watermark and
// backgrounds are drawn before the body's content, which then lies on top of them.
void TPRTRDRDocument::NewPage() {
    if (!FRenderer || FFinished) return;
    TPRTRenderer* renderer = FRenderer.get();
    const bool first = FPages.empty();
    // Has to reach the renderer before renderer->NewPage opens the first page.
    if (first && FFirstMaster && !FFirstMaster->geometry.printerOrientation.isEmpty())
        renderer->SetProperty(u"printer-orientation", FFirstMaster->geometry.printerOrientation);
    if (CurrentPage()) RenderReportRegions();

    renderer->NewPage();
    // Counter and index move together ahead of the push_back: after two pages the count becomes 3
    // and the index 2, the slot the new page takes.
    ++FPageCount;
    ++FPageIndex;
    auto* page = new TPRTPageArea(this);
    FPages.push_back(page);
    FCurrentParentArea = page->body;

    if (first) {
        if (FFirstMaster) renderer->SetProperty(u"paperbin", FFirstMaster->geometry.paperBin);
        if (FFollowingMaster) renderer->SetProperty(u"nextpaperbin", FFollowingMaster->geometry.paperBin);
    }
    // Objects under construction keep their parent; only the flow that new content enters
    // changes with the master.
    const bool flowWasBody = FBodyFlow == MasterBody();
    // The comparison above has to come first: MasterBody reads FPageBody and FCurrentMaster, and
    // both change here.
    FPageBody = nullptr;
    FCurrentMaster = first ? FFirstMaster : FFollowingMaster;
    if (FCurrentMaster) FCurrentMaster->CreateAreas(page);
    if (flowWasBody || !FBodyFlow) {
        FBodyFlow = MasterBody();
        // A header or footer of the document being given goes on taking its content.
        if (!FCurrentObject || (!FCurrentParagraph && !InStaticQueue())) FCurrentObject = FBodyFlow;
    }
    FCurrentBody = page->body;
    FSavedOffsetX = page->body ? page->body->left : 0;
    FSavedOffsetY = page->body ? page->body->top : 0;

    if (TPRTOutputDriver* driver = renderer->GetDriver()) {
        driver->DrawBackgroundForm();
        // SetWatermarkGvx has parsed the stream already; here it is only drawn again for the new
        // page, through this renderer's driver.
        if (FWatermark) {
            FWatermark->driver = driver;
            FWatermark->DrawWatermark();
        }
    }
    DrawPageBackgrounds();
    FCurrentParentArea = page->body;
    if (page->body) page->body->RenderDebugFrame(renderer);
    // RenderQueueGroup moves the write position into the background region, so it is set to the
    // body's corner only after the backgrounds are drawn.
    if (page->body) {
        FCurrentX = page->body->left;
        FCurrentY = page->body->top;
    }
}

// Runs as the page begins, when the total is still unknown. The first page therefore tries the
// one-page, first, last and general kinds in turn, and later pages the last and then the general
// kind. Header and footer kinds are separate calls, so a page can show one of each.
void TPRTRDRDocument::DrawPageBackgrounds() {
    TPRTPageArea* page = CurrentPage();
    if (!page || !page->background) return;
    const bool firstPage = FPageIndex == 0;
    TPRTFOObj* fontSource = MasterBackground();
    if (firstPage) {
        RenderQueueGroup(page->background, nullptr, fontSource,
                         {u"header-one-page-background", u"header-first-page-background", u"header-last-page-background",
                          u"header-page-background"},
                         nullptr);
        RenderQueueGroup(page->background, nullptr, fontSource,
                         {u"footer-one-page-background", u"footer-first-page-background", u"footer-last-page-background",
                          u"footer-page-background"},
                         nullptr);
    } else {
        RenderQueueGroup(page->background, nullptr, fontSource,
                         {u"header-last-page-background", u"header-page-background"}, nullptr);
        RenderQueueGroup(page->background, nullptr, fontSource,
                         {u"footer-last-page-background", u"footer-page-background"}, nullptr);
    }
}

// Fills the region from the items of the first kind that has any (all queues of that kind,
// in their order), or from the dynamic queue when one is given, and renders it.
void TPRTRDRDocument::RenderQueueGroup(TPRTRegionArea* region, TPRTFOObj*, TPRTFOObj* fontSource,
                                       std::initializer_list<const char16_t*> kinds, TPRTFOObj* dynamic) {
    if (!region || !FRenderer) return;
    std::vector<TPRTFOObj*> sources;
    if (dynamic) {
        sources.push_back(dynamic);
    } else {
        // The search ends at the first kind with a queue that has content. Given header-first-page
        // and header-page, an empty first-page queue is passed over and header-page is used.
        for (const char16_t* kind : kinds) {
            // The lookup is by exact key, so the kind is folded to the case-folded form the map is
            // searched with.
            const auto found = FQueuesByKind.find(icu::UnicodeString(kind).foldCase());
            if (found == FQueuesByKind.end()) continue;
            for (TPRTFOObj* queue : found->second)
                if (!queue->Children().empty()) sources.push_back(queue);
            if (!sources.empty()) break;
        }
    }
    if (sources.empty()) return;
    // A temporary parent for clones: the queues themselves stay untouched and can be printed again
    // on the next page.
    auto* group = new TPRTFORegion(nullptr, this);
    if (fontSource) group->font = fontSource->font;
    for (TPRTFOObj* source : sources) {
        TPRTFOObj* copy = source->Clone();
        // The copy's items move under the group, in order.
        for (TPRTFOObj* item : copy->Children()) {
            // The items belong to the copy, which is released below, so the group needs clones of
            // its own.
            TPRTFOObj* clone = item->Clone();
            AdoptChild(group, clone);
        }
        copy->Release();
    }
    // A region can be filled more than once on a page, as the background is for header and footer
    // kinds. What an earlier fill left would be drawn again and would take up room.
    region->ReleaseChildren();
    region->remainingHeight = region->height;
    // A header ends where the body begins, a footer at the page's end.
    int32_t room = region->height;
    if (const TPRTPageArea* page = CurrentPage()) {
        // A header at top 300 with height 800 above a body at 900 has min(800, 900 - 300) = 600 of
        // room.
        if (region == page->header && page->body && page->body->top > region->top)
            room = std::min(room, page->body->top - region->top);
        if (region == page->footer && page->height > region->top) room = std::min(room, page->height - region->top);
    }
    FCurrentX = region->left;
    FCurrentY = region->top;
    group->CreateAreas(region);
    region->ComputeHeight();
    if (region->height > room) {
        // More than its room would print over the body or off the page: what can be cut at
        // the room's end is, and the user learns of it. What cannot be split stays whole.
        bool cut = false;
        // Loops over a copy of the list, since Detach and splitting change the region's children
        // on the way.
        for (TPRTArea* child : std::vector<TPRTArea*>(region->Children())) {
            // Added in 64 bits so that a large top and height cannot overflow. A child that ends
            // exactly at the room's end stays.
            if (int64_t{child->top} + child->height <= room) continue;
            // A line straight in the region is one line: when it reaches past the room it goes.
            if (child->top < room && child->kind != kAreaLine) {
                // With room 100 and a child at top 60, 40 is left for its lines; if 3 of 5 fit,
                // the last two are split off and dropped.
                const int32_t lines = child->LinesThatFit(room - child->top);
                // All its lines fit and only the rest of its box reaches past the room, so the
                // child is left as it is.
                if (lines >= child->lineCount) continue;
                if (lines > 0) {
                    TPRTArea* rest = child->SplitAfterLines(lines);
                    // Null or the child itself means that nothing was split off; the child is then
                    // removed whole below.
                    if (rest && rest != child) {
                        rest->Detach();
                        rest->Release();
                        cut = true;
                        continue;
                    }
                }
            }
            child->Detach();
            child->Release();
            cut = true;
        }
        // Measured again without the parts that were dropped, before the region is rendered.
        region->ComputeHeight();
        if (cut) AddWarning(u"A header or footer taller than its room on the page is cut at its end");
    }
    region->Render(FRenderer.get());
    region->ReleaseChildren();
    group->Release();
}

// Prints the active report header and footer on the page that is ending, then lets a waiting one
// take over for the pages after it. NewPage calls it before it moves on, Finish for the last page.
void TPRTRDRDocument::RenderReportRegions() {
    TPRTRenderer* renderer = FRenderer.get();
    if (!renderer) return;
    auto print = [&](TPRTRegionArea*& active, TPRTFOObj*& activeObject, TPRTRegionArea*& next,
                     TPRTFOObj*& nextObject) {
        if (active) {
            if (activeObject) {
                // Page functions: laid out when the document finishes, so that the total
                // is text of its own width rather than a placeholder drawn over.
                TPRTPageArea* page = CurrentPage();
                if (page) {
                    // The page needs a reference of its own, because the active object may be
                    // replaced before Finish lays it out. The region is copied for the same
                    // reason, and the page counter is stored so that PAGENUM prints this page's
                    // number later.
                    activeObject->AddRef();
                    page->delayedRegions.push_back({new TPRTRegionArea(*active), activeObject, FPageCount});
                }
            } else {
                active->Render(renderer);
            }
        }
        if (next) {
            // Ownership moves from next to active: the old active pair is released, and the next
            // slots are nulled without a release.
            RdrReleaseRegion(active);
            RdrReleaseObject(activeObject);
            active = next;
            activeObject = nextObject;
            next = nullptr;
            nextObject = nullptr;
        }
    };
    print(FActiveHeader, FActiveHeaderObject, FNextHeader, FNextHeaderObject);
    print(FActiveFooter, FActiveFooterObject, FNextFooter, FNextFooterObject);
}

// Closes a report header or footer given with the content and turns it into a copy of the page's
// region. Without a page, or without such a region in the master, nothing is kept, but the flow
// still returns to the body.
void TPRTRDRDocument::EndReportRegion(bool header) {
    CloseOpenElements();
    TPRTPageArea* page = CurrentPage();
    TPRTFOObj* object = header ? MasterHeader() : MasterFooter();
    TPRTRegionArea* pageRegion = page ? (header ? page->header : page->footer) : nullptr;
    if (pageRegion && object) {
        auto* copy = new TPRTRegionArea(*pageRegion);
        // Stays null when there is no page function. RenderReportRegions takes that as the sign to
        // render the copy directly, which is why the copy is laid out here in that case and only
        // then.
        TPRTFOObj* kept = nullptr;
        if (object->ContainsPageFunction()) {
            kept = object->Clone();
        } else {
            object->CreateAreas(copy);
            copy->ComputeHeight();
        }
        TPRTRegionArea*& active = header ? FActiveHeader : FActiveFooter;
        TPRTFOObj*& activeObject = header ? FActiveHeaderObject : FActiveFooterObject;
        TPRTRegionArea*& next = header ? FNextHeader : FNextFooter;
        TPRTFOObj*& nextObject = header ? FNextHeaderObject : FNextFooterObject;
        // While nothing is placed the region holds for the current page. Afterwards it waits as
        // next, and the current page still ends with the one already active; a region that was
        // waiting is replaced.
        if (FNothingPlaced) {
            RdrReleaseRegion(active);
            RdrReleaseObject(activeObject);
            active = copy;
            activeObject = kept;
        } else {
            RdrReleaseRegion(next);
            RdrReleaseObject(nextObject);
            next = copy;
            nextObject = kept;
        }
    }
    FSection = kSectionBody;
    FAreaDepth = 0;
    FBodyFlow = MasterBody();
    FCurrentObject = FBodyFlow;
}

// --- finishing -----------------------------------------------------------------------------

void TPRTRDRDocument::Finish() {
    // A repeated call produces no output; it only reports the stored error again, if there is one.
    if (FFinished) {
        if (GetLastErrorCode() != 0) lyt_set_error(this, GetLastErrorCode(), GetLastErrorText());
        return;
    }
    if (!FRenderer) {
        FFinished = true;
        return;
    }
    CloseOpenElements();
    // Content still waiting for its neighbour is placed rather than lost.
    if (FPendingGroup) FormatPendingObject();
    // No further NewPage follows the last page, so its report regions are printed here.
    if (CurrentPage()) RenderReportRegions();
    // From here on PAGECOUNT gives the real total, so this must be set before the delayed regions
    // are laid out.
    FFinishing = true;
    TPRTRenderer* renderer = FRenderer.get();
    const size_t total = FPages.size();
    const uwstring totalText = IntToUWStr(static_cast<int32_t>(total));
    // A header or footer given in the body holds from its page on, until the next one: one
    // walk over the pages, each queue's kind looked up once.
    std::unordered_map<const TPRTFOObj*, bool> dynamicKinds;  // true: a header
    // Turns the queue names into a lookup by pointer once, so the walk compares names only for
    // queues that are not in the map.
    for (const auto& [queue, name] : FQueueKinds) {
        if (EqualsNoCase(name, u"header-dynamic"))
            dynamicKinds[queue] = true;
        else if (EqualsNoCase(name, u"footer-dynamic"))
            dynamicKinds[queue] = false;
    }
    // Kept outside the loop so that they carry over: a dynamic header given on page 3 of 5 serves
    // pages 3, 4 and 5. If a page has several, the last one in its list wins.
    TPRTFOObj* dynamicHeader = nullptr;
    TPRTFOObj* dynamicFooter = nullptr;
    for (size_t d = 0; d < total; ++d) {
        TPRTPageArea* page = FPages[d];
        for (TPRTFOObj* queue : page->queues) {
            const auto found = dynamicKinds.find(queue);
            if (found != dynamicKinds.end()) {
                (found->second ? dynamicHeader : dynamicFooter) = queue;
            } else if (queue && queue->kind == kFOQueue) {
                // A copy made when its content was laid out again for another page knows its kind.
                const uwstring& name = static_cast<const TPRTFOQueue*>(queue)->queueName;
                if (EqualsNoCase(name, u"header-dynamic")) dynamicHeader = queue;
                if (EqualsNoCase(name, u"footer-dynamic")) dynamicFooter = queue;
            }
        }
        renderer->SelectPage(static_cast<int32_t>(d) + 1);
        // GetPageFunctionText and CurrentPage read these two, so they must name this page before
        // anything is laid out for it. The count starts at 1, the index at 0.
        FPageCount = static_cast<int32_t>(d) + 1;
        FPageIndex = static_cast<int32_t>(d);
        for (TPRTArea* text : page->pageFuncTexts) {
            // The cast relies on AddPageFuncText being given nothing but TPRTText areas.
            static_cast<TPRTText*>(text)->text = totalText;
            text->Render(renderer);
        }
        for (const TPRTPageArea::TDelayedRegion& delayed : page->delayedRegions) {
            // The region was recorded with the number its page had when it ended, and PAGENUM has
            // to print that one. The counter is set back after the loop.
            FPageCount = delayed.pageCounter;
            delayed.region->ReleaseChildren();
            delayed.object->CreateAreas(delayed.region);
            delayed.region->ComputeHeight();
            delayed.region->Render(renderer);
        }
        FPageCount = static_cast<int32_t>(d) + 1;
        const bool firstPage = d == 0, lastPage = d + 1 == total;
        FCurrentMaster = firstPage ? FFirstMaster : FFollowingMaster;
        auto fill = [&](TPRTRegionArea* region, TPRTFOObj* dynamic,
                        std::initializer_list<const char16_t*> one, std::initializer_list<const char16_t*> firstKinds,
                        std::initializer_list<const char16_t*> lastKinds,
                        std::initializer_list<const char16_t*> others, TPRTFOObj* fontSource) {
            // A dynamic queue without content does not blank the region: the kinds for the page's
            // place are used as if it were not there.
            if (dynamic && !dynamic->Children().empty()) {
                RenderQueueGroup(region, nullptr, fontSource, {}, dynamic);
                return;
            }
            // A single page is both first and last, so total == 1 is tested first. Of two pages
            // the first takes firstKinds and the second lastKinds; the general list comes into use
            // from three pages on.
            RenderQueueGroup(region, nullptr, fontSource,
                             total == 1 ? one : firstPage ? firstKinds : lastPage ? lastKinds : others, nullptr);
        };
        fill(page->header, dynamicHeader,
             {u"header-one-page", u"header-first-page", u"header-last-page", u"header-page"},
             {u"header-first-page", u"header-page"}, {u"header-last-page", u"header-page"}, {u"header-page"},
             MasterHeader());
        fill(page->footer, dynamicFooter,
             {u"footer-one-page", u"footer-first-page", u"footer-last-page", u"footer-page"},
             {u"footer-first-page", u"footer-page"}, {u"footer-last-page", u"footer-page"}, {u"footer-page"},
             MasterFooter());
        // Comes last for the page, after its total texts, delayed regions, header and footer are
        // drawn.
        renderer->EndPage();
    }
    // Laid out where it could be, but the caller learns what no page shows.
    if (const int64_t lost = renderer->WordsOffPage(); lost > 0)
        SetError(kTextOffPage, IntToUWStr(static_cast<int32_t>(std::min<int64_t>(lost, INT32_MAX))) +
                                   u" words fall outside the page and are not printed: a margin, column or padding "
                                   u"leaves them no room");
    else if (const int64_t kept = renderer->NotLaidOutAgain(); kept > 0)
        SetError(kTextOffPage, IntToUWStr(static_cast<int32_t>(std::min<int64_t>(kept, INT32_MAX))) +
                                   u" parts of the content cannot be laid out again for the width of the page they "
                                   u"continue on and are not printed");
    else if (const int64_t narrow = renderer->TablesTooNarrow(); narrow > 0)
        SetError(kTextOffPage, IntToUWStr(static_cast<int32_t>(std::min<int64_t>(narrow, INT32_MAX))) +
                                   u" tables are not printed: their columns cannot be as wide as the longest words "
                                   u"in them, which would be cut; the room a table is nested in is too narrow");
    // Every page is drawn: writing the file needs none of the formatting objects and areas,
    // and a drawing repeated on every page would otherwise stay in memory beside the file.
    ReleaseLayout();
    // ReleaseLayout has emptied FPages but left the renderer, which still has to write the file.
    // The test below therefore uses total, taken before the release.
    renderer->FinishDocument();
    FFinished = true;
    // A PDF or PostScript file without pages is one no viewer opens: nothing is written,
    // and the caller learns why. A GVX stream without pages is still a stream.
    const bool paged = FDriverKind == TDriverKind::Pdf || FDriverKind == TDriverKind::PdfA ||
                       FDriverKind == TDriverKind::PostScript;
    // Pages replayed by AppendGvx count as content, so a document made only of appended streams
    // does not fail here.
    if (paged && total == 0 && FAppendedPages == 0) {
        SetError(kNothingToPrint, u"nothing to print");
        MarkFailed();
    }
}

// --- what areas and objects ask --------------------------------------------------------------

uwstring TPRTRDRDocument::GetPageFunctionText(const uwstring& name) const {
    // Names match in any letter case, and an unknown one gives empty text.
    if (EqualsNoCase(name, u"PAGENUM")) return IntToUWStr(FPageCount);
    // The total is not known until Finish, so "##" takes its place; Finish puts the real total
    // into the texts collected by AddPageFuncText.
    if (EqualsNoCase(name, u"PAGECOUNT")) return FFinishing ? IntToUWStr(static_cast<int32_t>(FPages.size())) : u"##";
    return uwstring();
}

void TPRTRDRDocument::ObjectDestroyed(const void* object) {
    // Whatever points at an object that goes away forgets it, so that unbalanced input
    // never reaches a freed object.
    TPRTFOObj** slots[] = {&FCurrentObject,   &FBodyFlow,    &FPendingGroup,      &FCurrentParagraph, &FImplicitParagraph,
                           &FCurrentReportArea, &FCurrentTableRow, &FLooseList, &FLooseRow, &FTextCell, &FAreaText, &FCurrentField,
                           &FCurrentImage,    &FCurrentRowFormat,  &FCurrentTable};
    for (TPRTFOObj** slot : slots)
        if (*slot == object) *slot = nullptr;
    if (FCurrentSvg == object) FCurrentSvg = nullptr;
    // The map is keyed by address. An entry left behind could match a new object made at the same
    // place and give it a queue kind it does not have.
    FQueueKinds.erase(static_cast<const TPRTFOObj*>(object));
}

// Takes over the caller's reference: it goes to the current page's list or, when there is no page,
// is released here.
void TPRTRDRDocument::AddPageFuncText(TPRTArea* text) {
    if (!text) return;
    if (TPRTPageArea* page = CurrentPage())
        page->pageFuncTexts.push_back(text);
    else
        text->Release();
}

void TPRTRDRDocument::RecordLayoutInfo(const uwstring& name, const TPRTLayoutInfo& info) {
    TPRTDocument::RecordLayoutInfo(name, info);
}

// Made on first request and owned by the document until ReleaseLayout; the caller gets no
// reference of its own.
TPRTArea* TPRTRDRDocument::GetPageFormatArea() {
    if (!FPageFormatArea) FPageFormatArea = new TPRTPageFormatArea(nullptr, this);
    return FPageFormatArea;
}

bool TPRTRDRDocument::GetImageSize(const uwstring& partition, const uwstring& language, const uwstring& name,
                                   int32_t& width, int32_t& height) const {
    return LookUpImageSize(partition, language, name, width, height);
}

void TPRTRDRDocument::AppendGvx(const uwstring& gvx) {
    TPRTOutputDriver* driver = GetOutputDriver();
    // The driver's document is already begun: the stream's own begin and end are skipped,
    // and its content ends once here.
    FAppendedPages += ReplayGvxStream(gvx, driver, true);
    if (driver) driver->EndDocumentContent();
}

// The old watermark goes first, so empty text simply removes it. The stream is parsed once here
// and drawn by NewPage, so it shows on pages opened after this call and not on the current one.
void TPRTRDRDocument::SetWatermarkGvx(const uwstring& gvx) {
    FWatermark.reset();
    if (gvx.isEmpty()) return;
    TUWStringList<void*> lines;
    lines.SetText(gvx);
    auto watermark = std::make_unique<TGvxStreamRenderer>();
    TGvxStreamParser parser;
    parser.SetRenderer(watermark.get());
    parser.ParseLines(lines);
    FWatermark = std::move(watermark);
}

}  // namespace qvt
