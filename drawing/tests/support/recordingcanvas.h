/*
 * Replaces a graphics backend with plain in-memory objects. A factory hands out pens, brushes,
 * paths, fonts, images and canvases as shared pointers, and their state sits mostly in public
 * fields that a test can read back. Drawing on a canvas appends an entry to its call list, holding
 * the coordinates as passed plus a copy of the world transform, so where something landed is
 * worked out from the two together. Transform calls change that shared world matrix and therefore
 * matter by their order, while Save and Restore bracket such changes with a token. Native handles
 * are null throughout, so code that reaches past the interfaces finds nothing there.
 */
#pragma once
// Test fakes of the drawing interfaces, without Qt: a canvas that records every
// drawing call and a factory whose objects keep their settings, so that tests of
// anything that draws can check what was drawn, where, and with which colours.
//
//   auto factory = std::make_shared<qv::Testing::TRecordingFactory>();
//   qv::SetGraphicsFactory(factory);
//   auto cvs = factory->CreateRecordingCanvas();
//   obj.Draw(cvs);
//   EXPECT_EQ(cvs->Count("FillEllipse"), 6);

#include "drawing/canvas.h"

#include <array>
#include <map>
#include <string>
#include <vector>

namespace qv::Testing {

// Affine matrix with the prepend semantics of IQVMatrix: m11 m12 m21 m22 dx dy,
// points as row vectors (x' = x m11 + y m21 + dx).
struct TAffine {
    // Starts as the identity, and other code relies on it: assigning {} to a TAffine gives the
    // identity, not six zeros. Elements 4 and 5 are the offsets; y' = x m12 + y m22 + dy.
    std::array<float, 6> M = {1, 0, 0, 1, 0, 0};
    TQVPointF Map(TQVPointF p) const;
    // The new operation acts on points before everything already in M. Translate by (10, 0), then
    // prepend a scaling by 2: the point (1, 1) is first scaled to (2, 2) and then moved to (12,
    // 2). The opposite order gives (22, 2).
    void Prepend(const TAffine& op); // M = op * M
    bool Invert();
    // The outer braces build the TAffine and the inner ones its array. This works only while
    // TAffine is an aggregate, so giving it a constructor would break these two helpers.
    static TAffine Translation(float dx, float dy) { return {{1, 0, 0, 1, dx, dy}}; }
    static TAffine Scaling(float sx, float sy) { return {{sx, 0, 0, sy, 0, 0}}; }
    static TAffine Rotation(float degrees);
};

// The setters shown inline only assign a field, and the fields are public, so a test can check
// settings that the pen interface has no getter for, such as the dash style or the caps.
class TFakePen : public IQVPen {
public:
    TFakePen(TQVColor c, float w) : Color(c), Width(w) {}
    TQVColor GetColor() override { return Color; }
    void SetColor(TQVColor value) override { Color = value; }
    float GetWidth() override { return Width; }
    void SetWidth(float value) override { Width = value; }
    void SetAlignment(TQVPenAlignment value) override { Alignment = value; }
    void SetDashStyle(TQVDashStyle value) override { DashStyle = value; }
    // A span only borrows the caller's numbers, which is why DashPattern is a vector with storage
    // of its own.
    void SetDashPattern(std::span<const float> pattern) override;
    void SetStartCap(int32_t c) override { StartCap = c; }
    void SetEndCap(int32_t c) override { EndCap = c; }
    // Sets the three caps together; it is the one setter here that takes a dash cap.
    void SetLineCap(int32_t s, int32_t e, int32_t d) override { StartCap = s; EndCap = e; DashCap = d; }
    void SetCustomEndCap(const IQVCustomLineCapPtr& cap) override;
    void SetCustomStartCap(const IQVCustomLineCapPtr& cap) override;
    // Copies every field through the copy constructor, so changing the original afterwards does
    // not reach the clone. A class derived from TFakePen would need its own Clone, or the copy
    // would be cut down to a TFakePen.
    IQVPenPtr Clone() override { return std::make_shared<TFakePen>(*this); }
    TQVNativeObject* GetNativePen() override { return nullptr; }

