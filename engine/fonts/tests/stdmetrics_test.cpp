/*
 * Checks the built-in width and vertical metric tables of the standard PDF fonts, which are
 * indexed by font number and character code. Reference widths come from a Python script read
 * through a pipe; ExceptionAt says which cells must hold the table's own value instead, and the
 * first test joins the two over all 256 codes. The other tests compare against literal numbers, so
 * they still work when the script cannot deliver. They share one font order: 0 to 3 Helvetica, 4
 * to 7 Times, 8 to 11 Courier, 12 Symbol, 13 ZapfDingbats.
 */
#include "fonts/stdmetrics.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace qvt;

namespace {

// The order matters: the enumerators index the per-family arrays in ExceptionAt and Row::byFamily.
enum Family { kHelvetica, kTimes, kCourier, kSymbol, kDingbats };

Family FamilyOf(int font) {
  if (font < 4) return kHelvetica;
  if (font < 8) return kTimes;
  if (font < 12) return kCourier;
  return font == 12 ? kSymbol : kDingbats;
}

// The outside reference: Adobe's core-font widths as shipped by Debian's python3-reportlab.
std::map<std::string, std::vector<int>> LoadReference() {
  // The script sits beside this file: found through the source tree the test run names,
  // as a compiler cache may have given this file a relative path.
  const char* source = std::getenv("QV_SOURCE_DIR");
  const std::filesystem::path here =
      source ? std::filesystem::path(source) / "engine/fonts/tests" : std::filesystem::path(__FILE__).parent_path();
  const std::string script = (here / "stdmetrics_reference.py").string();
  const std::string cmd = "/usr/bin/python3 '" + script + "'";
  std::map<std::string, std::vector<int>> rows;
  FILE* pipe = popen(cmd.c_str(), "r");
  // An empty map makes the caller's check for 14 fonts fail with its message, so nothing is
  // compared against missing data.
  if (!pipe) return rows;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream in(line);
    std::string name;
    in >> name;
    // Widths are stored by position, so the n-th number of a line is the width of code n. Reading
    // stops at the first token that is not an integer.
    std::vector<int> widths;
    int w;
    while (in >> w) widths.push_back(w);
    rows[name] = widths;
  }
  return rows;
}

// The table's own values where it departs from the published metrics; -1 means "no
// exception here" (the reference applies).
int ExceptionAt(int font, int code) {
  // Steps run from the general ranges to single codes. Code 0 has a width in each family, while 1
  // to 31 are zero in all of them.
  const Family f = FamilyOf(font);
  const bool symbolic = f == kSymbol || f == kDingbats;
  if (code == 0) return std::array{278, 250, 600, 250, 250}[f];
  if (code >= 1 && code <= 31) return 0;
  if (symbolic && ((code >= 127 && code <= 160) || code == 240 || code == 255)) return 0;
  // The arrays for 127 to 157 have three entries, for the text families. Symbol and ZapfDingbats
  // would index past their end, but the test above has already returned 0 for them. Code 176 lies
  // outside that range and so checks symbolic itself.
  switch (code) {
    case 127: case 129: case 141: case 143: case 144: case 157:
      return std::array{350, 350, 600}[f];
    case 128:
      return std::array{558, 500, 600}[f];
    case 176:
      return symbolic ? -1 : std::array{333, 333, 600}[f];
    default:
      return -1;
  }
}

TEST(StdMetricsTest, AllWidthsMatchThePublishedMetricsOutsideTheExceptions) {
  auto reference = LoadReference();
  ASSERT_EQ(reference.size(), 14u) << "python3-reportlab reference not available";
  for (int font = 0; font < kStdFontCount; ++font) {
    SCOPED_TRACE(StdFontNames[font]);
    auto it = reference.find(StdFontNames[font]);
    ASSERT_NE(it, reference.end());
    ASSERT_EQ(it->second.size(), 256u);
    for (int code = 0; code < 256; ++code) {
      // For example, font 0 at code 128 expects 558 from ExceptionAt, while at code 65 it returns
      // -1 and the reference width is used.
      int expected = ExceptionAt(font, code);
      if (expected < 0) {
        expected = it->second[code];
        // Outside the exception rows every code of every font has a glyph.
        EXPECT_GE(expected, 0) << "code " << code;
      }
      EXPECT_EQ(StdFontWidths[font][code], expected) << "code " << code;
    }
  }
}

