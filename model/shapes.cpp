/*
 * Draws, hit-tests, resizes, turns, copies and stores the free shapes and lines of a room. Shapes
 * for which IsNewShape() holds rebuild their outline from FRect and draw with an angle; the older
 * ones keep path points, a pen, a brush and a matrix FTransform that holds an edit in progress.
 * For those, a resize or turn first changes the matrix and FMoveOffset, drawing shows the result,
 * and ApplyEditTransform then bakes it into the path. Lines store two points relative to FRect and
 * go through normalise for each change of an end. RegisterShapeElements ties the XML elements to
 * the readers.
 */
#include "model/shapes.h"

#include "core/colors.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/rects.h"
#include "core/texts.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "model/decor.h"
#include "model/modelutils.h"
#include "model/objgroups.h"
#include "model/objxml.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace qv {

using modelutils::Round;

// Switches the eight handles DrawSelectionFrame puts around the older shapes. HitTest does not
// look at it, so the handle boxes answer there whether or not they are drawn.
bool ShowShapeHandles = true;
// Switches the small markers on the start and line points of an older shape's path; new shapes
// return from DrawSelectionFrame before it is read.
bool ShowShapePointMarkers = true;

namespace {


IQVGraphicsFactoryPtr gf() { return GetGraphicsFactory(); }

// Turns a null shared pen into an exception at the place of use, so that the selection frame and
// the line hit test never go on with a missing pen.
IQVPenPtr shared(const IQVPenPtr& p)
{
    if (!p)
        throw std::logic_error("the shared drawing objects are not made yet");
    return p;
}

// Whether p lies in the 7 x 7 box centred on c, edges included.
bool inHandleBox(const TQVPointF& c, const TQVPointF& p)
{
    return PtInRectF(TQVRectF::Create(c.X - 3.5f, c.Y - 3.5f, 7, 7), p);
}

// Masks off the flag bits first, so a line point that also closes its subpath still counts. Bezier
// points do not count: they get no marker and GetPathPointAt passes over them.
bool isFigurePoint(uint8_t type)
{
    const uint8_t t = type & PathPointType::TypeMask;
    return t == PathPointType::Start || t == PathPointType::Line;
}

// Point types as a path can hold them: a start first, beziers in threes, only
// known flags.
bool validPathTypes(const std::vector<uint8_t>& types)
{
    // Counts the bezier points since the last start or line point. Start, three beziers, line is
    // accepted; start, two beziers, line is refused at the line point, because 2 % 3 is not 0.
    int bezierRun = 0;
    for (size_t i = 0; i < types.size(); ++i) {
        const uint8_t t = types[i];
        // Bits outside the known flags are refused before the kind is looked at, so stored data
        // cannot hand unknown flags to the graphics library.
        if (t & ~(PathPointType::TypeMask | PathPointType::DashMode | PathPointType::Marker |
                  PathPointType::CloseSubpath))
            return false;
        const uint8_t kind = t & PathPointType::TypeMask;
        if (i == 0 && kind != PathPointType::Start)
            return false;
        if (kind == PathPointType::Bezier) {
            ++bezierRun;
        } else {
            if (bezierRun % 3 != 0)
                return false;
            bezierRun = 0;
            if (kind != PathPointType::Start && kind != PathPointType::Line)
                return false;
        }
    }
    // A path may end in beziers, and no later point would then check the run, so it is checked
    // once more here.
    return bezierRun % 3 == 0;
}

void logPathRefused(std::string_view element, const std::string& why)
{
    TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "XML_SHAPE_PATH_REFUSED",
                                     "Outline of element \"%s\" not read: %s; the shape is left empty"),
                          std::string(element), why));
}

} // namespace

// Radius of the rounded corners: 10 at most, and never more than half the shorter side, so that
// two arcs fit along it. 100 x 50 gives 10, 30 x 12 gives 6; a negative side gives 0.
float RoundRectRadius(int32_t width, int32_t height)
{
    return std::max(0.f, std::min(10.f, std::min(float(width) / 2, float(height) / 2)));
}

// Reads the outline written by writeShapeAttributes. The path argument is assigned only after the
// checks have passed, so on false the caller's path is as it was. A missing or non-positive
// "pathsize" means there is no outline and is not logged; the other failures found here are.
bool ReadShapePath(const TXmlAttributes& attrs, std::string_view element, IQVPathPtr& path)
{
    const int32_t n = TextToIntDef(attrs.Value("pathsize"), 0);
    if (n < 1)
        return false;
    // The limit comes before the reads and the point vector, so a huge count in a file cannot
    // cause a huge allocation. It also keeps n * 8 small.
    if (n > kMaxShapePathPoints) {
        logPathRefused(element, "more than " + std::to_string(kMaxShapePathPoints) + " points");
        return false;
    }
    std::vector<uint8_t> raw, types;
    // A point takes 8 bytes, two 4-byte floats, and a type takes one: 3 points need 24 bytes in
    // "pathpoints" and 3 in "pathtypes".
    if (!ReadHexAttribute(attrs, element, "pathpoints", size_t(n) * 8, true, raw) ||
        !ReadHexAttribute(attrs, element, "pathtypes", size_t(n), true, types)) {
        logPathRefused(element, "points or point types missing or of the wrong size");
        return false;
    }
    if (!validPathTypes(types)) {
        logPathRefused(element, "invalid point types");
        return false;
    }
    std::vector<TQVPointF> pts(static_cast<size_t>(n));
    for (size_t i = 0; i < pts.size(); ++i) {
        // Puts each float together from its bytes, lowest first, x before y, so the result does
        // not depend on the byte order of the machine. The bits are then copied with memcpy, since
        // a cast of the value would convert the number instead.
        uint32_t bx = 0, by = 0;
        for (int b = 0; b < 4; ++b) {
            bx |= uint32_t(raw[i * 8 + size_t(b)]) << (8 * b);
            by |= uint32_t(raw[i * 8 + 4 + size_t(b)]) << (8 * b);
        }
        float x, y;
        std::memcpy(&x, &bx, 4);
        std::memcpy(&y, &by, 4);
        // Must precede the range test: a comparison with NaN is false, so NaN would pass the fabs
        // checks below.
        if (!std::isfinite(x) || !std::isfinite(y)) {
            logPathRefused(element, "a point is not a finite number");
            return false;
        }
        if (std::fabs(x) > kMaxWorldUnits || std::fabs(y) > kMaxWorldUnits) {
            logPathRefused(element, "a point lies beyond " + std::to_string(kMaxWorldUnits) + " units");
            return false;
        }
        pts[i] = TQVPointF{x, y};
    }
    path = gf()->CreatePathFromData(pts, types);
    return true;
}

// ---------------------------------------------------------------------------------
// TQV_ShapeObject

