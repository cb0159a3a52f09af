/*
 * Builds, turns, resizes, draws, hit-tests, scores and saves a seating table. A table holds two
 * parallel sets of parts: drawn segments, and child objects such as seats; the n-th seat-bearing
 * segment belongs to the n-th entry of FSeats, so the order of both must be kept and LinkSegments
 * run after a change. Most shapes turn by rewriting their geometry in quarter steps and drawing
 * just the remaining angle; a few keep their geometry and are drawn turned. Segments are painted
 * into a cached picture, which FModified marks as out of date, and resizing is handed to a hook
 * set from outside.
 */
#include "model/tables.h"

#include "core/format.h"
#include "core/numbers.h"
#include "core/rects.h"
#include "core/texts.h"
#include "core/uil.h"
#include "drawing/graphics.h"
#include "model/eventhost.h"
#include "model/guests.h"
#include "model/modelutils.h"
#include "model/objxml.h"
#include "model/scoretables.h"
#include "model/segobjects.h"
#include "model/tegroups.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace qv {

namespace {

using modelutils::Round;


// Indexed by the numeric value of TTableShape, so the order must match the enumeration. The same
// names are written to and read from the "shape" attribute; renaming one makes tables saved under
// the old name load as tsUnknown.
constexpr const char* kShapeNames[] = {"unknown", "RECT",     "LSHAPE", "USHAPE", "ROUND",
                                       "DFLOOR",  "SEATROW",  "BEERTENT", "CUSTOM", "SEMINAR"};

// One hook serves all tables. Being local to the function, it is constructed at the first call, so
// SetResizeTableHook can be used even while other static objects are still being set up.
TResizeTableHook& resizeHook()
{
    static TResizeTableHook hook;
    return hook;
}

// A clockwise quarter turn of a rectangle about (cx, cy), normalised.
TQVRect turnRect(const TQVRect& r, int32_t cx, int32_t cy)
{
    // With y pointing down, a clockwise turn takes (x, y) to (cx - (y - cy), cy + (x - cx)). Two
    // opposite corners are turned and then sorted, because the turn swaps which of them is the
    // left one. Example about (50, 50): X 10, Y 0, 20 x 5 gives the corners (100, 10) and (95,
    // 30), so X 95, Y 10, 5 x 20. The 64-bit sums keep X + Width from overflowing.
    const int64_t x1 = r.X, y1 = r.Y, x2 = int64_t(r.X) + r.Width, y2 = int64_t(r.Y) + r.Height;
    const int64_t ax = cx - (y1 - cy), ay = cy + (x1 - cx);
    const int64_t bx = cx - (y2 - cy), by = cy + (x2 - cx);
    const int64_t l = std::min(ax, bx), t = std::min(ay, by);
    return TQVRect::Create(int32_t(l), int32_t(t), int32_t(std::max(ax, bx) - l), int32_t(std::max(ay, by) - t));
}

// The segment type that shows the same part after a clockwise quarter turn. Each group of four
// forms a closed cycle, so four turns give the first type back; types outside the cycles look the
// same from every side here and are returned unchanged.
TTableSegmentType turnType(TTableSegmentType t)
{
    switch (t) {
    case ts_TL: return ts_TR;
    case ts_TR: return ts_BR;
    case ts_BR: return ts_BL;
    case ts_BL: return ts_TL;
    case ts_TE: return ts_RE;
    case ts_RE: return ts_BE;
    case ts_BE: return ts_LE;
    case ts_LE: return ts_TE;
    case ts_LT: return ts_RT;
    case ts_RT: return ts_RB;
    case ts_RB: return ts_LB;
    case ts_LB: return ts_LT;
    case ts_TS: return ts_RS;
    case ts_RS: return ts_BS;
    case ts_BS: return ts_LS;
    case ts_LS: return ts_TS;
    case ts_TSc: return ts_RSc;
    case ts_RSc: return ts_BSc;
    case ts_BSc: return ts_LSc;
    case ts_LSc: return ts_TSc;
    default: return t;
    }
}

// Goes round the table in step with turnType, so a seat left of the table ends up at its top.
// Values that name no side stay as they are.
TSeatOrientation turnOrient(TSeatOrientation o)
{
    switch (o) {
    case soLeftOfTable: return soTopOfTable;
    case soTopOfTable: return soRightOfTable;
    case soRightOfTable: return soBottomOfTable;
    case soBottomOfTable: return soLeftOfTable;
    default: return o;
    }
}

TSeatLabelPosition turnLabel(TSeatLabelPosition p)
{
    switch (p) {
    case slpOnTop: return slpOnRight;
    case slpOnRight: return slpOnBottom;
    case slpOnBottom: return slpOnLeft;
    case slpOnLeft: return slpOnTop;
    default: return p;
    }
}

// Swaps left and right when x is true, otherwise top and bottom. Each pair is searched in both
// directions, so mirroring twice restores the type; a type without a partner on that axis, such as
// ts_TE for left-right, is returned unchanged.
TTableSegmentType mirrorType(TTableSegmentType t, bool x)
{
    static constexpr std::pair<TTableSegmentType, TTableSegmentType> lr[] = {
        {ts_TL, ts_TR}, {ts_BL, ts_BR}, {ts_LE, ts_RE}, {ts_LT, ts_RT}, {ts_LB, ts_RB}, {ts_LS, ts_RS}, {ts_LSc, ts_RSc}};
    static constexpr std::pair<TTableSegmentType, TTableSegmentType> tb[] = {
        {ts_TL, ts_BL}, {ts_TR, ts_BR}, {ts_TE, ts_BE}, {ts_LT, ts_LB}, {ts_RT, ts_RB}, {ts_TS, ts_BS}, {ts_TSc, ts_BSc}};
    for (const auto& [a, b] : x ? std::span(lr) : std::span(tb)) {
        if (t == a)
            return b;
        if (t == b)
            return a;
    }
    return t;
}

} // namespace

// ---------------------------------------------------------------------------------

int32_t TTableParams::GetInt(size_t offset) const
{
    // Assembled byte by byte, lowest first, so the record reads the same on any processor. The
    // at() call throws std::out_of_range when the four bytes run past the end of the record.
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v |= uint32_t(Bytes.at(offset + i)) << (8 * i);
    return int32_t(v);
}

void TTableParams::SetInt(size_t offset, int32_t value)
{
    // Going through unsigned makes the shifts well defined for negative values: -1 is stored as
    // four bytes of 255 and GetInt returns -1 again.
    const auto v = uint32_t(value);
    for (size_t i = 0; i < 4; ++i)
        Bytes.at(offset + i) = uint8_t(v >> (8 * i));
}

