/*
 * Implements table segments as editable objects: style pictures, free pictures, filled shapes,
 * round table tops and the table name text, chosen by FDrawType. An object is built from a
 * TTableSegment, XML attributes or plain values, and goes back through CreateTableSegment or
 * WriteXMLAttributes. Shapes are drawn from FPath, which is kept in object coordinates and must be
 * rebuilt by UpdatePath after a change of size or draw type. Drawing, overlay and GetObjectAt all
 * turn the object about FRotCenter, so they must be changed together. Style lists belong to the
 * table style manager, and free pictures are shared through GlobalImageMap.
 */
#include "model/segobjects.h"

#include "core/colors.h"
#include "core/format.h"
#include "core/logger.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/texts.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "model/eventhost.h"
#include "model/guestlabels.h"
#include "model/modelutils.h"
#include "model/objxml.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace qv {

using modelutils::Round;

namespace {

constexpr double kDegToRad = std::numbers::pi / 180.0;

// Turns a drawing call made before the pens, fonts and brushes exist into a clear exception
// instead of a null pointer reaching the canvas.
template <class P>
const P& shared(const P& obj)
{
    if (!obj)
        throw std::logic_error("the shared drawing objects are not made yet (InitDrawingObjects)");
    return obj;
}

// Polygons count as shapes although UpdatePath never builds a path for them; theirs only comes
// from a cloned FPath.
bool isShape(TSegmentDrawType t)
{
    return t == sdtFillRect || t == sdtFillPoly || t == sdtFillEllipse || t == sdtFillRoundRect;
}

// Colours and line width travel with every shape and with round table tops.
bool keepsColours(TSegmentDrawType t) { return isShape(t) || t == sdtRoundTable; }

// Escapes the value, so names with quotes or ampersands keep the element well formed. The trailing
// space lets calls follow one another.
void attr(std::ostream& file, const char* name, const std::string& value)
{
    file << name << "=\"" << modelutils::XMLEscape(value) << "\" ";
}

void attr(std::ostream& file, const char* name, int64_t value) { file << name << "=\"" << value << "\" "; }

// The image sub-folders a document may name as "path".
bool isImageFolder(const std::string& path)
{
    return modelutils::SameText(path, "objects") || modelutils::SameText(path, "tables");
}

// Draws the placeholder at its own size, not stretched to the object; without a placeholder
// picture nothing is drawn.
void drawMissingImage(const IQVCanvasPtr& cvs)
{
    if (MissingImage)
        cvs->DrawImage(MissingImage, 0, 0, int32_t(MissingImage->GetWidth()), int32_t(MissingImage->GetHeight()));
}

// The inverse of m applied to p, for the ellipse test.
bool mappedEllipseContains(const TQVAffine& m, const TQVRectF& r, double px, double py)
{
    // Invert works in place, so the caller's matrix is copied first. A matrix that cannot be
    // inverted counts as a miss.
    TQVAffine inv = m;
    if (!inv.Invert())
        return false;
    double x, y;
    inv.Map(px, py, x, y);
    const double rx = r.Width / 2.0, ry = r.Height / 2.0;
    // An empty ellipse contains nothing, and the check also keeps the division below from dividing
    // by zero.
    if (rx <= 0 || ry <= 0)
        return false;
    // Scales the point so that the ellipse becomes a circle of radius 1. Half a radius right and
    // half a radius down gives 0.25 + 0.25 = 0.5, inside; a corner of the box gives 1 + 1 = 2,
    // outside.
    const double dx = (x - (r.X + rx)) / rx, dy = (y - (r.Y + ry)) / ry;
    return dx * dx + dy * dy <= 1.0;
}

} // namespace

TQV_SegmentObject::TQV_SegmentObject(const TQVRect& rect) : TQV_Object(qvSegment, rect) {}

TQV_SegmentObject::TQV_SegmentObject(const TGUID& guid, const TQVRect& rect) : TQV_Object(guid, qvSegment, rect) {}

// ---------------------------------------------------------------------------------
// Construction

std::unique_ptr<TQV_SegmentObject> TQV_SegmentObject::CreateSegment(const TTableSegment& seg)
{
    auto o = std::make_unique<TQV_SegmentObject>(seg.FRect);
    o->FSegmenttype = seg.FSegmenttype;
    o->FDrawType = seg.FDrawType;
    // The path is cloned because UpdatePath resets FPath in place; a shared path would change the
    // source segment on the next resize.
    o->FPath = seg.FPath ? seg.FPath->Clone() : nullptr;
    o->FFillColor = seg.FFillColor;
    o->FLineColor = seg.FLineColor;
    // The segment keeps an unsigned width, the object a signed one. Without the limit 4294967295
    // would turn into -1; with it the result is 2147483647.
    o->FLineWidth = int32_t(std::min<uint32_t>(seg.FLineWidth, INT32_MAX));
    o->FRotationAngle = seg.FRotationAngle;
    o->FCustomImageIndex = seg.FCustomImageIndex;
    o->FCustomImageName = seg.FCustomImageName;
    o->FImageRefused = seg.FImageRefused;
    // Only the pointer is copied: the list stays with the style manager and must not be deleted
    // here.
    o->FSegmentImages = seg.FSegmentImages;
    o->FLabelPos = seg.FLabelPos;
    // The rotation centre is relative to the object's corner, not the table: a 60 x 40 segment
    // turns about (30, 20) wherever it lies.
    o->FRotCenter = TQVPointF{float(o->FRect.Width / 2.0), float(o->FRect.Height / 2.0)};
    return o;
}

