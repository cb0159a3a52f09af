/*
 * Loads GVX text into the renderer's pages and plays single pages back onto a canvas. Both loaders
 * empty the renderer before the parser, which holds a reference to it, files the new records. Each
 * output asks a process-wide pair of makers for a fresh device, lends it to the renderer for one
 * replay and then drops it. Page output takes 0-based page numbers; selection output, paper bin
 * lookup and selection updates take 1-based ones and subtract one.
 */
#include "reports/gvx/gvxview.h"

#include <cmath>

namespace qv {

namespace {

struct TDeviceMakers {
    TGvxDeviceMaker page;
    TGvxSelectionDeviceMaker selection;
};

TDeviceMakers& Makers()
{
    // Built on the first call, so a device may register from a static initializer in another
    // source file whatever the initialization order.
    static TDeviceMakers makers;
    return makers;
}

// Hands the device to the renderer for one output and takes it back afterwards, also
// when the replay fails.
class TDeviceScope {
public:
    TDeviceScope(TGvxRenderer& r, TGVXDriver* d) : fr(r) { fr.setOutputDevice(d); }
    ~TDeviceScope() { fr.setOutputDevice(nullptr); }
    TDeviceScope(const TDeviceScope&) = delete;
    TDeviceScope& operator=(const TDeviceScope&) = delete;

private:
    TGvxRenderer& fr;
};

} // namespace

void RegisterGvxDevices(TGvxDeviceMaker pageDevice, TGvxSelectionDeviceMaker selectionDevice)
{
    // Replaces both makers at once; an empty function turns its kind of output off.
    Makers() = {std::move(pageDevice), std::move(selectionDevice)};
}

TGvxView::TGvxView() : frenderer(std::make_unique<TGvxRenderer>(this)), FParser(std::make_unique<TGvxParser>(*frenderer))
{
}

TGvxView::~TGvxView() { Reset(); }

void TGvxView::SetGvxData(const std::vector<std::string>& input)
{
    // Emptied first, so that after a parse error the pages left come from this input alone.
    Reset();
    FParser->parse(input);
}

void TGvxView::SetGvxText(std::string_view text)
{
    Reset();
    FParser->parseText(text);
}

void TGvxView::replay(IQVCanvas& g, TSVGContextMap* contextmap, int32_t pageno, float scale)
{
    // Written as !(scale > 0) so that NaN is refused too; scale <= 0 would let it through.
    if (!Makers().page || !(scale > 0) || !std::isfinite(scale))
        return;
    std::unique_ptr<TGVXDriver> device = Makers().page(g, contextmap);
    if (!device)
        return;
    if (scale != 1.0f)
        g.ScaleTransform(scale, scale);
    // Declared after device and so destroyed before it: the renderer drops its pointer while the
    // device still exists.
    TDeviceScope scope(*frenderer, device.get());
    frenderer->renderPage(pageno);
}

void TGvxView::OutputPage(IQVCanvas& canvas, int32_t pageno, const TQVRect&, float zoomfactor)
{
    replay(canvas, nullptr, pageno, zoomfactor / 100.0f);
}

void TGvxView::OutputPageGP(IQVCanvas& g, int32_t pageno, const TQVRect&, float zoomfactor)
{
    replay(g, nullptr, pageno, zoomfactor / 100.0f);
}

void TGvxView::RenderGPImage(IQVCanvas& g, float, TSVGContextMap* contextmap, int32_t pageno)
{
    replay(g, contextmap, pageno, 1.0f);
}

void TGvxView::OutputSelection(IQVCanvas& canvas, int32_t pageno, const TQVRect& pagerect, int32_t zoom, bool)
{
    if (!Makers().selection || zoom <= 0)
        return;
    std::unique_ptr<TGVXDriver> device = Makers().selection(canvas);
    if (!device)
        return;
    // Twips to pixels: at 96 dpi and zoom 50 the factor is 96 / 1440 * 0.5, so an inch of 1440
    // twips covers 48 pixels.
    const float scale = canvas.GetDpiX() / 1440.0f * static_cast<float>(zoom) / 100.0f;
    canvas.TranslateTransform(static_cast<float>(pagerect.X), static_cast<float>(pagerect.Y));
    canvas.ScaleTransform(scale, canvas.GetDpiY() / 1440.0f * static_cast<float>(zoom) / 100.0f);
    TDeviceScope scope(*frenderer, device.get());
    frenderer->renderSelection(pageno - 1);
}

std::string TGvxView::getPagePaperBin(int32_t wPage) const
{
    // An unknown page gives this default, but an existing page without the property gives an empty
    // string.
    if (wPage < 1 || wPage > PageCount())
        return "paperbin0";
    return frenderer->Page(wPage - 1)->getproperty("paperbin");
}

void TGvxView::SetSelStart(int32_t, TQVPoint)
{
    frenderer->fSelStart = TGVXSelPos{};
    frenderer->fSelEnd = TGVXSelPos{};
}

void TGvxView::SetSelEnd(int32_t, TQVPoint) {}

void TGvxView::UpdateSelection(int32_t pageno)
{
    // No text regions are measured, so no span is ever selected: the page's areas are
    // replaced by none.
    if (pageno >= 1 && pageno <= PageCount()) {
        TGvxPage* page = frenderer->Page(pageno - 1);
        page->fselregion.reset();
        page->fgpselregion.reset();
    }
}

void TGvxView::ClearSelection()
{
    frenderer->fSelStart.FPageNo = -1;
    frenderer->fSelEnd.FPageNo = -1;
    for (int32_t i = 0; i < PageCount(); ++i)
        frenderer->Page(i)->ClearSelection();
}

bool TGvxView::HasSelection() const
{
    for (int32_t i = 0; i < PageCount(); ++i)
        if (frenderer->Page(i)->fselregion)
            return true;
    return false;
}

std::string TGvxView::GetSelectedText() const { return {}; }

} // namespace qv
