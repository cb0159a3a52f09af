#pragma once
// The program's images (loading, the image map, image lists with greyed and faded
// variants), the program-wide drawing objects, rulers, length units, colour
// conversions and small drawing routines. Everything draws through the canvas
// interfaces of the installed factory: no Qt here, and the target qv_graphics builds
// without it, so that the model draws headless (its tests install the recording
// factory of drawing_testsupport).

#include "drawing/canvas.h"

#include <array>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace qv {

// ---- Images

// Reads a picture into a new 32-bit bitmap; SVG drawings become 256 x 256 with the
// drawing fitted, keeping its aspect ratio, on a transparent background. Empty when
// the file does not exist; an undecodable file, or one the picture reader refuses
// (past MaxImagePixels, an unsafe drawing), gives a bitmap of size 0.
IQVImagePtr LoadImageFile(const std::string& filename);
// The implementation's own reading of picture files, set by the Qt factory
// (InitGraphicsFactory): SVG drawings rendered at 256 x 256, photographs converted
// in place instead of drawn into a second bitmap. It answers false for what it
// leaves to the factory-neutral reading (another factory installed, for one).
using TImageFileReader = std::function<bool(const std::string& filename, IQVImagePtr& result)>;
void SetImageFileReader(TImageFileReader reader);
IQVBitmapPtr ResizeImage(const IQVImagePtr& image, int32_t width, int32_t height);
// JPEG at quality 90 with transparent parts made white; rewound; empty on failure.
std::unique_ptr<std::stringstream> ImageToJpegStream(const IQVImagePtr& image);
// PNG keeping the alpha channel; rewound; empty on failure.
std::unique_ptr<std::stringstream> ImageToPngStream(const IQVImagePtr& image);
bool SaveImageAsJpeg(const IQVImagePtr& image, const std::string& filename);
// The whole image drawn through the attributes into a new bitmap of its size; empty
// for no image, std::logic_error for no attributes (the shared ones not made yet).
// The greyed and faded variants of the image lists are made so.
IQVImagePtr MakeImageVariant(const IQVImagePtr& image, const IQVImageAttributesPtr& attrs);

class TQVImageHolder {
public:
    explicit TQVImageHolder(IQVImagePtr AImage) : Image(std::move(AImage)) {}
    IQVImagePtr Image;
};

enum class TFilterState { fsUnselected, fsSelected };

// Images by index, entries named by file name (compared ignoring case), each with a
// greyed and a faded variant made once when it is added.
class TQVImageList {
public:
    TQVImageList() = default;
    TQVImageList(const TQVImageList&) = delete;
    TQVImageList& operator=(const TQVImageList&) = delete;
    ~TQVImageList() { Clear(); }

    void Clear();
    int32_t AddImage(const std::string& filename);
    int32_t AddGPImage(const std::string& filename, const IQVImagePtr& fileimg);
    // The normal variant when selected, the greyed one when not.
    void Draw(const IQVCanvasPtr& cvs, int32_t idx, int32_t x, int32_t y, int32_t w, int32_t h,
              TFilterState filterstate);
    void DrawTransparent(const IQVCanvasPtr& cvs, int32_t idx, int32_t x, int32_t y, int32_t w, int32_t h);
    void DrawGreyed(const IQVCanvasPtr& cvs, int32_t idx, int32_t x, int32_t y, int32_t w, int32_t h);

    int32_t Count() const { return int32_t(FImages.size()); }
    int32_t IndexOf(const std::string& filename) const;
    // The largest width and height of any image added since creation.
    int32_t Width() const { return FWidth; }
    int32_t Height() const { return FHeight; }

private:
    struct TEntry {
        std::string Name;
        std::unique_ptr<TQVImageHolder> Holder;
    };
    static void drawFrom(const std::vector<TEntry>& list, const IQVCanvasPtr& cvs, int32_t idx, int32_t x, int32_t y,
                         int32_t w, int32_t h);
    std::vector<TEntry> FImages, FGreyedImages, FTranspGreyedImages;
    int32_t FWidth = 0, FHeight = 0;
};

// Named images; names compared exactly (case matters).
class TQVImageMap {
public:
    void Clear() { FImages.clear(); }
    bool HasImage(const std::string& name) const { return FImages.count(name) != 0; }
    IQVImagePtr AddImage(const std::string& name, const IQVImagePtr& img)
    {
        FImages[name] = img;
        return img;
    }
    IQVImagePtr GetImage(const std::string& name) const
    {
        const auto it = FImages.find(name);
        return it == FImages.end() ? nullptr : it->second;
    }

private:
    std::unordered_map<std::string, IQVImagePtr> FImages;
};

// Program-wide; the model keeps object and segment pictures here by file path.
extern TQVImageMap GlobalImageMap;
// Set by the main window: the placeholder for missing pictures and the print-area icon.
extern IQVImagePtr MissingImage;
extern IQVImagePtr PrintAreaImage;

