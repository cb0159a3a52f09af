#pragma once
// The drawing interfaces over Qt: QPainter on QImage, widgets and printers.
// The class names keep the program's historical GDI+ names; the native objects
// handed out by GetNative... are the TQt... holders below.

#include "drawing/canvas.h"

#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QString>
#include <QTransform>

#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QPaintDevice;

namespace qv {

// Native objects. A canvas over a painter keeps the state that QPainter lacks
// (page unit and scale, the GDI+ mode values) beside it.
class TQtGraphics : public TQVNativeObject {
public:
    explicit TQtGraphics(QPaintDevice* device); // owns a new painter on the device
    explicit TQtGraphics(QPainter* painter);    // draws with the caller's painter
    ~TQtGraphics() override;

    QPainter* Painter = nullptr;
    QTransform Base; // the painter's transform when the canvas was made
    QTransform World;
    TQVGraphicsUnit PageUnit = TQVGraphicsUnit::qvGuDisplay;
    float PageScale = 1;
    // The GDI+ mode values as set; the smoothing mode may hold values outside the
    // enumeration (the 8x4 and 8x8 anti-alias modes, 5 and 6).
    int32_t SmoothingMode = 0;
    int32_t InterpolationMode = 0;
    int32_t PixelOffsetMode = 0;
    int32_t TextRenderingHint = 0;
    int32_t CompositingMode = 0;
    int32_t CompositingQuality = 0;
    IQVImagePtr KeepAlive; // the image drawn into, kept while the painter is active
    // States of Save, each with the painter's own saved state.
    struct TSavedState {
        uint32_t Token = 0;
        QTransform World;
        TQVGraphicsUnit PageUnit = TQVGraphicsUnit::qvGuDisplay;
        float PageScale = 1;
        int32_t Modes[6] = {};
    };
    std::vector<TSavedState> Saved;
    uint32_t NextToken = 1;

