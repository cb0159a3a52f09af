/*
 * Records drawing instead of rendering it: calls on the canvas become entries holding the
 * operation name, the arguments, the world matrix in force and details of the pen, brush, font or
 * image, which tests look up afterwards. The factory makes the simple objects those calls take,
 * keeps the canvases it creates and serves bitmaps whose names and sizes were registered first.
 * Paths, matrices and regions do real but simplified geometry. Drawing reaches pixels only on a
 * canvas with a target bitmap, through Clear and through rectangle fills under an identity
 * transform. Required objects that are missing raise std::invalid_argument.
 */
#include "recordingcanvas.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <stdexcept>

namespace qv::Testing {

namespace {

constexpr float kPi = 3.14159265358979323846f;

// Hands the pointer back so that the check can sit inside an expression, as in required(path,
// "path")->GetBounds(). The name goes into the message: "pen must not be empty".
template <class T>
std::shared_ptr<T> required(const std::shared_ptr<T>& p, const char* what)
{
    if (!p)
        throw std::invalid_argument(std::string(what) + " must not be empty");
    return p;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). The two-byte letter C3 A9
// counts once, because A9 & C0 is 80. The text widths of paths and of MeasureString rest on this
// count.
size_t codePoints(const std::string& s)
{
    return size_t(std::count_if(s.begin(), s.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// Points on an ellipse arc, GDI+ angles (degrees, clockwise from the x axis).
std::vector<TQVPointF> arcPoints(float x, float y, float w, float h, float start, float sweep)
{
    // Steps of at most 15 degrees plus the end point: a sweep of 90 gives 7 points, 360 gives 25.
    // The minimum of 2 keeps the divisor steps - 1 from being zero when the sweep is 0, and fabs
    // admits negative sweeps.
    const int steps = std::max(2, int(std::ceil(std::fabs(sweep) / 15.f)) + 1);
    std::vector<TQVPointF> pts;
    const float cx = x + w / 2, cy = y + h / 2;
    for (int i = 0; i < steps; ++i) {
        // The first point lies at start and the last at start + sweep, both included. As y grows
        // downwards, angle 0 is the rightmost point and 90 the lowest.
        const float a = (start + sweep * float(i) / float(steps - 1)) * kPi / 180.f;
        pts.push_back({cx + w / 2 * std::cos(a), cy + h / 2 * std::sin(a)});
    }
    return pts;
}

} // namespace

// --- TAffine

TQVPointF TAffine::Map(TQVPointF p) const
{
    // The point is a row vector and M holds two rows of the linear part followed by the offset.
    // With {2, 0, 0, 2, 100, 0} the point (1,1) goes to (102,2).
    return {p.X * M[0] + p.Y * M[2] + M[4], p.X * M[1] + p.Y * M[3] + M[5]};
}

// Sets M to op times M, so that points pass through op first and through the old matrix
// afterwards. Prepending a scale of 2 to a translation by (100,0) gives {2, 0, 0, 2, 100, 0}: the
// offset is not scaled.
void TAffine::Prepend(const TAffine& op)
{
    const auto& a = op.M;
    const auto b = M;
    M = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
         a[2] * b[1] + a[3] * b[3], a[4] * b[0] + a[5] * b[2] + b[4], a[4] * b[1] + a[5] * b[3] + b[5]};
}

// Inverts in place. A determinant of exactly 0 gives false and leaves the matrix as it was. {2, 0,
// 0, 2, 100, 0} becomes {0.5, 0, 0, 0.5, -50, 0}.
bool TAffine::Invert()
{
    const float det = M[0] * M[3] - M[1] * M[2];
    if (det == 0)
        return false;
    // The old values are still read while M is overwritten entry by entry, hence the copy.
    const auto m = M;
    M[0] = m[3] / det;
    M[1] = -m[1] / det;
    M[2] = -m[2] / det;
    M[3] = m[0] / det;
    // The offsets combine the old offset with the already inverted linear part, so these two lines
    // must follow the four above.
    M[4] = -(m[4] * M[0] + m[5] * M[2]);
    M[5] = -(m[4] * M[1] + m[5] * M[3]);
    return true;
}

// At 90 degrees c is 0 and s is 1, so (1,0) maps to (0,1): clockwise on a screen whose y axis
// points down.
TAffine TAffine::Rotation(float degrees)
{
    const float r = degrees * kPi / 180.f;
    const float c = std::cos(r), s = std::sin(r);
    return {{c, s, -s, c, 0, 0}};
}

// --- objects

void TFakePen::SetDashPattern(std::span<const float> pattern)
{
    // An empty pattern changes nothing, not even the dash style; any other pattern also switches
    // the style to custom.
    if (pattern.empty())
        return;
    DashPattern.assign(pattern.begin(), pattern.end());
    DashStyle = TQVDashStyle::qvDsCustom;
}

// The cap object is not kept, only the fact that one was set, so later changes to the cap leave no
// trace on the pen.
void TFakePen::SetCustomEndCap(const IQVCustomLineCapPtr& cap)
{
    required(cap, "cap");
    HasCustomEndCap = true;
    EndCap = LineCap::Custom;
}

void TFakePen::SetCustomStartCap(const IQVCustomLineCapPtr& cap)
{
    required(cap, "cap");
    HasCustomStartCap = true;
    StartCap = LineCap::Custom;
}

// Kind is the text the factory passed when it made the brush; hatch, gradient and texture brushes
// throw here.
void TFakeBrush::SetColor(TQVColor value)
{
    if (Kind != "solid")
        throw std::logic_error("SetColor only supported on solid brushes");
    Color = value;
}

// Appends points and their types side by side. The first point starts a figure only if one is due
// or the path is empty; otherwise it is a Line point, which joins it to the last point. Two
// AddLine calls in a row therefore give Start, Line, Line, Line: one figure of three segments.
// joinPrevious suppresses the start altogether.
void TFakePath::addFigurePoints(std::span<const TQVPointF> pts, bool close, bool joinPrevious)
{
    if (pts.empty())
        return;
    for (size_t i = 0; i < pts.size(); ++i) {
        const bool start = i == 0 && (NewFigure || Points.empty()) && !joinPrevious;
        Points.push_back(pts[i]);
        Types.push_back(start ? PathPointType::Start : PathPointType::Line);
    }
    NewFigure = false;
    if (close) {
        // Closing is a flag on the last point and adds no point; whatever is added next begins a
        // new figure.
        Types.back() |= PathPointType::CloseSubpath;
        NewFigure = true;
    }
}

// On an empty path only the new-figure mark is set. Closing twice is harmless, as the flag is
// merely set again.
void TFakePath::CloseFigure()
{
    if (!Types.empty())
        Types.back() |= PathPointType::CloseSubpath;
    NewFigure = true;
}

void TFakePath::CloseAllFigures()
{
    // A point ends its figure when it is the last one or when the next point is a Start.
    for (size_t i = 0; i < Types.size(); ++i)
        if (i + 1 == Types.size() || (Types[i + 1] & PathPointType::TypeMask) == PathPointType::Start)
            Types[i] |= PathPointType::CloseSubpath;
    NewFigure = true;
}

void TFakePath::AddLine(float x1, float y1, float x2, float y2)
{
    Ops.push_back("AddLine");
    const TQVPointF pts[] = {{x1, y1}, {x2, y2}};
    addFigurePoints(pts, false, false);
}

void TFakePath::AddLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    AddLine(float(x1), float(y1), float(x2), float(y2));
}

void TFakePath::AddLines(std::span<const TQVPointF> points)
{
    if (points.empty())
        return;
    Ops.push_back("AddLines");
    addFigurePoints(points, false, false);
}

// The arc carries on an open figure: its first point is joined to the current point by a straight
// line.
void TFakePath::AddArc(float x, float y, float w, float h, float start, float sweep)
{
    Ops.push_back("AddArc");
    addFigurePoints(arcPoints(x, y, w, h, start, sweep), false, false);
}

void TFakePath::AddArc(int32_t x, int32_t y, int32_t w, int32_t h, float start, float sweep)
{
    AddArc(float(x), float(y), float(w), float(h), start, sweep);
}

// The two control points are stored as ordinary Line points, so bounds and hit tests follow the
// polygon through all four points rather than the curve.
void TFakePath::AddBezier(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4)
{
    Ops.push_back("AddBezier");
    const TQVPointF pts[] = {{x1, y1}, {x2, y2}, {x3, y3}, {x4, y4}};
    addFigurePoints(pts, false, false);
}

void TFakePath::AddCurve(std::span<const TQVPointF> points)
{
    AddCurve(points, 0.5f);
}

// The tension is ignored, and the points are joined by straight lines.
void TFakePath::AddCurve(std::span<const TQVPointF> points, float)
{
    if (points.empty())
        return;
    Ops.push_back("AddCurve");
    addFigurePoints(points, false, false);
}

// Asking for a new figure first keeps the ellipse from being joined to a figure left open before
// it. It is held as a closed polygon of 25 points.
void TFakePath::AddEllipse(float x, float y, float w, float h)
{
    Ops.push_back("AddEllipse");
    NewFigure = true;
    addFigurePoints(arcPoints(x, y, w, h, 0, 360), true, false);
}

void TFakePath::AddEllipse(int32_t x, int32_t y, int32_t w, int32_t h)
{
    AddEllipse(float(x), float(y), float(w), float(h));
}

void TFakePath::AddRectangle(const TQVRect& r)
{
    AddRectangle(TQVRectF::Create(float(r.X), float(r.Y), float(r.Width), float(r.Height)));
}

// A closed figure of its own, with the corners running clockwise on screen from the top left.
void TFakePath::AddRectangle(const TQVRectF& r)
{
    Ops.push_back("AddRectangle");
    NewFigure = true;
    const TQVPointF pts[] = {{r.X, r.Y}, {r.X + r.Width, r.Y}, {r.X + r.Width, r.Y + r.Height}, {r.X, r.Y + r.Height}};
    addFigurePoints(pts, true, false);
}

void TFakePath::AddPolygon(std::span<const TQVPointF> points)
{
    if (points.empty())
        return;
    Ops.push_back("AddPolygon");
    NewFigure = true;
    addFigurePoints(points, true, false);
}

void TFakePath::AddPie(float x, float y, float w, float h, float start, float sweep)
{
    Ops.push_back("AddPie");
    NewFigure = true;
    auto pts = arcPoints(x, y, w, h, start, sweep);
    // With the centre in front of the arc points, the first segment is one radius and the closing
    // edge the other.
    pts.insert(pts.begin(), TQVPointF{x + w / 2, y + h / 2});
    addFigurePoints(pts, true, false);
}

void TFakePath::AddPie(int32_t x, int32_t y, int32_t w, int32_t h, float start, float sweep)
{
    AddPie(float(x), float(y), float(w), float(h), start, sweep);
}

// Text becomes a single box, half of emSize wide for each code point and emSize high: "abc" at 10
// gives 15 x 10. Style and format have no influence.
void TFakePath::AddString(const std::string& s, const IQVFontFamilyPtr& family, int32_t, float emSize,
                          const TQVPointF& origin, const IQVStringFormatPtr&)
{
    required(family, "family");
    Ops.push_back("AddString");
    AddRectangle(TQVRectF::Create(origin.X, origin.Y, emSize / 2 * float(codePoints(s)), emSize));
    // AddRectangle has logged itself as well; removing that entry leaves just "AddString" in Ops.
    Ops.pop_back();
}

// As above, but the box is no wider than the layout rectangle. Text that does not fit is not
// wrapped onto further lines.
void TFakePath::AddString(const std::string& s, const IQVFontFamilyPtr& family, int32_t, float emSize,
                          const TQVRectF& r, const IQVStringFormatPtr&)
{
    required(family, "family");
    Ops.push_back("AddString");
    AddRectangle(TQVRectF::Create(r.X, r.Y, std::min(r.Width, emSize / 2 * float(codePoints(s))), emSize));
    Ops.pop_back();
}

void TFakePath::AddPath(const IQVPathPtr& path, bool connect)
{
    required(path, "path");
    Ops.push_back("AddPath");
    const auto pts = path->GetPathPointsF();
    const auto types = path->GetPathTypes();
    for (size_t i = 0; i < pts.size(); ++i) {
        uint8_t t = types[i];
        // Connecting turns the Start of the appended path into a Line, but only if there is an
        // open figure to continue; after a closed one the Start stays.
        if (i == 0 && connect && !Points.empty() && !NewFigure)
            t = PathPointType::Line;
        Points.push_back(pts[i]);
        Types.push_back(t);
    }
    // An appended path that ends open can be continued by the next AddLine; one that ends closed
    // makes the next call start a figure.
    NewFigure = !Types.empty() && (Types.back() & PathPointType::CloseSubpath);
}

void TFakePath::Transform(const IQVMatrixPtr& matrix)
{
    required(matrix, "matrix");
    Ops.push_back("Transform");
    matrix->TransformPoints(Points);
}

// Here the matrix may be missing, unlike in Transform. The flatness is ignored because curves are
// already held as straight segments.
void TFakePath::Flatten(const IQVMatrixPtr& matrix, float)
{
    Ops.push_back("Flatten");
    if (matrix)
        matrix->TransformPoints(Points);
}

// The outline is not computed. Only half the pen width is kept, for GetBounds and IsVisible to add
// as a reach around the points. A second call replaces the first reach.
void TFakePath::Widen(const IQVPenPtr& pen)
{
    required(pen, "pen");
    Ops.push_back("Widen");
    WidenedBy = pen->GetWidth() / 2;
}

// The box around all points, curve control points included, grown by the widening on each side. A
// line from (0,0) to (100,0) widened by a pen of 5 gives (-2.5, -2.5, 105, 5). An empty path gives
// a default rectangle.
TQVRectF TFakePath::GetBounds()
{
    if (Points.empty())
        return {};
    float l = Points[0].X, t = Points[0].Y, r = l, b = t;
    for (const auto& p : Points) {
        l = std::min(l, p.X);
        r = std::max(r, p.X);
        t = std::min(t, p.Y);
        b = std::max(b, p.Y);
    }
    return TQVRectF::Create(l - WidenedBy, t - WidenedBy, r - l + 2 * WidenedBy, b - t + 2 * WidenedBy);
}

bool TFakePath::IsVisible(float x, float y)
{
    // Even-odd over every figure, taken as closed.
    bool inside = false;
    size_t start = 0;
    for (size_t i = 0; i < Points.size(); ++i) {
        // Points start to i form one complete figure once i is the last point or a Start follows.
        // The inside flag runs on across figures, so a point within two nested rectangles counts
        // as outside.
        const bool last = i + 1 == Points.size() || (Types[i + 1] & PathPointType::TypeMask) == PathPointType::Start;
        if (!last)
            continue;
        // b trails a by one and begins at the figure's last point, so the first edge tested is the
        // closing one.
        for (size_t a = start, b = i; a <= i; b = a, ++a) {
            const auto& p = Points[a];
            const auto& q = Points[b];
            // Counts the edges crossed by a ray from the point towards larger x. The two ends must
            // lie on different sides of y, which also skips horizontal edges and so prevents a
            // division by zero. For (5,5) in a 10 x 10 square at the origin only the right edge is
            // crossed, so it is inside; for (15,5) neither side is.
            if ((p.Y > y) != (q.Y > y) && x < (q.X - p.X) * (y - p.Y) / (q.Y - p.Y) + p.X)
                inside = !inside;
        }
        start = i + 1;
    }
    if (inside || WidenedBy <= 0)
        return inside;
    // A widened path is hit near any of its segments.
    for (size_t i = 1; i < Points.size(); ++i) {
        // No line runs from the end of one figure to the Start of the next.
        if ((Types[i] & PathPointType::TypeMask) == PathPointType::Start)
            continue;
        const auto& a = Points[i - 1];
        const auto& b = Points[i];
        const float dx = b.X - a.X, dy = b.Y - a.Y;
        const float len2 = dx * dx + dy * dy;
        // t places the nearest point on the segment, 0 at a and 1 at b; the clamp below keeps it
        // between the ends. A segment of length 0 uses a itself instead of dividing by zero. For
        // (50,2) on a line from (0,0) to (100,0), t is 0.5 and the distance 2.
        float t = len2 > 0 ? ((x - a.X) * dx + (y - a.Y) * dy) / len2 : 0;
        t = std::clamp(t, 0.f, 1.f);
        const float ex = a.X + t * dx - x, ey = a.Y + t * dy - y;
        // Squares are compared to spare the root: with a reach of 2.5, distance 2 gives 4 <= 6.25,
        // a hit, and distance 3 gives 9, a miss.
        if (ex * ex + ey * ey <= WidenedBy * WidenedBy)
            return true;
    }
    return false;
}

std::vector<TQVPoint> TFakePath::GetPathPoints()
{
    std::vector<TQVPoint> r;
    // lround takes halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
    for (const auto& p : Points)
        r.push_back({int32_t(std::lround(p.X)), int32_t(std::lround(p.Y))});
    return r;
}

// Converts through inches: 72 points, 25.4 millimetres or 300 document units to the inch, so 12
// points at 96 dpi are 16 pixels. The remaining units are taken as pixels, whatever the dpi.
float TFakeFont::PixelSize(float dpi) const
{
    switch (Unit) {
    case TQVGraphicsUnit::qvGuPoint: return Size * dpi / 72;
    case TQVGraphicsUnit::qvGuInch: return Size * dpi;
    case TQVGraphicsUnit::qvGuMillimeter: return Size * dpi / 25.4f;
    case TQVGraphicsUnit::qvGuDocument: return Size * dpi / 300;
    default: return Size;
    }
}

float TFakeFont::GetHeight(float dpi)
{
    // A dpi of 0 or less counts as 96. MeasureString divides by the same 1.15 to get the pixel
    // size back, so both places must change together.
    return PixelSize(dpi > 0 ? dpi : 96) * 1.15f;
}

// Prepend applies its argument first, so the pieces combine to: move c to the origin, rotate, move
// back. For 90 degrees about (10,10), (20,10) goes to (10,0), (0,10) and finally (10,20). The
// whole is then prepended to the existing matrix.
void TFakeMatrix::RotateAt(float angle, const TQVPointF& c)
{
    TAffine op = TAffine::Translation(-c.X, -c.Y);
    TAffine r = TAffine::Rotation(angle);
    r.Prepend(op);
    TAffine back = TAffine::Translation(c.X, c.Y);
    back.Prepend(r);
    A.Prepend(back);
}

void TFakeMatrix::Multiply(const IQVMatrixPtr& matrix)
{
    required(matrix, "matrix");
    auto m = matrix->Clone();
    // The coefficients are recovered through the interface, so this needs no knowledge of the
    // matrix's class: the image of the origin is the offset, and the images of (1,0) and (0,1)
    // minus that offset are the two rows.
    const TQVPointF o = m->TransformPoint({0, 0});
    const TQVPointF ex = m->TransformPoint({1, 0});
    const TQVPointF ey = m->TransformPoint({0, 1});
    A.Prepend(TAffine{{ex.X - o.X, ex.Y - o.Y, ey.X - o.X, ey.Y - o.Y, o.X, o.Y}});
}

void TFakeMatrix::TransformPoints(std::span<TQVPointF> points)
{
    for (auto& p : points)
        p = A.Map(p);
}

// The same determinant test that decides whether TAffine::Invert succeeds.
bool TFakeMatrix::IsInvertible()
{
    return A.M[0] * A.M[3] - A.M[1] * A.M[2] != 0;
}

// Negative sizes become 0 and a pixel format of 0 means 32-bit ARGB. The pixels start as 0, fully
// transparent.
TFakeBitmap::TFakeBitmap(int32_t w, int32_t h, int32_t pixelFormat)
    : Width(std::max(0, w)), Height(std::max(0, h)), PixelFormat(pixelFormat ? pixelFormat : PixelFormat32bppARGB),
      Pixels(size_t(Width) * size_t(Height), 0)
{
}

bool TFakeBitmap::SaveToStream(std::ostream& stream, TQVImageFormat format, int32_t quality)
{
    static const char* names[] = {"bmp", "jpeg", "png", "gif", "tiff"};
    const int f = int(format);
    // Checked before names[f] is read and before the save is logged, so Saves lists no refused
    // format or empty bitmap. The table must stay in the order of TQVImageFormat.
    if (f < 0 || f > 4 || Width == 0 || Height == 0)
        return false;
    Saves.push_back(std::string(names[f]) + " " + std::to_string(quality));
    // A self-describing dump, not a real encoding: the fake has no encoders.
    stream << "QVFAKE " << names[f] << ' ' << Width << ' ' << Height << '\n';
    stream.write(reinterpret_cast<const char*>(Pixels.data()), std::streamsize(Pixels.size() * sizeof(TQVColor)));
    return bool(stream);
}

// A file that cannot be opened gives false without an entry in Saves. Binary mode keeps pixel
// bytes that look like line ends from being translated.
bool TFakeBitmap::SaveToFile(const std::string& filename, TQVImageFormat format, int32_t quality)
{
    std::ofstream out(filename, std::ios::binary);
    return out && SaveToStream(out, format, quality);
}

// Rows follow each other without padding, so (1,2) in a bitmap 4 wide is element 9. Outside the
// bitmap the answer is 0, which looks the same as a transparent pixel; SetPixel ignores such
// positions.
TQVColor TFakeBitmap::GetPixel(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= Width || y >= Height)
        return 0;
    return Pixels[size_t(y) * size_t(Width) + size_t(x)];
}

void TFakeBitmap::SetPixel(int32_t x, int32_t y, TQVColor color)
{
    if (x >= 0 && y >= 0 && x < Width && y < Height)
        Pixels[size_t(y) * size_t(Width) + size_t(x)] = color;
}

IQVCanvasPtr TFakeBitmap::GetGraphics()
{
    auto c = std::make_shared<TRecordingCanvas>();
    // A plain pointer to this bitmap, which must therefore outlive the drawing done on the canvas.
    c->Target = this;
    return c;
}

// An unbounded region contains every point. A bounded one includes its left and top edges but not
// its right and bottom ones.
bool TFakeRegion::IsVisible(float x, float y)
{
    return !Bounded || (Rect.X <= x && x < Rect.Right() && Rect.Y <= y && y < Rect.Bottom());
}

bool TFakeRegion::IsVisible(const TQVRect& r)
{
    return IsVisible(TQVRectF::Create(float(r.X), float(r.Y), float(r.Width), float(r.Height)));
}

// True for any overlap, not just full containment. Rectangles that merely touch along an edge do
// not overlap, because the comparisons are strict.
bool TFakeRegion::IsVisible(const TQVRectF& r)
{
    return !Bounded || (r.X < Rect.Right() && Rect.X < r.Right() && r.Y < Rect.Bottom() && Rect.Y < r.Bottom());
}

// A region can hold only one upright rectangle, so the result is the box around the four moved
// corners: a 10 x 10 square turned by 45 degrees grows to about 14.14 x 14.14. An unbounded region
// stays unbounded.
void TFakeRegion::Transform(const IQVMatrixPtr& matrix)
{
    required(matrix, "matrix");
    if (!Bounded)
        return;
    TQVPointF pts[] = {{Rect.X, Rect.Y}, {Rect.Right(), Rect.Y}, {Rect.X, Rect.Bottom()}, {Rect.Right(), Rect.Bottom()}};
    matrix->TransformPoints(pts);
    float l = pts[0].X, t = pts[0].Y, r = l, b = t;
    for (const auto& p : pts) {
        l = std::min(l, p.X);
        r = std::max(r, p.X);
        t = std::min(t, p.Y);
        b = std::max(b, p.Y);
    }
    Rect = TQVRectF::Create(l, t, r - l, b - t);
}

TQVRectF TFakeRegion::GetBounds(const IQVCanvasPtr&)
{
    if (Bounded)
        return Rect;
    const float big = 4194304.f; // the conventional extent of an unbounded region
    return TQVRectF::Create(-big, -big, 2 * big, 2 * big);
}

void TFakeImageAttributes::SetRemapTable(std::span<const TQVColorMap> map)
{
    // An empty map leaves an earlier table in place instead of clearing it.
    if (!map.empty())
        Remap.assign(map.begin(), map.end());
}

// The file is opened only to see that it can be read; the family name comes from the file name, so
// "/fonts/Abc.ttf" adds "Abc".
bool TFakeFontCollection::AddFontFile(const std::string& filename)
{
    std::ifstream in(filename, std::ios::binary);
    if (!in)
        return false;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name. Without a dot the next line keeps the whole stem.
    std::string stem = filename.substr(filename.find_last_of('/') + 1);
    stem = stem.substr(0, stem.find_last_of('.'));
    Families.push_back(stem);
    return true;
}

IQVFontFamilyPtr TFakeFontCollection::GetFamily(int32_t index)
{
    if (index < 0 || index >= GetFamilyCount())
        return nullptr;
    return std::make_shared<TFakeFontFamily>(Families[size_t(index)]);
}

// --- canvas

int TRecordingCanvas::Count(const std::string& op) const
{
    // The overloads of an operation share one name, so counting "DrawLine" covers both the int and
    // the float form.
    return int(std::count_if(Calls.begin(), Calls.end(), [&](const TCanvasCall& c) { return c.Op == op; }));
}

std::vector<TCanvasCall> TRecordingCanvas::Find(const std::string& op) const
{
    std::vector<TCanvasCall> r;
    std::copy_if(Calls.begin(), Calls.end(), std::back_inserter(r), [&](const TCanvasCall& c) { return c.Op == op; });
    return r;
}

std::vector<std::string> TRecordingCanvas::Texts() const
{
    std::vector<std::string> r;
    for (const auto& c : Calls)
        if (c.Op == "DrawString")
            r.push_back(c.Text);
    return r;
}

// The matrix is copied at the time of the call, so later transforms do not alter the entry.
// Arguments stay in world coordinates, untransformed. Callers fill in the remaining fields through
// the returned reference before anything else is recorded.
TCanvasCall& TRecordingCanvas::record(const std::string& op, std::initializer_list<float> args)
{
    TCanvasCall c;
    c.Op = op;
    c.Args.assign(args.begin(), args.end());
    c.Transform = World.M;
    Calls.push_back(std::move(c));
    return Calls.back();
}

TCanvasCall& TRecordingCanvas::record(const std::string& op, const IQVPenPtr& pen, std::initializer_list<float> args)
{
    // Checked before the entry is added, so a call that throws leaves nothing in Calls.
    required(pen, "pen");
    auto& c = record(op, args);
    c.Color = pen->GetColor();
    c.PenWidth = pen->GetWidth();
    // The interface is not asked for the dash style; a pen of another class leaves the entry's
    // default.
    if (auto* fp = dynamic_cast<TFakePen*>(pen.get()))
        c.DashStyle = fp->DashStyle;
    return c;
}

TCanvasCall& TRecordingCanvas::record(const std::string& op, const IQVBrushPtr& brush,
                                      std::initializer_list<float> args)
{
    required(brush, "brush");
    auto& c = record(op, args);
    c.Color = brush->GetColor();
    return c;
}

TCanvasCall& TRecordingCanvas::recordImage(const std::string& op, const IQVImagePtr& image,
                                           std::initializer_list<float> args)
{
    required(image, "image");
    auto& c = record(op, args);
    // The entry refers to the image itself rather than a snapshot, so a test can compare pointers
    // to see which picture was drawn.
    c.Image = image;
    return c;
}

// The format may be missing, and HasFormat tells a missing one from one with default alignments.
// The brush is left to DrawString, which checks it before coming here and adds the colour
// afterwards.
TCanvasCall& TRecordingCanvas::recordString(const std::string& op, const std::string& s, const IQVFontPtr& font,
                                            const IQVStringFormatPtr& format, std::initializer_list<float> args)
{
    required(font, "font");
    auto& c = record(op, args);
    c.Text = s;
    c.FontSize = font->GetSize();
    if (auto* ff = dynamic_cast<TFakeFont*>(font.get()))
        c.FontFamily = ff->Family;
    if (format) {
        c.HasFormat = true;
        c.Alignment = format->GetAlignment();
        c.LineAlignment = format->GetLineAlignment();
    }
    return c;
}

// Only the world transform is saved; the smoothing mode is not part of the state.
uint32_t TRecordingCanvas::Save()
{
    FSaved.emplace_back(FNextToken, World);
    return FNextToken++;
}

void TRecordingCanvas::Restore(uint32_t state)
{
    auto it = std::find_if(FSaved.begin(), FSaved.end(), [&](const auto& e) { return e.first == state; });
    if (it == FSaved.end())
        return;
    World = it->second;
    // Drops the restored state and all saved after it. If a and then b were saved, restoring a
    // makes b unknown, and restoring an unknown token does nothing.
    FSaved.erase(it, FSaved.end());
}

// Starts from the current matrix and prepends the given one, which therefore acts on points first.
void TRecordingCanvas::MultiplyTransform(const IQVMatrixPtr& matrix)
{
    TFakeMatrix m(World);
    m.Multiply(required(matrix, "matrix"));
    World = m.A;
}

// Starts from the identity, so that the given matrix replaces the current one instead of adding to
// it.
void TRecordingCanvas::SetTransform(const IQVMatrixPtr& matrix)
{
    TFakeMatrix m;
    m.Multiply(required(matrix, "matrix"));
    World = m.A;
}

void TRecordingCanvas::SetSmoothingMode(TQVSmoothingMode mode)
{
    // Values cast from outside the enumeration's range are ignored and the previous mode stays.
    if (int(mode) >= 0 && int(mode) <= int(TQVSmoothingMode::qvSmAntiAlias))
        Smoothing = mode;
}

void TRecordingCanvas::Clear(TQVColor color)
{
    record("Clear", {}).Color = color;
    // The whole bitmap is filled, whatever the transform or the recorded clips.
    if (Target)
        std::fill(Target->Pixels.begin(), Target->Pixels.end(), color);
}

void TRecordingCanvas::DrawLine(const IQVPenPtr& pen, float x1, float y1, float x2, float y2)
{
    record("DrawLine", pen, {x1, y1, x2, y2});
}

void TRecordingCanvas::DrawLine(const IQVPenPtr& pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    record("DrawLine", pen, {float(x1), float(y1), float(x2), float(y2)});
}

void TRecordingCanvas::DrawLines(const IQVPenPtr& pen, std::span<const TQVPointF> points)
{
    // Tested before the pen, so an empty array passes silently even without a pen.
    if (points.empty())
        return;
    auto& c = record("DrawLines", pen, {});
    // Points are laid out flat as x, y pairs: three points make six arguments.
    for (const auto& p : points)
        c.Args.insert(c.Args.end(), {p.X, p.Y});
}

void TRecordingCanvas::DrawRectangle(const IQVPenPtr& pen, int32_t x, int32_t y, int32_t w, int32_t h)
{
    record("DrawRectangle", pen, {float(x), float(y), float(w), float(h)});
}

void TRecordingCanvas::DrawRectangle(const IQVPenPtr& pen, float x, float y, float w, float h)
{
    record("DrawRectangle", pen, {x, y, w, h});
}

void TRecordingCanvas::DrawRectangle(const IQVPenPtr& pen, const TQVRect& r)
{
    DrawRectangle(pen, r.X, r.Y, r.Width, r.Height);
}

void TRecordingCanvas::FillRectangle(const IQVBrushPtr& brush, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Goes through the float form because only that one paints the target's pixels.
    FillRectangle(brush, float(x), float(y), float(w), float(h));
}

void TRecordingCanvas::FillRectangle(const IQVBrushPtr& brush, float x, float y, float w, float h)
{
    auto& c = record("FillRectangle", brush, {x, y, w, h});
    // Pixels are painted only under the identity transform; otherwise the call is just recorded.
    if (Target && World.M == TAffine{}.M) {
        // Edges are rounded to whole pixels and cut to the bitmap, with the right and bottom ones
        // left out: x 1 and width 2 paint columns 1 and 2.
        const int x0 = std::max(0, int(std::lround(x))), y0 = std::max(0, int(std::lround(y)));
        const int x1 = std::min(Target->Width, int(std::lround(x + w)));
        const int y1 = std::min(Target->Height, int(std::lround(y + h)));
        for (int yy = y0; yy < y1; ++yy)
            for (int xx = x0; xx < x1; ++xx)
                Target->SetPixel(xx, yy, c.Color);
    }
}

void TRecordingCanvas::FillRectangle(const IQVBrushPtr& brush, const TQVRect& r)
{
    FillRectangle(brush, float(r.X), float(r.Y), float(r.Width), float(r.Height));
}

void TRecordingCanvas::FillRectangle(const IQVBrushPtr& brush, const TQVRectF& r)
{
    FillRectangle(brush, r.X, r.Y, r.Width, r.Height);
}

void TRecordingCanvas::DrawEllipse(const IQVPenPtr& pen, int32_t x, int32_t y, int32_t w, int32_t h)
{
    record("DrawEllipse", pen, {float(x), float(y), float(w), float(h)});
}

void TRecordingCanvas::DrawEllipse(const IQVPenPtr& pen, float x, float y, float w, float h)
{
    record("DrawEllipse", pen, {x, y, w, h});
}

void TRecordingCanvas::DrawEllipse(const IQVPenPtr& pen, const TQVRect& r)
{
    DrawEllipse(pen, r.X, r.Y, r.Width, r.Height);
}

void TRecordingCanvas::FillEllipse(const IQVBrushPtr& brush, int32_t x, int32_t y, int32_t w, int32_t h)
{
    record("FillEllipse", brush, {float(x), float(y), float(w), float(h)});
}

void TRecordingCanvas::FillEllipse(const IQVBrushPtr& brush, float x, float y, float w, float h)
{
    record("FillEllipse", brush, {x, y, w, h});
}

void TRecordingCanvas::FillEllipse(const IQVBrushPtr& brush, const TQVRect& r)
{
    FillEllipse(brush, r.X, r.Y, r.Width, r.Height);
}

void TRecordingCanvas::FillEllipse(const IQVBrushPtr& brush, const TQVRectF& r)
{
    FillEllipse(brush, r.X, r.Y, r.Width, r.Height);
}

void TRecordingCanvas::DrawPath(const IQVPenPtr& pen, const IQVPathPtr& path)
{
    required(path, "path");
    const auto b = path->GetBounds();
    // The arguments are the path's bounds, for quick checks. The entry gets a clone, so the caller
    // may go on changing its path.
    record("DrawPath", pen, {b.X, b.Y, b.Width, b.Height}).Path = path->Clone();
}

void TRecordingCanvas::FillPath(const IQVBrushPtr& brush, const IQVPathPtr& path)
{
    required(path, "path");
    const auto b = path->GetBounds();
    record("FillPath", brush, {b.X, b.Y, b.Width, b.Height}).Path = path->Clone();
}

void TRecordingCanvas::DrawPolygon(const IQVPenPtr& pen, std::span<const TQVPointF> points)
{
    if (points.empty())
        return;
    auto& c = record("DrawPolygon", pen, {});
    for (const auto& p : points)
        c.Args.insert(c.Args.end(), {p.X, p.Y});
}

// The fill mode is not recorded.
void TRecordingCanvas::FillPolygon(const IQVBrushPtr& brush, std::span<const TQVPointF> points, TQVFillMode)
{
    if (points.empty())
        return;
    auto& c = record("FillPolygon", brush, {});
    for (const auto& p : points)
        c.Args.insert(c.Args.end(), {p.X, p.Y});
}

void TRecordingCanvas::DrawArc(const IQVPenPtr& pen, float x, float y, float w, float h, float s, float sw)
{
    record("DrawArc", pen, {x, y, w, h, s, sw});
}

void TRecordingCanvas::DrawArc(const IQVPenPtr& pen, int32_t x, int32_t y, int32_t w, int32_t h, float s, float sw)
{
    record("DrawArc", pen, {float(x), float(y), float(w), float(h), s, sw});
}

void TRecordingCanvas::DrawBezier(const IQVPenPtr& pen, float x1, float y1, float x2, float y2, float x3, float y3,
                                  float x4, float y4)
{
    record("DrawBezier", pen, {x1, y1, x2, y2, x3, y3, x4, y4});
}

void TRecordingCanvas::DrawCurve(const IQVPenPtr& pen, std::span<const TQVPointF> points)
{
    DrawCurve(pen, points, 0.5f);
}

void TRecordingCanvas::DrawCurve(const IQVPenPtr& pen, std::span<const TQVPointF> points, float tension)
{
    if (points.empty())
        return;
    // The tension comes first, so the points begin at Args[1], unlike in DrawLines and
    // DrawPolygon.
    auto& c = record("DrawCurve", pen, {tension});
    for (const auto& p : points)
        c.Args.insert(c.Args.end(), {p.X, p.Y});
}

void TRecordingCanvas::FillPie(const IQVBrushPtr& brush, int32_t x, int32_t y, int32_t w, int32_t h, float s, float sw)
{
    record("FillPie", brush, {float(x), float(y), float(w), float(h), s, sw});
}

void TRecordingCanvas::FillPie(const IQVBrushPtr& brush, float x, float y, float w, float h, float s, float sw)
{
    record("FillPie", brush, {x, y, w, h, s, sw});
}

void TRecordingCanvas::DrawImage(const IQVImagePtr& image, int32_t x, int32_t y)
{
    DrawImage(image, float(x), float(y));
}

void TRecordingCanvas::DrawImage(const IQVImagePtr& image, float x, float y)
{
    // Needed ahead of the check in recordImage, because the size is read from the image while the
    // arguments are built.
    required(image, "image");
    recordImage("DrawImage", image, {x, y, float(image->GetWidth()), float(image->GetHeight())});
}

void TRecordingCanvas::DrawImage(const IQVImagePtr& image, const TQVRect& r)
{
    recordImage("DrawImage", image, {float(r.X), float(r.Y), float(r.Width), float(r.Height)});
}

void TRecordingCanvas::DrawImage(const IQVImagePtr& image, const TQVRectF& r)
{
    recordImage("DrawImage", image, {r.X, r.Y, r.Width, r.Height});
}

void TRecordingCanvas::DrawImage(const IQVImagePtr& image, int32_t x, int32_t y, int32_t w, int32_t h)
{
    recordImage("DrawImage", image, {float(x), float(y), float(w), float(h)});
}

void TRecordingCanvas::DrawImage(const IQVImagePtr& image, float x, float y, float w, float h)
{
    recordImage("DrawImage", image, {x, y, w, h});
}

void TRecordingCanvas::DrawImage(const IQVImagePtr& image, const TQVRect& d, int32_t sx, int32_t sy, int32_t sw,
                                 int32_t sh, TQVGraphicsUnit unit)
{
    DrawImage(image, d, sx, sy, sw, sh, unit, nullptr);
}

// Eight arguments, the destination rectangle and then the source rectangle; the unit is dropped.
// The overload without attributes comes here too and leaves them empty.
void TRecordingCanvas::DrawImage(const IQVImagePtr& image, const TQVRect& d, int32_t sx, int32_t sy, int32_t sw,
                                 int32_t sh, TQVGraphicsUnit, const IQVImageAttributesPtr& attrs)
{
    recordImage("DrawImage", image,
                {float(d.X), float(d.Y), float(d.Width), float(d.Height), float(sx), float(sy), float(sw), float(sh)})
        .Attributes = attrs;
}

void TRecordingCanvas::DrawImage(const IQVImagePtr& image, const TQVRectF& d, float sx, float sy, float sw, float sh,
                                 TQVGraphicsUnit, const IQVImageAttributesPtr& attrs)
{
    recordImage("DrawImage", image, {d.X, d.Y, d.Width, d.Height, sx, sy, sw, sh}).Attributes = attrs;
}

void TRecordingCanvas::DrawString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                                  const IQVBrushPtr& brush)
{
    // A null format is passed on, so the entry's HasFormat is not set.
    DrawString(s, font, origin, nullptr, brush);
}