void SetResizeTableHook(TResizeTableHook hook) { resizeHook() = std::move(hook); }

const char* TableShapeName(TTableShape shape)
{
    // A negative value becomes a huge index here, so it is caught by the same test as one that is
    // too large and yields "unknown".
    const auto i = size_t(shape);
    return i < std::size(kShapeNames) ? kShapeNames[i] : kShapeNames[0];
}

// The reverse of TableShapeName. Text that matches no name, the empty text included, gives
// tsUnknown, so an odd shape in a file does not stop the table from loading.
TTableShape TextToTableShape(std::string_view text)
{
    for (size_t i = 0; i < std::size(kShapeNames); ++i)
        if (modelutils::SameText(text, kShapeNames[i]))
            return TTableShape(i);
    return tsUnknown;
}

// ---------------------------------------------------------------------------------
// Construction

TQV_Table::TQV_Table(const TQVRect& ARect) : TQV_Table(TGUID{}, ARect) {}

TQV_Table::TQV_Table(const TGUID& guid, const TQVRect& ARect) : TQV_Object(guid, qvTable, ARect)
{
    // Relative to the table's own top left corner, not to its parent. It has to be set again
    // whenever the size changes, as rotate does.
    FRotCenter = TQVPointF{ARect.Width / 2.f, ARect.Height / 2.f};
}

TQV_Table::~TQV_Table()
{
    // The seats are children and go after this part of the table: they must not
    // reach back into it.
    for (TQV_Seat* s : FSeats)
        s->FTable = nullptr;
    FSeats.clear();
}

// An empty name selects the default style "rctable2". The table keeps the plain pointer and does
// not own the image list.
TSegmentImageList* TQV_Table::Style(const std::string& name)
{
    return TableStyleManager().GetSegmentImages(name.empty() ? std::string("rctable2") : name);
}

// Takes over the attributes alone; segments and seats arrive later as child elements. The angle is
// parked in FLoadAngle until UpdateObject applies it.
std::unique_ptr<TQV_Table> TQV_Table::CreateFromXML(const TXmlAttributes& a)
{
    const TQVRect r = CheckedRectFromAttributes(a, "table");
    auto t = std::make_unique<TQV_Table>(ReadGuidfromAttribs(a), r);
    t->FHint = HintFromAttributes(a);
    t->FSegmentImages = Style(a.Value("segment-type"));
    t->FLoadAngle = AngleFromAttributes(a);
    // The segments in the file are stored as already turned, so the quarter count has to match the
    // angle before SetAngle runs; otherwise the geometry would be turned a second time. An angle
    // of 100 gives 145 / 90 = 1, and 315 gives 360 / 90 = 4, which wraps to 0. The added 4 brings
    // a negative remainder back into 0..3.
    t->FTurnCount = ((Round(t->FLoadAngle + 45.0) / 90) % 4 + 4) % 4;
    t->FCircSeats = TextToBool(a.Value("round-seats"), false);
    t->FLabelRect = CheckedRectFromAttributes(a, "table", "label-");
    t->FSeatOrder = TSeatNumOrder(ReadRangedAttribute(a, "table", "seat-order", 0, 1, 0));
    t->FLabel = a.Value("label");
    t->FName = a.Value("name");
    t->FDescription = a.Value("description");
    t->FCategory = a.Value("category");
    t->FUserObject = TextToBool(a.Value("user"), false);
    t->FTableShape = TextToTableShape(a.Value("shape"));
    // The same condition as in WriteXMLAttributes: a custom table or one of unknown shape has no
    // creation record to read.
    if (t->FTableShape != tsUnknown && t->FTableShape != tsCUSTOM) {
        std::vector<uint8_t> bytes;
        if (const std::string* hex = a.Find("creation-params")) {
            // Digits beyond the record are ignored; bad digits leave the record zero.
            std::string cut = std::string(TrimView(*hex)).substr(0, 160);
            // ReadHexAttribute works on an attribute set, so the shortened text is wrapped in one
            // of its own. 160 digits make the 80 bytes of the record.
            TXmlAttributes one;
            one.Add("creation-params", cut);
            if (ReadHexAttribute(one, "table", "creation-params", 80, false, bytes))
                std::copy(bytes.begin(), bytes.end(), t->fCreationParams.Bytes.begin());
        }
    }
    return t;
}

// To be called once the child elements have been read, since the turn and the numbering of seat
// segments work on what the table holds at that moment.
void TQV_Table::UpdateObject()
{
    // The angle read from the file is applied once; a later update keeps the user's angle.
    if (FLoadAngle != 0)
        SetAngle(std::exchange(FLoadAngle, 0));
    LinkSegments();
}

// ---------------------------------------------------------------------------------
// Segments

TTableSegment* TQV_Table::AppendSegment(std::unique_ptr<TTableSegment> seg)
{
    // The table owns the segment; the returned pointer stays valid while others are added, as the
    // list stores pointers, and ends with RemoveSegment. A seat segment has no valid link to its
    // seat until LinkSegments has run.
    FSegments.push_back(std::move(seg));
    FModified = true;
    return FSegments.back().get();
}

TTableSegment* TQV_Table::AddSegment(int32_t x, int32_t y, TTableSegmentType segtype, bool bWithSeat)
{
    // The size comes from the style's picture for this type. Without a style, or without a picture
    // in it, the segment stays 0 x 0 at (x, y).
    auto s = TTableSegment::Create(x, y, segtype, bWithSeat);
    s->FRect = TQVRect::Create(x, y, 0, 0);
    if (FSegmentImages)
        if (const IQVImagePtr& img = FSegmentImages->Image(segtype)) {
            s->FRect.Width = int32_t(img->GetWidth());
            s->FRect.Height = int32_t(img->GetHeight());
        }
    return AppendSegment(std::move(s));
}

TTableSegment* TQV_Table::AddFillSegment(const TQVRect& r, TQVColor c)
{
    return AppendSegment(TTableSegment::CreateRectFill(r, c, 0, 0));
}

TTableSegment* TQV_Table::AddRoundTableSegment(const TQVRect& r, TQVColor c)
{
    return AppendSegment(TTableSegment::CreateRoundTable(r, c));
}

TTableSegment* TQV_Table::AddCircleSegment(const TQVRect& r, TQVColor c)
{
    return AppendSegment(TTableSegment::CreateEllipseFill(r, c, 0, 0));
}

TTableSegment* TQV_Table::AddTextSegment(const TQVRect& r, TQVColor c)
{
    return AppendSegment(TTableSegment::CreateText(r, c));
}

