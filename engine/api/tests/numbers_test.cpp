#include "api/numbers.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>

using namespace qvt;

namespace {

icu::UnicodeString U(const char* s) { return icu::UnicodeString::fromUTF8(s); }

TEST(FormatTest, Integers) {
  EXPECT_EQ(IntToStr(0), "0");
  EXPECT_EQ(IntToStr(-42), "-42");
  EXPECT_EQ(IntToStr(INT_MAX), "2147483647");
  EXPECT_EQ(IntToStr(INT_MIN), "-2147483648");
  EXPECT_EQ(IntToUWStr(-7), uwstring(u"-7"));
  EXPECT_EQ(IntToHex4(0x00A9), "00A9");
  EXPECT_EQ(IntToHex4(0xFFFF), "FFFF");
  EXPECT_EQ(ByteToHex2(0x1F3), "F3");
  EXPECT_EQ(ByteToHex2(0x0A), "0A");
}

TEST(FormatTest, FixedToStrTable) {
  struct Case {
    int32_t v;
    int d;
    const char* out;
  } cases[] = {
      {1234, 3, "1.234"}, {5, 3, "0.005"},    {-5, 3, "-0.005"},  {0, 3, "0.000"},
      {1234, 0, "1234."}, {1000, 3, "1.000"}, {595276, 3, "595.276"}, {500, 3, "0.500"},
      {-1500, 3, "-1.500"}, {400, 2, "4.00"}, {123, 3, "0.123"},  {INT_MIN, 2, "-21474836.48"},
  };
  for (const auto& c : cases) EXPECT_EQ(FixedToStr(c.v, c.d), c.out) << c.v << "," << c.d;
  EXPECT_EQ(HundredthsToUWStr(5), uwstring(u"0.05"));
  EXPECT_EQ(HundredthsToUWStr(-1234), uwstring(u"-12.34"));
}

TEST(FormatTest, ShortestExactNumbersTable) {
  struct Case {
    int32_t v;
    int d;
    const char* out;
  } cases[] = {
      {1234, 3, "1.234"}, {5, 3, ".005"},   {-5, 3, "-.005"},   {0, 3, "0"},
      {1234, 0, "1234"},  {1000, 3, "1"},   {595276, 3, "595.276"}, {500, 3, ".5"},
      {-1500, 3, "-1.5"}, {400, 2, "4"},    {120, 3, ".12"},    {INT_MIN, 2, "-21474836.48"},
      {-2000, 3, "-2"},   {10010, 3, "10.01"}, {INT_MAX, 9, "2.147483647"}, {-7, 9, "-.000000007"},
      {7, 12, ".000000000007"}, {INT_MIN, 0, "-2147483648"},
  };
  for (const auto& c : cases) {
    std::string out = "x";
    AppendShortFixed(out, c.v, c.d);
    EXPECT_EQ(out, std::string("x") + c.out) << c.v << "," << c.d;
    // The same text as the fixed form trimmed.
    EXPECT_EQ(ShortNumberText(FixedToStr(c.v, c.d)), c.out) << c.v << "," << c.d;
  }
  EXPECT_EQ(ShortNumberText("9.000000"), "9");
  EXPECT_EQ(ShortNumberText("-0.000"), "0");
  EXPECT_EQ(ShortNumberText("12"), "12");
}

TEST(FormatTest, DoublesMatchPrintfInTheCLocale) {
  for (double v : {0.5, -0.5, 0.0, 1e15, 123.4567891, -1e-7, 1e300}) {
    char expected[512];
    std::snprintf(expected, sizeof expected, "%lf", v);
    EXPECT_EQ(DoubleToStr(v), expected) << v;
  }
  EXPECT_EQ(DoubleToStr(0.5), "0.500000");
  EXPECT_EQ(DoubleToUWStr(2.25), uwstring(u"2.250000"));
}

TEST(FormatTest, Rotation) {
  EXPECT_EQ(RotationMatrixStr(90), "0.000 1.000 -1.000 0.000 ");
  EXPECT_EQ(RotationMatrixStr(30), "0.866 0.499 -0.499 0.866 ");
  EXPECT_EQ(RotationMatrixStr(0), "1.000 0.000 0.000 1.000 ");
  double x = 0, y = 0;
  RotatePoint(90, 1, 0, x, y);
  EXPECT_NEAR(x, 0, 1e-9);
  EXPECT_NEAR(y, 1, 1e-9);
}

TEST(IntParseTest, StrToIntTable) {
  struct Case {
    const char* text;
    int32_t value;
    int err;
  } cases[] = {
      {" -12 ", -12, -1},  {"--5", 5, -1},     {"5 6", 0, 2},   {"", 0, -1},
      {"   ", 0, -1},      {"+-", 0, -1},      {"12a", 0, 2},   {"a", 0, 0},
      {"+ 5", 0, 1},       {"2147483647", INT_MAX, -1},         {"-2147483648", INT_MIN, -1},
      {"2147483648", 0, 9},  // beyond 32 bits: the digit that overflows is the error
  };
  for (const auto& c : cases) {
    int err = 99;
    EXPECT_EQ(StrToInt(U(c.text), err), c.value) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
    err = 99;
    EXPECT_EQ(StrToIntStd(c.text, err), c.value) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
}

TEST(IntParseTest, HexOrDecTable) {
  constexpr int32_t kDef = -777;
  struct Case {
    const char* text;
    int32_t def;  // result of StrToIntDef with kDef; HexOrDecToIntStd gives -1 where this is kDef
  } cases[] = {
      {"$1A", 26},     {"x1a", 26},   {"X1A", 26},     {"-$10", -16},   {"0x10", kDef}, {"   ", 0},
      {"", kDef},      {"12a", kDef}, {"$", 0},        {" 42 ", 42},    {"+-7", -7},    {"+x1", kDef},
      {"$FFFFFFFF", -1}, {"$1FFFFFFFF", kDef}, {"$ 1", kDef}, {"12 3", kDef}, {"--", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StrToIntDef(U(c.text), kDef), c.def) << c.text;
    EXPECT_EQ(HexOrDecToIntStd(c.text), c.def == kDef ? -1 : c.def) << c.text;
  }
}

TEST(DecimalParseTest, Table) {
  struct Case {
    const char* text;
    int64_t mantissa;
    int places, err;
  } cases[] = {
      {"1.25e2", 125, 0, -1},
      {"-,5", -5, 1, -1},
      {"1.5.3", 0, 0, 3},
      {"9999999999999999999", 0, 0, 18},
      {"1234567890123456789012345", 0, 0, 19},
      {"0.99999999999999999999", 1000000000000000000LL, 18, -1},
      {"0.1234567890123456789", 1234567890123456789LL, 19, -1},
      {"", 0, 0, -1},
      {"+", 0, 0, -1},
      {"  .  ", 0, 0, 3},
      {" 12.50 ", 1250, 2, -1},
      {"1e-3", 1, 3, -1},
      {"2.5E+1", 25, 0, -1},
      {"1x", 0, 0, 1},
      {"1 2", 0, 0, 2},
      {"1e", 1, 0, -1},
      {"e5", 0, 0, 0},
      {"0.99999999999999999999 ", 1000000000000000000LL, 18, -1},  // blanks after a long fraction
      {"1e99999999999999999999", 1, -1000000, -1},                     // the exponent saturates
      {"1.e5", 0, 0, 2},                                                // a point needs a digit after it
      {"1. ", 0, 0, 2},
      {"12 ", 12, 0, -1},
      {"0.99999999999999999999e1", 1000000000000000000LL, 17, -1},     // exponent after a long fraction
      {"0.99999999999999999999x", 0, 0, 22},
  };
  for (const auto& c : cases) {
    int places = -99, err = -99;
    EXPECT_EQ(ParseDecimal(U(c.text), places, err), c.mantissa) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
    if (c.err < 0) {
      EXPECT_EQ(places, c.places) << c.text;
    }
    places = err = -99;
    EXPECT_EQ(ParseDecimalStd(c.text, places, err), c.mantissa) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
}

TEST(DecimalParseTest, StrToFloat) {
  EXPECT_DOUBLE_EQ(StrToFloat(u"2.5"), 2.5);
  EXPECT_DOUBLE_EQ(StrToFloat(u"-0,125"), -0.125);
  EXPECT_DOUBLE_EQ(StrToFloat(u"3e2"), 300.0);
  EXPECT_EQ(StrToFloat(u"abc"), 0.0);
  // Beyond 18 places the value still comes out right rather than as 0.
  EXPECT_DOUBLE_EQ(StrToFloat(u"1e20"), 1e20);
  EXPECT_DOUBLE_EQ(StrToFloat(u"0.1234567890123456789"), 0.1234567890123456789);
  EXPECT_EQ(StrToFloat(u"1e999"), 0.0);  // no double holds it
  EXPECT_EQ(StrToFloat(u"1e-999"), 0.0);
}

TEST(DecimalParseTest, EmbeddedNumbers) {
  struct Case {
    const char* text;
    int start;
    double value;
    int endPos, err;
  } cases[] = {
      {"10,20", 0, 10, 2, -1},
      {"10,20", 3, 20, 5, -1},
      {"M 1.5.5", 1, 1.5, 5, -1},
      {"1.5.5", 3, 0.5, 5, -1},
      {"-3e2L", 0, -300, 4, -1},
      {"2 3", 0, 2, 1, -1},
      {"x", 0, 0, 0, 0},
      {"-x", 0, 0, 0, 1},
      {"1ex", 0, 0, 0, 2},
      {"+", 0, 0, 0, 1},   // a lone sign reads nothing: stopped at the end
      {"M .", 1, 0, 1, 3},
      {"5", 1, 0, 1, -1},  // at the end: nothing read, no error
      {"5", 7, 0, 7, -1},
  };
  for (const auto& c : cases) {
    int pos = c.start, err = -99;
    EXPECT_DOUBLE_EQ(StrToFloatAt(U(c.text), pos, err), c.value) << c.text << "@" << c.start;
    EXPECT_EQ(pos, c.endPos) << c.text << "@" << c.start;
    EXPECT_EQ(err, c.err) << c.text << "@" << c.start;
  }
}

TEST(DecimalParseTest, StrToFloatEx) {
  struct Case {
    const char* text;
    const char16_t* seps;
    double value;
    int err;
  } cases[] = {
      {"1,5", u",.", 1.5, -1}, {"1,5", u".", 0, 1},     {".", u",.", 0, 0},     {"", u".", 0, 0},
      {" -2.25 ", u".", -2.25, -1}, {"1.", u".", 0, 2}, {"1.2.3", u".", 0, 3},  {"   ", u".", 0, 0},
      {".5", u".", 0.5, -1},   {"3 x", u".", 0, 2},
  };
  for (const auto& c : cases) {
    double v = 99;
    int err = -99;
    EXPECT_DOUBLE_EQ(StrToFloatEx(U(c.text), v, err, c.seps), c.value) << c.text;
    EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
  double v = 0;
  int err = 0;
  StrToFloatEx(u"-", v, err, u".");
  EXPECT_TRUE(std::signbit(v));
  EXPECT_EQ(err, 0);
}

TEST(SmallHelpersTest, LittleEndianAndArrays) {
  const std::string bytes("\x01\x02\x03\x04\x05", 5);
  int pos = 0;
  EXPECT_EQ(ReadUInt16LE(bytes, pos), 0x0201);
  EXPECT_EQ(pos, 2);
  pos = 0;
  EXPECT_EQ(ReadUInt32LE(bytes, pos), 0x04030201u);
  EXPECT_EQ(ReadUInt16LE(bytes, pos), 0x0005);  // the missing byte reads as 0
  EXPECT_EQ(pos, 6);

  int32_t ints[] = {1, 2, 3};
  ReverseInts(ints, 3);
  EXPECT_EQ(ints[0], 3);
  EXPECT_EQ(ints[2], 1);
  float floats[] = {1.5f, 2.5f};
  ReverseFloats(floats, 2);
  EXPECT_EQ(floats[0], 2.5f);

  int32_t* box = StaticBBox(-10, -20, 300, 400);
  EXPECT_EQ(box[0], -10);
  EXPECT_EQ(box[3], 400);
  EXPECT_EQ(StaticBBox(1, 2, 3, 4), box);
  EXPECT_EQ(box[0], 1);
}

}  // namespace