std::unique_ptr<TQV_SegmentObject> TQV_SegmentObject::CreateImage(int32_t x, int32_t y, int32_t width,
                                                                  int32_t height)
{
    auto o = std::make_unique<TQV_SegmentObject>(TQVRect::Create(x, y, width, height));
    o->FDrawType = sdtCustomImage;
    o->loadCustomImage();
    return o;
}

std::unique_ptr<TQV_SegmentObject> TQV_SegmentObject::CreateCustomImage(int32_t x, int32_t y,
                                                                        const std::string& filename)
{
    // Size 0 x 0 asks loadCustomImage to take over the size of the picture.
    auto o = std::make_unique<TQV_SegmentObject>(TQVRect::Create(x, y, 0, 0));
    o->FDrawType = sdtCustomImage;
    o->FCustomImageName = filename;
    o->loadCustomImage();
    // Has to follow the loading, since the width and height may be known only from then on.
    o->FRotCenter = TQVPointF{float(o->FRect.Width / 2.0), float(o->FRect.Height / 2.0)};
    return o;
}

std::unique_ptr<TQV_SegmentObject> TQV_SegmentObject::CreateShape(int32_t x, int32_t y, int32_t width,
                                                                  int32_t height, TSegmentDrawType drawtype,
                                                                  TQVColor fillcolor, TQVColor linecolor,
                                                                  float linewidth)
{
    auto o = std::make_unique<TQV_SegmentObject>(TQVRect::Create(x, y, width, height));
    o->FDrawType = drawtype;
    o->FFillColor = fillcolor;
    o->FLineColor = linecolor;
    o->FLineWidth = Round(linewidth);
    // Needs the draw type and the rectangle set above; for types without a generated path it does
    // nothing.
    o->UpdatePath();
    return o;
}

std::unique_ptr<TQV_SegmentObject> TQV_SegmentObject::CreateLabel(const TQVRect& rect)
{
    auto o = std::make_unique<TQV_SegmentObject>(rect);
    o->FDrawType = sdtTableText;
    return o;
}

std::unique_ptr<TQV_SegmentObject> TQV_SegmentObject::CreateFromXML(const TXmlAttributes& a)
{
    const TQVRect rect = CheckedRectFromAttributes(a, "tb-segment");
    auto o = std::make_unique<TQV_SegmentObject>(ReadGuidfromAttribs(a), rect);
    o->FSegmenttype = TextToSegmentType(a.Value("type"));
    o->FDrawType = TextToSegmentDrawType(a.Value("drawtype"));
    o->FHint = HintFromAttributes(a);
    if (o->FDrawType == sdtCustomImage) {
        // Free pictures are found by name through GlobalImageMap, so they have no index in the
        // style manager. The file itself is not opened here but on the first draw.
        o->FCustomImageIndex = -1;
        if (const std::string* fn = a.Find("filename")) {
            const std::string* path = a.Find("path");
            bool ok = CheckImageName(*fn, "tb-segment", "filename");
            // The folder is looked at only when the file name has passed, so a bad name is not
            // reported a second time for its path.
            if (ok && path && !isImageFolder(*path)) {
                TQVLogger::Log(Format(GetUILText("LOG_MESSAGES", "XML_IMAGE_NAME_REFUSED",
                                                 "Picture \"%s\" of attribute \"%s\" of element \"%s\" refused: it "
                                                 "lies outside the images folders"),
                                      *path, std::string("path"), std::string("tb-segment")));
                ok = false;
            }
            // A refused name is kept exactly as read so that saving does not lose it. An accepted
            // one is resolved against its folder if a path was given, otherwise by ReadImageName.
            o->FCustomImageName = !ok ? *fn : path ? GetImagePath(*fn, *path) : ReadImageName(*fn, "");
            o->FImageRefused = !ok;
        }
    } else {
        if (const std::string* st = a.Find("style"))
            o->FSegmentImages = TableStyleManager().GetSegmentImages(*st);
        if (const std::string* im = a.Find("image")) {
            // The name is stored before the check, so a refused picture still keeps its name; only
            // the index is left unset, and drawing then shows the placeholder for ts_Custom.
            o->FCustomImageName = *im;
            if (CheckImageName(*im, "tb-segment", "image"))
                o->FCustomImageIndex = TableStyleManager().GetCustomImage(*im);
            else
                o->FImageRefused = true;
        }
    }
    if (keepsColours(o->FDrawType)) {
        o->FFillColor = TextToColor(a.Value("fillcolor"), 0);
        o->FLineColor = TextToColor(a.Value("linecolor"), 0);
        o->FLineWidth = SizeFromAttributes(a, "tb-segment", "linewidth", 0);
    }
    o->FRotationAngle = float(AngleFromAttributes(a));
    // Without the attribute the object keeps its default position. The range check makes the cast
    // valid: a number beyond slpTopLeft gives slpOnTop.
    if (a.Has("labelpos"))
        o->FLabelPos = TSeatLabelPosition(
            ReadRangedAttribute(a, "tb-segment", "labelpos", 0, int32_t(slpTopLeft), int32_t(slpOnTop)));
    // Comes last because the path is built from the draw type and rectangle read above.
    o->UpdateObject();
    return o;
}

