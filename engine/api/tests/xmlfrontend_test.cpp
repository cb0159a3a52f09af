// The two markup front ends and the named styles, against a recording document.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/attributes.h"
#include "api/docmanager.h"
#include "api/xmlfrontend.h"
#include "fakedocument.h"

namespace qvt {
namespace {

using testing::TFakeDocument;
using testing::U8;
using Calls = std::vector<std::string>;

// Runs one text through the print parser into a fresh document and hands back the calls recorded
// there. The success flag starts false, so a parse that never sets it counts as failed. The parser
// comes from the manager and not from this function, which is why a test can still ask it for
// LastFailure afterwards.
Calls ParsePrint(const char16_t* text, bool* ok = nullptr) {
  TFakeDocument doc;
  bool success = false;
  TLibraryLocaleScope locale("en_GB");
  PrintManager().PrintXmlParser().Parse(text, &doc, success);
  if (ok) *ok = success;
  return doc.Calls;
}

// The layout parser takes a TInputText instead of a plain pointer, so the text is wrapped as kText
// first. File input goes through the same Parse call with kFile, without this helper.
Calls ParseLayout(const char16_t* text, bool* ok = nullptr) {
  TFakeDocument doc;
  bool success = false;
  TInputText input;
  input.Set(TInputText::kText, text);
  PrintManager().LayoutXmlParser().Parse(&input, &doc, success);
  if (ok) *ok = success;
  return doc.Calls;
}

TEST(PrintMarkupTest, AttributesArriveUpperCasedAndSorted) {
  bool ok = false;
  // The source has font-size before align, yet ALIGN is expected first. The print parser passes
  // the attributes inside the start call, not as calls of their own.
  EXPECT_EQ(ParsePrint(u"<p font-size=\"9pt\" align=\"left\">Hi <b>you</b></p>", &ok),
            (Calls{"StartLayoutElement(p;ALIGN=left,FONT-SIZE=9pt)", "LayoutText(Hi )", "StartLayoutElement(b)",
                   "LayoutText(you)", "EndLayoutElement(b)", "EndLayoutElement(p)"}));
  EXPECT_TRUE(ok);
}

TEST(PrintMarkupTest, BuiltinEntitiesAndCdata) {
  // The no-break space entity becomes U+00A0 and the nul entity adds nothing. Neither they nor the
  // CDATA section splits the run: one LayoutText call carries it all, with the section's angle
  // brackets as plain text.
  EXPECT_EQ(ParsePrint(u"<p>a&nbsp;b&nul;c<![CDATA[<x>]]>d</p>"),
            (Calls{"StartLayoutElement(p)", "LayoutText(a\u00A0bc<x>d)", "EndLayoutElement(p)"}));
}

TEST(PrintMarkupTest, DeclaredEncodingDoesNotChangeTheText) {
  // ISO-8859-1 has no euro sign, so the text could not come through intact if the declaration were
  // applied to it.
  EXPECT_EQ(ParsePrint(u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><p>Gr\u00FC\u00DFe \u20AC</p>"),
            (Calls{"StartLayoutElement(p)", "LayoutText(Gr\u00FC\u00DFe \u20AC)", "EndLayoutElement(p)"}));
}

TEST(PrintMarkupTest, TruncatedMarkupKeepsWhatWasRead) {
  bool ok = true;
  // The unfinished "tw" is not delivered, and the elements still open get no end calls. A document
  // therefore has to cope with starts that are never closed when the parse fails.
  EXPECT_EQ(ParsePrint(u"<div><p>one</p><p>tw", &ok),
            (Calls{"StartLayoutElement(div)", "StartLayoutElement(p)", "LayoutText(one)", "EndLayoutElement(p)",
                   "StartLayoutElement(p)"}));
  EXPECT_FALSE(ok);
  EXPECT_TRUE(PrintManager().PrintXmlParser().LastFailure().Failed);
  EXPECT_NE(U8(PrintManager().PrintXmlParser().LastFailure().Message).find("line 1, column"), std::string::npos);
}

TEST(PrintMarkupTest, ExternalEntitiesAreNeverRead) {
  const std::string path = std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-api/secret.txt";
  const std::string xml = "<!DOCTYPE p [<!ENTITY s SYSTEM \"file://" + path + "\">]><p>[&s;]</p>";
  bool ok = true;
  // The temporary uwstring lives until the end of this full expression, so its buffer stays valid
  // for the whole parse. Keeping the pointer for a later statement would leave it dangling.
  const Calls calls = ParsePrint(uwstring(icu::UnicodeString::fromUTF8(xml)).getTerminatedBuffer(), &ok);
  EXPECT_FALSE(ok);
  for (const std::string& c : calls) EXPECT_EQ(c.find("secret"), std::string::npos) << c;
}

TEST(LayoutXmlTest, ElementsAttributesAndTextInOrder) {
  bool ok = false;
  // Unlike in the print parser, each attribute is its own call after StartElement, in source order
  // (b before a) and with its case kept. The blanks after the root element produce no PrintText.
  EXPECT_EQ(ParseLayout(u"<DOCUMENT x=\"1\"><BLOCK b=\"2\" a=\"3\">t1<FIELD NAME=\"f\">v</FIELD>t2</BLOCK>tail</DOCUMENT>  ",
                        &ok),
            (Calls{"BeginDocument", "StartElement(DOCUMENT)", "SetAttribute(x=1)", "StartElement(BLOCK)",
                   "SetAttribute(b=2)", "SetAttribute(a=3)", "PrintText(t1)", "StartElement(FIELD)",
                   "SetAttribute(NAME=f)", "PrintText(v)", "EndElement(FIELD)", "PrintText(t2)",
                   "EndElement(BLOCK)", "PrintText(tail)", "EndElement(DOCUMENT)"}));
  EXPECT_TRUE(ok);
}

TEST(LayoutXmlTest, OnlyTheFirstRootElementReachesTheDocument) {
  bool ok = true;
  // A second root is an error, but it is met only after A was delivered in full, so the calls
  // already made stand beside a false result.
  EXPECT_EQ(ParseLayout(u"<A/><B/>", &ok), (Calls{"BeginDocument", "StartElement(A)", "EndElement(A)"}));
  EXPECT_FALSE(ok);
  TInputText missing;
  missing.Set(TInputText::kFile, u"/nonexistent/layout.xml");
  TFakeDocument doc;
  PrintManager().LayoutXmlParser().Parse(&missing, &doc, ok);
  EXPECT_FALSE(ok);
  // A null input has to come back as a failed parse and not as a crash.
  PrintManager().LayoutXmlParser().Parse(nullptr, &doc, ok);
  EXPECT_FALSE(ok);
}

TEST(LayoutXmlTest, FileInputHonoursItsDeclaredEncoding) {
  const std::string path = std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-api/latin1.xml";
  TInputText input;
  // For a file the parser has to decode bytes itself, so here the declaration counts, the opposite
  // of kText input.
  input.Set(TInputText::kFile, uwstring(icu::UnicodeString::fromUTF8(path)));
  TFakeDocument doc;
  bool ok = false;
  PrintManager().LayoutXmlParser().Parse(&input, &doc, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(doc.Calls, (Calls{"BeginDocument", "StartElement(DOCUMENT)", "StartElement(BLOCK)",
                              "PrintText(M\u00FCller)", "EndElement(BLOCK)", "EndElement(DOCUMENT)"}));
}

// Text reaches the reader already decoded: declarations, a byte order mark, characters
// beyond the BMP and a lone surrogate (read as U+FFFD) give the same text on every road.
TEST(LayoutXmlTest, TextReadsTheSameWhateverItsDeclarationSays) {
  // Built unit by unit because a universal character name may not denote a surrogate. The closing
  // 0 is needed, as the u16string below is made from a bare pointer.
  const char16_t lone[] = {u'<', u'a', u'>', u'x', 0xDC00, u'y', u'<', u'/', u'a', u'>', 0};
  const struct {
    std::u16string text;
    std::string printed;
  } cases[] = {
      {u"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>Gr\u00FC\u00DFe</a>", "Gr\u00FC\u00DFe"},
      {u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>\u20AC</a>", "\u20AC"},
      {u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u4E2D</a>", "\u4E2D"},
      {u"\uFEFF<?xml version=\"1.0\"?><a>b</a>", "b"},
      {u"\uFEFF<a>b</a>", "b"},
      {u"<a>\U0001F600 \U00010400</a>", "\U0001F600 \U00010400"},
      {lone, "x\uFFFDy"},
  };
  for (const auto& c : cases) {
    bool ok = false;
    EXPECT_EQ(ParseLayout(c.text.c_str(), &ok),
              (Calls{"BeginDocument", "StartElement(a)", "PrintText(" + c.printed + ")", "EndElement(a)"}))
        << U8(uwstring(c.text.c_str()));
    EXPECT_TRUE(ok) << U8(uwstring(c.text.c_str()));
  }
  // U+FFFE is no XML character and no byte order mark, even as the first character.
  for (const char16_t* text : {u"\uFFFE<a>b</a>", u"\uFFFE<?xml version=\"1.0\"?><a>b</a>"}) {
    bool read = true;
    // Not even BeginDocument is expected, so the refusal comes before the document is touched. In
    // the other malformed cases the calls made before the error remain.
    EXPECT_EQ(ParseLayout(text, &read), Calls{}) << U8(uwstring(text));
    EXPECT_FALSE(read) << U8(uwstring(text));
    ParsePrint(text, &read);
    EXPECT_FALSE(read) << U8(uwstring(text));
  }
  // An attribute beyond the BMP, and where an error stands counted in characters.
  EXPECT_EQ(ParseLayout(u"<a n=\"\U0001F600\"/>"),
            (Calls{"BeginDocument", "StartElement(a)", "SetAttribute(n=\U0001F600)", "EndElement(a)"}));
  bool ok = true;
  // Columns count whole characters: the start tag takes 1 to 3, the emoji 4, the umlaut 5, the b
  // tag 6 to 8 and the wrong end tag 9 to 12. Counted in UTF-16 units, the emoji would take two
  // places and the error would stand at 13.
  ParseLayout(u"<a>\U0001F600\u00FC<b></a>", &ok);
  EXPECT_FALSE(ok);
  EXPECT_NE(U8(PrintManager().LayoutXmlParser().LastFailure().Message).find("line 1, column 12"), std::string::npos)
      << U8(PrintManager().LayoutXmlParser().LastFailure().Message);
}

TUWArgStringList List(std::initializer_list<std::pair<const char16_t*, const char16_t*>> pairs) {
  TUWArgStringList list;
  for (const auto& [k, v] : pairs) list.Add(uwstring(k), uwstring(v));
  return list;
}

// Joins the list in its own order, so a single string comparison checks keys, values, order and
// the number of entries.
std::string Text(const TUWArgStringList& list) {
  std::string s;
  for (int32_t i = 0; i < list.Count(); ++i) s += U8(list[i].key) + "=" + U8(list[i].value) + ";";
  return s;
}

TEST(NamedStyleTest, ElementAttributesWinAndStyleOnesFollow) {
  TUWArgStringList target;
  ApplyNamedStyle(List({{u"FONT-SIZE", u"20pt"}}), target, u"h1");
  // Only one size is left, the element's 20pt, and it stands before the entries that came from the
  // style.
  EXPECT_EQ(Text(target), "FONT-SIZE=20pt;margin-top=6pt;margin-bottom=6pt;font-weight=bold;");
}

TEST(NamedStyleTest, UnknownStyleGivesACopy) {
  // The target starts with an entry of its own to show that the result replaces the old content
  // and is not added to it. The second call, on the same list, leaves no trace of A and B either.
  TUWArgStringList target = List({{u"X", u"1"}});
  ApplyNamedStyle(List({{u"A", u"1"}, {u"B", u"2"}}), target, u"P");
  EXPECT_EQ(Text(target), "A=1;B=2;");
  ApplyNamedStyle(List({}), target, u"LI");
  EXPECT_EQ(Text(target), "margin-top=2pt;margin-bottom=2pt;");
}

}  // namespace
}  // namespace qvt
