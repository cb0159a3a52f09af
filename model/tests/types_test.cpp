/*
 * Pins the numeric values and set widths of the model enumerations, then checks their text forms
 * in both directions and the turning of hit-test handles. The expected values follow the order of
 * the enumerators in types.h and of the name tables in types.cpp, so a changed order on either
 * side shows up here. The lossy conversions are covered on purpose: options that are written but
 * not read back, and seat displays that exclude each other.
 */
#include "model/types.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(ModelTypes, OrdinalsAreStable)
{
    EXPECT_EQ(int(qvLabel), 11);
    EXPECT_EQ(int(voDistanceCircle), 22);
    EXPECT_EQ(int(htPrintAreaHandle), 32);
    EXPECT_EQ(int(ts_Custom), 23);
    EXPECT_EQ(int(tsMailMailQueued), 9);
    // The set's bits come from ordinals: sa_UserDefault is 0 and gives 1, sa_userD is 4 and gives
    // 16.
    EXPECT_EQ(TAuthCategories({sa_UserDefault, sa_userD}).ToBits(), 1 + 16);
    EXPECT_EQ(sizeof(TObjectTypes), 2u);
    EXPECT_EQ(sizeof(TViewOptions), 4u);
    EXPECT_STREQ(ObjectTypeElementName(qvSegment), "tb-segment");
    EXPECT_STREQ(ObjectTypeElementName(qvGraphics), "graphic-object");
}

TEST(ModelTypes, ViewOptionsToStrInOrdinalOrder)
{
    // Listed out of order on purpose: the text follows the ordinals 0, 6, 19, 20 and 21.
    TViewOptions o{voGuestLabelsCustom, voPrintAreas, voInfoLabels, voGuestRole1, voSeatNumbers};
    EXPECT_EQ(ViewOptionsToStr(o), "seatno_small|guest_role1|labels|printareas|guestnames_custom");
    EXPECT_EQ(ViewOptionsToStr({}), "");
}

TEST(ModelTypes, StrToViewOptionsCases)
{
    // The seat displays are decided by the converter's own order, not the text's: guest_role1 wins
    // although guest_role2 comes first.
    struct Case {
        const char* text;
        TViewOptions want;
    } cases[] = {
        {"guest_role2|guest_role1|menus", {voGuestRole1, voMenus}},
        {"GUESTNAMES", {voGuestLabelsFull}},
        {"seat_occupation|seat_occupancy2", {voSeatOccupied}},
        {"seat_occupancy2 labels \"printareas\"", {voSeatOccupied2, voInfoLabels, voPrintAreas}},
        {"neg_guestgroup|pos_guestgroup|highcontrast|te_frames|unknown", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StrToViewOptions(c.text), c.want) << c.text;
}

TEST(ModelTypes, ViewOptionsRoundTripLessPerJobOptions)
{
    // These four have names that ViewOptionsToStr writes but StrToViewOptions does not map, so
    // they must vanish on the way back.
    TViewOptions perJob{voNegGuestGroup, voPosGuestGroup, voHighContrast, voTableEditorSegmentFrames};
    // Holds only one seat display, voSeatOccupied2; a second one would be lost in reading and
    // break the comparison.
    TViewOptions view{voSeatNumbers,  voGuestStates,  voGuestLabelsLast, voTableLabels,
                      voSeatOccupied2, voPrintSeatNumbers, voNegGuestLinks, voPosGuestLinks,
                      voMenus,        voInfoLabels,   voPrintAreas,      voDistanceCircle};
    EXPECT_EQ(StrToViewOptions(ViewOptionsToStr(view + perJob)), view);
    for (TViewOption role : {voGuestRole1, voGuestRole2, voGuestRole3, voSeatOccupied}) {
        TViewOptions one{role, voGuestLabelsFirst};
        EXPECT_EQ(StrToViewOptions(ViewOptionsToStr(one)), one) << int(role);
    }
}

TEST(ModelTypes, TextToEnumConverters)
{
    EXPECT_EQ(TextToSegmentType("3"), ts_BR);
    EXPECT_EQ(TextToSegmentType("csc"), ts_CSc);
    EXPECT_EQ(TextToSegmentType("xyz"), ts_TL);
    // Empty text matches the empty name stored for ts_Custom, so it does not fall back to ts_TL.
    EXPECT_EQ(TextToSegmentType(""), ts_Custom);
    EXPECT_EQ(TextToSegmentType("259"), ts_BR);  // low byte 3
    EXPECT_EQ(TextToSegmentType("200"), ts_TL);  // no such ordinal
    EXPECT_EQ(TextToSegmentType("-1"), ts_TL);   // -1 is "not a number"
    EXPECT_EQ(TextToShapeDrawType("Round-Rect"), shdtRoundRect);
    EXPECT_EQ(TextToSegmentDrawType("ROUND-TABLE"), sdtRoundTable);
    EXPECT_EQ(TextToSegmentDrawType("7"), sdtCustomImage);
}

TEST(ModelTypes, RotateHitTestRegion)
{
    struct Case {
        THitTestRegion in;
        double angle;
        THitTestRegion out;
    } cases[] = {
        {htLTHandle, 90, htRTHandle},
        {htLTHandle, 22, htLTHandle},
        {htLTHandle, 23, htTHandle},
        {htLTHandle, 360, htLTHandle},
        {htLTHandle, 67, htRTHandle},  // 89.5 rounds half to even: 90, two steps
        {htLTHandle, 112, htRTHandle}, // 134.5 rounds to 134: still two steps
        {htLHandle, 45, htLTHandle},
        {htBRotHandle, 180, htTRotHandle},
        {htObjArea, 90, htObjArea},
        {htP1Handle, 90, htP1Handle},
        // Negated angles of dragging turn back the other way.
        {htLTHandle, -90, htLBHandle},
        {htRTHandle, -90, htLTHandle},
        {htTHandle, -45, htLTHandle},
        {htRHandle, -450, htTHandle},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RotateHitTestRegion(c.in, c.angle), c.out) << int(c.in) << " at " << c.angle;
    // Turning by a and then by -a gives back every handle.
    for (int a = -720; a <= 720; a += 45) {
        // Ordinals 7 to 22 cover both groups of eight handles without a gap.
        for (int h = int(htLTHandle); h <= int(htBRotHandle); ++h) {
            auto r = THitTestRegion(h);
            EXPECT_EQ(RotateHitTestRegion(RotateHitTestRegion(r, a), -a), r) << h << " " << a;
        }
    }
}