    TQVColor Color;
    float Width;
    TQVPenAlignment Alignment = TQVPenAlignment::qvPaCenter;
    TQVDashStyle DashStyle = TQVDashStyle::qvDsSolid;
    std::vector<float> DashPattern;
    int32_t StartCap = 0, EndCap = 0, DashCap = 0;
    // Only the presence of a custom cap can be checked on a pen, since there is no field for the
    // cap object itself.
    bool HasCustomStartCap = false, HasCustomEndCap = false;
};

// Solid when Kind is "solid"; "hatch", "gradient", "texture", "pathgradient" otherwise.
class TFakeBrush : public IQVBrush {
public:
    TFakeBrush(std::string kind, TQVColor c) : Kind(std::move(kind)), Color(c) {}
    // Answers 0 for a brush that is not solid, even when Color holds something else. To check the
    // colour of a hatch or gradient brush, read the Color field instead.
    TQVColor GetColor() override { return Kind == "solid" ? Color : 0; }
    void SetColor(TQVColor value) override;
    TQVNativeObject* GetNativeBrush() override { return nullptr; }

    std::string Kind;
    TQVColor Color;
    // Not a constructor argument, so it has to be assigned after the brush is built; 0 is also
    // what brushes of the other kinds keep.
    int32_t HatchStyle = 0;
};

// Has no constructor parameters: whoever creates the cap assigns the size and the filled flag
// afterwards.
class TFakeCap : public IQVCustomLineCap {
public:
    TQVNativeObject* GetNativeCap() override { return nullptr; }
    float Height = 0, Width = 0;
    bool Filled = false;
};

// Keeps points and path types like a real path; curves are flattened to polygons,
// so bounds and hit tests are close to, not exactly, the real ones.
class TFakePath : public IQVPath {
public:
    explicit TFakePath(TQVFillMode mode = TQVFillMode::qvFmAlternate) : FillMode(mode) {}
    void Reset() override { Points.clear(); Types.clear(); Ops.clear(); }
    // Only raises a flag. No point is stored here, so a StartFigure with nothing added after it
    // leaves Points and Types as they were.
    void StartFigure() override { NewFigure = true; }
    void CloseFigure() override;
    void CloseAllFigures() override;
    void AddLine(float x1, float y1, float x2, float y2) override;
    void AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void AddLines(std::span<const TQVPointF> points) override;
    void AddArc(float x, float y, float w, float h, float start, float sweep) override;
    void AddArc(int32_t x, int32_t y, int32_t w, int32_t h, float start, float sweep) override;
    void AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) override;
    void AddCurve(std::span<const TQVPointF> points) override;
    void AddCurve(std::span<const TQVPointF> points, float tension) override;
    void AddEllipse(float x, float y, float w, float h) override;
    void AddEllipse(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void AddRectangle(const TQVRect& rect) override;
    void AddRectangle(const TQVRectF& rect) override;
    void AddPolygon(std::span<const TQVPointF> points) override;
    void AddPie(float x, float y, float w, float h, float start, float sweep) override;
    void AddPie(int32_t x, int32_t y, int32_t w, int32_t h, float start, float sweep) override;
    void AddString(const std::string& s, const IQVFontFamilyPtr& family, int32_t style, float emSize,
                   const TQVPointF& origin, const IQVStringFormatPtr& format) override;
    void AddString(const std::string& s, const IQVFontFamilyPtr& family, int32_t style, float emSize,
                   const TQVRectF& layoutRect, const IQVStringFormatPtr& format) override;
    void AddPath(const IQVPathPtr& path, bool connect) override;
    void Transform(const IQVMatrixPtr& matrix) override;
    // Curves are already stored as polygon points, so there is nothing to convert, and the entry
    // in Ops is the only trace of the call.
    void Flatten() override { Ops.push_back("Flatten"); }
    void Flatten(const IQVMatrixPtr& matrix, float flatness) override;
    // The pen's width ends up in WidenedBy as a half: a pen 6 wide gives 3. A second Widen
    // replaces that value and does not add to it.
    void Widen(const IQVPenPtr& pen) override;
    TQVRectF GetBounds() override;
    bool IsVisible(float x, float y) override;
    // The casts select the float overload. Without them the call would resolve to this same
    // integer method and recurse without end.
    bool IsVisible(int32_t x, int32_t y) override { return IsVisible(float(x), float(y)); }
    // An empty path answers a default point, which a caller cannot tell from a real point of the
    // same value; check GetPointCount first when that matters.
    TQVPointF GetLastPoint() override { return Points.empty() ? TQVPointF{} : Points.back(); }
    // Counts the stored polygon points, so for a path with curves the number depends on how finely
    // they were flattened and should not be compared with that of a real path.
    int32_t GetPointCount() override { return int32_t(Points.size()); }
    // Whole-number points cannot carry fractions; GetPathPointsF returns the stored coordinates
    // unconverted.
    std::vector<TQVPoint> GetPathPoints() override;
    std::vector<TQVPointF> GetPathPointsF() override { return Points; }
    std::vector<uint8_t> GetPathTypes() override { return Types; }
    void SetFillMode(TQVFillMode mode) override { FillMode = mode; }
    TQVFillMode GetFillMode() override { return FillMode; }
    TQVNativeObject* GetNativePath() override { return nullptr; }
    // Copies the private NewFigure flag along with the points, so adding to the clone carries on
    // from the same figure state as adding to the original would.
    IQVPathPtr Clone() override { return std::make_shared<TFakePath>(*this); }

    std::vector<TQVPointF> Points;
    // Each byte belongs to the point at the same index, so code that adds or removes points has to
    // change both vectors together.
    std::vector<uint8_t> Types;
    std::vector<std::string> Ops; // one entry per Add.../Transform/Widen call, by name
    TQVFillMode FillMode;
    float WidenedBy = 0; // half the pen width of the last Widen; hit tests grow by it

private:
    // Takes a run of points with two separate choices: whether the figure ends closed, and whether
    // the run continues from the points before it.
    void addFigurePoints(std::span<const TQVPointF> pts, bool close, bool joinPrevious);
    // Starts true so that the first points added open a figure without an explicit StartFigure.
    bool NewFigure = true;
};

// Size is expressed in Unit and is not necessarily in pixels, so two fonts with equal Size can
// differ in real size. Compare PixelSize when the units may differ.
class TFakeFont : public IQVFont {
public:
    TFakeFont(std::string family, float size, int32_t style, TQVGraphicsUnit unit)
        : Family(std::move(family)), Size(size), Style(style), Unit(unit) {}
    float GetSize() override { return Size; }
    int32_t GetStyle() override { return Style; }
    TQVGraphicsUnit GetUnit() override { return Unit; }
    // A font of 20 pixels is 23 high. The dpi matters for sizes given in physical units such as
    // points.
    float GetHeight(float dpi) override; // 1.15 x the size in pixels
    IQVFontPtr Clone() override { return std::make_shared<TFakeFont>(*this); }
    TQVNativeObject* GetNativeFont() override { return nullptr; }
    // For example, 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels. The default matches the
    // default dpi of a recording canvas; for a canvas with another dpi, pass that value.
    float PixelSize(float dpi = 96) const;

