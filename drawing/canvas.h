/*
 * Defines the value records, numeric codes and abstract interfaces through which drawing is done.
 * Work starts at the factory, which creates pens, brushes, paths, fonts and images; these are
 * passed as shared pointers to a canvas, whose transform, clip and page settings decide where they
 * land. An implementation gets from such an argument back to its own data through the GetNative...
 * methods, which return a common base. One installed factory is shared by the program and sits in
 * a function-local static at the end; it must be set before GetGraphicsFactory is called, or that
 * call throws.
 */
#pragma once
// The drawing vocabulary of the program: geometry records now, the drawing
// enumerations and canvas interfaces beside them. No Qt type appears here.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct TQVPoint {
    int32_t X = 0;
    int32_t Y = 0;
    static constexpr TQVPoint Create(int32_t AX, int32_t AY) { return {AX, AY}; }
    friend constexpr bool operator==(const TQVPoint&, const TQVPoint&) = default;
};

// Equality is exact float comparison: results that differ by rounding are unequal, and a point
// holding a NaN does not equal itself. Compare computed positions with a tolerance instead.
struct TQVPointF {
    float X = 0;
    float Y = 0;
    static constexpr TQVPointF Create(float AX, float AY) { return {AX, AY}; }
    friend constexpr bool operator==(const TQVPointF&, const TQVPointF&) = default;
};

struct TQVSize {
    int32_t Width = 0;
    int32_t Height = 0;
    static constexpr TQVSize Create(int32_t AWidth, int32_t AHeight) { return {AWidth, AHeight}; }
    friend constexpr bool operator==(const TQVSize&, const TQVSize&) = default;
};

struct TQVSizeF {
    float Width = 0;
    float Height = 0;
    static constexpr TQVSizeF Create(float AWidth, float AHeight) { return {AWidth, AHeight}; }
    friend constexpr bool operator==(const TQVSizeF&, const TQVSizeF&) = default;
};

// Stored as a corner and an extent, so Right and Bottom are derived and name the first column and
// row outside: X = 10 and Width = 5 cover columns 10 to 14 and give Right() = 15.
struct TQVRect {
    int32_t X = 0;
    int32_t Y = 0;
    int32_t Width = 0;
    int32_t Height = 0;

    static constexpr TQVRect Create(int32_t AX, int32_t AY, int32_t AWidth, int32_t AHeight)
    {
        return {AX, AY, AWidth, AHeight};
    }
    static constexpr TQVRect Empty() { return {}; }

    // Edges past the 32-bit range are an error, not a wrapped value.
    int32_t Right() const { return checkedSum(X, Width); }
    int32_t Bottom() const { return checkedSum(Y, Height); }
    // Zero and negative extents both count as empty. Only the extents are looked at, so unlike
    // Right and Bottom this cannot throw.
    constexpr bool IsEmpty() const { return Width < 1 || Height < 1; }
    // Half-open in both directions.
    constexpr bool Contains(int32_t AX, int32_t AY) const
    {
        // Sums are made in 64 bits, so a rectangle whose edge lies past the 32-bit range still
        // answers: X = 2147483640 with Width = 100 has its edge at 2147483740, and AX = 2147483647
        // is inside horizontally. An extent of zero or less contains no point.
        return X <= AX && int64_t(AX) < int64_t(X) + Width && Y <= AY && int64_t(AY) < int64_t(Y) + Height;
    }
    friend constexpr bool operator==(const TQVRect&, const TQVRect&) = default;

private:
    static int32_t checkedSum(int32_t a, int32_t b)
    {
        int32_t r = 0;
        // The built-in of GCC and Clang returns true when the exact sum does not fit; r then holds
        // the wrapped value, which the throw keeps from callers. 2147483640 + 100 takes this path,
        // 2147483640 + 7 returns 2147483647.
        if (__builtin_add_overflow(a, b, &r))
            throw std::overflow_error("integer overflow in rectangle edge");
        return r;
    }
};

struct TQVRectF {
    float X = 0;
    float Y = 0;
    float Width = 0;
    float Height = 0;

    static constexpr TQVRectF Create(float AX, float AY, float AWidth, float AHeight)
    {
        return {AX, AY, AWidth, AHeight};
    }
    static constexpr TQVRectF Empty() { return {}; }
    constexpr float Right() const { return X + Width; }
    constexpr float Bottom() const { return Y + Height; }
    constexpr bool IsEmpty() const { return Width <= 0 || Height <= 0; }
    constexpr bool Contains(float AX, float AY) const
    {
        return X <= AX && AX < X + Width && Y <= AY && AY < Y + Height;
    }
    friend constexpr bool operator==(const TQVRectF&, const TQVRectF&) = default;
};

// ARGB, alpha in the top byte: 0xFF000000 is opaque black.
using TQVColor = uint32_t;

struct TQVColorMap {
    TQVColor OldColor = 0;
    TQVColor NewColor = 0;
};

