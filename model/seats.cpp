/*
 * Gives one seat its behaviour: loading and saving as XML, seating rules, numbering, painting and
 * the fields it shows to lists and the service. A checked seating runs from SetGuest through
 * CanSeatGuestInteractive to seatExchanging, while the internal calls go straight to
 * seatExchanging. That last step works on the seating object from OpenSeating, and without one the
 * seat reads as empty and takes nobody. Role, authorisation category and flags live in the seat
 * itself and steer the checks, the drawing and the XML alike. Orientation and category are also
 * used as array indexes, so their values have to stay within 0 to 4.
 */
#include "model/seats.h"

#include "core/format.h"
#include "core/numbers.h"
#include "core/texts.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/modelutils.h"
#include "model/objxml.h"
#include "model/roomgroup.h"
#include "model/tables.h"

#include <cmath>
#include <numbers>

namespace qv {

namespace {


// The size loses d on both sides, so a 40 by 40 box with d = 11 becomes 18 by 18, starting 11
// further in. A side shorter than 2 * d would come out negative.
TQVRect shrink(const TQVRect& r, int32_t d) { return TQVRect::Create(r.X + d, r.Y + d, r.Width - 2 * d, r.Height - 2 * d); }

} // namespace

std::string SeatAuthText(TAuthCategory auth)
{
    switch (auth) {
    case sa_userA: return "SEATAUTH_A";
    case sa_userB: return "SEATAUTH_B";
    case sa_userC: return "SEATAUTH_C";
    case sa_userD: return "SEATAUTH_D";
    // The default category ends here together with values outside the enum.
    default: return "SEATAUTH_ALL";
    }
}

TQV_Seat::TQV_Seat(const TQVRect& ARect, TSeatOrientation aOrient, TSeatLabelPosition aLabelPos, bool bCircSeat)
    : TQV_Object(qvChair, ARect), FSeatOrient(aOrient), FLabelPos(aLabelPos), FCircSeat(bCircSeat)
{
}

std::unique_ptr<TQV_Seat> TQV_Seat::CreateSeatFromXML(const TGUID& guid, const TXmlAttributes& a)
{
    const TQVRect r = CheckedRectFromAttributes(a, "seat");
    // Orientation, label position and shape are placeholders here; the attribute reads below
    // replace them.
    auto seat = std::make_unique<TQV_Seat>(r, soLeftOfTable, slpOnTop, false);
    seat->SetUniqueID(guid);
    // SeatSegmentType uses this value as an index into five-element tables, so the range has to be
    // enforced before the cast.
    seat->FSeatOrient = TSeatOrientation(ReadRangedAttribute(a, "seat", "orientation", 0, 4, 0));
    seat->FLabelPos = TSeatLabelPosition(ReadRangedAttribute(a, "seat", "labelpos", 0, 14, 0));
    seat->FRotationAngle = float(AngleFromAttributes(a));
    if (a.Has("role-id")) {
        // An unusable number reads as -1, which means no role and is not written back to XML.
        int32_t role = ReadRangedAttribute(a, "seat", "role-id", kSeatRoleMin, kSeatRoleMax, -1);
        // A positive role that FindRole does not know becomes 0. The seating check and the drawing
        // look for roles above 0, so such a seat takes guests as if it had no role, and its
        // picture index stays -1.
        if (role > 0 && !FindRole(role))
            role = 0;
        seat->FSeatRole = TSeatRole(role);
        if (IQVRole* r = role > 0 ? FindRole(role) : nullptr)
            seat->FSeatRoleImageIndex = r->GetImageIndex();
    }
    // The value later picks a tint from a five-element array in DrawGPObject, hence the limit of
    // 4.
    seat->FSeatAuth = TAuthCategory(ReadRangedAttribute(a, "seat", "seat-auth", 0, 4, 0));
    seat->FCircSeat = TextToBool(a.Value("round-seat"), false);
    // The upper limit 31 is five bits set, as many as TSeatFlag has values.
    seat->FSeatFlags = TSeatFlagSet::FromBits(uint8_t(ReadRangedAttribute(a, "seat", "flags", 0, 31, 0)));
    // This has to follow the line that assigns the flags, because that assignment replaces the
    // whole set and would drop the flag included here.
    if (const std::string* e = a.Find("explicit-id")) {
        seat->FSeatFlags.Include(sfExplicitNumber);
        seat->FExplicitID = *e;
    }
    seat->FFilterState = true;
    return seat;
}

TQV_Seat::~TQV_Seat()
{
    // An exception that leaves a destructor ends the program, so a failure in the seating is
    // swallowed here and the table is still told afterwards.
    try {
        if (IQVRoomSeating* s = OpenSeating())
            s->RemoveSeat(this);
    } catch (...) {
    }
    if (FTable)
        FTable->RemoveSeat(this);
}

// ---- occupant ----

TQV_Guest* TQV_Seat::GetGuest() const
{
    IQVRoomSeating* s = OpenSeating();
    return s ? s->GetGuest(this) : nullptr;
}

TQV_Guest* TQV_Seat::SetGuest(TQV_Guest* guest)
{
    // A refusal gives null, and so does seating a guest on an empty seat, so the result alone does
    // not tell whether he now sits here. A hidden or blocked seat refuses even a null guest;
    // ClearSeat is the way to empty one.
    if (!CanSeatGuestInteractive(guest))
        return nullptr;
    IQVRoomSeating* s = OpenSeating();
    if (!s)
        return nullptr;
    TQV_Guest* previous = seatExchanging(*s, guest);
    // The trees are refreshed after the move so that they show the new seating. setGuestInternal
    // does not refresh them, which leaves that to its caller.
    if (IQVEventHost* h = GetEventHost())
        h->UpdateGuestTrees();
    return previous;
}

// Makes the same exchange as SetGuest but without asking CanSeatGuestInteractive. ClearSeat and
// removeGuest rely on this to empty hidden and blocked seats.
TQV_Guest* TQV_Seat::setGuestInternal(TQV_Guest* guest)
{
    IQVRoomSeating* s = OpenSeating();
    return s ? seatExchanging(*s, guest) : nullptr;
}

TQV_Guest* TQV_Seat::seatExchanging(IQVRoomSeating& s, TQV_Guest* guest)
{
    // The seat assignment moves this seat's occupant to the incoming guest's old seat;
    // when that seat refuses him (a role, rights, hidden), he loses his seat instead.
    // A printed ticket on either side refuses the whole move there, so it is left to it.
    TQV_Guest* occupant = s.GetGuest(this);
    // The special case needs two different guests, both passing their ticket check, and an
    // incoming guest who already has another seat. Anything else, including a null guest, goes to
    // the plain SeatGuest call at the end.
    if (guest && occupant && occupant != guest && guest->CheckTicket() && occupant->CheckTicket())
        if (TQV_Seat* old = s.GetSeat(guest); old && old != this && !old->CanSeatGuestInteractive(occupant)) {
            // Emptying the seat first means the second call finds no occupant to send to the old
            // seat. If A sits here and B comes from a seat whose role refuses A, then A ends
            // without a seat, B sits here and A is returned. The remembered occupant is returned
            // because the second call no longer meets him.
            s.SeatGuest(this, nullptr);
            s.SeatGuest(this, guest);
            return occupant;
        }
    return s.SeatGuest(this, guest);
}

void TQV_Seat::ClearSeat() { setGuestInternal(nullptr); }

// The argument is ignored: whoever sits here loses the seat, even if the caller named another
// guest.
void TQV_Seat::removeGuest(TQV_Guest*)
{
    setGuestInternal(nullptr);
    if (IQVEventHost* h = GetEventHost())
        h->UpdateSeatTree();
}

// Checks in turn the seat's flags, the user's rights over both seat and guest, the guest's ticket
// and the seat's role. It changes nothing, so seatExchanging can also use it to ask whether an old
// seat would take the displaced guest.
bool TQV_Seat::CanSeatGuestInteractive(TQV_Guest* guest) const
{
    if (FSeatFlags.Contains(sfHidden) || FSeatFlags.Contains(sfBlocked))
        return false;
    // A null guest means emptying the seat, which needs no right, ticket or role.
    if (!guest)
        return true;
    IQVEventHost* h = GetEventHost();
    bool r = true;
    // Rights are asked only when somebody is signed in; without a host or a user this step lets
    // the guest pass.
    if (h && h->GetCurrentUser())
        r = UserAuthorized() && guest->UserAuthorized();
    if (!guest->CheckTicket())
        return false;
    // A role number that is no longer known does not restrict the seat.
    if (r && FSeatRole > 0)
        if (IQVRole* role = FindRole(FSeatRole))
            r = role->IsCompatible(guest);
    return r;
}

// Looks at the role alone and leaves out flags, rights and ticket. SetSeatRole uses it to decide
// whether the present occupant may stay, which is a narrower question than whether he could be
// seated anew.
bool TQV_Seat::CheckSeatRole(const TQV_Guest* guest) const
{
    if (!guest || FSeatRole <= 0)
        return true;
    IQVRole* role = FindRole(FSeatRole);
    return !role || role->IsCompatible(guest);
}

bool TQV_Seat::UserAuthorized() const
{
    IQVEventHost* h = GetEventHost();
    IQVUser* user = h ? h->GetCurrentUser() : nullptr;
    if (!user)
        return true;
    // The general seating right comes first; a user who lacks it is refused whatever his rights
    // for the single categories are.
    if (!h->IsUserAuthorized("Auth_seating_modify"))
        return false;
    switch (FSeatAuth) {
    case sa_UserDefault: return user->GetESeatAuth_All();
    case sa_userA: return user->GetESeatAuth_A();
    case sa_userB: return user->GetESeatAuth_B();
    case sa_userC: return user->GetESeatAuth_C();
    case sa_userD: return user->GetESeatAuth_D();
    }
    // Reached only when FSeatAuth holds none of the five categories; the answer is then a refusal.
    return false;
}

// ---- properties ----

namespace {

// Online, the seat's room goes to the service with the seat's change, whichever road made it.
void MarkRoomOf(TQV_Seat& seat)
{
    // A seat outside a group, a group without a room or a missing host ends the chain, and nothing
    // is marked.
    if (TQV_Object* top = seat.GetTopGroup())
        if (TRoom* room = top->GetRoom())
            if (IQVEventHost* h = GetEventHost())
                h->MarkRoomModified(room);
}

} // namespace

// Takes over a known role with its picture index and unseats an occupant who does not fit it. A
// number unknown to FindRole clears both fields to -1 and leaves the occupant where he is.
void TQV_Seat::SetSeatRole(TSeatRole Value)
{
    const TSeatRole was = FSeatRole;
    if (IQVRole* role = FindRole(Value)) {
        FSeatRole = Value;
        FSeatRoleImageIndex = role->GetImageIndex();
        // FSeatRole has to be set before this test, because CheckSeatRole reads the field and not
        // the argument.
        if (TQV_Guest* g = GetGuest(); g && !CheckSeatRole(g))
            g->Unseat();
    } else {
        FSeatRole = -1;
        FSeatRoleImageIndex = -1;
    }
    // The room is marked only for a real change, whereas the event counts as modified after each
    // call.
    if (FSeatRole != was)
        MarkRoomOf(*this);
    SetEventModified();
}

void TQV_Seat::SetSeatAuth(TAuthCategory Value)
{
    // Setting the same category again must not mark the room as modified. The occupant is not
    // checked against a new category, unlike in SetSeatRole.
    if (Value == FSeatAuth)
        return;
    FSeatAuth = Value;
    MarkRoomOf(*this);
}

void TQV_Seat::SetFlag(TSeatFlag f, bool on)
{
    // An unchanged flag ends here, so the table's picture is not discarded for nothing. Hiding or
    // blocking a seat does not unseat its occupant.
    if (FSeatFlags.Contains(f) == on)
        return;
    if (on)
        FSeatFlags.Include(f);
    else
        FSeatFlags.Exclude(f);
    if ((f == sfHidden || f == sfBlocked) && FTable)
        FTable->Invalidate();
}

// Without a filter every seat passes.
void TQV_Seat::ApplyFilter(IQVFilter* filterobj) { FFilterState = !filterobj || filterobj->EvaluateSeatFilter(this); }

void TQV_Seat::Update()
{
    if (auto* room = dynamic_cast<TQV_Group*>(GetParentGroup()))
        room->InvalidateViews();
}

TTableSegmentType TQV_Seat::SeatSegmentType() const
{
    // Both tables are indexed by the ordinal of FSeatOrient, so their order has to follow that
    // enum: left, top, right, bottom, centre. A round seat at the top of the table gives ts_TSc, a
    // square one ts_TS.
    static constexpr TTableSegmentType round[] = {ts_LSc, ts_TSc, ts_RSc, ts_BSc, ts_CSc};
    static constexpr TTableSegmentType square[] = {ts_LS, ts_TS, ts_RS, ts_BS, ts_CS};
    return FCircSeat ? round[int(FSeatOrient)] : square[int(FSeatOrient)];
}

// Reads ptf as the point to start from and overwrites it with the label's anchor, moved outwards
// according to FLabelPos.
void TQV_Seat::GetLabelPosAndFormat(TQVPointF& ptf, IQVStringFormatPtr& sf)
{
    const double a = GetRotAngle() * std::numbers::pi / 180.0;
    const TQVPoint p = SideAnchorPoint(ptf, int(SeatSegmentType()), a);
    const float D = 20;
    // On a round seat a diagonal label goes about 14.1 along each axis, which keeps it 20 away
    // from the anchor. On a square seat it goes 20 along each axis, towards the corner.
    const float Dd = FCircSeat ? float(20 * 0.707107) : 20.f;
    float dx = 0, dy = 0;
    switch (FLabelPos) {
    case slpTop: dy = -D; sf = SeatLabelTopFormat; break;
    case slpTopRight: dx = Dd; dy = -Dd; sf = SeatLabelTopRightFormat; break;
    case slpRight: dx = D; sf = SeatLabelRightFormat; break;
    case slpBottomRight: dx = Dd; dy = Dd; sf = SeatLabelBottomRightFormat; break;
    case slpBottom: dy = D; sf = SeatLabelBottomFormat; break;
    case slpBottomLeft: dx = -Dd; dy = Dd; sf = SeatLabelBottomLeftFormat; break;
    case slpLeft: dx = -D; sf = SeatLabelLeftFormat; break;
    case slpTopLeft: dx = -Dd; dy = -Dd; sf = SeatLabelTopLeftFormat; break;
    // The remaining positions add no offset and leave sf as it was passed in, so the caller has to
    // set a format beforehand.
    default: break;
    }
    ptf = TQVPointF{float(p.X) + dx, float(p.Y) + dy};
}

// ---- object slots ----

int32_t TQV_Seat::GetRotAngle()
{
    // The seat's own angle is rounded first and the parent's is then added. The sum is not brought
    // below 360: 350 on a parent turned by 30 gives 380, which makes no difference to sine, cosine
    // or a canvas turn.
    int32_t a = modelutils::Round(FRotationAngle);
    if (GetParent())
        a += GetParent()->GetRotAngle();
    return a;
}

std::string TQV_Seat::GetDisplayName()
{
    if (FSeatFlags.Contains(sfHidden))
        return {};
    if (FTable)
        return Format(GetUILTextMultiline("UI_LABELS", "SEAT_DISPLAYNAME_TABLE", "Seat %s at %s"), FSeatID,
                      FTable->GetDisplayName());
    return Format(GetUILTextMultiline("UI_LABELS", "SEAT_DISPLAYNAME", "Seat %s"), FSeatID);
}

void TQV_Seat::FillDBFields(TGenericDataSet& ds)
{
    TQV_Object::FillDBFields(ds);
    ds.SetField("seat_ID", GUIDToIDString(GetUniqueID()));
    ds.SetField("FK_role_ID", std::to_string(FSeatRole));
    // The field takes a number, so an identifier such as "VIP" is stored as 0. GetFieldValue
    // returns the same identifier as text.
    ds.SetField("SEATNUMBER", std::to_string(TextToIntDef(FSeatID, 0)));
}

// Hidden and blocked seats do not add to total, but a guest who sits on one still adds to
// occupied.
void TQV_Seat::CalcSeatCount(int32_t& total, int32_t& occupied)
{
    if (!FSeatFlags.Contains(sfHidden) && !FSeatFlags.Contains(sfBlocked))
        ++total;
    if (IsOccupied())
        ++occupied;
}

// Hidden and blocked seats are listed as well; the result is the number of entries added.
int32_t TQV_Seat::GetSeats(TQV_ObjectList& list)
{
    list.push_back(this);
    return 1;
}

// On entry counter holds the last number given out, and on return it holds the number the next
// seat continues from. Calling this on the seats in table order therefore numbers them in
// sequence.
void TQV_Seat::RenumSeats(int32_t& counter)
{
    // Both flags are needed to pass a seat over. A seat that is only hidden still uses up a
    // number, and one passed over keeps its old FSeatID.
    if (FSeatFlags.Contains(sfHidden) && FSeatFlags.Contains(sfSkipped))
        return;
    ++counter;
    if (FSeatFlags.Contains(sfExplicitNumber) && !FExplicitID.empty()) {
        const int32_t n = TextToIntDef(TrimView(FExplicitID), -1);
        // A text identifier uses no number, so the increment is undone. With counter at 4, "VIP"
        // leaves it at 4 and the next seat becomes 5, while "10" sets it to 10 and the next seat
        // becomes 11. A negative number counts as text.
        if (n < 0) {
            FSeatID = FExplicitID;
            --counter;
            return;
        }
        counter = n;
    }
    FSeatID = std::to_string(counter);
}

// Gives the box for guest and markings in the seat's own coordinates, pushed away from the table:
// 7 units for round seats, 8 for square ones, none for a centre seat.
TQVRect TQV_Seat::guestBox() const
{
    TQVRect g = TQVRect::Create(0, 0, FRect.Width, FRect.Height);
    if (FSeatOrient == soCenter)
        return g;
    if (FCircSeat) {
        // GetRotAngle is not declared const, hence the cast; this class's version only reads.
        const double a = const_cast<TQV_Seat*>(this)->GetRotAngle() * std::numbers::pi / 180.0;
        // The shift is turned by the full angle. A left seat at 0 degrees moves 7 to the left; at
        // 90 degrees the cosine is 0 and the sine 1, so it moves 7 up instead.
        const double c = 7 * std::cos(a), s = 7 * std::sin(a);
        switch (FSeatOrient) {
        case soLeftOfTable: g.X += modelutils::Round(-c); g.Y -= modelutils::Round(s); break;
        case soTopOfTable: g.X += modelutils::Round(s); g.Y += modelutils::Round(-c); break;
        case soRightOfTable: g.X += modelutils::Round(c); g.Y += modelutils::Round(s); break;
        case soBottomOfTable: g.X += modelutils::Round(-s); g.Y += modelutils::Round(c); break;
        default: break;
        }
    } else {
        switch (FSeatOrient) {
        case soLeftOfTable: g.X -= 8; break;
        case soTopOfTable: g.Y -= 8; break;
        case soRightOfTable: g.X += 8; break;
        case soBottomOfTable: g.Y += 8; break;
        default: break;
        }
    }
    return g;
}

// Paints in layers: the seat picture first, then tints and marks, then the guest, and the role
// picture and numbers last so that they stay readable on top.
void TQV_Seat::DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions vo, TDrawState ds,
                            const TQVRect*)
{
    if (FSeatFlags.Contains(sfHidden))
        return;
    // Each exit after this point has to restore the state, or the shifted origin would carry over
    // into whatever is drawn next.
    const uint32_t state = cvs->Save();
    cvs->TranslateTransform(float(x + FRect.X), float(y + FRect.Y));
    const TQVRect B = TQVRect::Create(0, 0, FRect.Width, FRect.Height);
    const float cx = FRect.Width / 2.f, cy = FRect.Height / 2.f;
    if (ds == dsAbstractRender) {
        cvs->DrawRectangle(BlackPen, B);
        cvs->Restore(state);
        return;
    }
    IQVEventHost* host = GetEventHost();
    TQV_Guest* guest = GetGuest();
    const TTableSegmentType segtype = SeatSegmentType();
    if (!FSeatFlags.Contains(sfBlocked) && vo.Contains(voSeatOccupied2)) {
        // The seat picture turns only by the seat's own angle. The inner save keeps that turn away
        // from the transforms below, which start again from the unturned seat.
        const uint32_t s2 = cvs->Save();
        if (FRotationAngle != 0) {
            // Moving the origin to the centre, turning and moving back makes the seat turn around
            // its middle instead of its top left corner.
            cvs->TranslateTransform(cx, cy);
            cvs->RotateTransform(FRotationAngle);
            cvs->TranslateTransform(-cx, -cy);
        }
        TTableStyleManager& sm = TableStyleManager();
        if (TSegmentImageList* style = guest ? sm.OccupiedSeatStyle : sm.UnoccupiedSeatStyle)
            style->Draw(cvs, segtype, 0, 0);
        cvs->Restore(s2);
    }
    auto* table = dynamic_cast<TQV_Table*>(GetParent());
    if (table && (table->FTableShape == tsROUND || (table->FTableShape == tsCUSTOM && FCircSeat))) {
        cvs->TranslateTransform(cx, cy);
        // This turns back by the full angle and the next block adds the seat's own angle again, so
        // the parent's turn is what gets cancelled. With 30 for the seat and 90 for the table,
        // -120 and +30 leave -90.
        cvs->RotateTransform(-float(GetRotAngle()));
        cvs->TranslateTransform(-cx, -cy);
    }
    if (FRotationAngle != 0) {
        cvs->TranslateTransform(cx, cy);
        cvs->RotateTransform(FRotationAngle);
        cvs->TranslateTransform(-cx, -cy);
    }
    const TQVRect G = guestBox();
    auto shape = [&](const TQVRect& r, TQVColor c) {
        if (FCircSeat)
            FillHighlightEllipse(cvs, r, c, ds);
        else
            FillHighlightRect(cvs, r, c, ds);
    };
    // Indexed by the category's ordinal. The first entry is a filler, because the default category
    // is not tinted.
    static constexpr TQVColor authTint[] = {0, 0x200000FF, 0x2000FF00, 0x20008000, 0x20008080};
    if (FSeatAuth != sa_UserDefault)
        shape(shrink(G, 11), authTint[int(FSeatAuth)]);
    const int32_t blink = host ? host->GetBlinkCounter() : 0;
    if (GetSelected())
        shape(shrink(G, 11), 0x80FF0000);
    else if (GetHighlighted())
        shape(shrink(G, 11), 0x800000FF);
    // This mark shows on odd blink counts and the guest group's colour further down on even ones,
    // so the two alternate.
    if (GetBlinking() && (blink % 2) != 0)
        shape(shrink(G, 11), 0x800000FF);
    const TViewmode mode = GetPaintViewMode();
    const float dist = host ? host->GetSeatDistance() : 0;
    auto distanceCircle = [&](const IQVPenPtr& pen) {
        // The distance is the circle's diameter: at 100 the circle reaches 50 from the seat's
        // centre.
        if (dist > 0)
            cvs->DrawEllipse(pen, cx - dist / 2, cy - dist / 2, dist, dist);
    };
    if (mode == vmGuestMode && guest) {
        if (guest->FObjStates.Contains(osSelected))
            shape(shrink(G, 9), 0x800000FF);
        // The sign of the group type selects the view option that applies, and a type of 0 gets no
        // mark. A guest in a shown group is coloured only while blinking or linked, and blinking
        // takes precedence.
        if ((vo.Contains(voPosGuestGroup) && guest->FGroupType > 0) ||
            (vo.Contains(voNegGuestGroup) && guest->FGroupType < 0)) {
            if (guest->FObjStates.Contains(osBlinking)) {
                if (blink % 2 == 0)
                    shape(shrink(G, 11), guest->FMarkColor);
            } else if (guest->FObjStates.Contains(osLinked)) {
                shape(shrink(G, 11), guest->FMarkColor);
            }
        }
        if (vo.Contains(voDistanceCircle))
            distanceCircle(HalfRedPen);
        // The hatching replaces the guest's own drawing, so the seat shows that it is taken but
        // not by whom.
        if (vo.Contains(voSeatOccupied)) {
            if (FCircSeat)
                cvs->FillEllipse(HatchBrush, shrink(G, 11));
            else
                cvs->FillRectangle(HatchBrush, shrink(G, 11));
        } else if (FCircSeat) {
            guest->DrawGuestCircGP(cvs, G, vo);
        } else {
            guest->DrawGuestGP(cvs, G, vo);
        }
        if (vo.Contains(voGuestStates))
            guest->DrawGuestHarmony(cvs, shrink(G, 11), FSeatOrient);
        // A menu of blanks alone gets no badge.
        if (vo.Contains(voMenus) && !std::string(TrimView(guest->FMenuID)).empty()) {
            cvs->SetTextRenderingHint(TQVTextRenderingHint::qvTrAntiAlias);
            cvs->SetSmoothingMode(TQVSmoothingMode::qvSmAntiAlias);
            TQVRect m;
            if (FCircSeat) {
                m = shrink(G, 11);
                cvs->FillEllipse(TranslucentWhiteBrush, m);
                m = shrink(m, 4);
            } else {
                m = shrink(G, 10);
                cvs->FillEllipse(TranslucentWhiteBrush, m);
                cvs->DrawEllipse(HalfBlackPen, m);
                m = shrink(m, 6);
            }
            cvs->DrawEllipse(HalfBlackPen, m);
            cvs->DrawString(guest->FMenuID, Arial28PxFont,
                            TQVRectF::Create(float(m.X), float(m.Y + 2), float(m.Width), float(m.Height)),
                            CenterCenterFormat, BlackBrush);
            // Both settings go back to their defaults so that the role picture and the numbers
            // below are not drawn with the badge's smoothing.
            cvs->SetTextRenderingHint(TQVTextRenderingHint::qvTrSystemDefault);
            cvs->SetSmoothingMode(TQVSmoothingMode::qvSmDefault);
        }
    }
    // An empty seat shows its role in each view mode, an occupied one only in the room designer. A
    // role that FindRole no longer knows is drawn with picture 0.
    if ((!guest || mode == vmRoomDesigner) && FSeatRole > 0 && host) {
        const TQVRect r = shrink(G, 15);
        host->DrawRoleImage(cvs, FindRole(FSeatRole) ? FSeatRoleImageIndex : 0, r.X, r.Y, false);
    }
    if (mode == vmRoomDesigner && vo.Contains(voDistanceCircle))
        distanceCircle(FaintBlackPen);
    if (vo.Contains(voSeatNumbers)) {
        const int32_t w = G.Width - (FCircSeat ? 14 : 10);
        cvs->DrawString(FSeatID, Arial11PxFont,
                        TQVRectF::Create(float(G.X), float(G.Y), float(w), float(G.Height - 10)), FarFarFormat,
                        HalfBlackBrush);
        if (FSeatAuth != sa_UserDefault) {
            // Ordinal 1 gives "A" and ordinal 4 gives "D".
            const std::string letter(1, char('A' + int(FSeatAuth) - 1));
            cvs->DrawString(letter, Arial11PxFont, TQVPointF{float(G.X + 10), float(G.Y + 10)}, NearNearFormat,
                            HalfBlackBrush);
        }
    }
    if (vo.Contains(voPrintSeatNumbers)) {
        const TQVRectF r = TQVRectF::Create(float(G.X + 2), float(G.Y + 11), float(G.Width - 4), float(G.Height - 22));
        // Up to two characters fit in the larger font; longer identifiers get the smaller one.
        cvs->DrawString(FSeatID, FSeatID.size() < 3 ? Arial32PxFont : Arial24PxFont, r, CenterCenterFormat,
                        BlackTextBrush);
    }
    cvs->Restore(state);
}