TQV_ShapeObject::TQV_ShapeObject(TShapeDrawType drawtype, const TQVRect& rect)
    : TQV_Object(qvShape, rect), FDrawType(drawtype)
{
    // The centre is relative to the shape's own top left corner. Dividing by 2.0 keeps the half
    // unit: a width of 5 gives 2.5.
    FRotCenter = TQVPointF{float(rect.Width / 2.0), float(rect.Height / 2.0)};
}

TQV_ShapeObject::TQV_ShapeObject(int32_t x, int32_t y, int32_t width, int32_t height, TQVColor LineColor,
                                 TQVColor FillColor, float LineWidth)
    : TQV_Object(qvShape, TQVRect::Create(x, y, width, height))
{
    // Rounded before the pen is made, so that the pen and FLineWidth, which is what gets written
    // to XML, hold the same width.
    FLineWidth = Round(LineWidth);
    FPen = gf()->CreatePen(LineColor, float(FLineWidth));
    FBrush = gf()->CreateSolidBrush(FillColor);
    FPath = gf()->CreatePath(TQVFillMode::qvFmAlternate);
    FTransform = gf()->CreateMatrix();
    FLineColor = LineColor;
    FFillColor = FillColor;
    // Stays at the corner until CreateFromXML, CreateCopy or ApplyEditTransform sets it to the
    // middle of the rectangle.
    FRotCenter = TQVPointF{0, 0};
}

std::unique_ptr<TQV_ShapeObject> TQV_ShapeObject::CreateShapeNew(TShapeDrawType drawtype, int32_t x, int32_t y,
                                                                 int32_t width, int32_t height, TQVColor lc,
                                                                 TQVColor fc, float lw)
{
    std::unique_ptr<TQV_ShapeObject> s(new TQV_ShapeObject(drawtype, TQVRect::Create(x, y, width, height)));
    s->FFillColor = fc;
    s->FLineColor = lc;
    s->FLineWidth = Round(lw);
    // The type and the rectangle come from the constructor, and the outline is built from them
    // here. The constructor alone does not build it.
    s->UpdatePath();
    return s;
}

// Ownership depends on the parent. Without one the caller receives a released pointer and must
// delete it; with one the shape is handed to AddChild, and the returned pointer must not be
// deleted by the caller.
TQV_ShapeObject* TQV_ShapeObject::CreateShapeNew(TQV_Object* aParent, TShapeDrawType drawtype, int32_t x, int32_t y,
                                                 int32_t width, int32_t height, TQVColor lc, TQVColor fc, float lw)
{
    auto s = CreateShapeNew(drawtype, x, y, width, height, lc, fc, lw);
    if (!aParent)
        return s.release();
    return static_cast<TQV_ShapeObject*>(aParent->AddChild(std::move(s)));
}

// An unrecognised or missing "drawtype" that reads as shdtNone selects the older form, whose
// outline comes from the stored points. The other types need just the rectangle and the angle.
std::unique_ptr<TQV_ShapeObject> TQV_ShapeObject::CreateFromXML(const TXmlAttributes& a)
{
    const TShapeDrawType dt = TextToShapeDrawType(a.Value("drawtype"));
    std::unique_ptr<TQV_ShapeObject> s;
    if (dt == shdtNone) {
        // An old shape of any outline: path, colours and width as the older kinds read them.
        s = std::make_unique<TQV_ShapeObject>(0, 0, 0, 0, 0, 0, 1.f);
        s->FRect = RectFromAttributes(a, "shape");
        // Comes after FRect is read: with a valid outline the size is replaced by that of the path
        // bounds, while the position stays as read.
        s->ReadXMLAttributes(a);
    } else {
        s.reset(new TQV_ShapeObject(dt, RectFromAttributes(a, "shape")));
        s->FLineWidth = SizeFromAttributes(a, "shape", "linewidth", 1);
        s->FLineColor = TextToColor(a.Value("linecolor"), 0);
        s->FFillColor = TextToColor(a.Value("fillcolor"), 0);
    }
    s->SetUniqueID(ReadGuidfromAttribs(a));
    ReadCommonObjectAttributes(*s, a);
    // Computed after both branches because the older form may have changed the size while reading
    // its path.
    s->FRotCenter = TQVPointF{float(s->FRect.Width / 2.0), float(s->FRect.Height / 2.0)};
    if (dt != shdtNone) {
        s->FRotationAngle = float(AngleFromAttributes(a));
        s->UpdateObject();
    }
    return s;
}

// Reads what the older kinds share. FPath is never null afterwards: without a usable outline it is
// an empty path, and FRect keeps its size. The readers in RegisterShapeElements depend on this
// when they ask for the point count.
void TQV_ShapeObject::ReadXMLAttributes(const TXmlAttributes& a)
{
    SetLineWidth(SizeFromAttributes(a, GetXMLElementName(), "linewidth", 1));
    SetLineColor(TextToColor(a.Value("linecolor"), 0));
    SetFillColor(TextToColor(a.Value("fillcolor"), 0));
    FTransform = gf()->CreateMatrix();
    IQVPathPtr path;
    if (ReadShapePath(a, GetXMLElementName(), path)) {
        FPath = path;
        const TQVRect b = GetPathBoundsRect(FPath, FTransform);
        FRect.Width = b.Width;
        FRect.Height = b.Height;
        // FBRect holds the size before an edit; oldResize measures its scale factors against it.
        FBRect = TQVRectF::Create(float(b.X), float(b.Y), float(b.Width), float(b.Height));
    } else {
        FPath = gf()->CreatePath(TQVFillMode::qvFmAlternate);
        FBRect = TQVRectF{};
    }
}

// Keeps the pen in step with the field for the older kinds and lines. New shapes make their pen
// from the fields at each drawing, so there the field alone is enough.
void TQV_ShapeObject::SetLineWidth(int32_t v)
{
    FLineWidth = v;
    if (FPen)
        FPen->SetWidth(float(v));
}

void TQV_ShapeObject::SetFillColor(TQVColor v)
{
    FFillColor = v;
    // The brush is replaced, not changed, and only where one exists already; a shape without one
    // uses FFillColor when it is drawn.
    if (FBrush)
        FBrush = gf()->CreateSolidBrush(v);
}

void TQV_ShapeObject::SetLineColor(TQVColor v)
{
    FLineColor = v;
    if (FPen)
        FPen->SetColor(v);
}

// Only the matrix takes the change. The path points stay as they are until ApplyEditTransform.
void TQV_ShapeObject::ApplyTransform(const IQVMatrixPtr& matrix)
{
    if (FTransform && matrix)
        FTransform->Multiply(matrix);
}

