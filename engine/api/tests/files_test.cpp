/*
 * Checks the path helpers, the folder searches and the file calls of api/files.h by what they
 * return and by what they leave on disk. Literals go in through U and come back through S, so
 * comparisons are made on UTF-8 text. Tests that touch files work inside a TempDir of their own.
 * The search folders and the list of file errors outlive a single call, so tests that set the INI
 * path empty it again, and an error is checked before another file call can change it.
 */
#include "api/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace qvt;
namespace fs = std::filesystem;

namespace {

uwstring U(const char* utf8) { return uwstring(icu::UnicodeString::fromUTF8(utf8)); }
std::string S(const uwstring& s) { return s.ToUTF8(); }

// Owns one fresh directory for the life of a test. The destructor also runs when a failed ASSERT
// leaves the test early.
class TempDir {
public:
  TempDir() {
    // mkdtemp overwrites the six X characters in place, so the template has to be a writable
    // string.
    std::string tmpl = (fs::temp_directory_path() / "qvt-files-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    // Owner rights are added back first, because a directory without them cannot be emptied. The
    // error_code overloads report failure through ec, where the plain ones would throw from a
    // destructor.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  std::string Path(const std::string& rel = "") const { return rel.empty() ? path_ : path_ + "/" + rel; }
  std::string Write(const std::string& rel, const std::string& bytes) const {
    fs::create_directories(fs::path(Path(rel)).parent_path());
    // The unnamed stream closes at the end of this statement, so the bytes have reached the file
    // before its path is returned.
    std::ofstream(Path(rel), std::ios::binary) << bytes;
    return Path(rel);
  }

private:
  std::string path_;
};

// A file that cannot be opened yields an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// --- paths ----------------------------------------------------------------------------------

TEST(PathTest, CombinePath) {
  // Both parts are trimmed and unquoted, backslashes turn into slashes, and one slash joins them.
  // An empty folder adds no slash, while an empty name leaves the folder with a trailing one.
  // Quotes return around the whole result, as double quotes, when a quoted part held a blank:
  // /data and 'my file.txt' give "/data/my file.txt".
  const struct {
    const char* folder;
    const char* name;
    const char* expected;
  } cases[] = {
      {"/data", "/fonts/a.ttf", "/data/fonts/a.ttf"},
      {"\\data\\", "fonts\\a.ttf", "/data/fonts/a.ttf"},  // written on Windows
      {"", "a.ttf", "a.ttf"},
      {"/data", "", "/data/"},
      {"/data/", "/", "/data/"},
      {"\"/my data\"", "a.ttf", "\"/my data/a.ttf\""},
      {"/data", "'my file.txt'", "\"/data/my file.txt\""},
      {"", "\"my file.txt\"", "\"my file.txt\""},
      {"\"/nodata\"", "x", "/nodata/x"},  // quotes without a blank are not given back
      {"  /data  ", "  x  ", "/data/x"},
      {"/data", "../x", "/data/../x"},  // CombinePath itself keeps ".."; the searches refuse it
  };
  for (const auto& c : cases) EXPECT_EQ(S(CombinePath(U(c.folder), U(c.name))), c.expected) << c.folder << " + " << c.name;
}

TEST(PathTest, UnquoteAndNormalize) {
  // The result says whether the removed quotes were needed, that is, whether the text inside holds
  // a blank: "a b" gives true, "abc" gives false. Nested pairs are peeled off together with the
  // blanks between them. A lone quote or a mismatched pair stays in the text and gives false.
  const struct {
    const char* in;
    const char* out;
    bool result;
  } cases[] = {
      {"\"", "\"", false},
      {"\"abc\"", "abc", false},
      {"\"a b\"", "a b", true},
      {"' \"a b\" '", "a b", true},
      {"'a b\"", "'a b\"", false},
      {"  x  ", "x", false},
      {"", "", false},
  };
  for (const auto& c : cases) {
    uwstring t = U(c.in);
    EXPECT_EQ(Unquote(t), c.result) << c.in;
    EXPECT_EQ(S(t), c.out) << c.in;
  }
  uwstring p = U(" \"C:\\my dir\\x.xml\" ");
  // With true the quotes survive because the path holds a blank. The second call gets that quoted
  // result and drops them.
  NormalizePath(p, true);
  EXPECT_EQ(S(p), "\"C:/my dir/x.xml\"");
  NormalizePath(p, false);
  EXPECT_EQ(S(p), "C:/my dir/x.xml");
}

TEST(PathTest, IsAbsolutePath) {
  // Only a leading slash or backslash counts, after quotes are removed. A drive letter does not
  // make a path absolute here.
  const struct {
    const char* path;
    bool absolute;
  } cases[] = {
      {"/etc/x", true}, {"\\share\\x", true}, {"\"/my dir/x\"", true}, {"c:\\x", false},
      {"C:", false},    {"rel/x", false},     {"", false},             {"./x", false},
  };
  for (const auto& c : cases) {
    uwstring p = U(c.path);
    EXPECT_EQ(IsAbsolutePath(p), c.absolute) << c.path;
  }
  uwstring p = U("\\a\\b");
  IsAbsolutePath(p);
  EXPECT_EQ(S(p), "/a/b");  // normalised in place
}

// The last separator splits folder from name, and the folder keeps its trailing slash. The
// extension starts at the last dot of the name alone, so the dot in /a.b/README is not taken for
// one.
TEST(PathTest, ExtractParts) {
  EXPECT_EQ(S(ExtractFilePath(U("a\\b\\c.xml"))), "a/b/");
  EXPECT_EQ(S(ExtractFilePath(U("c.xml"))), "");
  EXPECT_EQ(S(ExtractFileName(U("/a/b/c.xml"))), "c.xml");
  EXPECT_EQ(S(ExtractFileName(U("/a/b/"))), "");
  EXPECT_EQ(S(ExtractFileName(U("c.xml"))), "c.xml");
  EXPECT_EQ(S(ExtractFileBaseName(U("/a/archive.tar.gz"))), "archive.tar");
  EXPECT_EQ(S(ExtractFileBaseName(U("/a.b/README"))), "README");
  EXPECT_EQ(S(ExtractFileExt(U("archive.tar.gz"))), ".gz");
  EXPECT_EQ(S(ExtractFileExt(U("/a.b/README"))), "");
  // The new extension may come with or without its dot, and an empty one removes the old extension
  // together with its dot.
  EXPECT_EQ(S(ChangeFileExt(U("a\\b.xml"), U("pdf"))), "a/b.pdf");
  EXPECT_EQ(S(ChangeFileExt(U("a/b.xml"), U(".pdf"))), "a/b.pdf");
  EXPECT_EQ(S(ChangeFileExt(U("a/b.xml"), U(""))), "a/b");
  EXPECT_EQ(S(ChangeFileExt(U("b.xml"), U("pdf"))), "b.pdf");
}

TEST(PathTest, SplitLocationPrefix) {
  // Kind 1 covers both SERVER: and no prefix, 2 is client: and 3 is db:. Letter case and leading
  // blanks do not matter, but the prefix must start the text, so xyDB:x stays whole. A leading @
  // is carried over to the rest: @Client:x gives 2 and @x.
  const struct {
    const char* in;
    int32_t kind;
    const char* rest;
  } cases[] = {
      {" client:report.xml", 2, "report.xml"}, {"report.xml", 1, "report.xml"},  {"SERVER:/a/b", 1, "/a/b"},
      {"db:key", 3, "key"},                    {"@Client:x", 2, "@x"},           {"xyDB:x", 1, "xyDB:x"},
  };
  for (const auto& c : cases) {
    uwstring rest;
    EXPECT_EQ(SplitLocationPrefix(U(c.in), rest), c.kind) << c.in;
    EXPECT_EQ(S(rest), c.rest) << c.in;
  }
}

TEST(SearchPathTest, LastNonEmptyEntryWinsWithoutExistenceCheck) {
  // The list splits at semicolons into /a, a blank, /b and an empty tail. Blank entries are passed
  // over, which leaves /b as the last usable one.
  SetIniPath(U("/a; ;/b;"));
  SetFramePath(U("/frames"));
  EXPECT_EQ(S(FindFileInSearchPath(U("INI"), U("x.ini"))), "/b/x.ini");
  EXPECT_EQ(S(FindFileInSearchPath(U("ini"), U("sub\\x.ini"))), "/b/sub/x.ini");
  EXPECT_EQ(S(FindFileInSearchPath(U("Frame"), U("f.xml"))), "/frames/f.xml");
  // No folder is set for data, so a relative name gives an empty result, while an absolute name
  // needs no folder and comes back as it is.
  EXPECT_EQ(S(FindFileInSearchPath(U("data"), U("f.xml"))), "");
  EXPECT_EQ(S(FindFileInSearchPath(U("data"), U("/abs/f.xml"))), "/abs/f.xml");
  EXPECT_EQ(S(FindFileInSearchPath(U("INI"), U("\"/abs dir/f.xml\""))), "/abs dir/f.xml");
  // The language is cut at the underscore and becomes a folder in front of the name: de_CH gives
  // /b/de/x.ini. An empty language adds nothing.
  EXPECT_EQ(S(FindFileInSearchPathForLanguage(U("INI"), U("x.ini"), U("de_CH"))), "/b/de/x.ini");
  EXPECT_EQ(S(FindFileInSearchPathForLanguage(U("INI"), U("x.ini"), U(""))), "/b/x.ini");
  SetIniPath(U(""));
  EXPECT_EQ(S(FindFileInSearchPath(U("INI"), U("x.ini"))), "");
}

TEST(SearchPathTest, RelativeNamesMayNotLeaveTheirFolder) {
  SetIniPath(U("/ini"));
  EXPECT_EQ(S(FindFileInSearchPath(U("INI"), U("../etc/passwd"))), "");
  // What counts is whether the name climbs above its start. This one goes down one level and up
  // two, so it is refused; a/../x.ini returns to the start and is accepted with its spelling kept.
  EXPECT_EQ(S(FindFileInSearchPath(U("INI"), U("a\\..\\..\\x"))), "");
  EXPECT_EQ(S(FindFileInSearchPath(U("INI"), U("a/../x.ini"))), "/ini/a/../x.ini");
  SetIniPath(U(""));
}

TEST(SearchPathTest, EnvironmentVariablesInNames) {
  ::setenv("QVTFILESTEST", "/from/env", 1);
  // The variable is replaced before the name is judged, so the result is absolute and no INI
  // folder is put in front.
  EXPECT_EQ(S(FindFileInSearchPath(U("INI"), U("$QVTFILESTEST/x.ini"))), "/from/env/x.ini");
  EXPECT_EQ(S(FindFileInSearchPath(U("INI"), U("%QVTFILESTEST%/x.ini"))), "/from/env/x.ini");
  ::unsetenv("QVTFILESTEST");
}

TEST(SearchPathTest, MakeSystemFilePath) {
  // An empty kind falls back to the frame folder and EXE maps to bin. The results are relative
  // paths.
  EXPECT_EQ(S(MakeSystemFilePath(U(""), U("a.xml"), U(""))), "frame/a.xml");
  EXPECT_EQ(S(MakeSystemFilePath(U("EXE"), U("a.dll"), U(""))), "bin/a.dll");
  EXPECT_EQ(S(MakeSystemFilePath(U("fonts"), U("a.ttf"), U("fr_FR"))), "fonts/fr/a.ttf");
}

TEST(SearchPathTest, FindFileInPathList) {
  TempDir t;
  t.Write("a/x.ppd", "first");
  t.Write("b/x.ppd", "second");
  t.Write("b/only.ppd", "b");
  t.Write("C/Mixed/Report.XML", "mixed");
  fs::create_directories(t.Path("a/dir.ppd"));
  // Entries may be separated by commas, as here, or by semicolons, as in the last search below.
  const uwstring list = U((t.Path("a") + "," + t.Path("b")).c_str());
  // Here the first folder holding the file wins, whereas the INI setting uses its last entry.
  EXPECT_EQ(S(FindFileInPathList(list, U("x.ppd"))), t.Path("a/x.ppd"));
  EXPECT_EQ(S(FindFileInPathList(list, U("only.ppd"))), t.Path("b/only.ppd"));
  EXPECT_EQ(S(FindFileInPathList(list, U("dir.ppd"))), "");  // a folder is no hit
  EXPECT_EQ(S(FindFileInPathList(list, U("../b/only.ppd"))), "");
  // A stale value shows that a failed search empties the output.
  uwstring found = U("stale");
  EXPECT_FALSE(FindFileInPathListEx(list, U("none.ppd"), found));
  EXPECT_EQ(S(found), "");
  // A name written on Windows in another letter case finds the file as it is on disk.
  EXPECT_TRUE(FindFileInPathListEx(U((t.Path("c") + ";" + t.Path("a")).c_str()), U("mixed\\report.xml"), found));
  // List entries are matched without regard to case as well: c leads to the folder C.
  EXPECT_EQ(S(found), t.Path("C/Mixed/Report.XML"));
}

// --- files -----------------------------------------------------------------------------------

TEST(FileTest, ReadTextFileByMarkOrDefault) {
  TempDir t;
  // A byte order mark decides first, then the encoding in an XML declaration, which beats the
  // caller's CP1252. With neither and no encoding given, CP1252 is used. Sizes are explicit
  // because the UTF-16 bytes contain zeros, and split literals keep a following letter from being
  // read as part of the hex escape.
  const struct {
    const char* bytes;
    size_t size;
    const char* encodingIn;
    const char* text;
    const char* encodingOut;
  } cases[] = {
      {"\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e", 10, "", "Grüße", "UTF-8"},
      {"\xE4\x80", 2, "", "ä€", "CP1252"},
      {"\xFF\xFE" "A\0\xE4\0", 6, "", "Aä", "UTF-16LE"},
      {"<?xml version='1.0' encoding=\"ISO-8859-1\"?><a>\xA4</a>", 50, "CP1252", "¤", "ISO-8859-1"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = t.Write("t" + std::to_string(n++), std::string(c.bytes, c.size));
    // Goes in as the caller's encoding and comes back as the one actually used.
    uwstring enc = U(c.encodingIn);
    uwstring text;
    ASSERT_TRUE(ReadTextFile(U(path.c_str()), enc, text)) << c.text;
    // A search rather than a comparison, since the XML case returns its declaration along with the
    // text.
    EXPECT_NE(S(text).find(c.text), std::string::npos) << S(text);
    EXPECT_EQ(S(enc), c.encodingOut);
  }
  uwstring enc;
  // A failed read leaves the output text alone, unlike the path list search, which clears it.
  uwstring text = U("untouched");
  EXPECT_FALSE(ReadTextFile(U(t.Path("missing").c_str()), enc, text));
  EXPECT_EQ(S(text), "untouched");
  EXPECT_EQ(GetLastFileErrorCode(), ENOENT);
  EXPECT_FALSE(GetLastFileErrorText().isEmpty());
}

TEST(FileTest, WriteAppendAndReadBack) {
  TempDir t;
  const uwstring path = U(t.Path("out/ä b.bin").c_str());
  // Writing does not create folders; the last check in this test gets ENOENT for that reason.
  fs::create_directories(t.Path("out"));
  // The explicit length keeps the zero byte, and the line ending shows that nothing is translated.
  const std::string bytes("a\0b\r\n", 5);
  ASSERT_TRUE(WriteStringToFile(path, bytes, false));
  ASSERT_TRUE(WriteStringToFile(path, "tail", true));
  std::string back;
  ASSERT_TRUE(ReadFileToString(path, back));
  EXPECT_EQ(back, bytes + "tail");
  ASSERT_TRUE(WriteStringToFile(path, "new", false));  // replaces
  EXPECT_EQ(Slurp(t.Path("out/ä b.bin")), "new");
  EXPECT_FALSE(WriteStringToFile(U(t.Path("no/such/folder/x").c_str()), "x", false));
  EXPECT_EQ(GetLastFileErrorCode(), ENOENT);
}

TEST(FileTest, OpenModes) {
  TempDir t;
  const std::string existing = t.Write("e.txt", "data");
  TFileHandle h = kInvalidFileHandle;
  // Starts as true so that the later check for false proves the call sets it.
  bool ro = true;

  // Mode 0 does not create a missing file, and a failed open leaves the handle invalid.
  EXPECT_FALSE(OpenFile(U(t.Path("missing").c_str()), 0, h, ro));
  EXPECT_EQ(h, kInvalidFileHandle);
  EXPECT_EQ(GetLastFileErrorCode(), ENOENT);

  ASSERT_TRUE(OpenFile(U(t.Path("created").c_str()), 2, h, ro));  // created when missing
  CloseFile(h);
  EXPECT_TRUE(fs::exists(t.Path("created")));

  ::chmod(existing.c_str(), 0444);
  // Mode 1 still opens a write-protected file and reports that through ro. After the chmod to 0644
  // the same call gives false.
  ASSERT_TRUE(OpenFile(U(existing.c_str()), 1, h, ro));
  EXPECT_TRUE(ro);
  CloseFile(h);
  ::chmod(existing.c_str(), 0644);
  ASSERT_TRUE(OpenFile(U(existing.c_str()), 1, h, ro));
  EXPECT_FALSE(ro);
  std::string bytes;
  EXPECT_TRUE(ReadHandleToString(h, bytes));
  EXPECT_EQ(bytes, "data");
  CloseFile(h);
  // CloseFile resets the caller's handle.
  EXPECT_EQ(h, kInvalidFileHandle);

  EXPECT_FALSE(OpenFile(U(existing.c_str()), 7, h, ro));
  EXPECT_EQ(GetLastFileErrorCode(), EINVAL);
  // A folder is refused with the library's own code and text instead of an errno value.
  EXPECT_FALSE(OpenFile(U(t.Path().c_str()), 0, h, ro));
  EXPECT_EQ(GetLastFileErrorCode(), kFileErrorCode);
  EXPECT_EQ(S(GetLastFileErrorText()), "wrong type for operation");
}

TEST(FileTest, CaseInsensitiveFallbackWhenOpening) {
  TempDir t;
  t.Write("Fonts/Arial.TTF", "font");
  t.Write("case/a.txt", "lower");
  t.Write("case/A.txt", "upper");
  std::string bytes;
  // The fallback for reading covers folder names as well as the file name.
  ASSERT_TRUE(ReadFileToString(U(t.Path("fonts\\arial.ttf").c_str()), bytes));
  EXPECT_EQ(bytes, "font");
  // The exact spelling wins when it exists.
  ASSERT_TRUE(ReadFileToString(U(t.Path("case/a.txt").c_str()), bytes));
  EXPECT_EQ(bytes, "lower");
  ASSERT_TRUE(ReadFileToString(U(t.Path("case/A.txt").c_str()), bytes));
  EXPECT_EQ(bytes, "upper");
  // Writes open exactly the name given: a file whose name differs only in case is left
  // alone, and a folder spelt in another case is not used either.
  for (int mode : {2, 3, 4}) {
    SCOPED_TRACE(mode);
    const std::string name = "case/a-" + std::to_string(mode) + ".txt";
    t.Write(name, "kept");
    TFileHandle h = kInvalidFileHandle;
    bool ro = false;
    std::string upper = name;
    // Index 5 is the first letter after "case/", so case/a-2.txt becomes case/A-2.txt.
    upper[5] = 'A';
    ASSERT_TRUE(OpenFile(U(t.Path(upper).c_str()), mode, h, ro));
    CloseFile(h);
    EXPECT_EQ(Slurp(t.Path(name)), "kept");
    EXPECT_TRUE(fs::exists(t.Path(upper)));
    EXPECT_FALSE(OpenFile(U(t.Path("CASE/new.txt").c_str()), mode, h, ro));
  }
  // Fails because the folder is spelt Fonts on disk. With that spelling the next call creates a
  // second file beside Arial.TTF.
  EXPECT_FALSE(WriteStringToFile(U(t.Path("fonts/arial.ttf").c_str()), "", false));
  ASSERT_TRUE(WriteStringToFile(U(t.Path("Fonts/arial.ttf").c_str()), "new", false));
  EXPECT_EQ(Slurp(t.Path("Fonts/Arial.TTF")), "font");
  EXPECT_EQ(Slurp(t.Path("Fonts/arial.ttf")), "new");
  EXPECT_FALSE(fs::exists(t.Path("FONTS")));
  bool isFile = false;
  // FileExists matches without regard to case, as reading does.
  EXPECT_TRUE(FileExists(U(t.Path("FONTS/ARIAL.ttf").c_str()), isFile));
  EXPECT_TRUE(isFile);
}

TEST(FileTest, ExistsAndSize) {
  TempDir t;
  const std::string file = t.Write("f.bin", std::string(1234, 'x'));
  bool isFile = true;
  // Puts a known error in place, so the check below can tell that FileExists neither clears nor
  // adds one.
  PushFileError(kErrTooBig);
  // The return value is true even for a missing path; the answer is in isFile, which is false for
  // folders too.
  EXPECT_TRUE(FileExists(U(t.Path("missing/x").c_str()), isFile));
  EXPECT_FALSE(isFile);
  EXPECT_EQ(S(GetLastFileErrorText()), "file to big");  // FileExists leaves the state alone
  EXPECT_TRUE(FileExists(U(t.Path().c_str()), isFile));
  EXPECT_FALSE(isFile);
  EXPECT_TRUE(FileExists(U(file.c_str()), isFile));
  EXPECT_TRUE(isFile);

  int64_t size = -1;
  EXPECT_TRUE(GetFileSizeOf(U(file.c_str()), size));
  EXPECT_EQ(size, 1234);
  // The size call succeeded and so cleared the error pushed above.
  EXPECT_EQ(GetLastFileErrorCode(), 0);
  EXPECT_FALSE(GetFileSizeOf(U(t.Path().c_str()), size));
  EXPECT_EQ(S(GetLastFileErrorText()), "wrong type for operation");
  EXPECT_FALSE(GetFileSizeOf(U(t.Path("missing").c_str()), size));
  EXPECT_EQ(GetLastFileErrorCode(), ENOENT);
}

TEST(FileTest, FilesOfFourGigabytesAreRefused) {
  TempDir t;
  const std::string big = t.Path("sparse.bin");
  int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  // Extends the file to 2^32 = 4294967296 bytes, one more than 32 unsigned bits can hold, without
  // writing data. The shift is done in off_t because it would overflow an int.
  const bool sparse = ::ftruncate(fd, off_t{1} << 32) == 0;
  ::close(fd);
  if (!sparse) GTEST_SKIP() << "no sparse files here";
  int64_t size = 0;
  EXPECT_FALSE(GetFileSizeOf(U(big.c_str()), size));
  EXPECT_EQ(S(GetLastFileErrorText()), "file to big");
  std::string bytes;
  EXPECT_FALSE(ReadFileToString(U(big.c_str()), bytes));
  EXPECT_EQ(GetLastFileErrorCode(), kFileErrorCode);
  EXPECT_EQ(S(GetLastFileErrorText()), "file to big");
}

TEST(FileTest, ErrorStateKeepsEveryMessage) {
  ClearFileErrors();
  EXPECT_EQ(GetLastFileErrorCode(), 0);
  EXPECT_TRUE(GetLastFileErrorText().isEmpty());
  PushFileError(kErrIncomplete);
  PushSystemFileError(EACCES);
  // Errors are appended in order, and the two getters report the last one. The assertion stops the
  // test before an index could run past the end.
  ASSERT_EQ(GetFileErrors().size(), 2u);
  EXPECT_EQ(GetFileErrors()[0].first, kFileErrorCode);
  EXPECT_EQ(GetLastFileErrorCode(), EACCES);
  EXPECT_FALSE(GetLastFileErrorText().isEmpty());
  ClearFileErrors();
  EXPECT_TRUE(GetFileErrors().empty());
}

}  // namespace