    float DpiX() const;
    float DpiY() const;
    QTransform PageTransform() const;
    void ApplyTransform(); // painter = World, then page, then Base
    void ApplyHints();

private:
    std::unique_ptr<QPainter> FOwnedPainter;
    // A window answers its resolution through its screen, dearly; it holds while the painter draws.
    mutable float FDpiX = 0, FDpiY = 0;
};

class TQtPen : public TQVNativeObject {
public:
    TQtPen(TQVColor color, float width) : Color(color), Width(width) {}
    TQVColor Color;
    float Width;
    TQVPenAlignment Alignment = TQVPenAlignment::qvPaCenter;
    TQVDashStyle DashStyle = TQVDashStyle::qvDsSolid;
    std::vector<float> DashPattern;
    int32_t StartCap = 0, EndCap = 0, DashCap = 0;
    struct Arrow {
        float Height = 0, Width = 0;
        bool Filled = true;
    };
    std::optional<Arrow> CustomStartCap, CustomEndCap;
    // The QPen for drawing under the painter's current transform: a pen thinner than
    // one device pixel draws one pixel wide, as GDI+ does.
    QPen ToQPen(const QTransform& deviceTransform) const;
};

class TQtBrush : public TQVNativeObject {
public:
    enum class Kind { Solid, Hatch, Texture, LinearGradient, PathGradient };
    TQtBrush(Kind k, QBrush b) : BrushKind(k), Brush(std::move(b)) {}
    Kind BrushKind;
    QBrush Brush;
    TQVColor BackColor = 0; // hatch brushes paint it behind the pattern
};

class TQtLineCap : public TQVNativeObject {
public:
    float Height = 0, Width = 0;
    bool Filled = true;
};

class TQtFont : public TQVNativeObject {
public:
    TQtFont(QString family, float size, int32_t style, TQVGraphicsUnit unit);
    QString Family; // as asked for; FamilyForQt() is what is installed
    float Size;
    int32_t Style;
    TQVGraphicsUnit Unit;
    // The font at an em size in world units of a canvas (dpi and page factor given).
    QFont ToQFont(float emWorld) const;
    float EmPixels(float dpi) const; // em size in device pixels at that resolution
};

class TQtFontFamily : public TQVNativeObject {
public:
    explicit TQtFontFamily(QString name) : Name(std::move(name)) {}
    QString Name;
};

class TQtStringFormat : public TQVNativeObject {
public:
    int32_t Flags = 0;
    TQVStringAlignment Alignment = TQVStringAlignment::qvSaNear;
    TQVStringAlignment LineAlignment = TQVStringAlignment::qvSaNear;
    TQVStringTrimming Trimming = TQVStringTrimming::qvStCharacter;
};

class TQtImage : public TQVNativeObject {
public:
    explicit TQtImage(QImage image, bool isBitmap = true) : Image(std::move(image)), IsBitmap(isBitmap) {}
    QImage Image;
    bool IsBitmap;
    int32_t PixelFormat() const;
};

class TQtMatrix : public TQVNativeObject {
public:
    explicit TQtMatrix(QTransform m = {}) : Matrix(m) {}
    QTransform Matrix;
};

class TQtPath : public TQVNativeObject {
public:
    explicit TQtPath(Qt::FillRule rule = Qt::OddEvenFill) { Path.setFillRule(rule); }
    QPainterPath Path;
    bool NewFigure = true; // the next Add... starts a figure instead of joining the open one
};

// Regions are paths (QRegion is integer-only); an infinite region has no path.
class TQtRegion : public TQVNativeObject {
public:
    QPainterPath Path;
    bool Infinite = true;
};

class TQtImageAttributes : public TQVNativeObject {
public:
    bool HasMatrix = false;
    TQVColorMatrix Matrix;
    std::vector<TQVColorMap> Remap;
    // The image with the remap table, then the colour matrix, applied (ARGB32).
    QImage Apply(const QImage& source) const;
};

class TQtFontCollection : public TQVNativeObject {
public:
    QStringList Families;
};

// Creates the factory and installs it program-wide (SetGraphicsFactory), with the
// SVG renderer of image loading.
void InitGraphicsFactory();
// An SVG file as a 256 x 256 bitmap, the drawing fitted keeping its aspect ratio on
// a transparent background (read by ReadPicture); none for a file that is no SVG or
// that the reader refuses.
IQVImagePtr LoadSvgFile(const std::string& filename);
// Image loading's reader (SetImageFileReader): with the Qt factory installed every
// picture, read by ReadPicture and converted to 32 bits in place, a refused one as a
// bitmap of size 0 named to the user; with another factory SVG files only.
bool ReadImageFile(const std::string& filename, IQVImagePtr& result);
IQVGraphicsFactoryPtr CreateQtGraphicsFactory();

// Canvases over a window's or printer's painter, or a paint device. They take the
// place of canvases made from a device context.
IQVCanvasPtr CreateCanvasOnPainter(QPainter& painter);
IQVCanvasPtr CreateCanvasOnDevice(QPaintDevice& device);

// Conversions at the edge to Qt code.
IQVBitmapPtr BitmapFromQImage(const QImage& image);
QImage ToQImage(const IQVImagePtr& image); // a null QImage for a foreign image

// Family names of the program's files mapped to installed fonts.
QString FamilyForQt(const QString& family);

// The reference device text is measured on: 96 dpi, whatever the screen.
QPaintDevice& MeasureDevice();

// The canvas text layout, shared by drawing, measuring and paths: lines placed in
// the layout rectangle (a zero width or height leaves that direction unbounded and
// aligns around X or Y), positions in world units.
struct TQtTextLine {
    QString Text;
    QPointF Baseline;
    qreal Width = 0;
};
struct TQtTextLayout {
    std::vector<TQtTextLine> Lines;
    QRectF Box;
    QFont Font;
};
TQtTextLayout LayoutText(const QString& text, const QFont& font, const QRectF& rect, const TQtStringFormat* format);

// Text on its baseline, for the GVX device: the top of the text is placed at
// origin.Y minus the font's ascent.
void DrawStringBaseline(QPainter& graphics, const QPointF& origin, const QString& text, const QFont& font,
                        const TQtStringFormat* format, const QBrush& brush);
void MeasureStringBaseline(QPainter& graphics, const QPointF& origin, const QString& text, const QFont& font,
                           const TQtStringFormat* format, QRectF& box);
// All four edges belong to the rectangle.
bool PtInGPRectF(const QRectF& rect, const QPointF& pt);

} // namespace qv