// Repeats the exceptions as plain numbers without calling ExceptionAt, so a wrong edit there does
// not go unnoticed.
TEST(StdMetricsTest, ExceptionRowsOneByOne) {
  struct Row {
    int code;
    std::array<int, 5> byFamily;  // Helvetica, Times, Courier, Symbol, ZapfDingbats
  };
  const Row rows[] = {
      {0, {278, 250, 600, 250, 250}},   {127, {350, 350, 600, 0, 0}}, {129, {350, 350, 600, 0, 0}},
      {141, {350, 350, 600, 0, 0}},     {143, {350, 350, 600, 0, 0}}, {144, {350, 350, 600, 0, 0}},
      {157, {350, 350, 600, 0, 0}},     {128, {558, 500, 600, 0, 0}}, {176, {333, 333, 600, 400, 788}},
  };
  for (int font = 0; font < kStdFontCount; ++font) {
    for (const Row& r : rows)
      EXPECT_EQ(StdFontWidths[font][r.code], r.byFamily[FamilyOf(font)]) << StdFontNames[font] << " code " << r.code;
    for (int code = 1; code <= 31; ++code) EXPECT_EQ(StdFontWidths[font][code], 0) << StdFontNames[font];
    EXPECT_NE(StdFontWidths[font][0], 0);
  }
  for (int font : {12, 13})
    for (int code : {130, 150, 160, 240, 255}) EXPECT_EQ(StdFontWidths[font][code], 0) << StdFontNames[font] << " " << code;
}

TEST(StdMetricsTest, TellingRows) {
  // Column i of each row below belongs to codes[i]: font 0 at code 65 is the third column, 667.
  // Courier has no row because the next test covers all its codes.
  const int codes[] = {32, 39, 65, 96, 97, 109, 149, 150, 151, 233};
  const std::map<int, std::array<int, 10>> rows = {
      {0, {278, 191, 667, 333, 556, 833, 350, 556, 1000, 556}},
      {1, {278, 238, 722, 333, 556, 889, 350, 556, 1000, 556}},
      {4, {250, 180, 722, 333, 444, 778, 350, 500, 1000, 444}},
      {5, {250, 278, 722, 333, 500, 833, 350, 500, 1000, 444}},
      {6, {250, 214, 611, 333, 500, 722, 350, 500, 889, 444}},
      {7, {250, 278, 667, 333, 500, 778, 350, 500, 1000, 444}},
      {12, {250, 439, 722, 500, 631, 576, 0, 0, 0, 384}},
      {13, {278, 790, 692, 815, 789, 873, 0, 0, 0, 836}},
  };
  for (const auto& [font, widths] : rows)
    for (size_t i = 0; i < widths.size(); ++i)
      EXPECT_EQ(StdFontWidths[font][codes[i]], widths[i]) << StdFontNames[font] << " code " << codes[i];
}

TEST(StdMetricsTest, SlantedFacesShareTheUprightWidthsWherePublished) {
  for (int code = 0; code < 256; ++code) {
    EXPECT_EQ(StdFontWidths[2][code], StdFontWidths[0][code]) << code;
    EXPECT_EQ(StdFontWidths[3][code], StdFontWidths[1][code]) << code;
    for (int font = 8; font < 12; ++font) EXPECT_EQ(StdFontWidths[font][code], (code >= 1 && code <= 31) ? 0 : 600);
  }
  EXPECT_NE(StdFontWidths[6][65], StdFontWidths[4][65]);  // Times-Italic has widths of its own
}

// Each row holds ascender, cap height and descender in font order; descenders are negative because
// they lie below the baseline. The last two rows, Symbol and ZapfDingbats, carry the same numbers
// as Helvetica.
TEST(StdMetricsTest, VerticalMetrics) {
  const int expected[kStdFontCount][3] = {
      {718, 718, -207}, {718, 718, -207}, {718, 718, -207}, {718, 718, -207}, {683, 662, -217},
      {676, 676, -205}, {683, 653, -205}, {699, 669, -205}, {629, 562, -157}, {626, 562, -142},
      {629, 562, -157}, {626, 562, -142}, {718, 718, -207}, {718, 718, -207},
  };
  for (int font = 0; font < kStdFontCount; ++font) {
    EXPECT_EQ(StdFontAscender[font], expected[font][0]) << StdFontNames[font];
    EXPECT_EQ(StdFontCapHeight[font], expected[font][1]) << StdFontNames[font];
    EXPECT_EQ(StdFontDescender[font], expected[font][2]) << StdFontNames[font];
  }
}

}  // namespace
