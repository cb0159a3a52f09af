/*
 * Checks the text form of relations, entries of a key and a strength joined by '|', in both
 * directions. ReadRelationEntry takes one entry apart, LayOutRelations spreads a text over a
 * limited number of rows and hands back the rest as overflow, and RelationValue joins rows and
 * overflow to a text again.
 */
#include "forms/relationtext.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace qv {
namespace {

const std::string kA = "{0A000000-0000-0000-0000-00000000000A}";
const std::string kB = "{0B000000-0000-0000-0000-00000000000B}";

TEST(RelationText, ReadsEntries)
{
    struct Case {
        std::string entry;
        std::string key;
        int strength;
    } cases[] = {
        {"abc:H2", "abc", -2}, {"abc", "abc", 5},   {"abc:L", "abc", 5},   {"abc:X", "abc", -5},
        {"abc:L12", "abc", 1}, {"abc:H0", "abc", 0}, {"abc:", "abc", 5},   {"abc:LX", "abc", 5},
        {"abc:L3:9", "abc", 3}, {":H0", "", 0},      {kA + ":L4", kA, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        // L gives a positive strength, another letter a negative one. Without a digit the strength
        // is 5, and only one digit counts, so "L12" reads as 1.
        const auto e = ReadRelationEntry(c.entry);
        EXPECT_EQ(e.Key, c.key);
        EXPECT_EQ(e.Strength, c.strength);
    }
}

TEST(RelationText, WritesRowsWithGuests)
{
    // Strength 0 (none chosen) is written as "H0"; rows without a guest are left out.
    const std::vector<TRelationEntry> rows{{kA, 5}, {"", 3}, {kB, -2}, {"c", 0}};
    EXPECT_EQ(RelationValue(rows, {}), kA + ":L5|" + kB + ":H2|c:H0");
    EXPECT_EQ(RelationValue({{"", 0}}, {}), "");
}

TEST(RelationText, EntriesBeyondTheRowsAreKept)
{
    std::vector<std::string> keys;
    std::string text;
    for (int i = 1; i <= 7; ++i) {
        keys.push_back("g" + std::to_string(i));
        // Each entry has its letter and digit written out, so the round trip below can return
        // exactly the same text.
        text += (i > 1 ? "|" : "") + keys.back() + (i % 2 ? ":L" : ":H") + std::to_string(i % 6);
    }
    const auto all = [](const std::string&) { return true; };
    const auto layout = LayOutRelations(text, 5, all);
    ASSERT_EQ(layout.Rows.size(), 5u);
    EXPECT_EQ(layout.Rows[4], (TRelationEntry{"g5", 5}));
    EXPECT_EQ(layout.Overflow, (std::vector<std::string>{"g6:H0", "g7:L1"}));
    EXPECT_EQ(RelationValue(layout.Rows, layout.Overflow), text);
}

TEST(RelationText, UnknownGuestsLeaveTheirRowToTheNext)
{
    const std::set<std::string> present{"a", "c", "d"};
    const auto exists = [&](const std::string& k) { return present.count(k) > 0; };
    // The empty entry and "gone" use up no row, so "c" gets the second one and "d" overflows. "c"
    // has no strength and is written back as L5.
    const auto layout = LayOutRelations("a:L1||gone:H3|c|d:H1", 2, exists);
    EXPECT_EQ(layout.Rows, (std::vector<TRelationEntry>{{"a", 1}, {"c", 5}}));
    EXPECT_EQ(layout.Overflow, (std::vector<std::string>{"d:H1"}));
    EXPECT_EQ(RelationValue(layout.Rows, layout.Overflow), "a:L1|c:L5|d:H1");
    EXPECT_TRUE(LayOutRelations("", 5, exists).Rows.empty());
}

}  // namespace
}  // namespace qv