void TRecordingCanvas::DrawString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                                  const IQVStringFormatPtr& format, const IQVBrushPtr& brush)
{
    required(brush, "brush");
    recordString("DrawString", s, font, format, {origin.X, origin.Y}).Color = brush->GetColor();
}

void TRecordingCanvas::DrawString(const std::string& s, const IQVFontPtr& font, const TQVRectF& r,
                                  const IQVStringFormatPtr& format, const IQVBrushPtr& brush)
{
    required(brush, "brush");
    // Four arguments mark text laid out in a rectangle; text drawn at a point has two.
    recordString("DrawString", s, font, format, {r.X, r.Y, r.Width, r.Height}).Color = brush->GetColor();
}

// Uses the text model of the path's AddString: half the pixel size per code point, with one line's
// height. "abc" in a 20 pixel font measures 30 x 23. The format is ignored, and measuring is not
// recorded.
TQVRectF TRecordingCanvas::MeasureString(const std::string& s, const IQVFontPtr& font, const TQVPointF& origin,
                                         const IQVStringFormatPtr&)
{
    required(font, "font");
    const float px = font->GetHeight(DpiY) / 1.15f;
    return TQVRectF::Create(origin.X, origin.Y, px / 2 * float(codePoints(s)), font->GetHeight(DpiY));
}