void TQV_ShapeObject::ApplyTranslation(const TQVPoint& offset)
{
    if (!FTransform)
        return;
    IQVMatrixPtr m = gf()->CreateMatrix();
    m->Scale(float(offset.X), float(offset.Y));
    FTransform->Multiply(m);
}

// Turns to an absolute angle by way of the difference: at 30 degrees, a value of 90 turns by 60.
// The edit is finished at once, so for the older shapes the turn goes straight into the path
// points.
void TQV_ShapeObject::SetAngle(int32_t value)
{
    value = NormalizeAngle(value);
    RotateRelative(float(value) - FRotationAngle);
    ApplyEditTransform();
}

void TQV_ShapeObject::RotateRelative(float angle)
{
    FRotationAngle = NormalizeAngleF(float(Round(angle)) + FRotationAngle);
    // A shape with a matrix collects the turn there, around the middle of its rectangle. Without a
    // matrix only FRotationAngle changes, and DrawGPObject applies it.
    if (FTransform && angle != 0)
        FTransform->RotateAt(angle, TQVPointF{float(FRect.Width / 2.0), float(FRect.Height / 2.0)});
}

// For the older shapes FRect is already the upright box around the turned outline, since
// ApplyEditTransform takes its size from the path bounds. The angle is therefore not applied to
// it.
TQVRect TQV_ShapeObject::CalcBoundingRect() { return IsNewShape() ? TQV_Object::CalcBoundingRect() : FRect; }

TQVRect TQV_ShapeObject::GetObjectRect()
{
    // Room for the line plus one unit on each side. With a line width of 4, g is 3 and the size
    // grows by 6; with 5, g is still 3 and the size grows by 7, so the odd unit falls to the right
    // and bottom.
    const int32_t g = FLineWidth / 2 + 1;
    TQVRect r = TQVRect::Create(FRect.X - g, FRect.Y - g, FRect.Width + FLineWidth + 2, FRect.Height + FLineWidth + 2);
    NormalizeQVRect(r);
    return r;
}

void TQV_ShapeObject::UpdatePath()
{
    if (!IsNewShape()) {
        // A free path keeps its points; the older kinds rebuild their figure.
        if (!FPath)
            FPath = gf()->CreatePath(TQVFillMode::qvFmAlternate);
        return;
    }
    if (FPath)
        FPath->Reset();
    else
        FPath = gf()->CreatePath(TQVFillMode::qvFmAlternate);
    // Works on a copy so that FRect itself is not altered. The outline starts at 0, 0 because
    // DrawGPObject and localTransform add the position; keeping X and Y here would move the shape
    // twice.
    TQVRect r = FRect;
    NormalizeQVRect(r);
    r.X = 0;
    r.Y = 0;
    switch (FDrawType) {
    case shdtRect: FPath->AddRectangle(r); break;
    case shdtEllipse: FPath->AddEllipse(r.X, r.Y, r.Width, r.Height); break;
    case shdtRoundRect: AddRoundRectToPath(FPath, r, RoundRectRadius(FRect.Width, FRect.Height)); break;
    default: break;
    }
}

// Leaves the older free shapes alone: their points are the only record of the outline and cannot
// be rebuilt from the rectangle.
void TQV_ShapeObject::UpdateObject()
{
    if (IsNewShape())
        UpdatePath();
}

// Maps the shape's own coordinates to those of its parent, for GetObjectAt. It has to match the
// transforms in DrawGPObject, or clicks would miss what is seen. FTransform is not part of it; the
// caller applies that to the path first.
TQVAffine TQV_ShapeObject::localTransform() const
{
    TQVAffine m;
    if (IsNewShape()) {
        m.Translate(FRect.X, FRect.Y);
        if (FRotationAngle != 0)
            m.RotateAt(FRotationAngle, FRotCenter.X, FRotCenter.Y);
    } else {
        // FMoveOffset is the shift of a resize from the left or top that has not been finished
        // yet.
        m.Translate(double(FRect.X) + FMoveOffset.X, double(FRect.Y) + FMoveOffset.Y);
    }
    return m;
}

void TQV_ShapeObject::DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions, TDrawState drawstate,
                                   const TQVRect*)
{
    const uint32_t state = cvs->Save();
    if (IsNewShape()) {
        cvs->TranslateTransform(float(x), float(y));
        cvs->TranslateTransform(float(FRect.X), float(FRect.Y));
        // Moves the origin to the centre, turns, and moves back, so that the turn is around the
        // middle and not the top left corner.
        cvs->TranslateTransform(FRotCenter.X, FRotCenter.Y);
        cvs->RotateTransform(float(GetRotAngle()));
        cvs->TranslateTransform(-FRotCenter.X, -FRotCenter.Y);
        // Shape and selection are drawn in separate passes: dsSelectionRender draws only the
        // frame, the other states only the shape.
        if (drawstate != dsSelectionRender && FPath) {
            cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
            cvs->FillPath(gf()->CreateSolidBrush(FFillColor), FPath);
            cvs->SetSmoothingMode(TQVSmoothingMode::qvSmDefault);
            if (FLineWidth > 0) {
                IQVPenPtr pen = gf()->CreatePen(FLineColor, float(FLineWidth));
                // An inset pen keeps the line inside the outline, so a wider line does not make
                // the shape look larger than its rectangle.
                pen->SetAlignment(TQVPenAlignment::qvPaInset);
                cvs->DrawPath(pen, FPath);
            }
        }
    } else {
        cvs->TranslateTransform(float(FRect.X + FMoveOffset.X), float(FRect.Y + FMoveOffset.Y));
        if (drawstate != dsSelectionRender && FPath && FPath->GetPointCount() > 0) {
            // The matrix of an unfinished edit goes onto a clone, so the stored points are
            // unchanged by drawing. Since the points are transformed and not the canvas, a resize
            // does not stretch the line width.
            IQVPathPtr p = FPath->Clone();
            if (FTransform)
                p->Transform(FTransform);
            if (FBrush)
                cvs->FillPath(FBrush, p);
            if (FLineWidth > 0 && FPen)
                cvs->DrawPath(FPen, p);
        }
    }
    if (GetSelected() && drawstate == dsSelectionRender)
        DrawSelectionFrame(cvs);
    cvs->Restore(state);
}