    std::string Family;
    float Size;
    int32_t Style;
    TQVGraphicsUnit Unit;
};

class TFakeFontFamily : public IQVFontFamily {
public:
    explicit TFakeFontFamily(std::string name) : Name(std::move(name)) {}
    std::string GetName() override { return Name; }
    // Every style counts as available, so code that looks for a substitute when a style is missing
    // does not take that branch with this fake.
    bool IsStyleAvailable(int32_t) override { return true; }
    TQVNativeObject* GetNativeFamily() override { return nullptr; }
    std::string Name;
};

class TFakeStringFormat : public IQVStringFormat {
public:
    explicit TFakeStringFormat(int32_t flags = 0) : Flags(flags) {}
    void SetAlignment(TQVStringAlignment v) override { Alignment = v; }
    void SetLineAlignment(TQVStringAlignment v) override { LineAlignment = v; }
    void SetTrimming(TQVStringTrimming v) override { Trimming = v; }
    void SetFormatFlags(int32_t v) override { Flags = v; }
    TQVStringAlignment GetAlignment() override { return Alignment; }
    TQVStringAlignment GetLineAlignment() override { return LineAlignment; }
    int32_t GetFormatFlags() override { return Flags; }
    IQVStringFormatPtr Clone() override { return std::make_shared<TFakeStringFormat>(*this); }
    TQVNativeObject* GetNativeFormat() override { return nullptr; }