// Applied as the row vector (r, g, b, a, 1) times the matrix, channels in 0..1;
// row 4 holds the constant terms, column 4 is ignored.
struct TQVColorMatrix {
    // Indexed as M[row][column], input channel by output channel. M[0][0] = 0.5 halves red and
    // M[4][2] = 0.2 adds 0.2 to blue. The default is all zeros, which turns each channel to 0,
    // alpha included, so begin from Identity() when only some terms change.
    float M[5][5] = {};
    static constexpr TQVColorMatrix Identity()
    {
        TQVColorMatrix m;
        for (int i = 0; i < 5; ++i)
            m.M[i][i] = 1.f;
        return m;
    }
};

// Ordinals follow the GDI+ enumeration of the same meaning, so stored values and
// the codes below keep their numbers.
enum class TQVSmoothingMode : int32_t { qvSmDefault, qvSmHighSpeed, qvSmHighQuality, qvSmNone, qvSmAntiAlias };
// Numbers come from the position in the list, here qvImNearestNeighbor = 5. Inserting or
// reordering a name would renumber those after it and change the meaning of stored values; the
// same holds for the enumerations below.
enum class TQVInterpolationMode : int32_t {
    qvImDefault, qvImLowQuality, qvImHighQuality, qvImBilinear, qvImBicubic,
    qvImNearestNeighbor, qvImHighQualityBilinear, qvImHighQualityBicubic
};
enum class TQVCompositingMode : int32_t { qvCmSourceOver, qvCmSourceCopy };
enum class TQVCompositingQuality : int32_t {
    qvCqDefault, qvCqHighSpeed, qvCqHighQuality, qvCqGammaCorrected, qvCqAssumeLinear
};
enum class TQVTextRenderingHint : int32_t {
    qvTrSystemDefault, qvTrSingleBitPerPixelGridFit, qvTrSingleBitPerPixel,
    qvTrAntiAliasGridFit, qvTrAntiAlias, qvTrClearTypeGridFit
};
enum class TQVPenAlignment : int32_t { qvPaCenter, qvPaInset };
enum class TQVDashStyle : int32_t { qvDsSolid, qvDsDash, qvDsDot, qvDsDashDot, qvDsDashDotDot, qvDsCustom };
// Alternate is the even-odd rule, winding the non-zero rule. For two nested squares drawn in the
// same direction, alternate leaves the inner one as a hole and winding fills it.
enum class TQVFillMode : int32_t { qvFmAlternate, qvFmWinding };
enum class TQVStringAlignment : int32_t { qvSaNear, qvSaCenter, qvSaFar };
enum class TQVStringTrimming : int32_t {
    qvStNone, qvStCharacter, qvStWord, qvStEllipsisCharacter, qvStEllipsisWord, qvStEllipsisPath
};
// In GDI+ terms a point is 1/72 inch and a document unit 1/300 inch, so at 96 dpi one qvGuPoint is
// 96 / 72 = 1.33 pixels.
enum class TQVGraphicsUnit : int32_t {
    qvGuWorld, qvGuDisplay, qvGuPixel, qvGuPoint, qvGuInch, qvGuDocument, qvGuMillimeter
};
enum class TQVWrapMode : int32_t { qvWmTile, qvWmTileFlipX, qvWmTileFlipY, qvWmTileFlipXY, qvWmClamp };
enum class TQVPixelOffsetMode : int32_t { qvPoDefault, qvPoHighSpeed, qvPoHighQuality, qvPoNone, qvPoHalf };
enum class TQVCoordinateSpace : int32_t { qvCsWorld, qvCsPage, qvCsDevice };
enum class TQVImageFormat : int32_t { qvifBmp, qvifJpeg, qvifPng, qvifGif, qvifTiff };

// Integer codes that have no enumeration of their own keep the GDI+ numbers.
namespace FontStyle {
// Bits to be combined with |: bold italic is 1 | 2 = 3. Regular is the absence of bits, so test
// for it by comparing with 0 and not with a mask.
inline constexpr int32_t Regular = 0, Bold = 1, Italic = 2, Underline = 4, Strikeout = 8;
}
namespace LineCap {
// Plain caps count from 0; the anchors, shapes wider than the line, start at 0x10, so RoundAnchor
// is 0x10 + 2. These are alternatives, not bits to combine.
inline constexpr int32_t Flat = 0, Square = 1, Round = 2, Triangle = 3, NoAnchor = 0x10,
    SquareAnchor = 0x11, RoundAnchor = 0x12, DiamondAnchor = 0x13, ArrowAnchor = 0x14, Custom = 0xFF;
}
namespace DashCap {
inline constexpr int32_t Flat = 0, Round = 2, Triangle = 3;
}
namespace StringFormatFlags {
// Independent bits: NoWrap | NoClip is 0x1000 | 0x4000 = 0x5000. The combined value goes to
// CreateStringFormat or SetFormatFlags.
inline constexpr int32_t DirectionRightToLeft = 0x0001, DirectionVertical = 0x0002, NoFitBlackBox = 0x0004,
    NoClip = 0x4000, NoWrap = 0x1000, LineLimit = 0x2000, MeasureTrailingSpaces = 0x0800;
}
namespace HatchStyle {
// Consecutive choices, one per brush, for the style argument of CreateHatchBrush; they must not be
// combined as bits, since 1 | 2 would read as BackwardDiagonal.
inline constexpr int32_t Horizontal = 0, Vertical = 1, ForwardDiagonal = 2, BackwardDiagonal = 3, Cross = 4,
    DiagonalCross = 5;
}
namespace PathPointType {
// One byte per point: the low three bits give the kind, the upper ones are flags. 0x83 splits into
// 0x83 & TypeMask = 3, a Bezier point, and CloseSubpath, which closes the figure there. Mask
// before comparing the kind. A single Bezier curve reads 0, 3, 3, 3: its start, two control points
// and its end.
inline constexpr uint8_t Start = 0, Line = 1, Bezier = 3, TypeMask = 0x07, DashMode = 0x10, Marker = 0x20,
    CloseSubpath = 0x80;
}
inline constexpr int32_t PixelFormat24bppRGB = 0x21808;
inline constexpr int32_t PixelFormat32bppRGB = 0x22009;
inline constexpr int32_t PixelFormat32bppARGB = 0x26200A;
// Premultiplied: colour channels are stored already scaled by alpha, so half-transparent red is
// 0x80800000 instead of 0x80FF0000. Reading such pixels as plain ARGB darkens them.
inline constexpr int32_t PixelFormat32bppPARGB = 0xE200B;