void TQV_ShapeObject::DrawSelectionFrame(const IQVCanvasPtr& cvs)
{
    cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
    const float W = float(FRect.Width), H = float(FRect.Height);
    if (IsNewShape()) {
        TQVRect r = TQVRect::Create(0, 0, FRect.Width, FRect.Height);
        NormalizeQVRect(r);
        cvs->DrawRectangle(shared(HalfBlackPen), r);
        // The corners are marked in either case: a full handle where a corner can be dragged, just
        // a frame where it cannot.
        for (const TQVPointF p : {TQVPointF{0, 0}, TQVPointF{W, 0}, TQVPointF{W, H}, TQVPointF{0, H}}) {
            if (CanCornerResize())
                DrawHandle(cvs, p);
            else
                DrawHandleFrame(cvs, p);
        }
        if (CanResize())
            for (const TQVPointF p : {TQVPointF{0, H / 2}, TQVPointF{W / 2, H}, TQVPointF{W, H / 2}, TQVPointF{W / 2, 0}})
                DrawHandle(cvs, p);
        return;
    }
    if (FPath && ShowShapePointMarkers) {
        const uint32_t st = cvs->Save();
        // The markers are drawn from the raw path points, so the canvas has to carry the
        // unfinished edit for them to sit on the outline. The Restore below removes it again
        // before the handles are drawn.
        if (FTransform)
            cvs->MultiplyTransform(FTransform);
        const auto pts = FPath->GetPathPointsF();
        const auto types = FPath->GetPathTypes();
        for (size_t i = 0; i < pts.size() && i < types.size(); ++i)
            if (isFigurePoint(types[i]))
                DrawSmallHandleFrame(cvs, pts[i]);
        cvs->Restore(st);
    }
    // These eight centres, 8 units outside the rectangle, are the ones HitTest uses for the older
    // shapes; both must be changed together. For 100 x 40 the middle right handle is at 108, 20.
    if (ShowShapeHandles)
        for (const TQVPointF p : {TQVPointF{-8, -8}, TQVPointF{W + 8, -8}, TQVPointF{W + 8, H + 8}, TQVPointF{-8, H + 8},
                                  TQVPointF{-8, H / 2}, TQVPointF{W / 2, H + 8}, TQVPointF{W + 8, H / 2},
                                  TQVPointF{W / 2, -8}})
            DrawHandle(cvs, p);
}

// Finds the start or line point under the pointer. The index counts the whole path, beziers
// included: in start, three beziers, line, the line point is 4. On false from this code vertex is
// not written.
bool TQV_ShapeObject::GetPathPointAt(const TQVPointF& point, int32_t& vertex)
{
    if (IsNewShape())
        return TQV_Object::GetPathPointAt(point, vertex);
    if (!FPath)
        return false;
    const TQVPoint tl = GetTopLeft();
    const TQVPointF rel{point.X - float(tl.X), point.Y - float(tl.Y)};
    auto pts = FPath->GetPathPointsF();
    const auto types = FPath->GetPathTypes();
    // Applied to a local list of points, so a vertex is found where an unfinished edit shows it
    // while the path stays unchanged.
    if (FTransform)
        FTransform->TransformPoints(pts);
    for (size_t i = 0; i < pts.size() && i < types.size(); ++i) {
        if (!isFigurePoint(types[i]))
            continue;
        // The box reaches 4 units to each side of the vertex. A vertex at 20, 20 is tested from 16
        // to 24 in both directions.
        if (PtInRectF(TQVRectF::Create(pts[i].X - 4, pts[i].Y - 4, 8, 8), rel)) {
            vertex = int32_t(i);
            return true;
        }
    }
    return false;
}

TQV_Object* TQV_ShapeObject::GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected,
                                         bool bSearchInGroups, int32_t& hitarea)
{
    // Result codes: -1 for nothing or an unselected shape, 0 for a selected shape away from the
    // tested points, 1 to 4 for one of the first four path points. A hit on a child passes on the
    // child's code.
    hitarea = -1;
    if (!FPath || FPath->GetPointCount() == 0)
        return nullptr;
    TQVAffine m = localTransform();
    {
        TQVAffine full = gt;
        // Prepending means the shape's own transform acts first and the caller's gt after it.
        full.Prepend(m);
        m = full;
    }
    IQVPathPtr clone = FPath->Clone();
    if (!IsNewShape() && FTransform)
        clone->Transform(FTransform);
    clone->Transform(m.ToMatrix());
    // A test against the filled outline, so the empty corners around an ellipse do not count. It
    // comes before the children, which are asked only when the point lies inside this shape.
    if (!clone->IsVisible(pt.X, pt.Y))
        return nullptr;
    // Goes backwards, so where children overlap, the one added last answers first.
    for (int32_t i = GetChildCount() - 1; i >= 0; --i) {
        int32_t h = -1;
        if (TQV_Object* o = GetChild(i)->GetObjectAt(pt, gt, bSelected, bSearchInGroups, h)) {
            hitarea = h;
            return o;
        }
    }
    // With bSelected set, an unselected shape does not answer for itself, though a child may have
    // done so above.
    if (bSelected && !GetSelected())
        return nullptr;
    if (GetSelected()) {
        hitarea = 0;
        const auto pts = clone->GetPathPointsF();
        for (size_t i = 0; i < pts.size() && i < 4; ++i) {
            // The box includes its left and top edge but not the right and bottom one: for a point
            // at x 50, 40 matches and 60 does not. The sizes are in the coordinates after gt, not
            // in those of the shape.
            if (pt.X >= pts[i].X - 10 && pt.X < pts[i].X + 10 && pt.Y >= pts[i].Y - 10 && pt.Y < pts[i].Y + 10) {
                hitarea = int32_t(i) + 1;
                break;
            }
        }
    }
    return this;
}