    int32_t Flags;
    TQVStringAlignment Alignment = TQVStringAlignment::qvSaNear;
    TQVStringAlignment LineAlignment = TQVStringAlignment::qvSaNear;
    // No method of this class returns the trimming, so a test has to read the field.
    TQVStringTrimming Trimming = TQVStringTrimming::qvStCharacter;
};

class TFakeMatrix : public IQVMatrix {
public:
    TFakeMatrix() = default;
    explicit TFakeMatrix(TAffine a) : A(a) {}
    void Reset() override { A = {}; }
    // This and the next two calls prepend, so the call made last is the one applied to a point
    // first.
    void Translate(float dx, float dy) override { A.Prepend(TAffine::Translation(dx, dy)); }
    void Scale(float sx, float sy) override { A.Prepend(TAffine::Scaling(sx, sy)); }
    void Rotate(float angle) override { A.Prepend(TAffine::Rotation(angle)); }
    // Has the effect of Translate(c), Rotate(angle), Translate(-c) in that order, which leaves c
    // where it is. Turning by 180 degrees about (10, 10) takes (12, 10) to (8, 10).
    void RotateAt(float angle, const TQVPointF& c) override;
    void Multiply(const IQVMatrixPtr& matrix) override;
    // The interface returns nothing, so the bool of TAffine::Invert is dropped here; IsInvertible
    // is the way to ask beforehand.
    void Invert() override { A.Invert(); }
    // Overwrites the caller's points in place, so keep a copy if the untransformed values are
    // still needed.
    void TransformPoints(std::span<TQVPointF> points) override;
    TQVPointF TransformPoint(const TQVPointF& pt) override { return A.Map(pt); }
    bool IsInvertible() override;
    // Compares the six floats exactly, with no tolerance. Rotations that add up to a full turn can
    // leave tiny remainders and make this answer false.
    bool IsIdentity() override { return A.M == TAffine{}.M; }
    float OffsetX() override { return A.M[4]; }
    float OffsetY() override { return A.M[5]; }
    IQVMatrixPtr Clone() override { return std::make_shared<TFakeMatrix>(A); }
    TQVNativeObject* GetNativeMatrix() override { return nullptr; }
    TAffine A;
};

// A bitmap with real pixels (all images of the fake are bitmaps). Its canvas records
// calls but does not paint; Clear and FillRectangle without transform do fill pixels.
class TFakeBitmap : public IQVBitmap, public std::enable_shared_from_this<TFakeBitmap> {
public:
    // Create bitmaps with std::make_shared: shared_from_this throws std::bad_weak_ptr on an object
    // that no shared_ptr owns.
    TFakeBitmap(int32_t w, int32_t h, int32_t pixelFormat = PixelFormat32bppARGB);
    // Width is signed, so a negative one would come back as a huge number. Zero is a legal size
    // and marks an image that could not be loaded.
    uint32_t GetWidth() override { return uint32_t(Width); }
    uint32_t GetHeight() override { return uint32_t(Height); }
    float GetHorizontalResolution() override { return 96; }
    float GetVerticalResolution() override { return 96; }
    int32_t GetPixelFormat() override { return PixelFormat; }
    // Copies the pixels and also the Saves list, so a clone starts with the saves made before it.
    // The ownership link behind shared_from_this is not copied; the clone gets its own from
    // make_shared.
    IQVImagePtr Clone() override { return std::make_shared<TFakeBitmap>(*this); }
    TQVNativeObject* GetNativeImage() override { return nullptr; }
    bool SaveToStream(std::ostream& stream, TQVImageFormat format, int32_t quality) override;
    bool SaveToFile(const std::string& filename, TQVImageFormat format, int32_t quality) override;
    TQVColor GetPixel(int32_t x, int32_t y) override;
    void SetPixel(int32_t x, int32_t y, TQVColor color) override;
    IQVCanvasPtr GetGraphics() override;

