/*
 * Keeps a dance floor made of segments, turns and resizes it, draws it, finds what lies under a
 * point and converts it to and from XML. The angle is split in two: SetAngle works whole quarter
 * turns into the segment rectangles, with FTurnCount recording how many they hold, and GetRotAngle
 * gives the rest, which drawing and hit tests apply as a transform. Segment edits and turns set
 * FModified, which makes the next drawing rebuild the cached FImage. Segments and children use
 * coordinates relative to the floor's corner. After CreateFromXML, UpdateObject has to run for the
 * loaded angle to take effect.
 */
#include "model/dancefloor.h"

#include "core/logger.h"
#include "core/numbers.h"
#include "core/rects.h"
#include "core/texts.h"
#include "drawing/graphics.h"
#include "model/modelutils.h"
#include "model/objgroups.h"
#include "model/objxml.h"
#include "model/segobjects.h"
#include "model/tablefactory.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qv {

using modelutils::Round;

namespace {

constexpr TQVColor kSelectedFill = 0x20FF0000;
constexpr TQVColor kDesignerLabel = 0xC8C0C0C0;
constexpr TQVColor kLabel = 0xFF404040;

int32_t narrowFloor(int64_t v) { return modelutils::Narrow(v, "dance floor geometry"); }


// Floored division, as the turn count needs for any angle.
int32_t floorDiv(int32_t a, int32_t b) { return int32_t(std::floor(double(a) / b)); }
// For a positive b the result lies in 0 to b - 1 even when a is negative: floorMod(-1, 4) is 3,
// where the % operator would give -1.
int32_t floorMod(int32_t a, int32_t b) { return a - floorDiv(a, b) * b; }

} // namespace

// Gives the type a segment takes after one clockwise quarter turn, the same direction in which
// rotate() moves the rectangles. The types form cycles of four, such as ts_TL, ts_TR, ts_BR, ts_BL
// and back to ts_TL, so four turns restore the start. A type outside these cycles stays as it is.
TTableSegmentType TurnSegmentType(TTableSegmentType t)
{
    switch (t) {
    case ts_TL: return ts_TR;
    case ts_TR: return ts_BR;
    case ts_BL: return ts_TL;
    case ts_BR: return ts_BL;
    case ts_TE: return ts_RE;
    case ts_BE: return ts_LE;
    case ts_LE: return ts_TE;
    case ts_RE: return ts_BE;
    case ts_LT: return ts_RT;
    case ts_RT: return ts_RB;
    case ts_LB: return ts_LT;
    case ts_RB: return ts_LB;
    case ts_TS: return ts_RS;
    case ts_BS: return ts_LS;
    case ts_LS: return ts_TS;
    case ts_RS: return ts_BS;
    case ts_TSc: return ts_RSc;
    case ts_BSc: return ts_LSc;
    case ts_LSc: return ts_TSc;
    case ts_RSc: return ts_BSc;
    default: return t;
    }
}

TQV_Dancefloor::TQV_Dancefloor(const TQVRect& rect) : TQV_Object(qvDancefloor, rect) {}

TQV_Dancefloor::TQV_Dancefloor(const TGUID& guid, const TQVRect& rect) : TQV_Object(guid, qvDancefloor, rect) {}

std::unique_ptr<TQV_Dancefloor> TQV_Dancefloor::CreateFromXML(const TXmlAttributes& a)
{
    auto d = std::make_unique<TQV_Dancefloor>(ReadGuidfromAttribs(a), RectFromAttributes(a, "dancefloor"));
    d->FHint = HintFromAttributes(a);
    const std::string* style = a.Find("segment-type");
    // Without the attribute the floor takes the "rcdfloor" style; the images are looked up only if
    // the name passes the check.
    const std::string stylename = style ? *style : std::string("rcdfloor");
    if (CheckImageName(stylename, "dancefloor", "segment-type"))
        d->FSegmentImages = TableStyleManager().GetSegmentImages(stylename);
    d->FLoadAngle = AngleFromAttributes(a);
    // The stored segments already contain their quarter turns, so the count is derived from the
    // angle and nothing is turned here. An angle of 100 gives 145 / 90, so 1; -50 gives -1, which
    // wraps to 3. The formula must stay in step with the one in SetAngle, or loading would turn
    // the segments again.
    d->FTurnCount = floorMod(floorDiv(d->FLoadAngle + 45, 90), 4);
    d->FLabelRect = CheckedRectFromAttributes(a, "dancefloor", "label-");
    d->FLabel = a.Value("label");
    d->FTableShape = TextToTableShape(a.Value("shape"));
    if (d->FTableShape != tsUnknown) {
        // Unreadable parameters are logged and left all zero.
        std::vector<uint8_t> bytes;
        if (ReadHexAttribute(a, "dancefloor", "creation-params", TTableParamFields::kSize, true, bytes))
            std::copy(bytes.begin(), bytes.end(), d->fCreationParams.Bytes.begin());
    }
    return d;
}