// Loads the free picture on demand and may be called repeatedly: once FImage is set, it returns at
// once. DrawGPObject relies on this and calls it on each draw of a free picture.
void TQV_SegmentObject::loadCustomImage()
{
    // The refused flag has to be tested here, since FCustomImageName still holds the refused name
    // and would otherwise be opened.
    if (FImage || FImageRefused || FCustomImageName.empty())
        return;
    // Objects with the same picture name share one loaded picture.
    IQVImagePtr img = GlobalImageMap.GetImage(FCustomImageName);
    if (!img) {
        try {
            // A picture that is too large is treated like a missing one, so one bad file does not
            // stop the drawing of the whole table.
            img = LoadImageIfExists(GetImagePathOrUserCopy(FCustomImageName, ""));
        } catch (const EImageTooLarge&) {
            img = nullptr;
        }
        // A failure is not remembered: neither FImage nor the map is set, so the next draw tries
        // again and finds a file that has appeared since.
        if (!img || img->GetWidth() == 0)
            return;
        GlobalImageMap.AddImage(FCustomImageName, img);
    }
    FImage = img;
    // Each side is filled in by itself, without keeping proportions: an object 120 x 0 with a 300
    // x 200 picture becomes 120 x 200.
    if (FRect.Width == 0)
        FRect.Width = int32_t(img->GetWidth());
    if (FRect.Height == 0)
        FRect.Height = int32_t(img->GetHeight());
}

// ---------------------------------------------------------------------------------
// Derived properties

bool TQV_SegmentObject::IsSeat() const
{
    // FCreateSeat makes a seat of any segment type. The range test depends on the seat types lying
    // together in the enum from ts_TS to ts_CSc.
    return FCreateSeat || (FDrawType == sdtImage && FSegmenttype >= ts_TS && FSegmenttype <= ts_CSc);
}

bool TQV_SegmentObject::IsCircSeat() const
{
    // Looks at the type alone, so an object that is a seat only through FCreateSeat is handled as
    // a rectangular one.
    return FDrawType == sdtImage && FSegmenttype >= ts_TSc && FSegmenttype <= ts_CSc;
}

TSeatOrientation TQV_SegmentObject::GetSeatOrient() const
{
    // Types not listed, ts_CSc among them, have no side of the table and give soCenter, which
    // means no shift in SeatBody and NumberOffset.
    switch (FSegmenttype) {
    case ts_TS:
    case ts_TSc: return soTopOfTable;
    case ts_BS:
    case ts_BSc: return soBottomOfTable;
    case ts_LS:
    case ts_LSc: return soLeftOfTable;
    case ts_RS:
    case ts_RSc: return soRightOfTable;
    default: return soCenter;
    }
}

bool TQV_SegmentObject::IsShapeObject() const { return isShape(FDrawType); }

int32_t TQV_SegmentObject::GetSortWeight()
{
    // Tested first, so a seat gets weight 3 whatever its draw type, even a text object with
    // FCreateSeat set.
    if (IsSeat())
        return 3;
    return FDrawType == sdtTableText ? 2 : 0;
}

bool TQV_SegmentObject::CanRotate()
{
    switch (FDrawType) {
    // This range ends at ts_RSc while the one in IsSeat ends at ts_CSc, so being a seat is not
    // enough to be rotatable. HitTest offers its rotation handles by this answer.
    case sdtImage: return (FSegmenttype >= ts_TS && FSegmenttype <= ts_RSc) || FSegmenttype == ts_Custom;
    case sdtFillPoly:
    case sdtTableText:
    case sdtRoundTable: return false;
    default: return true;
    }
}

// The counter holds the last number given, so calls over the objects of a table number the seats
// in call order: with counter 4 this seat becomes 5 and the counter 5. Other objects use up no
// number.
void TQV_SegmentObject::RenumSeats(int32_t& counter)
{
    if (!IsSeat())
        return;
    FSeatIdx = counter + 1;
    ++counter;
}

// The part of the picture taken up by the chair, in object coordinates: 10 units off each side,
// then moved 8 towards the seat's side. A 64 x 64 seat at the top of the table gives (10, 2, 44,
// 44).
TQVRect TQV_SegmentObject::SeatBody() const
{
    int32_t dx = 0, dy = 0;
    switch (GetSeatOrient()) {
    case soLeftOfTable: dx = -8; break;
    case soTopOfTable: dy = -8; break;
    case soRightOfTable: dx = 8; break;
    case soBottomOfTable: dy = 8; break;
    default: break;
    }
    return TQVRect::Create(dx + 10, dy + 10, FRect.Width - 20, FRect.Height - 20);
}

TQVPoint TQV_SegmentObject::NumberOffset()
{
    const TSeatOrientation o = GetSeatOrient();
    if (o == soCenter)
        return {0, 0};
    // The canvas is still turned with the object when these numbers are drawn, so a fixed shift is
    // enough. It is the same 8 units as in SeatBody and should stay in step with it.
    if (!IsCircSeat()) {
        switch (o) {
        case soLeftOfTable: return {-8, 0};
        case soTopOfTable: return {0, -8};
        case soRightOfTable: return {8, 0};
        default: return {0, 8};
        }
    }
    // For circular seats drawSeatExtras has turned the canvas back, so the shift itself must be
    // rotated. A top seat at 0 degrees gives (0, -7); at 90 degrees the sine is 1 and it gives (7,
    // 0), to the right.
    const double r = GetRotAngle() * kDegToRad, c = std::cos(r), s = std::sin(r);
    switch (o) {
    case soLeftOfTable: return {Round(-7 * c), -Round(7 * s)};
    case soTopOfTable: return {Round(7 * s), Round(-7 * c)};
    case soRightOfTable: return {Round(7 * c), Round(7 * s)};
    default: return {Round(-7 * s), Round(7 * c)};
    }
}

