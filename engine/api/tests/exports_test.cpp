// The exported interface in process: the frame of every export (clearing, handle checks,
// codes and messages), the error list, the document registry and the report exports.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/xmlfrontend.h"
#include "api/files.h"
#include "api/xmlparser.h"
#include "api/qvtypeset.h"
#include "fakedocument.h"
#include "layout/xmldatatree.h"

namespace qvt {
namespace {

using testing::TFakeDocument;
using testing::U8;

class ExportsTest : public ::testing::Test {
protected:
  void SetUp() override {
    lyt_reset();
    GetErrorListText(kNoDocument);
  }
  void TearDown() override { lyt_reset(); }

  // Registers a recording document and returns it with its handle.
  TFakeDocument* AddFake(const char16_t* id, uintn_t& handle) {
    auto doc = std::make_unique<TFakeDocument>();
    TFakeDocument* raw = doc.get();
    handle = PrintManager().RegisterDocument(id, std::move(doc));
    return raw;
  }

  static std::string Error() { return U8(lyt_geterror()); }
  static std::string ErrorList() { return U8(lyt_getproperty(0, u"ERRORLIST")); }
};

TEST_F(ExportsTest, InvalidHandlesGiveTheirCodeAndMessage) {
  struct Case {
    const char* what;
    intn_t (*call)(uintn_t);
    intn_t code;
    const char* message;
  };
  const Case cases[] = {
      {"setencoding", [](uintn_t h) { return lyt_doc_setencoding(h, u"UTF-8"); }, 449, "invalid document handle"},
      {"finish", [](uintn_t h) { return lyt_doc_finish(h); }, 449, "Invalid Document handle"},
      {"output2file", [](uintn_t h) { return lyt_doc_output2file(h, u"/tmp/x.xml"); }, 449, "Invalid Document handle"},
      {"destroy", [](uintn_t h) { return lyt_doc_destroy(h); }, 1, "invalid document handle"},
      {"printtext", [](uintn_t h) { return lyt_rpt_printtext(h, u"x"); }, 1, "invalid document handle"},
      {"startelement", [](uintn_t h) { return lyt_rpt_startelement(h, u"BLOCK"); }, 449, "invalid document handle"},
      {"xmlprint", [](uintn_t h) { return lyt_rpt_xmlprint(h, u"<a/>"); }, 449, "invalid document handle"},
  };
  // A handle that was never given out, and one that was destroyed, are as invalid as 0.
  const uintn_t destroyed = lyt_doc_create(u"gone", u"");
  ASSERT_NE(destroyed, 0u);
  ASSERT_EQ(lyt_doc_destroy(destroyed), 0);
  for (const Case& c : cases) {
    for (uintn_t h : {0u, 0xFFFFFFFFu, 12345u, destroyed}) {
      SCOPED_TRACE(std::string(c.what) + " " + std::to_string(h));
      EXPECT_EQ(c.call(h), c.code);
      EXPECT_EQ(Error(), c.message);
    }
  }
  EXPECT_EQ(ErrorList().substr(0, 38), "449 [VIRIDARU] invalid document handle");
}

TEST_F(ExportsTest, ClearingExportsEmptyTheStateOthersKeepIt) {
  lyt_doc_finish(0);
  ASSERT_EQ(GetErrorCode(), 449);
  // Exports that do not clear report the earlier failure.
  EXPECT_EQ(lyt_doc_appendgvx(0, u"x"), 449);
  EXPECT_EQ(lyt_doc_find(u"nothing"), 0u);
  EXPECT_EQ(GetErrorCode(), 449);
  EXPECT_EQ(Error(), "Invalid Document handle");
  EXPECT_EQ(Error(), "Invalid Document handle");  // reading changes nothing

  const uintn_t h = lyt_doc_create(u"qvdoc", u"");
  EXPECT_EQ(lyt_doc_setencoding(h, u"UTF-8"), 0);
  EXPECT_EQ(Error(), "");
}

TEST_F(ExportsTest, ErrorListCollectsEntriesAndIsEmptiedByAGlobalRead) {
  uintn_t h = 0;
  AddFake(u"Report1", h);
  lyt_doc_finish(0);
  lyt_rpt_getattribute(h, u"", u"NOPE");
  intn_t size = 0;
  EXPECT_EQ(lyt_doc_output2buf(h, nullptr, &size), LYT_BUFFER_TOO_SMALL);
  EXPECT_EQ(Error(), "BUFFER_TOO_SMALL");

  // The document sees only its own entries and the list stays.
  EXPECT_EQ(U8(lyt_getproperty(h, u"errorlist")), "440 [Report1] unknown attribute: NOPE\n");
  EXPECT_EQ(ErrorList(),
            "449 [VIRIDARU] Invalid Document handle\n"
            "440 [Report1] unknown attribute: NOPE\n");
  EXPECT_EQ(ErrorList(), "");
  EXPECT_EQ(GetErrorCode(), 0);  // the key is found: nothing recorded
}

TEST_F(ExportsTest, FailuresOfUnregisteredDocumentsAreNamedUnknown) {
  TFakeDocument loose;
  lyt_set_error(&loose, 10, u"Output to \"x\" failed");
  EXPECT_EQ(ErrorList(), "10 [unknown] Output to \"x\" failed\n");
  EXPECT_EQ(loose.GetLastErrorCode(), 10);
  lyt_set_error(kNoDocument, -1001, u"BUFFER_TOO_SMALL");
  EXPECT_EQ(ErrorList(), "");
}

// Document ids fold alike under every library locale (Turkish upper-cases i to a dotted I).
TEST_F(ExportsTest, DocumentIdsAreFoundAcrossLibraryLocales) {
  const uintn_t doc = lyt_doc_create(u"invoice", u"");
  ASSERT_NE(doc, 0u);
  lyt_setlocale("tr_TR");
  EXPECT_EQ(lyt_doc_find(u"invoice"), doc);
  EXPECT_EQ(lyt_doc_find(u"INVOICE"), doc);
  const uintn_t listed = lyt_doc_create(u"list", u"");
  lyt_setlocale("en_GB");
  EXPECT_EQ(lyt_doc_find(u"list"), listed);
  EXPECT_EQ(lyt_doc_find(u"invoice"), doc);
}

TEST_F(ExportsTest, CreateFindReplaceAndDestroy) {
  const uintn_t first = lyt_doc_create(u"qvdoc", u"");
  const uintn_t xml = lyt_doc_create(u"other", u"xml");
  ASSERT_NE(first, 0u);
  ASSERT_NE(xml, 0u);
  EXPECT_NE(first, xml);
  EXPECT_EQ(lyt_doc_find(u"QVDOC"), first);

  const uintn_t second = lyt_doc_create(u"QvDoc", u"XML");
  EXPECT_EQ(lyt_doc_find(u"qvdoc"), second);
  // The replaced document is gone: its handle is refused, not followed.
  EXPECT_EQ(lyt_doc_finish(first), 449);

  EXPECT_EQ(lyt_doc_destroy(second), 449);  // does not clear: the finish failure stands
  EXPECT_EQ(lyt_doc_find(u"qvdoc"), 0u);
  EXPECT_EQ(lyt_doc_destroy(second), 1);
  EXPECT_EQ(PrintManager().DocumentCount(), 1u);
}

TEST_F(ExportsTest, UnknownFormatGivesNoDocument) {
  lyt_doc_finish(0);
  EXPECT_EQ(lyt_doc_create(u"d", u"DOCX"), 0u);
  EXPECT_EQ(GetErrorCode(), 449);  // an unknown format records nothing
  EXPECT_EQ(PrintManager().DocumentCount(), 0u);
}

TEST_F(ExportsTest, ResetDestroysDocumentsAndKeepsTheErrorList) {
  bool destroyed1 = false, destroyed2 = false;
  uintn_t h1 = 0, h2 = 0;
  AddFake(u"one", h1)->DestroyedFlag = &destroyed1;
  AddFake(u"two", h2)->DestroyedFlag = &destroyed2;
  lyt_setproperty(0, u"INIPATH", u"/somewhere");
  lyt_doc_finish(0);

  EXPECT_EQ(lyt_reset(), 0);
  EXPECT_TRUE(destroyed1);
  EXPECT_TRUE(destroyed2);
  EXPECT_EQ(lyt_doc_find(u"one"), 0u);
  EXPECT_EQ(lyt_doc_find(u"two"), 0u);
  EXPECT_EQ(Error(), "");
  EXPECT_EQ(U8(lyt_getproperty(0, u"INIPATH")), "");
  EXPECT_EQ(GetErrorCode(), 440);
  EXPECT_EQ(ErrorList(),
            "449 [VIRIDARU] Invalid Document handle\n"
            "440 [VIRIDARU] unknown attribute: INIPATH\n");
}

TEST_F(ExportsTest, GlobalPropertiesIgnoreCaseAndConfigureTheLibrary) {
  EXPECT_EQ(lyt_setproperty(0xFFFFFFFFu, u"PPDPATH", u"/opt/ppd"), 0);
  EXPECT_EQ(U8(lyt_getproperty(0, u"ppdpath")), "/opt/ppd");
  EXPECT_EQ(Error(), "");

  lyt_setproperty(0, u"psdebug", u"true");
  EXPECT_TRUE(PrintManager().GetPSDebug());
  lyt_setproperty(0, u"PSDEBUG", u"yes");
  EXPECT_FALSE(PrintManager().GetPSDebug());
  lyt_setproperty(0, u"FontPath", u"/usr/share/fonts");
  lyt_setproperty(0, u"FRAMEPATH", u"/srv/frames");
  lyt_reset();
  // The map is emptied, the settings taken from it stay.
  EXPECT_EQ(U8(lyt_getproperty(0, u"FONTPATH")), "");
  EXPECT_EQ(U8(PrintManager().GetFontSearchPath()), "/usr/share/fonts");
  EXPECT_EQ(U8(GetFramePath()), "/srv/frames");
}

TEST_F(ExportsTest, OutputToBufferTakesTwoCalls) {
  const uintn_t h = lyt_doc_create(u"qvdoc", u"");
  lyt_rpt_startelement(h, u"FIELD");
  lyt_rpt_setattribute(h, u"NAME", u"guest");
  lyt_rpt_printtext(h, u"Ada");
  lyt_rpt_endelement(h, u"FIELD");

  intn_t size = 0;
  EXPECT_EQ(lyt_doc_output2buf(h, nullptr, &size), LYT_BUFFER_TOO_SMALL);
  ASSERT_GT(size, 0);
  std::vector<char> buffer(static_cast<size_t>(size) + 1, '#');
  intn_t small = size - 1;
  EXPECT_EQ(lyt_doc_output2buf(h, buffer.data(), &small), LYT_BUFFER_TOO_SMALL);
  EXPECT_EQ(small, size);
  EXPECT_EQ(buffer[0], '#');

  intn_t exact = size;
  EXPECT_EQ(lyt_doc_output2buf(h, buffer.data(), &exact), 0);
  EXPECT_EQ(exact, size);
  EXPECT_EQ(buffer[static_cast<size_t>(size)], '#');  // no terminating zero
  const std::string out(buffer.data(), static_cast<size_t>(size));
  EXPECT_EQ(out, std::string(lyt_doc_getbuf(h)));
  EXPECT_NE(out.find("<FIELD NAME=\"guest\">Ada</FIELD>"), std::string::npos);
}

TEST_F(ExportsTest, OutputToFileWritesTheDocumentAndReportsFailure) {
  const uintn_t h = lyt_doc_create(u"qvdoc", u"");
  const std::string path = ::testing::TempDir() + "qvdoc_output_" + std::to_string(::getpid()) + ".xml";
  const icu::UnicodeString upath = icu::UnicodeString::fromUTF8(path);
  EXPECT_EQ(lyt_doc_output2file(h, uwstring(upath).getTerminatedBuffer()), 0);
  FILE* f = std::fopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char head[6] = {};
  EXPECT_EQ(std::fread(head, 1, 5, f), 5u);
  std::fclose(f);
  EXPECT_STREQ(head, "<?xml");

  EXPECT_EQ(lyt_doc_output2file(h, u"/nonexistent-folder/x.xml"), 10);
  EXPECT_EQ(Error(), "Output to \"/nonexistent-folder/x.xml\" failed");
}

TEST_F(ExportsTest, GetbufOfEmptyOutputIsNull) {
  uintn_t h = 0;
  TFakeDocument* doc = AddFake(u"f", h);
  doc->Finish();
  doc->OutputBuffer().clear();
  EXPECT_EQ(lyt_doc_getbuf(h), nullptr);
  EXPECT_EQ(lyt_doc_getbuf(0), nullptr);
  EXPECT_EQ(GetErrorCode(), 449);
}

TEST_F(ExportsTest, PrintTextIsCutAtLineAndFormFeeds) {
  struct Case {
    const char16_t* text;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {u"a\nb", {"PrintText(a)", "PrintText(\n)", "PrintText(b)"}},
      {u"\n", {"PrintText()", "PrintText(\n)"}},
      {u"a\fb\nc", {"PrintText(a\fb)", "PrintText(\n)", "PrintText(c)"}},
      {u"a\fb", {"PrintText(a)", "PrintText(\f)", "PrintText(b)"}},
      {u"plain", {"PrintText(plain)"}},
      {u"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.text));
    uintn_t h = 0;
    TFakeDocument* doc = AddFake(u"f", h);
    EXPECT_EQ(lyt_rpt_printtext(h, c.text), 0);
    EXPECT_EQ(doc->Calls, c.calls);
  }
}

TEST_F(ExportsTest, PrintXmlRequestTakesTheNextTextAsMarkup) {
  uintn_t h = 0;
  TFakeDocument* doc = AddFake(u"r", h);
  doc->Rendered = true;
  doc->PrintXmlRequest = true;
  doc->PendingObject = true;
  doc->TextFlag = true;
  EXPECT_EQ(lyt_rpt_printtext(h, u"<p align=\"c\">x</p>"), 0);
  EXPECT_EQ(lyt_rpt_printtext(h, u"<p/>"), 0);
  const std::vector<std::string> expected = {"StartLayoutElement(p;ALIGN=c)", "LayoutText(x)",
                                             "EndLayoutElement(p)", "FormatPendingObject", "SetTextFlag(1)",
                                             "PrintText(<p/>)"};
  EXPECT_EQ(doc->Calls, expected);
}

TEST_F(ExportsTest, ReportStartFailureTakesTheElementOnlyWhenTheReportStarted) {
  struct Case {
    bool starts;
    std::vector<std::string> calls;
  };
  for (const Case& c : {Case{true, {"BeginReport", "StartElement(BLOCK)"}}, Case{false, {"BeginReport"}}}) {
    SCOPED_TRACE(c.starts);
    uintn_t h = 0;
    TFakeDocument* doc = AddFake(c.starts ? u"started" : u"stopped", h);
    doc->BeginReportCode = 451;
    doc->BeginReportStarts = c.starts;
    doc->BeginReportText = u"no page setup for A5";
    EXPECT_EQ(lyt_rpt_startelement(h, u"BLOCK"), 451);
    EXPECT_EQ(Error(), "no page setup for A5");
    EXPECT_EQ(doc->Calls, c.calls);
    // The next element goes straight in once the report runs.
    if (c.starts) {
      EXPECT_EQ(lyt_rpt_startelement(h, u"FIELD"), 0);
    }
  }
}

TEST_F(ExportsTest, UnknownElementsAndAttributesAreNamed) {
  uintn_t h = 0;
  TFakeDocument* doc = AddFake(u"r", h);
  doc->Unknown = {"WIDGET", "COLOUR"};
  EXPECT_EQ(lyt_rpt_startelement(h, u"WIDGET"), 443);
  EXPECT_EQ(Error(), "Unknown element: WIDGET");
  EXPECT_EQ(lyt_rpt_endelement(h, u"WIDGET"), 443);
  EXPECT_EQ(lyt_rpt_setattribute(h, u"COLOUR", u"red"), 440);
  EXPECT_EQ(Error(), "unknown attribute: COLOUR");
  EXPECT_EQ(lyt_rpt_startelement(h, u"BLOCK"), 0);
}

TEST_F(ExportsTest, FieldLookups) {
  uintn_t h = 0;
  TFakeDocument* doc = AddFake(u"r", h);
  EXPECT_EQ(U8(lyt_rpt_getfieldnames(h)), "");
  EXPECT_EQ(GetErrorCode(), 0);

  doc->AddField(u"total")->SetFieldRect(72000, 100000, 200000, 12000, 3);
  EXPECT_EQ(U8(lyt_rpt_findfieldname(h, 272000, 112000, 3)), "total");  // corner included
  EXPECT_EQ(U8(lyt_rpt_findfieldname(h, 10, -5, 2)), "");
  EXPECT_EQ(Error(), "Field not found for x=10, y=-5, page=2");
  EXPECT_EQ(GetErrorCode(), 447);
  EXPECT_EQ(U8(lyt_rpt_getattribute(h, u"total", u"field_pagenum")), "3");
  EXPECT_EQ(U8(lyt_rpt_getattributes(h, u"missing")), "");
  EXPECT_EQ(Error(), "Field not found: missing");
  EXPECT_EQ(U8(lyt_rpt_getfieldnames(h)), "total");
}

TEST_F(ExportsTest, ExceptionsBecomeCode451) {
  uintn_t h = 0;
  TFakeDocument* doc = AddFake(u"r", h);
  doc->ThrowOnPrint = "bad path data";
  EXPECT_EQ(lyt_rpt_printtext(h, u"x"), 451);
  EXPECT_EQ(Error(), "bad path data");
  // Inside a parse the exception also ends it, with what was read before kept.
  doc->Calls.clear();
  EXPECT_EQ(lyt_rpt_xmlprint(h, u"<a><b>text</b></a>"), 451);
  EXPECT_EQ(Error(), "bad path data");
  EXPECT_EQ(doc->Calls, (std::vector<std::string>{"BeginDocument", "StartElement(a)", "StartElement(b)"}));
}

TEST_F(ExportsTest, MalformedMarkupIsRecordedWithLineAndColumn) {
  uintn_t h = 0;
  TFakeDocument* doc = AddFake(u"r", h);
  EXPECT_EQ(lyt_doc_xmlappend(h, u"<a>\n<b>text</a>"), 451);
  EXPECT_NE(Error().find("line 2, column"), std::string::npos) << Error();
  EXPECT_EQ(doc->Calls,
            (std::vector<std::string>{"BeginDocument", "StartElement(a)", "PrintText(\n)", "StartElement(b)"}));

  doc->Calls.clear();
  EXPECT_EQ(lyt_doc_appendxml(h, u"<p>one</p><p>two</p>"), 451);
  EXPECT_EQ(doc->Calls, (std::vector<std::string>{"StartLayoutElement(p)", "LayoutText(one)", "EndLayoutElement(p)"}));

  // The readers are whole again for the next text.
  doc->Calls.clear();
  EXPECT_EQ(lyt_doc_xmlappend(h, u"<c>x</c>"), 0);
  EXPECT_EQ(lyt_doc_appendxml(h, u"<p>three</p>"), 0);
  EXPECT_EQ(doc->Calls, (std::vector<std::string>{"StartElement(c)", "PrintText(x)", "EndElement(c)",
                                                  "StartLayoutElement(p)", "LayoutText(three)", "EndLayoutElement(p)"}));
}

// A few hundred bytes of nested entities would expand to 10^9 characters, a few KB to
// 100 MB of text: the readers of print markup and layout XML refuse the document with
// 451 and the parser's message, append nothing of it, and the document takes the next
// text as usual.
TEST_F(ExportsTest, EntityAmplificationIsRefusedAndAppendsNothing) {
  std::u16string nested = u"<!DOCTYPE p [<!ENTITY e0 \"ha\">";
  for (int level = 1; level <= 9; ++level) {
    nested += u"<!ENTITY e" + std::u16string(1, char16_t(u'0' + level)) + u" \"";
    for (int i = 0; i < 10; ++i) nested += u"&e" + std::u16string(1, char16_t(u'0' + level - 1)) + u";";
    nested += u"\">";
  }
  nested += u"]><p>before<b>&e9;</b></p>";
  std::u16string refs;
  for (int i = 0; i < 4900; ++i) refs += u"&e;";
  const std::u16string inText =
      u"<!DOCTYPE p [<!ENTITY e \"" + std::u16string(20000, u'h') + u"\">]><p>before<b>" + refs + u"</b></p>";
  uintn_t h = 0;
  TFakeDocument* doc = AddFake(u"r", h);
  // The flat bomb costs seconds of expansion under the sanitizers: one reader has it
  // here, both through lytpdf.
  const std::pair<const std::u16string*, intn_t (*)(uintn_t, const uwchar_t*)> cases[] = {
      {&nested, &lyt_doc_appendxml}, {&nested, &lyt_doc_xmlappend}, {&inText, &lyt_doc_xmlappend}};
  for (const auto& [bomb, call] : cases) {
    doc->Calls.clear();
    EXPECT_EQ(call(h, bomb->c_str()), 451);
    EXPECT_NE(Error().find("entities expand to more than 8 MB"), std::string::npos) << Error();
    EXPECT_TRUE(doc->Calls.empty()) << doc->Calls.front();
  }
  doc->Calls.clear();
  EXPECT_EQ(lyt_doc_appendxml(h, u"<!DOCTYPE p [<!ENTITY n \"two\">]><p>one &n;</p>"), 0);
  EXPECT_EQ(doc->Calls, (std::vector<std::string>{"StartLayoutElement(p)", "LayoutText(one two)", "EndLayoutElement(p)"}));
  // A text declaring no entities of its own may use the built-in ones freely.
  std::u16string spaces = u"<p>";
  for (unsigned i = 0; i < 2 * kMaxEntityExpansions; ++i) spaces += u"&nbsp;";
  doc->Calls.clear();
  EXPECT_EQ(lyt_doc_appendxml(h, (spaces + u"</p>").c_str()), 0) << Error();
}

// Nesting deep enough to overflow the stack of the recursive layout is refused by both
// readers with 451, appends nothing, and the document takes the next text as usual.
TEST_F(ExportsTest, DeepNestingIsRefusedAndAppendsNothing) {
  const auto nested = [](const std::u16string& open, const std::u16string& close, int levels) {
    std::u16string text;
    for (int i = 0; i < levels; ++i) text += open;
    text += u"x";
    for (int i = 0; i < levels; ++i) text += close;
    return text;
  };
  const std::u16string deep[] = {nested(u"<UL><LI>", u"</LI></UL>", 40000), nested(u"<P>", u"</P>", 100000),
                                 nested(u"<H1>", u"</H1>", 100000), nested(u"<AREA>", u"</AREA>", 100000),
                                 u"<p>" + nested(u"<b>", u"</b>", kMaxMarkupDepth) + u"</p>"};
  uintn_t h = 0;
  TFakeDocument* doc = AddFake(u"r", h);
  for (const std::u16string& text : deep)
    for (auto* call : {&lyt_doc_appendxml, &lyt_doc_xmlappend}) {
      doc->Calls.clear();
      EXPECT_EQ(call(h, text.c_str()), 451);
      EXPECT_NE(Error().find(std::to_string(kMaxMarkupDepth)), std::string::npos) << Error();
      EXPECT_TRUE(doc->Calls.empty()) << doc->Calls.front();
    }
  // The deepest nesting allowed still reads.
  doc->Calls.clear();
  EXPECT_EQ(lyt_doc_appendxml(h, nested(u"<b>", u"</b>", kMaxMarkupDepth).c_str()), 0) << Error();
  EXPECT_EQ(doc->Calls.size(), size_t(2 * kMaxMarkupDepth + 1));
  doc->Calls.clear();
  EXPECT_EQ(lyt_doc_xmlappend(h, u"<c>x</c>"), 0);
  EXPECT_EQ(doc->Calls,
            (std::vector<std::string>{"BeginDocument", "StartElement(c)", "PrintText(x)", "EndElement(c)"}));
}

// Text with more tags than levels allowed is read once only when its nesting plainly stays
// within the limit; what hides or fakes a level must not fool that reading.
TEST_F(ExportsTest, NestingJustPastTheLimitIsRefusedHoweverWritten) {
  const auto nested = [](const std::u16string& open, const std::u16string& between, int levels,
                         const std::u16string& inner) {
    std::u16string text;
    for (int i = 0; i < levels; ++i) text += open + between;
    text += inner;
    for (int i = 0; i < levels; ++i) text += u"</b>";
    return text;
  };
  const int levels = kMaxMarkupDepth;
  const std::u16string tooDeep[] = {
      // An empty element one level below the deepest allowed.
      nested(u"<b>", u"", levels, u"<c/>"),
      nested(u"<b>", u"", levels, u"<c a='/>'/>"),
      // End tags that are no end tags.
      nested(u"<b>", u"<!--</b>-->", levels + 1, u"x"),
      nested(u"<b>", u"<![CDATA[</b>]]>", levels + 1, u"x"),
      nested(u"<b>", u"<?pi </b>?>", levels + 1, u"x"),
      // Start tags that look empty but are not.
      nested(u"<b a=\"/>\">", u"", levels + 1, u"x"),
      nested(u"<b a='>'>", u"", levels + 1, u"x"),
      nested(u"<b >", u"", levels + 1, u"x"),
  };
  uintn_t h = 0;
  TFakeDocument* doc = AddFake(u"r", h);
  for (const std::u16string& text : tooDeep)
    for (auto* call : {&lyt_doc_appendxml, &lyt_doc_xmlappend}) {
      doc->Calls.clear();
      EXPECT_EQ(call(h, text.c_str()), 451) << U8(text.c_str());
      EXPECT_TRUE(doc->Calls.empty()) << U8(text.c_str());
    }
  // Many tags, shallow: read whole, with comments, sections, instructions and quoted '>'.
  std::u16string wide = u"<?xml version=\"1.0\"?><!-- <b> --><r>";
  for (int i = 0; i < 3 * kMaxMarkupDepth; ++i) wide += u"<b a='>'><![CDATA[<b>]]><?p <b>?><c/></b>";
  wide += u"</r>";
  for (auto* call : {&lyt_doc_appendxml, &lyt_doc_xmlappend}) {
    doc->Calls.clear();
    EXPECT_EQ(call(h, wide.c_str()), 0) << Error();
    EXPECT_GT(doc->Calls.size(), size_t(6 * kMaxMarkupDepth));
  }
}

TEST_F(ExportsTest, LoadReadsLayoutXmlAndRefusesBrokenFiles) {
  const std::string dir = std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-api/";
  const uwstring good = uwstring(icu::UnicodeString::fromUTF8(dir + "report.xml"));
  const uintn_t h = lyt_doc_load(u"loaded", uwstring(good).getTerminatedBuffer(), u"");
  ASSERT_NE(h, 0u);
  EXPECT_EQ(lyt_doc_find(u"LOADED"), h);
  EXPECT_EQ(U8(lyt_rpt_getattribute(h, u"guest1", u"CONTENT")), "Ada Lovelace");

  const uwstring broken = uwstring(icu::UnicodeString::fromUTF8(dir + "broken.xml"));
  EXPECT_EQ(lyt_doc_load(u"broken", uwstring(broken).getTerminatedBuffer(), u""), 0u);
  EXPECT_EQ(GetErrorCode(), 451);
  EXPECT_NE(Error().find("line"), std::string::npos);
  EXPECT_EQ(lyt_doc_find(u"broken"), 0u);
  EXPECT_EQ(lyt_doc_load(u"none", u"/nonexistent/file.xml", u""), 0u);
}

TEST_F(ExportsTest, NullTextsReadAsEmpty) {
  const uintn_t h = lyt_doc_create(nullptr, nullptr);
  ASSERT_NE(h, 0u);
  EXPECT_EQ(lyt_doc_find(u""), h);
  EXPECT_EQ(lyt_doc_appendxml(h, nullptr), 0);
  EXPECT_EQ(lyt_doc_xmlappend(h, nullptr), 0);
  EXPECT_EQ(lyt_rpt_startelement(h, nullptr), 443);
  EXPECT_EQ(Error(), "Unknown element: ");
  EXPECT_EQ(lyt_rpt_printtext(h, nullptr), 0);
  EXPECT_EQ(lyt_rpt_setattribute(h, nullptr, nullptr), 0);
  EXPECT_EQ(U8(lyt_rpt_getattribute(h, nullptr, u"DOCNAME")), "");
  EXPECT_EQ(Error(), "unknown attribute: DOCNAME");
  // A lone surrogate is not a crash either.
  const char16_t broken[] = {u'<', u'a', u'>', 0xD800, u'<', u'/', u'a', u'>', 0};
  EXPECT_EQ(lyt_rpt_xmlprint(h, broken), 0);
}

TEST_F(ExportsTest, DescriptionText) {
  const std::string text = getfileversioninfo();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 48);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.rfind("<FILEVERSIONINFO>\n", 0), 0u);
  EXPECT_NE(text.find("<ExportedFunction1>const char *getfileversioninfo()</ExportedFunction1>\n"), std::string::npos);
  EXPECT_NE(text.find("<ExportedFunction39>intn_t lyt_setlocale(const char *localeid)</ExportedFunction39>\n"),
            std::string::npos);
  EXPECT_NE(text.find("<FileVersion>00.01.0000</FileVersion>"), std::string::npos);
  EXPECT_EQ(text.find("ExportedFunction40"), std::string::npos);

  const uwchar_t* wide = getfileversioninfou();
  EXPECT_EQ(getfileversioninfou(), wide);
  EXPECT_EQ(U8(wide), text);
}

}  // namespace
}  // namespace qvt
