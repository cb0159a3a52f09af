#include "api/datestamp.h"

#include <gtest/gtest.h>

#include "api/exceptions.h"

using namespace qvt;

namespace {

TEST(DateStampTest, ReadTable) {
  struct Case {
    const char* text;
    bool ok, empty;
    int y, mo, d, h, mi, s, ms;
  } cases[] = {
      {"20240229", true, false, 2024, 2, 29, 0, 0, 0, 0},
      {"20230229", false, true, 0, 0, 0, 0, 0, 0, 0},
      {"19000229", false, true, 0, 0, 0, 0, 0, 0, 0},  // not a leap year
      {"20000229", true, false, 2000, 2, 29, 0, 0, 0, 0},
      {"20240101123045", true, false, 2024, 1, 1, 12, 30, 45, 0},
      {"202401011230451", true, false, 2024, 1, 1, 12, 30, 45, 100},
      {"20240101123045123", true, false, 2024, 1, 1, 12, 30, 45, 123},
      {"202401011230451239", true, false, 2024, 1, 1, 12, 30, 45, 123},  // 18th digit counts nothing
      {"18991230", true, true, 0, 0, 0, 0, 0, 0, 0},
      {"18991230000000", true, true, 0, 0, 0, 0, 0, 0, 0},
      {"18991230000000000", true, true, 0, 0, 0, 0, 0, 0, 0},
      {"202401011", false, true, 0, 0, 0, 0, 0, 0, 0},
      {"2024010112304", false, true, 0, 0, 0, 0, 0, 0, 0},
      {"2024010112304512345", false, true, 0, 0, 0, 0, 0, 0, 0},
      {"2024-101", false, true, 0, 0, 0, 0, 0, 0, 0},
      {"20241301", false, true, 0, 0, 0, 0, 0, 0, 0},
      {"20240100", false, true, 0, 0, 0, 0, 0, 0, 0},
      {"20240101240000", false, true, 0, 0, 0, 0, 0, 0, 0},
      {"20240101006000", false, true, 0, 0, 0, 0, 0, 0, 0},
      {"", false, true, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    for (int variant = 0; variant < 2; ++variant) {
      TDateStamp s;
      s.year = 7;
      const bool ok = variant == 0 ? ReadDateStampStd(c.text, s)
                                   : ReadDateStamp(icu::UnicodeString::fromUTF8(c.text), s);
      EXPECT_EQ(ok, c.ok) << c.text;
      EXPECT_EQ(s.empty, c.empty) << c.text;
      EXPECT_EQ(s.year, c.y) << c.text;
      EXPECT_EQ(s.month, c.mo) << c.text;
      EXPECT_EQ(s.day, c.d) << c.text;
      EXPECT_EQ(s.hour, c.h) << c.text;
      EXPECT_EQ(s.minute, c.mi) << c.text;
      EXPECT_EQ(s.second, c.s) << c.text;
      EXPECT_EQ(s.milliseconds, c.ms) << c.text;
    }
  }
}

TEST(DateStampTest, Write) {
  TDateStamp s;
  s.empty = false;
  s.year = 2024;
  s.month = 2;
  s.day = 1;
  s.hour = 8;
  s.minute = 5;
  s.second = 9;
  s.milliseconds = 7;
  EXPECT_EQ(WriteDateStamp(s), uwstring(u"20240201080509007"));
  s.milliseconds = 1000;
  EXPECT_TRUE(WriteDateStamp(s).IsEmpty());
  s.milliseconds = 0;
  s.day = 30;
  EXPECT_TRUE(WriteDateStamp(s).IsEmpty());
  s.day = 1;
  s.year = -1;
  EXPECT_TRUE(WriteDateStamp(s).IsEmpty());

  TDateStamp empty;
  ASSERT_TRUE(ReadDateStampStd("18991230", empty));
  EXPECT_TRUE(WriteDateStamp(empty).IsEmpty());

  EXPECT_EQ(FormatDateStampStd("20240229"), "20240229000000000");
  EXPECT_EQ(FormatDateStampStd("202402291"), "");
}

TEST(TokenizerTest, RunsOfDelimitersCountAsOne) {
  TUWStringTokenizer t(u"a;;b", u";");
  ASSERT_TRUE(t.HasMoreTokens());
  EXPECT_EQ(t.NextToken(), uwstring(u"a"));
  EXPECT_EQ(t.NextToken(), uwstring(u"b"));  // without HasMoreTokens in between
  EXPECT_FALSE(t.HasMoreTokens());
  try {
    t.NextToken();
    FAIL() << "expected parse_error";
  } catch (const parse_error& e) {
    EXPECT_STREQ(e.what(), "no more elements");
  }
}

TEST(TokenizerTest, DelimitersOnlyYieldNothing) {
  TStringTokenizer t(" ,, ", " ,");
  EXPECT_FALSE(t.HasMoreTokens());
  EXPECT_THROW(t.NextToken(), parse_error);
  TUWStringTokenizer e(u"", u",");
  EXPECT_FALSE(e.HasMoreTokens());
}

TEST(TokenizerTest, StdTokensAndSkip) {
  TStringTokenizer t("  12 0 obj\t\xE9x", " \t");
  EXPECT_EQ(t.SkipDelimiters(0), 2);
  EXPECT_EQ(t.SkipDelimiters(99), 13);
  std::vector<std::string> got;
  while (t.HasMoreTokens()) got.push_back(t.NextToken());
  EXPECT_EQ(got, (std::vector<std::string>{"12", "0", "obj", "\xE9x"}));

  TUWStringTokenizer u(u"M10,20L30 40", u", ML");
  std::vector<uwstring> parts;
  while (u.HasMoreTokens()) parts.push_back(u.NextToken());
  EXPECT_EQ(parts, (std::vector<uwstring>{u"10", u"20", u"30", u"40"}));
}

TEST(PowerOfTenTest, Range) {
  bool ok = false;
  EXPECT_EQ(PowerOfTen(0, ok), 1);
  EXPECT_TRUE(ok);
  EXPECT_EQ(PowerOfTen(18, ok), 1000000000000000000LL);
  EXPECT_TRUE(ok);
  EXPECT_EQ(PowerOfTen(19, ok), 1);
  EXPECT_FALSE(ok);
  EXPECT_EQ(PowerOfTen(-1, ok), 1);
  EXPECT_FALSE(ok);
}

}  // namespace
