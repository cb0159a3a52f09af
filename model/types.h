/*
 * Defines the vocabulary of the model: a small set template over enumerations, the integer ranges,
 * the enumerations themselves and their text conversions. An ordinal does several jobs at once: it
 * is the bit number in TQVSet, the index into the name tables of types.cpp and a number that the
 * text readers accept. New enumerators therefore belong at the end, with the matching count, mask,
 * name table and set width checked. The using enum lines put the enumerators into the namespace
 * itself, so their names must be unique across all the enumerations here.
 */
#pragma once
// Enumerations, sets and ranges shared by the whole floor-plan and guest model.
// Ordinals are stored in files and settings: never renumber.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace qv {

// A set over an enumeration: bit n stands for the member of ordinal n.
template <class E, class Bits>
class TQVSet {
public:
    constexpr TQVSet() = default;
    // Not explicit, so a braced list can be passed where a set is expected. Repeated items do no
    // harm.
    constexpr TQVSet(std::initializer_list<E> items)
    {
        for (E e : items)
            Include(e);
    }
    // Takes the bits as they are, including those that no enumerator stands for; a caller with
    // foreign bits has to mask them first.
    static constexpr TQVSet FromBits(Bits b)
    {
        TQVSet s;
        s.FBits = b;
        return s;
    }
    constexpr Bits ToBits() const { return FBits; }
    constexpr bool Contains(E e) const { return (FBits & bit(e)) != 0; }
    constexpr TQVSet& Include(E e)
    {
        // The operators promote narrow types to int, so the result is cast back to Bits.
        FBits = Bits(FBits | bit(e));
        return *this;
    }
    constexpr TQVSet& Exclude(E e)
    {
        // For an 8-bit set the complement is an int with its high bits set; the AND with FBits
        // removes these again, and only the bit of e is cleared.
        FBits = Bits(FBits & ~bit(e));
        return *this;
    }
    constexpr bool Empty() const { return FBits == 0; }
    // Union, difference and intersection in this order, each as a new set. With {a, b} and {b, c}
    // they give {a, b, c}, {a} and {b}.
    constexpr TQVSet operator+(TQVSet o) const { return FromBits(Bits(FBits | o.FBits)); }
    constexpr TQVSet operator-(TQVSet o) const { return FromBits(Bits(FBits & ~o.FBits)); }
    constexpr TQVSet operator*(TQVSet o) const { return FromBits(Bits(FBits & o.FBits)); }
    friend constexpr bool operator==(TQVSet, TQVSet) = default;

private:
    // The ordinal must be below the width of Bits. In an 8-bit set ordinal 8 would be cut off to
    // no bit at all, and in a 32-bit set a shift by 32 or more is undefined.
    static constexpr Bits bit(E e) { return Bits(Bits(1) << static_cast<unsigned>(e)); }
    Bits FBits = 0;
};

// Integer ranges.
using TPreference = int8_t; // -6 .. 6
using TRoleID = int16_t;    // -1 .. 1023, -1 is "no role"
using TSeatRole = int16_t;  // -1 .. 2047, -1 is "no role"
// The aliases above are plain integers that enforce nothing: an int8_t also holds 100. Code that
// takes values from outside has to compare with these limits.
constexpr int kPreferenceMin = -6, kPreferenceMax = 6;
constexpr int kRoleIDMin = -1, kRoleIDMax = 1023;
constexpr int kSeatRoleMin = -1, kSeatRoleMax = 2047;

enum class TObjectType : uint8_t {
    qvUnknown, qvGroup, qvChair, qvTable, qvGuest, qvGraphics, qvObjGroup, qvDancefloor,
    qvGuestGroup, qvSegment, qvShape, qvLabel
};
using enum TObjectType;
using TObjectTypes = TQVSet<TObjectType, uint16_t>;
// Bits 0 to 11, one for each of the twelve types, qvUnknown included. A further type needs its bit
// added here, and the 16-bit set has room for four more.
constexpr TObjectTypes AllObjectTypes = TObjectTypes::FromBits(0x0FFF);