TQVPoint TQV_Seat::GetHintPos()
{
    TQVPoint p = TQV_Object::GetHintPos();
    p.X -= 20;
    // The hint follows the same outward shift as a square seat's guest box: for a left seat the
    // total is 28 to the left and 20 down.
    p.Y += 20;
    switch (FSeatOrient) {
    case soLeftOfTable: p.X -= 8; break;
    case soTopOfTable: p.Y -= 8; break;
    case soRightOfTable: p.X += 8; break;
    case soBottomOfTable: p.Y += 8; break;
    default: break;
    }
    return p;
}

void TQV_Seat::WriteXML(std::ostream& file)
{
    file << "<seat ";
    WriteXMLAttributes(file);
    file << ">\n";
    for (int32_t i = 0; i < GetLabelCount(); ++i)
        GetLabel(i)->WriteXML(file);
    file << "</seat>\n";
}

void TQV_Seat::WriteXMLAttributes(std::ostream& file)
{
    TQV_Object::WriteXMLAttributes(file);
    // The angle is stored in whole degrees, so 0.4 rounds to 0 and is left out. Other attributes
    // at their defaults are left out too, since CreateSeatFromXML supplies the same defaults.
    if (const int32_t a = modelutils::Round(FRotationAngle); a != 0)
        modelutils::WriteAttr(file, "angle", int64_t(a));
    modelutils::WriteAttr(file, "orientation", int64_t(FSeatOrient));
    modelutils::WriteAttr(file, "labelpos", int64_t(FLabelPos));
    if (FSeatRole >= 0)
        modelutils::WriteAttr(file, "role-id", int64_t(FSeatRole));
    if (FSeatAuth != sa_UserDefault)
        modelutils::WriteAttr(file, "seat-auth", int64_t(FSeatAuth));
    if (FCircSeat)
        modelutils::WriteAttr(file, "round-seat", int64_t(1));
    if (!FSeatFlags.Empty())
        modelutils::WriteAttr(file, "flags", int64_t(FSeatFlags.ToBits()));
    if (!FExplicitID.empty())
        modelutils::WriteAttr(file, "explicit-id", FExplicitID);
}

