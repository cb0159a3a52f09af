/*
 * Draws small pictures picked by index, either from a list of separate images or from one wide
 * strip cut into equal cells. The plain list computes its disabled, selected and focused looks at
 * each draw, while the two strip lists prepare recoloured copies of the strip once, when
 * constructed. Draw calls lead to a DoDraw, which picks the picture or strip and paints it at the
 * given position. Bad indexes and strips that failed to load draw nothing.
 */
#include "ui/imagelist.h"

#include "ui/gdiplus.h"
#include "drawing/graphics.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

namespace qv {

TImageList::TImageList(int32_t width, int32_t height) : FWidth(width), FHeight(height) {}

void TImageList::SetSize(int32_t width, int32_t height)
{
    if (width == FWidth && height == FHeight)
        return;
    // Stored pictures are dropped when the size really changes, so indexes handed out earlier no
    // longer hold. Setting the same size again keeps them.
    Clear();
    FWidth = width;
    FHeight = height;
}

void TImageList::Clear()
{
    FImages.clear();
}

// Returns the new picture's index, or -1 for a null image, which leaves the list unchanged. The
// picture's size is not compared with the list's.
int32_t TImageList::Add(const QImage& image)
{
    if (image.isNull())
        return -1;
    FImages.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return Count() - 1;
}

int32_t TImageList::AddMasked(const QImage& image, QRgb maskColor)
{
    if (image.isNull())
        return -1;
    // Premultiplied pixels would have their colours scaled by alpha and miss the key, so the
    // comparison runs on plain ARGB.
    QImage img = image.convertToFormat(QImage::Format_ARGB32);
    // Alpha is masked off on both sides, so 0xFFFF00FF and 0x00FF00FF name the same key. Matching
    // pixels become 0, fully transparent.
    const QRgb key = maskColor & 0x00FFFFFF;
    for (int y = 0; y < img.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == key)
                line[x] = 0;
    }
    return Add(img);
}

// An index out of range gives a null image, which DoDraw takes as nothing to draw.
QImage TImageList::GetImage(int32_t index) const
{
    return index >= 0 && index < Count() ? FImages[size_t(index)] : QImage();
}