enum class TObjectState : uint8_t { osSelected, osLinked, osHighlighted, osBlinking };
using enum TObjectState;
using TObjectStates = TQVSet<TObjectState, uint8_t>;

enum class TViewmode : uint8_t { vmGuestMode, vmRoomDesigner, vmTableDesigner };
using enum TViewmode;

// The order also fixes the order of names in ViewOptionsToStr. voGuestRole1 to voGuestRole3,
// voSeatOccupied and voSeatOccupied2 exclude each other when read from text, but the set itself
// does not prevent combining them.
enum class TViewOption : uint8_t {
    voSeatNumbers, voGuestStates, voGuestLabelsFull, voGuestLabelsFirst, voGuestLabelsLast,
    voTableLabels, voGuestRole1, voGuestRole2, voGuestRole3, voNegGuestGroup, voPosGuestGroup,
    voSeatOccupied, voPrintSeatNumbers, voNegGuestLinks, voPosGuestLinks, voMenus, voHighContrast,
    voTableEditorSegmentFrames, voSeatOccupied2, voInfoLabels, voPrintAreas, voGuestLabelsCustom,
    voDistanceCircle
};
using enum TViewOption;
using TViewOptions = TQVSet<TViewOption, uint32_t>;
// Must be the last ordinal plus one, here voDistanceCircle, 22. It sizes the name table and bounds
// the loop that writes options, so an option beyond it would never be written.
constexpr int kViewOptionCount = 23;

enum class TDrawState : uint8_t {
    dsScreenRender, dsReportRender, dsPrinting, dsThumbnailRender, dsAbstractRender, dsSelectionRender
};
using enum TDrawState;

enum class THitTestRegion : uint8_t {
    htNone, htLT, htRT, htRB, htLB, htObjArea, htSelArea,
    // These eight sizing handles must stay contiguous, from htLTHandle to htBHandle:
    // RotateHitTestRegion recognises them by range. The same goes for the eight rotation handles
    // after them.
    htLTHandle, htRTHandle, htRBHandle, htLBHandle, htLHandle, htRHandle, htTHandle, htBHandle,
    htLTRotHandle, htRTRotHandle, htRBRotHandle, htLBRotHandle, htLRotHandle, htRRotHandle,
    htTRotHandle, htBRotHandle,
    htObjPoint, htP1Handle, htP2Handle, htHorzHelpLine, htVertHelpLine,
    htPrintAreaLeft, htPrintAreaTop, htPrintAreaRight, htPrintAreaBottom, htPrintAreaHandle
};
using enum THitTestRegion;

enum class TPrintAreaHandle : uint8_t { pahLeft, pahTop, pahRight, pahBottom, pahIcon };
using enum TPrintAreaHandle;

enum class TDragSourceType : uint8_t { dsTableLibrary, dsSegmentLibrary, dsTableEditor, dsRoomEditor };
using enum TDragSourceType;

enum class TTableShape : uint8_t {
    tsUnknown, tsRECT, tsLSHAPE, tsUSHAPE, tsROUND, tsDFLOOR, tsSEATROW, tsBEERTENT, tsCUSTOM, tsSEMINAR
};
using enum TTableShape;

// The underscore keeps these apart from the TTableShape names: ts_Custom is a segment type,
// tsCUSTOM a table shape.
enum class TTableSegmentType : uint8_t {
    ts_TL, ts_TR, ts_BL, ts_BR, ts_TE, ts_BE, ts_LE, ts_RE, ts_LT, ts_RT, ts_LB, ts_RB,
    ts_TS, ts_BS, ts_LS, ts_RS, ts_CS, ts_TSc, ts_BSc, ts_LSc, ts_RSc, ts_CSc, ts_Fill, ts_Custom
};
using enum TTableSegmentType;
using TTableSegmentSet = TQVSet<TTableSegmentType, uint32_t>;

enum class TSegmentDrawType : uint8_t {
    sdtImage, sdtFillRect, sdtFillPoly, sdtFillEllipse, sdtTableText, sdtRoundTable, sdtFillRoundRect,
    sdtCustomImage
};
using enum TSegmentDrawType;

