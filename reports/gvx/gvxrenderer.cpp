/*
 * Stores parsed GVX records by page and replays them on an output device. addCommand handles page
 * structure and document properties at once and stores the other records, on the open page or,
 * with none open, in a global list that pages created later replay first. Rendering a page walks
 * those shared records and then its own, and each record's execute calls the device or updates the
 * path and gradient state kept in the renderer between records. Records are reference counted:
 * each list that holds one owns a reference, given back by the page's destructor or by Reset.
 */
#include "reports/gvx/gvxrenderer.h"
#include "core/texts.h"  // the inline ASCII folds only: no link to the core

#include <algorithm>
#include <cctype>

#include "reports/gvx/gvxescape.h"
#include "reports/gvx/gvxparser.h"

namespace qv {

namespace {

// The size test comes first because this form of std::equal reads as many characters from b as a
// has.
bool SameNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAsciiChar(x) == LowerAsciiChar(y); });
}

// Strips spaces and control characters at both ends. The cast to unsigned keeps UTF-8 bytes from
// 0x80 up from comparing as negative and being cut off.
std::string Trimmed(const std::string& s)
{
    size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ')
        ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ')
        --b;
    return s.substr(a, b - a);
}

// Argument 0 is the number of points and the pairs follow it: a count of 3 reads arguments 1 to 6.
// Whatever comes after the pairs, such as the last argument of DP, is left to the caller.
std::vector<TQVPoint> Points(const TGvxRecord& rec)
{
    const int32_t count = rec.getIntArg(0);
    std::vector<TQVPoint> pts(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
        pts[static_cast<size_t>(i)] = {rec.getIntArg(1 + 2 * i), rec.getIntArg(2 + 2 * i)};
    return pts;
}

// Copies the first n arguments as integers: two for a move or line, six for a curve. A missing one
// throws out_of_range.
TPathCommand Segment(const TGvxRecord& rec, TPathOpType typ, int32_t n)
{
    TPathCommand cmd(typ);
    for (int32_t i = 0; i < n; ++i)
        cmd.addArg(TInteger{rec.getIntArg(i)});
    return cmd;
}

void SetGradient(TSVGGradientFill& g, const TGvxRecord& rec, bool radial)
{
    // Starting from a fresh value drops the stops of the gradient before, which would otherwise
    // stay in front of the new ones.
    g = TSVGGradientFill{};
    g.typ = radial ? TGradientType::gt_radial : TGradientType::gt_linear;
    g.units = rec.getIntArg(0) == 1 ? TGradientUnits::gu_userspace : TGradientUnits::gu_boundingbox;
    const int32_t spread = rec.getIntArg(1);
    // Any spread value other than 1 or 2 falls back to padding, just as any units value other than
    // 1 means the bounding box.
    g.spreadmethod = spread == 1 ? TSpreadMethod::sm_reflect
                     : spread == 2 ? TSpreadMethod::sm_repeat
                                   : TSpreadMethod::sm_pad;
    // Index of the stop count. The radial form has a radius between its two points, so everything
    // after it sits one place further on.
    int32_t first;
    if (radial) {
        g.x1 = rec.getIntArg(2);
        g.y1 = rec.getIntArg(3);
        g.r = rec.getIntArg(4);
        g.x2 = rec.getIntArg(5);
        g.y2 = rec.getIntArg(6);
        first = 7;
    } else {
        g.x1 = rec.getIntArg(2);
        g.y1 = rec.getIntArg(3);
        g.x2 = rec.getIntArg(4);
        g.y2 = rec.getIntArg(5);
        first = 6;
    }
    const int32_t count = rec.getIntArg(first);
    g.stops.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        TGradientStops stop;
        // Stops are pairs after the count, with the offset in percent: 25 becomes 0.25. In a
        // linear gradient the count is argument 6, so the second stop has its offset at 9 and its
        // colour at 10.
        stop.offset = rec.getIntArg(first + 1 + 2 * i) / 100.0;
        // The parser let only hexadecimal words through; the low 32 bits count.
        uint32_t argb = 0;
        // Each digit shifts the value four bits left, so in a word of more than eight digits the
        // leading ones fall out; "1f" gives 1, then 16 + 15 = 31.
        for (const char c : rec.getStringArg(first + 2 + 2 * i))
            argb = (argb << 4) | static_cast<uint32_t>(std::isdigit(static_cast<unsigned char>(c))
                                                           ? c - '0'
                                                           : (LowerAsciiChar(c) - 'a' + 10));
        stop.argb = argb;
        g.stops.push_back(stop);
    }
}

} // namespace