void TImageList::ConvertTo32Bit()
{
    for (auto& img : FImages)
        if (img.format() != QImage::Format_ARGB32_Premultiplied)
            img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void TImageList::Draw(QPainter& canvas, int32_t x, int32_t y, int32_t index, bool enabled)
{
    DoDraw(index, canvas, x, y, ImageListStyle::Normal, enabled);
}

void TImageList::Draw(QPainter& canvas, int32_t x, int32_t y, int32_t index, TDrawingStyle style, TImageType,
                      bool enabled)
{
    uint32_t bits = ImageListStyle::Normal;
    switch (style) {
    case TDrawingStyle::dsFocus: bits = ImageListStyle::Focus; break;
    case TDrawingStyle::dsSelected: bits = ImageListStyle::Selected; break;
    case TDrawingStyle::dsTransparent: bits = ImageListStyle::Transparent; break;
    default: break;
    }
    DoDraw(index, canvas, x, y, bits, enabled);
}

void TImageList::DoDraw(int32_t index, QPainter& canvas, int32_t x, int32_t y, uint32_t style, bool enabled)
{
    const QImage img = GetImage(index);
    if (img.isNull())
        return;
    // The background goes down first so that it shows through the transparent parts of the
    // picture.
    if (BkColor.isValid() && !(style & ImageListStyle::Transparent))
        canvas.fillRect(QRect(x, y, img.width(), img.height()), BkColor);
    QImage shown = img;
    if (!enabled) {
        // Plain ARGB lets the alpha be halved without touching the colour: an opaque pixel goes
        // from 255 to 127. The changes are made on a separate copy, so the stored picture keeps
        // its colours.
        shown = img.convertToFormat(QImage::Format_ARGB32);
        for (int yy = 0; yy < shown.height(); ++yy) {
            auto* line = reinterpret_cast<QRgb*>(shown.scanLine(yy));
            for (int xx = 0; xx < shown.width(); ++xx) {
                const int g = qGray(line[xx]);
                line[xx] = qRgba(g, g, g, qAlpha(line[xx]) / 2);
            }
        }
    } else if (style & (ImageListStyle::Selected | ImageListStyle::Focus)) {
        // Blended with the highlight: half for selected, a quarter for focus.
        const QColor blend = BlendColor.isValid()
                                 ? BlendColor
                                 : (qGuiApp ? QGuiApplication::palette().color(QPalette::Highlight) : QColor(Qt::blue));
        shown = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QPainter p(&shown);
        // This mode tints only where the picture already has pixels; the default one would fill
        // its transparent parts with a coloured block.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        // Selected wins when both bits are set.
        p.setOpacity(style & ImageListStyle::Selected ? 0.5 : 0.25);
        p.fillRect(shown.rect(), blend);
    }
    canvas.drawImage(QPoint(x, y), shown);
}

void MakeImageList32Bit(TImageList* list)
{
    if (list)
        list->ConvertTo32Bit();
}

namespace {

void drawSubImage(const IQVImagePtr& strip, const IQVCanvasPtr& cvs, int32_t x, int32_t y, int32_t idx, int32_t w,
                  int32_t h, const IQVImageAttributesPtr& attrs = nullptr)
{
    if (!strip || idx < 0)
        return;
    // Cells lie side by side in one row: with a width of 16, index 3 is read from x 48. The target
    // has the cell's size in canvas units.
    cvs->DrawImage(strip, TQVRect::Create(x, y, w, h), idx * w, 0, w, h, TQVGraphicsUnit::qvGuPixel, attrs);
}

} // namespace

TQVImageList2::TQVImageList2(const std::string& filename, int32_t subimgw, int32_t subimgh)
    : FImages(LoadImageFile(filename)), FWidth(subimgw), FHeight(subimgh)
{
    // If the file does not load, all three strips stay empty and later draws return early.
    if (FImages) {
        FGreyedImages = MakeImageVariant(FImages, FadedImageAttributes);
        FTranspImages = MakeImageVariant(FImages, GreyedImageAttributes);
    }
}

void TQVImageList2::drawFrom(const IQVImagePtr& strip, QPainter& canvas, int32_t x, int32_t y, int32_t idx,
                             const IQVImageAttributesPtr& attrs)
{
    if (!strip || idx < 0)
        return;
    // A canvas is made around the painter for this one call, after the checks, so skipped draws
    // cost nothing.
    drawSubImage(strip, CreateCanvasOnPainter(canvas), x, y, idx, FWidth, FHeight, attrs);
}

void TQVImageList2::DoDraw(int32_t index, QPainter& canvas, int32_t x, int32_t y, uint32_t, bool enabled)
{
    if (index < 0)
        return;
    if (enabled)
        drawFrom(FImages, canvas, x, y, index);
    else
        DrawGreyed(canvas, x, y, index);
}

// The drawing style and image type have no effect here; only the enabled flag picks between the
// normal and the greyed strip.
void TQVImageList2::Draw(QPainter& canvas, int32_t x, int32_t y, int32_t index, TDrawingStyle, TImageType,
                         bool enabled)
{
    TImageList::Draw(canvas, x, y, index, enabled);
}

void TQVImageList2::DrawNormal(QPainter& canvas, int32_t x, int32_t y, int32_t idx, bool enabled)
{
    DoDraw(idx, canvas, x, y, ImageListStyle::Normal, enabled);
}

void TQVImageList2::DrawTransparent(QPainter& canvas, int32_t x, int32_t y, int32_t idx)
{
    drawFrom(FTranspImages, canvas, x, y, idx);
}

void TQVImageList2::DrawGreyed(QPainter& canvas, int32_t x, int32_t y, int32_t idx)
{
    drawFrom(FGreyedImages, canvas, x, y, idx);
}

void TQVImageList2::DrawAttributed(QPainter& canvas, int32_t x, int32_t y, int32_t idx,
                                   const IQVImageAttributesPtr& attribs)
{
    drawFrom(FImages, canvas, x, y, idx, attribs);
}

TGroupStateImageList::TGroupStateImageList(const std::string& filename, int32_t subimgw, int32_t subimgh)
    : TImageList(subimgw, subimgh), FImages(LoadImageFile(filename))
{
    if (FImages) {
        FGreyedImages = MakeImageVariant(FImages, FaintGreyImageAttributes);
        FTranspImages = MakeImageVariant(FImages, Alpha40ImageAttributes);
    }
}

// The index is not a position but four states of two bits each, lowest first. Index 146 is binary
// 10 01 00 10, so s0 is 2, s1 is 0, s2 is 1 and s3 is 2. All cells are drawn at the same spot,
// later ones over earlier ones, and the enabled flag is not used.
void TGroupStateImageList::DoDraw(int32_t index, QPainter& canvas, int32_t x, int32_t y, uint32_t, bool)
{
    if (index < 0)
        return;
    const int s0 = index & 3, s1 = (index >> 2) & 3, s2 = (index >> 4) & 3, s3 = (index >> 6) & 3;
    const IQVCanvasPtr cvs = CreateCanvasOnPainter(canvas);
    const int32_t w = Width(), h = Height();
    // State 0 greyed, 1 transparent, 2 normal, 3 nothing.
    auto byState = [&](int state, int sub, bool greyedForZero) {
        if (state == 0 && greyedForZero)
            drawSubImage(FGreyedImages, cvs, x, y, sub, w, h);
        else if (state == 1)
            drawSubImage(FTranspImages, cvs, x, y, sub, w, h);
        else if (state == 2)
            drawSubImage(FImages, cvs, x, y, sub, w, h);
    };
    byState(s0, 0, true);
    byState(s1, 1, true);
    // When both upper slots are set, cell 4 stands in for cells 2 and 3 and takes its look from s2
    // alone. For 146 that means cell 0 normal, cell 1 greyed and cell 4 transparent.
    if (s2 >= 1 && s3 >= 1) {
        byState(s2, 4, false);
        return;
    }
    byState(s2, 2, false);
    byState(s3, 3, false);
}

} // namespace qv