// Tells which part of the shape is under the pointer. The first match wins, so the order of the
// tests is part of the behaviour: handles before the body, since they overlap it.
bool TQV_ShapeObject::HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF& offs, THitTestRegion& hitrgn)
{
    const double W = FRect.Width, H = FRect.Height;
    if (IsNewShape()) {
        TQVAffine m;
        GetTransform(m);
        // Tests a 7 x 7 box given in the shape's own coordinates, so it turns with the shape. offs
        // becomes the distance from the handle's centre to the pointer; objpt is the centre, in
        // local coordinates if untransformed is set, otherwise mapped by the transform.
        auto handle = [&](double px, double py, THitTestRegion region, bool untransformed) {
            if (!MappedRectContains(m, px - 3, py - 3, 7, 7, testpt.X, testpt.Y))
                return false;
            double x, y;
            m.Map(px, py, x, y);
            offs = TQVPointF{float(testpt.X - x), float(testpt.Y - y)};
            objpt = untransformed ? TQVPointF{float(px), float(py)} : TQVPointF{float(x), float(y)};
            hitrgn = region;
            return true;
        };
        // Rotation handles lie 6 units outside and are tested before the resize handles, with
        // which they overlap slightly. On the left the rotation box covers -9 to -2 and the resize
        // box -3 to 4, so between -3 and -2 the rotation wins.
        if (CanRotate()) {
            const double l = -6, t = -6, r = W + 6, b = H + 6;
            if (handle(l, t, htLTRotHandle, false) || handle(r, t, htRTRotHandle, false) ||
                handle(r, b, htRBRotHandle, false) || handle(l, b, htLBRotHandle, false) ||
                handle(l, H / 2, htLRotHandle, false) || handle(r, H / 2, htRRotHandle, false) ||
                handle(W / 2, t, htTRotHandle, false) || handle(W / 2, b, htBRotHandle, false))
                return true;
        }
        if (CanResize()) {
            // Corners go before the sides: on a small shape the boxes overlap, and the corner,
            // which changes both sizes, is then taken.
            if (CanCornerResize() && (handle(0, 0, htLTHandle, true) || handle(W, 0, htRTHandle, true) ||
                                      handle(W, H, htRBHandle, true) || handle(0, H, htLBHandle, true)))
                return true;
            if (handle(0, H / 2, htLHandle, true) || handle(W / 2, H, htBHandle, true) ||
                handle(W, H / 2, htRHandle, true) || handle(W / 2, 0, htTHandle, true))
                return true;
        }
        if (MappedRectContains(m, 0, 0, W, H, testpt.X, testpt.Y)) {
            objpt = testpt;
            hitrgn = htObjArea;
            return true;
        }
        return false;
    }
    // The older shapes are tested upright, without an angle, in the coordinates of GetTopLeft.
    // offs is not written on this path.
    const TQVPoint tl = GetTopLeft();
    const float X = float(tl.X), Y = float(tl.Y), w = float(W), h = float(H);
    const struct {
        TQVPointF p;
        THitTestRegion r;
    } handles[] = {
        {{X - 8, Y - 8}, htLTHandle},     {{X + w + 8, Y - 8}, htRTHandle}, {{X + w + 8, Y + h + 8}, htRBHandle},
        {{X - 8, Y + h + 8}, htLBHandle}, {{X - 8, Y + h / 2}, htLHandle},  {{X + w / 2, Y + h + 8}, htBHandle},
        {{X + w + 8, Y + h / 2}, htRHandle}, {{X + w / 2, Y - 8}, htTHandle},
    };
    // These boxes lie outside the rectangle, so they have to be tested before the return below for
    // points that are not in it.
    for (const auto& hd : handles) {
        if (inHandleBox(hd.p, testpt)) {
            hitrgn = hd.r;
            objpt = hd.p;
            return true;
        }
    }
    if (!PtInRectF(TQVRectF::Create(X, Y, w, h), testpt))
        return false;
    int32_t vertex = -1;
    objpt = testpt;
    // Three grades inside the rectangle: on a vertex, within the object's region, or merely in the
    // box around it. The vertex is asked first because it also lies on the outline and would
    // otherwise count as area.
    if (GetPathPointAt(testpt, vertex))
        hitrgn = htObjPoint;
    else if (GetObjectRegion()->IsVisible(testpt.X, testpt.Y))
        hitrgn = htObjArea;
    else
        hitrgn = htSelArea;
    return true;
}

// Resizes an older shape while it is dragged, without touching its points. dx and dy are measured
// from the size in FBRect, not from the previous call; ApplyEditTransform makes the result
// permanent.
void TQV_ShapeObject::oldResize(int32_t dx, int32_t dy, bool horizontal, bool vertical, bool fromLeft, bool fromTop,
                                bool verticalFirst)
{
    if (!FTransform)
        FTransform = gf()->CreateMatrix();
    // Starting from identity each time keeps the steps of one drag from multiplying up.
    FTransform->Reset();
    const double W = FBRect.Width, H = FBRect.Height;
    auto doVertical = [&] {
        // Dragging the top edge down makes the shape lower, the bottom edge higher. With H 50 and
        // dy 10 the top gives 40, a factor of 0.8 and a shift of 10; the bottom gives 60, a factor
        // of 1.2 and sets no shift.
        const double nh = fromTop ? H - dy : H + dy;
        FTransform->Scale(1, H > 0 ? float(nh / H) : 0.f);
        FRect.Height = Round(nh);
        if (fromTop)
            FMoveOffset.Y = dy;
    };
    auto doHorizontal = [&] {
        const double nw = fromLeft ? W - dx : W + dx;
        // A width of 0 would divide by zero, so the factor is 0 there; FRect still takes the new
        // width.
        FTransform->Scale(W > 0 ? float(nw / W) : 0.f, 1);
        FRect.Width = Round(nw);
        if (fromLeft)
            FMoveOffset.X = dx;
    };
    if (verticalFirst && vertical)
        doVertical();
    if (horizontal)
        doHorizontal();
    if (!verticalFirst && vertical)
        doVertical();
}

// The flags are: horizontal, vertical, from the left, from the top, vertical first. A new shape
// lets the base class change the rectangle and then rebuilds its outline to fit; an older one goes
// to oldResize and returns false.
#define QV_SHAPE_RESIZE(NAME, H, V, L, T, VF)                                                                        \
    bool TQV_ShapeObject::NAME(int32_t dx, int32_t dy)                                                               \
    {                                                                                                                \
        if (IsNewShape()) {                                                                                          \
            const bool r = TQV_Object::NAME(dx, dy);                                                                 \
            UpdatePath();                                                                                            \
            return r;                                                                                                \
        }                                                                                                            \
        oldResize(dx, dy, H, V, L, T, VF);                                                                           \
        return false;                                                                                                \
    }
QV_SHAPE_RESIZE(RightResize, true, false, false, false, false)
QV_SHAPE_RESIZE(LeftResize, true, false, true, false, false)
QV_SHAPE_RESIZE(BottomResize, false, true, false, false, false)
QV_SHAPE_RESIZE(TopResize, false, true, false, true, false)
QV_SHAPE_RESIZE(BottomRightResize, true, true, false, false, false)
QV_SHAPE_RESIZE(BottomLeftResize, true, true, true, false, false)
QV_SHAPE_RESIZE(TopRightResize, true, true, false, true, true)
QV_SHAPE_RESIZE(TopLeftResize, true, true, true, true, false)
#undef QV_SHAPE_RESIZE