// Raised by image loading for a picture whose pixel count would exhaust memory;
// the limit is checked from the file's header before anything is decoded.
class EImageTooLarge : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// 64 bits so that a product of two 32-bit sides can be compared without overflow, provided a side
// is widened before multiplying: 65536 * 65536 is already 2^32.
inline constexpr int64_t MaxImagePixels = 100'000'000; // 400 MB at 32 bits per pixel
// Complements the pixel count: a strip of 100,000 by 100 has just 10 million pixels but is over
// this side length.
inline constexpr int32_t MaxImageSide = 32'768;

// The platform object behind an interface. Implementations derive their native
// holders from it; GetNative... hands it out without transferring ownership.
class TQVNativeObject {
public:
    virtual ~TQVNativeObject() = default;
};

// Declared up front because the interfaces refer to each other: a bitmap hands out a canvas, for
// example, and a canvas draws images. The shared_ptr aliases need just the names at this point.
class IQVBrush;
class IQVPen;
class IQVCustomLineCap;
class IQVPath;
class IQVFont;
class IQVFontFamily;
class IQVStringFormat;
class IQVImage;
class IQVBitmap;
class IQVMatrix;
class IQVRegion;
class IQVImageAttributes;
class IQVFontCollection;
class IQVCanvas;
class IQVGraphicsFactory;

using IQVBrushPtr = std::shared_ptr<IQVBrush>;
using IQVPenPtr = std::shared_ptr<IQVPen>;
using IQVCustomLineCapPtr = std::shared_ptr<IQVCustomLineCap>;
using IQVPathPtr = std::shared_ptr<IQVPath>;
using IQVFontPtr = std::shared_ptr<IQVFont>;
using IQVFontFamilyPtr = std::shared_ptr<IQVFontFamily>;
using IQVStringFormatPtr = std::shared_ptr<IQVStringFormat>;
using IQVImagePtr = std::shared_ptr<IQVImage>;
using IQVBitmapPtr = std::shared_ptr<IQVBitmap>;
using IQVMatrixPtr = std::shared_ptr<IQVMatrix>;
using IQVRegionPtr = std::shared_ptr<IQVRegion>;
using IQVImageAttributesPtr = std::shared_ptr<IQVImageAttributes>;
using IQVFontCollectionPtr = std::shared_ptr<IQVFontCollection>;
using IQVCanvasPtr = std::shared_ptr<IQVCanvas>;
using IQVGraphicsFactoryPtr = std::shared_ptr<IQVGraphicsFactory>;

// Conventions of every interface below:
// - texts are UTF-8;
// - a pen, brush, font, image, path, region, matrix or line cap argument is required:
//   an empty one raises std::invalid_argument; a string format or image attributes
//   argument may be empty and then means the default;
// - every object handed out (factory results, Clone, GetTransform, GetGraphics,
//   GetFamily) is new and independent of its source;
// - empty point arrays make an operation do nothing.
// Windows handles (device contexts, icons, bitmap and palette handles) have no place
// here: windows hand their painter to the implementation instead.

class IQVBrush {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A01}";
    virtual ~IQVBrush() = default;
    // A result of 0 is no proof of a non-solid brush: a solid brush of colour 0, transparent
    // black, gives it too.
    virtual TQVColor GetColor() = 0; // 0 for any brush that is not solid
    virtual void SetColor(TQVColor value) = 0; // solid brushes only, else std::logic_error
    // Borrowed pointer: keep the brush alive while using it and do not delete it. The same goes
    // for the other GetNative... methods.
    virtual TQVNativeObject* GetNativeBrush() = 0;
};