// ---- Shared drawing objects (made by InitDrawingObjects, released by FreeDrawingObjects)

extern IQVPenPtr HalfBlackPen, BlackPen, WideBlackPen, FaintBlackPen, HalfRedPen, RedDotPen, BlueDotPen, GridPen,
    MaroonDashPen, MaroonDashHairPen, HitTestPen, GreyDotHairPen, NavyDashDotHairPen, MaroonDashDotPen,
    DarkGreyDotPen, RelationLinePen;
extern IQVCustomLineCapPtr RelationArrowCap;
extern IQVBrushPtr HalfBlackBrush, BlackBrush, GreyBrush, TransparentBrush, WhiteBrush, HalfWhiteBrush,
    TranslucentWhiteBrush, HalfSilverBrush, HatchBrush, NavyBrush, NameLabelBrush, BlackTextBrush, DarkGreyBrush;
extern IQVFontPtr Arial11PxFont, NameLabelFont, Arial20PxFont, Arial24PxFont, Arial28PxFont, Arial32PxFont,
    Wingdings10PtFont, Arial8PtFont;
extern IQVStringFormatPtr FarFarFormat, NearNearFormat, CenterCenterFormat, NearCenterFormat, FarCenterFormat,
    NameLabelCenterNearFormat, NameLabelNearCenterFormat, NameLabelCenterFarFormat, NameLabelFarCenterFormat,
    SeatLabelTopFormat, SeatLabelTopLeftFormat, SeatLabelTopRightFormat, SeatLabelLeftFormat, SeatLabelRightFormat,
    SeatLabelBottomFormat, SeatLabelBottomRightFormat, SeatLabelBottomLeftFormat, VerticalTextFormat;
extern IQVImageAttributesPtr GreyedImageAttributes, DisabledIconAttributes, FaintGreyImageAttributes,
    HalfGreyImageAttributes, FadedImageAttributes, Alpha30ImageAttributes, Alpha40ImageAttributes,
    Alpha50ImageAttributes, GrayscaleImageAttributes, DarkToBlackImageAttributes;

// Set from "Room Settings" before InitDrawingObjects; the font size takes effect there.
extern double NameLabelFontSize; // 11
extern int32_t MaxNameLabelWidth; // 90
// Horizontal resolution of a canvas on a new bitmap, read by InitDrawingObjects.
extern double MeasureDpiX;

inline constexpr int32_t MinPreference = -6, MaxPreference = 6;
// Indexed by relation strength - MinPreference.
extern std::array<TQVColor, 13> PreferenceColors;
// The colour of a relation strength, clamped into -6..6.
TQVColor PreferenceColor(int32_t strength);

void InitDrawingObjects();
void FreeDrawingObjects();
// One of the shared drawing objects above: drawing before they are made is a clear error
// rather than a null pen or brush handed to the canvas.
template <class P>
const P& SharedDrawingObject(const P& obj)
{
    if (!obj)
        throw std::logic_error("the shared drawing objects are not made yet (InitDrawingObjects)");
    return obj;
}
// The format of a label's text: alignment 0 near, 1 far, 2 centred; lines from the top.
IQVStringFormatPtr MakeLabelFormat(int32_t alignment);
void SetNameLabelColor(TQVColor color);
void SetGridPenColor(TQVColor color);

// ---- Rulers, units and routines

enum class TQVUnit {
    qvUnitNone, qvUnitPixel, qvUnitMillimeter, qvUnitCentimeter, qvUnitInch, qvUnitFoot, qvUnitYard, qvUnitMeter,
    qvUnitSeat
};

std::string UnitToStr(TQVUnit unit);
TQVUnit StrToUnit(const std::string& text, TQVUnit def);

// Rulers on a canvas made over the ruler window's painter; length and offset
// (the scroll position) in pixels, zoom in percent. The canvas state is restored.
void DrawHorizontalRuler(TQVUnit unit, const IQVCanvasPtr& canvas, int32_t length, int32_t offset, int32_t zoom);
void DrawVerticalRuler(TQVUnit unit, const IQVCanvasPtr& canvas, int32_t length, int32_t offset, int32_t zoom);

// Window colours keep red in the low byte (0x00BBGGRR).
uint32_t HSVToColor(double H, double S, double V);
TQVColor GuestHarmonyColor(float score);
uint32_t LightenColor(uint32_t color);
std::string GPColorToHexStr(TQVColor color);
std::string ColorToHexStr(uint32_t color);
// All four edges belong to the rectangle (unlike TQVRectF::Contains).
bool PtInRectF(const TQVRectF& rect, const TQVPointF& pt);
float AngleBetweenPoints(const TQVPointF& p1, const TQVPointF& p2);
void AddRoundRectToPath(const IQVPathPtr& path, const TQVRect& rect, float radius);

} // namespace qv
