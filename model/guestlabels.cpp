/*
 * Draws the guests' name labels and relation lines over an object that holds seats, and measures
 * the area the labels take. Both entry points first collect the occupied seats, then work in
 * coordinates relative to the object's origin, with the canvas moved by x and y and restored at
 * the end. A label runs through three steps: its text is chosen from the view options, its point
 * and alignment come from the seat, and its box is measured and wrapped. Drawing and measuring
 * share the last two steps, so a change there affects both.
 */
#include "model/guestlabels.h"

#include "drawing/graphics.h"
#include "model/eventmodel.h"
#include "model/guests.h"
#include "model/modelutils.h"
#include "model/qvobjs.h"
#include "model/seats.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>
#include <vector>

namespace qv {

namespace {


// Both entry points ask this before labelText, whose final return in each branch is a fallback
// without a test of its own.
bool showsLabels(TViewOptions vo)
{
    return vo.Contains(voGuestLabelsFull) || vo.Contains(voGuestLabelsFirst) || vo.Contains(voGuestLabelsLast) ||
           vo.Contains(voGuestLabelsCustom);
}

// The first matching option wins, and the full name, on two lines, comes before the others in both
// modes.
std::string labelText(const TQV_Guest& g, TViewOptions vo, bool forBounds)
{
    if (vo.Contains(voGuestLabelsFull))
        return g.GetGuestNameFirst() + "\r\n" + g.GetGuestNameLast();
    if (forBounds) {
        if (vo.Contains(voGuestLabelsFirst))
            return g.GetGuestNameFirst();
        if (vo.Contains(voGuestLabelsLast))
            return g.GetGuestNameLast();
        return g.GuestDataCustom();
    }
    if (vo.Contains(voGuestLabelsCustom))
        return g.GuestDataCustom();
    if (vo.Contains(voGuestLabelsFirst))
        return g.GetGuestNameFirst();
    return g.GetGuestNameLast();
}

struct SeatLabel {
    TQVPointF Point;
    IQVStringFormatPtr Format;
};

// Positions from slpTop to slpTopLeft are worked out by the seat itself. The rest, slpEven among
// them, depend on the seat's orientation and the table's turn.
SeatLabel placeLabel(TQV_Seat& seat, const TQVPointF& P)
{
    SeatLabel l{P, nullptr};
    if (seat.FLabelPos >= slpTop && seat.FLabelPos <= slpTopLeft) {
        seat.GetLabelPosAndFormat(l.Point, l.Format);
        return l;
    }
    // The labels follow the residual turn the table is drawn with.
    const TQV_Object* table = seat.GetParent();
    // GetRotAngle gives degrees, while the sine and cosine in PlaceGuestLabel need radians. A seat
    // without a parent counts as not turned.
    const double r = table ? const_cast<TQV_Object*>(table)->GetRotAngle() * std::numbers::pi / 180.0 : 0.0;
    TQVStringAlignment h, v;
    PlaceGuestLabel(seat.FSeatOrient, seat.FLabelPos, r, false, l.Point, h, v);
    l.Format = NameLabelFormat(h, v);
    return l;
}

// The box of the label text at the point, wrapped at MaxNameLabelWidth, widened
// as it is drawn.
TQVRectF labelBox(const IQVCanvasPtr& cvs, const std::string& text, const SeatLabel& l, TQVRectF& fillBox)
{
    const bool centred = l.Format && l.Format->GetAlignment() == TQVStringAlignment::qvSaCenter;
    TQVRectF box = cvs->MeasureString(text, SharedDrawingObject(NameLabelFont), l.Point, l.Format);
    const float M = float(MaxNameLabelWidth);
    // The text is measured again inside a box of the capped width and doubled height, so it can
    // wrap. A centred box moves right by half the excess to keep its middle: with a cap of 100 and
    // a text 160 wide, X grows by 30.
    if (box.Width > M) {
        if (centred)
            box.X += (box.Width - M) / 2;
        box.Width = M;
        box.Height *= 2;
        box = cvs->MeasureString(text, SharedDrawingObject(NameLabelFont), box, l.Format);
    }
    // The background gets the box as measured; only the box for the text is widened. For centred
    // text the 6 extra units are split, 3 on either side.
    fillBox = box;
    box.Width += 6;
    if (centred)
        box.X -= 3;
    return box;
}

struct SeatedGuest {
    TQV_Seat* Seat;
    TQV_Guest* Guest;
};

struct Collected {
    TQVPointF Origin;
    // Each seat's guest looked up once per paint: the seating keeps them by key.
    std::vector<SeatedGuest> Seats;
};

// Centre points are calculated before the origin is read and before callers use each seat's
// FWorldPoint. Empty seats are left out, so every entry has a valid seat and guest.
Collected collect(TQV_Object& obj)
{
    obj.CalcCenterPoints();
    Collected c;
    c.Origin = obj.GetWorldCoord(TQVPointF{0, 0});
    TQV_ObjectList list;
    obj.GetTreeObjects(list, TObjectTypes{qvChair});
    c.Seats.reserve(list.size());
    for (TQV_Object* o : list)
        if (auto* s = dynamic_cast<TQV_Seat*>(o))
            if (TQV_Guest* g = s->GetGuest())
                c.Seats.push_back({s, g});
    return c;
}

// Draws the relations of one seated guest. P is the seat relative to the origin O, and O is taken
// off the other seat's centre too, so that both ends lie in the same coordinates.
void drawRelations(const IQVCanvasPtr& cvs, TQV_Seat& seat, TQV_Guest& guest, const TQVPointF& P,
                   const TQVPointF& O, TViewOptions vo)
{
    IQVEvent* ev = guest.GetEvent();
    if (!ev)
        return;
    std::vector<IQVGuestRelation*> rels;
    if (!ev->GetGuestRelations(&guest, rels) || rels.empty())
        return;
    IQVRoomSeating* seating = ev->GetSeating();
    const IQVPenPtr& pen = SharedDrawingObject(RelationLinePen);
    for (IQVGuestRelation* rel : rels) {
        const int32_t pref = rel->relpref();
        // A preference of zero counts as positive here and for the side of the line below.
        if (pref >= 0 ? !vo.Contains(voPosGuestLinks) : !vo.Contains(voNegGuestLinks))
            continue;
        TQV_Guest* linked = ev->GetGuest(rel->guestID2());
        if (!linked)
            continue;
        // The pen is shared, so its colour has to be set for each line.
        pen->SetColor(PreferenceColor(pref));
        TQV_Seat* other = seating ? seating->GetSeat(linked) : nullptr;
        if (other) {
            if (other->GetTopGroup() != seat.GetTopGroup())
                continue; // seated in another room
            const TQVPointF w = other->GetCenterPt();
            const TQVPointF Q{w.X - O.X, w.Y - O.Y};
            double dx = double(Q.X) - P.X, dy = double(Q.Y) - P.Y;
            // Makes the direction the same from whichever end the pair is drawn, as the normal
            // would otherwise flip sides. For seats at (0, 0) and (100, 0) both directions give
            // the normal (0, 1).
            if (dx < 0 || (dx == 0 && dy < 0)) {
                dx = -dx;
                dy = -dy;
            }
            const double L = std::sqrt(dx * dx + dy * dy);
            const double nx = L > 0.001 ? -dy / L : 0, ny = L > 0.001 ? dx / L : 0;
            const double s = pref < 0 ? -3 : 3;
            cvs->DrawLine(pen, float(P.X + s * nx), float(P.Y + s * ny), float(Q.X + s * nx), float(Q.Y + s * ny));
            continue;
        }
        // The related guest has no seat: a short stub at this seat.
        switch (seat.FSeatOrient) {
        // Each stub is 25 long and starts 20 from the seat's point, going away from the table. The
        // default covers seats at the top and all remaining orientations.
        case soLeftOfTable: cvs->DrawLine(pen, P.X - 20, P.Y, P.X - 45, P.Y); break;
        case soRightOfTable: cvs->DrawLine(pen, P.X + 20, P.Y, P.X + 45, P.Y); break;
        case soBottomOfTable: cvs->DrawLine(pen, P.X, P.Y + 20, P.X, P.Y + 45); break;
        default: cvs->DrawLine(pen, P.X, P.Y - 20, P.X, P.Y - 45); break;
        }
    }
}

} // namespace

// Takes the seat's point in L and replaces it with the label's point; r is in radians. The
// alignments say which way the text extends from there. The sample flag only turns the sign of the
// sine term for seats left and right of the table, so it makes no difference at r = 0.
void PlaceGuestLabel(TSeatOrientation orient, TSeatLabelPosition labelpos, double r, bool sample, TQVPointF& L,
                     TQVStringAlignment& h, TQVStringAlignment& v)
{
    using A = TQVStringAlignment;
    const double c = std::cos(r), s = std::sin(r), x = L.X, y = L.Y;
    const bool even = labelpos == slpEven;
    double nx = x, ny = y;
    switch (orient) {
    case soLeftOfTable:
        // Unturned, a seat at (100, 100) gets its label at (110, 90), with the text running to the
        // right.
        nx = x + 10 * c;
        ny = sample ? y - 10 + 10 * s : y - 10 - 10 * s;
        h = A::qvSaNear, v = A::qvSaCenter;
        break;
    case soTopOfTable:
        // slpEven puts the text on the far side of the seat. Unturned at (100, 100), the text ends
        // above y = 70; with other positions it starts below y = 114. Seats at the bottom mirror
        // this.
        if (even)
            nx = x - 10 * s, ny = y - 20 - 10 * c, h = A::qvSaCenter, v = A::qvSaFar;
        else
            nx = x + 10 * s, ny = y + 24 - 10 * c, h = A::qvSaCenter, v = A::qvSaNear;
        break;
    case soRightOfTable:
        nx = x - 10 * c;
        ny = sample ? y + 10 - 10 * s : y + 10 + 10 * s;
        h = A::qvSaFar, v = A::qvSaCenter;
        break;
    case soBottomOfTable:
        if (even)
            nx = x + 10 * s, ny = y + 20 + 10 * c, h = A::qvSaCenter, v = A::qvSaNear;
        else
            nx = x - 10 * s, ny = y - 24 + 10 * c, h = A::qvSaCenter, v = A::qvSaFar;
        break;
    case soCenter:
        nx = x + 10 * s, ny = y + 18 + 10 * c, h = A::qvSaCenter, v = even ? A::qvSaFar : A::qvSaNear;
        break;
    default:
        nx = x - 20 * c, ny = y + 20 * s, h = A::qvSaCenter, v = A::qvSaNear;
        break;
    }
    L = TQVPointF{float(nx), float(ny)};
}

// The vertical alignment counts only for horizontally centred text. PlaceGuestLabel pairs near and
// far with a centred v, so nothing is lost by ignoring it there.
IQVStringFormatPtr NameLabelFormat(TQVStringAlignment h, TQVStringAlignment v)
{
    using A = TQVStringAlignment;
    if (h == A::qvSaNear)
        return NameLabelNearCenterFormat;
    if (h == A::qvSaFar)
        return NameLabelFarCenterFormat;
    return v == A::qvSaFar ? NameLabelCenterFarFormat : NameLabelCenterNearFormat;
}

// The clip rectangle is compared with seat points before x and y are applied, so it has to be
// given relative to the object's origin. Null means that no label is skipped.
void DrawGuestOverlay(TQV_Object& obj, const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions vo,
                      const TQVRect* cliprect)
{
    const Collected c = collect(obj);
    cvs->SetSmoothingMode(TQVSmoothingMode::qvSmAntiAlias);
    const uint32_t state = cvs->Save();
    cvs->TranslateTransform(float(x), float(y));
    const bool links = vo.Contains(voNegGuestLinks) || vo.Contains(voPosGuestLinks);
    const bool labels = showsLabels(vo);
    for (const auto& [seat, guest] : c.Seats) {
        const TQVPointF P{seat->FWorldPoint.X - c.Origin.X, seat->FWorldPoint.Y - c.Origin.Y};
        // Comes before the clip test, because a line can cross the visible area even when its seat
        // lies far outside.
        if (links)
            drawRelations(cvs, *seat, *guest, P, c.Origin, vo);
        if (!labels)
            continue;
        if (cliprect) {
            // A label stays within reach of its seat: its width is capped, its offset small.
            const float reach = float(MaxNameLabelWidth) + 100.f;
            if (P.X < cliprect->X - reach || P.X > cliprect->X + cliprect->Width + reach ||
                P.Y < cliprect->Y - reach || P.Y > cliprect->Y + cliprect->Height + reach)
                continue;
        }
        const std::string text = labelText(*guest, vo, false);
        const SeatLabel l = placeLabel(*seat, P);
        TQVRectF fill;
        const TQVRectF box = labelBox(cvs, text, l, fill);
        cvs->FillRectangle(SharedDrawingObject(HalfWhiteBrush), fill);
        cvs->DrawString(text, SharedDrawingObject(NameLabelFont), box, l.Format,
                        vo.Contains(voHighContrast) ? SharedDrawingObject(BlackBrush) : SharedDrawingObject(NameLabelBrush));
    }
    cvs->Restore(state);
}

// Returns an empty rectangle when no label option is set or no seated guest has a text to show.
TQVRect GetGuestLabelBounds(TQV_Object& obj, const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions vo)
{
    if (!showsLabels(vo))
        return {};
    const Collected c = collect(obj);
    cvs->SetSmoothingMode(TQVSmoothingMode::qvSmAntiAlias);
    const uint32_t state = cvs->Save();
    cvs->TranslateTransform(float(x), float(y));
    // Stays unset until the first label. Starting from an empty rectangle instead would pull the
    // point (0, 0) into the result.
    std::optional<TQVRectF> all;
    for (const auto& [seat, guest] : c.Seats) {
        const std::string text = labelText(*guest, vo, true);
        if (text.empty())
            continue;
        const TQVPointF P{seat->FWorldPoint.X - c.Origin.X, seat->FWorldPoint.Y - c.Origin.Y};
        TQVRectF fill;
        const TQVRectF b = labelBox(cvs, text, placeLabel(*seat, P), fill);
        if (!all) {
            all = b;
        } else {
            // Grows the area to hold both boxes: (0, 0) sized 40 by 20 and (30, 10) sized 40 by 20
            // give (0, 0) sized 70 by 30.
            const float l = std::min(all->X, b.X), t = std::min(all->Y, b.Y);
            const float r = std::max(all->Right(), b.Right()), btm = std::max(all->Bottom(), b.Bottom());
            all = TQVRectF::Create(l, t, r - l, btm - t);
        }
    }
    cvs->Restore(state);
    if (!all)
        return {};
    using modelutils::Round;
    const int32_t X = Round(all->X), Y = Round(all->Y);
    return TQVRect::Create(X, Y, Round(all->Width), Round(all->Height));
}

} // namespace qv
