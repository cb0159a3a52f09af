#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "api/hashtable.h"
#include "api/linebreak.h"
#include "api/qvtypeset.h"
#include "api/uwstring.h"

using namespace qvt;

namespace {

// Puts the library locale back to en_GB after a test that changes it.
struct LocaleGuard {
    ~LocaleGuard() { lyt_setlocale("en_GB"); }
};

std::string Breaks(const char16_t* text, int len, int uflag, int* result = nullptr) {
    std::string map(static_cast<size_t>(len > 0 ? len : 0), '?');
    const int r = lyt_findlinebreakex(text, len, uflag, map.data());
    if (result) *result = r;
    return map;
}

}  // namespace

TEST(LineBreaks, FlagsPerUnit) {
    const struct {
        const char16_t* text;
        bool icu;
        const char* flags;
    } cases[] = {
        {u"a b", true, "X X"},  // the opportunity between the last two units counts
        {u"a b", false, "X X"},
        {u"hello world", true, "XXXXX XXXXX"},
        {u"ab cd", false, "XX XX"},
        {u"ab ", false, "XX "},  // blank mode marks a final blank
        {u"ab ", true, "XXX"},   // rules mode never marks the last unit
        {u"\U0001D400 x", true, "XX X"},  // a surrogate pair: two flags, the high one X
    };
    for (const auto& c : cases) {
        std::string flags;
        const uwstring text(c.text);
        EXPECT_EQ(FindLineBreaks(c.icu, text, flags), text.length()) << text.ToUTF8();
        EXPECT_EQ(flags, c.flags) << text.ToUTF8() << (c.icu ? " icu" : " blanks");
    }
    std::string flags = "stale";
    EXPECT_EQ(FindLineBreaks(true, uwstring(), flags), 0);
    EXPECT_EQ(flags, "");
}

TEST(LineBreakExports, MapLengthAndNullArguments) {
    int result = 0;
    EXPECT_EQ(Breaks(u"ab cd", 5, 0, &result), "XX XX");
    EXPECT_EQ(result, 5);
    EXPECT_EQ(Breaks(u"hello world", 11, 1, &result), "XXXXX XXXXX");

    char untouched[4] = {'?', '?', '?', '?'};
    EXPECT_EQ(lyt_findlinebreak(u"a b", -1, untouched), 3);  // negative length: NUL-ended, nothing written
    EXPECT_EQ(std::string(untouched, 4), "????");
    EXPECT_EQ(lyt_findlinebreak(u"a b", 3, nullptr), 3);      // a null map is not written
    EXPECT_EQ(lyt_findlinebreak(u"", 0, untouched), 0);
    // Only the first len units are broken.
    EXPECT_EQ(Breaks(u"ab cd ef", 5, 1), "XX XX");
}

TEST(RegexExports, WholeTextMatchAndBadHandles) {
    const uintn_t plain = icu_regex_create(u"a.c", 0);
    const uintn_t folded = icu_regex_create(u"a.c", 2);
    ASSERT_NE(plain, 0u);
    ASSERT_NE(folded, 0u);
    EXPECT_EQ(icu_regex_match(plain, u"abc"), 1);
    EXPECT_EQ(icu_regex_match(plain, u"xabc"), 0);
    EXPECT_EQ(icu_regex_match(plain, u"ABC"), 0);
    EXPECT_EQ(icu_regex_match(folded, u"ABC"), 1);
    EXPECT_EQ(icu_regex_match(0, u"abc"), 0);
    EXPECT_EQ(icu_regex_create(u"a(b", 0), 0u);  // invalid pattern: no handle
    icu_regex_close(plain);
    EXPECT_EQ(icu_regex_match(plain, u"abc"), 0);  // closed
    icu_regex_close(plain);                        // twice, and unknown ids: nothing happens
    icu_regex_close(0x7777);
    icu_translit_close(folded);  // one close for both kinds
    EXPECT_EQ(icu_regex_match(folded, u"ABC"), 0);
}