TQVRectF TRecordingCanvas::MeasureString(const std::string& s, const IQVFontPtr& font, const TQVRectF& r,
                                         const IQVStringFormatPtr& format)
{
    TQVRectF m = MeasureString(s, font, TQVPointF{r.X, r.Y}, format);
    // A width of 0 or less means no limit. The height stays that of one line, since nothing is
    // wrapped.
    if (r.Width > 0)
        m.Width = std::min(m.Width, r.Width);
    return m;
}

// Clips are recorded but not applied: later calls are logged and pixels painted as if there were
// none.
void TRecordingCanvas::SetClip(const TQVRectF& r)
{
    record("SetClip", {r.X, r.Y, r.Width, r.Height});
}

void TRecordingCanvas::SetClip(const TQVRect& r)
{
    record("SetClip", {float(r.X), float(r.Y), float(r.Width), float(r.Height)});
}

void TRecordingCanvas::SetClip(const IQVRegionPtr& region)
{
    required(region, "region");
    // No arguments here: the entry shows that a region was set, not which one.
    record("SetClip", {});
}

void TRecordingCanvas::SetClip(const IQVPathPtr& path)
{
    required(path, "path");
    const auto b = path->GetBounds();
    record("SetClip", {b.X, b.Y, b.Width, b.Height}).Path = path->Clone();
}

