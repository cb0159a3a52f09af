/*
 * Checks TProperties by feeding it short texts through string streams and small files in a
 * temporary folder, then reading keys back. The cases fix the line syntax, lookup without regard
 * to case, the fallback to a parent set, and which inputs make Parse or Load report failure.
 * ParseText and Value carry the syntax cases, while the file and stream cases call Load and Parse
 * directly.
 */
#include "api/properties.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

using namespace qvt;
namespace fs = std::filesystem;

namespace {

TProperties ParseText(const std::string& text) {
  TProperties p;
  std::istringstream in(text);
  EXPECT_TRUE(p.Parse(in));
  return p;
}

// The default text is one that no case expects, so a key that was lost does not look like a key
// with an empty value, such as "onlykey".
std::string Value(const TProperties& p, const std::string& key) {
  bool found = false;
  std::string v = p.Get(key, "<absent>", found);
  return v;
}

TEST(PropertiesTest, LineForms) {
  const struct {
    const char* text;
    const char* key;
    const char* value;
  } cases[] = {
      {"key1 = value one", "key1", "value one"},
      {"key2:value", "key2", "value"},
      {"key3 value", "key3", "value"},
      {"key4==x", "key4", "=x"},
      {"key5 : = y", "key5", "= y"},
      {"key\\:x=1", "key:x", "1"},
      {"key\\ with\\ blanks = v", "key with blanks", "v"},
      {"trail = v  ", "trail", "v  "},
      {"   indented=1", "indented", "1"},
      {"crlf=1\r\n", "crlf", "1"},
      {"esc=a\\tb\\nc\\rd\\fe\\u0041\\q\\\\", "esc", "a\tb\nc\rd\fe\\u0041q\\"},
      {"two=v\\\\", "two", "v\\"},
      {"onlykey", "onlykey", ""},
      {"a\\\n   b", "ab", ""},
      {"c=1\\\n# comment inside\n\n  2\\\n  3", "c", "123"},
  };
  // The count shows that a line did not split into extra entries. In the last case the comment and
  // the empty line inside the continuation are skipped and the indentation is dropped, so 1, 2 and
  // 3 join to "123".
  for (const auto& c : cases) {
    TProperties p = ParseText(c.text);
    EXPECT_EQ(p.Count(), 1) << c.text;
    EXPECT_EQ(Value(p, c.key), c.value) << c.text;
  }
}

TEST(PropertiesTest, CommentsCaseAndReplacement) {
  TProperties p = ParseText(
      "# note\n"
      "! note\n"
      "   # indented note\n"
      "\n"
      "FONT=first\n"
      "font=second\n"
      "last=never stored\\");
  // FONT and font share one entry, and the later value wins. The entry whose line ends in a
  // backslash at the end of the input is dropped.
  EXPECT_EQ(p.Count(), 1);
  EXPECT_EQ(p.GetProperty("Font"), "second");
  EXPECT_EQ(p.GetProperty("last"), "");
  EXPECT_EQ(p.GetProperty("missing"), "");
}

TEST(PropertiesTest, ParentAnswersMissingKeys) {
  TProperties parent = ParseText("shared=from parent\nown=parent");
  TProperties child = ParseText("own=child");
  // The child holds a plain pointer, so the parent must outlive it; declaring the parent first
  // ensures that here.
  child.parent = &parent;
  EXPECT_EQ(child.GetProperty("OWN"), "child");
  EXPECT_EQ(child.GetProperty("shared"), "from parent");
  EXPECT_EQ(child.GetProperty("none"), "");
}

TEST(PropertiesTest, LoadFromFiles) {
  std::string tmpl = (fs::temp_directory_path() / "qvt-props-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs the writable buffer of tmpl.
  const std::string dir = ::mkdtemp(tmpl.data());
  // The temporary stream closes at the end of the statement, so the content is on disk before Load
  // reads it.
  std::ofstream(dir + "/cjkfonts.properties") << "STSong-Light=Adobe-GB1\nMSung-Light=Adobe-CNS1\n";
  std::ofstream(dir + "/empty.properties");

  TProperties p;
  ASSERT_TRUE(p.Load(dir + "/cjkfonts.properties"));
  EXPECT_EQ(p.GetProperty("stsong-light"), "Adobe-GB1");
  EXPECT_EQ(p.Count(), 2);

  TProperties other;  // a name written in another case still finds the file
  ASSERT_TRUE(other.Load(dir + "/CJKFonts.PROPERTIES"));
  EXPECT_EQ(other.GetProperty("MSung-Light"), "Adobe-CNS1");

  TProperties none;
  // A missing file counts as success with no entries, the same as an empty one.
  EXPECT_TRUE(none.Load(dir + "/missing.properties"));
  EXPECT_EQ(none.Count(), 0);
  EXPECT_TRUE(none.Load(dir + "/empty.properties"));
  EXPECT_EQ(none.Count(), 0);
  EXPECT_FALSE(none.Load(dir));  // a folder cannot be read
  fs::remove_all(dir);
}

TEST(PropertiesTest, FailedStream) {
  std::istringstream in("a=1");
  // The text is still unread, but a stream already in a failed state must give false and leave no
  // entries.
  in.setstate(std::ios::failbit);
  TProperties p;
  EXPECT_FALSE(p.Parse(in));
  EXPECT_EQ(p.Count(), 0);
}

}  // namespace