// Applies the angle that CreateFromXML only remembered. FTurnCount was set from that same angle,
// so SetAngle finds no quarter turns left to do and the loaded segments keep their places.
void TQV_Dancefloor::UpdateObject()
{
    TQV_Object::UpdateObject();
    if (FLoadAngle != 0)
        SetAngle(FLoadAngle);
}

// ---------------------------------------------------------------------------------
// Segments

TTableSegment* TQV_Dancefloor::AddSegment(int32_t x, int32_t y, bool bCreateSeat, TTableSegmentType segtype)
{
    std::unique_ptr<TTableSegment> s = TTableSegment::Create(x, y, segtype, bCreateSeat);
    // The size comes from the style's image for this type. Without an image list or an image for
    // the type, the segment keeps a size of 0 by 0 at the given position.
    s->FRect = TQVRect::Create(x, y, 0, 0);
    if (FSegmentImages)
        if (const IQVImagePtr& img = FSegmentImages->Image(segtype)) {
            s->FRect.Width = int32_t(img->GetWidth());
            s->FRect.Height = int32_t(img->GetHeight());
        }
    return AppendSegment(std::move(s));
}

// Takes ownership and returns a plain pointer that stays valid until the segment is removed or the
// floor goes away; growing the vector does not move the segment itself. A null segment changes
// nothing and gives null back.
TTableSegment* TQV_Dancefloor::AppendSegment(std::unique_ptr<TTableSegment> seg)
{
    if (!seg)
        return nullptr;
    FSegments.push_back(std::move(seg));
    FModified = true;
    return FSegments.back().get();
}

void TQV_Dancefloor::RemoveSegment(TTableSegment* seg)
{
    // Erasing destroys the segment, so the caller's pointer is dead afterwards. A pointer that is
    // not in the list is ignored, and the cached image is kept.
    auto it = std::find_if(FSegments.begin(), FSegments.end(), [&](const auto& s) { return s.get() == seg; });
    if (it != FSegments.end()) {
        FSegments.erase(it);
        FModified = true;
    }
}

// ---------------------------------------------------------------------------------
// Turning

void TQV_Dancefloor::rotate()
{
    // One clockwise quarter turn about the floor's centre. The old size is kept because the
    // position is corrected from it at the end, after FRect has taken the new size.
    const int32_t oldW = FRect.Width, oldH = FRect.Height;
    const int64_t cx = oldW / 2, cy = oldH / 2;
    for (auto& s : FSegments) {
        const TQVRect r = s->FRect;
        // Two opposite corners are turned, and min and abs then rebuild a rectangle with its width
        // and height swapped. On a 100 by 60 floor the centre is (50, 30), so a segment at (0, 0)
        // of 20 by 10 gets the corners (80, -20) and (70, 0), which makes (70, -20) with size 10
        // by 20.
        const int64_t x1 = cx - (r.Y - cy), y1 = cy + (r.X - cx);
        const int64_t x2 = cx - (int64_t(r.Y) + r.Height - cy), y2 = cy + (int64_t(r.X) + r.Width - cx);
        s->FRect = TQVRect::Create(narrowFloor(std::min(x1, x2)), narrowFloor(std::min(y1, y2)), narrowFloor(std::abs(x2 - x1)),
                                   narrowFloor(std::abs(y2 - y1)));
        // The type picks the picture of an image segment, so it has to turn along with the
        // rectangle; other draw types do not choose a picture by it.
        if (s->FDrawType == sdtImage)
            s->FSegmenttype = TurnSegmentType(s->FSegmenttype);
    }
    FModified = true;
    // The turned contents may no longer start at (0, 0), so they are shifted back there. If the
    // segments fill the 100 by 60 floor, the bounds are now (20, -20, 60, 100) and the example
    // segment ends at (50, 0).
    const TQVRect b = GetBounds();
    if (b.X != 0 || b.Y != 0) {
        for (auto& s : FSegments) {
            s->FRect.X = narrowFloor(int64_t(s->FRect.X) - b.X);
            s->FRect.Y = narrowFloor(int64_t(s->FRect.Y) - b.Y);
        }
        // The label and the children share the floor's coordinates, so they need the same shift
        // when the origin moves.
        FLabelRect.X = narrowFloor(int64_t(FLabelRect.X) - b.X);
        FLabelRect.Y = narrowFloor(int64_t(FLabelRect.Y) - b.Y);
        for (int32_t i = 0; i < GetChildCount(); ++i) {
            TQV_Object* c = GetChild(i);
            c->FRect.X = narrowFloor(int64_t(c->FRect.X) - b.X);
            c->FRect.Y = narrowFloor(int64_t(c->FRect.Y) - b.Y);
        }
    }
    FRect.Width = b.Width;
    FRect.Height = b.Height;
    // Keeps the centre in place in the parent: going from 100 by 60 to 60 by 100 moves X by +20
    // and Y by -20. The halves are whole-number divisions, like the centre used above.
    FRect.X = narrowFloor(int64_t(FRect.X) - (FRect.Width / 2 - oldW / 2));
    FRect.Y = narrowFloor(int64_t(FRect.Y) - (FRect.Height / 2 - oldH / 2));
    FRotCenter = TQVPointF{float(FRect.Width / 2.0), float(FRect.Height / 2.0)};
}