void TQV_ShapeObject::ApplyEditTransform()
{
    if (IsNewShape()) {
        TQV_Object::ApplyEditTransform();
        return;
    }
    // Bakes the matrix into the points and shifts them so that their bounds start at 0, 0. The
    // bounds must be taken before the path is transformed, or the matrix would count twice.
    if (FPath && FTransform && !FTransform->IsIdentity()) {
        const TQVRect b = GetPathBoundsRect(FPath, FTransform);
        FPath->Transform(FTransform);
        FTransform->Reset();
        FTransform->Translate(float(-b.X), float(-b.Y));
        FPath->Transform(FTransform);
        // Back to identity, since drawing and hit testing apply FTransform on top of the points
        // and would repeat the edit.
        FTransform->Reset();
    }
    TQVRect b = FRect;
    if (FPath && FTransform)
        b = GetPathBoundsRect(FPath, FTransform);
    FBRect = TQVRectF::Create(float(b.X), float(b.Y), float(b.Width), float(b.Height));
    // Keeps the middle in place when the bounds change. If 100 x 40 at 10, 50 is turned to bounds
    // of 40 x 100, X gains 30 and Y loses 30: at 40, 20 the middle is still 60, 70. This needs the
    // old size, so Width and Height are set afterwards.
    FRect.X += FMoveOffset.X + (FRect.Width - b.Width) / 2;
    FRect.Y += FMoveOffset.Y + (FRect.Height - b.Height) / 2;
    FRect.Width = b.Width;
    FRect.Height = b.Height;
    FRotCenter = TQVPointF{float(b.Width / 2.0), float(b.Height / 2.0)};
    // The shift is now part of FRect; left in place it would be added again at the next drawing.
    FMoveOffset = TQVPoint{0, 0};
}

// The part shared by "shape" and the older elements. The latter call it directly from
// TQV_RectObject::WriteXML, so "drawtype" is not written here.
void TQV_ShapeObject::writeShapeAttributes(std::ostream& file)
{
    TQV_Object::WriteXMLAttributes(file);
    if (FRotationAngle != 0)
        modelutils::WriteAttr(file, "angle", GetAngle());
    modelutils::WriteAttr(file, "linewidth", FLineWidth);
    file << "linecolor=\"" << GPColorToHexStr(FLineColor) << "\" ";
    file << "fillcolor=\"" << GPColorToHexStr(FFillColor) << "\" ";
    // Only an outline that cannot be rebuilt from a type and a rectangle is stored. An empty one
    // is left out, which ReadShapePath takes as no outline because "pathsize" is missing.
    if (FDrawType == shdtNone && FPath && FPath->GetPointCount() > 0) {
        const auto pts = FPath->GetPathPointsF();
        const auto types = FPath->GetPathTypes();
        std::vector<uint8_t> raw(pts.size() * 8);
        for (size_t i = 0; i < pts.size(); ++i) {
            uint32_t bx, by;
            std::memcpy(&bx, &pts[i].X, 4);
            std::memcpy(&by, &pts[i].Y, 4);
            for (int b = 0; b < 4; ++b) {
                // Lowest byte first, x before y, the exact counterpart of ReadShapePath. The float
                // 1.0 has the bits 3F800000 and is stored as 00 00 80 3F. Storing the bits instead
                // of decimal text brings the points back without rounding.
                raw[i * 8 + size_t(b)] = uint8_t(bx >> (8 * b));
                raw[i * 8 + 4 + size_t(b)] = uint8_t(by >> (8 * b));
            }
        }
        file << "pathsize=\"" << pts.size() << "\" \n";
        file << "pathpoints=\"" << BytesToHex(raw.data(), raw.size()) << "\" \n";
        file << "pathtypes=\"" << BytesToHex(types.data(), types.size()) << "\" \n";
    }
}

void TQV_ShapeObject::WriteXMLAttributes(std::ostream& file)
{
    file << "drawtype=\"" << ShapeDrawTypeName(FDrawType) << "\" ";
    writeShapeAttributes(file);
}

void TQV_ShapeObject::WriteXML(std::ostream& file)
{
    file << '<' << GetXMLElementName() << ' ';
    WriteXMLAttributes(file);
    file << "/>\n";
    // A stream remembers a failed write, so one check at the end covers the writes above.
    if (!file)
        throw std::ios_base::failure("writing a shape failed");
}

// Neither argument matters here. The copy gets its own path, so later edits of one shape do not
// move the points of the other.
std::unique_ptr<TQV_Object> TQV_ShapeObject::CreateCopy(bool, bool)
{
    std::unique_ptr<TQV_ShapeObject> c;
    if (IsNewShape()) {
        c = CreateShapeNew(FDrawType, FRect.X, FRect.Y, FRect.Width, FRect.Height, FLineColor, FFillColor,
                           float(FLineWidth));
        if (FPath)
            c->FPath = FPath->Clone();
    } else {
        c = std::make_unique<TQV_ShapeObject>(FRect.X, FRect.Y, FRect.Width, FRect.Height, 0, 0, 1.f);
        copyOldInto(*c);
    }
    c->FUserObject = FUserObject;
    c->FBRect = FBRect;
    c->FRotationAngle = FRotationAngle;
    // Worked out from the size instead of copied, because an older source may still hold the 0, 0
    // of its constructor.
    c->FRotCenter = TQVPointF{float(FRect.Width / 2.0), float(FRect.Height / 2.0)};
    return c;
}

// Copies the drawing state of an older shape. Path, pen and matrix are cloned, since they are
// changed in place by the setters and by edits; sharing them would tie the two shapes together.
void TQV_ShapeObject::copyOldInto(TQV_ShapeObject& c) const
{
    c.FUserObject = FUserObject;
    c.SetLineColor(FLineColor);
    c.SetLineWidth(FLineWidth);
    c.SetFillColor(FFillColor);
    if (FPath)
        c.FPath = FPath->Clone();
    // Replaces the pen the setters above have just adjusted, so other settings of the source pen
    // come along too.
    if (FPen)
        c.FPen = FPen->Clone();
    if (FTransform)
        c.FTransform = FTransform->Clone();
    c.FBrush = gf()->CreateSolidBrush(FFillColor);
    c.FBRect = FBRect;
    c.FRotationAngle = FRotationAngle;
}

// ---------------------------------------------------------------------------------
// The older kinds

void TQV_RectObject::addOldFigure(const IQVPathPtr& path, const TQVRect& r) { path->AddRectangle(r); }

void TQV_RRectObject::addOldFigure(const IQVPathPtr& path, const TQVRect& r)
{
    AddRoundRectToPath(path, r, RoundRectRadius(FRect.Width, FRect.Height));
}

void TQV_OvalObject::addOldFigure(const IQVPathPtr& path, const TQVRect& r)
{
    path->AddEllipse(r.X, r.Y, r.Width, r.Height);
}

// Builds the figure of the kind at the origin; addOldFigure decides which figure, so ovals and
// rounded rectangles need no version of their own. Neither FRect nor FBRect changes, which is why
// the XML reader sets FBRect itself.
void TQV_RectObject::UpdatePath()
{
    if (FPath)
        FPath->Reset();
    else
        FPath = gf()->CreatePath(TQVFillMode::qvFmAlternate);
    addOldFigure(FPath, TQVRect::Create(0, 0, FRect.Width, FRect.Height));
}

