/*
 * Checks argument lookup, input text loading, output targets and a few small records against
 * expected values. Most cases run from tables, so a new case is usually one more row. The file
 * cases work on real files in a temporary folder that each test creates for itself, and they
 * compare the bytes found on disk. Text passes through U and S, so the expectations can be written
 * as UTF-8 literals.
 */
#include "api/attributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace qvt;
namespace fs = std::filesystem;

namespace {

uwstring U(const std::string& utf8) { return uwstring(icu::UnicodeString::fromUTF8(utf8)); }
std::string S(const uwstring& s) { return s.ToUTF8(); }

// Gives a test a folder of its own and deletes it with its contents at the end of the scope, also
// when an ASSERT leaves the test early.
class TempDir {
public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qvt-attr-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, which is why the template is a writable
    // string.
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string Path(const std::string& rel) const { return path_ + "/" + rel; }

private:
  std::string path_;
};

// Reads in binary mode so that bytes compare unchanged; a file that cannot be opened yields an
// empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Names match without regard to case and values come back trimmed. "12px" as a number gives 0 and
// not 12, while found stays true because the name exists.
TEST(ArgStringListTest, Lookups) {
  TUWArgStringList list;
  list.Add(U("WIDTH"), U(" 12 "));
  list.Add(U("HEIGHT"), U("12px"));
  list.Add(U("NAME"), U("\t a b \n"));
  list.Sort();  // as the layout front end hands them over
  const struct {
    const char* name;
    bool found;
    const char* value;
    int32_t number;
  } cases[] = {
      {"width", true, "12", 12}, {"HEIGHT", true, "12px", 0}, {"Name", true, "a b", 0}, {"DEPTH", false, "", 0},
  };
  for (const auto& c : cases) {
    // Starts with the opposite of the expected result, so the check passes only if the call really
    // sets the flag.
    bool found = !c.found;
    EXPECT_EQ(S(list.GetValue(U(c.name), found)), c.value) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
    found = !c.found;
    EXPECT_EQ(list.GetIntValue(U(c.name), found), c.number) << c.name;
    EXPECT_EQ(found, c.found) << c.name;
  }
  EXPECT_EQ(S(list.GetValueAt(0)), "12px");  // HEIGHT sorts first
  // One past the end and -1 both give empty text.
  EXPECT_EQ(S(list.GetValueAt(list.Count())), "");
  EXPECT_EQ(S(list.GetValueAt(-1)), "");

  // The assigned copy must answer lookups by itself, still ignoring case.
  TUWArgStringList copy;
  copy = list;
  bool found = false;
  EXPECT_EQ(S(copy.GetValue(U("name"), found)), "a b");
}

TEST(InputTextTest, TextAndFiles) {
  TempDir t;
  // The first three bytes are the UTF-8 byte order mark, which must not show up in the text.
  std::ofstream(t.Path("in.xml"), std::ios::binary) << "\xEF\xBB\xBF<a>\xC3\xA4</a>";
  std::ofstream(t.Path("ansi.txt"), std::ios::binary) << "\xE4";

  TInputText input;
  EXPECT_EQ(S(input.GetText()), "");  // no kind yet
  input.Set(TInputText::kText, U("<x/>"));
  EXPECT_EQ(S(input.GetText()), "<x/>");

  // The SERVER: prefix and blanks around the name are accepted. CLIENT: and DB: give empty text
  // although the CLIENT: row names a file that exists.
  const struct {
    std::string name;
    const char* text;
  } cases[] = {
      {t.Path("in.xml"), "<a>ä</a>"},
      {"  SERVER:" + t.Path("in.xml") + "  ", "<a>ä</a>"},
      {t.Path("ansi.txt"), "ä"},  // no mark, no declaration: CP1252
      {"CLIENT:" + t.Path("in.xml"), ""},
      {"DB:" + t.Path("in.xml"), ""},
      {t.Path("missing.xml"), ""},
      {"in.xml", ""},  // relative names have no folder to be resolved in
      {"", ""},
  };
  for (const auto& c : cases) {
    input.Set(TInputText::kFile, U(c.name));
    // Set must clear the flag left by the previous row, or the next file would not be read.
    EXPECT_FALSE(input.loaded);
    EXPECT_EQ(S(input.GetText()), c.text) << c.name;
    // A failed read counts as loaded too, so the missing file is expected to set the flag like any
    // other.
    EXPECT_TRUE(input.loaded) << c.name;
  }

  // Read once: later calls keep the first result even when the file changes.
  input.Set(TInputText::kFile, U(t.Path("ansi.txt")));
  EXPECT_EQ(S(input.GetText()), "ä");
  // The temporary stream closes at the end of the statement, so the new content is on disk before
  // the next call.
  std::ofstream(t.Path("ansi.txt"), std::ios::binary) << "changed";
  EXPECT_EQ(S(input.GetText()), "ä");
}

TEST(OutputTargetTest, Buffer) {
  const std::string bytes = "%PDF-1.4";
  char buffer[16];
  // The filler shows any byte written beyond the eight of the text.
  std::memset(buffer, '#', sizeof buffer);
  TOutputTarget target;
  target.SetBuffer(buffer, bytes.size());
  EXPECT_TRUE(target.Write(bytes));
  EXPECT_EQ(std::string(buffer, bytes.size()), bytes);
  EXPECT_EQ(buffer[bytes.size()], '#');  // no terminator added

  std::memset(buffer, '#', sizeof buffer);
  // One byte too small: the write must fail as a whole and leave even the first seven bytes alone.
  target.SetBuffer(buffer, bytes.size() - 1);
  EXPECT_FALSE(target.Write(bytes));
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));

  // A null buffer of size 0 still accepts an empty write, but not a single byte.
  target.SetBuffer(nullptr, 0);
  EXPECT_TRUE(target.Write(""));
  EXPECT_FALSE(target.Write("x"));
}