// ---------------------------------------------------------------------------------
// Geometry

void TQV_SegmentObject::UpdatePath()
{
    // Other draw types return with FPath untouched, which is what keeps the cloned outline of a
    // polygon.
    if (FDrawType != sdtFillRect && FDrawType != sdtFillEllipse && FDrawType != sdtFillRoundRect)
        return;
    if (FPath)
        FPath->Reset();
    else
        FPath = GetGraphicsFactory()->CreatePath(TQVFillMode::qvFmAlternate);
    // The path starts at (0, 0) because the canvas is moved to the object before drawing; moving
    // an object therefore needs no new path, resizing does.
    TQVRect r = TQVRect::Create(0, 0, FRect.Width, FRect.Height);
    // Dragging an edge past the opposite one can leave a negative size. Width -50 becomes X = -50
    // and width 50, the same area in a form the path calls can use.
    if (r.Width < 0) {
        r.X = r.Width;
        r.Width = -r.Width;
    }
    if (r.Height < 0) {
        r.Y = r.Height;
        r.Height = -r.Height;
    }
    switch (FDrawType) {
    case sdtFillRect: FPath->AddRectangle(r); break;
    case sdtFillEllipse: FPath->AddEllipse(r.X, r.Y, r.Width, r.Height); break;
    default:
        // The corner radius is 10 but at most half the shorter side, so the arcs never overlap: a
        // 100 x 12 shape gets radius 6.
        AddRoundRectToPath(FPath, r, std::min({10.f, r.Width / 2.f, r.Height / 2.f}));
        break;
    }
}

void TQV_SegmentObject::UpdateObject()
{
    // The base class goes first so that the path is built from the state it leaves.
    TQV_Object::UpdateObject();
    UpdatePath();
}

// Generates the eight resize methods. The base class changes the rectangle first and the path is
// rebuilt from the result; without the second step a shape would be drawn at its old size. The
// base result is passed on unchanged.
#define QV_SEGMENT_RESIZE(name)                                                                                      \
    bool TQV_SegmentObject::name(int32_t dx, int32_t dy)                                                            \
    {                                                                                                                \
        const bool r = TQV_Object::name(dx, dy);                                                                     \
        UpdatePath();                                                                                                \
        return r;                                                                                                    \
    }
QV_SEGMENT_RESIZE(LeftResize)
QV_SEGMENT_RESIZE(TopResize)
QV_SEGMENT_RESIZE(RightResize)
QV_SEGMENT_RESIZE(BottomResize)
QV_SEGMENT_RESIZE(BottomRightResize)
QV_SEGMENT_RESIZE(TopRightResize)
QV_SEGMENT_RESIZE(BottomLeftResize)
QV_SEGMENT_RESIZE(TopLeftResize)
#undef QV_SEGMENT_RESIZE

// ---------------------------------------------------------------------------------
// Drawing

void TQV_SegmentObject::DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                                     TDrawState drawstate, const TQVRect*)
{
    // The early return and the normal end both restore this state, so the caller gets its canvas
    // back unmoved. A new exit must do the same.
    const uint32_t state = cvs->Save();
    // x, y is the parent's origin, as for every other object.
    cvs->TranslateTransform(float(x + FRect.X), float(y + FRect.Y));
    // Moves the rotation centre to the origin, turns, and moves back, so the object turns about
    // its centre and not its corner.
    cvs->TranslateTransform(FRotCenter.X, FRotCenter.Y);
    cvs->RotateTransform(float(GetRotAngle()));
    cvs->TranslateTransform(-FRotCenter.X, -FRotCenter.Y);
    // In this pass the object itself is not painted; DrawSelAndInfoOverlay supplies the selection
    // frame for it.
    if (drawstate == dsSelectionRender) {
        cvs->Restore(state);
        return;
    }
    const int32_t W = FRect.Width, H = FRect.Height;
    auto factory = GetGraphicsFactory();
    auto fillAndOutline = [&](bool outlineFromOne) {
        if (!FPath)
            return;
        cvs->FillPath(factory->CreateSolidBrush(FFillColor), FPath);
        if (outlineFromOne ? FLineWidth >= 1 : FLineWidth > 0) {
            IQVPenPtr pen = factory->CreatePen(FLineColor, float(FLineWidth));
            // An inset outline lies inside the path, so a thick line does not make the shape
            // larger than its rectangle.
            pen->SetAlignment(TQVPenAlignment::qvPaInset);
            cvs->DrawPath(pen, FPath);
        }
    };
    switch (FDrawType) {
    case sdtImage: {
        const uint32_t inner = cvs->Save();
        if (FSegmenttype == ts_Custom) {
            if (FCustomImageIndex >= 0)
                TableStyleManager().DrawCustomImage(cvs, FCustomImageIndex, 0, 0);
            else
                drawMissingImage(cvs);
        } else if (FSegmentImages) {
            // Without a style list the segment draws no picture, yet a seat still gets its number
            // and distance circle below.
            FSegmentImages->Draw(cvs, FSegmenttype, 0, 0);
        }
        cvs->Restore(inner);
        if (IsSeat()) {
            // drawSeatExtras may turn the canvas for circular seats, so it gets a saved state of
            // its own.
            const uint32_t seat = cvs->Save();
            drawSeatExtras(cvs, viewoptions);
            cvs->Restore(seat);
        }
        break;
    }
    case sdtFillRect: fillAndOutline(true); break;
    case sdtTableText:
        // The text is a fixed sample that marks where the table name will stand.
        if (viewoptions.Contains(voTableLabels)) {
            cvs->SetTextRenderingHint(TQVTextRenderingHint::qvTrAntiAlias);
            cvs->DrawString(GetUILText("UI_LABELS", "SG_TABLE_NAME", "Table Name"), shared(Arial20PxFont),
                            TQVRectF::Create(0, 0, float(W), float(H)), shared(CenterCenterFormat),
                            shared(DarkGreyBrush));
        }
        break;
    case sdtRoundTable:
        cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
        cvs->FillEllipse(factory->CreateSolidBrush(FFillColor), 0, 0, W, H);
        cvs->DrawEllipse(shared(HalfBlackPen), 0, 0, W, H);
        // A second ring 2 units inside the first: for a table 100 wide it runs from 2 to 98.
        cvs->DrawEllipse(shared(HalfBlackPen), 2, 2, W - 4, H - 4);
        break;
    case sdtCustomImage:
        loadCustomImage();
        if (FImage)
            cvs->DrawImage(FImage, 0, 0, W, H);
        else
            drawMissingImage(cvs);
        break;
    case sdtFillPoly:
    case sdtFillEllipse:
    case sdtFillRoundRect:
        if (FPath) {
            cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
            fillAndOutline(false);
        }
        break;
    }
    cvs->Restore(state);
}