// Names match without regard to ASCII case, and the first spelling stored is kept. An empty value
// removes the entry, so get gives the same answer for a removed name as for one that was never
// set.
void TGvxProperties::set(const std::string& name, const std::string& value)
{
    for (auto it = fitems.begin(); it != fitems.end(); ++it) {
        if (SameNoCase(it->first, name)) {
            if (value.empty())
                fitems.erase(it);
            else
                it->second = value;
            return;
        }
    }
    if (!value.empty())
        fitems.emplace_back(name, value);
}

std::string TGvxProperties::get(const std::string& name) const
{
    for (const auto& [n, v] : fitems)
        if (SameNoCase(n, name))
            return v;
    return {};
}

TGvxPage::~TGvxPage()
{
    for (TGvxRecord* rec : fcommands)
        rec->Release();
}

void TGvxPage::addCommand(TGvxRecord* rec)
{
    // The reference is taken only after the push succeeded, so a failed allocation leaves the
    // count as it was. The caller keeps its own reference.
    fcommands.push_back(rec);
    rec->addref();
}

void TGvxPage::addCommandList(const std::vector<TGvxRecord*>& reclist)
{
    fcommands.reserve(fcommands.size() + reclist.size());
    for (TGvxRecord* rec : reclist)
        addCommand(rec);
}

// Replays the page from start to end. Without a device the records still run and keep the path and
// gradient state up to date, but nothing is drawn.
void TGvxPage::render(TGvxRenderer& renderer)
{
    TGVXDriver* dev = renderer.device();
    if (dev) {
        dev->startpage();
        // The page is painted white first, then the fill colour goes back to black so that records
        // which set no colour do not fill in white.
        dev->setfillcolor(255, 255, 255);
        dev->fillrect(0, 0, renderer.GetPageWidth(FPageIdx), renderer.GetPageHeight(FPageIdx));
        dev->setfillcolor(0, 0, 0);
    }
    // Each replay starts outside a DM stretch, so a page that ends inside one draws the
    // same every time; a path or clip left unfinished by the last replay does not grow.
    fdebugmode = false;
    renderer.fCurrentPath.clear();
    renderer.FCurrentClipPath.clear();
    bool formDrawn = false;
    const std::vector<TGvxRecord*>& global = renderer.GlobalCommands();
    // Only global records that existed when the page was created belong to it; later ones apply to
    // later pages.
    const size_t shared = std::min(fglobalcount, global.size());
    for (size_t i = 0; i < shared + fcommands.size(); ++i) {
        // One index runs over both lists: with 3 shared records, i = 3 is the page's own record 0.
        TGvxRecord* rec = i < shared ? global[i] : fcommands[i - shared];
        // Records inside a DM stretch run only in design mode.
        if (!fdebugmode || renderer.EDesignMode()) {
            // The background form is drawn once, just ahead of the first record that runs, so it
            // lies beneath the page's content. It needs a page size and a form name.
            if (!formDrawn) {
                formDrawn = true;
                const std::string form = getproperty("BACKGROUNDFORM");
                if (fwidth > 0 && fheight > 0 && !form.empty() && (dev = renderer.device()))
                    dev->drawbitmap(0, 0, fwidth, fheight, "system", "", form, 0, 0);
            }
            rec->execute(renderer);
        }
        // Checked even for records that were skipped, because the DM that ends a stretch lies
        // inside it. The change takes effect from the next record.
        if (rec->cmdtype() == TGVXOpType::gvxDM)
            fdebugmode = rec->getBoolArg(0);
    }
    if ((dev = renderer.device()))
        dev->endpage();
}