void TQV_Dancefloor::SetAngle(int32_t value)
{
    // The base class goes first, because the turn count below is computed from FRotationAngle.
    TQV_Object::SetAngle(value);
    // Rounds to the nearest quarter turn, 0 to 3. An angle of 45 already counts as one turn, with
    // a rest of -45.
    const int32_t turns = floorMod(floorDiv(Round(FRotationAngle + 45), 90), 4);
    if (turns == FTurnCount)
        return;
    // rotate() only goes clockwise, so a step back is made the long way round: from 1 to 0 takes
    // three turns, from 3 to 0 takes one.
    const int32_t n = turns > FTurnCount ? turns - FTurnCount : turns - FTurnCount + 4;
    for (int32_t i = 0; i < n; ++i) {
        rotate();
        // The creation parameters turn once for each turn of the segments, so that both describe
        // the same layout.
        RotateCreationParams();
    }
    FTurnCount = turns;
}

// Goes through SetAngle so that crossing a quarter turn also moves the segments. The sum is
// rounded to whole degrees, so adding 0.4 to 10 leaves 10.
void TQV_Dancefloor::RotateRelative(float delta) { SetAngle(Round(double(FRotationAngle) + delta)); }

// The tilt left over after the quarter turns, from -45 to 44. For 100 it is 145 mod 90 - 45 = 10,
// which together with the one turn in FTurnCount makes 100 again.
int32_t TQV_Dancefloor::GetRotAngle() { return floorMod(Round(FRotationAngle + 45), 90) - 45; }

// Extends the parent's transform gt by this floor's position and its leftover tilt about the
// centre. The result takes floor coordinates to the coordinates of gt. Unlike GetTransform it does
// not walk up the parents, since GetObjectAt receives their transform from its caller.
TQVAffine TQV_Dancefloor::pivot(const TQVAffine& gt) const
{
    TQVAffine m = gt;
    m.Translate(FRect.X, FRect.Y);
    m.Translate(FRect.Width / 2.0, FRect.Height / 2.0);
    m.Rotate(const_cast<TQV_Dancefloor*>(this)->GetRotAngle());
    m.Translate(-FRect.Width / 2.0, -FRect.Height / 2.0);
    return m;
}

void TQV_Dancefloor::GetTransform(TQVAffine& matrix)
{
    // The parents come first: each later step is prepended and so acts on a point before theirs.
    if (GetParent())
        GetParent()->GetTransform(matrix);
    matrix.Translate(FRect.X, FRect.Y);
    // Only the leftover tilt is added, as the quarter turns are already in the segment rectangles;
    // using the full angle would count them twice.
    if (FRotationAngle != 0)
        matrix.RotateAt(GetRotAngle(), FRect.Width / 2.0, FRect.Height / 2.0);
}

// ---------------------------------------------------------------------------------
// Size