// Pens are mutable and shared by pointer, so a setter affects whoever holds the same IQVPenPtr.
// Clone first to vary a pen that others also use.
class IQVPen {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A02}";
    virtual ~IQVPen() = default;
    virtual TQVColor GetColor() = 0;
    virtual void SetColor(TQVColor value) = 0;
    virtual float GetWidth() = 0;
    // Dash lengths count in pen widths, so a new width rescales the dashes as well: the pattern 3,
    // 1 gives dashes of 6 and gaps of 2 at width 2, and 12 and 4 at width 4.
    virtual void SetWidth(float value) = 0;
    virtual void SetAlignment(TQVPenAlignment value) = 0;
    virtual void SetDashStyle(TQVDashStyle value) = 0;
    // Dash and gap lengths in pen widths.
    virtual void SetDashPattern(std::span<const float> pattern) = 0;
    virtual void SetStartCap(int32_t startCap) = 0;
    virtual void SetEndCap(int32_t endCap) = 0;
    // startCap and endCap take LineCap codes, dashCap takes DashCap codes. All three are int32_t,
    // so the compiler does not catch a mix-up.
    virtual void SetLineCap(int32_t startCap, int32_t endCap, int32_t dashCap) = 0;
    virtual void SetCustomEndCap(const IQVCustomLineCapPtr& cap) = 0;
    virtual void SetCustomStartCap(const IQVCustomLineCapPtr& cap) = 0;
    virtual IQVPenPtr Clone() = 0;
    virtual TQVNativeObject* GetNativePen() = 0;
};

class IQVCustomLineCap {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A03}";
    virtual ~IQVCustomLineCap() = default;
    virtual TQVNativeObject* GetNativeCap() = 0;
};

// Figures in world units.
class IQVPath {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A04}";
    virtual ~IQVPath() = default;
    virtual void Reset() = 0;
    virtual void StartFigure() = 0;
    virtual void CloseFigure() = 0;
    virtual void CloseAllFigures() = 0;
    // Float and integer overloads stand side by side, so coordinates must be all of one kind:
    // mixing int and float, or passing double, makes the call ambiguous and it does not compile.
    // This applies to the other paired overloads too.
    virtual void AddLine(float x1, float y1, float x2, float y2) = 0;
    virtual void AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    virtual void AddLines(std::span<const TQVPointF> points) = 0;
    virtual void AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle) = 0;
    virtual void AddArc(int32_t x, int32_t y, int32_t width, int32_t height, float startAngle, float sweepAngle) = 0;
    virtual void AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) = 0;
    virtual void AddCurve(std::span<const TQVPointF> points) = 0;
    virtual void AddCurve(std::span<const TQVPointF> points, float tension) = 0;
    virtual void AddEllipse(float x, float y, float width, float height) = 0;
    virtual void AddEllipse(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void AddRectangle(const TQVRect& rect) = 0;
    virtual void AddRectangle(const TQVRectF& rect) = 0;
    virtual void AddPolygon(std::span<const TQVPointF> points) = 0;
    virtual void AddPie(float x, float y, float width, float height, float startAngle, float sweepAngle) = 0;
    virtual void AddPie(int32_t x, int32_t y, int32_t width, int32_t height, float startAngle, float sweepAngle) = 0;
    virtual void AddString(const std::string& s, const IQVFontFamilyPtr& family, int32_t style, float emSize,
                           const TQVPointF& origin, const IQVStringFormatPtr& format) = 0;
    virtual void AddString(const std::string& s, const IQVFontFamilyPtr& family, int32_t style, float emSize,
                           const TQVRectF& layoutRect, const IQVStringFormatPtr& format) = 0;
    virtual void AddPath(const IQVPathPtr& path, bool connect) = 0;
    virtual void Transform(const IQVMatrixPtr& matrix) = 0;
    virtual void Flatten() = 0;
    virtual void Flatten(const IQVMatrixPtr& matrix, float flatness) = 0; // matrix may be empty
    virtual void Widen(const IQVPenPtr& pen) = 0;
    virtual TQVRectF GetBounds() = 0;
    virtual bool IsVisible(float x, float y) = 0;
    virtual bool IsVisible(int32_t x, int32_t y) = 0;
    virtual TQVPointF GetLastPoint() = 0;
    virtual int32_t GetPointCount() = 0;
    virtual std::vector<TQVPoint> GetPathPoints() = 0;
    // Together with GetPathTypes this gives the two arrays of equal length that CreatePathFromData
    // takes; entry i of one belongs to entry i of the other. The integer variant cannot carry
    // fractions.
    virtual std::vector<TQVPointF> GetPathPointsF() = 0;
    virtual std::vector<uint8_t> GetPathTypes() = 0; // PathPointType codes, one per point
    virtual void SetFillMode(TQVFillMode mode) = 0;
    virtual TQVFillMode GetFillMode() = 0;
    virtual TQVNativeObject* GetNativePath() = 0;
    virtual IQVPathPtr Clone() = 0;
};

class IQVFont {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A05}";
    virtual ~IQVFont() = default;
    // Has no meaning without GetUnit: 12 in qvGuPoint is 12 / 72 inch, or 16 pixels at 96 dpi,
    // whereas 12 in qvGuPixel is 12 pixels.
    virtual float GetSize() = 0; // in the font's unit
    virtual int32_t GetStyle() = 0; // FontStyle bits
    virtual TQVGraphicsUnit GetUnit() = 0;
    virtual float GetHeight(float dpi) = 0; // line spacing in pixels at that resolution
    virtual IQVFontPtr Clone() = 0;
    virtual TQVNativeObject* GetNativeFont() = 0;
};

class IQVFontFamily {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A06}";
    virtual ~IQVFontFamily() = default;
    virtual std::string GetName() = 0;
    virtual bool IsStyleAvailable(int32_t style) = 0;
    virtual TQVNativeObject* GetNativeFamily() = 0;
};