void TQV_SegmentObject::drawSeatExtras(const IQVCanvasPtr& cvs, TViewOptions viewoptions)
{
    const float W = float(FRect.Width), H = float(FRect.Height);
    if (IsCircSeat()) {
        // Undoes the object's rotation about the middle of the seat, so the number of a circular
        // seat stays upright. Rectangular seats skip this and their numbers turn with them.
        cvs->TranslateTransform(W / 2, H / 2);
        cvs->RotateTransform(-float(GetRotAngle()));
        cvs->TranslateTransform(-W / 2, -H / 2);
    }
    if (viewoptions.Contains(voSeatNumbers) || viewoptions.Contains(voPrintSeatNumbers)) {
        const TQVPoint d = NumberOffset();
        // The box loses the same amount on opposite sides, so its middle is that of the seat plus
        // the shift: for 64 x 64 it spans 2 to 62 and 11 to 53 before the shift.
        cvs->DrawString(std::to_string(FSeatIdx), shared(Arial32PxFont),
                        TQVRectF::Create(float(d.X + 2), float(d.Y + 11), W - 4, H - 22), shared(CenterCenterFormat),
                        shared(DarkGreyBrush));
    }
    if (viewoptions.Contains(voDistanceCircle)) {
        IQVEventHost* host = GetEventHost();
        // The distance is used as a diameter: 100 on a 64 wide seat starts at 32 - 50 = -18.
        // Without an event host it is 0 and no circle is drawn.
        const float d = host ? host->GetSeatDistance() : 0.f;
        if (d > 0)
            cvs->DrawEllipse(shared(FaintBlackPen), W / 2 - d / 2, H / 2 - d / 2, d, d);
    }
}

// Gives the anchor point and text alignment of the sample guest label, in the object's coordinates
// with its rotation taken out. The angle goes into the placement instead, so the caller must have
// turned the canvas back.
void TQV_SegmentObject::SampleLabelPlacement(TQVPointF& pt, TQVStringAlignment& halign, TQVStringAlignment& valign)
{
    const double r = GetRotAngle() * kDegToRad;
    const TQVPointF centre{float(FRect.Width / 2.0), float(FRect.Height / 2.0)};
    pt = centre;
    if (FLabelPos >= slpTop && FLabelPos <= slpTopLeft) {
        const TQVPoint edge = SideAnchorPoint(centre, int32_t(FSegmenttype), r);
        // On circular seats the diagonal steps are shortened so that the label stays 20 units
        // away: 20 * 0.707 is about 14.1 each way. Rectangular seats use the full 20 on both axes.
        const double D = 20, k = IsCircSeat() ? double(0.707107f) : 1.0;
        using A = TQVStringAlignment;
        // One row for each position from slpTop to slpTopLeft, in enum order, going clockwise. The
        // alignments make the text grow away from the seat: above it the text ends at the point,
        // below it starts there.
        struct Row {
            double dx, dy;
            A h, v;
        } rows[] = {
            {0, -D, A::qvSaCenter, A::qvSaFar},        {D * k, -D * k, A::qvSaNear, A::qvSaFar},
            {D, 0, A::qvSaNear, A::qvSaFar},          {D * k, D * k, A::qvSaNear, A::qvSaNear},
            {0, D, A::qvSaCenter, A::qvSaNear},       {-D * k, D * k, A::qvSaFar, A::qvSaNear},
            {-D, 0, A::qvSaFar, A::qvSaNear},         {-D * k, -D * k, A::qvSaFar, A::qvSaFar},
        };
        const Row& row = rows[size_t(FLabelPos) - size_t(slpTop)];
        pt = TQVPointF{float(edge.X + row.dx), float(edge.Y + row.dy)};
        halign = row.h;
        valign = row.v;
        return;
    }
    // The remaining positions go through the general guest label placement, starting from the
    // middle of the seat set above.
    PlaceGuestLabel(GetSeatOrient(), FLabelPos, r, true, pt, halign, valign);
}