// Destroys the segment, so seg must not be used afterwards. The seat indices of the segments
// behind it are not renumbered here; call LinkSegments when a seat segment was removed.
void TQV_Table::RemoveSegment(TTableSegment* seg)
{
    std::erase_if(FSegments, [&](const auto& p) { return p.get() == seg; });
    FModified = true;
}

// Ties segments to seats purely by order. With the segments edge, chair, edge, chair the two
// chairs get 0 and 1 and so stand for FSeats[0] and FSeats[1]. Reordering either list without the
// other would draw the blocked or hidden state on the wrong chair.
void TQV_Table::LinkSegments()
{
    int32_t i = 0;
    for (auto& s : FSegments)
        if (s->IsSeat())
            s->FSeatIdx = i++;
    FModified = true;
}

TQV_Seat* TQV_Table::SegmentSeat(const TTableSegment& seg) const
{
    // Null when the segment is not linked yet or the table has more seat segments than seats.
    // drawSegments then paints it as an ordinary part.
    if (seg.FSeatIdx < 0 || size_t(seg.FSeatIdx) >= FSeats.size())
        return nullptr;
    return FSeats[size_t(seg.FSeatIdx)];
}

// ---------------------------------------------------------------------------------
// Seats

int32_t TQV_Table::AddSeat(TQV_Seat* Seat)
{
    const auto it = std::find(FSeats.begin(), FSeats.end(), Seat);
    if (it != FSeats.end())
        return int32_t(it - FSeats.begin());
    FSeats.push_back(Seat);
    Seat->FTable = this;
    Seat->FSeatID = std::to_string(FSeats.size());
    return int32_t(FSeats.size() - 1);
}

// The seat is taken off the list but not destroyed, and the seats behind it move up by one index.
// Its back pointer is cleared only if it still names this table, so a seat already added to
// another table keeps its new one.
void TQV_Table::RemoveSeat(TQV_Seat* Seat)
{
    std::erase(FSeats, Seat);
    if (Seat->FTable == this)
        Seat->FTable = nullptr;
}

// Throws std::out_of_range for a bad index; a negative one becomes a huge unsigned value and is
// caught as well.
TQV_Object* TQV_Table::GetSeat(int32_t i) { return FSeats.at(size_t(i)); }

TQV_Object* TQV_Table::AddChild(std::unique_ptr<TQV_Object>&& child)
{
    // The base class takes ownership first and the seat list then gets the raw pointer. Seats
    // therefore enter FSeats in the order of the children, which is what LinkSegments relies on.
    TQV_Object* raw = TQV_Object::AddChild(std::move(child));
    if (auto* seat = dynamic_cast<TQV_Seat*>(raw))
        AddSeat(seat);
    return raw;
}

// Seats a guest in two passes: first a free seat reserved for the guest's role, then the first
// free seat of all. Nothing happens for null or when the table is full.
void TQV_Table::SetGuest(TQV_Guest* guest)
{
    if (!guest)
        return;
    for (TQV_Seat* s : FSeats) {
        // A negative role means the seat is reserved for nobody; skipping it keeps a guest whose
        // own role is negative from counting as a match.
        if (s->FSeatRole < 0 || s->IsOccupied())
            continue;
        if (s->FSeatRole == guest->FRoleID) {
            s->SetGuest(guest);
            return;
        }
    }
    for (TQV_Seat* s : FSeats) {
        TQV_Guest* occupant = s->GetGuest();
        // A guest who is met in a seat before the first free one is already placed and stays
        // there.
        if (occupant == guest)
            return;
        if (!occupant) {
            s->SetGuest(guest);
            return;
        }
    }
}

void TQV_Table::SetGuests(const std::vector<TQV_Guest*>& guestlist)
{
    // Pairs seats and guests by position. Surplus guests are left out and surplus seats keep
    // whoever sits there.
    for (size_t i = 0; i < FSeats.size() && i < guestlist.size(); ++i)
        FSeats[i]->SetGuest(guestlist[i]);
}

void TQV_Table::UnseatAllGuests()
{
    // Walks over a copy of the list, so the loop stays valid even if unseating a guest changes
    // FSeats.
    for (TQV_Seat* s : std::vector<TQV_Seat*>(FSeats))
        if (TQV_Guest* g = s->GetGuest())
            g->Unseat();
}

bool TQV_Table::HasGuests()
{
    return std::any_of(FSeats.begin(), FSeats.end(), [](TQV_Seat* s) { return s->IsOccupied(); });
}

// The free seat nearest to Seat that accepts the guest, or null when there is none. Seat itself
// takes part if it belongs to this table and is free.
TQV_Seat* TQV_Table::FindNextAvailableSeat(TQV_Seat* Seat, TQV_Guest* guest)
{
    TQV_Seat* best = nullptr;
    float bestd = 0;
    for (TQV_Seat* s : FSeats) {
        if (s->IsOccupied() || !s->CanSeatGuestInteractive(guest))
            continue;
        const float d = Seat->CalcDistance(s);
        // With equal distances the later seat wins, because of the <= comparison.
        if (!best || d <= bestd) {
            best = s;
            bestd = d;
        }
    }
    return best;
}

void TQV_Table::CalcSeatCount(int32_t& total, int32_t& occupied)
{
    for (TQV_Seat* s : FSeats)
        s->CalcSeatCount(total, occupied);
}

bool TQV_Table::HasFirstSeat()
{
    for (int32_t i = 0; i < GetChildCount(); ++i)
        if (GetChild(i)->HasFirstSeat())
            return true;
    return false;
}

void TQV_Table::ResetFirstSeat()
{
    for (int32_t i = 0; i < GetChildCount(); ++i)
        GetChild(i)->ResetFirstSeat();
}

// Numbers the children as a ring, starting at the one that holds the first seat. The counter is
// passed by reference, so numbering carries on from whatever was numbered before and from one
// child to the next.
void TQV_Table::RenumSeats(int32_t& counter)
{
    const int32_t n = GetChildCount();
    if (n == 0)
        return;
    int32_t k = -1;
    for (int32_t i = 0; i < n && k < 0; ++i)
        if (GetChild(i)->HasFirstSeat())
            k = i;
    const bool ccw = FSeatOrder == snoCounterClockwise;
    // Without a marked first seat, counting starts at the end from which it runs through the whole
    // list: the last child when going backwards, otherwise the first.
    if (k < 0)
        k = ccw ? n - 1 : 0;
    for (int32_t j = 0; j < n; ++j) {
        // With four children and k = 2 this visits 2, 3, 0, 1 forwards and 2, 1, 0, 3 backwards.
        // The extra + n is needed since k - j can be negative, and so can its remainder.
        const int32_t i = ccw ? ((k - j) % n + n) % n : (k + j) % n;
        TQV_Object* c = GetChild(i);
        if (c->GetSeatCount() > 0)
            c->RenumSeats(counter);
    }
}