enum class TShapeDrawType : uint8_t { shdtNone, shdtRect, shdtEllipse, shdtRoundRect };
using enum TShapeDrawType;

enum class TSeatOrientation : uint8_t { soLeftOfTable, soTopOfTable, soRightOfTable, soBottomOfTable, soCenter };
using enum TSeatOrientation;

enum class TSeatLabelPosition : uint8_t {
    slpOnTop, slpOnBottom, slpOnLeft, slpOnRight, slpCustom, slpEven, slpOdd, slpTop, slpTopRight,
    slpRight, slpBottomRight, slpBottom, slpBottomLeft, slpLeft, slpTopLeft
};
using enum TSeatLabelPosition;

enum class TTransformFlag : uint8_t { tfSizeAspect, tfSizeSymmetric };
using enum TTransformFlag;
using TTransformFlags = TQVSet<TTransformFlag, uint8_t>;

enum class THelpLineType : uint8_t { hlHorz, hlVert };
using enum THelpLineType;

enum class TGenderType : uint8_t { sexNeutral, sexMale, sexFemale };
using enum TGenderType;

enum class TChildType : uint8_t { ctAdult, ctChild };
using enum TChildType;

enum class TGroupGuestState : uint8_t { csUnconfirmed, csConfirmed, csCancelled, csMixed };
using enum TGroupGuestState;
// A single guest never has the mixed state.
using TGuestState = TGroupGuestState;
// Relies on csMixed coming after the three states of a single guest. As TGuestState is only
// another name for the same type, the compiler does not reject csMixed; this test does.
constexpr bool IsGuestState(TGroupGuestState s) { return s <= csCancelled; }

enum class TTicketingState : uint8_t {
    tsTicketToBePrinted, tsTicketHasBeenPrinted, tsTicketToBeMailed, tsTicketHasBeenMailed,
    tsTicketHasBeenScanned, tsMailToBeMailed, tsMailHasBeenMailed, tsLetterToBePrinted,
    tsTicketMailQueued, tsMailMailQueued
};
using enum TTicketingState;
using TTicketingStates = TQVSet<TTicketingState, uint16_t>;

enum class TAuthCategory : uint8_t { sa_UserDefault, sa_userA, sa_userB, sa_userC, sa_userD };
using enum TAuthCategory;
using TAuthCategories = TQVSet<TAuthCategory, uint8_t>;

enum class TSeatNumOrder : uint8_t { snoClockwise, snoCounterClockwise };
using enum TSeatNumOrder;

// The view mode of the view being painted: each view control sets it when it
// starts painting, object drawing reads it (user-interface thread only).
TViewmode GetPaintViewMode();
// The value stays until the next call; nothing resets it after painting.
void SetPaintViewMode(TViewmode mode);

// Text forms.
const char* ObjectTypeElementName(TObjectType t);
// The name functions return static text that the caller must not free. For an ordinal outside its
// table ObjectTypeElementName gives "unknown", the others an empty string.
const char* ViewOptionName(TViewOption o);
const char* SegmentTypeName(TTableSegmentType t);
const char* SegmentDrawTypeName(TSegmentDrawType t);
const char* ShapeDrawTypeName(TShapeDrawType t);

std::string ViewOptionsToStr(TViewOptions options);
TViewOptions StrToViewOptions(std::string_view text);
// The three readers below do not report errors: text that is neither a known name nor a usable
// number gives ordinal 0, thus ts_TL, sdtImage or shdtNone.
TTableSegmentType TextToSegmentType(std::string_view text);
TSegmentDrawType TextToSegmentDrawType(std::string_view text);
TShapeDrawType TextToShapeDrawType(std::string_view text);

// The handle that a sizing or rotation handle becomes when its object is turned
// by angle degrees (clockwise); other regions are returned unchanged. Any angle
// is accepted: it is brought into 0 .. 359 first, so negated angles map too.
THitTestRegion RotateHitTestRegion(THitTestRegion region, double angle);

} // namespace qv