    int32_t Width, Height, PixelFormat;
    // Holds TQVColor values whatever PixelFormat says. Width and Height are public, but assigning
    // to them does not resize this vector.
    std::vector<TQVColor> Pixels;
    std::vector<std::string> Saves; // "png 90", "jpeg 90" ...
};

// One optional rectangle is the only shape this region can hold, so one made from a path, or
// turned by a rotation, can only be approximated.
class TFakeRegion : public IQVRegion {
public:
    TFakeRegion() = default; // unbounded
    explicit TFakeRegion(TQVRectF r) : Bounded(true), Rect(r) {}
    // Casts to reach the float overload; uncast arguments would call this method again.
    bool IsVisible(int32_t x, int32_t y) override { return IsVisible(float(x), float(y)); }
    bool IsVisible(float x, float y) override;
    bool IsVisible(const TQVRect& r) override;
    bool IsVisible(const TQVRectF& r) override;
    void Transform(const IQVMatrixPtr& matrix) override;
    TQVRectF GetBounds(const IQVCanvasPtr& canvas) override;
    IQVRegionPtr Clone() override { return std::make_shared<TFakeRegion>(*this); }
    TQVNativeObject* GetNativeRegion() override { return nullptr; }
    // While this is false the region has no limits and Rect means nothing, so check it before
    // reading Rect.
    bool Bounded = false;
    TQVRectF Rect;
};

class TFakeImageAttributes : public IQVImageAttributes {
public:
    void SetColorMatrix(const TQVColorMatrix& m) override { Matrix = m; HasMatrix = true; }
    // Leaves the old numbers in Matrix, so look at HasMatrix before comparing Matrix.
    void ClearColorMatrix() override { HasMatrix = false; }
    void SetRemapTable(std::span<const TQVColorMap> map) override;
    IQVImageAttributesPtr Clone() override { return std::make_shared<TFakeImageAttributes>(*this); }
    TQVNativeObject* GetNativeAttributes() override { return nullptr; }
    bool HasMatrix = false;
    TQVColorMatrix Matrix;
    std::vector<TQVColorMap> Remap;
};

class TFakeFontCollection : public IQVFontCollection {
public:
    // Adding "fonts/Demo.ttf" makes a family named "Demo"; the name comes from the file name, not
    // from the font's own data.
    bool AddFontFile(const std::string& filename) override;
    int32_t GetFamilyCount() override { return int32_t(Families.size()); }
    IQVFontFamilyPtr GetFamily(int32_t index) override;
    TQVNativeObject* GetNativeCollection() override { return nullptr; }
    std::vector<std::string> Families; // one per added file: the file's stem
};

// One recorded drawing call.
struct TCanvasCall {
    std::string Op;             // operation name: "DrawLine", "FillRectangle", "DrawString" ...
    // For DrawImage with a source part this puts the destination in elements 0 to 3 and the source
    // X, Y, width and height in 4 to 7. The values are as passed, before the world transform.
    std::vector<float> Args;    // its numbers in parameter order (rectangles as X, Y, Width, Height)
    std::string Text;           // the text of DrawString and MeasureString
    TQVColor Color = 0;         // colour of the pen or brush used
    float PenWidth = 0;         // width of the pen used
    TQVDashStyle DashStyle = TQVDashStyle::qvDsSolid;
    std::string FontFamily;     // font of DrawString
    float FontSize = 0;
    TQVStringAlignment Alignment = TQVStringAlignment::qvSaNear; // of the format, when one was given
    TQVStringAlignment LineAlignment = TQVStringAlignment::qvSaNear;
    // Distinguishes a format with near alignment from no format at all, since both leave the two
    // alignment fields at qvSaNear.
    bool HasFormat = false;
    // A copy, so later transform calls leave it alone. After TranslateTransform(10, 20), a line
    // starting at (0, 0) still has 0, 0 in Args, while elements 4 and 5 here are 10 and 20, which
    // puts the start at (10, 20) on the device.
    std::array<float, 6> Transform = {1, 0, 0, 1, 0, 0}; // world transform at the call
    // Shares the image instead of cloning it: the record keeps it alive, but pixels changed after
    // the call show up here too.
    IQVImagePtr Image;          // image of DrawImage
    IQVImageAttributesPtr Attributes; // attributes of DrawImage, when given
    // Cloned because drawing code often resets and refills one path object; a shared pointer would
    // show the last contents in every record.
    IQVPathPtr Path;            // a clone of the path of DrawPath and FillPath
};

class TRecordingCanvas : public IQVCanvas {
public:
    explicit TRecordingCanvas(float dpi = 96) : DpiX(dpi), DpiY(dpi) {}

    // Helpers for tests.
    int Count(const std::string& op) const;
    // Returns copies in call order, so the result stays usable while further drawing makes Calls
    // grow. It is empty when nothing matches.
    std::vector<TCanvasCall> Find(const std::string& op) const;
    std::vector<std::string> Texts() const; // texts of DrawString calls in order
    // Uses the world matrix as it is now, which may differ from the one in force at an earlier
    // call. For a recorded call, map through its own Transform. Page unit and page scale play no
    // part.
    TQVPointF WorldToDevice(TQVPointF p) const { return World.Map(p); }