TGvxRenderer::TGvxRenderer(TGvxView* view) : FView(view) {}

TGvxRenderer::~TGvxRenderer() { Reset(); }

void TGvxRenderer::setOutputDevice(TGVXDriver* device)
{
    fdevice = device;
    if (device)
        device->setRenderer(this);
}

// Adds a reference for the list that takes the record; the caller's reference is not consumed.
void TGvxRenderer::store(TGvxRecord* rec)
{
    if (currentpage) {
        currentpage->addCommand(rec);
    } else {
        fglobalcommands.push_back(rec);
        rec->addref();
    }
}

void TGvxRenderer::newPage()
{
    if (PageCount() >= kMaxGvxPages)
        throw EGvxError(0, "more than " + std::to_string(kMaxGvxPages) + " pages");
    std::string bin;
    // Read before currentpage moves on. After an EP there is no open page, so no bin is carried
    // over.
    if (currentpage)
        bin = currentpage->getproperty("paperbin");
    auto page = std::make_unique<TGvxPage>();
    // Taken before the page joins the list, which makes it the page's 0-based index.
    page->FPageIdx = PageCount();
    TGvxPage* p = page.get();
    pageList.push_back(std::move(page));
    currentpage = p;
    p->fglobalcount = fglobalcommands.size();
    // Pages replay independently, so a VC stored on an earlier page would not reach this one; it
    // is repeated as the page's first own record.
    if (fvarcolor) {
        TGvxRecord* vc = TGvxRecord::Create(TGVXOpType::gvxVC);
        vc->addArg(TBoolean{true});
        p->addCommand(vc);
        // Create gave one reference and addCommand a second; dropping the first leaves the page as
        // sole owner.
        vc->Release();
    }
    const std::string next = fProperties.get("nextpaperbin");
    // A requested next bin goes first, then the bin of the page still open, then "paperbin0".
    p->setproperty("paperbin", !next.empty() ? next : !bin.empty() ? bin : "paperbin0");
    const std::string form = fProperties.get("backgroundform");
    if (!form.empty())
        p->setproperty("backgroundform", form);
    FPrinterOrient = fProperties.get("printer-orientation");
}

// Decides what acts now and what waits for replay. Page structure and properties change the
// renderer at once and are not stored; PF and VC do both; the rest is only stored. The caller
// still has to release its own reference.
void TGvxRenderer::addCommand(TGvxRecord* cmdrec)
{
    switch (cmdrec->cmdtype()) {
    case TGVXOpType::gvxDS:
    case TGVXOpType::gvxDF:
        // Marks where this document's pages begin, since one renderer may hold several documents
        // in a row; SP counts from here.
        docStartPage = PageCount();
        return;
    case TGVXOpType::gvxPF: {
        const int32_t w = cmdrec->getIntArg(0), h = cmdrec->getIntArg(1);
        // The size is checked before it is stored or given to a page, so a rejected format changes
        // nothing.
        if (w < kMinGvxPageSide || w > kMaxGvxPageSide || h < kMinGvxPageSide || h > kMaxGvxPageSide)
            throw EGvxError(0, "page format " + std::to_string(w) + " x " + std::to_string(h) +
                                   " is outside 1 pt to 200 in");
        fpagesize = {w, h};
        if (currentpage) {
            currentpage->fwidth = w;
            currentpage->fheight = h;
        }
        store(cmdrec);
        return;
    }
    case TGVXOpType::gvxNP:
        newPage();
        return;
    case TGVXOpType::gvxEP:
        currentpage = nullptr;
        return;
    case TGVXOpType::gvxSP: {
        // Page numbers are 1-based within the document: with docStartPage 4, SP 2 gives index 5.
        // The sum is done in 64 bits so an extreme number cannot overflow before the range check.
        const int64_t idx = int64_t{docStartPage} + cmdrec->getIntArg(0) - 1;
        if (idx < 0 || idx >= PageCount())
            throw EGvxError(0, "page " + std::to_string(cmdrec->getIntArg(0)) + " does not exist");
        // Reopens an existing page; records that follow are appended to it.
        currentpage = pageList[static_cast<size_t>(idx)].get();
        return;
    }
    case TGVXOpType::gvxVC:
        fvarcolor = cmdrec->getBoolArg(0);
        store(cmdrec);
        return;
    case TGVXOpType::gvxP:
        // The writer escapes both texts.
        SetDocumentProperty(UnescapeGvxText(cmdrec->getStringArg(0)), UnescapeGvxText(cmdrec->getStringArg(1)));
        return;
    default:
        store(cmdrec);
    }
}