TQVRect TQV_Dancefloor::GetBounds()
{
    // The limits start inside out, so the first rectangle replaces them. If there are neither
    // children nor segments, L stays above R and the result is an empty rectangle. The sums use 64
    // bits so that position plus size cannot overflow before the narrowing.
    int64_t L = INT32_MAX, T = INT32_MAX, R = -INT32_MAX, B = -INT32_MAX;
    if (GetChildCount() > 0) {
        const TQVRect c = TQV_Object::GetBounds();
        L = c.X, T = c.Y, R = int64_t(c.X) + c.Width, B = int64_t(c.Y) + c.Height;
    }
    for (const auto& s : FSegments) {
        L = std::min<int64_t>(L, s->FRect.X);
        T = std::min<int64_t>(T, s->FRect.Y);
        R = std::max<int64_t>(R, int64_t(s->FRect.X) + s->FRect.Width);
        B = std::max<int64_t>(B, int64_t(s->FRect.Y) + s->FRect.Height);
    }
    if (L > R || T > B)
        return TQVRect::Create(0, 0, 0, 0);
    return TQVRect::Create(narrowFloor(L), narrowFloor(T), narrowFloor(R - L), narrowFloor(B - T));
}

void TQV_Dancefloor::AdjustSize()
{
    TQV_Object::AdjustSize();
    for (const auto& s : FSegments) {
        int64_t L = FRect.X, T = FRect.Y;
        int64_t R = int64_t(FRect.X) + FRect.Width, B = int64_t(FRect.Y) + FRect.Height;
        const TQVRect& r = s->FRect;
        L = std::max<int64_t>(std::min(L + r.X, L), 0);
        T = std::max<int64_t>(std::min(T + r.Y, T), 0);
        R = std::max<int64_t>(R, int64_t(r.X) + r.Width);
        B = std::max<int64_t>(B, int64_t(r.Y) + r.Height);
        FRect = TQVRect::Create(narrowFloor(L), narrowFloor(T), narrowFloor(R - L), narrowFloor(B - T));
    }
}

bool TQV_Dancefloor::RightResize(int32_t dx, int32_t)
{
    // A zero step reports false without calling the factory; otherwise the result tells whether
    // the factory resized the floor.
    return dx != 0 && TableFactory().ResizeDancefloor(*this, FRect.Width + dx, FRect.Height);
}

bool TQV_Dancefloor::BottomResize(int32_t, int32_t dy)
{
    return dy != 0 && TableFactory().ResizeDancefloor(*this, FRect.Width, FRect.Height + dy);
}

bool TQV_Dancefloor::LeftResize(int32_t dx, int32_t)
{
    // Refuses a step that would bring the left edge below 1.
    if (dx == 0 || int64_t(FRect.X) + dx < 1)
        return false;
    const int32_t ox = FRect.X, ow = FRect.Width;
    if (!TableFactory().ResizeDancefloor(*this, narrowFloor(int64_t(ow) - dx), FRect.Height))
        return false;
    // Holds the right edge still, using the width the floor really has after the resize and not
    // the one asked for. From X 50 and width 100, a step of -30 asks for 130; should the width
    // become 120, X is 30 and the right edge stays at 150.
    FRect.X = narrowFloor(int64_t(ox) + ow - FRect.Width);
    FRotCenter.X -= float(ow - FRect.Width);
    return true;
}

bool TQV_Dancefloor::TopResize(int32_t, int32_t dy)
{
    if (dy == 0 || int64_t(FRect.Y) + dy < 1)
        return false;
    const int32_t oy = FRect.Y, oh = FRect.Height;
    if (!TableFactory().ResizeDancefloor(*this, FRect.Width, narrowFloor(int64_t(oh) - dy)))
        return false;
    // As in LeftResize, but here the bottom edge is the one that stays put.
    FRect.Y = narrowFloor(int64_t(oy) + oh - FRect.Height);
    FRotCenter.Y -= float(oh - FRect.Height);
    return true;
}

// ---------------------------------------------------------------------------------
// Drawing