void TRecordingCanvas::IntersectClip(const TQVRectF& r)
{
    record("IntersectClip", {r.X, r.Y, r.Width, r.Height});
}

void TRecordingCanvas::IntersectClip(const IQVRegionPtr& region)
{
    required(region, "region");
    record("IntersectClip", {});
}

void TRecordingCanvas::ExcludeClip(const TQVRectF& r)
{
    record("ExcludeClip", {r.X, r.Y, r.Width, r.Height});
}

void TRecordingCanvas::ResetClip()
{
    record("ResetClip", {});
}

void TRecordingCanvas::TransformPoints(TQVCoordinateSpace dest, TQVCoordinateSpace src, std::span<TQVPointF> points)
{
    if (points.empty() || dest == src)
        return;
    // The fake has page unit display at scale 1: page and device coincide.
    TAffine m = World;
    // Into world space takes the inverse of the world matrix, out of it the matrix itself; between
    // page and device the points stay as they are.
    if (dest == TQVCoordinateSpace::qvCsWorld)
        m.Invert();
    else if (src != TQVCoordinateSpace::qvCsWorld)
        return;
    for (auto& p : points)
        p = m.Map(p);
}

void TRecordingCanvas::FillRegion(const IQVBrushPtr& brush, const IQVRegionPtr& region)
{
    required(region, "region");
    record("FillRegion", brush, {});
}