// An index outside the list is ignored.
void TGvxRenderer::renderPage(int32_t pageidx)
{
    if (pageidx >= 0 && pageidx < PageCount())
        pageList[static_cast<size_t>(pageidx)]->render(*this);
}

// Draws the selection apart from the page replay, with a device call for each of the two region
// kinds the page holds.
void TGvxRenderer::renderSelection(int32_t pageidx)
{
    if (pageidx < 0 || pageidx >= PageCount() || !fdevice)
        return;
    TGvxPage& page = *pageList[static_cast<size_t>(pageidx)];
    if (page.fselregion)
        fdevice->DrawSelection(*page.fselregion);
    if (page.fgpselregion)
        fdevice->DrawGPSelection(*page.fgpselregion);
}

void TGvxRenderer::Reset()
{
    fvarcolor = false;
    // Cleared before the pages are destroyed so that it does not point at a deleted page.
    currentpage = nullptr;
    for (TGvxRecord* rec : fglobalcommands)
        rec->Release();
    fglobalcommands.clear();
    pageList.clear();
}

void TGvxRenderer::SetDocumentProperty(const std::string& name, const std::string& value)
{
    fProperties.set(name, value);
    // These two also apply to the page already open. Other properties stay with the document,
    // where newPage reads those it needs when the next page starts.
    if (currentpage && (SameNoCase(name, "paperbin") || SameNoCase(name, "backgroundform")))
        currentpage->setproperty(name, value);
}

void TGvxRenderer::CalcTextExtents(TGvxTextRegion& txtregion)
{
    if (fdevice)
        fdevice->calctextextents(txtregion);
}

// Returns 1 for landscape and 0 for portrait. The page size decides first, with a square counting
// as portrait; the printer orientation caught at the last new page overrides it, and the handler
// overrides both.
int32_t TGvxRenderer::PageOrientation()
{
    int32_t result = fpagesize.Width > fpagesize.Height ? 1 : 0;
    if (SameNoCase(FPrinterOrient, "portrait"))
        result = 0;
    else if (SameNoCase(FPrinterOrient, "landscape"))
        result = 1;
    if (OnGetPageOrientation) {
        std::string value;
        // The handler gets the size in whole points, fractions dropped: 595276 by 841890 is passed
        // as "595x841". Any answer other than 0 or 1 leaves the result as it was.
        OnGetPageOrientation(*this, std::to_string(fpagesize.Width / 1000) + "x" + std::to_string(fpagesize.Height / 1000),
                             value);
        value = Trimmed(value);
        if (value == "0")
            result = 0;
        else if (value == "1")
            result = 1;
    }
    return result;
}