// Alignment places text along the line, line alignment across it.
class IQVStringFormat {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A07}";
    virtual ~IQVStringFormat() = default;
    virtual void SetAlignment(TQVStringAlignment value) = 0;
    virtual void SetLineAlignment(TQVStringAlignment value) = 0;
    virtual void SetTrimming(TQVStringTrimming value) = 0;
    virtual void SetFormatFlags(int32_t value) = 0;
    virtual TQVStringAlignment GetAlignment() = 0;
    virtual TQVStringAlignment GetLineAlignment() = 0;
    virtual int32_t GetFormatFlags() = 0;
    virtual IQVStringFormatPtr Clone() = 0;
    virtual TQVNativeObject* GetNativeFormat() = 0;
};

class IQVImage {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A08}";
    virtual ~IQVImage() = default;
    // Unsigned, so convert before subtracting: a width of 5 minus 10 would wrap to 4294967291.
    // After LoadImage on an unreadable file, test for 0 here and not for an empty pointer.
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    virtual float GetHorizontalResolution() = 0;
    virtual float GetVerticalResolution() = 0;
    virtual int32_t GetPixelFormat() = 0;
    virtual IQVImagePtr Clone() = 0;
    virtual TQVNativeObject* GetNativeImage() = 0;
    // Written from the stream's current position; false when nothing could be encoded.
    virtual bool SaveToStream(std::ostream& stream, TQVImageFormat format, int32_t quality) = 0;
    virtual bool SaveToFile(const std::string& filename, TQVImageFormat format, int32_t quality) = 0;
};

class IQVBitmap : public IQVImage {
public:
    // Hides the image's IID. Being static, it follows the type written in the code, so
    // IQVImage::IID still names the image interface even for a bitmap object.
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A09}";
    virtual TQVColor GetPixel(int32_t x, int32_t y) = 0;
    virtual void SetPixel(int32_t x, int32_t y, TQVColor color) = 0;
    // A new canvas on each call, so a transform or clip set on an earlier one does not carry over;
    // keep one canvas for a whole drawing.
    virtual IQVCanvasPtr GetGraphics() = 0;
};

// Every composing operation prepends: the new transformation acts first.
class IQVMatrix {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A0A}";
    virtual ~IQVMatrix() = default;
    virtual void Reset() = 0;
    // Because of prepending, calls read in reverse: after Translate(100, 0) and then Scale(2, 2),
    // the point (10, 0) is scaled to (20, 0) first and ends at (120, 0). The other call order
    // gives (220, 0).
    virtual void Translate(float dx, float dy) = 0;
    virtual void Scale(float sx, float sy) = 0;
    virtual void Rotate(float angle) = 0; // degrees, clockwise on screen
    // Same as Translate by center, Rotate by angle and Translate by minus center, called in that
    // order. Turning (20, 10) by 90 degrees about (10, 10) gives (10, 20).
    virtual void RotateAt(float angle, const TQVPointF& center) = 0;
    virtual void Multiply(const IQVMatrixPtr& matrix) = 0;
    // Check IsInvertible first: a matrix scaled by 0 on one axis maps many points onto one and has
    // no inverse.
    virtual void Invert() = 0;
    virtual void TransformPoints(std::span<TQVPointF> points) = 0;
    virtual TQVPointF TransformPoint(const TQVPointF& pt) = 0;
    virtual bool IsInvertible() = 0;
    virtual bool IsIdentity() = 0;
    virtual float OffsetX() = 0;
    virtual float OffsetY() = 0;
    virtual IQVMatrixPtr Clone() = 0;
    virtual TQVNativeObject* GetNativeMatrix() = 0;
};

class IQVRegion {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A0B}";
    virtual ~IQVRegion() = default;
    // True when the point or any part of the rectangle lies in the region.
    virtual bool IsVisible(int32_t x, int32_t y) = 0;
    virtual bool IsVisible(float x, float y) = 0;
    virtual bool IsVisible(const TQVRect& rect) = 0;
    virtual bool IsVisible(const TQVRectF& rect) = 0;
    virtual void Transform(const IQVMatrixPtr& matrix) = 0;
    virtual TQVRectF GetBounds(const IQVCanvasPtr& canvas) = 0; // in that canvas's world units
    virtual IQVRegionPtr Clone() = 0;
    virtual TQVNativeObject* GetNativeRegion() = 0;
};

// Settings for drawing, not a change to an image: they take effect through the DrawImage overloads
// that have an imageAttributes argument.
class IQVImageAttributes {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A0C}";
    virtual ~IQVImageAttributes() = default;
    virtual void SetColorMatrix(const TQVColorMatrix& matrix) = 0;
    virtual void ClearColorMatrix() = 0;
    // A pixel whose colour equals an OldColor is drawn as its NewColor.
    virtual void SetRemapTable(std::span<const TQVColorMap> map) = 0;
    virtual IQVImageAttributesPtr Clone() = 0;
    virtual TQVNativeObject* GetNativeAttributes() = 0;
};

class IQVFontCollection {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A0D}";
    virtual ~IQVFontCollection() = default;
    virtual bool AddFontFile(const std::string& filename) = 0;
    virtual int32_t GetFamilyCount() = 0;
    virtual IQVFontFamilyPtr GetFamily(int32_t index) = 0; // empty outside 0..count-1
    virtual TQVNativeObject* GetNativeCollection() = 0;
};