// --- factory

std::shared_ptr<TRecordingCanvas> TRecordingFactory::CreateRecordingCanvas(float dpi)
{
    auto c = std::make_shared<TRecordingCanvas>(dpi);
    // Kept so that a test can reach the canvas after the code that drew on it has let go.
    Canvases.push_back(c);
    return c;
}

// Touches no file; registering a name again replaces its size.
void TRecordingFactory::RegisterImage(const std::string& filename, int32_t width, int32_t height)
{
    Images[filename] = {width, height};
}

IQVCanvasPtr TRecordingFactory::CreateCanvasFromImage(const IQVImagePtr& image)
{
    required(image, "image");
    auto c = std::make_shared<TRecordingCanvas>();
    // An image of another class gives a null target, and the canvas then only records.
    c->Target = dynamic_cast<TFakeBitmap*>(image.get());
    Canvases.push_back(c);
    return c;
}

IQVBrushPtr TRecordingFactory::CreateSolidBrush(TQVColor color)
{
    return std::make_shared<TFakeBrush>("solid", color);
}

// Only the first colour is kept; the rectangle, the second colour and the last parameter are
// dropped.
IQVBrushPtr TRecordingFactory::CreateLinearGradientBrush(const TQVRectF&, TQVColor c1, TQVColor, float)
{
    return std::make_shared<TFakeBrush>("gradient", c1);
}