    // Hands out a token that Restore needs back, so nested drawing code can each return to its own
    // state.
    uint32_t Save() override;
    void Restore(uint32_t state) override;
    void TranslateTransform(float dx, float dy) override { World.Prepend(TAffine::Translation(dx, dy)); }
    void ScaleTransform(float sx, float sy) override { World.Prepend(TAffine::Scaling(sx, sy)); }
    void RotateTransform(float angle) override { World.Prepend(TAffine::Rotation(angle)); }
    void MultiplyTransform(const IQVMatrixPtr& matrix) override;
    void ResetTransform() override { World = {}; }
    // Replaces the world matrix, whereas MultiplyTransform combines the given one with it.
    void SetTransform(const IQVMatrixPtr& matrix) override;
    // Gives the caller a separate matrix. Changing it has no effect on the canvas until it is
    // passed to SetTransform.
    IQVMatrixPtr GetTransform() override { return std::make_shared<TFakeMatrix>(World); }
    void SetSmoothingMode(TQVSmoothingMode mode) override;
    TQVSmoothingMode GetSmoothingMode() override { return Smoothing; }
    // This hint and the four modes below have no getter here, so tests read the fields TextHint,
    // Interpolation, Compositing, CompositingQuality and PixelOffset.
    void SetTextRenderingHint(TQVTextRenderingHint hint) override { TextHint = hint; }
    void SetInterpolationMode(TQVInterpolationMode mode) override { Interpolation = mode; }
    void SetCompositingMode(TQVCompositingMode mode) override { Compositing = mode; }
    void SetCompositingQuality(TQVCompositingQuality q) override { CompositingQuality = q; }
    void SetPixelOffsetMode(TQVPixelOffsetMode mode) override { PixelOffset = mode; }
    float GetDpiX() override { return DpiX; }
    float GetDpiY() override { return DpiY; }
    void Clear(TQVColor color) override;
    void DrawLine(const IQVPenPtr& pen, float x1, float y1, float x2, float y2) override;
    void DrawLine(const IQVPenPtr& pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2) override;
    void DrawLines(const IQVPenPtr& pen, std::span<const TQVPointF> points) override;
    void DrawRectangle(const IQVPenPtr& pen, int32_t x, int32_t y, int32_t w, int32_t h) override;
    void DrawRectangle(const IQVPenPtr& pen, float x, float y, float w, float h) override;
    void DrawRectangle(const IQVPenPtr& pen, const TQVRect& r) override;
    void FillRectangle(const IQVBrushPtr& brush, int32_t x, int32_t y, int32_t w, int32_t h) override;
    void FillRectangle(const IQVBrushPtr& brush, float x, float y, float w, float h) override;
    void FillRectangle(const IQVBrushPtr& brush, const TQVRect& r) override;
    void FillRectangle(const IQVBrushPtr& brush, const TQVRectF& r) override;
    void DrawEllipse(const IQVPenPtr& pen, int32_t x, int32_t y, int32_t w, int32_t h) override;
    void DrawEllipse(const IQVPenPtr& pen, float x, float y, float w, float h) override;
    void DrawEllipse(const IQVPenPtr& pen, const TQVRect& r) override;
    void FillEllipse(const IQVBrushPtr& brush, int32_t x, int32_t y, int32_t w, int32_t h) override;
    void FillEllipse(const IQVBrushPtr& brush, float x, float y, float w, float h) override;
    void FillEllipse(const IQVBrushPtr& brush, const TQVRect& r) override;
    void FillEllipse(const IQVBrushPtr& brush, const TQVRectF& r) override;
    void DrawPath(const IQVPenPtr& pen, const IQVPathPtr& path) override;
    void FillPath(const IQVBrushPtr& brush, const IQVPathPtr& path) override;
    void DrawPolygon(const IQVPenPtr& pen, std::span<const TQVPointF> points) override;
    void FillPolygon(const IQVBrushPtr& brush, std::span<const TQVPointF> points, TQVFillMode mode) override;
    void DrawArc(const IQVPenPtr& pen, float x, float y, float w, float h, float s, float sw) override;
    void DrawArc(const IQVPenPtr& pen, int32_t x, int32_t y, int32_t w, int32_t h, float s, float sw) override;
    void DrawBezier(const IQVPenPtr& pen, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                    float y4) override;
    void DrawCurve(const IQVPenPtr& pen, std::span<const TQVPointF> points) override;
    void DrawCurve(const IQVPenPtr& pen, std::span<const TQVPointF> points, float tension) override;
    void FillPie(const IQVBrushPtr& brush, int32_t x, int32_t y, int32_t w, int32_t h, float s, float sw) override;
    void FillPie(const IQVBrushPtr& brush, float x, float y, float w, float h, float s, float sw) override;
    void DrawImage(const IQVImagePtr& image, int32_t x, int32_t y) override;
    void DrawImage(const IQVImagePtr& image, float x, float y) override;
    void DrawImage(const IQVImagePtr& image, const TQVRect& r) override;
    void DrawImage(const IQVImagePtr& image, const TQVRectF& r) override;
    void DrawImage(const IQVImagePtr& image, int32_t x, int32_t y, int32_t w, int32_t h) override;
    void DrawImage(const IQVImagePtr& image, float x, float y, float w, float h) override;
    void DrawImage(const IQVImagePtr& image, const TQVRect& dest, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                   TQVGraphicsUnit unit) override;
    void DrawImage(const IQVImagePtr& image, const TQVRect& dest, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                   TQVGraphicsUnit unit, const IQVImageAttributesPtr& attrs) override;
    void DrawImage(const IQVImagePtr& image, const TQVRectF& dest, float sx, float sy, float sw, float sh,
                   TQVGraphicsUnit unit, const IQVImageAttributesPtr& attrs) override;
    void DrawString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                    const IQVBrushPtr& brush) override;
    void DrawString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                    const IQVStringFormatPtr& format, const IQVBrushPtr& brush) override;
    // A layout rectangle gives four numbers where an origin gives two, so a test reading Args must
    // know which overload the code used.
    void DrawString(const std::string& s, const IQVFontPtr& font, const TQVRectF& layoutRect,
                    const IQVStringFormatPtr& format, const IQVBrushPtr& brush) override;
    // Every character is half the font's pixel size wide; the box is one line high.
    TQVRectF MeasureString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                           const IQVStringFormatPtr& format) override;
    // Four characters in a font of 20 pixels come to 4 * 10 = 40 wide, so expected layouts can be
    // worked out by hand without real font metrics.
    TQVRectF MeasureString(const std::string& s, const IQVFontPtr& font, const TQVRectF& layoutRect,
                           const IQVStringFormatPtr& format) override;
    void SetClip(const TQVRectF& r) override;
    void SetClip(const TQVRect& r) override;
    void SetClip(const IQVRegionPtr& region) override;
    void SetClip(const IQVPathPtr& path) override;
    void IntersectClip(const TQVRectF& r) override;
    void IntersectClip(const IQVRegionPtr& region) override;
    void ExcludeClip(const TQVRectF& r) override;
    void ResetClip() override;
    // Page unit and scale are only stored here. World stays unchanged, and so do results of
    // WorldToDevice.
    void SetPageUnit(TQVGraphicsUnit unit) override { PageUnit = unit; }
    TQVGraphicsUnit GetPageUnit() override { return PageUnit; }
    void SetPageScale(float scale) override { PageScale = scale; }
    float GetPageScale() override { return PageScale; }
    // The destination space comes before the source space, and the points are overwritten in
    // place.
    void TransformPoints(TQVCoordinateSpace dest, TQVCoordinateSpace src, std::span<TQVPointF> points) override;
    void FillRegion(const IQVBrushPtr& brush, const IQVRegionPtr& region) override;
    TQVNativeObject* GetNativeCanvas() override { return nullptr; }

    // Public, so a test can clear it between two steps and count only what the second one draws.
    std::vector<TCanvasCall> Calls;
    TAffine World;
    float DpiX, DpiY;
    TQVSmoothingMode Smoothing = TQVSmoothingMode::qvSmDefault;
    TQVTextRenderingHint TextHint = TQVTextRenderingHint::qvTrSystemDefault;
    TQVInterpolationMode Interpolation = TQVInterpolationMode::qvImDefault;
    TQVCompositingMode Compositing = TQVCompositingMode::qvCmSourceOver;
    TQVCompositingQuality CompositingQuality = TQVCompositingQuality::qvCqDefault;
    TQVPixelOffsetMode PixelOffset = TQVPixelOffsetMode::qvPoDefault;
    TQVGraphicsUnit PageUnit = TQVGraphicsUnit::qvGuDisplay;
    float PageScale = 1;
    // Null for a canvas without a bitmap, so test it before touching pixels. Being a raw pointer,
    // it does not keep the bitmap alive; the bitmap has to outlive any use of it through the
    // canvas.
    TFakeBitmap* Target = nullptr; // the bitmap this canvas was made for, not owned