void TQV_SegmentObject::drawGuestLabel(const IQVCanvasPtr& cvs, TViewOptions viewoptions)
{
    if (!(viewoptions.Contains(voGuestLabelsFull) || viewoptions.Contains(voGuestLabelsFirst) ||
          viewoptions.Contains(voGuestLabelsLast) || viewoptions.Contains(voGuestLabelsCustom)))
        return;
    const uint32_t state = cvs->Save();
    const float W = float(FRect.Width), H = float(FRect.Height);
    // Turned back about the middle of the seat so that the text is level, as SampleLabelPlacement
    // expects.
    cvs->TranslateTransform(W / 2, H / 2);
    cvs->RotateTransform(-float(GetRotAngle()));
    cvs->TranslateTransform(-W / 2, -H / 2);
    TQVPointF pt;
    TQVStringAlignment h, v;
    SampleLabelPlacement(pt, h, v);
    IQVStringFormatPtr fmt = GetGraphicsFactory()->CreateStringFormat(0);
    fmt->SetAlignment(h);
    fmt->SetLineAlignment(v);
    const std::string text = GetUILText("UI_LABELS", "SG_GUEST_NAME", "Guest Name");
    // Measured with the same font, point and format as the drawing below; they must stay equal or
    // the backdrop no longer fits the text. The backdrop is painted first, otherwise it would
    // cover the text.
    const TQVRectF box = cvs->MeasureString(text, shared(Arial11PxFont), pt, fmt);
    cvs->FillRectangle(shared(HalfWhiteBrush), box);
    cvs->DrawString(text, shared(Arial11PxFont), pt, fmt, shared(NavyBrush));
    cvs->Restore(state);
}

void TQV_SegmentObject::DrawSelAndInfoOverlay(const IQVCanvasPtr& cvs, int32_t x, int32_t y,
                                              TViewOptions viewoptions, TDrawState drawstate, const TQVRect*,
                                              float zoomscale)
{
    // A zoom of zero or less counts as 1, since 1 / z is used below.
    const float z = zoomscale > 0 ? zoomscale : 1.f;
    const uint32_t state = cvs->Save();
    // Here x and y are taken as the object's own corner: FRect.X and FRect.Y are not added as they
    // are in DrawGPObject.
    cvs->TranslateTransform(float(x), float(y));
    cvs->TranslateTransform(FRotCenter.X, FRotCenter.Y);
    cvs->RotateTransform(float(GetRotAngle()));
    cvs->TranslateTransform(-FRotCenter.X, -FRotCenter.Y);
    const uint32_t scaled = cvs->Save();
    // Scaling by 1 / z while multiplying the sizes by z leaves the frame where it belongs but
    // frees its line width from the zoom. At z = 2 a width of 60 is drawn as 120 at half scale, so
    // it still covers 60 units.
    cvs->ScaleTransform(1 / z, 1 / z);
    if (drawstate != dsThumbnailRender && drawstate != dsSelectionRender &&
        viewoptions.Contains(voTableEditorSegmentFrames)) {
        cvs->DrawRectangle(shared(RedDotPen), 0, 0, Round(z * FRect.Width), Round(z * FRect.Height));
        if (IsSeat()) {
            const TQVRect b = SeatBody();
            // The circle is 2 units larger than the seat body all round, the same area that
            // GetObjectAt tests.
            if (IsCircSeat())
                cvs->DrawEllipse(shared(BlueDotPen), z * (b.X - 2), z * (b.Y - 2), z * (b.Width + 4),
                                 z * (b.Height + 4));
            else
                cvs->DrawRectangle(shared(BlueDotPen), z * b.X, z * b.Y, z * b.Width, z * b.Height);
        }
    }
    // From here on object units apply again, so the label and the selection frame must not
    // multiply by z.
    cvs->Restore(scaled);
    if (viewoptions.Contains(voGuestLabelsFull) && IsSeat())
        drawGuestLabel(cvs, viewoptions);
    if (GetSelected() && drawstate == dsSelectionRender)
        DrawSelectionFrame(cvs);
    cvs->Restore(state);
}

