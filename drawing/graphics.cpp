/*
 * Keeps the pens, brushes, fonts, text formats and image attributes that drawing code shares, and
 * adds image loading and conversion, rulers, and small colour and geometry routines.
 * InitDrawingObjects fills the shared globals from the graphics factory and FreeDrawingObjects
 * lets them go, so images may be added to a list and rulers drawn only between the two calls. An
 * image file passes through LoadImageFile into TQVImageList, which stores a normal, a greyed and a
 * faded copy at the same index in three parallel lists. Both rulers run through one template that
 * places the ticks and leaves lines and labels to a callback.
 */
#include "drawing/graphics.h"
#include "core/texts.h"  // the inline ASCII folds only: no link to the core

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace qv {

TQVImageMap GlobalImageMap;
IQVImagePtr MissingImage;
IQVImagePtr PrintAreaImage;

IQVPenPtr HalfBlackPen, BlackPen, WideBlackPen, FaintBlackPen, HalfRedPen, RedDotPen, BlueDotPen, GridPen,
    MaroonDashPen, MaroonDashHairPen, HitTestPen, GreyDotHairPen, NavyDashDotHairPen, MaroonDashDotPen,
    DarkGreyDotPen, RelationLinePen;
IQVCustomLineCapPtr RelationArrowCap;
IQVBrushPtr HalfBlackBrush, BlackBrush, GreyBrush, TransparentBrush, WhiteBrush, HalfWhiteBrush,
    TranslucentWhiteBrush, HalfSilverBrush, HatchBrush, NavyBrush, NameLabelBrush, BlackTextBrush, DarkGreyBrush;
IQVFontPtr Arial11PxFont, NameLabelFont, Arial20PxFont, Arial24PxFont, Arial28PxFont, Arial32PxFont,
    Wingdings10PtFont, Arial8PtFont;
IQVStringFormatPtr FarFarFormat, NearNearFormat, CenterCenterFormat, NearCenterFormat, FarCenterFormat,
    NameLabelCenterNearFormat, NameLabelNearCenterFormat, NameLabelCenterFarFormat, NameLabelFarCenterFormat,
    SeatLabelTopFormat, SeatLabelTopLeftFormat, SeatLabelTopRightFormat, SeatLabelLeftFormat, SeatLabelRightFormat,
    SeatLabelBottomFormat, SeatLabelBottomRightFormat, SeatLabelBottomLeftFormat, VerticalTextFormat;
IQVImageAttributesPtr GreyedImageAttributes, DisabledIconAttributes, FaintGreyImageAttributes,
    HalfGreyImageAttributes, FadedImageAttributes, Alpha30ImageAttributes, Alpha40ImageAttributes,
    Alpha50ImageAttributes, GrayscaleImageAttributes, DarkToBlackImageAttributes;

// InitDrawingObjects reads this size, in pixels, when it makes NameLabelFont, so it has to be set
// before that call to take effect there.
double NameLabelFontSize = 11;
int32_t MaxNameLabelWidth = 90;
// Holds 96 until InitDrawingObjects replaces it with the resolution of a real bitmap canvas.
double MeasureDpiX = 96;
std::array<TQVColor, 13> PreferenceColors = {};

namespace {

// Names compared without regard to the case of A to Z.
bool sameText(const std::string& a, const std::string& b)
{
    // The sizes are compared first because this form of std::equal reads as many characters from b
    // as a has.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAsciiChar(x) == LowerAsciiChar(y); });
}

TImageFileReader& imageFileReader()
{
    // A static inside the function is built on first use, so a reader can be set during the
    // start-up of another source file without depending on the order of global construction.
    static TImageFileReader reader;
    return reader;
}

// Halves to even, as the program rounds everywhere.
double roundEven(double v)
{
    // nearbyint follows the current rounding mode, which by default sends ties to the even
    // neighbour: 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(v);
}

IQVBitmapPtr newBitmap(int32_t w, int32_t h)
{
    return GetGraphicsFactory()->CreateBitmap(w, h, 0);
}

// A new bitmap of the image's size, cleared to the colour, with the image drawn in.
IQVBitmapPtr drawnCopy(const IQVImagePtr& image, TQVColor clearColor, TQVInterpolationMode mode)
{
    const auto w = int32_t(image->GetWidth()), h = int32_t(image->GetHeight());
    auto bmp = newBitmap(w, h);
    // An image without area yields the bitmap untouched, and no canvas is opened on it.
    if (w > 0 && h > 0) {
        auto cvs = GetGraphicsFactory()->CreateCanvasFromImage(bmp);
        cvs->Clear(clearColor);
        if (mode != TQVInterpolationMode::qvImDefault)
            cvs->SetInterpolationMode(mode);
        cvs->DrawImage(image, 0, 0, w, h);
    }
    return bmp;
}

// One pointer stands for the whole set: InitDrawingObjects assigns it after the pens, brushes,
// fonts and formats, and FreeDrawingObjects resets it, so the check fails again after a release.
void requireDrawingObjects()
{
    if (!GreyedImageAttributes)
        throw std::logic_error("the shared drawing objects are not made yet (InitDrawingObjects)");
}

IQVImageAttributesPtr attributes(const TQVColorMatrix& m)
{
    auto a = GetGraphicsFactory()->CreateImageAttributes();
    a->SetColorMatrix(m);
    return a;
}

// Rows are the input channels and columns the outputs. Each output colour becomes c * (R + G + B),
// and the output alpha becomes a * (R + G + B) + alphaRow * A, so a non-zero a makes bright pixels
// more opaque than dark ones.
TQVColorMatrix greyMatrix(float c, float a, float alphaRow)
{
    TQVColorMatrix m;
    for (int i = 0; i < 3; ++i) {
        m.M[i][0] = m.M[i][1] = m.M[i][2] = c;
        m.M[i][3] = a;
    }
    m.M[3][3] = alphaRow;
    m.M[4][4] = 1;
    return m;
}

// Colours pass through unchanged and only the alpha is scaled, so transparent parts stay
// transparent.
TQVColorMatrix alphaMatrix(float alpha)
{
    TQVColorMatrix m = TQVColorMatrix::Identity();
    m.M[3][3] = alpha;
    return m;
}

IQVPenPtr pen(TQVColor color, float width, TQVDashStyle dash = TQVDashStyle::qvDsSolid)
{
    auto p = GetGraphicsFactory()->CreatePen(color, width);
    if (dash != TQVDashStyle::qvDsSolid)
        p->SetDashStyle(dash);
    return p;
}

IQVStringFormatPtr format(TQVStringAlignment a, TQVStringAlignment la, bool noTrimming = false)
{
    auto f = GetGraphicsFactory()->CreateStringFormat(0);
    f->SetAlignment(a);
    f->SetLineAlignment(la);
    if (noTrimming)
        f->SetTrimming(TQVStringTrimming::qvStNone);
    return f;
}

} // namespace

// ---- Images

void SetImageFileReader(TImageFileReader reader)
{
    // An empty reader removes the hook, since LoadImageFile tests it before calling.
    imageFileReader() = std::move(reader);
}

// Returns null for an empty name, a missing file, a directory or a file the factory can't load.
// The error_code overload keeps a file system error from throwing.
IQVImagePtr LoadImageFile(const std::string& filename)
{
    std::error_code ec;
    if (filename.empty() || !std::filesystem::is_regular_file(filename, ec))
        return nullptr;
    // The installed reader goes first. If it returns true its result is final, even a null image;
    // if it returns false the factory tries the file.
    IQVImagePtr read;
    if (imageFileReader() && imageFileReader()(filename, read))
        return read;
    IQVImagePtr loaded = GetGraphicsFactory()->LoadImage(filename);
    if (!loaded)
        return nullptr;
    // The loaded image goes here, so no reference to the file is kept.
    return drawnCopy(loaded, 0x00FFFFFF, TQVInterpolationMode::qvImDefault);
}

// Stretches the whole image to the given size without keeping its proportions. If the source or
// the target has no area, the new bitmap is returned with nothing drawn in it.
IQVBitmapPtr ResizeImage(const IQVImagePtr& image, int32_t width, int32_t height)
{
    if (!image)
        throw std::invalid_argument("ResizeImage needs an image");
    auto bmp = newBitmap(width, height);
    if (width > 0 && height > 0 && image->GetWidth() > 0 && image->GetHeight() > 0) {
        auto cvs = GetGraphicsFactory()->CreateCanvasFromImage(bmp);
        cvs->SetInterpolationMode(TQVInterpolationMode::qvImHighQualityBicubic);
        cvs->DrawImage(image, TQVRect::Create(0, 0, width, height), 0, 0, int32_t(image->GetWidth()),
                       int32_t(image->GetHeight()), TQVGraphicsUnit::qvGuPixel);
    }
    return bmp;
}

std::unique_ptr<std::stringstream> ImageToJpegStream(const IQVImagePtr& image)
{
    if (!image)
        return nullptr;
    // Transparent parts become white.
    const auto bmp = drawnCopy(image, 0xFFFFFFFF, TQVInterpolationMode::qvImHighQuality);
    // Binary mode keeps the encoded bytes from being altered by line-end translation.
    auto stream = std::make_unique<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
    if (!bmp->SaveToStream(*stream, TQVImageFormat::qvifJpeg, 90))
        return nullptr;
    // Puts the read position at the first byte, so the caller can read the stream straight away.
    stream->seekg(0);
    return stream;
}

// PNG can store alpha, so the image is saved directly and not flattened onto white as for JPEG.
// Null comes back for a missing image and for a failed save alike.
std::unique_ptr<std::stringstream> ImageToPngStream(const IQVImagePtr& image)
{
    if (!image)
        return nullptr;
    auto stream = std::make_unique<std::stringstream>(std::ios::in | std::ios::out | std::ios::binary);
    if (!image->SaveToStream(*stream, TQVImageFormat::qvifPng, 90))
        return nullptr;
    stream->seekg(0);
    return stream;
}

// Source and target rectangles are the same size, so the attributes are the only change, and the
// original image is left as it was.
IQVImagePtr MakeImageVariant(const IQVImagePtr& image, const IQVImageAttributesPtr& attrs)
{
    if (!image)
        return nullptr;
    // Without attributes the variant would silently equal the image.
    if (!attrs)
        throw std::logic_error("an image variant needs its image attributes (made by InitDrawingObjects)");
    const auto w = int32_t(image->GetWidth()), h = int32_t(image->GetHeight());
    auto bmp = newBitmap(w, h);
    if (w > 0 && h > 0)
        GetGraphicsFactory()->CreateCanvasFromImage(bmp)->DrawImage(image, TQVRect::Create(0, 0, w, h), 0, 0, w, h,
                                                                    TQVGraphicsUnit::qvGuPixel, attrs);
    return bmp;
}

// A null image gives false, the same result as a failed save.
bool SaveImageAsJpeg(const IQVImagePtr& image, const std::string& filename)
{
    return image && image->SaveToFile(filename, TQVImageFormat::qvifJpeg, 90);
}

// The three lists are emptied together because one index addresses all of them. Indexes handed out
// earlier no longer point to their images.
void TQVImageList::Clear()
{
    FImages.clear();
    FGreyedImages.clear();
    FTranspGreyedImages.clear();
}

int32_t TQVImageList::IndexOf(const std::string& filename) const
{
    for (size_t i = 0; i < FImages.size(); ++i)
        if (sameText(FImages[i].Name, filename))
            return int32_t(i);
    return -1;
}

// The name is looked up before the image is tested, so a known name returns its old index even
// with a null image, and a second image under that name is ignored. Names differing only in ASCII
// case count as the same.
int32_t TQVImageList::AddGPImage(const std::string& filename, const IQVImagePtr& fileimg)
{
    const int32_t existing = IndexOf(filename);
    if (existing >= 0)
        return existing;
    if (!fileimg)
        return -1;
    // Checked before the first push_back: a throw from MakeImageVariant after it would leave
    // FImages longer than the greyed lists, and their indexes would no longer match.
    requireDrawingObjects();
    const auto w = int32_t(fileimg->GetWidth()), h = int32_t(fileimg->GetHeight());
    auto normal = newBitmap(w, h);
    if (w > 0 && h > 0)
        GetGraphicsFactory()->CreateCanvasFromImage(normal)->DrawImage(fileimg, 0, 0);
    FImages.push_back({filename, std::make_unique<TQVImageHolder>(normal)});
    // Width and height grow separately, so the pair may come from two images: 100 x 20 and 30 x 50
    // give 100 and 50.
    FWidth = std::max(FWidth, w);
    FHeight = std::max(FHeight, h);
    FGreyedImages.push_back(
        {filename, std::make_unique<TQVImageHolder>(MakeImageVariant(fileimg, GreyedImageAttributes))});
    // This copy is not grey: FadedImageAttributes keeps the colours and scales the alpha to 0.3.
    FTranspGreyedImages.push_back(
        {filename, std::make_unique<TQVImageHolder>(MakeImageVariant(fileimg, FadedImageAttributes))});
    return int32_t(FImages.size()) - 1;
}

// The file name is also the key. Looking it up first avoids reading a file that is already in the
// list; AddGPImage then repeats the lookup for the new name.
int32_t TQVImageList::AddImage(const std::string& filename)
{
    const int32_t existing = IndexOf(filename);
    if (existing >= 0)
        return existing;
    const IQVImagePtr img = LoadImageFile(filename);
    if (!img)
        return -1;
    return AddGPImage(filename, img);
}

void TQVImageList::drawFrom(const std::vector<TEntry>& list, const IQVCanvasPtr& cvs, int32_t idx, int32_t x,
                            int32_t y, int32_t w, int32_t h)
{
    // The -1 that IndexOf and AddImage return on failure is accepted here and draws nothing, so
    // callers may pass an index on unchecked.
    if (idx < 0 || idx >= int32_t(list.size()))
        return;
    const IQVImagePtr& img = list[size_t(idx)].Holder->Image;
    if (img->GetWidth() > 0 && img->GetHeight() > 0)
        cvs->DrawImage(img, x, y, w, h);
}

void TQVImageList::Draw(const IQVCanvasPtr& cvs, int32_t idx, int32_t x, int32_t y, int32_t w, int32_t h,
                        TFilterState filterstate)
{
    // Only fsSelected shows the full colours; every other filter state gets the greyed copy.
    drawFrom(filterstate == TFilterState::fsSelected ? FImages : FGreyedImages, cvs, idx, x, y, w, h);
}

void TQVImageList::DrawTransparent(const IQVCanvasPtr& cvs, int32_t idx, int32_t x, int32_t y, int32_t w, int32_t h)
{
    drawFrom(FTranspGreyedImages, cvs, idx, x, y, w, h);
}

void TQVImageList::DrawGreyed(const IQVCanvasPtr& cvs, int32_t idx, int32_t x, int32_t y, int32_t w, int32_t h)
{
    drawFrom(FGreyedImages, cvs, idx, x, y, w, h);
}

// ---- Shared drawing objects

TQVColor PreferenceColor(int32_t strength)
{
    // Clamping first keeps the subscript inside the table for any strength; subtracting
    // MinPreference then puts the lowest strength at element 0. Before InitDrawingObjects has run,
    // the result is 0, a fully transparent colour.
    return PreferenceColors[size_t(std::clamp(strength, MinPreference, MaxPreference) - MinPreference)];
}

// An alignment of 1 means far, 2 means centre, and any other value falls back to near. Each call
// makes a new format, so the caller can change it without touching the shared ones.
IQVStringFormatPtr MakeLabelFormat(int32_t alignment)
{
    IQVStringFormatPtr f = GetGraphicsFactory()->CreateStringFormat(0);
    f->SetAlignment(alignment == 1   ? TQVStringAlignment::qvSaFar
                    : alignment == 2 ? TQVStringAlignment::qvSaCenter
                                     : TQVStringAlignment::qvSaNear);
    f->SetLineAlignment(TQVStringAlignment::qvSaNear);
    return f;
}

void InitDrawingObjects()
{
    // Values are alpha, red, green, blue. The first six are red with alpha falling from FF to 60,
    // and the other seven are green with alpha rising from 40 to FF, so the weakest tints meet in
    // the middle.
    PreferenceColors = {0xFFFF0000, 0xF0FF0000, 0xD0FF0000, 0xA0FF0000, 0x80FF0000, 0x60FF0000, 0x4000C000,
                        0x6000C000, 0x8000C000, 0xA000C000, 0xD000C000, 0xF000C000, 0xFF00C000};
    const auto f = GetGraphicsFactory();

    HalfBlackBrush = f->CreateSolidBrush(0x80000000);
    BlackBrush = f->CreateSolidBrush(0xFF000000);
    GreyBrush = f->CreateSolidBrush(0xFF808080);
    TransparentBrush = f->CreateSolidBrush(0x00FFFFFF);
    WhiteBrush = f->CreateSolidBrush(0xFFFFFFFF);
    HalfWhiteBrush = f->CreateSolidBrush(0x80FFFFFF);
    TranslucentWhiteBrush = f->CreateSolidBrush(0xD0FFFFFF);
    HalfSilverBrush = f->CreateSolidBrush(0x80C0C0C0);
    NavyBrush = f->CreateSolidBrush(0xFF000080);
    // Starts in the same colour as NavyBrush but must be its own object, because SetNameLabelColor
    // recolours it in place.
    NameLabelBrush = f->CreateSolidBrush(0xFF000080);
    BlackTextBrush = f->CreateSolidBrush(0xFF000000);
    DarkGreyBrush = f->CreateSolidBrush(0xFF404040);
    HatchBrush = f->CreateHatchBrush(HatchStyle::ForwardDiagonal, 0x80000000, 0x00FFFFFF);

    HalfBlackPen = pen(0x80000000, 1);
    BlackPen = pen(0xFF000000, 1);
    WideBlackPen = pen(0xFF000000, 2);
    FaintBlackPen = pen(0x20000000, 1);
    HalfRedPen = pen(0x80FF0000, 1);
    RedDotPen = pen(0xFFFF0000, 1, TQVDashStyle::qvDsDot);
    BlueDotPen = pen(0xFF0000FF, 1, TQVDashStyle::qvDsDot);
    GridPen = pen(0x400000FF, 1, TQVDashStyle::qvDsDot);
    MaroonDashPen = pen(0xFF800000, 1, TQVDashStyle::qvDsDash);
    // The clone takes over colour and dash style, and the width set on it leaves MaroonDashPen at
    // 1.
    MaroonDashHairPen = MaroonDashPen->Clone();
    MaroonDashHairPen->SetWidth(0.001f);
    HitTestPen = pen(0x00000000, 5);
    GreyDotHairPen = pen(0xFF808080, 0.001f, TQVDashStyle::qvDsDot);
    NavyDashDotHairPen = pen(0x80000080, 0.001f, TQVDashStyle::qvDsDashDot);
    MaroonDashDotPen = pen(0xFF800000, 0.125f, TQVDashStyle::qvDsDashDot);
    DarkGreyDotPen = pen(0xFF404040, 0.125f, TQVDashStyle::qvDsDot);

    {
        // This bitmap exists only to provide a canvas whose horizontal resolution can be read, and
        // it is dropped at the end of the block.
        auto bmp = f->CreateBitmap(60, 60, 0);
        MeasureDpiX = f->CreateCanvasFromImage(bmp)->GetDpiX();
    }

    RelationArrowCap = f->CreateAdjustableArrowCap(5, 3, true);
    RelationLinePen = pen(0xFF00FF00, 1.5f);
    // Only the end of a line gets the arrow, so the order of its two points decides which way it
    // points.
    RelationLinePen->SetLineCap(LineCap::Round, LineCap::Custom, DashCap::Flat);
    RelationLinePen->SetCustomEndCap(RelationArrowCap);

    const auto px = TQVGraphicsUnit::qvGuPixel;
    Arial11PxFont = f->CreateFont("Arial", 11, FontStyle::Regular, px);
    // Cloning at the common size still gives NameLabelFont an object of its own, separate from
    // Arial11PxFont.
    if (float(NameLabelFontSize) == 11.f)
        NameLabelFont = Arial11PxFont->Clone();
    else
        NameLabelFont = f->CreateFont("Arial", float(NameLabelFontSize), FontStyle::Regular, px);
    Arial20PxFont = f->CreateFont("Arial", 20, FontStyle::Regular, px);
    Arial24PxFont = f->CreateFont("Arial", 24, FontStyle::Regular, px);
    Arial28PxFont = f->CreateFont("Arial", 28, FontStyle::Regular, px);
    Arial32PxFont = f->CreateFont("Arial", 32, FontStyle::Regular, px);
    Wingdings10PtFont = f->CreateFont("Wingdings", 10, FontStyle::Regular, TQVGraphicsUnit::qvGuPoint);
    Arial8PtFont = f->CreateFont("Arial", 8, FontStyle::Regular, TQVGraphicsUnit::qvGuPoint);

    using A = TQVStringAlignment;
    FarFarFormat = format(A::qvSaFar, A::qvSaFar);
    NearNearFormat = format(A::qvSaNear, A::qvSaNear);
    CenterCenterFormat = format(A::qvSaCenter, A::qvSaCenter, true);
    NearCenterFormat = format(A::qvSaNear, A::qvSaCenter, true);
    FarCenterFormat = format(A::qvSaFar, A::qvSaCenter, true);
    NameLabelCenterNearFormat = format(A::qvSaCenter, A::qvSaNear);
    NameLabelNearCenterFormat = format(A::qvSaNear, A::qvSaCenter);
    NameLabelCenterFarFormat = format(A::qvSaCenter, A::qvSaFar);
    NameLabelFarCenterFormat = format(A::qvSaFar, A::qvSaCenter);
    // The alignments are the reverse of the side where the text lies: far line alignment ends the
    // text at its anchor, which puts it above, and far alignment puts it to the left. Top left is
    // therefore far in both directions.
    SeatLabelTopFormat = format(A::qvSaCenter, A::qvSaFar);
    SeatLabelTopLeftFormat = format(A::qvSaFar, A::qvSaFar);
    SeatLabelTopRightFormat = format(A::qvSaNear, A::qvSaFar);
    SeatLabelLeftFormat = format(A::qvSaFar, A::qvSaNear);
    SeatLabelRightFormat = format(A::qvSaNear, A::qvSaFar);
    SeatLabelBottomFormat = format(A::qvSaCenter, A::qvSaNear, true);
    SeatLabelBottomRightFormat = format(A::qvSaNear, A::qvSaNear);
    SeatLabelBottomLeftFormat = format(A::qvSaFar, A::qvSaNear);
    VerticalTextFormat = f->CreateStringFormat(0);
    VerticalTextFormat->SetAlignment(A::qvSaNear);
    VerticalTextFormat->SetFormatFlags(StringFormatFlags::NoWrap | StringFormatFlags::DirectionVertical);

    // Opaque white becomes 0.4 * 3 = 1.2, capped at 1, with alpha 0.2 * 3 + 0.2 = 0.8. Opaque
    // black stays black with alpha 0.2, so dark parts nearly vanish.
    GreyedImageAttributes = attributes(greyMatrix(0.4f, 0.2f, 0.2f));
    DisabledIconAttributes = attributes(greyMatrix(0.5f, 0.2f, 0.2f));
    FaintGreyImageAttributes = attributes(greyMatrix(0.5f, 0.1f, 0.1f));
    // With 0 for the colour share of alpha, each pixel just keeps half its own alpha, whatever its
    // brightness.
    HalfGreyImageAttributes = attributes(greyMatrix(0.4f, 0.f, 0.5f));
    FadedImageAttributes = attributes(alphaMatrix(0.3f));
    Alpha30ImageAttributes = attributes(alphaMatrix(0.3f));
    Alpha40ImageAttributes = attributes(alphaMatrix(0.4f));
    Alpha50ImageAttributes = attributes(alphaMatrix(0.5f));
    {
        TQVColorMatrix g;
        // The weights add up to 1, so white stays white and neutral greys keep their level. Pure
        // red comes out as a grey of 0.3.
        const float w[3] = {0.3f, 0.59f, 0.11f};
        for (int i = 0; i < 3; ++i)
            g.M[i][0] = g.M[i][1] = g.M[i][2] = w[i];
        g.M[3][3] = 1;
        g.M[4][4] = 1;
        GrayscaleImageAttributes = attributes(g);
    }

    // Turns the 240 opaque greys from 000000 to EFEFEF into black; multiplying by 0x010101 copies
    // i into all three channels, so 0x80 gives 808080. Lighter greys are not in the table. The two
    // single colours after the loop bring it to the 242 entries reserved.
    std::vector<TQVColorMap> remap;
    remap.reserve(242);
    for (uint32_t i = 0; i < 240; ++i)
        remap.push_back({0xFF000000u + i * 0x010101u, 0xFF000000u});
    remap.push_back({0xFFAAA8A4, 0xFF000000});
    remap.push_back({0xFFD4D0C8, 0xFF606060});
    DarkToBlackImageAttributes = f->CreateImageAttributes();
    DarkToBlackImageAttributes->SetRemapTable(remap);
}

// A shared object added to InitDrawingObjects needs its place in these loops too, or it outlives
// the release. PreferenceColors and MeasureDpiX are plain values and keep their contents.
void FreeDrawingObjects()
{
    for (auto* p : {&HalfBlackPen, &BlackPen, &WideBlackPen, &FaintBlackPen, &HalfRedPen, &RedDotPen, &BlueDotPen,
                    &GridPen, &MaroonDashPen, &MaroonDashHairPen, &HitTestPen, &GreyDotHairPen, &NavyDashDotHairPen,
                    &MaroonDashDotPen, &DarkGreyDotPen, &RelationLinePen})
        p->reset();
    RelationArrowCap.reset();
    for (auto* b : {&HalfBlackBrush, &BlackBrush, &GreyBrush, &TransparentBrush, &WhiteBrush, &HalfWhiteBrush,
                    &TranslucentWhiteBrush, &HalfSilverBrush, &HatchBrush, &NavyBrush, &NameLabelBrush,
                    &BlackTextBrush, &DarkGreyBrush})
        b->reset();
    for (auto* f : {&Arial11PxFont, &NameLabelFont, &Arial20PxFont, &Arial24PxFont, &Arial28PxFont, &Arial32PxFont,
                    &Wingdings10PtFont, &Arial8PtFont})
        f->reset();
    for (auto* f : {&FarFarFormat, &NearNearFormat, &CenterCenterFormat, &NearCenterFormat, &FarCenterFormat,
                    &NameLabelCenterNearFormat, &NameLabelNearCenterFormat, &NameLabelCenterFarFormat,
                    &NameLabelFarCenterFormat, &SeatLabelTopFormat, &SeatLabelTopLeftFormat,
                    &SeatLabelTopRightFormat, &SeatLabelLeftFormat, &SeatLabelRightFormat, &SeatLabelBottomFormat,
                    &SeatLabelBottomRightFormat, &SeatLabelBottomLeftFormat, &VerticalTextFormat})
        f->reset();
    for (auto* a : {&GreyedImageAttributes, &DisabledIconAttributes, &FaintGreyImageAttributes,
                    &HalfGreyImageAttributes, &FadedImageAttributes, &Alpha30ImageAttributes, &Alpha40ImageAttributes,
                    &Alpha50ImageAttributes, &GrayscaleImageAttributes, &DarkToBlackImageAttributes})
        a->reset();
    // The images are released here as well, although InitDrawingObjects doesn't create them, so a
    // new initialisation does not bring them back.
    GlobalImageMap.Clear();
    MissingImage.reset();
    PrintAreaImage.reset();
}

// Ignored while there is no brush. InitDrawingObjects makes the brush navy again, so a custom
// colour has to be set after it.
void SetNameLabelColor(TQVColor color)
{
    if (NameLabelBrush)
        NameLabelBrush->SetColor(color);
}

// Follows the same rule as SetNameLabelColor: it acts only on an existing pen, and
// InitDrawingObjects restores the default blue.
void SetGridPenColor(TQVColor color)
{
    if (GridPen)
        GridPen->SetColor(color);
}

// ---- Units, rulers and routines

namespace {

// UnitToStr and StrToUnit use the value of TQVUnit as the subscript, so the order here must match
// that enum.
const char* const kUnitNames[] = {"", "px", "mm", "cm", "in", "ft", "yd", "m", "seat"};

// Base is the pixel length of a tenth of a labelled unit at zoom 1, and Per is the number of
// counts in such a unit. A tick whose count is a multiple of M1, M2 or M3 grows by Len1, Len2 or
// Len3. To switch a growth off, set its length to 0 and not its M, since tickLength divides by M.
struct TRulerParams {
    double Base = 0;
    int Per = 10, M1 = 10, M2 = 1, M3 = 5, Len1 = 3, Len2 = 2, Len3 = 5, TickEvery = 1, LabelEvery = 10;
};

TRulerParams rulerParams(TQVUnit unit, double dpi, double z)
{
    TRulerParams p;
    if (unit == TQVUnit::qvUnitInch) {
        // One count is a thousandth of an inch, with a tick at each eighth. Lengths are 12 at
        // whole inches, 10 at halves, 8 at quarters and 4 at the other eighths. The tests below
        // build on each other: a zoom of 0.25 passes all three, and the last one has the final
        // word.
        p = {dpi / 10, 1000, 1000, 250, 500, 2, 4, 2, 125, 1000};
        if (z <= 0.5)
            p.TickEvery = 250;
        if (z <= 0.4)
            p.LabelEvery = 2000;
        if (z <= 0.25) {
            p.Len2 = 0;
            p.Len3 = 3;
            p.TickEvery = 500;
            p.LabelEvery = 5000;
            p.M2 = 500;
        }
    } else if (unit == TQVUnit::qvUnitCentimeter) {
        // One count is a millimetre. Ticks are 6 long, 11 at each half centimetre and 14 at each
        // centimetre; labels come every centimetre, or every second one below zoom 1.
        p = {dpi / 25.4, 10, 10, 1, 5, 3, 2, 5, 1, z < 1 ? 20 : 10};
        // Ticks closer than 5 mm are dropped, leaving lengths of 8 at half centimetres and 14 at
        // whole ones, with a label every 5 cm.
        if (z <= 0.5) {
            p.Len3 = 0;
            p.Len1 = 6;
            p.Len2 = 4;
            p.LabelEvery = 50;
            p.TickEvery = 5;
        }
        // Now only whole centimetres get a tick, 10 long, or 14 at every fifth, and labels are 10
        // cm apart.
        if (z <= 0.25) {
            p.TickEvery = 10;
            p.LabelEvery = 100;
            p.M2 = 50;
        }
    } else {
        // Every other unit is drawn as the centimetre ruler at zoom 1.
        p = {dpi / 25.4, 10, 10, 1, 5, 3, 2, 5, 1, 10};
    }
    return p;
}

int tickLength(const TRulerParams& p, long i)
{
    return 4 + (i % p.M1 == 0 ? p.Len1 : 0) + (i % p.M2 == 0 ? p.Len2 : 0) + (i % p.M3 == 0 ? p.Len3 : 0);
}

// Does the work common to both directions and calls drawTick with the count and its pixel position
// along the ruler. The canvas state is saved and restored around it, so the shift and the page
// unit don't leak into later drawing.
template <class DrawTick>
void drawRuler(TQVUnit unit, const IQVCanvasPtr& canvas, int32_t length, int32_t offset, int32_t zoom, bool vertical,
               DrawTick drawTick)
{
    if (!canvas)
        throw std::invalid_argument("a ruler needs a canvas");
    // The sum is taken in 64 bits because two int32_t values could overflow. A zoom of 0 would
    // make step 0, and the division for the tick count would have no finite result.
    if (zoom <= 0 || int64_t(length) + offset < 0)
        return; // no scale to draw at, or nothing of the ruler in view
    const uint32_t state = canvas->Save();
    canvas->SetPageUnit(TQVGraphicsUnit::qvGuPixel);
    const double dpi = vertical ? canvas->GetDpiY() : canvas->GetDpiX();
    // Moves zero 0.3 mm into the ruler, about 1.1 pixels at 96 dpi, and then back by the scroll
    // offset.
    const float shift = float(dpi * 0.3 / 25.4) - float(offset);
    if (vertical)
        canvas->TranslateTransform(0.f, shift);
    else
        canvas->TranslateTransform(shift, 0.f);
    const double z = zoom / 100.0;
    const TRulerParams p = rulerParams(unit, dpi, z);
    // At 96 dpi and zoom 100 a centimetre ruler gets 96 / 25.4 = 3.78 pixels per count. A length
    // of 400 without offset then gives 105.8, rounded to 106 counts.
    const double step = p.Base * z / (p.Per / 10.0);
    // Tick counts up to the end of the ruler: one count is step pixels.
    const double n = roundEven((double(length) + offset) / step);
    // Counting starts at 0 whatever the offset, so ticks and labels stay tied to the ruler's zero.
    // Each position is computed from i and not summed up, which keeps rounding errors from piling
    // up.
    for (long i = 0; i <= long(n); i += p.TickEvery)
        drawTick(p, i, float(double(i) * step));
    canvas->Restore(state);
}

} // namespace

std::string UnitToStr(TQVUnit unit)
{
    // The cast to an unsigned type turns a negative value into a huge one, so a single comparison
    // catches both ends of the range.
    const auto i = size_t(unit);
    return i < std::size(kUnitNames) ? kUnitNames[i] : "";
}

TQVUnit StrToUnit(const std::string& text, TQVUnit def)
{
    // Case is ignored, so "MM" is read like "mm"; text that matches no name gives def.
    for (int i = int(TQVUnit::qvUnitPixel); i <= int(TQVUnit::qvUnitSeat); ++i)
        if (sameText(text, kUnitNames[i]))
            return TQVUnit(i);
    return def;
}

void DrawHorizontalRuler(TQVUnit unit, const IQVCanvasPtr& canvas, int32_t length, int32_t offset, int32_t zoom)
{
    // The callback draws with BlackPen, BlackBrush and Arial11PxFont, so InitDrawingObjects must
    // have run.
    drawRuler(unit, canvas, length, offset, zoom, false, [&](const TRulerParams& p, long i, float x) {
        canvas->DrawLine(BlackPen, x, 0.f, x, float(tickLength(p, i)));
        if (i % p.LabelEvery != 0)
            return;
        if (i == 0) {
            canvas->DrawString("0", Arial11PxFont, TQVPointF{x + 9, 18}, FarCenterFormat, BlackBrush);
            return;
        }
        // Count 120 on a centimetre ruler gives u = 12, so "1" ends at the tick and "2" starts
        // there. Below 10 there is no leading part, and only the digit to the right is drawn.
        const long u = i / p.Per, t = u / 10, r = u % 10;
        // The tick stands between the last digit and the others.
        if (t != 0)
            canvas->DrawString(std::to_string(t), Arial11PxFont, TQVPointF{x + 1, 18}, FarCenterFormat, BlackBrush);
        canvas->DrawString(std::to_string(r), Arial11PxFont, TQVPointF{x + 1, 18}, NearCenterFormat, BlackBrush);
    });
}

void DrawVerticalRuler(TQVUnit unit, const IQVCanvasPtr& canvas, int32_t length, int32_t offset, int32_t zoom)
{
    drawRuler(unit, canvas, length, offset, zoom, true, [&](const TRulerParams& p, long i, float y) {
        canvas->DrawLine(BlackPen, 0.f, y, float(tickLength(p, i)), y);
        // Here the number is drawn whole, centred 8 pixels below its tick and starting 12 pixels
        // from the edge.
        if (i % p.LabelEvery == 0)
            canvas->DrawString(std::to_string(i / p.Per), Arial11PxFont, TQVPointF{12, y + 8}, NearCenterFormat,
                               BlackBrush);
    });
}

// Takes the hue in degrees and S and V from 0 to 1. Red ends up in the lowest byte and blue in the
// third, the reverse of TQVColor, and there is no alpha. Hue 30 at full S and V gives sector 0
// with f = 0.5, so red is 255, green 127.5 rounded to 128, and the result is 0x0080FF.
uint32_t HSVToColor(double H, double S, double V)
{
    double r = V, g = V, b = V;
    if (S != 0) {
        const double h = std::floor(H / 60);
        const double f = H / 60 - h;
        const double p = V * (1 - S), q = V * (1 - S * f), t = V * (1 - S * (1 - f));
        // Sectors outside 0..4 (any hue out of range) take the last case.
        const int sector = h >= 0 && h <= 4 ? int(h) : 5;
        switch (sector) {
        case 0: r = V; g = t; b = p; break;
        case 1: r = q; g = V; b = p; break;
        case 2: r = p; g = V; b = t; break;
        case 3: r = p; g = q; b = V; break;
        case 4: r = t; g = p; b = V; break;
        default: r = V; g = p; b = q; break;
        }
    }
    auto channel = [](double c) {
        const double v = roundEven(c * 255);
        // Written as a negated range test so that a NaN, which fails every comparison, also throws
        // before the conversion.
        if (!(v >= 0 && v <= 255))
            throw std::range_error("colour channel out of range in HSVToColor");
        return uint32_t(v);
    };
    return channel(r) + channel(g) * 256 + channel(b) * 65536;
}

TQVColor GuestHarmonyColor(float score)
{
    // Clamped before the conversion, so that no score is out of the integer range;
    // a score that is no number counts as 0.
    const long v = std::isnan(score) ? 0 : long(std::clamp(roundEven(score), -100.0, 100.0));
    // Negative scores shade red and the others green, over a base of 30 in each channel and with
    // alpha 200. A score of -50 gives red 30 + 50 * 160 / 100 = 110, and 100 gives the strongest
    // green, 190. NaN is not below 0, so it ends as the neutral 30, 30, 30.
    if (score < 0) {
        const long c = 30 + (-v * 160) / 100;
        return (200u << 24) | (uint32_t(c) << 16) | (30u << 8) | 30u;
    }
    const long c = 30 + (v * 160) / 100;
    return (200u << 24) | (30u << 16) | (uint32_t(c) << 8) | 30u;
}

// Adds 10 to each of the three lower bytes and stops at 255, so no carry runs into the next
// channel: 0x00F80A becomes 0x0AFF14. The top byte is dropped. All channels are treated alike, so
// the order of red and blue doesn't matter.
uint32_t LightenColor(uint32_t color)
{
    uint32_t result = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t x = (color >> shift) & 0xFF;
        result |= (x <= 244 ? x + 10 : 255) << shift;
    }
    return result;
}