IQVBrushPtr TRecordingFactory::CreateLinearGradientBrush(const TQVPointF&, const TQVPointF&, TQVColor c1, TQVColor)
{
    return std::make_shared<TFakeBrush>("gradient", c1);
}

IQVBrushPtr TRecordingFactory::CreateHatchBrush(int32_t style, TQVColor fore, TQVColor)
{
    auto b = std::make_shared<TFakeBrush>("hatch", fore);
    b->HatchStyle = style;
    return b;
}

IQVBrushPtr TRecordingFactory::CreateTextureBrush(const IQVImagePtr& image, TQVWrapMode)
{
    required(image, "image");
    return std::make_shared<TFakeBrush>("texture", 0);
}

IQVBrushPtr TRecordingFactory::CreatePathGradientBrush(const IQVPathPtr& path)
{
    required(path, "path");
    return std::make_shared<TFakeBrush>("pathgradient", 0);
}

IQVPenPtr TRecordingFactory::CreatePen(TQVColor color, float width)
{
    return std::make_shared<TFakePen>(color, width);
}

IQVPathPtr TRecordingFactory::CreatePath(TQVFillMode mode)
{
    return std::make_shared<TFakePath>(mode);
}

IQVPathPtr TRecordingFactory::CreatePathFromData(std::span<const TQVPointF> points, std::span<const uint8_t> types)
{
    // The path walks both arrays with one index, so their lengths must agree.
    if (points.size() != types.size())
        throw std::invalid_argument("CreatePathFromData needs one type per point");
    auto p = std::make_shared<TFakePath>();
    p->Points.assign(points.begin(), points.end());
    p->Types.assign(types.begin(), types.end());
    return p;
}