void TQV_SegmentObject::DrawSelectionFrame(const IQVCanvasPtr& cvs)
{
    // Resizing may leave negative sizes; they are turned round as in UpdatePath, so the frame
    // matches the shape drawn.
    TQVRect r = TQVRect::Create(0, 0, FRect.Width, FRect.Height);
    if (r.Width < 0) {
        r.X = r.Width;
        r.Width = -r.Width;
    }
    if (r.Height < 0) {
        r.Y = r.Height;
        r.Height = -r.Height;
    }
    cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
    cvs->DrawRectangle(shared(HalfBlackPen), r);
    const float x0 = float(r.X), y0 = float(r.Y), x1 = float(r.X + r.Width), y1 = float(r.Y + r.Height);
    for (TQVPointF p : {TQVPointF{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
        // The corners are marked in either case, but the full handle appears only where the corner
        // can be dragged, in line with HitTest.
        if (CanCornerResize())
            DrawHandle(cvs, p);
        else
            DrawHandleFrame(cvs, p);
    }
    if (CanResize())
        for (TQVPointF p : {TQVPointF{x0, (y0 + y1) / 2}, {(x0 + x1) / 2, y1}, {x1, (y0 + y1) / 2}, {(x0 + x1) / 2, y0}})
            DrawHandle(cvs, p);
}

// ---------------------------------------------------------------------------------
// Hit testing

bool TQV_SegmentObject::HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF& offs,
                                THitTestRegion& hitrgn)
{
    // Areas are tried in a fixed order and the first hit wins: rotation handles, then resize
    // handles, then the body. The handles must come before the body, which would otherwise swallow
    // those lying on its edge.
    TQVAffine m;
    GetTransform(m);
    const double W = FRect.Width, H = FRect.Height;
    // A handle is a 7 x 7 box around its point. One at -6 runs from -9 to -2 and one at 0 from -3
    // to 4; where the two overlap, the rotation handle wins.
    auto handle = [&](double hx, double hy) { return MappedRectContains(m, hx - 3, hy - 3, 7, 7, testpt.X, testpt.Y); };
    struct Handle {
        double x, y;
        THitTestRegion rgn;
    };
    if (CanRotate()) {
        const Handle rot[] = {{-6, -6, htLTRotHandle},       {W + 6, -6, htRTRotHandle}, {W + 6, H + 6, htRBRotHandle},
                              {-6, H + 6, htLBRotHandle},    {-6, H / 2, htLRotHandle},  {W + 6, H / 2, htRRotHandle},
                              {W / 2, -6, htTRotHandle},     {W / 2, H + 6, htBRotHandle}};
        for (const Handle& h : rot) {
            if (handle(h.x, h.y)) {
                // For rotation the handle is returned in the coordinates of testpt, with offs as
                // the distance from handle to pointer. The resize handles below return object
                // coordinates and leave offs alone.
                objpt = m.Map(TQVPointF{float(h.x), float(h.y)});
                offs = TQVPointF{testpt.X - objpt.X, testpt.Y - objpt.Y};
                hitrgn = h.rgn;
                return true;
            }
        }
    }
    if (CanResize()) {
        const Handle corners[] = {{0, 0, htLTHandle}, {W, 0, htRTHandle}, {W, H, htRBHandle}, {0, H, htLBHandle}};
        const Handle edges[] = {{0, H / 2, htLHandle}, {W / 2, H, htBHandle}, {W, H / 2, htRHandle}, {W / 2, 0, htTHandle}};
        if (CanCornerResize())
            for (const Handle& h : corners)
                if (handle(h.x, h.y)) {
                    objpt = TQVPointF{float(h.x), float(h.y)};
                    hitrgn = h.rgn;
                    return true;
                }
        for (const Handle& h : edges)
            if (handle(h.x, h.y)) {
                objpt = TQVPointF{float(h.x), float(h.y)};
                hitrgn = h.rgn;
                return true;
            }
    }
    // A seat is hit only on its chair, not on the empty margin of its picture. Circular seats are
    // tested by their rectangle here, while GetObjectAt uses the ellipse.
    const TQVRect area = IsSeat() ? SeatBody() : TQVRect::Create(0, 0, FRect.Width, FRect.Height);
    if (MappedRectContains(m, area.X, area.Y, area.Width, area.Height, testpt.X, testpt.Y)) {
        objpt = testpt;
        hitrgn = htObjArea;
        return true;
    }
    return false;
}

TQV_Object* TQV_SegmentObject::GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected, bool,
                                           int32_t& hitarea)
{
    // Repeats the transforms of DrawGPObject on top of the parent's matrix; the order must stay
    // the same or clicks miss what is drawn.
    TQVAffine m = gt;
    m.Translate(FRect.X, FRect.Y);
    m.Translate(FRotCenter.X, FRotCenter.Y);
    m.Rotate(FRotationAngle);
    m.Translate(-FRotCenter.X, -FRotCenter.Y);
    bool inside;
    if (IsSeat()) {
        const TQVRect b = SeatBody();
        // The ellipse is 2 units larger than the body on each side: (10, 2, 44, 44) becomes (8, 0,
        // 48, 48).
        inside = IsCircSeat()
                     ? mappedEllipseContains(m, TQVRectF::Create(b.X - 2.f, b.Y - 2.f, b.Width + 4.f, b.Height + 4.f),
                                             pt.X, pt.Y)
                     : MappedRectContains(m, b.X, b.Y, b.Width, b.Height, pt.X, pt.Y);
    } else {
        inside = MappedRectContains(m, 0, 0, FRect.Width, FRect.Height, pt.X, pt.Y);
    }
    if (!inside)
        return nullptr;
    // With bSelected the caller looks only for objects already selected, so others are passed
    // over.
    if (bSelected && !GetSelected())
        return nullptr;
    if (GetSelected()) {
        // Set only for a selected object: 0 for its body, 1 to 4 for a corner, clockwise from the
        // top left. In other cases the caller's value is left as it was.
        hitarea = 0;
        const double cx[4] = {0, double(FRect.Width), double(FRect.Width), 0};
        const double cy[4] = {0, 0, double(FRect.Height), double(FRect.Height)};
        for (int i = 0; i < 4; ++i) {
            double x, y;
            m.Map(cx[i], cy[i], x, y);
            // The corner is mapped first, so the reach of 10 counts in the units of pt and does
            // not grow with the matrix: a corner at x = 100 takes 90 up to, but not including,
            // 110. If corners overlap, the lowest number wins.
            if (pt.X >= x - 10 && pt.X < x + 10 && pt.Y >= y - 10 && pt.Y < y + 10) {
                hitarea = i + 1;
                break;
            }
        }
    }
    return this;
}

// ---------------------------------------------------------------------------------
// XML, copies and conversion

