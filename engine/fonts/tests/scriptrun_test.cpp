#include "fonts/scriptrun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qvt::ScriptRun;

namespace {

struct ScriptSpan {
    int32_t start;
    int32_t limit;
    int32_t script;
    bool operator==(const ScriptSpan&) const = default;
};

std::ostream& operator<<(std::ostream& os, const ScriptSpan& r) {
    return os << "[" << r.start << "," << r.limit << ") " << uscript_getShortName(static_cast<UScriptCode>(r.script));
}

std::vector<ScriptSpan> runsOf(const std::u16string& text, int32_t start = 0, int32_t length = -1) {
    if (length < 0) length = static_cast<int32_t>(text.size()) - start;
    ScriptRun sr(text.data(), start, length);
    std::vector<ScriptSpan> runs;
    while (sr.next()) runs.push_back({sr.getScriptStart(), sr.getScriptEnd(), sr.getScriptCode()});
    return runs;
}

constexpr int32_t Z = USCRIPT_UNKNOWN, C = USCRIPT_COMMON, L = USCRIPT_LATIN, A = USCRIPT_ARABIC, H = USCRIPT_HAN;

struct Case {
    const char* name;
    std::u16string text;
    std::vector<ScriptSpan> runs;
};

}  // namespace

TEST(ScriptRun, SplitsTextIntoScriptRuns) {
    const Case cases[] = {
        {"empty", u"", {}},
        {"common only", u"12, 34 !", {{0, 8, C}}},
        {"latin then arabic; blanks join latin", u"abc  \u0633\u0644\u0627\u0645", {{0, 5, L}, {5, 9, A}}},
        // "(" opens in the Arabic run; ")" takes Arabic from the stack, so it ends the Latin run.
        {"bracket across runs", u"\u0633\u0644 (abc) \u0645", {{0, 4, A}, {4, 7, L}, {7, 10, A}}},
        // Leading common brackets take the script of the first letter.
        {"leading common brackets", u"\u00ab(abc) \u0633", {{0, 7, L}, {7, 8, A}}},
        {"unmatched closing bracket joins the run", u"ab) cd", {{0, 6, L}}},
        {"inherited mark joins the run", u"e\u0301x", {{0, 3, L}}},
        // U+20000 (Han, a surrogate pair) ends the Latin run before its high surrogate.
        {"supplementary character", u"ab\U00020000\U00020001c", {{0, 2, L}, {2, 6, H}, {6, 7, L}}},
        // A lone surrogate is a character of its own, of unknown script.
        {"unpaired surrogate stands for itself", u"a\xD800" u"b", {{0, 1, L}, {1, 2, Z}, {2, 3, L}}},
        // A closed pair before the first letter must not disturb an open Arabic bracket.
        {"closed pair before script is known", u"()(ab)", {{0, 6, L}}},
        {"cjk brackets pair", u"\u6f22\u300cabc\u300d\u6f22", {{0, 2, H}, {2, 5, L}, {5, 7, H}}},
    };
    for (const auto& c : cases) EXPECT_EQ(runsOf(c.text), c.runs) << c.name;
}

TEST(ScriptRun, HonoursRangeInsideText) {
    const std::u16string text = u"xx\u0633\u0644 abyy";
    EXPECT_EQ(runsOf(text, 2, 5), (std::vector<ScriptSpan>{{2, 5, A}, {5, 7, L}}));
    // A high surrogate at the range's last unit does not pair with the unit past the limit.
    const std::u16string pair = u"a\U00020000";
    EXPECT_EQ(runsOf(pair, 0, 2), (std::vector<ScriptSpan>{{0, 1, L}, {1, 2, Z}}));
}

TEST(ScriptRun, NextAfterEndKeepsLastRun) {
    const std::u16string text = u"abc";
    ScriptRun sr(text.data(), 0, 3);
    ASSERT_TRUE(sr.next());
    EXPECT_FALSE(sr.next());
    EXPECT_EQ(sr.getScriptStart(), 0);
    EXPECT_EQ(sr.getScriptEnd(), 3);
    EXPECT_EQ(sr.getScriptCode(), USCRIPT_LATIN);
}

TEST(ScriptRun, PairIndexTable) {
    EXPECT_EQ(ScriptRun::getPairIndex(0x28), 0);
    EXPECT_EQ(ScriptRun::getPairIndex(0x29), 1);
    EXPECT_EQ(ScriptRun::getPairIndex(0x3C), 2);
    EXPECT_EQ(ScriptRun::getPairIndex(0xBB), 9);
    EXPECT_EQ(ScriptRun::getPairIndex(0x301A), 32);
    EXPECT_EQ(ScriptRun::getPairIndex(0x301B), 33);
    for (UChar32 ch : {0x20, 0x41, 0x3012, 0x301C, 0x10000}) EXPECT_EQ(ScriptRun::getPairIndex(ch), -1) << ch;
}

TEST(ScriptRun, DeepNestingStaysInsideStack) {
    // 200 unclosed brackets overflow the stack; the oldest are forgotten, the newest still pair.
    std::u16string text = u"\u0633";
    text.append(200, u'(');
    text += u"abc)";
    const auto runs = runsOf(text);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0], (ScriptSpan{0, 201, A}));
    EXPECT_EQ(runs[1], (ScriptSpan{201, 204, L}));
    EXPECT_EQ(runs[2], (ScriptSpan{204, 205, A}));
}

TEST(ScriptRun, IsAnIcuObject) {
    ScriptRun sr;
    EXPECT_EQ(sr.getDynamicClassID(), ScriptRun::getStaticClassID());
}
