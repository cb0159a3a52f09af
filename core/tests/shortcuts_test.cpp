// Keyboard shortcuts as texts and back.
#include "core/shortcuts.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(ShortCuts, ShortCuts)
{
    // The high bits hold the modifiers, 0x2000 Shift, 0x4000 Ctrl and 0x8000 Alt, and the low byte
    // the key.
    struct Case {
        uint16_t code;
        const char* text;
    } cases[] = {
        {0x4053, "Ctrl+S"}, {0x2000 | 112, "Shift+F1"}, {0xE000 | 46, "Shift+Ctrl+Alt+Del"},
        {13, "Enter"},      {96 + 5, "5"},               {0x8000 | 135, "Alt+F24"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShortCutToText(c.code), c.text) << c.code;
    // A key without a name empties the whole text, so no lone "Ctrl+" is left.
    EXPECT_EQ(ShortCutToText(0x4000 | 7), "");
    EXPECT_EQ(TextToShortCut("ctrl+s"), 0x4053);
    EXPECT_EQ(TextToShortCut("^S"), 0x4053);
    EXPECT_EQ(TextToShortCut("alt+shift+f1"), 0xA000 | 112);
    EXPECT_EQ(TextToShortCut("5"), 53); // the main key row comes first
    // Likewise, modifiers without a known key give 0, not 0x4000.
    EXPECT_EQ(TextToShortCut("Ctrl+"), 0);
    EXPECT_EQ(TextToShortCut("Ctrl+Nothing"), 0);
}
