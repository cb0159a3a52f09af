#include "model/tableparams.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(TableParams, BytesInFieldOrderLittleEndian)
{
    TTableParams p;
    p.seats_h = 1;
    p.length_h = -2;
    p.mirror = 0x01020304;
    p.SetStyleName("rctable2");
    p.bBool1 = 255;
    const auto b = p.ToBytes();
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 16, b.begin() + 20)), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 48, b.begin() + 52)), (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(b[52], 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[53]), 8), "rctable2");
    EXPECT_EQ(b[61], 0);
    EXPECT_EQ(b[77], 255);
    EXPECT_EQ(TTableParams::FromBytes(b.data()), p);
}

TEST(TableParams, LongStyleNamesAreCutOnACharacterBoundary)
{
    struct Case {
        std::string in, out;
    } const cases[] = {
        {std::string(30, 'a'), std::string(24, 'a')},
        // "é" is two bytes: the 24th byte would split it.
        {std::string(23, 'a') + "\xC3\xA9" + "b", std::string(23, 'a')},
        {std::string(22, 'a') + "\xC3\xA9" + "b", std::string(22, 'a') + "\xC3\xA9"},
        {"", ""},
    };
    for (const auto& c : cases) {
        TTableParams p;
        p.SetStyleName(c.in);
        EXPECT_EQ(p.GetStyleName(), c.out) << c.in;
        EXPECT_EQ(p.table_img[0], c.out.size());
    }
}

TEST(TableParams, ShapeNames)
{
    EXPECT_STREQ(TableShapeName(tsDFLOOR), "DFLOOR");
    EXPECT_EQ(TextToTableShape("seminar"), tsSEMINAR);
    EXPECT_EQ(TextToTableShape("oval"), tsUnknown);
}