// The table link and FSeatID are not carried over, so the copy belongs to no table and has no
// number until RenumSeats reaches it.
void TQV_Seat::copyTo(TQV_Seat& copy) const
{
    copy.FLabel = FLabel;
    copy.FName = FName;
    copy.FDescription = FDescription;
    copy.FRotationAngle = FRotationAngle;
    copy.FSeatFlags = FSeatFlags;
    copy.FSeatRole = FSeatRole;
    copy.FSeatOrient = FSeatOrient;
    copy.FCircSeat = FCircSeat;
    copy.FLabelPos = FLabelPos;
    copy.FLabelRect = FLabelRect;
}

std::unique_ptr<TQV_Object> TQV_Seat::CreateCopy(bool bCopyGuests, bool bCopyMetadata)
{
    auto copy = std::make_unique<TQV_Seat>(FRect, FSeatOrient, FLabelPos, FCircSeat);
    copyTo(*copy);
    if (bCopyGuests)
        if (TQV_Guest* g = GetGuest())
            copy->SetGuest(g);
    for (int32_t i = 0; i < GetChildCount(); ++i)
        copy->AddChild(GetChild(i)->CreateCopy(bCopyGuests, bCopyMetadata));
    return copy;
}

std::string TQV_Seat::GetFieldValue(const std::string& fieldname)
{
    // What the seat itself knows answers alike for an empty and an occupied seat, so that
    // lists sorted by the table keep the seated among the empty seats of their table.
    if (modelutils::SameText(fieldname, "TABLEID"))
        return FTable ? FTable->GetTableID() : std::string();
    if (modelutils::SameText(fieldname, "TABLESORTNAME"))
        return FTable ? FTable->GetTableSortID() : std::string();
    if (modelutils::SameText(fieldname, "SEATNUMBER"))
        return FSeatID;
    if (modelutils::SameText(fieldname, "SEATAUTH"))
        return SeatAuthText(FSeatAuth);
    // From here on an occupied seat lets its guest answer, so the seat's own role name is given
    // only for an empty seat.
    if (TQV_Guest* g = GetGuest())
        return g->GetFieldValue(fieldname);
    if (modelutils::SameText(fieldname, "SEATROLE"))
        if (IQVRole* r = FSeatRole > 0 ? FindRole(FSeatRole) : nullptr)
            return r->GetDisplayName();
    return {};
}