IQVFontPtr TRecordingFactory::CreateFont(const std::string& family, float emSize, int32_t style, TQVGraphicsUnit unit)
{
    return std::make_shared<TFakeFont>(family, emSize, style, unit);
}

IQVFontPtr TRecordingFactory::CreateFont(const std::string& family, float emSize, int32_t style, TQVGraphicsUnit unit,
                                         const IQVFontCollectionPtr& collection)
{
    // The collection must be given but is not searched, so any family name is accepted.
    required(collection, "collection");
    return CreateFont(family, emSize, style, unit);
}

IQVFontFamilyPtr TRecordingFactory::CreateFontFamily(const std::string& name)
{
    return std::make_shared<TFakeFontFamily>(name);
}

IQVFontFamilyPtr TRecordingFactory::CreateFontFamily(const std::string& name, const IQVFontCollectionPtr& collection)
{
    required(collection, "collection");
    return CreateFontFamily(name);
}

IQVStringFormatPtr TRecordingFactory::CreateStringFormat(int32_t flags)
{
    return std::make_shared<TFakeStringFormat>(flags);
}

IQVStringFormatPtr TRecordingFactory::CreateGenericTypographicFormat()
{
    auto f = std::make_shared<TFakeStringFormat>(StringFormatFlags::NoFitBlackBox | StringFormatFlags::NoClip |
                                                 StringFormatFlags::LineLimit);
    f->Trimming = TQVStringTrimming::qvStNone;
    return f;
}