// Goes further than UpdatePath: it straightens negative sizes and takes the size of FRect, and the
// whole of FBRect, from the bounds of the figure as FTransform shows it. The position in FRect
// stays.
void TQV_RectObject::UpdateObject()
{
    if (FPath)
        FPath->Reset();
    else
        FPath = gf()->CreatePath(TQVFillMode::qvFmAlternate);
    TQVRect r = TQVRect::Create(0, 0, FRect.Width, FRect.Height);
    NormalizeQVRect(r);
    addOldFigure(FPath, r);
    const TQVRect b = GetPathBoundsRect(FPath, FTransform);
    FRect.Width = b.Width;
    FRect.Height = b.Height;
    FBRect = TQVRectF::Create(float(b.X), float(b.Y), float(b.Width), float(b.Height));
}

void TQV_RectObject::ApplyTransform(const IQVMatrixPtr& matrix)
{
    IQVPathPtr p = gf()->CreatePath(TQVFillMode::qvFmAlternate);
    addOldFigure(p, FRect);
    if (matrix)
        p->Transform(matrix);
    FRect = GetPathBoundsRect(p, FTransform);
    FPath = p;
}

// Writes no "drawtype": for these kinds the element name alone selects the class when the file is
// read.
void TQV_RectObject::WriteXML(std::ostream& file)
{
    file << '<' << GetXMLElementName() << ' ';
    writeShapeAttributes(file);
    file << "/>\n";
    if (!file)
        throw std::ios_base::failure("writing a shape failed");
}

namespace {
// T has to be named by each kind, so that the copy of an oval is again an oval with its own
// addOldFigure and element name. Path, pen and matrix are cloned so that source and copy can be
// edited apart.
template <class T>
std::unique_ptr<TQV_Object> copyOld(const TQV_ShapeObject& src)
{
    auto c = std::make_unique<T>(src.FRect.X, src.FRect.Y, src.FRect.Width, src.FRect.Height, 0, 0, 1.f);
    c->FUserObject = src.FUserObject;
    c->SetLineColor(src.FLineColor);
    c->SetLineWidth(src.FLineWidth);
    c->SetFillColor(src.FFillColor);
    if (src.FPath)
        c->FPath = src.FPath->Clone();
    if (src.FPen)
        c->FPen = src.FPen->Clone();
    if (src.FTransform)
        c->FTransform = src.FTransform->Clone();
    c->FBrush = GetGraphicsFactory()->CreateSolidBrush(src.FFillColor);
    c->FBRect = src.FBRect;
    return c;
}
} // namespace

std::unique_ptr<TQV_Object> TQV_RectObject::CreateCopy(bool, bool) { return copyOld<TQV_RectObject>(*this); }
std::unique_ptr<TQV_Object> TQV_RRectObject::CreateCopy(bool, bool) { return copyOld<TQV_RRectObject>(*this); }
std::unique_ptr<TQV_Object> TQV_OvalObject::CreateCopy(bool, bool) { return copyOld<TQV_OvalObject>(*this); }

// ---------------------------------------------------------------------------------
// Lines

TQV_LineObject::TQV_LineObject(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TQVColor LineColor, float LineWidth)
    : TQV_ShapeObject(0, 0, 0, 0, LineColor, 0, LineWidth)
{
    // The base starts with an empty rectangle; normalise derives it, and the relative points, from
    // the two ends.
    normalise(TQVPoint{x1, y1}, TQVPoint{x2, y2});
}

// Sets the rectangle and the relative points from two absolute ends in either order. Ends 30, 10
// and 10, 40 give a rectangle at 10, 10 of 20 x 30, with fPoint1 20, 0 and fPoint2 0, 30. Which
// end is first is kept, so the slope is too.
void TQV_LineObject::normalise(const TQVPoint& p1, const TQVPoint& p2)
{
    // In 64 bits, because the difference of two 32-bit values may not fit: -2000000000 to
    // 2000000000 is 4000000000, beyond INT32_MAX. The throw comes before the fields are changed,
    // so the line then stays as it was.
    const int64_t w = std::abs(int64_t(p2.X) - p1.X), h = std::abs(int64_t(p2.Y) - p1.Y);
    if (w > INT32_MAX || h > INT32_MAX)
        throw std::overflow_error("line extent does not fit into 32 bits");
    FRect = TQVRect::Create(std::min(p1.X, p2.X), std::min(p1.Y, p2.Y), int32_t(w), int32_t(h));
    fPoint1 = TQVPoint{p1.X - FRect.X, p1.Y - FRect.Y};
    fPoint2 = TQVPoint{p2.X - FRect.X, p2.Y - FRect.Y};
    FBRect = TQVRectF::Create(float(FRect.X), float(FRect.Y), float(FRect.Width), float(FRect.Height));
}

// The other end is fetched before normalise runs, which matters because normalise moves FRect, the
// base of both relative points.
void TQV_LineObject::SetPoint1(const TQVPoint& p) { normalise(p, GetPoint2()); }
void TQV_LineObject::SetPoint2(const TQVPoint& p) { normalise(GetPoint1(), p); }

// Keeps the first end and the height and moves the second end. The width has a sign: with the
// first end at x 50, -20 puts the second at 30, and the rectangle becomes 20 wide from 30.
void TQV_LineObject::SetWidth(int32_t w)
{
    const TQVPoint p1 = GetPoint1(), p2 = GetPoint2();
    normalise(p1, TQVPoint{p1.X + w, p2.Y});
}

void TQV_LineObject::SetHeight(int32_t h)
{
    const TQVPoint p1 = GetPoint1(), p2 = GetPoint2();
    normalise(p1, TQVPoint{p2.X, p1.Y + h});
}

std::unique_ptr<TQV_LineObject> TQV_LineObject::CreateFromXML(const TXmlAttributes& a)
{
    auto l = std::make_unique<TQV_LineObject>(0, 0, 0, 0, 0, 1.f);
    l->SetUniqueID(ReadGuidfromAttribs(a));
    l->normalise(TQVPoint{CoordFromAttributes(a, "line", "x1"), CoordFromAttributes(a, "line", "y1")},
                 TQVPoint{CoordFromAttributes(a, "line", "x2"), CoordFromAttributes(a, "line", "y2")});
    l->ReadXMLAttributes(a);
    ReadCommonObjectAttributes(*l, a);
    return l;
}

// Replaces the base version altogether, as a line has neither fill nor stored outline. It leaves
// the points alone, so CreateFromXML can set them first.
void TQV_LineObject::ReadXMLAttributes(const TXmlAttributes& a)
{
    SetLineWidth(SizeFromAttributes(a, "line", "linewidth", 1));
    SetLineColor(TextToColor(a.Value("linecolor"), 0));
}

