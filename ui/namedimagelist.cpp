/*
 * Keeps small pictures under case-folded names and draws them, plain or greyed; a second list
 * paints a fixed picture with an image of another list centred over it. Adding turns the name into
 * a key, looks it up, and for a new name stores the picture through the base list and records the
 * index it got. The name map and the image vector are separate: renaming and removing touch the
 * map alone, while clearing empties both. Drawing arrives through the DoDraw hooks, which use the
 * base list's drawing or a canvas made on the painter.
 */
#include "ui/namedimagelist.h"

#include "ui/gdiplus.h"
#include "drawing/graphics.h"

#include <QPainter>

#include <cmath>

namespace qv {

namespace {

// A picture of any factory's bitmap: Qt's own directly, others pixel by pixel.
QImage pictureOf(const IQVBitmapPtr& bmp)
{
    if (!bmp)
        return {};
    QImage img = ToQImage(bmp);
    // A bitmap without width or height comes back as a null picture too, so callers have one test
    // for nothing to add.
    if (!img.isNull() || bmp->GetWidth() == 0 || bmp->GetHeight() == 0)
        return img;
    img = QImage(int(bmp->GetWidth()), int(bmp->GetHeight()), QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, bmp->GetPixel(x, y));
    return img;
}

} // namespace

QString TNamedImageList::key(const std::string& name)
{
    return QString::fromUtf8(name.data(), qsizetype(name.size())).toCaseFolded();
}

int32_t TNamedImageList::AddImage(const std::string& name, const IQVBitmapPtr& image)
{
    const QString k = key(name);
    if (FImageNames.contains(k))
        return FImageNames.value(k);
    QImage picture = pictureOf(image);
    // Added as an icon, the picture takes the list's image size.
    if (!picture.isNull() && picture.size() != QSize(Width(), Height()))
        picture = picture.scaled(Width(), Height(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int32_t index = picture.isNull() ? -1 : Add(picture);
    // A failure is recorded as -1, so asking again under this name answers -1 without another try
    // until the entry is renamed, removed or cleared.
    FImageNames.insert(k, index);
    return index;
}

int32_t TNamedImageList::AddImage(const std::string& name, const QImage& bitmap, QRgb maskColor)
{
    const QString k = key(name);
    if (FImageNames.contains(k))
        return FImageNames.value(k);
    const int32_t index = AddMasked(bitmap, maskColor);
    FImageNames.insert(k, index);
    return index;
}

int32_t TNamedImageList::GetIndexByName(const std::string& name) const
{
    return FImageNames.value(key(name), -1);
}

void TNamedImageList::RenameImage(const std::string& oldName, const std::string& newName)
{
    const QString from = key(oldName);
    if (!FImageNames.contains(from))
        return;
    // Taken out before the insert, so renaming "Icon" to "ICON", which is one key, puts the entry
    // back. A new name already in use gets this index, and its former image stays in the list
    // unnamed.
    const int32_t index = FImageNames.take(from);
    FImageNames.insert(key(newName), index);
}

void TNamedImageList::RemoveImage(const std::string& name)
{
    FImageNames.remove(key(name));
}

void TNamedImageList::Clear()
{
    FImageNames.clear();
    TImageList::Clear();
}

TImageList& TNamedImageList::CreateDisabledImages()
{
    if (!FDisabledImageList) {
        FDisabledImageList = std::make_unique<TImageList>(Width(), Height());
        // The fill is the window colour 0x0000167D (red in the low byte), whose grey
        // level (125 + 22 + 0) / 3 -> 49 div 2 + 96 = 120 becomes the mask.
        const QColor fill(0x7D, 0x16, 0x00);
        const QRgb mask = qRgb(120, 120, 120);
        for (const QImage& img : FImages) {
            QImage grey(Width(), Height(), QImage::Format_ARGB32);
            grey.fill(fill);
            {
                // The scope ends the painter before the pixels are rewritten. Clear parts of the
                // image leave the fill showing, which the grey step turns into the mask colour.
                QPainter p(&grey);
                p.drawImage(0, 0, img);
            }
            for (int y = 0; y < grey.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
                for (int x = 0; x < grey.width(); ++x) {
                    const int sum = qRed(line[x]) + qGreen(line[x]) + qBlue(line[x]);
                    // Halving and lifting squeezes the levels into 96 to 223: black gives 0 / 2 +
                    // 96 = 96, white 255 / 2 + 96 = 223.
                    const int level = int(std::nearbyint(sum / 3.0)) / 2 + 96;
                    line[x] = qRgb(level, level, level);
                }
            }
            FDisabledImageList->AddMasked(grey, mask);
        }
    }
    MakeImageList32Bit(FDisabledImageList.get());
    return *FDisabledImageList;
}

void TNamedImageList::DoDraw(int32_t index, QPainter& canvas, int32_t x, int32_t y, uint32_t style, bool enabled)
{
    const QImage img = GetImage(index);
    if (img.isNull())
        return;
    if (enabled) {
        TImageList::DoDraw(index, canvas, x, y, style, true);
        return;
    }
    // Disabled: the image, drawn with its style, goes through the half-grey attributes.
    QImage styled(Width(), Height(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the image is blended in.
    styled.fill(0);
    {
        QPainter p(&styled);
        TImageList::DoDraw(index, p, 0, 0, style, true);
    }
    const IQVBitmapPtr bmp = BitmapFromQImage(styled);
    CreateCanvasOnPainter(canvas)->DrawImage(bmp, TQVRect::Create(x, y, Width(), Height()), 0, 0, Width(), Height(),
                                             TQVGraphicsUnit::qvGuPixel, HalfGreyImageAttributes);
}

void TCombinedImageList::DoDraw(int32_t index, QPainter& canvas, int32_t x, int32_t y, uint32_t style, bool enabled)
{
    if (FBaseImage) {
        const IQVCanvasPtr cvs = CreateCanvasOnPainter(canvas);
        cvs->FillRectangle(BlackBrush, x, y, 26, 26);
        cvs->DrawImage(FBaseImage, x, y);
    }
    if (!FOverlayImages)
        return;
    // Index 0 shows the base alone and index 3 puts overlay image 2 on it; an index past the
    // overlay's count also leaves just the base.
    const int32_t i = index - 1;
    if (i < 0 || i >= FOverlayImages->Count())
        return;
    const int32_t ow = FOverlayImages->Width(), oh = FOverlayImages->Height();
    // A 16 pixel overlay in the 26 pixel list starts (26 - 16) / 2 = 5 pixels in.
    const int32_t ox = x + (Width() - ow) / 2, oy = y + (Height() - oh) / 2;
    if (style & ImageListStyle::Selected) {
        const IQVBitmapPtr overlay = BitmapFromQImage(FOverlayImages->GetImage(i));
        CreateCanvasOnPainter(canvas)->DrawImage(overlay, TQVRect::Create(ox, oy, ow, oh), 0, 0,
                                                 int32_t(overlay->GetWidth()), int32_t(overlay->GetHeight()),
                                                 TQVGraphicsUnit::qvGuPixel, Alpha50ImageAttributes);
    } else {
        FOverlayImages->Draw(canvas, ox, oy, i, enabled);
    }
}

} // namespace qv
