#include "api/escapes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <unistd.h>
#include <vector>

using namespace qvt;

namespace {

uwstring W(std::u16string_view s) { return uwstring(icu::UnicodeString(s.data(), static_cast<int32_t>(s.size()))); }

TEST(BackslashTest, EscapeTable) {
  struct Case {
    std::u16string in, plain, quoted;
  } cases[] = {
      {u"\u001F", u"\\s", u"\u001F"},
      {u"\"", u"\"", u"\\s"},
      {u"\u000F", u"\\i", u"\\i"},
      {u"\u0006", u"\\i", u"\\i"},
      {std::u16string(1, u'\0'), u"\\z", u"\\z"},
      {u"a\u0007\b\t\n\v\f\rb", u"a\\a\\b\\t\\n\\v\\f\\rb", u"a\\a\\b\\t\\n\\v\\f\\rb"},
      {u"c:\\dir", u"c:\\\\dir", u"c:\\\\dir"},
      {u"\u00E9\U0001F600", u"\u00E9\U0001F600", u"\u00E9\U0001F600"},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapeText(W(c.in)), W(c.plain));
    EXPECT_EQ(EscapeQuotedText(W(c.in)), W(c.quoted));
  }
  EXPECT_EQ(EscapeQuotedTextStd("say \"hi\"\\\x1F"), "say \\shi\\s\\\\\x1F");
  EXPECT_EQ(EscapeTextStd("\"\n"), "\\s\\n");
}

TEST(BackslashTest, Unescape) {
  EXPECT_EQ(UnescapeQuotedText(u"\\s"), uwstring(u"\""));
  EXPECT_EQ(UnescapeText(u"\\s"), uwstring(u"\u001F"));
  EXPECT_EQ(UnescapeTextStd("\\s"), "\x1F");
  EXPECT_EQ(UnescapeText(u"\\i"), uwstring(u"\u0006"));
  EXPECT_EQ(UnescapeText(u"a\\qb"), uwstring(u"aqb"));
  EXPECT_EQ(UnescapeQuotedText(u"end\\"), uwstring(u"end"));
  EXPECT_EQ(UnescapeTextStd("x\\\\y\\"), "x\\y");
  EXPECT_EQ(UnescapeQuotedText(u"\\z"), W(std::u16string(1, u'\0')));
}

TEST(BackslashTest, RoundTrips) {
  // Every unit except U+000F (which shares "\i" with U+0006) survives both forms.
  std::u16string all;
  for (char16_t c = 0; c < 0x80; ++c)
    if (c != 0x0F) all += c;
  all += u"\u00FF\uFFFF\U0001F600";
  const uwstring text = W(all);
  EXPECT_EQ(UnescapeText(EscapeText(text)), text);
  EXPECT_EQ(UnescapeQuotedText(EscapeQuotedText(text)), text);

  std::string bytes;
  for (int b = 0; b < 256; ++b)
    if (b != 0x0F && b != '"') bytes += static_cast<char>(b);
  // The plain form on bytes unescapes what the plain form on units writes.
  EXPECT_EQ(UnescapeTextStd(EscapeText(icu::UnicodeString(bytes.data(), static_cast<int32_t>(bytes.size()),
                                                          "ISO-8859-1"))
                                .ToEncoding(u"ISO-8859-1")),
            bytes);
}

TEST(XmlEscapeTest, Variants) {
  std::string br = "a\"b\nc<d>&e\rf\vg";
  XmlEscapeBr(br, 0);
  EXPECT_EQ(br, "a\"b<BR/>c&lt;d&gt;&amp;ef<BR/>g");

  std::string std_ = "a\r\nb";
  XmlEscapeStd(std_, 0);
  EXPECT_EQ(std_, "a&#10;b");
  std::string quotes = "<x a='1' b=\"2\">";
  XmlEscapeStd(quotes, 3);
  EXPECT_EQ(quotes, "<x a=&apos;1&apos; b=&quot;2&quot;&gt;");
  std::string past = "<&>";
  XmlEscapeStd(past, 10);
  EXPECT_EQ(past, "<&>");

  std::string attr = "Tom & \"Jerry\"\n<'s>";
  XmlEscapeAttr(attr);
  EXPECT_EQ(attr, "Tom &amp; &quot;Jerry&quot;\n&lt;&apos;s&gt;");
}

