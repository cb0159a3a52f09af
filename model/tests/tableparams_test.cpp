/*
 * Checks that the parameter fields become a fixed byte record and come back unchanged, and that a
 * style name is shortened to fit its slot without splitting a UTF-8 character.
 */
#include "model/tableparams.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(TableParams, BytesInFieldOrderLittleEndian)
{
    TTableParamFields p;
    p.seats_h = 1;
    p.length_h = -2;
    p.mirror = 0x01020304;
    p.SetStyleName("rctable2");
    p.bBool1 = 255;
    const auto b = p.ToBytes();
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 16, b.begin() + 20)), (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ((std::vector<uint8_t>(b.begin() + 48, b.begin() + 52)), (std::vector<uint8_t>{4, 3, 2, 1}));
    // The name slot is a length byte at 52 followed by 24 text bytes from 53, so the next field
    // starts at 53 + 24 = 77.
    EXPECT_EQ(b[52], 8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[53]), 8), "rctable2");
    EXPECT_EQ(b[61], 0);
    EXPECT_EQ(b[77], 255);
    EXPECT_EQ(TTableParamFields::FromBytes(b.data()), p);
    // The record tables keep holds the same bytes.
    const TTableParams kept = p.ToParams();
    EXPECT_EQ(kept.GetInt(16), -2);
    EXPECT_EQ(kept.GetInt(48), 0x01020304);
    EXPECT_EQ(TTableParamFields::From(kept), p);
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
        TTableParamFields p;
        p.SetStyleName(c.in);
        EXPECT_EQ(p.GetStyleName(), c.out) << c.in;
        // The length byte counts bytes, not characters: 22 letters plus the two-byte "é" give 24.
        EXPECT_EQ(p.table_img[0], c.out.size());
    }
}