// ---------------------------------------------------------------------------------
// Geometry

bool TQV_Table::turnsWithAngle() const
{
    return FTableShape == tsROUND || FTableShape == tsCUSTOM || FTableShape == tsBEERTENT || FTableShape == tsSEMINAR;
}

void TQV_Table::SetAngle(int32_t Value)
{
    TQV_Object::SetAngle(Value);
    // The picture of such a table can depend on the angle: drawSegments turns the images of a
    // round table back by it. The cached picture must therefore be redrawn.
    if (turnsWithAngle())
        FModified = true;
    // The nearest quarter turn. Going from 0 to 100 degrees gives 145 / 90 = 1, so the geometry is
    // turned once and GetRotAngle returns the remaining 10.
    const int32_t t = (Round(FRotationAngle + 45.0) / 90) % 4;
    if (t != FTurnCount) {
        // Turns go clockwise only, so stepping back is done by going on round: from quarter 3 to
        // quarter 0 is 0 - 3 + 4 = 1 turn.
        const int32_t times = t > FTurnCount ? t - FTurnCount : t - FTurnCount + 4;
        for (int32_t i = 0; i < times; ++i) {
            rotate();
            // Counted for every shape, including those for which rotate() returns without doing
            // anything, so the record follows FTurnCount.
            RotateCreationParams();
        }
        FTurnCount = t;
    }
}

void TQV_Table::RotateRelative(float delta) { SetAngle(Round(double(FRotationAngle) + delta)); }

void TQV_Table::RotateCreationParams() { fCreationParams.setRotate((fCreationParams.rotate() + 1) % 4); }

// One clockwise quarter turn of segments, label and children about the table's centre. The
// creation record and FTurnCount are left to the caller; SetAngle looks after both.
void TQV_Table::rotate()
{
    if (turnsWithAngle())
        return;
    const int32_t cx = FRect.Width / 2, cy = FRect.Height / 2;
    for (auto& s : FSegments) {
        s->FRect = turnRect(s->FRect, cx, cy);
        // An image cannot simply be turned with its rectangle: the segment switches to the picture
        // made for the next side. A filled rectangle has a path that must be brought up to date
        // with its new position.
        if (s->FDrawType == sdtImage)
            s->FSegmenttype = turnType(s->FSegmenttype);
        else if (s->FDrawType == sdtFillRect)
            s->UpdatePath();
    }
    FLabelRect = turnRect(FLabelRect, cx, cy);
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        c->FRect = turnRect(c->FRect, cx, cy);
        if (auto* seat = dynamic_cast<TQV_Seat*>(c)) {
            seat->FSeatOrient = turnOrient(seat->FSeatOrient);
            seat->FLabelPos = turnLabel(seat->FLabelPos);
        }
    }
    FModified = true;
    // The turned parts no longer start at (0, 0); this moves them back and takes over the new
    // width and height.
    ShiftToOrigin();
    // Keeps the centre in place although the size changed. A 100 x 40 table at (10, 10) has its
    // centre at (60, 30); after the turn it is 40 x 100, X becomes 10 - (20 - 50) = 40 and Y
    // becomes 10 - (50 - 20) = -20, and the centre is still (60, 30).
    FRect.X -= FRect.Width / 2 - cx;
    FRect.Y -= FRect.Height / 2 - cy;
    FRotCenter = TQVPointF{FRect.Width / 2.f, FRect.Height / 2.f};
    FEditRect = FRect;
}

// Mirrors the contents within the table's rectangle, bX left-right and bY top-bottom; with both
// set a top left corner becomes a bottom right one. The table's position and its creation record
// are not changed.
void TQV_Table::mirror(bool bX, bool bY)
{
    // Twice the halved size, so the axis is the same whole-number centre that rotate uses. With a
    // width of 200, a part at X 10 that is 30 wide moves to 200 - 10 - 30 = 160.
    const int32_t W2 = 2 * (FRect.Width / 2), H2 = 2 * (FRect.Height / 2);
    auto move = [&](TQVRect& r) {
        if (bX)
            r.X = W2 - r.X - r.Width;
        if (bY)
            r.Y = H2 - r.Y - r.Height;
    };
    for (auto& s : FSegments) {
        move(s->FRect);
        if (s->FDrawType == sdtImage) {
            if (bX)
                s->FSegmenttype = mirrorType(s->FSegmenttype, true);
            if (bY)
                s->FSegmenttype = mirrorType(s->FSegmenttype, false);
        }
    }
    move(FLabelRect);
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        move(c->FRect);
        if (auto* seat = dynamic_cast<TQV_Seat*>(c)) {
            if (bX) {
                if (seat->FSeatOrient == soLeftOfTable)
                    seat->FSeatOrient = soRightOfTable;
                else if (seat->FSeatOrient == soRightOfTable)
                    seat->FSeatOrient = soLeftOfTable;
                if (seat->FLabelPos == slpOnLeft)
                    seat->FLabelPos = slpOnRight;
                else if (seat->FLabelPos == slpOnRight)
                    seat->FLabelPos = slpOnLeft;
            }
            if (bY) {
                if (seat->FSeatOrient == soTopOfTable)
                    seat->FSeatOrient = soBottomOfTable;
                else if (seat->FSeatOrient == soBottomOfTable)
                    seat->FSeatOrient = soTopOfTable;
                if (seat->FLabelPos == slpOnTop)
                    seat->FLabelPos = slpOnBottom;
                else if (seat->FLabelPos == slpOnBottom)
                    seat->FLabelPos = slpOnTop;
            }
        }
    }
    FModified = true;
}

// The angle still to be applied when drawing: 0..359 for shapes that turn as a whole, otherwise
// the rest after the quarter turns, -45..44. At 45 degrees the geometry has already been turned
// once, so 90 % 90 - 45 gives -45.
int32_t TQV_Table::GetRotAngle()
{
    const int32_t a = Round(FRotationAngle);
    if (turnsWithAngle())
        return ((a % 360) + 360) % 360;
    return ((Round(FRotationAngle + 45.0) % 90) + 90) % 90 - 45;
}

// The turn that brings the side of the first seat to the top: a table whose first seat is on the
// right is turned back by 90 degrees. Without seats it is 0.
int32_t TQV_Table::GetReportAngle()
{
    if (FSeats.empty())
        return 0;
    switch (FSeats.front()->FSeatOrient) {
    case soLeftOfTable: return -270;
    case soRightOfTable: return -90;
    case soBottomOfTable: return -180;
    default: return 0;
    }
}