void TQV_SegmentObject::WriteXMLAttributes(std::ostream& file)
{
    attr(file, "guid", GUIDToRESTString(GetUniqueID()));
    // Types and label positions are saved as plain enum numbers, so reordering these enums would
    // change the meaning of saved documents.
    attr(file, "type", int64_t(FSegmenttype));
    attr(file, "drawtype", int64_t(FDrawType));
    attr(file, "left", int64_t(FRect.X));
    attr(file, "top", int64_t(FRect.Y));
    attr(file, "width", int64_t(FRect.Width));
    attr(file, "height", int64_t(FRect.Height));
    if (FRotationAngle != 0)
        attr(file, "angle", int64_t(GetAngle()));
    if (keepsColours(FDrawType)) {
        attr(file, "linewidth", int64_t(FLineWidth));
        attr(file, "linecolor", GPColorToHexStr(FLineColor));
        attr(file, "fillcolor", GPColorToHexStr(FFillColor));
    }
    if (FDrawType == sdtImage) {
        // A picture name takes precedence over a style, so a segment that has both is saved with
        // its picture only.
        if (!FCustomImageName.empty())
            attr(file, "image", FCustomImageName);
        else if (FSegmentImages)
            attr(file, "style", FSegmentImages->StyleName());
    }
    if (FDrawType == sdtCustomImage && !FCustomImageName.empty()) {
        // Pictures of the images folders are written relative to their folder.
        std::string rel = FCustomImageName;
        // IsInImagesFolder works on rel, which is why rel is set afresh before the second folder
        // is tried. A refused name skips both tests and is written back as it was read.
        if (!FImageRefused && IsObjectImagePath(FCustomImageName) && IsInImagesFolder(rel, "objects")) {
            attr(file, "filename", rel);
            attr(file, "path", std::string("objects"));
        } else if (rel = FCustomImageName;
                   !FImageRefused && IsTableImagePath(FCustomImageName) && IsInImagesFolder(rel, "tables")) {
            attr(file, "filename", rel);
            attr(file, "path", std::string("tables"));
        } else {
            attr(file, "filename", FCustomImageName);
        }
    }
    // Only seats carry a label position; when it is absent, reading leaves the default.
    if (IsSeat())
        attr(file, "labelpos", int64_t(FLabelPos));
}

std::unique_ptr<TQV_Object> TQV_SegmentObject::CreateCopy(bool, bool)
{
    // The id of this object is not handed on. The loaded picture is not copied either: the first
    // draw of the copy gets it by name.
    auto c = std::make_unique<TQV_SegmentObject>(FRect);
    c->FObjType = FObjType;
    c->FSegmenttype = FSegmenttype;
    c->FDrawType = FDrawType;
    // A path of its own, so resizing the copy leaves this object's shape alone.
    c->FPath = FPath ? FPath->Clone() : nullptr;
    c->FFillColor = FFillColor;
    c->FLineColor = FLineColor;
    c->FLineWidth = FLineWidth;
    c->FLabelPos = FLabelPos;
    c->FRotationAngle = FRotationAngle;
    c->FCustomImageIndex = FCustomImageIndex;
    c->FCustomImageName = FCustomImageName;
    // Must travel with the name, or the copy would try to load a picture that was refused.
    c->FImageRefused = FImageRefused;
    c->FSegmentImages = FSegmentImages;
    c->FHint = FHint;
    return c;
}

// The way back from CreateSegment. The factory methods set up what belongs to the draw type;
// position, size, angle and label position are then set for all types together.
std::unique_ptr<TTableSegment> TQV_SegmentObject::CreateTableSegment()
{
    const TQVPoint pos = GetTopLeft();
    std::unique_ptr<TTableSegment> s;
    switch (FDrawType) {
    case sdtImage:
        if (FSegmenttype == ts_Custom) {
            s = TTableSegment::CreateCustomImage(pos.X, pos.Y, FCustomImageName);
            s->FCreateSeat = IsSeat();
        } else {
            s = TTableSegment::Create(pos.X, pos.Y, FSegmenttype, IsSeat());
            s->FSegmentImages = FSegmentImages;
        }
        break;
    case sdtFillRect:
        // The segment's width is unsigned, so a negative value is raised to 0 first; -1 would
        // otherwise become 4294967295.
        s = TTableSegment::CreateRectFill(FRect, FFillColor, FLineColor, uint32_t(std::max(0, FLineWidth)));
        break;
    case sdtFillEllipse:
        s = TTableSegment::CreateEllipseFill(FRect, FFillColor, FLineColor, uint32_t(std::max(0, FLineWidth)));
        break;
    case sdtFillRoundRect:
        s = TTableSegment::CreateRoundRectFill(FRect, FFillColor, FLineColor, uint32_t(std::max(0, FLineWidth)));
        break;
    case sdtTableText: s = TTableSegment::CreateText(FRect, FFillColor); break;
    case sdtRoundTable: s = TTableSegment::CreateRoundTable(FRect, FFillColor); break;
    case sdtCustomImage:
        s = TTableSegment::CreateCustomImage2(FRect, FCustomImageName);
        // The factory gets only the name, so the refusal has to be carried over separately.
        s->FImageRefused = FImageRefused;
        break;
    // A polygon has no counterpart here, so callers must be ready for a null result.
    case sdtFillPoly: return nullptr;
    }
    // Sets the rectangle again for all types, since TTableSegment::Create ignores the position it
    // is given.
    s->FRect = TQVRect::Create(pos.X, pos.Y, FRect.Width, FRect.Height);
    s->FRotationAngle = FRotationAngle;
    if (IsSeat())
        s->FLabelPos = FLabelPos;
    // Must follow the final rectangle, from which the path is made.
    s->UpdatePath();
    return s;
}

} // namespace qv