// xmllint reads back what XmlEscapeStd and XmlEscapeAttr write into an attribute.
TEST(XmlEscapeTest, XmllintReadsTheAttributeBack) {
  const std::string original = "Tom & \"Jerry\" <'s> caf\xC3\xA9";
  std::string std_ = original + "\r\nnext";
  XmlEscapeStd(std_, 0);
  std::string attr = original;
  XmlEscapeAttr(attr);
  char path[] = "/tmp/qvt_xmlescXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  {
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r a=\"" << std_ << "\" b='" << attr << "'/>";
  }
  auto read = [&](const char* xpath) {
    const std::string cmd = std::string("xmllint --xpath '") + xpath + "' " + path + " 2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::string got;
    char buf[256];
    while (pipe && fgets(buf, sizeof buf, pipe.get())) got += buf;
    return got;
  };
  // xmllint ends its output with a line feed of its own.
  EXPECT_EQ(read("string(/r/@a)"), original + "\nnext\n");
  EXPECT_EQ(read("string(/r/@b)"), original + "\n");
  std::remove(path);
}

TEST(PdfEscapeTest, LiteralString) {
  EXPECT_EQ(EscapePdfString("(a\\b)"), "\\(a\\\\b\\)");
  EXPECT_EQ(EscapePdfString(std::string("\r\n\t\b\f\0\xFF", 7)), std::string("\\r\\n\\t\\b\\f\0\xFF", 12));
  EXPECT_EQ(EscapePDFString("plain"), "plain");
}