private:
    // Returns the new entry so that the caller can fill in further fields. Do this before
    // recording again, because a growing vector may move its elements. The braces take floats, so
    // integer overloads must cast their arguments: int32_t to float is a narrowing conversion
    // there.
    TCanvasCall& record(const std::string& op, std::initializer_list<float> args);
    TCanvasCall& record(const std::string& op, const IQVPenPtr& pen, std::initializer_list<float> args);
    TCanvasCall& record(const std::string& op, const IQVBrushPtr& brush, std::initializer_list<float> args);
    TCanvasCall& recordImage(const std::string& op, const IQVImagePtr& image, std::initializer_list<float> args);
    TCanvasCall& recordString(const std::string& op, const std::string& s, const IQVFontPtr& font,
                              const IQVStringFormatPtr& format, std::initializer_list<float> args);
    // Pairs a token from Save with the world matrix to go back to. Quality modes and page settings
    // have no place in an entry.
    std::vector<std::pair<uint32_t, TAffine>> FSaved;
    // Counting starts at 1, so the first token differs from a zero-initialised state variable.
    uint32_t FNextToken = 1;
};

class TRecordingFactory : public IQVGraphicsFactory {
public:
    // A canvas not tied to a bitmap, for drawing tests.
    std::shared_ptr<TRecordingCanvas> CreateRecordingCanvas(float dpi = 96);
    // LoadImage and LoadBitmap of this name answer a bitmap of that size; any other
    // name answers a 0 x 0 image, as an unreadable file does.
    void RegisterImage(const std::string& filename, int32_t width, int32_t height);

