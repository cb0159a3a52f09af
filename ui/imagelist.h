#pragma once
// Image lists of the windows: our own form of the platform's image list (images of
// one size, drawn by index with a style), the strip-cut lists with their greyed and
// faded strips, and the composed group-state glyphs.

#include "drawing/canvas.h"

#include <QColor>
#include <QImage>

#include <string>
#include <vector>

class QPainter;

namespace qv {

// Drawing style bits of image lists (the platform's values).
namespace ImageListStyle {
inline constexpr uint32_t Normal = 0, Transparent = 1, Focus = 2, Selected = 4;
}
enum class TDrawingStyle { dsFocus, dsSelected, dsNormal, dsTransparent };
enum class TImageType { itImage, itMask };

class TImageList {
public:
    explicit TImageList(int32_t width = 16, int32_t height = 16);
    TImageList(const TImageList&) = delete;
    TImageList& operator=(const TImageList&) = delete;
    virtual ~TImageList() = default;

    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }
    // A new image size empties the list, as the platform's does.
    void SetSize(int32_t width, int32_t height);
    int32_t Count() const { return int32_t(FImages.size()); }
    virtual void Clear();

    int32_t Add(const QImage& image);
    // Pixels of the mask colour (red, green, blue; alpha ignored) become transparent.
    int32_t AddMasked(const QImage& image, QRgb maskColor);
    QImage GetImage(int32_t index) const;
    // Every image kept with 32 bits per pixel and alpha.
    void ConvertTo32Bit();

    QColor BkColor;    // invalid: no background is painted
    QColor BlendColor; // invalid: the palette's highlight colour

    void Draw(QPainter& canvas, int32_t x, int32_t y, int32_t index, bool enabled = true);
    void Draw(QPainter& canvas, int32_t x, int32_t y, int32_t index, TDrawingStyle style, TImageType type,
              bool enabled = true);

protected:
    // The drawing hook every Draw ends in; style holds ImageListStyle bits.
    virtual void DoDraw(int32_t index, QPainter& canvas, int32_t x, int32_t y, uint32_t style, bool enabled);
    std::vector<QImage> FImages;

private:
    int32_t FWidth, FHeight;
};

// Converts the list to 32-bit colour with alpha; nothing for no list.
void MakeImageList32Bit(TImageList* list);

// Sub-images cut from one horizontal strip, with a faded and a greyed strip made
// once; the list's own size stays 16 x 16.
class TQVImageList2 : public TImageList {
public:
    TQVImageList2(const std::string& filename, int32_t subimgw, int32_t subimgh);
    void Draw(QPainter& canvas, int32_t x, int32_t y, int32_t index, TDrawingStyle style, TImageType type,
              bool enabled);
    void DrawNormal(QPainter& canvas, int32_t x, int32_t y, int32_t idx, bool enabled);
    void DrawTransparent(QPainter& canvas, int32_t x, int32_t y, int32_t idx);
    void DrawGreyed(QPainter& canvas, int32_t x, int32_t y, int32_t idx);
    void DrawAttributed(QPainter& canvas, int32_t x, int32_t y, int32_t idx, const IQVImageAttributesPtr& attribs);
    int32_t SubImageWidth() const { return FWidth; }
    int32_t SubImageHeight() const { return FHeight; }
    bool Loaded() const { return FImages != nullptr; }

protected:
    void DoDraw(int32_t index, QPainter& canvas, int32_t x, int32_t y, uint32_t style, bool enabled) override;

private:
    void drawFrom(const IQVImagePtr& strip, QPainter& canvas, int32_t x, int32_t y, int32_t idx,
                  const IQVImageAttributesPtr& attrs = nullptr);
    IQVImagePtr FImages, FTranspImages, FGreyedImages;
    int32_t FWidth, FHeight;
};

// Glyphs composed from a strip: the index packs four two-bit states.
class TGroupStateImageList : public TImageList {
public:
    TGroupStateImageList(const std::string& filename, int32_t subimgw, int32_t subimgh);

protected:
    void DoDraw(int32_t index, QPainter& canvas, int32_t x, int32_t y, uint32_t style, bool enabled) override;

private:
    IQVImagePtr FImages, FTranspImages, FGreyedImages;
};

} // namespace qv