void TQV_Table::GetTransform(TQVAffine& matrix)
{
    // The parent's transform comes first because the position of this table is given in the
    // parent's coordinates; the turn comes last, so it affects the contents and not the position.
    if (GetParent())
        GetParent()->GetTransform(matrix);
    matrix.Translate(FRect.X, FRect.Y);
    if (FRotationAngle != 0)
        matrix.RotateAt(GetRotAngle(), FRect.Width / 2.0, FRect.Height / 2.0);
}

// The upright box around the turned table, in the parent's coordinates. Quarter turns of most
// shapes are already part of FRect, so an angle of 0 needs no calculation. A beer tent table of
// 100 x 40 at (0, 0) turned by 90 degrees gives X 30, Y -30, 40 x 100.
TQVRect TQV_Table::CalcBoundingRect()
{
    const int32_t a = GetRotAngle();
    if (a == 0)
        return FRect;
    TQVAffine m;
    m.RotateAt(a, FRect.X + FRect.Width / 2.0, FRect.Y + FRect.Height / 2.0);
    const double xs[4] = {double(FRect.X), double(FRect.X) + FRect.Width, double(FRect.X) + FRect.Width,
                          double(FRect.X)};
    const double ys[4] = {double(FRect.Y), double(FRect.Y), double(FRect.Y) + FRect.Height,
                          double(FRect.Y) + FRect.Height};
    double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
    for (int i = 0; i < 4; ++i) {
        double ox, oy;
        m.Map(xs[i], ys[i], ox, oy);
        l = std::min(l, ox), t = std::min(t, oy), r = std::max(r, ox), b = std::max(b, oy);
    }
    return TQVRect::Create(Round(l), Round(t), Round(r - l), Round(b - t));
}

// The extent of children and segments in the table's own coordinates, whatever FRect says. A table
// without contents gives an empty rectangle rather than the extreme start values.
TQVRect TQV_Table::GetBounds()
{
    int64_t L = INT32_MAX, T = INT32_MAX, R = INT32_MIN, B = INT32_MIN;
    bool any = false;
    auto add = [&](const TQVRect& b) {
        any = true;
        L = std::min<int64_t>(L, b.X);
        T = std::min<int64_t>(T, b.Y);
        R = std::max<int64_t>(R, int64_t(b.X) + b.Width);
        B = std::max<int64_t>(B, int64_t(b.Y) + b.Height);
    };
    for (int32_t i = 0; i < GetChildCount(); ++i)
        add(GetChild(i)->GetBounds());
    for (const auto& s : FSegments)
        add(s->CalcBoundingRect());
    if (!any)
        return {};
    if (R - L > INT32_MAX || B - T > INT32_MAX)
        throw std::overflow_error("table bounds do not fit into 32 bits");
    return TQVRect::Create(int32_t(L), int32_t(T), int32_t(R - L), int32_t(B - T));
}

void TQV_Table::AdjustSize()
{
    int64_t L = FRect.X, T = FRect.Y, R = int64_t(FRect.X) + FRect.Width, B = int64_t(FRect.Y) + FRect.Height;
    auto grow = [&](const TQVRect& c) {
        L = std::min(L, L + c.X);
        T = std::min(T, T + c.Y);
        R = std::max(R, int64_t(c.X) + c.Width);
        B = std::max(B, int64_t(c.Y) + c.Height);
        // The left and top edges are not allowed below 0: with the table at X 30 a child at -10
        // moves the edge to 20, with the table at X 5 it stops at 0.
        L = std::max<int64_t>(L, 0);
        T = std::max<int64_t>(T, 0);
    };
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        // Children settle their own size first, as their box is measured right afterwards.
        GetChild(i)->AdjustSize();
        grow(GetChild(i)->CalcBoundingRect());
    }
    for (const auto& s : FSegments)
        grow(s->CalcBoundingRect());
    // Checked before FRect is written, so the table keeps its old rectangle when this throws.
    if (R - L > INT32_MAX || B - T > INT32_MAX)
        throw std::overflow_error("table size does not fit into 32 bits");
    FRect = TQVRect::Create(int32_t(L), int32_t(T), int32_t(R - L), int32_t(B - T));
}

void TQV_Table::ShiftToOrigin()
{
    const TQVRect b = GetBounds();
    if (b.X == 0 && b.Y == 0)
        return;
    auto shift = [&](TQVRect& r) {
        r.X -= b.X;
        r.Y -= b.Y;
    };
    for (auto& s : FSegments)
        shift(s->FRect);
    shift(FLabelRect);
    for (int32_t i = 0; i < GetChildCount(); ++i)
        shift(GetChild(i)->FRect);
    FRect.Width = b.Width;
    FRect.Height = b.Height;
    FModified = true;
}

bool TQV_Table::CanResize()
{
    switch (FTableShape) {
    case tsRECT:
    case tsLSHAPE:
    case tsUSHAPE:
    case tsSEATROW:
    case tsBEERTENT:
    case tsSEMINAR: return true;
    default: return false;
    }
}

// The hook gets the wished size and does the work; its result says whether the table changed.
// Without a hook or without movement nothing happens.
bool TQV_Table::RightResize(int32_t dx, int32_t)
{
    const auto& hook = resizeHook();
    return hook && dx != 0 && hook(*this, FRect.Width + dx, FRect.Height);
}

bool TQV_Table::BottomResize(int32_t, int32_t dy)
{
    const auto& hook = resizeHook();
    return hook && dy != 0 && hook(*this, FRect.Width, FRect.Height + dy);
}

bool TQV_Table::LeftResize(int32_t dx, int32_t)
{
    const auto& hook = resizeHook();
    // A movement that would take the left edge below 1 is refused before the hook is asked.
    if (!hook || dx == 0 || FRect.X + dx < 1)
        return false;
    const int32_t ox = FRect.X, ow = FRect.Width;
    if (!hook(*this, FRect.Width - dx, FRect.Height))
        return false;
    // The hook may settle on another size than the one asked for, so the position follows from the
    // width it really produced, keeping the right edge fixed. At X 100, 200 wide, dx = -30 asks
    // for 230; if the table becomes 220 wide, X is 100 + 200 - 220 = 80 and the right edge stays
    // at 300.
    FRect.X = ox + ow - FRect.Width;
    FRotCenter.X -= float(ow - FRect.Width);
    return true;
}

