#include "fonts/glyphnames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>

using namespace qvt;

namespace {

// Debian's copy of the Adobe Glyph List 2.0, which keeps every 1.2 name with its first value.
std::map<std::string, int> LoadReference() {
  // The script sits beside this file: found through the source tree the test run names,
  // as a compiler cache may have given this file a relative path.
  const char* source = std::getenv("QV_SOURCE_DIR");
  const std::filesystem::path here =
      source ? std::filesystem::path(source) / "engine/fonts/tests" : std::filesystem::path(__FILE__).parent_path();
  const std::string script = (here / "glyphlist_reference.py").string();
  const std::string cmd = "/usr/bin/python3 '" + script + "'";
  std::map<std::string, int> ref;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return ref;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
  pclose(pipe);
  std::istringstream in(out);
  std::string name, hex;
  while (in >> name >> hex) ref[name] = std::stoi(hex, nullptr, 16);
  return ref;
}

TEST(GlyphNamesTest, SourceTableAgreesWithTheReferenceList) {
  const auto ref = LoadReference();
  ASSERT_GT(ref.size(), 4000u) << "python3-reportlab reference not available";
  // The second values of the doubly mapped names, which the 2.0 list gave other names.
  const std::set<std::pair<std::string, int>> secondary = {
      {"Delta", 0x0394},    {"Omega", 0x03A9},    {"Scedilla", 0xF6C1},       {"Tcommaaccent", 0x021A},
      {"fraction", 0x2215}, {"macron", 0x02C9},   {"mu", 0x03BC},             {"periodcentered", 0x2219},
      {"scedilla", 0xF6C2}, {"space", 0x00A0},    {"tcommaaccent", 0x021B},
  };
  for (const TGlyphNamePair& p : GlyphListSource()) {
    if (secondary.count({p.name, p.unicode})) continue;
    if (std::strcmp(p.name, "hyphensoft") == 0) {
      EXPECT_EQ(p.unicode, 0x00AD);
      EXPECT_EQ(ref.at("softhyphen"), 0x00AD);
      continue;
    }
    auto it = ref.find(p.name);
    ASSERT_NE(it, ref.end()) << p.name;
    EXPECT_EQ(p.unicode, it->second) << p.name;
  }
}

TEST(GlyphNamesTest, SourceTableShape) {
  auto src = GlyphListSource();
  ASSERT_EQ(src.size(), 1051u);
  std::map<std::string, int> namesSeen;
  std::set<int> values;
  // "hyphensoft" keeps the place of the list's second "hyphen".
  auto sortName = [](const char* name) { return std::strcmp(name, "hyphensoft") == 0 ? "hyphen" : name; };
  for (size_t i = 0; i < src.size(); ++i) {
    ++namesSeen[src[i].name];
    EXPECT_TRUE(values.insert(src[i].unicode).second) << "value twice: " << src[i].unicode;
    if (i > 0) {
      EXPECT_LE(std::strcmp(sortName(src[i - 1].name), sortName(src[i].name)), 0) << src[i].name;
    }
  }
  std::set<std::string> doubled;
  for (const auto& [name, n] : namesSeen)
    if (n > 1) doubled.insert(name);
  EXPECT_EQ(doubled, (std::set<std::string>{"Delta", "Omega", "Scedilla", "Tcommaaccent", "fraction", "macron", "mu",
                                            "periodcentered", "scedilla", "space", "tcommaaccent"}));
}

TEST(GlyphNamesTest, Lookups) {
  const struct {
    int32_t unicode;
    const char* name;
  } cases[] = {
      {0x0041, "A"},     {0x20AC, "Euro"},       {0x2206, "Delta"},    {0x0394, "Delta"},
      {0x00A0, "space"}, {0x0020, "space"},      {0x00AD, "hyphensoft"}, {0x002D, "hyphen"},
      {0xF6BE, "dotlessj"}, {0xF8E7, "arrowhorizex"}, {0x0410, "afii10017"}, {0xFB01, "fi"},
      {0x4E00, nullptr}, {0x10000, nullptr},     {0x1F600, nullptr},   {-1, nullptr},
      {0, nullptr},
  };
  for (const auto& c : cases) {
    const char* got = GetGlyphName(c.unicode);
    if (!c.name) {
      EXPECT_EQ(got, nullptr) << std::hex << c.unicode;
    } else {
      EXPECT_STREQ(got, c.name) << std::hex << c.unicode;
    }
  }
}

TEST(GlyphNamesTest, EveryPairIsReachable) {
  for (const TGlyphNamePair& p : GlyphListSource()) EXPECT_STREQ(GetGlyphName(p.unicode), p.name);
}

}  // namespace