IQVImagePtr TRecordingFactory::LoadImage(const std::string& filename)
{
    return LoadBitmap(filename);
}

// The stream is not read; the result is an empty bitmap, the same as for an unregistered file.
IQVImagePtr TRecordingFactory::LoadImageFromStream(std::istream&)
{
    return std::make_shared<TFakeBitmap>(0, 0);
}

// Names must match the registered text exactly. Every call makes a new bitmap, so painting on one
// does not show in the next.
IQVBitmapPtr TRecordingFactory::LoadBitmap(const std::string& filename)
{
    const auto it = Images.find(filename);
    if (it == Images.end())
        return std::make_shared<TFakeBitmap>(0, 0);
    return std::make_shared<TFakeBitmap>(it->second.first, it->second.second);
}

IQVBitmapPtr TRecordingFactory::CreateBitmap(int32_t width, int32_t height, int32_t pixelFormat)
{
    return std::make_shared<TFakeBitmap>(width, height, pixelFormat);
}

IQVMatrixPtr TRecordingFactory::CreateMatrix()
{
    return std::make_shared<TFakeMatrix>();
}

IQVMatrixPtr TRecordingFactory::CreateMatrix(float m11, float m12, float m21, float m22, float dx, float dy)
{
    return std::make_shared<TFakeMatrix>(TAffine{{m11, m12, m21, m22, dx, dy}});
}

IQVRegionPtr TRecordingFactory::CreateRegion()
{
    return std::make_shared<TFakeRegion>();
}

IQVRegionPtr TRecordingFactory::CreateRegionFromPath(const IQVPathPtr& path)
{
    // Only the bounding box survives: a region made from an ellipse also contains the corners of
    // its box.
    return std::make_shared<TFakeRegion>(required(path, "path")->GetBounds());
}

IQVRegionPtr TRecordingFactory::CreateRegionFromRect(const TQVRectF& rect)
{
    return std::make_shared<TFakeRegion>(rect);
}

IQVRegionPtr TRecordingFactory::CreateRegionFromRect(const TQVRect& r)
{
    return std::make_shared<TFakeRegion>(TQVRectF::Create(float(r.X), float(r.Y), float(r.Width), float(r.Height)));
}

IQVImageAttributesPtr TRecordingFactory::CreateImageAttributes()
{
    return std::make_shared<TFakeImageAttributes>();
}

IQVCustomLineCapPtr TRecordingFactory::CreateAdjustableArrowCap(float height, float width, bool isFilled)
{
    auto c = std::make_shared<TFakeCap>();
    c->Height = height;
    c->Width = width;
    c->Filled = isFilled;
    return c;
}

IQVFontCollectionPtr TRecordingFactory::CreatePrivateFontCollection()
{
    return std::make_shared<TFakeFontCollection>();
}

// Defines a method that ignores its arguments and throws. #Name turns the method's name into text,
// giving "WrapNativePen expects a TGPPen"; Native must be a string literal, because the pieces are
// joined as adjacent literals.
#define QV_FAKE_WRAP(Result, Name, Native)                                                                          \
    Result TRecordingFactory::Name(TQVNativeObject*, bool)                                                          \
    {                                                                                                               \
        throw std::invalid_argument(#Name " expects a " Native);                                                    \
    }
QV_FAKE_WRAP(IQVImagePtr, WrapNativeImage, "TGPImage")
QV_FAKE_WRAP(IQVCanvasPtr, WrapNativeCanvas, "TGPGraphics")
QV_FAKE_WRAP(IQVPenPtr, WrapNativePen, "TGPPen")
QV_FAKE_WRAP(IQVBrushPtr, WrapNativeBrush, "TGPBrush")
QV_FAKE_WRAP(IQVFontPtr, WrapNativeFont, "TGPFont")
QV_FAKE_WRAP(IQVStringFormatPtr, WrapNativeStringFormat, "TGPStringFormat")
QV_FAKE_WRAP(IQVPathPtr, WrapNativePath, "TGPGraphicsPath")
QV_FAKE_WRAP(IQVMatrixPtr, WrapNativeMatrix, "TGPMatrix")
#undef QV_FAKE_WRAP

} // namespace qv::Testing