TEST(OutputTargetTest, StringAndFile) {
  TOutputTarget target;
  EXPECT_FALSE(target.Write("x"));  // no target
  target.SetString();
  EXPECT_TRUE(target.Write("one"));
  EXPECT_TRUE(target.Write("two"));
  EXPECT_EQ(target.output, "two");
  // Mode 0 replaced "one" with "two"; mode 1 appends, hence "twothree".
  target.outputMode = 1;
  EXPECT_TRUE(target.Write("three"));
  EXPECT_EQ(target.output, "twothree");

  TempDir t;
  TOutputTarget file;
  file.SetFile(U("  " + t.Path("out.pdf") + "  "));
  EXPECT_EQ(S(file.fileName), t.Path("out.pdf"));
  ASSERT_TRUE(file.Write("first"));
  ASSERT_TRUE(file.Write("second"));
  EXPECT_EQ(Slurp(t.Path("out.pdf")), "second");  // replaced
  file.outputMode = 1;
  ASSERT_TRUE(file.Write("+more"));
  EXPECT_EQ(Slurp(t.Path("out.pdf")), "second+more");

  file.outputMode = 0;
  // The prefix is recognised in lower case as well.
  file.SetFile(U("server:" + t.Path("s.pdf")));
  EXPECT_TRUE(file.Write("s"));
  EXPECT_EQ(Slurp(t.Path("s.pdf")), "s");
  for (const std::string& name : {"CLIENT:" + t.Path("c.pdf"), std::string("DB:x"), std::string(""),
                                  t.Path("no/folder/x.pdf"), std::string("relative.pdf")}) {
    // Each of these names must make the write fail, including the path whose folders do not exist,
    // so missing folders are not created.
    file.SetFile(U(name));
    EXPECT_FALSE(file.Write("x")) << name;
  }
  // The prefix must not simply be dropped and the rest used as a local path.
  EXPECT_FALSE(fs::exists(t.Path("c.pdf")));
}

// An absolute output name is the file written, whatever it holds; a name that differs from
// an existing file only in letter case makes a file of its own.
TEST(OutputTargetTest, AbsoluteNamesAreWrittenAsGiven) {
  TempDir t;
  // Set so that a name expanded by mistake would produce a visible, different file.
  setenv("QV_OUT_TEST", "expanded", 1);
  std::ofstream(t.Path("guests.pdf")) << "old";
  const char* names[] = {"Guests.pdf", "Budget $QV_OUT_TEST.pdf", "Budget %QV_OUT_TEST%.pdf",
                         "Smith\\Jones.pdf", "trailing.pdf  ", "'quoted.pdf'"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TOutputTarget file;
    // These names start at the root, so the trailing blanks of "trailing.pdf  " belong to the file
    // name. In the StringAndFile test the name begins with blanks and is trimmed at both ends.
    file.SetFile(U(t.Path(name)));
    // Each file holds its own name, so two names landing in one file would be noticed.
    ASSERT_TRUE(file.Write(name));
    EXPECT_EQ(Slurp(t.Path(name)), name);
  }
  EXPECT_EQ(Slurp(t.Path("guests.pdf")), "old");
  EXPECT_FALSE(fs::exists(t.Path("Budget expanded.pdf")));
  // A backslash is an ordinary character here and must not split the name into a folder and a
  // file.
  EXPECT_FALSE(fs::exists(t.Path("Smith")));
  unsetenv("QV_OUT_TEST");
}

TEST(RecordsTest, SmallRecords) {
  TBorderColors colors{"#FF0000", "#FF0000", "#FF0000", "#FF0000"};
  EXPECT_TRUE(colors.AllSidesEqual());
  TBorderColors other = colors;
  // The sides are compared as text, so the same colour in lower case counts as different.
  other.bottom = "#ff0000";
  EXPECT_FALSE(other.AllSidesEqual());

  TAreaFrame frame{2, 8, 3, 10, 20, "blue"};
  TAreaFrame copy = frame;
  EXPECT_EQ(copy.hatchLineSpacing, 20);
  EXPECT_EQ(copy.hatchLineColor, "blue");
  // The copy was checked before this, so the reset cannot hide a wrong copy.
  frame.Reset();
  EXPECT_EQ(frame.fillStyle + frame.verticalFill + frame.horizontalFill + frame.hatchLineWidth + frame.hatchLineSpacing, 0);
  EXPECT_TRUE(frame.hatchLineColor.empty());

  TAreaInfo info;
  // A fresh record starts at a scale of 100, not 0.
  EXPECT_EQ(info.scale, 100);
  EXPECT_EQ(info.flag, 0);
  EXPECT_TRUE(info.imageName.isEmpty() && info.partition.isEmpty() && info.language.isEmpty() && info.resolution.isEmpty());

  TImageInfoEntry entry(U("LOGO"), U("de"), U("/img/logo.png"));
  EXPECT_EQ(S(entry.firstKey), "LOGO");
  EXPECT_EQ(S(entry.path), "/img/logo.png");
}

TEST(RecordsTest, XmlWhitespace) {
  for (char16_t c : {u'\t', u'\n', u'\r', u' '}) EXPECT_TRUE(IsXmlWhitespace(c)) << int(c);
  // Vertical tab, form feed, no-break space and line separator count as blanks elsewhere, but XML
  // allows only the four characters above.
  for (char16_t c : {u'\v', u'\f', char16_t(0xA0), char16_t(0x2028), u'a', char16_t(0)}) EXPECT_FALSE(IsXmlWhitespace(c)) << int(c);
}

}  // namespace