    IQVCanvasPtr CreateCanvasFromImage(const IQVImagePtr& image) override;
    IQVBrushPtr CreateSolidBrush(TQVColor color) override;
    // TFakeBrush has a single Color field, so the two colours of a gradient or hatch cannot both
    // be read back from the brush.
    IQVBrushPtr CreateLinearGradientBrush(const TQVRectF& rect, TQVColor c1, TQVColor c2, float angle) override;
    IQVBrushPtr CreateLinearGradientBrush(const TQVPointF& p1, const TQVPointF& p2, TQVColor c1,
                                          TQVColor c2) override;
    IQVBrushPtr CreateHatchBrush(int32_t style, TQVColor fore, TQVColor back) override;
    IQVBrushPtr CreateTextureBrush(const IQVImagePtr& image, TQVWrapMode mode) override;
    IQVBrushPtr CreatePathGradientBrush(const IQVPathPtr& path) override;
    IQVPenPtr CreatePen(TQVColor color, float width) override;
    IQVPathPtr CreatePath(TQVFillMode mode) override;
    // Points and types belong together index by index, so both spans should have the same length.
    IQVPathPtr CreatePathFromData(std::span<const TQVPointF> points, std::span<const uint8_t> types) override;
    IQVFontPtr CreateFont(const std::string& family, float emSize, int32_t style, TQVGraphicsUnit unit) override;
    IQVFontPtr CreateFont(const std::string& family, float emSize, int32_t style, TQVGraphicsUnit unit,
                          const IQVFontCollectionPtr& collection) override;
    IQVFontFamilyPtr CreateFontFamily(const std::string& name) override;
    IQVFontFamilyPtr CreateFontFamily(const std::string& name, const IQVFontCollectionPtr& collection) override;
    IQVStringFormatPtr CreateStringFormat(int32_t flags) override;
    IQVStringFormatPtr CreateGenericTypographicFormat() override;
    // An unknown name is not an error: the caller gets an image whose width and height are 0,
    // which lets tests cover the branch for a missing picture.
    IQVImagePtr LoadImage(const std::string& filename) override;
    IQVImagePtr LoadImageFromStream(std::istream& stream) override;
    IQVBitmapPtr LoadBitmap(const std::string& filename) override;
    IQVBitmapPtr CreateBitmap(int32_t width, int32_t height, int32_t pixelFormat) override;
    IQVMatrixPtr CreateMatrix() override;
    IQVMatrixPtr CreateMatrix(float m11, float m12, float m21, float m22, float dx, float dy) override;
    IQVRegionPtr CreateRegion() override;
    IQVRegionPtr CreateRegionFromPath(const IQVPathPtr& path) override;
    IQVRegionPtr CreateRegionFromRect(const TQVRectF& rect) override;
    IQVRegionPtr CreateRegionFromRect(const TQVRect& rect) override;
    IQVImageAttributesPtr CreateImageAttributes() override;
    IQVCustomLineCapPtr CreateAdjustableArrowCap(float height, float width, bool isFilled) override;
    IQVFontCollectionPtr CreatePrivateFontCollection() override;
    // The fake has no native objects: every WrapNative... raises std::invalid_argument.
    IQVImagePtr WrapNativeImage(TQVNativeObject*, bool) override;
    IQVCanvasPtr WrapNativeCanvas(TQVNativeObject*, bool) override;
    IQVPenPtr WrapNativePen(TQVNativeObject*, bool) override;
    IQVBrushPtr WrapNativeBrush(TQVNativeObject*, bool) override;
    IQVFontPtr WrapNativeFont(TQVNativeObject*, bool) override;
    IQVStringFormatPtr WrapNativeStringFormat(TQVNativeObject*, bool) override;
    IQVPathPtr WrapNativePath(TQVNativeObject*, bool) override;
    IQVMatrixPtr WrapNativeMatrix(TQVNativeObject*, bool) override;

    // Weak pointers leave the lifetime to the code under test. Once it lets go of a canvas, lock()
    // gives null and the recorded calls are gone, so hold a shared_ptr to inspect them later.
    std::vector<std::weak_ptr<TRecordingCanvas>> Canvases; // every canvas made, in order
    // Width and height by file name. Keys are compared as plain strings, so "a.png" and "./a.png"
    // are different entries.
    std::map<std::string, std::pair<int32_t, int32_t>> Images;
};

} // namespace qv::Testing