void TQV_Dancefloor::drawSegments(const IQVCanvasPtr& cvs)
{
    auto factory = GetGraphicsFactory();
    for (const auto& s : FSegments) {
        // Saved and restored around each segment, so that its turn and offset do not carry over to
        // the next one.
        const uint32_t st = cvs->Save();
        const TQVRect& r = s->FRect;
        if (s->FRotationAngle != 0) {
            // Turns the segment about its own centre: the later calls act on a point first, so the
            // centre moves to the origin, is turned there and moves back.
            cvs->TranslateTransform(r.X + r.Width / 2.f, r.Y + r.Height / 2.f);
            cvs->RotateTransform(s->FRotationAngle);
            cvs->TranslateTransform(-(r.X + r.Width / 2.f), -(r.Y + r.Height / 2.f));
        }
        switch (s->FDrawType) {
        case sdtImage:
            // A segment's own image list takes precedence over the floor's. With neither, nothing
            // is drawn.
            if (TSegmentImageList* images = s->FSegmentImages ? s->FSegmentImages : FSegmentImages)
                images->Draw(cvs, s->FSegmenttype, r.X, r.Y);
            break;
        case sdtFillRect: cvs->FillRectangle(factory->CreateSolidBrush(s->FFillColor), r); break;
        case sdtFillEllipse:
            if (s->FPath) {
                cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
                cvs->TranslateTransform(float(r.X), float(r.Y)); // the outline is in the segment's own frame
                cvs->FillPath(factory->CreateSolidBrush(s->FFillColor), s->FPath);
                cvs->DrawPath(HalfBlackPen, s->FPath);
            }
            break;
        case sdtRoundTable:
            cvs->SetSmoothingMode(TQVSmoothingMode::qvSmHighQuality);
            cvs->FillEllipse(factory->CreateSolidBrush(s->FFillColor), r);
            cvs->DrawEllipse(HalfBlackPen, r);
            cvs->DrawEllipse(HalfBlackPen, r.X + 1, r.Y + 1, r.Width - 2, r.Height - 2);
            break;
        default: break;
        }
        cvs->Restore(st);
    }
}

void TQV_Dancefloor::DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions viewoptions,
                                  TDrawState drawstate, const TQVRect*)
{
    // drawSegments and the outlines rely on the shared pen, so the call stops here, before the
    // canvas state is touched.
    if (!HalfBlackPen)
        throw std::logic_error("the shared drawing objects are not made yet (InitDrawingObjects)");
    const uint32_t state = cvs->Save();
    const int32_t W = FRect.Width, H = FRect.Height;
    // x, y is the parent's origin, as for every other object.
    cvs->TranslateTransform(float(x + FRect.X), float(y + FRect.Y));
    // Applies the leftover tilt about FRotCenter. Everything below, the label and selection frame
    // included, is drawn in the floor's own coordinates and tilts along.
    cvs->TranslateTransform(FRotCenter.X, FRotCenter.Y);
    cvs->RotateTransform(float(GetRotAngle()));
    cvs->TranslateTransform(-FRotCenter.X, -FRotCenter.Y);
    // Painted before the segments, so it lies beneath them.
    if (GetSelected() && drawstate == dsSelectionRender)
        cvs->FillRectangle(GetGraphicsFactory()->CreateSolidBrush(kSelectedFill), 0, 0, W, H);
    // A changed floor drops its old bitmap here; the flag is cleared only after the segments have
    // been drawn anew.
    if (FModified)
        FImage.reset();
    // A floor too large for one bitmap is drawn segment by segment.
    const bool cacheable = FitsObjectCache(W, H);
    if (cacheable) {
        // The bitmap holds the segments without the tilt, which the canvas adds when the image is
        // drawn. Children and label are not part of it, so a change to them needs no new bitmap.
        if (!FImage) {
            IQVBitmapPtr bmp = GetGraphicsFactory()->CreateBitmap(W, H, 0);
            drawSegments(bmp->GetGraphics());
            FImage = bmp;
        }
        cvs->DrawImage(FImage, 0, 0, W, H);
    } else {
        drawSegments(cvs);
    }
    FModified = false;
    // Drawn after the segments and thus on top. The canvas is already moved to the floor's corner,
    // which is why the children get 0, 0 as their parent's origin.
    for (int32_t i = 0; i < GetChildCount(); ++i)
        GetChild(i)->DrawGPObject(cvs, 0, 0, viewoptions, drawstate, nullptr);
    const bool designer = GetPaintViewMode() == vmRoomDesigner;
    // The room designer shows the label even without voTableLabels, in its own colour.
    if (viewoptions.Contains(voTableLabels) || designer) {
        cvs->SetTextRenderingHint(TQVTextRenderingHint::qvTrAntiAlias);
        IQVBrushPtr brush = GetGraphicsFactory()->CreateSolidBrush(designer ? kDesignerLabel : kLabel);
        const TQVRectF lr = TQVRectF::Create(float(FLabelRect.X), float(FLabelRect.Y), float(FLabelRect.Width),
                                             float(FLabelRect.Height));
        if (!FLabel.empty() && Arial20PxFont && CenterCenterFormat)
            cvs->DrawString(FLabel, Arial20PxFont, lr, CenterCenterFormat, brush);
        cvs->SetTextRenderingHint(TQVTextRenderingHint::qvTrSystemDefault);
    }
    if (GetSelected() && drawstate == dsSelectionRender)
        DrawSelectionFrame(cvs);
    cvs->Restore(state);
}