bool TQV_Table::TopResize(int32_t, int32_t dy)
{
    const auto& hook = resizeHook();
    if (!hook || dy == 0 || FRect.Y + dy < 1)
        return false;
    const int32_t oy = FRect.Y, oh = FRect.Height;
    if (!hook(*this, FRect.Width, FRect.Height - dy))
        return false;
    // Keeps the bottom edge fixed in the same way as LeftResize keeps the right one.
    FRect.Y = oy + oh - FRect.Height;
    FRotCenter.Y -= float(oh - FRect.Height);
    return true;
}

// ---------------------------------------------------------------------------------
// Names and scores

std::string TQV_Table::GetTableID()
{
    // A table inside an object group goes by the name of the group, so all its tables share one.
    // Next comes the label, and the numbered name if that is empty.
    TQV_Object* outer = GetOuterTable(this);
    if (outer && outer != this && outer->FObjType == qvObjGroup)
        return outer->GetTableID();
    if (!FLabel.empty())
        return FLabel;
    return GetAutoName();
}

std::string TQV_Table::GetAutoName()
{
    // FTableIdx counts from 0, the displayed number from 1.
    return Format(GetUILText("UI_LABELS", "AUTO_TABLE_NAME", "Table %d"), FTableIdx + 1);
}

std::string TQV_Table::GetMetaData(const std::string& fieldname) const
{
    return FMetaData ? FMetaData->GetField(fieldname) : std::string();
}

void TQV_Table::FillDBFields(TGenericDataSet& ds)
{
    TQV_Object::FillDBFields(ds);
    ds.SetField("tisch_ID", GUIDToIDString(GetUniqueID()));
    ds.SetField("TABLENAME", GetTableID());
}

// The mean over the occupied seats; free seats do not lower it. A table without guests scores 0.
float TQV_Table::CalculateScore()
{
    float sum = 0;
    int32_t n = 0;
    for (TQV_Seat* s : FSeats)
        if (TQV_Guest* g = s->GetGuest()) {
            sum += g->CalculateScore();
            ++n;
        }
    return n ? sum / float(n) : 0;
}

// The results are left in FGuestScore of each seated guest; the return value is always 0.
int32_t TQV_Table::CalculateHarmonyIndex()
{
    IQVEvent* ev = OpenEvent();
    // Brought up to date before any distance between seats is measured below.
    CalcCenterPoints();
    for (TQV_Seat* s : FSeats) {
        TQV_Guest* g = s->GetGuest();
        if (!g)
            continue;
        std::vector<IQVGuestRelation*> rels;
        if (!ev || !ev->GetGuestRelations(g, rels) || rels.empty()) {
            // A guest without relations, or a table without an open event, has nothing to be
            // unhappy about and gets the full 100.
            g->FGuestScore = 100;
            continue;
        }
        float sum = 0;
        for (IQVGuestRelation* r : rels) {
            TQV_Guest* other = ev->GetGuest(r->guestID2());
            TQV_Seat* os = other ? other->GetSeat() : nullptr;
            // Distances count only within this table. A related guest who sits elsewhere, has no
            // seat or cannot be found is rated as if at the greatest distance.
            if (os && os->FTable == this)
                sum += r->CalculateScore(s->CalcDistance(os));
            else
                sum += DistanceScoreTables().ScoreAtMaximum(r->relpref());
        }
        // The mean of the relation scores as a percentage: 0.8 and 0.4 give 1.2 * 100 / 2 = 60.
        g->FGuestScore = sum * 100 / float(rels.size());
    }
    return 0;
}

// ---------------------------------------------------------------------------------
// Drawing and hit testing

void TQV_Table::drawCache(TViewOptions viewoptions)
{
    const TViewmode mode = GetPaintViewMode();
    // The view mode belongs to the check because hidden seats show in the room designer only. Code
    // that changes the look of a segment must set FModified, or the old picture stays in use.
    if (FModified || mode != FCacheMode)
        FImage.reset();
    // A table too large for the cache ends up without a picture; DrawGPObject then paints its
    // segments directly.
    if (FImage || !FitsObjectCache(FRect.Width, FRect.Height))
        return;
    auto factory = GetGraphicsFactory();
    IQVBitmapPtr bmp = factory->CreateBitmap(FRect.Width, FRect.Height, 0);
    IQVCanvasPtr c = factory->CreateCanvasFromImage(bmp);
    drawSegments(c, viewoptions);
    FImage = bmp;
    FCacheMode = mode;
    FModified = false;
}

// Paints the segments in the table's own coordinates, either into the cached picture or straight
// onto a canvas already placed by DrawGPObject.
void TQV_Table::drawSegments(const IQVCanvasPtr& c, TViewOptions viewoptions)
{
    const TViewmode mode = GetPaintViewMode();
    TTableStyleManager& sm = TableStyleManager();
    for (auto& seg : FSegments) {
        const uint32_t st = c->Save();
        const float scx = seg->FRect.X + seg->FRect.Width / 2.f, scy = seg->FRect.Y + seg->FRect.Height / 2.f;
        if (seg->FRotationAngle != 0) {
            c->TranslateTransform(scx, scy);
            c->RotateTransform(seg->FRotationAngle);
            c->TranslateTransform(-scx, -scy);
        }
        switch (seg->FDrawType) {
        case sdtImage: {
            const uint32_t st2 = c->Save();
            // The whole canvas is later turned by the table's angle. Turning each image back about
            // its own centre lets the chairs travel round the table while their pictures stay
            // upright.
            if (FTableShape == tsROUND) {
                c->TranslateTransform(scx, scy);
                c->RotateTransform(-float(GetRotAngle()));
                c->TranslateTransform(-scx, -scy);
            }
            if (seg->FSegmenttype == ts_Custom) {
                if (seg->FCustomImageIndex >= 0)
                    sm.DrawCustomImage(c, seg->FCustomImageIndex, seg->FRect.X, seg->FRect.Y);
            } else if (TSegmentImageList* style = seg->FSegmentImages ? seg->FSegmentImages : FSegmentImages) {
                TQV_Seat* seat = seg->IsSeat() ? SegmentSeat(*seg) : nullptr;
                if (!seat) {
                    style->Draw(c, seg->FSegmenttype, seg->FRect.X, seg->FRect.Y);
                } else if (!seat->HasFlag(sfHidden)) {
                    style->Draw(c, seg->FSegmenttype, seg->FRect.X, seg->FRect.Y);
                    if (seat->HasFlag(sfBlocked) && sm.BlockedSeatStyle)
                        sm.BlockedSeatStyle->DrawTranslucent(c, seg->FSegmenttype, seg->FRect.X, seg->FRect.Y);
                } else if (mode == vmRoomDesigner) {
                    style->DrawTranslucent(c, seg->FSegmenttype, seg->FRect.X, seg->FRect.Y);
                }
            }
            c->Restore(st2);
            break;
        }
        case sdtFillRect:
        case sdtFillEllipse:
        case sdtRoundTable:
        case sdtFillRoundRect:
        case sdtCustomImage: seg->DrawSegment(c, viewoptions); break;
        // Text segments fall through here: the table name is not part of the cached picture and is
        // written by DrawGPObject.
        default: break;
        }
        c->Restore(st);
    }
}