TEST(TranslitExports, LatinAsciiAndCapacity) {
    const uintn_t t = icu_translit_create(u"Latin-ASCII", nullptr);
    ASSERT_NE(t, 0u);
    uwchar_t out[200];
    EXPECT_EQ(icu_translit_exec(t, u"Müller Žižek Øre", 0, out, 200), 0);
    EXPECT_EQ(uwstring(out), uwstring(u"Muller Zizek Ore"));

    uwchar_t small[6] = {u'#', u'#', u'#', u'#', u'#', u'#'};
    EXPECT_EQ(icu_translit_exec(t, u"Ærø", 0, small, 4), 4);  // "AEro": 4 units need 5
    EXPECT_EQ(small[0], u'#');
    EXPECT_EQ(icu_translit_exec(t, u"Ærø", 0, small, 5), 0);
    EXPECT_EQ(uwstring(small), uwstring(u"AEro"));
    icu_translit_close(t);

    EXPECT_EQ(icu_translit_exec(0, u"x", 0, out, 200), -1);
    EXPECT_EQ(icu_translit_create(u"No-Such-Transliterator", nullptr), 0u);

    const uintn_t rules = icu_translit_create(u"swap", u"a > b; b > a;");
    ASSERT_NE(rules, 0u);
    EXPECT_EQ(icu_translit_exec(rules, u"abba", 0, out, 200), 0);
    EXPECT_EQ(uwstring(out), uwstring(u"baab"));
    icu_translit_close(rules);
}

// ICU's own command-line tool gives the same plain letters as the export.
TEST(TranslitExports, AgreesWithUconv) {
    const std::string input = "M\u00fcller \u017di\u017eek \u00d8re \u00c6r\u00f8 \u0141\u00f3d\u017a \u00df";
    const std::string path = ::testing::TempDir() + "translit_input.txt";
    {
        std::ofstream out(path, std::ios::binary);
        out << input;
    }
    FILE* pipe = ::popen(("uconv -f utf-8 -t utf-8 -x Latin-ASCII '" + path + "' 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string expected;
    char buffer[256];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) expected.append(buffer, n);
    if (::pclose(pipe) != 0) GTEST_SKIP() << "uconv (icu-devtools) is not installed: " << expected;

    const uintn_t t = icu_translit_create(u"Latin-ASCII", nullptr);
    ASSERT_NE(t, 0u);
    uwstring text = uwstring::fromUTF8(input);
    uwchar_t out[200];
    ASSERT_EQ(icu_translit_exec(t, text.getTerminatedBuffer(), 0, out, 200), 0);
    icu_translit_close(t);
    EXPECT_EQ(uwstring(out).ToUTF8(), expected);
    EXPECT_EQ(expected, "Muller Zizek Ore AEro Lodz ss");
}

TEST(LocaleExport, BogusAndNullFallBackToBritishEnglish) {
    LocaleGuard guard;
    EXPECT_EQ(lyt_setlocale("de_DE"), 0);
    EXPECT_EQ(std::string(GetCurrentLocale()->getName()), "de_DE");
    EXPECT_EQ(lyt_setlocale(nullptr), -1);
    EXPECT_EQ(std::string(GetCurrentLocale()->getName()), "en_GB");
    EXPECT_EQ(lyt_setlocale("de_DE"), 0);
    EXPECT_EQ(lyt_setlocale("en__POSIX@x="), -1);
    EXPECT_EQ(std::string(GetCurrentLocale()->getName()), "en_GB");
}

TEST(LocaleExport, NoCaseKeysSurviveATurkishLocale) {
    LocaleGuard guard;
    TUWHashMap<int> map(16);
    map.Put(uwstring(u"Arial"), 1);
    map.Put(uwstring(u"italic"), 2);
    ASSERT_EQ(lyt_setlocale("tr"), 0);
    EXPECT_EQ(map.Get(uwstring(u"ARIAL"), 0), 1);
    EXPECT_EQ(map.Get(uwstring(u"Italic"), 0), 2);
    map.Put(uwstring(u"insert"), 3);
    ASSERT_EQ(lyt_setlocale("en_GB"), 0);
    EXPECT_EQ(map.Get(uwstring(u"INSERT"), 0), 3);
}
