#pragma once
// The control that paints one GVX page of its view at a zoom, framed and with a drop
// shadow. The rendered page is kept and replayed only when the page or zoom changes.

#include <QImage>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "reports/gvx/gvxview.h"

namespace qv {

enum class TZoomFitType { zftNone, zftFitHeight, zftFitWidth };

inline constexpr int32_t kMinGvxZoom = 10;
inline constexpr int32_t kMaxGvxZoom = 400;

class TGvxPainter : public QWidget {
    Q_OBJECT
public:
    explicit TGvxPainter(QWidget* parent = nullptr);
    ~TGvxPainter() override;

    // Drops the rendered page and loads the lines; an EGvxError leaves the pages read
    // before it.
    void SetGvxData(const std::vector<std::string>& lines);
    TGvxView& GvxView() { return *FGvxView; }

    int32_t CurrentPage() const { return FCurrentPage; }
    void SetCurrentPage(int32_t page) { FCurrentPage = page; }
    int32_t Zoomfactor() const { return FZoomfactor; }
    // Kept within 10 to 400 percent.
    void SetZoomfactor(int32_t zoom);
    TZoomFitType ZoomFitType() const { return FZoomFitType; }
    void SetZoomFitType(TZoomFitType fit) { FZoomFitType = fit; }

    // With a fit mode: the zoom that fits the page into the parent's client area.
    void UpdateFitZoom();
    // The control's size for the current page and zoom, shadow included.
    QSize PageControlSize() const;
    // The rendered page's size in pixels at the current zoom, within the drawing layer's
    // image limits.
    QSize PagePixelSize() const;
    int32_t ShadowOffset() const;
    // Times a page was replayed (for tests and measurements).
    int32_t ReplayCount() const { return FReplays; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    std::unique_ptr<TGvxView> FGvxView;
    int32_t FCurrentPage = 0;
    int32_t FZoomfactor = 100;
    TZoomFitType FZoomFitType = TZoomFitType::zftNone;
    QImage FCachedPageImage;
    int32_t FCachedPageNo = -1;
    int32_t FCachedZoomfactor = -1;
    int32_t FReplays = 0;
};

} // namespace qv