void TQV_Table::DrawGPObject(const IQVCanvasPtr& cvs, int32_t x, int32_t y, TViewOptions vo, TDrawState ds,
                             const TQVRect* cliprect)
{
    const uint32_t state = cvs->Save();
    // Moves the origin to the table's corner and turns about its centre, so everything below draws
    // in table coordinates and the children are passed position 0, 0.
    cvs->TranslateTransform(float(x + FRect.X), float(y + FRect.Y));
    cvs->TranslateTransform(FRotCenter.X, FRotCenter.Y);
    cvs->RotateTransform(float(GetRotAngle()));
    cvs->TranslateTransform(-FRotCenter.X, -FRotCenter.Y);
    const TQVRect B = TQVRect::Create(0, 0, FRect.Width, FRect.Height);
    // The selection pass draws the highlight and the frame and nothing else. The canvas state has
    // to be restored on this early way out too.
    if (ds == dsSelectionRender) {
        if (GetSelected()) {
            FillHighlightRect(cvs, B, 0x20FF0000, ds);
            DrawSelectionFrame(cvs);
        }
        cvs->Restore(state);
        return;
    }
    drawCache(vo);
    if (FRect.Width > 0 && FRect.Height > 0 && !FitsObjectCache(FRect.Width, FRect.Height)) {
        // Too large for a picture of its own: the parts go straight onto the canvas.
        drawSegments(cvs, vo);
    } else if (FImage) {
        // The cached picture is the same for both contrast settings; high contrast is applied
        // while copying it.
        if (vo.Contains(voHighContrast))
            cvs->DrawImage(FImage, B, 0, 0, B.Width, B.Height, TQVGraphicsUnit::qvGuPixel, DarkToBlackImageAttributes);
        else
            cvs->DrawImage(FImage, B);
    }
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        if (!c->IsClipped(cliprect))
            c->DrawGPObject(cvs, 0, 0, vo, ds, nullptr);
    }
    if (vo.Contains(voTableLabels) || GetPaintViewMode() == vmRoomDesigner) {
        const uint32_t st = cvs->Save();
        // Undoes the table's turn for the text, so the name of a round table stays level.
        if (FTableShape == tsROUND && GetRotAngle() != 0) {
            cvs->TranslateTransform(FRotCenter.X, FRotCenter.Y);
            cvs->RotateTransform(-float(GetRotAngle()));
            cvs->TranslateTransform(-FRotCenter.X, -FRotCenter.Y);
        }
        cvs->SetTextRenderingHint(TQVTextRenderingHint::qvTrAntiAlias);
        const IQVBrushPtr& brush = vo.Contains(voHighContrast) ? BlackBrush : DarkGreyBrush;
        const std::string name = GetTableID();
        auto write = [&](const TQVRect& r) {
            cvs->DrawString(name, Arial20PxFont,
                            TQVRectF::Create(float(r.X), float(r.Y), float(r.Width), float(r.Height)),
                            CenterCenterFormat, brush);
        };
        // A custom table shows its name in each of its text segments; other shapes have the single
        // label rectangle.
        if (FTableShape == tsCUSTOM) {
            for (const auto& s : FSegments)
                if (s->FDrawType == sdtTableText)
                    write(s->FRect);
        } else {
            write(FLabelRect);
        }
        cvs->SetTextRenderingHint(TQVTextRenderingHint::qvTrSystemDefault);
        cvs->Restore(st);
    }
    cvs->Restore(state);
}

void TQV_Table::DrawSelectionFrame(const IQVCanvasPtr& cvs) { DrawTableSelectionFrame(cvs, FTableShape); }

bool TQV_Table::HitTest(const TQVPointF& testpt, TQVPointF& objpt, TQVPointF&, THitTestRegion& hitrgn)
{
    return TableHitTest(FTableShape, testpt, objpt, hitrgn);
}

