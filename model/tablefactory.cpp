/*
 * Builds tables and dance floors from counts of units and seats, and resizes them by building them
 * anew. A table creator checks its counts, has a Builder append segments in order, adds the seats
 * and finishes with turns and mirrors. The creation parameters stored in the object let the resize
 * methods derive new counts, call the same creator and move the result into the existing object.
 * Guests unseated that way wait in one shared list until TakePendingReseatGuests empties it.
 * Custom tables are made instead from the segments of an existing object tree.
 */
#include "model/tablefactory.h"

#include "model/modelhost.h"
#include "model/modelutils.h"
#include "model/objxml.h"
#include "model/seats.h"
#include "model/segobjects.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>

namespace qv {

using modelutils::Round;

namespace {

constexpr TQVColor kWhiteFill = 0xFFFFFFFF;
constexpr TQVColor kRoundTop = 0x00FFFFFF; // the segment makes it opaque white
// Step from one edge segment to the next, and the arc length a seat gets at a round table without
// a given diameter. Seminar tables use their own step of 70.
constexpr int32_t kPitch = 60;

// Guests who lost their seat in ResizeTable. No value means nothing is waiting, while an empty
// list means a table without guests was resized. The pointers are not owned here.
std::optional<std::vector<TQV_Guest*>>& pendingReseat()
{
    static std::optional<std::vector<TQV_Guest*>> list;
    return list;
}

// Coordinates are computed in 64 bits and brought back to 32 here, so a sum that is too large
// throws instead of wrapping around.
int32_t narrow(int64_t v)
{
    if (v < INT32_MIN || v > INT32_MAX)
        throw std::overflow_error("table geometry does not fit into 32 bits");
    return int32_t(v);
}

// Accepts both bounds, 0 and max. The resize methods catch exactly this exception type and answer
// false, so a different type would escape to their caller.
void checkCount(const char* what, int64_t value, int64_t max)
{
    if (value < 0 || value > max)
        throw std::invalid_argument("The table cannot be made: " + std::string(what) + " is " + std::to_string(value) +
                                    ", it must lie between 0 and " + std::to_string(max) + ".");
}

void checkUnits(const char* what, int64_t value) { checkCount(what, value, TQV_TableFactory::kMaxUnits); }
void checkSeats(const char* what, int64_t value) { checkCount(what, value, TQV_TableFactory::kMaxSeats); }

// Brings any rotation into 0 to 3. The second step is needed because % keeps the sign in C++: -1
// gives -1, then 3, and 5 gives 1.
int32_t quarterTurns(int32_t rotate) { return ((rotate % 4) + 4) % 4; }

// Builds one table: segments are appended in order, prev is the one added last.
class Builder {
public:
    Builder(const TQVRect& rect, TTableShape shape, const std::string& style, bool circSeats)
        : T(std::make_unique<TQV_Table>(rect))
    {
        T->FCircSeats = circSeats;
        T->FTableShape = shape;
        T->FSegmentImages = TQV_Table::Style(style);
    }

    // Appends a segment and remembers its rectangle in prev, from which the callers compute the
    // next position. Calls therefore depend on their order.
    TTableSegment* add(int64_t x, int64_t y, TTableSegmentType t, bool seat)
    {
        TTableSegment* s = T->AddSegment(narrow(x), narrow(y), t, seat);
        prev = s->FRect;
        return s;
    }
    // n times a segment at a position computed from prev.
    template <class F>
    void repeat(int64_t n, TTableSegmentType t, F&& pos, const std::function<bool(int64_t)>& seat)
    {
        // pos is asked anew in each round, after add has moved prev on, so the position functions
        // must read prev by reference. With a count of 0 or less nothing is added and prev stays.
        for (int64_t i = 0; i < n; ++i) {
            const auto [x, y] = pos();
            add(x, y, t, seat(i));
        }
    }

    // Creates the seat for a segment and links the two. The segment finds its seat by index, so
    // the index has to be taken right after the seat was added as the last one.
    void addSeat(TTableSegment& seg, TSeatOrientation orient, TSeatLabelPosition lp, bool circ)
    {
        auto seat = std::make_unique<TQV_Seat>(seg.FRect, orient, lp, circ);
        T->AddChild(std::move(seat));
        seg.FSeatIdx = T->GetSeatCount() - 1;
    }

    // Seats of the edge segments with the seat flag, numbered clockwise.
    void edgeSeats(bool squareOnly)
    {
        const bool circ = T->FCircSeats && !squareOnly;
        int32_t horizontal = 0, vertical = 0;
        // The count is fixed before the loop because the loop itself appends seat segments, which
        // must not be visited as edges.
        const int32_t n = T->GetSegmentCount();
        for (int32_t i = 0; i < n; ++i) {
            TTableSegment* edge = T->GetSegment(i);
            if (!edge->FCreateSeat)
                continue;
            // Type and orientation follow from the side the edge is on. Corners may carry the seat
            // flag too, but they fall into the default branch and get no seat.
            TTableSegmentType st;
            TSeatOrientation o;
            int32_t* counter;
            switch (edge->FSegmenttype) {
            case ts_TE: st = circ ? ts_TSc : ts_TS, o = soTopOfTable, counter = &horizontal; break;
            case ts_BE: st = circ ? ts_BSc : ts_BS, o = soBottomOfTable, counter = &horizontal; break;
            case ts_LE: st = circ ? ts_LSc : ts_LS, o = soLeftOfTable, counter = &vertical; break;
            case ts_RE: st = circ ? ts_RSc : ts_RS, o = soRightOfTable, counter = &vertical; break;
            default: continue;
            }
            // The rectangle is copied before AddSegment extends the segment list, and edge is not
            // used after that.
            const TQVRect r = edge->FRect;
            TTableSegment* seatSeg = T->AddSegment(r.X, r.Y, st, true);
            // Top and bottom share one counter, left and right the other, and the label position
            // alternates along it. With three seats on top, the first bottom seat is number 4 and
            // gets slpEven.
            ++*counter;
            addSeat(*seatSeg, o, *counter % 2 == 1 ? slpOdd : slpEven, T->FCircSeats);
        }
    }