void TQV_Dancefloor::DrawSelectionFrame(const IQVCanvasPtr& cvs) { DrawTableSelectionFrame(cvs, FTableShape); }

// ---------------------------------------------------------------------------------
// Hit testing

bool TQV_Dancefloor::HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF&, THitTestRegion& hitrgn)
{
    // The full transform through the parents, so testpt is expected in the outermost coordinates.
    // Corners are tried before edge handles and the area comes last; where the squares overlap on
    // a small floor, the corner wins. On a miss, objpt and hitrgn are left unchanged.
    TQVAffine m;
    GetTransform(m);
    const double W = FRect.Width, H = FRect.Height;
    // An 11 by 11 square in floor units around a handle. The test is half-open, so it reaches from
    // 5 before the point up to, but not including, 6 after it.
    auto square = [&](double px, double py) { return MappedRectContains(m, px - 5, py - 5, 11, 11, testpt.X, testpt.Y); };
    const double cx[4] = {0, W, W, 0}, cy[4] = {0, 0, H, H};
    for (int i = 0; i < 4; ++i) {
        if (square(cx[i], cy[i])) {
            objpt = m.Map(TQVPointF{float(cx[i]), float(cy[i])});
            hitrgn = htObjPoint;
            return true;
        }
    }
    // Only the tsDFLOOR shape answers on the middle of its edges.
    if (FTableShape == tsDFLOOR) {
        struct Edge {
            double x, y;
            THitTestRegion rgn;
        } const edges[] = {{0, H / 2, htLHandle}, {W / 2, H, htBHandle}, {W, H / 2, htRHandle}, {W / 2, 0, htTHandle}};
        for (const Edge& e : edges) {
            if (square(e.x, e.y)) {
                objpt = TQVPointF{float(e.x), float(e.y)};
                hitrgn = e.rgn;
                return true;
            }
        }
    }
    if (MappedRectContains(m, 0, 0, W, H, testpt.X, testpt.Y)) {
        objpt = testpt;
        hitrgn = htObjArea;
        return true;
    }
    return false;
}

TQV_Object* TQV_Dancefloor::GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected, bool bSearchInGroups,
                                        int32_t& hitarea)
{
    // The children receive this transform as their gt, so it must include the floor's tilt.
    const TQVAffine m = pivot(gt);
    if (!MappedRectContains(m, 0, 0, FRect.Width, FRect.Height, pt.X, pt.Y))
        return nullptr;
    // Children are drawn in ascending order, so searching backwards finds the topmost one first. A
    // child that is hit takes precedence over the floor itself.
    for (int32_t i = GetChildCount() - 1; i >= 0; --i)
        if (TQV_Object* r = GetChild(i)->GetObjectAt(pt, m, false, bSearchInGroups, hitarea))
            return r;
    bool onSegment = false;
    for (const auto& s : FSegments) {
        const TQVRect& r = s->FRect;
        if (MappedRectContains(m, r.X, r.Y, r.Width, r.Height, pt.X, pt.Y)) {
            onSegment = true;
            break;
        }
    }
    auto setHitArea = [&] {
        // Reports 0 for no corner, or 1 to 4 clockwise from the top left. The box of 20 by 20 lies
        // in the coordinates of pt and does not tilt with the floor. Points outside the floor were
        // turned away above, so only the part of a box inside it counts.
        hitarea = 0;
        const double cx[4] = {0, double(FRect.Width), double(FRect.Width), 0};
        const double cy[4] = {0, 0, double(FRect.Height), double(FRect.Height)};
        for (int i = 0; i < 4; ++i) {
            double x, y;
            m.Map(cx[i], cy[i], x, y);
            if (pt.X >= x - 10 && pt.X < x + 10 && pt.Y >= y - 10 && pt.Y < y + 10) {
                hitarea = i + 1;
                return;
            }
        }
    };
    // When looking for the selected object, the whole rectangle counts, gaps between segments
    // included, but only if this floor is selected.
    if (bSelected) {
        if (!GetSelected())
            return nullptr;
        setHitArea();
        return this;
    }
    // Otherwise a point in a gap between segments misses the floor, so the caller can go on to
    // what lies there.
    if (!onSegment)
        return nullptr;
    // For an unselected floor hitarea is not written, so the caller's value remains.
    if (GetSelected())
        setHitArea();
    return this;
}

