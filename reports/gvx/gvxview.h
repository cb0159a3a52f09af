#pragma once
// The GVX player as the rest of the program uses it: loads a GVX text into pages,
// answers page count, size and orientation, and draws a page onto a canvas through a
// drawing device made for each output.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "drawing/canvas.h"
#include "reports/gvx/gvxdriver.h"
#include "reports/gvx/gvxparser.h"
#include "reports/gvx/gvxrenderer.h"

namespace qv {

// Makes the device that draws a page onto a canvas (map: the mouse-sensitive regions
// to fill, may be null), and the plain device that draws a page's selection.
using TGvxDeviceMaker = std::function<std::unique_ptr<TGVXDriver>(IQVCanvas& g, TSVGContextMap* contextmap)>;
using TGvxSelectionDeviceMaker = std::function<std::unique_ptr<TGVXDriver>(IQVCanvas& canvas)>;
// The drawing devices register themselves; until they do, output draws nothing.
void RegisterGvxDevices(TGvxDeviceMaker pageDevice, TGvxSelectionDeviceMaker selectionDevice);

// Sender; partition, file name and language of an image; the bitmap to give back.
using TGetImageEvent = std::function<void(void* sender, const std::string& Partition, const std::string& Filename,
                                          const std::string& Language, IQVBitmapPtr& Bitmap,
                                          IQVBitmapPtr& MaskBitmap, TQVSize density)>;

class TGvxView {
public:
    TGvxView();
    ~TGvxView();
    TGvxView(const TGvxView&) = delete;
    TGvxView& operator=(const TGvxView&) = delete;

    // Reset, then read the lines. An EGvxError leaves the pages read before it.
    void SetGvxData(const std::vector<std::string>& input);
    void SetGvxText(std::string_view text);
    void Reset() { frenderer->Reset(); }

    // Page indexes 0-based; zoomfactor in percent, scaling the canvas before the device
    // draws. pagerect is not used. Nothing is drawn for an index outside the document or a
    // zoom that is not positive.
    void OutputPage(IQVCanvas& canvas, int32_t pageno, const TQVRect& pagerect, float zoomfactor);
    void OutputPageGP(IQVCanvas& g, int32_t pageno, const TQVRect& pagerect, float zoomfactor);
    void RenderGPImage(IQVCanvas& g, float scale, TSVGContextMap* contextmap, int32_t pageno);
    // Draws the selected areas of page pageno (1-based) with their top-left corner at
    // pagerect's, scaled by zoom percent from twips to the canvas's pixels.
    void OutputSelection(IQVCanvas& canvas, int32_t pageno, const TQVRect& pagerect, int32_t zoom, bool bPrint);

    // Page numbers 1-based.
    std::string getPagePaperBin(int32_t wPage) const;
    void SetBackgroundForm(const std::string& bkgdform) { frenderer->SetDocumentProperty("BACKGROUNDFORM", bkgdform); }
    float GetPointPageWidth(int32_t) const { return static_cast<float>(frenderer->GetPageWidth(0) / 1000.0); }
    float GetPointPageHeight(int32_t) const { return static_cast<float>(frenderer->GetPageHeight(0) / 1000.0); }

    void SetSelStart(int32_t pageno, TQVPoint gvxpos);
    void SetSelEnd(int32_t pageno, TQVPoint gvxpos);
    void UpdateSelection(int32_t pageno);
    void ClearSelection();
    bool HasSelection() const;
    std::string GetSelectedText() const;

    int32_t PageCount() const { return frenderer->PageCount(); }
    int32_t TwipsPageWidth() const { return frenderer->TwipsPageWidth(); }
    int32_t TwipsPageHeight() const { return frenderer->TwipsPageHeight(); }
    int32_t PageOrientation() const { return frenderer->PageOrientation(); }
    void SetEDesignMode(bool on) { frenderer->SetEDesignMode(on); }
    bool ShowFrames() const { return fShowFrames; }
    void SetShowFrames(bool on)
    {
        fShowFrames = on;
        frenderer->SetShowFrames(on);
    }
    TPageOrientationOverrideEvent& OnGetPageOrientation() { return frenderer->OnGetPageOrientation; }
    TGvxRenderer& Renderer() { return *frenderer; }

    // Kept for callers; the player itself does not use them.
    TGetImageEvent OnGetImage;
    std::string PrintContext, encoding, PrintContext1, PrintContext2;
    int32_t PageCurrent = 0;

private:
    void replay(IQVCanvas& g, TSVGContextMap* contextmap, int32_t pageno, float scale);

    std::unique_ptr<TGvxRenderer> frenderer;
    std::unique_ptr<TGvxParser> FParser;
    bool fShowFrames = false;
};

} // namespace qv