    // Seats for the top and bottom edges, made as centred ts_CS segments. One counter runs over
    // both sides, so the alternation of the label position continues from the top row into the
    // bottom row.
    void beerTentSeats()
    {
        int32_t counter = 0;
        const int32_t n = T->GetSegmentCount();
        for (int32_t i = 0; i < n; ++i) {
            TTableSegment* edge = T->GetSegment(i);
            if (!edge->FCreateSeat || (edge->FSegmenttype != ts_TE && edge->FSegmenttype != ts_BE))
                continue;
            const TQVRect r = edge->FRect;
            TTableSegment* seatSeg = T->AddSegment(r.X, r.Y, ts_CS, true);
            ++counter;
            addSeat(*seatSeg, soCenter, counter % 2 == 1 ? slpOdd : slpEven, T->FCircSeats);
        }
    }

    // Hands the table over, after which the builder holds none and must not be used again. The
    // parameters describe the unturned layout plus rotate and mirror, so a resize can rebuild the
    // table and arrive at the same orientation.
    std::unique_ptr<TQV_Table> finish(const TTableParamFields& p, bool turn)
    {
        T->fCreationParams = p.ToParams();
        if (turn) {
            // Turns and mirrors work on the table's box: a seminar's outer chairs lie beyond
            // the box it was laid out in and would be mirrored off its far edge.
            T->AdjustSize();
            // Turning comes before mirroring. Swapping the two would give a different result for
            // an odd number of quarter turns with a single mirror axis.
            for (int32_t i = 0; i < quarterTurns(p.rotate); ++i)
                T->rotate();
            // Bit 0 selects the first mirror argument and bit 1 the second, so 3 sets both. Higher
            // bits are ignored.
            const int32_t m = p.mirror & 3;
            if (m != 0)
                T->mirror((m & 1) != 0, (m & 2) != 0);
            // The box is fitted once more because turns and mirrors may have changed the extent of
            // the segments.
            T->AdjustSize();
        }
        return std::move(T);
    }