std::string GPColorToHexStr(TQVColor color)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%08X", unsigned(color));
    return buf;
}

std::string ColorToHexStr(uint32_t color)
{
    char buf[16];
    // Without the mask, a value with its top byte set would print more than six digits.
    std::snprintf(buf, sizeof buf, "#%06X", unsigned(color & 0xFFFFFF));
    return buf;
}

// All four edges count as inside, so a point on the border shared by two touching rectangles lies
// in both.
bool PtInRectF(const TQVRectF& rect, const TQVPointF& pt)
{
    return rect.X <= pt.X && pt.X <= rect.X + rect.Width && rect.Y <= pt.Y && pt.Y <= rect.Y + rect.Height;
}

// Degrees are measured from the positive X axis towards positive Y, with negative results moved up
// by 360: from (0, 0) to (1, -1) the angle is -45, returned as 315. Points with equal X are
// settled first, and two identical points give 270.
float AngleBetweenPoints(const TQVPointF& p1, const TQVPointF& p2)
{
    if (p1.X == p2.X)
        return p2.Y > p1.Y ? 90.f : 270.f;
    double a = std::atan2(double(p2.Y) - p1.Y, double(p2.X) - p1.X) * 180.0 / M_PI;
    if (a < 0)
        a += 360;
    return float(a);
}

void AddRoundRectToPath(const IQVPathPtr& path, const TQVRect& rect, float radius)
{
    if (!path)
        throw std::invalid_argument("AddRoundRectToPath needs a path");
    const float d = 2 * radius;
    const float x = float(rect.X), y = float(rect.Y), w = float(rect.Width), h = float(rect.Height);
    // The arcs run from top right through bottom right and bottom left to top left, each starting
    // where the side before it ends. The path joins them with straight lines and CloseFigure adds
    // the top edge; another order would make the sides cross. For a 100 x 50 rectangle at 0, 0 and
    // radius 10, the first arc's box is 20 wide at x = 80. A radius above half the shorter side
    // makes the boxes overlap.
    path->AddArc(x + w - d, y, d, d, 270.f, 90.f);
    path->AddArc(x + w - d, y + h - d, d, d, 0.f, 90.f);
    path->AddArc(x, y + h - d, d, d, 90.f, 90.f);
    path->AddArc(x, y, d, d, 180.f, 90.f);
    path->CloseFigure();
}

} // namespace qv
