#include "forms/timemask.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(TimeMask, NewMaskAndRanges)
{
    TTimeMask m;
    EXPECT_EQ(m.Text(), "00:00");
    EXPECT_EQ(m.EditMask(), "23\\:50;0;0");
    EXPECT_EQ(m.ETimeComp(), 0);
    EXPECT_EQ(m.TimeOfDay(), 0);

    m.SetTimeOfDay(9 * 3600 + 5 * 60);
    EXPECT_EQ(m.Text(), "09:05");
    EXPECT_EQ(m.ETimeComp(), 905);
    m.SetETimeComp(1745);
    EXPECT_EQ(m.TimeOfDay(), 17 * 3600 + 45 * 60);

    m.SetRange(6, 4);
    EXPECT_EQ(m.Text(), "00:00:00");
    m.SetTimeOfDay(8 * 3600 + 15 * 60 + 30);
    EXPECT_EQ(m.Text(), "08:15:30");
    m.SetDelimiters(":");  // too short: a blank between minutes and seconds
    m.SetRange(6, 4);
    EXPECT_EQ(m.Text(), "00:00 00");
    m.SetDelimiters(".");  // the part separators are the mask's own, whatever the locale says
    m.SetRange(4, 2);
    m.SetETimeComp(815);
    EXPECT_EQ(m.Text(), "08.15");
    EXPECT_EQ(m.TimeOfDay(), 8 * 3600 + 15 * 60);
}

// Key runs: start value, caret, keys ('\b' Backspace, '\x7f' Delete) → text, caret, refused keys.
TEST(TimeMask, KeyRuns)
{
    struct Case {
        int start;
        int caret;
        const char* keys;
        const char* text;
        int caretAfter;
        int refused;
    } cases[] = {
        {1945, 0, "2", "23:45", 1, 0},     // 2 first turns the 9 into 3
        {0, 0, "19", "19:00", 3, 0},       // after 1 any second digit
        {0, 0, "25", "20:00", 1, 1},       // after 2 only 0 to 3
        {0, 3, "6", "00:00", 3, 1},        // minutes start at 5 at most
        {0, 0, "1:3", "10:30", 4, 0},      // the delimiter jumps to the minutes
        {1234, 5, "\b", "12:30", 4, 0},    // Backspace puts 0
        {1234, 3, "\b", "10:34", 1, 0},    // over the literal
        {1234, 0, "\x7f", "02:34", 0, 0},  // Delete puts 0 and stays
        {1234, 5, "9", "12:34", 5, 1},     // nothing after the end
        {0, 0, "x", "00:00", 0, 1},
    };
    for (const Case& c : cases) {
        TTimeMask m;
        m.SetETimeComp(c.start);
        m.SetCaret(c.caret);
        int refused = 0;
        for (const char* k = c.keys; *k; ++k) {
            if (*k == '\b')
                m.Backspace();
            else if (*k == '\x7f')
                m.Delete();
            else if (!m.Type(*k))
                ++refused;
        }
        EXPECT_EQ(m.Text(), c.text) << c.start << " " << c.keys;
        EXPECT_EQ(m.Caret(), c.caretAfter) << c.start << " " << c.keys;
        EXPECT_EQ(refused, c.refused) << c.start << " " << c.keys;
    }
}

TEST(TimeMask, SelectionIsClearedBeforeTyping)
{
    TTimeMask m;
    m.SetETimeComp(2359);
    EXPECT_TRUE(m.Type('1', 0, 5));
    EXPECT_EQ(m.Text(), "10:00");
    m.SetETimeComp(2359);
    m.Backspace(3, 2);
    EXPECT_EQ(m.Text(), "23:00");
}

}  // namespace
}  // namespace qv