// Arguments are read by fixed position, and a missing one or one of another kind throws. Most
// cases read them only when there is a device; path and gradient cases do so without one, because
// later records build on that state.
bool TGvxRecord::execute(TGvxRenderer& r) const
{
    using O = TGVXOpType;
    TGVXDriver* d = r.device();
    switch (fcmdtype) {
    case O::gvxV:
    case O::gvxDM:
    case O::gvxP:
    case O::gvxCH:
        return false;
    case O::gvxF:
    case O::gvxFx:
        // A font without a name is skipped. When a sixth argument is present, its double replaces
        // the integer in argument 3.
        if (d && !getStringArg(0).empty())
            d->setfont(getStringArg(0), getBoolArg(1), getIntArg(2), hasArg(5) ? getDblArg(5) : getIntArg(3),
                       getStringArg(4));
        break;
    case O::gvxT:
        if (d) d->drawtext(getIntArg(0), getIntArg(1), getStringArg(2));
        break;
    case O::gvxRT:
        if (d) d->drawrtext(getIntArg(0), getIntArg(1), getIntArg(2), getStringArg(3));
        break;
    case O::gvxCT:
        if (d) d->drawcomplextext(getIntArg(0), getIntArg(1), getIntArg(2), getStringArg(3));
        break;
    case O::gvxRCT:
        if (d) d->drawrcomplextext(getIntArg(0), getIntArg(1), getIntArg(2), getIntArg(3), getStringArg(4));
        break;
    case O::gvxCTC:
        if (d) d->setcomplextextcontext(getBoolArg(0), getStringArg(1));
        break;
    case O::gvxDL:
        if (d) d->drawline(getIntArg(0), getIntArg(1), getIntArg(2), getIntArg(3), getIntArg(4));
        break;
    case O::gvxDR:
        if (d) d->drawrect(getIntArg(0), getIntArg(1), getIntArg(2), getIntArg(3), getIntArg(4));
        break;
    case O::gvxFR:
        if (d) d->fillrect(getIntArg(0), getIntArg(1), getIntArg(2), getIntArg(3));
        break;
    case O::gvxCR:
        if (d) d->cliprect(getIntArg(0), getIntArg(1), getIntArg(2), getIntArg(3));
        break;
    case O::gvxFCR:
        // A plain colour cancels a gradient still waiting for a path, so the latest fill setting
        // wins, with or without a device.
        r.fCurrentGradientFill.typ = TGradientType::gt_none;
        if (d) d->setfillcolor(getByteArg(0), getByteArg(1), getByteArg(2));
        break;
    case O::gvxFCG:
        r.fCurrentGradientFill.typ = TGradientType::gt_none;
        if (d) d->setfillcolor(getByteArg(0));
        break;
    case O::gvxTCR:
        if (d) d->setfontcolor(getByteArg(0), getByteArg(1), getByteArg(2));
        break;
    case O::gvxTCG:
        if (d) d->setfontcolor(getByteArg(0));
        break;
    case O::gvxLCR:
        if (d) d->setstrokecolor(getByteArg(0), getByteArg(1), getByteArg(2));
        break;
    case O::gvxLCG:
        if (d) d->setstrokecolor(getByteArg(0));
        break;
    case O::gvxPF:
        if (d) d->setpageformat(getIntArg(0), getIntArg(1));
        if (r.currentpage) {
            r.currentpage->fwidth = getIntArg(0);
            r.currentpage->fheight = getIntArg(1);
        }
        break;
    case O::gvxDB:
        // The driver takes the three texts before the last two integers, while the record holds
        // them after, hence the jump from 3 to 6 and back to 4.
        if (d)
            d->drawbitmap(getIntArg(0), getIntArg(1), getIntArg(2), getIntArg(3), getStringArg(6), getStringArg(7),
                          getStringArg(8), getIntArg(4), getIntArg(5));
        break;
    case O::gvxTM:
        if (d) d->settransform(getDblArg(0), getDblArg(1), getDblArg(2), getDblArg(3), getDblArg(4), getDblArg(5));
        break;
    case O::gvxDP:
        // The last argument follows the points; with 3 points it is argument 7.
        if (d) d->drawpoly(Points(*this), getIntArg(argCount() - 1));
        break;
    case O::gvxFP:
        if (d) d->fillpoly(Points(*this));
        break;
    case O::gvxCP:
        if (d) d->clippoly(Points(*this));
        break;
    case O::gvxVC:
        // Outside design mode the device is always told false, whatever the record says.
        if (d) d->setvarcolor(r.EDesignMode() ? getBoolArg(0) : false);
        break;
    case O::gvxPI:
        if (d) d->setprintignore(getBoolArg(0));
        break;
    case O::gvxDPb:
        r.fCurrentPath.clear();
        break;
    case O::gvxDPm:
        r.fCurrentPath.push_back(Segment(*this, TPathOpType::svgMoveTo, 2));
        break;
    case O::gvxDPl:
        r.fCurrentPath.push_back(Segment(*this, TPathOpType::svgLineTo, 2));
        break;
    case O::gvxDPz:
        r.fCurrentPath.emplace_back(TPathOpType::svgClosePath);
        break;
    case O::gvxDPc:
        r.fCurrentPath.push_back(Segment(*this, TPathOpType::svgCurveTo, 6));
        break;
    // Draws the collected path but does not clear it; the next DPb does, so a second DPf draws the
    // same path again.
    case O::gvxDPf: {
        TPathAttributes& a = r.fCurrentPathAttributes;
        a.fill_flag = getBoolArg(0);
        a.stroke_flag = getBoolArg(1);
        a.even_odd = getBoolArg(2);
        a.strokewidth = getIntArg(3);
        a.line_cap = getIntArg(4);
        a.line_join = getIntArg(5);
        // The limit is stored in hundredths: 400 means 4.0.
        a.miter_limit = getIntArg(6) / 100.0;
        if (d) d->drawpath(r.fCurrentPath, a, r.fCurrentGradientFill);
        // A gradient serves one path only; the next one needs its own FGl or FGr, or is drawn
        // without a gradient.
        r.fCurrentGradientFill.typ = TGradientType::gt_none;
        break;
    }
    case O::gvxCPb:
        break;
    case O::gvxCPm:
        r.FCurrentClipPath.push_back(Segment(*this, TPathOpType::svgMoveTo, 2));
        break;
    case O::gvxCPl:
        r.FCurrentClipPath.push_back(Segment(*this, TPathOpType::svgLineTo, 2));
        break;
    case O::gvxCPz:
        r.FCurrentClipPath.emplace_back(TPathOpType::svgClosePath);
        break;
    case O::gvxCPc:
        r.FCurrentClipPath.push_back(Segment(*this, TPathOpType::svgCurveTo, 6));
        break;
    // The clip path is emptied once the device has it, so the next clip starts fresh; CPb itself
    // does nothing.
    case O::gvxCPf:
        if (d) {
            d->makeclippath(r.FCurrentClipPath, getBoolArg(0));
            r.FCurrentClipPath.clear();
        }
        break;
    case O::gvxCPr:
        if (d) d->removeclippath();
        break;
    case O::gvxFGl:
        SetGradient(r.fCurrentGradientFill, *this, false);
        break;
    case O::gvxFGr:
        SetGradient(r.fCurrentGradientFill, *this, true);
        break;
    // The record keeps its texts escaped as they were read, so they are unescaped at each replay;
    // the SVG path and group records do the same.
    case O::gvxMI:
        if (d)
            d->setmetainfo(UnescapeGvxText(getStringArg(0)), UnescapeGvxText(getStringArg(1)),
                           UnescapeGvxText(getStringArg(2)));
        break;
    case O::gvxSVGbp:
        if (d) d->startsvgpath(getIntArg(0), getIntArg(1), UnescapeGvxText(getStringArg(2)));
        break;
    case O::gvxSVGbg:
        if (d) d->startsvggroup(getIntArg(0), UnescapeGvxText(getStringArg(1)));
        break;
    case O::gvxSVGep:
        if (d) d->endsvgpath();
        break;
    case O::gvxSVGeg:
        if (d) d->endsvggroup();
        break;
    case O::gvxEO:
        if (d) d->drawexternalobject(getIntArg(0), getIntArg(1), getIntArg(2), getIntArg(3), getStringArg(4));
        break;
    default: // PB, and the page-structure commands that are never stored
        break;
    }
    // True means the record is not one of the four kinds at the top, not that something was drawn:
    // it is also returned without a device.
    return true;
}

} // namespace qv