    std::unique_ptr<TQV_Table> T;
    TQVRect prev;
};

// Parameters common to the shapes that can be turned. The creators fill in their own counts
// afterwards.
TTableParamFields baseParams(const std::string& style, int32_t rotate, int32_t mirror)
{
    TTableParamFields p;
    p.SetStyleName(style);
    p.rotate = rotate;
    p.mirror = mirror;
    return p;
}

// Lays the closed outline clockwise from the top left corner. Two top edges give the corner at 0,
// edges at 60 and 120 and the right corner at 180, which fills a width of (2 + 2) * 60 = 240.
// Seats are flagged from the start of each run, so the bottom fills up from the right and the left
// side from below. A seat count above the length of its side yields no more seats than there are
// edges.
void ringSegments(Builder& b, int64_t length_h, int64_t length_v, int64_t seats_t, int64_t seats_r, int64_t seats_b,
                  int64_t seats_l)
{
    b.add(0, 0, ts_TL, true);
    b.repeat(length_h, ts_TE, [&] { return std::pair<int64_t, int64_t>{b.prev.X + kPitch, 0}; },
             [&](int64_t i) { return i < seats_t; });
    b.add(int64_t(b.prev.X) + kPitch, 0, ts_TR, true);
    b.repeat(length_v, ts_RE, [&] { return std::pair<int64_t, int64_t>{b.prev.X, int64_t(b.prev.Y) + kPitch}; },
             [&](int64_t i) { return i < seats_r; });
    b.add(b.prev.X, int64_t(b.prev.Y) + b.prev.Height, ts_BR, true);
    b.repeat(length_h, ts_BE, [&] { return std::pair<int64_t, int64_t>{int64_t(b.prev.X) - kPitch, b.prev.Y}; },
             [&](int64_t i) { return i < seats_b; });
    b.add(int64_t(b.prev.X) - kPitch, b.prev.Y, ts_BL, true);
    b.repeat(length_v, ts_LE, [&] { return std::pair<int64_t, int64_t>{b.prev.X, int64_t(b.prev.Y) - kPitch}; },
             [&](int64_t i) { return i < seats_l; });
}

// Rectangle with the same margin on all four sides: 240 wide with a margin of 50 starts at 50 and
// is 140 wide. The subtraction runs in 64 bits.
TQVRect inset(int32_t w, int32_t h, int32_t by)
{
    return TQVRect::Create(by, by, narrow(int64_t(w) - 2 * by), narrow(int64_t(h) - 2 * by));
}

// Searches the object and all its descendants and stops at the first table found. Null counts as
// no table.
bool hasTable(TQV_Object* o)
{
    if (!o)
        return false;
    if (o->FObjType == qvTable || o->IsTable())
        return true;
    for (int32_t i = 0; i < o->GetChildCount(); ++i)
        if (hasTable(o->GetChild(i)))
            return true;
    return false;
}

// Appends the segments found below o, a parent before its children. The object o itself is not
// looked at, so the caller has to deal with it first. Children that are neither group nor segment
// are not descended into.
void collectSegments(TQV_Object* o, TQV_Table& table)
{
    for (int32_t i = 0; i < o->GetChildCount(); ++i) {
        TQV_Object* c = o->GetChild(i);
        if (auto* so = dynamic_cast<TQV_SegmentObject*>(c))
            if (auto seg = so->CreateTableSegment())
                table.AppendSegment(std::move(seg));
        if (c->FObjType == qvObjGroup || c->FObjType == qvSegment)
            collectSegments(c, table);
    }
}

// Derives the side a seat faces from its segment type. Round and square variants are treated
// alike, and types without a side count as centred.
TSeatOrientation segmentOrientation(TTableSegmentType t)
{
    switch (t) {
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

// Shapes that ResizeTable can rebuild from their stored parameters. A shape added here also needs
// a case in the switch of ResizeTable, whose default branch gives up.
bool resizable(TTableShape s)
{
    switch (s) {
    case tsRECT:
    case tsLSHAPE:
    case tsUSHAPE:
    case tsSEATROW:
    case tsBEERTENT:
    case tsSEMINAR: return true;
    default: return false;
    }
}

// Adds the change and keeps the result between min and INT32_MAX, so a strong shrink ends at the
// minimum: 3 with a change of -5 gives 1.
int32_t grow(int32_t v, int64_t d, int32_t min = 1)
{
    return int32_t(std::clamp<int64_t>(int64_t(v) + d, min, INT32_MAX));
}

} // namespace

TQV_TableFactory& TableFactory()
{
    static TQV_TableFactory factory;
    return factory;
}

bool HasPendingReseatGuests() { return pendingReseat().has_value(); }

// Hands the list to the caller and clears it, so a second call returns an empty list. Use
// HasPendingReseatGuests to tell that apart from a resize that unseated nobody.
std::vector<TQV_Guest*> TakePendingReseatGuests()
{
    std::vector<TQV_Guest*> list = pendingReseat().value_or(std::vector<TQV_Guest*>{});
    pendingReseat().reset();
    return list;
}

// ---------------------------------------------------------------------------------
// Creators

std::unique_ptr<TQV_Table> TQV_TableFactory::CreateRectTable(int32_t length_v, int32_t length_h, int32_t seats_l,
                                                             int32_t seats_t, int32_t seats_r, int32_t seats_b,
                                                             const std::string& table_img, int32_t rotate,
                                                             int32_t mirror, bool bCircSeats)
{
    checkUnits("length_v", length_v);
    checkUnits("length_h", length_h);
    checkSeats("seats_l", seats_l);
    checkSeats("seats_t", seats_t);
    checkSeats("seats_r", seats_r);
    checkSeats("seats_b", seats_b);
    // The two extra units are the corners, so a length of 3 gives 300.
    const int32_t W = narrow((int64_t(length_h) + 2) * kPitch), H = narrow((int64_t(length_v) + 2) * kPitch);
    Builder b(TQVRect::Create(0, 0, W, H), tsRECT, table_img, bCircSeats);
    TTableParamFields p = baseParams(table_img, rotate, mirror);
    p.length_v = length_v, p.length_h = length_h, p.seats_l = seats_l, p.seats_t = seats_t, p.seats_r = seats_r,
    p.seats_b = seats_b;
    ringSegments(b, length_h, length_v, seats_t, seats_r, seats_b, seats_l);
    b.T->AddFillSegment(inset(W, H, 50), kWhiteFill);
    b.T->FLabelRect = inset(W, H, 50);
    b.edgeSeats(false);
    return b.finish(p, true);
}

// The height is fixed at three rows: top edge, one row of fill and bottom edge. The outline
// therefore has a single vertical unit without seats at either end.
std::unique_ptr<TQV_Table> TQV_TableFactory::CreateBeerTentTable(int32_t length_h, int32_t seats_t, int32_t seats_b,
                                                                 const std::string& table_img, int32_t rotate,
                                                                 int32_t mirror, bool bCircSeats)
{
    checkUnits("length_h", length_h);
    checkSeats("seats_t", seats_t);
    checkSeats("seats_b", seats_b);
    const int32_t W = narrow((int64_t(length_h) + 2) * kPitch), H = 3 * kPitch;
    Builder b(TQVRect::Create(0, 0, W, H), tsBEERTENT, table_img, bCircSeats);
    TTableParamFields p = baseParams(table_img, rotate, mirror);
    p.length_v = 1, p.length_h = length_h, p.seats_t = seats_t, p.seats_b = seats_b;
    ringSegments(b, length_h, 1, seats_t, 0, seats_b, 0);
    // One fill tile per unit of length in the middle row, starting behind the left edge column.
    for (int64_t i = 1; i <= length_h; ++i)
        b.add(i * kPitch, kPitch, ts_Fill, false);
    b.T->FLabelRect = inset(W, H, 60);
    b.beerTentSeats();
    return b.finish(p, true);
}

std::unique_ptr<TQV_Table> TQV_TableFactory::CreateSeminarTable(int32_t length_h, int32_t length_v, int32_t seats_t,
                                                                int32_t seats_l, int32_t seats_b, int32_t seats_r,
                                                                const std::string& table_img, int32_t rotate,
                                                                int32_t mirror, bool bCircSeats)
{
    checkUnits("length_h", length_h);
    checkUnits("length_v", length_v);
    checkSeats("seats_t", seats_t);
    checkSeats("seats_l", seats_l);
    checkSeats("seats_b", seats_b);
    checkSeats("seats_r", seats_r);
    // A desk consists of two halves of 70. A side with chairs adds one more 70 to the box.
    constexpr int64_t P = 70, desk = 2 * P;
    const int32_t W = narrow(desk * length_h + (seats_l > 0 ? P : 0) + (seats_r > 0 ? P : 0));
    const int32_t H = narrow(desk * length_v + (seats_t > 0 ? P : 0) + (seats_b > 0 ? P : 0));
    Builder b(TQVRect::Create(0, 0, W, H), tsSEMINAR, table_img, bCircSeats);
    TTableParamFields p = baseParams(table_img, rotate, mirror);
    p.length_v = length_v, p.length_h = length_h, p.seats_l = seats_l, p.seats_t = seats_t, p.seats_r = seats_r,
    p.seats_b = seats_b;
    // Two seats a desk when the side has more than one, else one in the middle.
    auto sideSeats = [&](int64_t count, int64_t o, TTableSegmentType t, int64_t fixed, bool across) {
        const std::vector<int64_t> offsets = count == 1 ? std::vector<int64_t>{40} : std::vector<int64_t>{5, 75};
        for (int64_t off : offsets)
            across ? b.add(o + off, fixed, t, true) : b.add(fixed, o + off, t, true);
    };
    // A seminar table is either a row or a column of desks. The horizontal length is tested first,
    // so the column is laid out only when length_h is 0.
    if (length_h > 0) {
        // The desks move down by 70 when chairs stand above them and start at 0 otherwise.
        const int64_t deskY = seats_t > 0 ? 70 : 0;
        for (int64_t k = 0; seats_t > 0 && k < length_h; ++k)
            sideSeats(seats_t, desk * k, ts_TE, 20, true);
        for (int64_t k = 0; k < length_h; ++k) {
            b.add(desk * k, deskY, ts_TL, false);
            b.add(desk * k + P, deskY, ts_TR, false);
        }
        // Must come before the bottom chair edges are added: prev is still the right half of the
        // last desk here and gives the far end of the row.
        b.T->FLabelRect = TQVRect::Create(10, narrow(deskY + 10), narrow(int64_t(b.prev.X) + b.prev.Width - 20), 50);
        for (int64_t k = 0; seats_b > 0 && k < length_h; ++k)
            sideSeats(seats_b, desk * k, ts_BE, deskY + 60, true);
    } else if (length_v > 0) {
        const int64_t deskX = seats_l > 0 ? 70 : 0;
        for (int64_t k = 0; seats_l > 0 && k < length_v; ++k)
            sideSeats(seats_l, desk * k, ts_LE, 20, false);
        for (int64_t k = 0; k < length_v; ++k) {
            b.add(deskX, desk * k, ts_LT, false);
            b.add(deskX, desk * k + P, ts_LB, false);
        }
        // As with the row, prev has to be the lower half of the last desk, so this precedes the
        // right chair edges.
        b.T->FLabelRect = TQVRect::Create(narrow(deskX + 10), 10, 50, narrow(int64_t(b.prev.Y) + b.prev.Height - 20));
        for (int64_t k = 0; seats_r > 0 && k < length_v; ++k)
            sideSeats(seats_r, desk * k, ts_RE, deskX + 60, false);
    }
    // Passing true selects the square segment types whatever FCircSeats says.
    b.edgeSeats(true);
    return b.finish(p, true);
}

std::unique_ptr<TQV_Table> TQV_TableFactory::CreateSeatRow(int32_t seats_h, int32_t seats_v, int32_t seats_distance_h,
                                                           int32_t seats_distance_v, const std::string& table_img,
                                                           int32_t rotate, int32_t mirror, bool bCircSeats)
{
    checkUnits("seats_h", seats_h);
    checkUnits("seats_v", seats_v);
    // Both counts can lie within their bounds while their product is too large, hence the separate
    // check in 64 bits.
    checkSeats("seats_h x seats_v", int64_t(seats_h) * seats_v);
    checkCount("seats_distance_h", seats_distance_h, int64_t(kMaxUnits) * kPitch);
    checkCount("seats_distance_v", seats_distance_v, int64_t(kMaxUnits) * kPitch);
    // Gaps lie between seats only, one fewer than there are seats: three seats with a distance of
    // 10 take 180 + 20 = 200 and start at 0, 70 and 140.
    const int32_t W = narrow(int64_t(kPitch) * seats_h + (int64_t(seats_h) - 1) * seats_distance_h);
    const int32_t H = narrow(int64_t(kPitch) * seats_v + (int64_t(seats_v) - 1) * seats_distance_v);
    Builder b(TQVRect::Create(0, 0, W, H), tsSEATROW, table_img, bCircSeats);
    TTableParamFields p = baseParams(table_img, rotate, mirror);
    // The counts are stored twice because ResizeTable rebuilds a seat row from the length fields.
    // The distances travel in b_width and r_width, which a resize leaves unchanged.
    p.length_v = seats_v, p.length_h = seats_h, p.seats_h = seats_h, p.seats_v = seats_v;
    p.b_width = seats_distance_h, p.r_width = seats_distance_v;
    b.T->FLabelRect = TQVRect::Create(0, -10, W, 20);
    for (int64_t r = 0; r < seats_v; ++r)
        for (int64_t c = 0; c < seats_h; ++c) {
            // Seats are made directly here, without a call to edgeSeats. The label position starts
            // again with slpEven in every row.
            TTableSegment* s = b.add(kPitch * c + c * seats_distance_h, kPitch * r + r * seats_distance_v, ts_BS, true);
            b.addSeat(*s, soBottomOfTable, c % 2 == 1 ? slpOdd : slpEven, false);
        }
    return b.finish(p, true);
}

std::unique_ptr<TQV_Table> TQV_TableFactory::CreateRoundTable(int32_t seats, int32_t diameter,
                                                              const std::string& table_img, bool bCircSeats)
{
    checkSeats("seats", seats);
    checkCount("diameter", diameter, int64_t(kMaxUnits) * kPitch);
    // Without a diameter, the circumference is taken as 60 per seat. Eight seats give r = 480 / (2
    // * pi), about 76.4, and a box of about 152.8 + 120, rounded to 273.
    const double r = diameter != 0 ? diameter / 2.0 : kPitch * double(seats) / (2 * std::numbers::pi);
    const int32_t S = Round(2 * r + 120);
    Builder b(TQVRect::Create(0, 0, S, S), tsROUND, table_img, bCircSeats);
    b.T->AddRoundTableSegment(inset(S, S, 62), kRoundTop);
    b.T->FLabelRect = inset(S, S, 63);
    for (int32_t i = 0; i < seats; ++i) {
        // Seat 0 is at the top and the others follow clockwise. The division is reached only with
        // at least one seat.
        const double a = 2 * std::numbers::pi * i / seats;
        const double x = std::sin(a) * (r + 30) + S / 2.0;
        // The seat centres lie 30 outside the table edge, and subtracting 30 again gives the
        // corner of the segment. y passes through float before rounding while x stays double, so
        // changing the type can shift a seat by one where the value is close to a half.
        const float y = float(-std::cos(a) * (r + 30) + S / 2.0);
        TTableSegment* s = b.add(Round(x - 30), Round(y - 30.0), bCircSeats ? ts_CSc : ts_CS, true);
        b.addSeat(*s, soCenter, slpOnTop, bCircSeats);
    }
    // Empty parameters are enough because ResizeTable refuses this shape before reading them.
    return b.finish({}, false);
}

// Works like the round table with a radius per axis, but the diameters are taken as given and not
// derived from the seat count. With 4 seats on 200 by 100 the box is 320 by 220, and seat 1 is
// centred at (290, 110), so its corner is at (260, 80).
std::unique_ptr<TQV_Table> TQV_TableFactory::CreateEllipticTable(int32_t seats, int32_t diameterx, int32_t diametery,
                                                                 const std::string& table_img, bool bCircSeats)
{
    checkSeats("seats", seats);
    checkCount("diameterx", diameterx, int64_t(kMaxUnits) * kPitch);
    checkCount("diametery", diametery, int64_t(kMaxUnits) * kPitch);
    const double rx = diameterx / 2.0, ry = diametery / 2.0;
    const int32_t W = Round(2 * rx + 120), H = Round(2 * ry + 120);
    Builder b(TQVRect::Create(0, 0, W, H), tsROUND, table_img, bCircSeats);
    b.T->AddRoundTableSegment(inset(W, H, 62), kRoundTop);
    b.T->AddRoundTableSegment(inset(W, H, 63), kRoundTop);
    b.T->FLabelRect = inset(W, H, 63);
    for (int32_t i = 0; i < seats; ++i) {
        // The steps are equal in the angle parameter, not in distance, so on a flat ellipse the
        // gaps between neighbouring seats differ.
        const double a = 2 * std::numbers::pi * i / seats;
        const double x = std::sin(a) * (rx + 30) + W / 2.0;
        const float y = float(-std::cos(a) * (ry + 30) + H / 2.0);
        TTableSegment* s = b.add(Round(x - 30), Round(y - 30.0), bCircSeats ? ts_CSc : ts_CS, true);
        b.addSeat(*s, soCenter, slpOnTop, bCircSeats);
    }
    return b.finish({}, false);
}

// Lays out a U that opens to the right, with a top arm seats_h long, a bottom arm seats_h2 long
// and arms table_width thick. The outline is one continuous clockwise path, in which each run
// starts where the previous one ended, so the order of the calls is the geometry.
std::unique_ptr<TQV_Table> TQV_TableFactory::CreateUTable(int32_t seats_h, int32_t seats_v, int32_t seats_h2,
                                                          int32_t table_width, const std::string& table_img,
                                                          bool bNoEndSeat, bool bNoInnerSeats, int32_t rotate,
                                                          int32_t mirror, bool bCircSeats)
{
    checkUnits("seats_h", seats_h);
    checkUnits("seats_v", seats_v);
    checkUnits("seats_h2", seats_h2);
    checkUnits("table_width", table_width);
    const int32_t W = narrow((int64_t(seats_h) + 2) * kPitch), H = narrow((int64_t(seats_v) + 2) * kPitch);
    Builder b(TQVRect::Create(0, 0, W, H), tsUSHAPE, table_img, bCircSeats);
    TTableParamFields p = baseParams(table_img, rotate, mirror);
    p.seats_h = seats_h, p.seats_v = seats_v, p.seats_h2 = seats_h2, p.b_width = table_width;
    // The flags are stored as 0 or 255, and ResizeTable reads anything but 0 as set.
    p.bBool1 = bNoEndSeat ? 255 : 0, p.bBool2 = bNoInnerSeats ? 255 : 0;
    using P = std::pair<int64_t, int64_t>;
    auto always = [](int64_t) { return true; };
    auto never = [](int64_t) { return false; };
    auto endSeat = [&](int64_t) { return !bNoEndSeat; };
    auto innerSeat = [&](int64_t) { return !bNoInnerSeats; };
    auto& pr = b.prev;
    b.add(0, 0, ts_TL, true);
    b.repeat(seats_h, ts_TE, [&] { return P{int64_t(pr.X) + kPitch, 0}; }, always);
    b.add(int64_t(pr.X) + kPitch, 0, ts_TR, true);
    b.repeat(table_width, ts_RE, [&] { return P{pr.X, int64_t(pr.Y) + kPitch}; }, endSeat);
    b.add(pr.X, int64_t(pr.Y) + pr.Height, ts_BR, true);
    // The inner edge is shorter than the outer one by the left arm and the inner corner. With
    // seats_h 5 and table_width 1 it has 3 edges at 300, 240 and 180, and the inner corner follows
    // at 120.
    b.repeat(std::max<int64_t>(0, int64_t(seats_h) - table_width - 1), ts_BE,
             [&] { return P{int64_t(pr.X) - kPitch, pr.Y}; }, innerSeat);
    b.add(int64_t(pr.X) - kPitch, pr.Y, ts_LT, true);
    // Inner side of the left arm, without seats whatever the flags say. The length loses both arms
    // and both inner corners: seats_v 6 and table_width 1 leave 6 - 2 - 2 = 2 edges.
    b.repeat(std::max<int64_t>(0, int64_t(seats_v) - 2 * int64_t(table_width) - 2), ts_RE,
             [&] { return P{pr.X, int64_t(pr.Y) + kPitch}; }, never);
    b.add(pr.X, int64_t(pr.Y) + kPitch, ts_LB, true);
    b.repeat(std::max<int64_t>(0, int64_t(seats_h2) - table_width - 1), ts_TE,
             [&] { return P{int64_t(pr.X) + kPitch, pr.Y}; }, innerSeat);
    b.add(int64_t(pr.X) + pr.Width, pr.Y, ts_TR, true);
    b.repeat(table_width, ts_RE, [&] { return P{pr.X, int64_t(pr.Y) + kPitch}; }, endSeat);
    b.add(pr.X, int64_t(pr.Y) + kPitch, ts_BR, true);
    b.repeat(seats_h2, ts_BE, [&] { return P{int64_t(pr.X) - kPitch, pr.Y}; }, always);
    b.add(int64_t(pr.X) - kPitch, pr.Y, ts_BL, true);
    b.repeat(seats_v, ts_LE, [&] { return P{pr.X, int64_t(pr.Y) - kPitch}; }, always);
    // Thickness of an arm including both edge strips: 180 for a table_width of 1, of which the
    // fill covers 180 - 100 = 80. The three fills overlap at the corners, so no gap is left there.
    const int64_t A = (int64_t(table_width) + 2) * kPitch;
    b.T->AddFillSegment(TQVRect::Create(50, 50, narrow(W - 100), narrow(A - 100)), kWhiteFill);
    b.T->AddFillSegment(TQVRect::Create(50, 50, narrow(A - 100), narrow(int64_t(H) - 100)), kWhiteFill);
    b.T->AddFillSegment(TQVRect::Create(50, narrow(H - A + 50), narrow((int64_t(seats_h2) + 2) * kPitch - 100),
                                        narrow(A - 100)),
                        kWhiteFill);
    b.T->FLabelRect = TQVRect::Create(50, 50, narrow(W - 100), narrow(A - 100));
    b.edgeSeats(false);
    return b.finish(p, true);
}

std::unique_ptr<TQV_Table> TQV_TableFactory::CreateLTable(int32_t seats_h, int32_t seats_v, int32_t seats_bottom,
                                                          int32_t seats_right, const std::string& table_img,
                                                          int32_t rotate, int32_t mirror, bool bCircSeats)
{
    checkUnits("seats_h", seats_h);
    checkUnits("seats_v", seats_v);
    checkUnits("seats_bottom", seats_bottom);
    checkUnits("seats_right", seats_right);
    // A count of 0 still needs an arm one unit thick. The thickness is raised to 1 while the
    // original count stays 0, so the end of the arm gets no seats.
    const int64_t right = seats_right <= 0 ? 1 : seats_right, bottom = seats_bottom <= 0 ? 1 : seats_bottom;
    const int32_t W = narrow((int64_t(seats_h) + 2) * kPitch), H = narrow((int64_t(seats_v) + 2) * kPitch);
    Builder b(TQVRect::Create(0, 0, W, H), tsLSHAPE, table_img, bCircSeats);
    TTableParamFields p = baseParams(table_img, rotate, mirror);
    // The original counts are stored, not the raised ones, so a rebuild keeps an end without seats
    // empty. ResizeTable reads them from r_width and b_width, which it does not grow, so the arms
    // keep their thickness.
    p.seats_h = seats_h, p.seats_v = seats_v, p.r_width = seats_right, p.b_width = seats_bottom;
    p.seats_r = seats_right, p.seats_b = seats_bottom;
    using P = std::pair<int64_t, int64_t>;
    auto always = [](int64_t) { return true; };
    auto& pr = b.prev;
    b.add(0, 0, ts_TL, true);
    // Several steps here use the size of the previous segment instead of kPitch, so the outline
    // closes only if that size equals the pitch.
    b.repeat(seats_h, ts_TE, [&] { return P{int64_t(pr.X) + pr.Width, 0}; }, always);
    b.add(int64_t(pr.X) + pr.Width, 0, ts_TR, true);
    b.repeat(right, ts_RE, [&] { return P{pr.X, int64_t(pr.Y) + kPitch}; },
             [&](int64_t) { return seats_right >= 1; });
    b.add(pr.X, int64_t(pr.Y) + kPitch, ts_BR, true);
    // Lower edge of the horizontal arm up to the inner corner. With seats_h 5 and a left arm of 1
    // unit, 5 - 1 - 1 = 3 edges remain.
    b.repeat(std::max<int64_t>(0, seats_h - bottom - 1), ts_BE, [&] { return P{int64_t(pr.X) - pr.Width, pr.Y}; },
             always);
    b.add(int64_t(pr.X) - kPitch, pr.Y, ts_LT, true);
    b.repeat(std::max<int64_t>(0, seats_v - right - 1), ts_RE, [&] { return P{pr.X, int64_t(pr.Y) + kPitch}; },
             always);
    b.add(pr.X, int64_t(pr.Y) + kPitch, ts_BR, true);
    b.repeat(bottom, ts_BE, [&] { return P{int64_t(pr.X) - pr.Width, pr.Y}; },
             [&](int64_t) { return seats_bottom >= 1; });
    b.add(int64_t(pr.X) - kPitch, pr.Y, ts_BL, true);
    b.repeat(seats_v, ts_LE, [&] { return P{0, int64_t(pr.Y) - pr.Height}; }, always);
    b.T->AddFillSegment(TQVRect::Create(50, 50, narrow(W - 100), narrow((right + 2) * kPitch - 100)), kWhiteFill);
    b.T->AddFillSegment(TQVRect::Create(50, 50, narrow((bottom + 2) * kPitch - 100), narrow(int64_t(H) - 100)),
                        kWhiteFill);
    b.T->FLabelRect = TQVRect::Create(50, 50, narrow(W - 100), narrow((right + 2) * kPitch - 100));
    b.edgeSeats(false);
    return b.finish(p, true);
}

std::unique_ptr<TQV_Dancefloor> TQV_TableFactory::CreateDancefloor(int32_t length_h, int32_t length_v,
                                                                   const std::string& img, int32_t rotate,
                                                                   int32_t mirror)
{
    checkUnits("length_h", length_h);
    checkUnits("length_v", length_v);
    // The number of tiles is bounded as well as the two lengths, since each tile becomes a
    // segment: 4 by 3 gives 12.
    checkCount("length_h x length_v", int64_t(length_h) * length_v, kMaxSeats);
    auto d = std::make_unique<TQV_Dancefloor>(
        TQVRect::Create(0, 0, narrow(int64_t(kPitch) * length_h), narrow(int64_t(kPitch) * length_v)));
    TTableParamFields p = baseParams(img, rotate, mirror);
    p.length_v = length_v, p.length_h = length_h;
    d->fCreationParams = p.ToParams();
    d->FTableShape = tsDFLOOR;
    d->FSegmentImages = TableStyleManager().GetSegmentImages(img);
    for (int32_t c = 0; c < length_h; ++c)
        for (int32_t r = 0; r < length_v; ++r)
            d->AddSegment(kPitch * c, kPitch * r, true, ts_CS);
    d->FLabelRect = d->FRect;
    d->FLabel = " ";
    for (int32_t i = 0; i < quarterTurns(rotate); ++i)
        d->rotate();
    d->AdjustSize();
    return d;
}

// Makes a table from the segments in an object tree. Returns null for a null object, and also when
// the tree already contains a table, in which case the user is told if there is a host. The table
// starts with an empty box that is fitted at the end.
std::unique_ptr<TQV_Table> TQV_TableFactory::CreateCustomTable(TQV_Object* obj)
{
    if (!obj)
        return nullptr;
    if (hasTable(obj)) {
        if (IQVModelHost* host = GetModelHost())
            host->PromptInfo("TE_SAVE_CONTAINS_TABLES");
        return nullptr;
    }
    auto t = std::make_unique<TQV_Table>(TQVRect::Create(0, 0, 0, 0));
    t->FTableShape = tsCUSTOM;
    t->FSegmentImages = TQV_Table::Style({});
    // collectSegments starts with the children, so the segment of the root object is taken here.
    if (auto* so = dynamic_cast<TQV_SegmentObject*>(obj))
        if (auto seg = so->CreateTableSegment())
            t->AppendSegment(std::move(seg));
    collectSegments(obj, *t);
    for (int32_t i = 0; i < t->GetSegmentCount(); ++i) {
        TTableSegment* s = t->GetSegment(i);
        if (!s->IsSeat())
            continue;
        // The segments exist already, so only the seats are added, and the segment gets the index
        // of its seat as in Builder::addSeat.
        auto seat = std::make_unique<TQV_Seat>(s->FRect, segmentOrientation(s->FSegmenttype), s->FLabelPos,
                                               s->IsCircSeat());
        seat->FRotationAngle = s->FRotationAngle;
        auto* raw = static_cast<TQV_Seat*>(t->AddChild(std::move(seat)));
        raw->FSeatID.clear(); // the room's renumbering names it
        s->FSeatIdx = t->GetSeatCount() - 1;
    }
    t->AdjustSize();
    t->ShiftToOrigin();
    return t;
}

// Returns the first root object and drops the others. Unreadable text throws, while readable text
// without objects gives null.
std::unique_ptr<TQV_Object> TQV_TableFactory::CreateFromXML(std::string_view xmltext)
{
    TQV_ObjectReader reader;
    if (!reader.ReadText(xmltext))
        throw std::runtime_error("The objects cannot be read: " + reader.LastError());
    auto roots = reader.TakeRoots();
    if (roots.empty())
        return nullptr;
    return std::move(roots.front());
}

// ---------------------------------------------------------------------------------
// Resizing

bool TQV_TableFactory::ResizeTable(TQV_Table& table, int32_t tablewidth, int32_t tableheight)
{
    // Round, elliptic, custom and unknown tables keep their layout (and their guests).
    if (!resizable(table.FTableShape))
        return false;
    TTableParamFields p = TTableParamFields::From(table.fCreationParams);
    // Size changes are measured against the current box and divided by the unit size below. The
    // division truncates towards zero, so 119 more counts as one unit and 59 less as none.
    const int64_t dw = int64_t(tablewidth) - table.FRect.Width, dhgt = int64_t(tableheight) - table.FRect.Height;
    int64_t dh, dv;
    const bool seminar = table.FTableShape == tsSEMINAR;
    if (seminar && (p.seats_l > 0 || p.seats_r > 0))
        dv = dhgt / 140, dh = dw / 70;
    else if (seminar)
        dh = dw / 140, dv = dhgt / 70;
    else if (quarterTurns(p.rotate) % 2 == 1)
        dv = dw / kPitch, dh = dhgt / kPitch;
    else
        dh = dw / kPitch, dv = dhgt / kPitch;
    if (dh == 0 && dv == 0)
        return false;

    if (seminar) {
        // The other length is set to 0 because CreateSeminarTable uses it to choose between row
        // and column.
        if (p.seats_t > 0 || p.seats_b > 0)
            p.length_h = grow(p.length_h, dh), p.length_v = 0;
        if (p.seats_l > 0 || p.seats_r > 0)
            p.length_v = grow(p.length_v, dv), p.length_h = 0;
    } else {
        // Both sets of fields grow because the shapes differ in which one they are rebuilt from:
        // the U and L shapes use the seat fields, the others the lengths.
        p.seats_h = grow(p.seats_h, dh), p.length_h = grow(p.length_h, dh);
        p.seats_v = grow(p.seats_v, dv), p.length_v = grow(p.length_v, dv);
        // A side without seats stays without them. A side that has some keeps at least one, as
        // grow stops at 1.
        for (int32_t* v : {&p.seats_l, &p.seats_r})
            if (*v > 0)
                *v = grow(*v, dv);
        for (int32_t* v : {&p.seats_t, &p.seats_b, &p.seats_h2})
            if (*v > 0)
                *v = grow(*v, dh);
        // Smallest U whose inner runs do not become negative at an arm thickness of 1: 2 - 1 - 1 =
        // 0 across and 4 - 2 - 2 = 0 down.
        if (table.FTableShape == tsUSHAPE) {
            p.seats_h = std::max(p.seats_h, 2), p.length_h = std::max(p.length_h, 2);
            p.seats_v = std::max(p.seats_v, 4), p.length_v = std::max(p.length_v, 4);
            if (p.seats_h2 > 0)
                p.seats_h2 = std::max(p.seats_h2, 2);
        }
    }

    const std::string style = p.GetStyleName();
    const bool circ = table.FCircSeats;
    std::unique_ptr<TQV_Table> temp;
    // The new layout is built completely before the old one is touched, so an exception leaves the
    // table as it was.
    try {
        switch (table.FTableShape) {
        case tsRECT:
            temp = CreateRectTable(p.length_v, p.length_h, p.seats_l, p.seats_t, p.seats_r, p.seats_b, style, p.rotate,
                                   p.mirror, circ);
            break;
        case tsBEERTENT:
            temp = CreateBeerTentTable(p.length_h, p.seats_t, p.seats_b, style, p.rotate, p.mirror, circ);
            break;
        case tsSEMINAR:
            temp = CreateSeminarTable(p.length_h, p.length_v, p.seats_t, p.seats_l, p.seats_b, p.seats_r, style,
                                      p.rotate, p.mirror, circ);
            break;
        case tsSEATROW:
            temp = CreateSeatRow(p.length_h, p.length_v, p.b_width, p.r_width, style, p.rotate, p.mirror, circ);
            break;
        case tsUSHAPE:
            temp = CreateUTable(p.seats_h, p.seats_v, p.seats_h2, p.b_width, style, p.bBool1 != 0, p.bBool2 != 0,
                                p.rotate, p.mirror, circ);
            break;
        case tsLSHAPE:
            temp = CreateLTable(p.seats_h, p.seats_v, p.b_width, p.r_width, style, p.rotate, p.mirror, circ);
            break;
        default: return false;
        }
    } catch (const std::invalid_argument&) {
        return false; // past the bounds: the table stays as it is
    }

    // Has to run while the old seats still exist. A list that is still waiting is kept, because
    // after a first resize the table has fresh seats and collecting again would replace the guests
    // with an empty list.
    if (!pendingReseat()) {
        std::vector<TQV_Guest*> guests;
        for (TQV_Seat* s : table.FSeats)
            if (TQV_Guest* g = s->GetGuest())
                guests.push_back(g);
        pendingReseat() = std::move(guests);
    }

    // The old seats go (each takes its assignment with it), the new ones move in.
    table.FSegments.clear();
    // FSeats holds plain pointers to the children, so it is emptied before they are destroyed.
    table.FSeats.clear();
    while (table.GetChildCount() > 0)
        table.DestroyChild(table.GetChild(table.GetChildCount() - 1));
    // The segments refer to their seats by index. The children are moved from the front, in their
    // original order, so that the indexes still fit.
    table.FSegments = std::move(temp->FSegments);
    temp->FSeats.clear();
    while (temp->GetChildCount() > 0)
        table.AddChild(temp->RemoveChild(temp->GetChild(0)));
    table.fCreationParams = temp->fCreationParams;
    // Only the size is taken over. X and Y stay, so the table keeps its place in the room.
    table.FRect.Width = temp->FRect.Width;
    table.FRect.Height = temp->FRect.Height;
    table.FLabelRect = temp->FLabelRect;
    temp.reset();

    table.ReleaseImageCache();
    table.Invalidate();
    table.TreeChange();
    return true;
}

bool TQV_TableFactory::ResizeDancefloor(TQV_Dancefloor& floor, int32_t tablewidth, int32_t tableheight)
{
    if (floor.FTableShape != tsDFLOOR)
        return false;
    // Same method as in ResizeTable, but a dance floor has no seats to replace and no guests to
    // collect. Changes below one tile return false.
    TTableParamFields p = TTableParamFields::From(floor.fCreationParams);
    const int64_t dw = int64_t(tablewidth) - floor.FRect.Width, dhgt = int64_t(tableheight) - floor.FRect.Height;
    int64_t dh, dv;
    if (quarterTurns(p.rotate) % 2 == 1)
        dv = dw / kPitch, dh = dhgt / kPitch;
    else
        dh = dw / kPitch, dv = dhgt / kPitch;
    if (dh == 0 && dv == 0)
        return false;
    p.length_h = grow(p.length_h, dh);
    p.length_v = grow(p.length_v, dv);
    std::unique_ptr<TQV_Dancefloor> temp;
    // Exceeding a bound, including the one on the number of tiles, leaves the floor unchanged.
    try {
        temp = CreateDancefloor(p.length_h, p.length_v, p.GetStyleName(), p.rotate, p.mirror);
    } catch (const std::invalid_argument&) {
        return false;
    }
    floor.FSegments = std::move(temp->FSegments);
    floor.fCreationParams = temp->fCreationParams;
    floor.FRect.Width = temp->FRect.Width;
    floor.FRect.Height = temp->FRect.Height;
    floor.FLabelRect = temp->FLabelRect;
    floor.FModified = true;
    floor.ReleaseImageCache();
    floor.TreeChange();
    return true;
}

} // namespace qv
