/*
 * Renders a page into a bitmap once and copies it to the screen on later paints. paintEvent first
 * settles a fitted zoom, then replays the page through FGvxView if the cached page number or zoom
 * no longer matches, and finally draws shadow and bitmap. Loading new lines empties that cache.
 * Page measures are in twips, 1440 to the inch, and become pixels through the widget's logical dpi
 * and the zoom.
 */
#include "reports/ui/gvxpainter.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>

#include "ui/gdiplus.h"

namespace qv {

TGvxPainter::TGvxPainter(QWidget* parent) : QWidget(parent), FGvxView(std::make_unique<TGvxView>())
{
    // The paint covers the whole control: no background erase.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FGvxView->SetEDesignMode(false);
}

TGvxPainter::~TGvxPainter() = default;

void TGvxPainter::SetGvxData(const std::vector<std::string>& lines)
{
    // The cache is keyed by page number and zoom alone, so new lines must empty it. Doing so first
    // also holds when the load throws.
    FCachedPageImage = QImage();
    FCachedPageNo = -1;
    FCachedZoomfactor = -1;
    FGvxView->SetGvxData(lines);
}

void TGvxPainter::SetZoomfactor(int32_t zoom) { FZoomfactor = std::clamp(zoom, kMinGvxZoom, kMaxGvxZoom); }

void TGvxPainter::UpdateFitZoom()
{
    // Ten pixels of the parent are kept free. With 11906 twips at 96 dpi and a parent 800 wide,
    // 100 * 790 * 1440 / 1142976 gives 99.5, rounded to 100 percent.
    const QWidget* p = parentWidget();
    if (FZoomFitType == TZoomFitType::zftNone || !p)
        return;
    double zoom;
    if (FZoomFitType == TZoomFitType::zftFitWidth) {
        const double page = double(FGvxView->TwipsPageWidth()) * logicalDpiX();
        zoom = page > 0 ? 100.0 * (p->contentsRect().width() - 10) * 1440.0 / page : 100;
    } else {
        const double page = double(FGvxView->TwipsPageHeight()) * logicalDpiY();
        zoom = page > 0 ? 100.0 * (p->contentsRect().height() - 10) * 1440.0 / page : 100;
    }
    SetZoomfactor(static_cast<int32_t>(std::lround(std::clamp(zoom, double(kMinGvxZoom), double(kMaxGvxZoom)))));
}

QSize TGvxPainter::PageControlSize() const
{
    const double z = FZoomfactor / 100.0;
    return {static_cast<int>(std::lround((FGvxView->TwipsPageWidth() * double(logicalDpiX()) / 1440 + 10) * z)),
            static_cast<int>(std::lround((FGvxView->TwipsPageHeight() * double(logicalDpiY()) / 1440 + 10) * z))};
}

QSize TGvxPainter::PagePixelSize() const
{
    const double z = FZoomfactor / 100.0;
    double w = std::round(FGvxView->TwipsPageWidth() / 20.0 / 72.0 * z * logicalDpiX());
    double h = std::round(FGvxView->TwipsPageHeight() / 20.0 / 72.0 * z * logicalDpiY());
    double f = 1;
    // Each limit can only lower the one factor used for both sides, so the page keeps its
    // proportions.
    if (w > MaxImageSide)
        f = std::min(f, MaxImageSide / w);
    if (h > MaxImageSide)
        f = std::min(f, MaxImageSide / h);
    if (w * h > double(MaxImagePixels))
        f = std::min(f, std::sqrt(double(MaxImagePixels) / (w * h)));
    return {std::max(1, static_cast<int>(std::floor(w * f))), std::max(1, static_cast<int>(std::floor(h * f)))};
}

int32_t TGvxPainter::ShadowOffset() const { return static_cast<int32_t>(std::lround(FZoomfactor * 10 / 100.0)); }

void TGvxPainter::paintEvent(QPaintEvent*)
{
    UpdateFitZoom();
    const QSize size = PagePixelSize();
    if (FCachedPageImage.isNull() || FCachedPageNo != FCurrentPage || FCachedZoomfactor != FZoomfactor) {
        QImage page(size, QImage::Format_ARGB32_Premultiplied);
        page.setDotsPerMeterX(std::lround(logicalDpiX() / 0.0254));
        page.setDotsPerMeterY(std::lround(logicalDpiY() / 0.0254));
        page.fill(Qt::white);
        {
            // The block ends the canvas before the frame's painter opens on the same image, as Qt
            // allows one painter per device at a time.
            IQVCanvasPtr g = CreateCanvasOnDevice(page);
            // A bitmap clamped to the image limits draws the page smaller, never cut.
            const double fit = size.width() / std::max(1.0, std::round(FGvxView->TwipsPageWidth() / 20.0 / 72.0 *
                                                                          FZoomfactor / 100.0 * logicalDpiX()));
            ++FReplays;
            // A paint handler has no one to tell: what the page drew before a failing
            // record is shown.
            try {
                // The zoom shrinks with a clamped bitmap: at 400 percent and half the wanted
                // width, the page is replayed at 200.
                FGvxView->OutputPageGP(*g, FCurrentPage, {}, static_cast<float>(FZoomfactor * std::min(1.0, fit)));
            } catch (const std::exception&) {
            }
        }
        QPainter frame(&page);
        frame.setPen(QPen(Qt::black, 1));
        frame.drawRect(0, 0, size.width() - 1, size.height() - 1);
        frame.end();
        // A page that failed midway is cached too, so it is not replayed at each paint.
        FCachedPageImage = std::move(page);
        FCachedPageNo = FCurrentPage;
        FCachedZoomfactor = FZoomfactor;
    }
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    const int s = ShadowOffset();
    p.fillRect(QRect(s, s, size.width(), size.height()), QColor(0, 0, 0, 128));
    p.drawImage(0, 0, FCachedPageImage);
}

} // namespace qv