void TQV_LineObject::DrawGPObject(const IQVCanvasPtr& cvs, int32_t, int32_t, TViewOptions, TDrawState drawstate,
                                  const TQVRect*)
{
    const uint32_t state = cvs->Save();
    // Both points are relative to FRect, so this shift is all that places the line; there is no
    // angle.
    cvs->TranslateTransform(float(FRect.X), float(FRect.Y));
    if (drawstate != dsSelectionRender && FPen)
        cvs->DrawLine(FPen, fPoint1.X, fPoint1.Y, fPoint2.X, fPoint2.Y);
    if (GetSelected() && drawstate == dsSelectionRender)
        DrawSelectionFrame(cvs);
    cvs->Restore(state);
}

void TQV_LineObject::DrawSelectionFrame(const IQVCanvasPtr& cvs)
{
    cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
    const uint32_t st = cvs->Save();
    DrawHandle(cvs, TQVPointF{float(fPoint1.X), float(fPoint1.Y)});
    DrawHandle(cvs, TQVPointF{float(fPoint2.X), float(fPoint2.Y)});
    cvs->Restore(st);
}

// A line has no area to hit, so it is widened with a pen to an outline that has one. Neither the
// selection nor hitarea plays a part.
TQV_Object* TQV_LineObject::GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool, bool, int32_t&)
{
    if (!FPen)
        return nullptr;
    TQVAffine m = gt;
    m.Translate(FRect.X, FRect.Y);
    IQVPathPtr p = gf()->CreatePath(TQVFillMode::qvFmAlternate);
    p->AddLine(fPoint1.X, fPoint1.Y, fPoint2.X, fPoint2.Y);
    p->Transform(m.ToMatrix());
    // Lines of width 5 and more are tested at their own width; thinner ones use the shared hit
    // test pen in place of their own.
    p->Widen(FPen->GetWidth() >= 5 ? FPen : shared(HitTestPen));
    return p->IsVisible(pt.X, pt.Y) ? this : nullptr;
}

// Answers for the two ends only; a point along the line between them gives false. Where both boxes
// overlap on a short line, the first end wins. objpt is relative to the rectangle, unlike testpt.
bool TQV_LineObject::HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF&, THitTestRegion& hitrgn)
{
    const TQVPoint tl = GetTopLeft();
    const TQVPointF p1{float(tl.X + fPoint1.X), float(tl.Y + fPoint1.Y)};
    const TQVPointF p2{float(tl.X + fPoint2.X), float(tl.Y + fPoint2.Y)};
    if (inHandleBox(p1, testpt)) {
        hitrgn = htP1Handle;
        objpt = TQVPointF{float(fPoint1.X), float(fPoint1.Y)};
        return true;
    }
    if (inHandleBox(p2, testpt)) {
        hitrgn = htP2Handle;
        objpt = TQVPointF{float(fPoint2.X), float(fPoint2.Y)};
        return true;
    }
    return false;
}

// Does not call the base version: a line is stored by its two ends, from which CreateFromXML works
// out the rectangle again.
void TQV_LineObject::WriteXMLAttributes(std::ostream& file)
{
    file << "guid=\"" << GUIDToRESTString(GetUniqueID()) << "\" ";
    const TQVPoint p1 = GetPoint1(), p2 = GetPoint2();
    modelutils::WriteAttr(file, "x1", p1.X);
    modelutils::WriteAttr(file, "y1", p1.Y);
    modelutils::WriteAttr(file, "x2", p2.X);
    modelutils::WriteAttr(file, "y2", p2.Y);
    modelutils::WriteAttr(file, "linewidth", FLineWidth);
    file << "linecolor=\"" << GPColorToHexStr(FLineColor) << "\" ";
    if (FUserObject)
        file << "user=\"1\" ";
    // Escaped because the category is text that may hold quotes or angle brackets, which would
    // break the attribute.
    if (!FCategory.empty())
        file << "category=\"" << modelutils::XMLEscape(FCategory) << "\" ";
}

void TQV_LineObject::WriteXML(std::ostream& file)
{
    file << "<line ";
    WriteXMLAttributes(file);
    file << "/>\n";
    if (!file)
        throw std::ios_base::failure("writing a line failed");
}

std::unique_ptr<TQV_Object> TQV_LineObject::CreateCopy(bool, bool)
{
    // The points passed are the relative ones. Their smallest x and y are 0, so normalise gives
    // back the same points with a rectangle at 0, 0; the assignment of FRect then moves the copy
    // to its place.
    auto c = std::make_unique<TQV_LineObject>(fPoint1.X, fPoint1.Y, fPoint2.X, fPoint2.Y, FLineColor,
                                              float(FLineWidth));
    c->FRect = FRect;
    c->FBRect = FBRect;
    c->FUserObject = FUserObject;
    c->FCategory = FCategory;
    if (FPen)
        c->FPen = FPen->Clone();
    c->FFillColor = FFillColor;
    c->FLineColor = FLineColor;
    c->FLineWidth = FLineWidth;
    return c;
}

// ---------------------------------------------------------------------------------

void RegisterShapeElements()
{
    // Both readers ignore the reader and the parent and return the new object to the caller, which
    // then owns it.
    RegisterObjectElement("shape", {[](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                        return std::unique_ptr<TQV_Object>(TQV_ShapeObject::CreateFromXML(a));
                                    }});
    RegisterObjectElement("line", {[](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                       return std::unique_ptr<TQV_Object>(TQV_LineObject::CreateFromXML(a));
                                   }});
    // One reader for the three older kinds. The tag carries just the type, so that the lambda can
    // be made for each class.
    auto oldKind = [](auto tag) {
        using T = typename decltype(tag)::type;
        return TQV_ElementClass{[](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
            auto s = std::make_unique<T>(0, 0, 0, 0, 0, 0, 1.f);
            s->SetUniqueID(TQV_Object::ReadGuidfromAttribs(a));
            // Has to come before ReadXMLAttributes, which overwrites the size if the element has a
            // stored outline.
            s->FRect = RectFromAttributes(a, s->GetXMLElementName());
            s->ReadXMLAttributes(a);
            if (s->GetPath()->GetPointCount() == 0) {
                // No stored outline: the figure of the kind over the rectangle.
                s->UpdatePath();
                // UpdatePath leaves FBRect empty, and oldResize would then find a size of 0 and
                // scale the figure to nothing at the first drag.
                s->FBRect = TQVRectF::Create(0, 0, float(s->FRect.Width), float(s->FRect.Height));
            }
            ReadCommonObjectAttributes(*s, a);
            return std::unique_ptr<TQV_Object>(std::move(s));
        }};
    };
    RegisterObjectElement("rect", oldKind(std::type_identity<TQV_RectObject>{}));
    RegisterObjectElement("rrect", oldKind(std::type_identity<TQV_RRectObject>{}));
    RegisterObjectElement("oval", oldKind(std::type_identity<TQV_OvalObject>{}));
}

} // namespace qv