void TQV_Seat::GetDBData(std::unique_ptr<TGenericDataSet>& dbdata)
{
    // The base call has to come first, because dbdata is used right after it without a null check.
    TQV_Object::GetDBData(dbdata);
    dbdata->SetField("Seat_auth", std::to_string(int(FSeatAuth)));
}

void TQV_Seat::SetDBDataJson(const nlohmann::ordered_json& json)
{
    TQV_Object::SetDBDataJson(json);
    const auto it = json.find("Seat_auth");
    // A missing or non-integer value leaves the category alone, and one outside 0 to 4 becomes 0.
    // The field is set directly, so the room is not marked as modified the way SetSeatAuth would
    // do it.
    if (it != json.end() && it->is_number_integer())
        FSeatAuth = TAuthCategory(CheckRange(it->get<int64_t>(), "Seat_auth", 0, 4, 0));
}

std::string TQV_Seat::GetRESTURI()
{
    // An address already held by the object takes precedence; otherwise one is built from the keys
    // of the event and of this seat.
    if (!FRESTURI.empty())
        return FRESTURI;
    IQVModelHost* h = GetModelHost();
    const TGUID ev = h ? h->GetEventGUID() : TGUID{};
    return "Roomobjects(FK_event_ID=" + GUIDToODataLiteral(ev) + ",FK_object_ID=" + GUIDToODataLiteral(GetUniqueID()) +
           ")";
}

} // namespace qv
