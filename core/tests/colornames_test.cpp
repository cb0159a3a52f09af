/*
 * Checks the conversion of colour names and numbers against a table of accepted texts, in varied
 * case and with surrounding blanks, and of texts that must be refused.
 */
#include "core/colornames.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ColorNames, NamesNumbersAndHexInBlueGreenRedOrder)
{
    struct Case {
        const char* text;
        bool ok;
        uint32_t color;
    } cases[] = {
        {"clWhite", true, 0xFFFFFF}, {"clred", true, 0x0000FF},    {"clBtnFace", true, 0xF0F0F0},
        {"$0000FF", true, 0x0000FF}, {"$FF0000", true, 0xFF0000}, {"255", true, 255},
        {" clBlue ", true, 0xFF0000}, {"", false, 0},             {"clNoSuch", false, 0},
        {"-1", false, 0},            {"$1000000", false, 0},      {"#FF0000", false, 0},
        {"red", false, 0},
    };
    for (const Case& c : cases) {
        // No accepted row expects 0xDEAD, so a call that reports success without setting the
        // colour fails.
        uint32_t color = 0xDEAD;
        EXPECT_EQ(ColorNameToColor(c.text, color), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(color, c.color) << c.text;
        }
    }
    EXPECT_EQ(ColorNameToColorDef("nonsense", 0x123456), 0x123456u);
}

}  // namespace
}  // namespace qv