TQV_Object* TQV_Table::GetObjectAt(const TQVPointF& pt, const TQVAffine& gt, bool bSelected, bool bSearchInGroups,
                                   int32_t& hitarea)
{
    TQVAffine m = gt;
    m.Translate(FRect.X, FRect.Y);
    m.RotateAt(GetRotAngle(), FRotCenter.X, FRotCenter.Y);
    // A point outside the table's rectangle ends the search at once, for its children too.
    if (!MappedRectContains(m, 0, 0, FRect.Width, FRect.Height, pt.X, pt.Y))
        return nullptr;
    TQV_Object* result = nullptr;
    // Backwards, since later children are drawn on top and should be hit first.
    for (int32_t i = GetChildCount() - 1; i >= 0 && !result; --i)
        result = GetChild(i)->GetObjectAt(pt, m, false, bSearchInGroups, hitarea);
    // The table itself is hit only where one of its segments lies. A point in the open middle of a
    // U shape therefore finds nothing.
    if (!result)
        for (const auto& s : FSegments) {
            TQVAffine sm = m;
            sm.Translate(s->FRect.X, s->FRect.Y);
            if (MappedRectContains(sm, 0, 0, s->FRect.Width, s->FRect.Height, pt.X, pt.Y)) {
                result = this;
                break;
            }
        }
    // Sets hitarea to 1..4 for the corners, clockwise from the top left, and leaves it alone away
    // from them. The corners are mapped into the coordinates of pt first, so the boxes reach 10
    // units to each side whatever scale gt holds.
    auto corner = [&] {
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
    // When asked for the selected object, the table answers for itself if it is selected, whatever
    // child lies under the point.
    if (bSelected) {
        if (!GetSelected())
            return nullptr;
        corner();
        return this;
    }
    if (result == this && GetSelected())
        corner();
    return result;
}

// ---------------------------------------------------------------------------------
// XML and copies

void TQV_Table::WriteXMLAttributes(std::ostream& file)
{
    TQV_Object::WriteXMLAttributes(file);
    // Zero values are left out of the file here and for the angle below.
    if (FLabelRect.X != 0)
        modelutils::WriteAttr(file, "label-left", int64_t(FLabelRect.X));
    if (FLabelRect.Y != 0)
        modelutils::WriteAttr(file, "label-top", int64_t(FLabelRect.Y));
    if (FLabelRect.Width != 0)
        modelutils::WriteAttr(file, "label-width", int64_t(FLabelRect.Width));
    if (FLabelRect.Height != 0)
        modelutils::WriteAttr(file, "label-height", int64_t(FLabelRect.Height));
    // Written as whole degrees. The segments are saved in their turned state, and CreateFromXML
    // works out the matching quarter count from this value.
    if (const int32_t a = Round(FRotationAngle); a != 0)
        modelutils::WriteAttr(file, "angle", int64_t(a));
    modelutils::WriteAttr(file, "seat-order", int64_t(FSeatOrder));
    file << "\n";
    if (FSegmentImages && !FSegmentImages->StyleName().empty())
        modelutils::WriteAttr(file, "segment-type", FSegmentImages->StyleName());
    if (FCircSeats)
        modelutils::WriteAttr(file, "round-seats", int64_t(1));
    if (FTableShape != tsUnknown) {
        file << "\n";
        modelutils::WriteAttr(file, "shape", std::string(TableShapeName(FTableShape)));
        if (FTableShape != tsCUSTOM)
            modelutils::WriteAttr(file, "creation-params", BytesToHex(fCreationParams.Bytes.data(), fCreationParams.Bytes.size()));
    }
}

void TQV_Table::WriteXML(std::ostream& file)
{
    file << "<table ";
    WriteXMLAttributes(file);
    file << ">\n";
    // The order of the segments and of the children must survive saving, because it is the sole
    // link between chairs and seats after loading.
    for (const auto& s : FSegments)
        s->WriteXML(file);
    for (int32_t i = 0; i < GetChildCount(); ++i)
        GetChild(i)->WriteXML(file);
    for (int32_t i = 0; i < GetLabelCount(); ++i)
        GetLabel(i)->WriteXML(file);
    if (FMetaData) {
        file << "<METADATA>\n";
        FMetaData->writexml(file);
        file << "</METADATA>\n";
    }
    file << "</table>\n";
    // Tested once at the end: a stream that failed at an earlier write stays in the failed state.
    if (!file)
        throw std::ios_base::failure("writing table XML failed");
}

std::unique_ptr<TQV_Object> TQV_Table::CreateCopy(bool bCopyGuests, bool bCopyMetadata)
{
    auto t = std::make_unique<TQV_Table>(FRect);
    t->FUserObject = FUserObject;
    t->FName = FName;
    t->FLabel = FLabel;
    t->FHint = FHint;
    t->FDescription = FDescription;
    if (bCopyMetadata && FMetaData) {
        t->FMetaData = std::make_unique<TGenericDataSet>();
        t->FMetaData->Assign(FMetaData.get());
    }
    t->FTableShape = FTableShape;
    t->FLabelRect = FLabelRect;
    t->FSegmentImages = FSegmentImages;
    // Angle and quarter count are copied directly, not through SetAngle, because the copied parts
    // are already turned.
    t->FRotationAngle = FRotationAngle;
    t->FRotCenter = FRotCenter;
    t->FTurnCount = FTurnCount;
    t->fCreationParams = fCreationParams;
    t->FSeatOrder = FSeatOrder;
    for (int32_t i = 0; i < GetLabelCount(); ++i)
        t->AddLabel(GetLabel(i)->CreateCopy(false, false));
    for (int32_t i = 0; i < GetChildCount(); ++i)
        t->AddChild(GetChild(i)->CreateCopy(bCopyGuests, bCopyMetadata));
    for (const auto& s : FSegments)
        t->FSegments.push_back(TTableSegment::CreateCopy(*s));
    return t;
}

// Turns the table into a group of free-standing objects for the table editor, one for each
// segment, with the label rectangle as an object of its own.
std::unique_ptr<TQV_Object> TQV_Table::CreateTableEditorCopy()
{
    auto group = std::make_unique<TQV_TEObjectGroup>(FRect);
    group->FTableGroup = true;
    for (const auto& s : FSegments) {
        std::unique_ptr<TQV_SegmentObject> so = TQV_SegmentObject::CreateSegment(*s);
        // Outside the table there is no common style to fall back on, so it is written into each
        // segment that has none.
        if (!so->FSegmentImages)
            so->FSegmentImages = FSegmentImages;
        group->AddChild(std::move(so));
    }
    if (FTableShape != tsCUSTOM && !FLabelRect.IsEmpty())
        group->AddChild(TQV_SegmentObject::CreateLabel(FLabelRect));
    TTableSegmentSet chairs;
    // Relies on all chair types lying between ts_TS and ts_CSc in the enumeration; a new chair
    // type has to be placed inside that range.
    for (int t = int(ts_TS); t <= int(ts_CSc); ++t)
        chairs.Include(TTableSegmentType(t));
    for (int32_t i = 0; i < GetChildCount(); ++i) {
        TQV_Object* c = GetChild(i);
        if (auto* seat = dynamic_cast<TQV_Seat*>(c)) {
            // The seat is represented by its chair segment, which takes its label position.
            if (auto* so = dynamic_cast<TQV_SegmentObject*>(group->GetSegmentObjectAt(seat->FRect, chairs)))
                so->FLabelPos = seat->FLabelPos;
        } else if (auto copy = c->CreateTableEditorCopy()) {
            group->AddChild(std::move(copy));
        }
    }
    // Sorted before numbering, so the numbers are given to the objects in their final order.
    group->SortObjects();
    int32_t counter = 0;
    group->RenumSeats(counter);
    return group;
}

// ---------------------------------------------------------------------------------

void RegisterTableElements()
{
    TQV_ElementClass table;
    table.Create = [](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) -> std::unique_ptr<TQV_Object> {
        return TQV_Table::CreateFromXML(a);
    };
    table.IsTable = true;
    RegisterObjectElement("table", table);

    TQV_ElementClass seat;
    seat.Place = TQV_ElementPlace::epChildOfTable;
    seat.Create = [](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) -> std::unique_ptr<TQV_Object> {
        return TQV_Seat::CreateSeatFromXML(TQV_Object::ReadGuidfromAttribs(a), a);
    };
    RegisterObjectElement("seat", seat);

    TQV_ElementClass segment;
    segment.Place = TQV_ElementPlace::epChildOfTable;
    segment.Create = [](TQV_ObjectReader&, TQV_Object* parent,
                        const TXmlAttributes& a) -> std::unique_ptr<TQV_Object> {
        // A segment is not an object of the model: it is handed to the parent table, and null is
        // returned since there is no child to add.
        if (auto* t = dynamic_cast<TQV_Table*>(parent))
            t->AppendSegment(TTableSegment::CreateFromTableXML(a));
        return nullptr;
    };
    RegisterObjectElement("table-segment", segment);
}

} // namespace qv