// ---------------------------------------------------------------------------------
// XML and copies

void TQV_Dancefloor::WriteXMLAttributes(std::ostream& file)
{
    TQV_Object::WriteXMLAttributes(file);
    if (FLabelRect.X != 0)
        modelutils::WriteAttr(file, "label-left", FLabelRect.X);
    if (FLabelRect.Y != 0)
        modelutils::WriteAttr(file, "label-top", FLabelRect.Y);
    if (FLabelRect.Width != 0)
        modelutils::WriteAttr(file, "label-width", FLabelRect.Width);
    if (FLabelRect.Height != 0)
        modelutils::WriteAttr(file, "label-height", FLabelRect.Height);
    // The full angle goes out while the segments are written as already turned; CreateFromXML
    // derives the turn count from this angle.
    if (FRotationAngle != 0)
        modelutils::WriteAttr(file, "angle", GetAngle());
    if (FSegmentImages)
        file << "segment-type=\"" << modelutils::XMLEscape(FSegmentImages->StyleName()) << "\" ";
    // Shape and parameters are written as a pair, because CreateFromXML reads the parameters only
    // when the shape is known.
    if (FTableShape != tsUnknown) {
        file << "\nshape=\"" << TableShapeName(FTableShape) << "\" creation-params=\""
             << BytesToHex(fCreationParams.Bytes.data(), fCreationParams.Bytes.size()) << "\" ";
    }
}

void TQV_Dancefloor::WriteXML(std::ostream& file)
{
    file << "<dancefloor ";
    WriteXMLAttributes(file);
    file << ">\n";
    for (const auto& s : FSegments)
        s->WriteXML(file);
    for (int32_t i = 0; i < GetChildCount(); ++i)
        GetChild(i)->WriteXML(file);
    file << "</dancefloor>\n";
    // A stream error stays set once it has happened, so this single check also covers the writes
    // of the segments and children.
    if (!file)
        throw std::ios_base::failure("writing the dance floor failed");
}

std::unique_ptr<TQV_Object> TQV_Dancefloor::CreateCopy(bool, bool)
{
    auto c = std::make_unique<TQV_Dancefloor>(FRect);
    c->FUserObject = FUserObject;
    c->FTableShape = FTableShape;
    c->FLabelRect = FLabelRect;
    c->FLabel = FLabel;
    c->FDescription = FDescription;
    c->FSegmentImages = FSegmentImages;
    // Angle and turn count are copied directly, since the copied segments are already turned;
    // calling SetAngle on the copy would turn them a second time.
    c->FRotationAngle = FRotationAngle;
    c->FTurnCount = FTurnCount;
    c->fCreationParams = fCreationParams;
    for (int32_t i = 0; i < GetChildCount(); ++i)
        c->AddChild(GetChild(i)->CreateCopy(false, false));
    // Each segment is duplicated, so editing the copy leaves this floor's segments alone, while
    // the image list is the same one for both.
    for (const auto& s : FSegments)
        c->AppendSegment(TTableSegment::CreateCopy(*s));
    return c;
}

std::unique_ptr<TQV_Object> TQV_Dancefloor::CreateTableEditorCopy()
{
    // Breaks the floor up into a group with one object per segment, followed by the children. A
    // child that yields no editor copy is left out.
    auto g = std::make_unique<TQV_ObjectGroup>(FRect);
    for (const auto& s : FSegments)
        g->AddChild(TQV_SegmentObject::CreateSegment(*s));
    for (int32_t i = 0; i < GetChildCount(); ++i)
        if (auto c = GetChild(i)->CreateTableEditorCopy())
            g->AddChild(std::move(c));
    return g;
}

} // namespace qv
