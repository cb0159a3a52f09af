/*
 * Pins down the text helpers with tables of inputs and expected results: trimming, prefix and
 * suffix tests, comparisons and splitting records into fields. Several helpers have a UTF-16 and
 * an 8-bit form, and both are covered. The field splitters work as a loop in which the caller
 * keeps the position between calls and stops at the first false.
 */
#include "api/textutil.h"

#include <gtest/gtest.h>

using namespace qvt;

namespace {

// Passes the length along, because the buffer of a UnicodeString need not end in a zero.
std::u16string U16(const icu::UnicodeString& s) { return std::u16string(s.getBuffer(), s.length()); }

TEST(TrimTest, Table) {
  struct Case {
    std::u16string in, trim, quotes, single;
  } cases[] = {
      {u"", u"", u"", u""},
      {u"   ", u"", u"", u" "},
      {u"\u001F", u"\u001F", u"\u001F", u" "},  // the marker survives, but a kept edge unit below 0x20 becomes a blank
      {u"  abc  ", u"abc", u"abc", u" abc "},
      {u"abc", u"abc", u"abc", u"abc"},
      {u"\tabc\n", u"abc", u"abc", u" abc "},
      {u"'Times New Roman'", u"'Times New Roman'", u"Times New Roman", u"'Times New Roman'"},
      {u"\"Arial\" ", u"\"Arial\"", u"Arial", u"\"Arial\" "},
      {u"\u001Fx\u001F", u"\u001Fx\u001F", u"\u001Fx\u001F", u" x "},
      {u"\u00A0a", u"\u00A0a", u"\u00A0a", u"\u00A0a"},
  };
  // The three functions get the same input. Blanks and control characters at the edges go, but
  // U+001F and the no-break space are not trimmed; the third function leaves one blank where it
  // removed some.
  for (const auto& c : cases) {
    const icu::UnicodeString in(c.in.data(), static_cast<int32_t>(c.in.size()));
    EXPECT_EQ(U16(Trim(in)), c.trim);
    EXPECT_EQ(U16(TrimBlanksAndQuotes(in)), c.quotes);
    EXPECT_EQ(U16(TrimToSingleBlank(in)), c.single);
  }
}

TEST(TrimTest, StdKeepsHighBytesAndTheMarker) {
  // 0xA0 is negative where char is signed, so a plain "less than or equal to blank" test would
  // wrongly trim it.
  EXPECT_EQ(TrimStd("\xA0 x \t"), "\xA0 x");
  EXPECT_EQ(TrimStd("\x1F"), "\x1F");
  EXPECT_EQ(TrimStd(" \r\n"), "");
  // The length is given because the literal would otherwise end at its first zero byte.
  EXPECT_EQ(TrimStd(std::string("\0a\0", 3)), "a");
}

TEST(CompareTest, PrefixAndSuffix) {
  EXPECT_FALSE(StartsWith(u"abc", u"ABC", false));
  EXPECT_TRUE(StartsWith(u"abc", u"ABC", true));
  EXPECT_TRUE(StartsWith(u"abc", u"", false));
  // A suffix longer than the text must give false without looking before the start of the text.
  EXPECT_FALSE(EndsWith(u"a", u"ab", false));
  EXPECT_FALSE(EndsWith(u"a", u"ab", true));
  EXPECT_TRUE(EndsWith(u"50%", u"%", false));
  EXPECT_TRUE(EndsWith(u"file.TTF", u".ttf", true));
  EXPECT_TRUE(EndsWithNoCaseStd("font.AFM", ".afm"));
  EXPECT_FALSE(EndsWithNoCaseStd("m", ".afm"));
}

TEST(CompareTest, EqualsNoCaseAgainstAsciiNames) {
  struct Case {
    const char16_t* text;
    const char16_t* name;
    bool equal;
  } cases[] = {
      {u"field", u"FIELD", true},
      {u"FiElD", u"field", true},
      {u"FIELDS", u"FIELD", false},
      {u"FIEL", u"FIELD", false},
      {u"", u"", true},
      {u"", u"A", false},
      {u"@", u"`", false},        // differ only in bit 0x20 but are no letters
      {u"[", u"{", false},
      {u"USED_HEIGHT", u"used_height", true},
      {u"STRAẞE", u"strasse", true},  // full folding once the text leaves ASCII
      {u"straße", u"STRASSE", true},
      {u"café", u"CAFE", false},
  };
  // A failure prints the index of the case, worked out from its address in the array, as the
  // UTF-16 texts do not print readably.
  for (const auto& c : cases)
    EXPECT_EQ(EqualsNoCase(icu::UnicodeString(c.text), c.name), c.equal)
        << "case " << (&c - cases);
}

TEST(CompareTest, ByteOrders) {
  struct Case {
    std::string a, b;
    int exact, noCase;
  } cases[] = {
      {"\xE4x", "a", -1, 1},  // signed vs unsigned view of a high byte
      {"abc", "ABCD", 1, -1},
      {"abc", "abc", 0, 0},
      {"abc", "ABC", 1, 0},
      {"", "", 0, 0},
      {"", "a", -1, -1},
      {"b", "a", 1, 1},
  };
  // Results are exactly -1, 0 or 1. The exact order takes 0xE4 as -28, below "a" (97), while the
  // other takes it as 228, above it. For "abc" and "ABCD" the exact order is decided at the first
  // letter, but without case the shorter text comes first.
  for (const auto& c : cases) {
    EXPECT_EQ(CompareStd(c.a, c.b), c.exact) << c.a << " " << c.b;
    EXPECT_EQ(CompareNoCaseStd(c.a, c.b), c.noCase) << c.a << " " << c.b;
  }
}

TEST(NextFieldTest, SplitsTabSeparatedFields) {
  const icu::UnicodeString text(u"a\t\tb");
  int pos = 0;
  uwstring f;
  std::vector<std::u16string> got;
  while (NextField(text, pos, f, u"", u"\t", u"")) got.push_back(U16(f));
  EXPECT_EQ(got, (std::vector<std::u16string>{u"a", u"", u"b"}));
  // The position stops at the text length, and the call that returns false also empties the field.
  EXPECT_EQ(pos, 4);
  EXPECT_TRUE(f.IsEmpty());
}

TEST(NextFieldTest, SeparatorAtTheEndAddsNoEmptyField) {
  int pos = 0;
  std::string f;
  std::vector<std::string> got;
  while (NextFieldStd("x;y;", pos, f, "", ";", "")) got.push_back(f);
  // The empty field between two separators is kept in the test above, but nothing is added after
  // the last separator here.
  EXPECT_EQ(got, (std::vector<std::string>{"x", "y"}));
}

TEST(NextFieldTest, QuotesAndBlanks) {
  int pos = 0;
  std::string f;
  const std::string rec = "  'a;b'c;\"d\";'open";
  ASSERT_TRUE(NextFieldStd(rec, pos, f, " ", ";", "'\""));
  // The leading blanks are skipped, the separator inside the quotes counts as text, and the "c"
  // after the closing quote joins the same field.
  EXPECT_EQ(f, "a;bc");
  ASSERT_TRUE(NextFieldStd(rec, pos, f, " ", ";", "'\""));
  EXPECT_EQ(f, "d");
  ASSERT_TRUE(NextFieldStd(rec, pos, f, " ", ";", "'\""));
  EXPECT_EQ(f, "open");  // an unclosed quote runs to the end
  EXPECT_EQ(pos, static_cast<int>(rec.size()));
  EXPECT_FALSE(NextFieldStd(rec, pos, f, " ", ";", "'\""));

  int p2 = 0;
  // A record made only of skipped characters has no field at all, not an empty one.
  EXPECT_FALSE(NextFieldStd("   ", p2, f, " ", ";", ""));
}

}  // namespace