// A drawing surface. World coordinates go through the world transform, then page
// unit and page scale, to the device.
class IQVCanvas {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A0E}";
    virtual ~IQVCanvas() = default;
    // The returned number identifies the saved state and goes to the matching Restore; with nested
    // pairs, restore the inner one first.
    virtual uint32_t Save() = 0;
    virtual void Restore(uint32_t state) = 0;
    virtual void TranslateTransform(float dx, float dy) = 0;
    virtual void ScaleTransform(float sx, float sy) = 0;
    virtual void RotateTransform(float angle) = 0;
    virtual void MultiplyTransform(const IQVMatrixPtr& matrix) = 0;
    virtual void ResetTransform() = 0;
    virtual void SetTransform(const IQVMatrixPtr& matrix) = 0;
    // Gives a copy: altering it does not move the canvas until it is passed to SetTransform.
    // Fetching it before a change and setting it afterwards undoes the change.
    virtual IQVMatrixPtr GetTransform() = 0;
    virtual void SetSmoothingMode(TQVSmoothingMode mode) = 0;
    virtual TQVSmoothingMode GetSmoothingMode() = 0;
    virtual void SetTextRenderingHint(TQVTextRenderingHint hint) = 0;
    virtual void SetInterpolationMode(TQVInterpolationMode mode) = 0;
    virtual void SetCompositingMode(TQVCompositingMode mode) = 0;
    virtual void SetCompositingQuality(TQVCompositingQuality quality) = 0;
    virtual void SetPixelOffsetMode(TQVPixelOffsetMode mode) = 0;
    virtual float GetDpiX() = 0;
    virtual float GetDpiY() = 0;
    virtual void Clear(TQVColor color) = 0;
    virtual void DrawLine(const IQVPenPtr& pen, float x1, float y1, float x2, float y2) = 0;
    virtual void DrawLine(const IQVPenPtr& pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2) = 0;
    virtual void DrawLines(const IQVPenPtr& pen, std::span<const TQVPointF> points) = 0;
    virtual void DrawRectangle(const IQVPenPtr& pen, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void DrawRectangle(const IQVPenPtr& pen, float x, float y, float width, float height) = 0;
    virtual void DrawRectangle(const IQVPenPtr& pen, const TQVRect& rect) = 0;
    virtual void FillRectangle(const IQVBrushPtr& brush, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void FillRectangle(const IQVBrushPtr& brush, float x, float y, float width, float height) = 0;
    virtual void FillRectangle(const IQVBrushPtr& brush, const TQVRect& rect) = 0;
    virtual void FillRectangle(const IQVBrushPtr& brush, const TQVRectF& rect) = 0;
    virtual void DrawEllipse(const IQVPenPtr& pen, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void DrawEllipse(const IQVPenPtr& pen, float x, float y, float width, float height) = 0;
    virtual void DrawEllipse(const IQVPenPtr& pen, const TQVRect& rect) = 0;
    virtual void FillEllipse(const IQVBrushPtr& brush, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void FillEllipse(const IQVBrushPtr& brush, float x, float y, float width, float height) = 0;
    virtual void FillEllipse(const IQVBrushPtr& brush, const TQVRect& rect) = 0;
    virtual void FillEllipse(const IQVBrushPtr& brush, const TQVRectF& rect) = 0;
    virtual void DrawPath(const IQVPenPtr& pen, const IQVPathPtr& path) = 0;
    virtual void FillPath(const IQVBrushPtr& brush, const IQVPathPtr& path) = 0;
    virtual void DrawPolygon(const IQVPenPtr& pen, std::span<const TQVPointF> points) = 0;
    // The rule matters where edges cross: a five-pointed star drawn in one stroke has an empty
    // centre with qvFmAlternate and a filled one with qvFmWinding.
    virtual void FillPolygon(const IQVBrushPtr& brush, std::span<const TQVPointF> points, TQVFillMode fillMode) = 0;
    virtual void DrawArc(const IQVPenPtr& pen, float x, float y, float width, float height, float startAngle,
                         float sweepAngle) = 0;
    virtual void DrawArc(const IQVPenPtr& pen, int32_t x, int32_t y, int32_t width, int32_t height, float startAngle,
                         float sweepAngle) = 0;
    virtual void DrawBezier(const IQVPenPtr& pen, float x1, float y1, float x2, float y2, float x3, float y3,
                            float x4, float y4) = 0;
    virtual void DrawCurve(const IQVPenPtr& pen, std::span<const TQVPointF> points) = 0;
    virtual void DrawCurve(const IQVPenPtr& pen, std::span<const TQVPointF> points, float tension) = 0;
    virtual void FillPie(const IQVBrushPtr& brush, int32_t x, int32_t y, int32_t width, int32_t height,
                         float startAngle, float sweepAngle) = 0;
    virtual void FillPie(const IQVBrushPtr& brush, float x, float y, float width, float height, float startAngle,
                         float sweepAngle) = 0;
    virtual void DrawImage(const IQVImagePtr& image, int32_t x, int32_t y) = 0;
    virtual void DrawImage(const IQVImagePtr& image, float x, float y) = 0;
    virtual void DrawImage(const IQVImagePtr& image, const TQVRect& rect) = 0;
    virtual void DrawImage(const IQVImagePtr& image, const TQVRectF& rect) = 0;
    virtual void DrawImage(const IQVImagePtr& image, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    virtual void DrawImage(const IQVImagePtr& image, float x, float y, float width, float height) = 0;
    // The source box is stretched to destRect: 50 source pixels drawn into a width of 100 cover
    // two units each. srcUnit applies to the source box only.
    virtual void DrawImage(const IQVImagePtr& image, const TQVRect& destRect, int32_t srcX, int32_t srcY,
                           int32_t srcWidth, int32_t srcHeight, TQVGraphicsUnit srcUnit) = 0;
    virtual void DrawImage(const IQVImagePtr& image, const TQVRect& destRect, int32_t srcX, int32_t srcY,
                           int32_t srcWidth, int32_t srcHeight, TQVGraphicsUnit srcUnit,
                           const IQVImageAttributesPtr& imageAttributes) = 0;
    virtual void DrawImage(const IQVImagePtr& image, const TQVRectF& destRect, float srcX, float srcY,
                           float srcWidth, float srcHeight, TQVGraphicsUnit srcUnit,
                           const IQVImageAttributesPtr& imageAttributes) = 0;
    virtual void DrawString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                            const IQVBrushPtr& brush) = 0;
    virtual void DrawString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                            const IQVStringFormatPtr& format, const IQVBrushPtr& brush) = 0;
    virtual void DrawString(const std::string& s, const IQVFontPtr& font, const TQVRectF& layoutRect,
                            const IQVStringFormatPtr& format, const IQVBrushPtr& brush) = 0;
    // Use the same font, format and kind of target (origin or rectangle) as in the later
    // DrawString, or the measured box may not match the drawn text.
    virtual TQVRectF MeasureString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                                   const IQVStringFormatPtr& format) = 0;
    virtual TQVRectF MeasureString(const std::string& s, const IQVFontPtr& font, const TQVRectF& layoutRect,
                                   const IQVStringFormatPtr& format) = 0;
    // SetClip replaces the current clip, IntersectClip can only shrink it and ExcludeClip cuts a
    // piece out. Intersecting a clip from x = 0 to 100 with one from 50 to 150 leaves 50 to 100.
    virtual void SetClip(const TQVRectF& rect) = 0;
    virtual void SetClip(const TQVRect& rect) = 0;
    virtual void SetClip(const IQVRegionPtr& region) = 0;
    virtual void SetClip(const IQVPathPtr& path) = 0;
    virtual void IntersectClip(const TQVRectF& rect) = 0;
    virtual void IntersectClip(const IQVRegionPtr& region) = 0;
    virtual void ExcludeClip(const TQVRectF& rect) = 0;
    virtual void ResetClip() = 0;
    virtual void SetPageUnit(TQVGraphicsUnit unit) = 0;
    virtual TQVGraphicsUnit GetPageUnit() = 0;
    // Multiplies the page unit: with qvGuInch at 96 dpi and an identity world transform, one world
    // unit covers 96 pixels at scale 1 and 48 at scale 0.5.
    virtual void SetPageScale(float scale) = 0;
    virtual float GetPageScale() = 0;
    // Destination space comes first, source second, and the points are overwritten. Turning a
    // device position into drawing coordinates takes qvCsWorld, qvCsDevice; the reverse order
    // compiles just as well.
    virtual void TransformPoints(TQVCoordinateSpace destSpace, TQVCoordinateSpace srcSpace,
                                 std::span<TQVPointF> points) = 0;
    virtual void FillRegion(const IQVBrushPtr& brush, const IQVRegionPtr& region) = 0;
    virtual TQVNativeObject* GetNativeCanvas() = 0;
};

// Every result is a new object.
class IQVGraphicsFactory {
public:
    static constexpr std::string_view IID = "{E7A1F0C1-8B3D-4E5F-A201-1C2D3E4F5A0F}";
    virtual ~IQVGraphicsFactory() = default;
    virtual IQVCanvasPtr CreateCanvasFromImage(const IQVImagePtr& image) = 0;
    virtual IQVBrushPtr CreateSolidBrush(TQVColor color) = 0;
    virtual IQVBrushPtr CreateLinearGradientBrush(const TQVRectF& rect, TQVColor color1, TQVColor color2,
                                                  float angle) = 0;
    virtual IQVBrushPtr CreateLinearGradientBrush(const TQVPointF& pt1, const TQVPointF& pt2, TQVColor color1,
                                                  TQVColor color2) = 0;
    virtual IQVBrushPtr CreateHatchBrush(int32_t style, TQVColor foreColor, TQVColor backColor) = 0;
    virtual IQVBrushPtr CreateTextureBrush(const IQVImagePtr& image, TQVWrapMode wrapMode) = 0;
    virtual IQVBrushPtr CreatePathGradientBrush(const IQVPathPtr& path) = 0;
    virtual IQVPenPtr CreatePen(TQVColor color, float width) = 0;
    virtual IQVPathPtr CreatePath(TQVFillMode fillMode) = 0;
    // points and types must be of equal length (std::invalid_argument otherwise).
    virtual IQVPathPtr CreatePathFromData(std::span<const TQVPointF> points, std::span<const uint8_t> types) = 0;
    virtual IQVFontPtr CreateFont(const std::string& familyName, float emSize, int32_t style,
                                  TQVGraphicsUnit unit) = 0;
    virtual IQVFontPtr CreateFont(const std::string& familyName, float emSize, int32_t style, TQVGraphicsUnit unit,
                                  const IQVFontCollectionPtr& collection) = 0;
    virtual IQVFontFamilyPtr CreateFontFamily(const std::string& name) = 0;
    virtual IQVFontFamilyPtr CreateFontFamily(const std::string& name, const IQVFontCollectionPtr& collection) = 0;
    virtual IQVStringFormatPtr CreateStringFormat(int32_t flags) = 0;
    virtual IQVStringFormatPtr CreateGenericTypographicFormat() = 0;
    // A file that cannot be read yields an image of width and height 0.
    virtual IQVImagePtr LoadImage(const std::string& filename) = 0;
    virtual IQVImagePtr LoadImageFromStream(std::istream& stream) = 0;
    virtual IQVBitmapPtr LoadBitmap(const std::string& filename) = 0;
    // A pixelFormat of 0 means PixelFormat32bppARGB.
    virtual IQVBitmapPtr CreateBitmap(int32_t width, int32_t height, int32_t pixelFormat) = 0;
    virtual IQVMatrixPtr CreateMatrix() = 0;
    // Elements in GDI+ order: x' = m11 * x + m21 * y + dx and y' = m12 * x + m22 * y + dy. The
    // values 0, 1, -1, 0, 0, 0 send (1, 0) to (0, 1), a quarter turn clockwise on screen.
    virtual IQVMatrixPtr CreateMatrix(float m11, float m12, float m21, float m22, float dx, float dy) = 0;
    virtual IQVRegionPtr CreateRegion() = 0; // unbounded
    virtual IQVRegionPtr CreateRegionFromPath(const IQVPathPtr& path) = 0;
    virtual IQVRegionPtr CreateRegionFromRect(const TQVRectF& rect) = 0;
    virtual IQVRegionPtr CreateRegionFromRect(const TQVRect& rect) = 0;
    virtual IQVImageAttributesPtr CreateImageAttributes() = 0;
    virtual IQVCustomLineCapPtr CreateAdjustableArrowCap(float height, float width, bool isFilled) = 0;
    virtual IQVFontCollectionPtr CreatePrivateFontCollection() = 0;
    // With owns true the wrapper takes the native object over; a native object of the
    // wrong kind raises std::invalid_argument and nothing is taken.
    virtual IQVImagePtr WrapNativeImage(TQVNativeObject* nativeImage, bool ownsImage) = 0;
    // With ownsCanvas false the caller keeps the native object alive for as long as the wrapper is
    // used and destroys it afterwards. With true the caller must not delete the object after
    // success, but still owns it if the call throws. The other Wrap... methods divide ownership
    // likewise.
    virtual IQVCanvasPtr WrapNativeCanvas(TQVNativeObject* nativeCanvas, bool ownsCanvas) = 0;
    virtual IQVPenPtr WrapNativePen(TQVNativeObject* nativePen, bool ownsPen) = 0;
    virtual IQVBrushPtr WrapNativeBrush(TQVNativeObject* nativeBrush, bool ownsBrush) = 0;
    virtual IQVFontPtr WrapNativeFont(TQVNativeObject* nativeFont, bool ownsFont) = 0;
    virtual IQVStringFormatPtr WrapNativeStringFormat(TQVNativeObject* nativeFormat, bool ownsFormat) = 0;
    virtual IQVPathPtr WrapNativePath(TQVNativeObject* nativePath, bool ownsPath) = 0;
    virtual IQVMatrixPtr WrapNativeMatrix(TQVNativeObject* nativeMatrix, bool ownsMatrix) = 0;
};

namespace Internal {
// A function-local static in an inline function gives one slot, created at first use, however many
// source files include this header. The reference result lets SetGraphicsFactory assign to it.
inline IQVGraphicsFactoryPtr& InstalledGraphicsFactory()
{
    static IQVGraphicsFactoryPtr factory;
    return factory;
}
} // namespace Internal

// The program-wide factory. Callers fetch it each time instead of holding it.
// Asking before one is installed is a programming error, reported rather than
// handed back as an empty reference to crash on.
inline IQVGraphicsFactoryPtr GetGraphicsFactory()
{
    // The copy holds a reference of its own, so the factory stays alive for the caller even if
    // SetGraphicsFactory replaces it in the meantime.
    IQVGraphicsFactoryPtr f = Internal::InstalledGraphicsFactory();
    if (!f)
        throw std::logic_error("no graphics factory installed");
    return f;
}

inline bool HasGraphicsFactory() { return Internal::InstalledGraphicsFactory() != nullptr; }

// Replaces the installed factory; the previous one is released. Empty uninstalls.
inline void SetGraphicsFactory(IQVGraphicsFactoryPtr factory)
{
    // Moving hands over the parameter's reference. The old factory is destroyed here only if no
    // one else still holds a pointer to it.
    Internal::InstalledGraphicsFactory() = std::move(factory);
}

} // namespace qv
