/*
 * Converts the model's enumerations to and from text, holds the paint view mode and turns hit-test
 * handles. The name tables are indexed by ordinal and serve both directions: nameOf reads an
 * entry, textToOrdinal searches for one. View options are sets, so they have their own pair of
 * functions, and reading accepts other names than writing produces. Apart from the paint view mode
 * nothing here keeps state between calls.
 */
#include "model/types.h"

#include "core/numbers.h"
#include "core/texts.h"
#include "model/modelutils.h"

#include <cmath>
#include <vector>

namespace qv {

namespace {

// Position is the ordinal of TObjectType, and some names differ from the enumerator: qvChair is
// "seat", qvGraphics "graphic-object". A new type needs its entry at the same position.
constexpr const char* kElementNames[] = {
    "unknown", "group", "seat", "table", "guest", "graphic-object", "object-group", "dancefloor",
    "guest-group", "tb-segment", "shape-object", "label"};

// The fixed size makes a surplus name a compile error, but a missing one would leave a null
// pointer that ViewOptionsToStr appends.
constexpr const char* kViewOptionNames[kViewOptionCount] = {
    "seatno_small", "gueststates", "guestnames_full", "guestnames_first", "guestnames_last",
    "tablenames", "guest_role1", "guest_role2", "guest_role3", "neg_guestgroup", "pos_guestgroup",
    "seat_occupancy", "seatno_large", "neg_links", "pos_links", "menus", "highcontrast", "te_frames",
    "seat_occupancy2", "labels", "printareas", "guestnames_custom", "distance"};

// The empty last entry belongs to ts_Custom: it is written as empty text, and empty text finds it
// again.
constexpr const char* kSegmentTypeNames[] = {
    "TL", "TR", "BL", "BR", "TE", "BE", "LE", "RE", "LT", "RT", "LB", "RB",
    "TS", "BS", "LS", "RS", "CS", "TSc", "BSc", "LSc", "RSc", "CSc", "FILL", ""};

// The order is that of TSegmentDrawType, where sdtImage is "table" and sdtCustomImage is "image".
constexpr const char* kSegmentDrawTypeNames[] = {
    "table", "rect", "poly", "ellipse", "label", "round-table", "round-rect", "image"};

constexpr const char* kShapeDrawTypeNames[] = {"none", "rect", "ellipse", "round-rect"};

// A whole number other than -1 gives its low byte as ordinal (out of range: 0);
// otherwise the first name equal ignoring case; no match gives 0.
template <size_t N>
uint8_t textToOrdinal(std::string_view text, const char* const (&names)[N])
{
    int32_t n = TextToIntDef(text, -1);
    if (n != -1) {
        uint8_t low = uint8_t(n & 0xFF);
        // With the 24 segment names, 259 keeps 3, while -2 becomes 254 and gives 0.
        return low < N ? low : 0;
    }
    for (size_t i = 0; i < N; ++i)
        if (modelutils::SameText(text, names[i]))
            return uint8_t(i);
    return 0;
}

// The text form of an enumerator; def for an ordinal past the table.
template <size_t N, class E>
const char* nameOf(const char* const (&names)[N], E value, const char* def = "")
{
    auto i = size_t(value);
    return i < N ? names[i] : def;
}

// A plain variable without a lock, which is why its two accessors belong to a single thread.
TViewmode gPaintViewMode = vmGuestMode;

} // namespace

TViewmode GetPaintViewMode() { return gPaintViewMode; }
void SetPaintViewMode(TViewmode mode) { gPaintViewMode = mode; }

const char* ObjectTypeElementName(TObjectType t) { return nameOf(kElementNames, t, "unknown"); }
const char* ViewOptionName(TViewOption o) { return nameOf(kViewOptionNames, o); }
const char* SegmentTypeName(TTableSegmentType t) { return nameOf(kSegmentTypeNames, t); }
const char* SegmentDrawTypeName(TSegmentDrawType t) { return nameOf(kSegmentDrawTypeNames, t); }
const char* ShapeDrawTypeName(TShapeDrawType t) { return nameOf(kShapeDrawTypeNames, t); }

// Walks the ordinals rather than the set, so equal sets give equal text. Bits beyond the last
// option are ignored.
std::string ViewOptionsToStr(TViewOptions options)
{
    std::string r;
    for (int i = 0; i < kViewOptionCount; ++i) {
        if (!options.Contains(TViewOption(i)))
            continue;
        // No option name is empty, so an empty result means that this is the first name.
        if (!r.empty())
            r += '|';
        r += kViewOptionNames[i];
    }
    return r;
}

TViewOptions StrToViewOptions(std::string_view text)
{
    // "|" separates, blanks too, and a name may be quoted.
    const std::vector<std::string> names = DelimitedTextToList(text, '|');
    auto has = [&](std::string_view n) {
        for (const auto& s : names)
            if (modelutils::SameText(s, n))
                return true;
        return false;
    };
    TViewOptions r;
    struct Map {
        const char* name;
        TViewOption opt;
    };
    // Two names may lead to one option, as "guestnames" and "guestnames_full" do; including it
    // twice changes nothing. Names found in neither table are dropped silently.
    static constexpr Map kSimple[] = {
        {"seatno_small", voSeatNumbers}, {"seatno_large", voPrintSeatNumbers},
        {"gueststates", voGuestStates}, {"guestnames", voGuestLabelsFull},
        {"guestnames_full", voGuestLabelsFull}, {"guestnames_first", voGuestLabelsFirst},
        {"guestnames_last", voGuestLabelsLast}, {"guestnames_custom", voGuestLabelsCustom},
        {"tablenames", voTableLabels}, {"labels", voInfoLabels}, {"menus", voMenus},
        {"neg_links", voNegGuestLinks}, {"pos_links", voPosGuestLinks}, {"distance", voDistanceCircle},
        {"printareas", voPrintAreas}};
    for (const auto& m : kSimple)
        if (has(m.name))
            r.Include(m.opt);
    // The seat display is one choice: the first present in this order wins.
    static constexpr Map kSeatDisplay[] = {
        {"guest_role1", voGuestRole1}, {"guest_role2", voGuestRole2}, {"guest_role3", voGuestRole3},
        {"seat_occupation", voSeatOccupied}, {"seat_occupancy", voSeatOccupied},
        {"seat_occupancy2", voSeatOccupied2}};
    for (const auto& m : kSeatDisplay)
        if (has(m.name)) {
            r.Include(m.opt);
            // Without this, text naming several seat displays would set them all.
            // "seat_occupation" is only understood here; voSeatOccupied is written as
            // "seat_occupancy".
            break;
        }
    return r;
}

TTableSegmentType TextToSegmentType(std::string_view text)
{
    return TTableSegmentType(textToOrdinal(text, kSegmentTypeNames));
}

TSegmentDrawType TextToSegmentDrawType(std::string_view text)
{
    return TSegmentDrawType(textToOrdinal(text, kSegmentDrawTypeNames));
}

TShapeDrawType TextToShapeDrawType(std::string_view text)
{
    return TShapeDrawType(textToOrdinal(text, kShapeDrawTypeNames));
}

// Looks the handle up in a ring of eight and moves on by whole 45-degree steps, so a sizing handle
// stays a sizing handle and a rotation handle a rotation handle.
THitTestRegion RotateHitTestRegion(THitTestRegion region, double angle)
{
    // One step clockwise per 45 degrees, in the order LT, T, RT, R, RB, B, LB, L.
    static constexpr THitTestRegion kSizing[8] = {htLTHandle, htTHandle, htRTHandle, htRHandle,
                                                  htRBHandle, htBHandle, htLBHandle, htLHandle};
    static constexpr THitTestRegion kRotation[8] = {htLTRotHandle, htTRotHandle, htRTRotHandle,
                                                    htRRotHandle, htRBRotHandle, htBRotHandle,
                                                    htLBRotHandle, htLRotHandle};
    // The ordinals run LT, RT, RB, LB, L, R, T, B and cannot be stepped through directly. The
    // range tests below only rely on each group being contiguous.
    const THitTestRegion* ring = nullptr;
    if (region >= htLTHandle && region <= htBHandle)
        ring = kSizing;
    else if (region >= htLTRotHandle && region <= htBRotHandle)
        ring = kRotation;
    else
        return region;
    // NaN or infinity would leave fmod with NaN, whose conversion to int is undefined.
    if (!std::isfinite(angle))
        return region;
    // Dragging passes negated angles: bring them into 0 .. 360 first so that
    // -90 maps like 270 instead of giving no step at all.
    double a = std::fmod(angle, 360.0);
    // fmod keeps the sign of its first argument: -450 gives -90 and then 270, six steps.
    if (a < 0)
        a += 360.0;
    // Adding 22.5 makes the division pick the nearest step. 350 becomes 372.5, rounds to 372 and
    // gives step 8, which the remainder turns into 0.
    int steps = int(std::nearbyint(a + 22.5)) / 45 % 8;
    int pos = 0;
    // Needs no bound, because the range tests above let through only regions that are in the
    // chosen ring.
    while (ring[pos] != region)
        ++pos;
    // Wraps past the end: htLBHandle at position 6 plus two steps is 8, thus position 0,
    // htLTHandle.
    return ring[(pos + steps) % 8];
}

} // namespace qv