// qpdf reads a document title written with EscapePdfString back to the original bytes,
// unbalanced parentheses included.
TEST(PdfEscapeTest, QpdfReadsTheLiteralStringBack) {
  const std::string title = "))(a\\b\r\n\t\b\f( end\\";
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  const std::string objects[] = {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>",
                                 "<< /Title (" + EscapePdfString(title) + ") >>"};
  for (size_t i = 0; i < 3; ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 4\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    const std::string num = std::to_string(off);
    pdf += std::string(10 - num.size(), '0') + num + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size 4 /Root 1 0 R /Info 3 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";

  char path[] = "/tmp/qvt_pdfescXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path, std::ios::binary) << pdf;
  const std::string cmd = std::string("qpdf --json=2 --json-key=qpdf ") + path +
                          " | python3 -c 'import json,sys; d=json.load(sys.stdin)[\"qpdf\"][1]; "
                          "print(d[\"obj:3 0 R\"][\"value\"][\"/Title\"][2:].encode(\"latin-1\").hex())'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::string got;
  char buf[512];
  while (pipe && fgets(buf, sizeof buf, pipe.get())) got += buf;
  std::string want;
  for (unsigned char c : title) want += std::string{"0123456789abcdef"[c >> 4], "0123456789abcdef"[c & 15]};
  EXPECT_EQ(got, want + "\n");
  std::remove(path);
}

TEST(HexLinesTest, LineBreaksEvery80Digits) {
  EXPECT_EQ(HexEncodeLines(""), "\n");
  EXPECT_EQ(HexEncodeLines("\x01\xAB"), "01AB\n");
  EXPECT_EQ(HexEncodeLines(std::string(40, '\xFF')), std::string(80, 'F') + "\n");
  std::string line;
  for (int i = 0; i < 40; ++i) line += "10";
  EXPECT_EQ(HexEncodeLines(std::string(41, '\x10')), line + "\n10\n");
}

TEST(DateStampToIsoTest, OnlyFourteenDigits) {
  std::string s = "20240131235959";
  DateStampToIso(s);
  EXPECT_EQ(s, "2024-01-31T23:59:59Z");
  for (std::string keep : {"2024013123595", "202401312359590", "2024013123595x", ""}) {
    std::string t = keep;
    DateStampToIso(t);
    EXPECT_EQ(t, keep);
  }
}

TEST(DetectEncodingTest, MarksAndDeclarations) {
  struct Case {
    std::string bytes;
    const char16_t* name;
    size_t skipped;
  } cases[] = {
      {std::string("\xFF\xFE\0\0\x41\0\0\0", 8), u"UTF-32LE", 4},
      {std::string("\0\0\xFE\xFF", 4), u"UTF-32BE", 4},
      {"\xEF\xBB\xBFx", u"UTF-8", 3},
      {"\xFE\xFF\0A", u"UTF-16BE", 2},
      {"\xFF\xFE\x41\0", u"UTF-16LE", 2},
      {"<?xml version='1.0' encoding=\"ISO-8859-1\"?><a/>", u"ISO-8859-1", 0},
      {"  <?xml version=\"1.0\" ENCODING = 'windows-1250' standalone='yes'?>", u"windows-1250", 0},
      {"<?xml version=\"1.0\"?><a encoding='x'/>", u"keep", 0},
      {"<a/>", u"keep", 0},
      {"<?xm", u"keep", 0},
      {"", u"keep", 0},
  };
  for (const auto& c : cases) {
    const char* data = c.bytes.data();
    size_t count = c.bytes.size();
    uwstring name(u"keep");
    DetectEncoding(data, count, name);
    EXPECT_EQ(name, uwstring(c.name)) << c.bytes;
    EXPECT_EQ(data, c.bytes.data() + c.skipped) << c.bytes;
    EXPECT_EQ(count, c.bytes.size() - c.skipped) << c.bytes;
  }
}

TEST(DetectEncodingTest, DeclarationBeyond1000BytesIsNotSeen) {
  const std::string late = std::string(996, ' ') + "<?xml encoding='UTF-8'?>";
  const char* data = late.data();
  size_t count = late.size();
  uwstring name(u"CP1252");
  DetectEncoding(data, count, name);
  EXPECT_EQ(name, uwstring(u"CP1252"));
}

TEST(EncodingAliasesTest, WindowsNamesMapToCodePages) {
  bool found = false;
  EXPECT_EQ(EncodingAliases().Get(uwstring(u"WINDOWS-1252"), uwstring(), found), uwstring(u"CP1252"));
  EXPECT_TRUE(found);
  EXPECT_EQ(EncodingAliases().Get(uwstring(u"windows-874"), uwstring()), uwstring(u"CP874"));
  EXPECT_EQ(EncodingAliases().Get(uwstring(u"Windows-1258"), uwstring()), uwstring(u"CP1258"));
  EncodingAliases().Get(uwstring(u"windows-1259"), uwstring(), found);
  EXPECT_FALSE(found);
  EXPECT_EQ(EncodingAliases().Count(), 10);
}

TEST(EnvTest, ExpandTable) {
  ASSERT_EQ(setenv("QVT_TEST_HOME", "/home/q", 1), 0);
  ASSERT_EQ(setenv("QVT_TEST_EMPTY", "", 1), 0);
  unsetenv("QVT_UNSET_VARIABLE");
  struct Case {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"%QVT_UNSET_VARIABLE%x", u"%QVT_UNSET_VARIABLE%x"},
      {u"$QVT_TEST_HOME/x", u"$QVT_TEST_HOME/x"},  // "_" ends a $ name
      {u"%QVT_TEST_HOME%/x", u"/home/q/x"},
      {u"%qvt_test_home%/x", u"/home/q/x"},  // names match without regard to case
      {u"a%%b", u"ab"},
      {u"$", u"$"},
      {u"%", u"%"},
      {u"a$/b", u"a/b"},  // an empty $ name drops the "$"
      {u"%QVT_TEST_EMPTY%", u"%QVT_TEST_EMPTY%"},
      {u"%QVT_TEST_HOME", u"/home/q"},
      {u"%QVT_UNSET_VARIABLE", u"%QVT_UNSET_VARIABLE"},
      {u"stra\u00DFe%QVT_TEST_HOME%", u"stra\u00DFe/home/q"},
      {u"", u""},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandEnvVars(c.in), uwstring(c.out)) << uwstring(c.in).ToUTF8();

  ASSERT_EQ(setenv("QVTHOME", "/h", 1), 0);
  EXPECT_EQ(ExpandEnvVars(u"$QVTHOME/x"), uwstring(u"/h/x"));
  EXPECT_EQ(ExpandEnvVars(u"$qvthome$QVTHOME"), uwstring(u"/h/h"));
  EXPECT_EQ(ExpandEnvVars(u"$QVTHOME%QVT_TEST_HOME%"), uwstring(u"/h/home/q"));
  EXPECT_EQ(GetEnvVar(u"QVT_UNSET_VARIABLE"), uwstring());
  EXPECT_EQ(GetEnvVar(u""), uwstring());
}

}  // namespace
