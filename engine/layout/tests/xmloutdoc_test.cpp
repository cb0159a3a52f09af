// The XML output document: report elements into the data tree, and the tree written as
// XML in the document's encoding, checked against golden files and by xmllint.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "graphics/imagemanager.h"
#include "layout/xmldatatree.h"
#include "layout/xmloutdoc.h"

namespace qvt {
namespace {

std::string U8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string TestData(const std::string& name) {
  return std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-api/" + name;
}

// Runs xmllint on bytes; true when they are well-formed. recoded receives them as UTF-8.
bool Xmllint(const std::string& bytes, std::string* recoded = nullptr) {
  // Tests run in parallel processes: one file per process and call.
  static int calls = 0;
  const std::string path =
      ::testing::TempDir() + "xmloutdoc_lint_" + std::to_string(::getpid()) + "_" + std::to_string(++calls) + ".xml";
  std::ofstream(path, std::ios::binary) << bytes;
  const std::string out = path + ".utf8";
  const int rc = std::system(("xmllint --encode UTF-8 '" + path + "' > '" + out + "' 2>/dev/null").c_str());
  if (recoded) *recoded = ReadFile(out);
  return rc == 0;
}

// A seating report with fields, through the exports as a host sends it.
std::string SeatingReport(const char16_t* encoding) {
  const uintn_t h = lyt_doc_create(u"seating", u"XML");
  if (encoding) lyt_doc_setencoding(h, encoding);
  lyt_setproperty(h, u"DOCNAME", u"Seating plan");
  lyt_rpt_startelement(h, u"DOCUMENT");
  lyt_rpt_setattribute(h, u"FORMAT", u"A5");
  lyt_rpt_startelement(h, u"BODY");
  lyt_rpt_startelement(h, u"TABLE");
  for (const char16_t* guest : {u"M\u00FCller & Sons", u"\u0141ukasz <VIP>", u"Ada \"Countess\"\nLovelace"}) {
    lyt_rpt_startelement(h, u"TR");
    lyt_rpt_startelement(h, u"TD");
    lyt_rpt_startelement(h, u"FIELD");
    lyt_rpt_setattribute(h, u"NAME", u"guest");
    lyt_rpt_setattribute(h, u"TITLE", guest);
    lyt_rpt_printtext(h, guest);
    lyt_rpt_endelement(h, u"FIELD");
    lyt_rpt_endelement(h, u"TD");
    lyt_rpt_startelement(h, u"TD");
    lyt_rpt_printtext(h, u"Table 4 \u20AC\f");
    lyt_rpt_endelement(h, u"TD");
    lyt_rpt_endelement(h, u"TR");
  }
  lyt_rpt_endelement(h, u"TABLE");
  lyt_rpt_endelement(h, u"BODY");
  lyt_rpt_endelement(h, u"DOCUMENT");
  intn_t size = 0;
  lyt_doc_output2buf(h, nullptr, &size);
  std::string out(static_cast<size_t>(size), '\0');
  EXPECT_EQ(lyt_doc_output2buf(h, out.data(), &size), 0);
  lyt_doc_destroy(h);
  return out;
}

TEST(XmlOutputDocumentTest, GoldenReportInUtf8) {
  const std::string out = SeatingReport(u"UTF-8");
  EXPECT_EQ(out, ReadFile(TestData("golden-seating-utf8.xml")));
  std::string recoded;
  EXPECT_TRUE(Xmllint(out, &recoded));
  EXPECT_NE(recoded.find("\u0141ukasz &lt;VIP&gt;"), std::string::npos);
}

TEST(XmlOutputDocumentTest, GoldenReportInWindows1252) {
  const std::string out = SeatingReport(u" cp1252 ");
  EXPECT_EQ(out, ReadFile(TestData("golden-seating-cp1252.xml")));
  EXPECT_NE(out.find("M\xFCller"), std::string::npos);
  // A letter the code page lacks is kept as a character reference.
  EXPECT_NE(out.find("&#321;ukasz"), std::string::npos);
  std::string recoded;
  EXPECT_TRUE(Xmllint(out, &recoded));
  EXPECT_NE(recoded.find("M\u00FCller &amp; Sons"), std::string::npos);
  EXPECT_NE(recoded.find("\u0141ukasz"), std::string::npos);
  EXPECT_NE(recoded.find("Table 4 \u20AC"), std::string::npos);
}

// An encoding no converter knows would leave every text out; the report is written in
// UTF-8 instead, and its declaration says so.
TEST(XmlOutputDocumentTest, UnknownEncodingFallsBackToUtf8) {
  const std::string out = SeatingReport(u"no-such-charset");
  EXPECT_EQ(out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << out;
  std::string recoded;
  EXPECT_TRUE(Xmllint(out, &recoded));
  EXPECT_NE(recoded.find("\u0141ukasz &lt;VIP&gt;"), std::string::npos) << recoded;
  EXPECT_NE(recoded.find("DOCNAME=\"Seating plan\""), std::string::npos) << recoded;
}

TEST(XmlOutputDocumentTest, EmptyDocument) {
  TPRTXMLDocument doc;
  doc.SetProperty(u"DOCNAME", u"Empty");
  doc.Finish();
  EXPECT_EQ(doc.GetOutputBuffer(),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<document format=\"A4\" DOCNAME=\"Empty\"><data/>\n"
            "</document>\n");
  EXPECT_TRUE(Xmllint(doc.GetOutputBuffer()));
  // Finishing twice writes nothing more.
  doc.Finish();
  EXPECT_EQ(doc.GetOutputBuffer().size(), 102u);
}

std::string Body(TPRTXMLDocument& doc) {
  doc.Finish();
  const std::string& out = doc.GetOutputBuffer();
  const size_t start = out.find("<data/>") + 7;
  return out.substr(start, out.find("\n</document>") - start);
}

TEST(XmlOutputDocumentTest, ElementRules) {
  TPRTXMLDocument doc;
  uwstring text;
  ASSERT_EQ(doc.BeginReport(text), 0);
  EXPECT_EQ(doc.StartElement(u"DOCUMENT"), 0);
  EXPECT_EQ(doc.StartElement(u"block"), 0);
  EXPECT_EQ(doc.StartElement(u"FIELD"), 0);
  doc.SetAttribute(u"NAME", u"a");
  doc.PrintText(u"x");
  // A block ends the open field first.
  EXPECT_EQ(doc.StartElement(u"BLOCK"), 0);
  doc.PrintText(u"y");
  EXPECT_EQ(doc.EndElement(u"BR"), 0);
  EXPECT_EQ(doc.EndElement(u"BLOCK"), 0);
  EXPECT_EQ(doc.EndElement(u"block"), 0);
  EXPECT_EQ(doc.StartElement(u"WIDGET"), 443);
  EXPECT_EQ(doc.EndElement(u"WIDGET"), 443);
  EXPECT_EQ(doc.EndElement(u"DOCUMENT"), 0);
  EXPECT_EQ(Body(doc), "<block><FIELD NAME=\"a\">x</FIELD><BLOCK>y<BR/></BLOCK></block>");
}

TEST(XmlOutputDocumentTest, FormattingInsideAFieldStaysInItsContent) {
  TPRTXMLDocument doc;
  doc.StartElement(u"BLOCK");
  doc.StartElement(u"FIELD");
  doc.PrintText(u"a ");
  doc.StartElement(u"B");
  doc.PrintText(u"bold");
  doc.EndElement(u"B");
  doc.EndElement(u"FIELD");
  doc.PrintText(u" after");
  doc.EndElement(u"BLOCK");
  doc.StartElement(u"AREA");
  doc.EndElement(u"AREA");
  EXPECT_EQ(Body(doc), "<BLOCK><FIELD>a bold</FIELD> after</BLOCK><AREA/>");
}

TEST(XmlOutputDocumentTest, UnbalancedEndsKeepOneRootElement) {
  TPRTXMLDocument doc;
  doc.StartElement(u"BODY");
  doc.EndElement(u"BODY");
  doc.EndElement(u"BODY");
  doc.EndElement(u"TABLE");
  doc.StartElement(u"AREA");
  doc.PrintText(u"x");
  EXPECT_EQ(Body(doc), "<BODY/><AREA>x</AREA>");
  EXPECT_TRUE(Xmllint(doc.GetOutputBuffer()));
}

TEST(XmlOutputDocumentTest, DataSectionAddsNothing) {
  TPRTXMLDocument doc;
  doc.StartElement(u"DOCUMENT");
  doc.StartElement(u"DATA");
  doc.StartElement(u"IMAGE");
  doc.SetAttribute(u"NAME", u"logo.png");
  doc.PrintText(u"ignored");
  doc.EndElement(u"IMAGE");
  doc.EndElement(u"DATA");
  doc.StartElement(u"AREA");
  doc.EndElement(u"AREA");
  EXPECT_EQ(Body(doc), "<AREA/>");
}

// Referenced images are embedded once each under data, as Base64 of the file's bytes.
TEST(XmlOutputDocumentTest, ReferencedImagesAreEmbeddedOnce) {
  const std::string bytes("\xFF\xD8\x00\x01 any bytes \x80\xFE\xFF\xD9", 18);
  ImageManager().SetImageData(u"LYT_SYSTEM_LOGO", bytes.data(), static_cast<int64_t>(bytes.size()), 3);
  TPRTXMLDocument doc;
  doc.StartElement(u"DOCUMENT");
  for (const char16_t* name : {u"logo.jpg", u"LOGO.png", u"missing.jpg"}) {
    doc.StartElement(u"AREA");
    doc.SetAttribute(u"href", name);
    doc.EndElement(u"AREA");
  }
  doc.EndElement(u"DOCUMENT");
  doc.Finish();
  const std::string out = doc.GetOutputBuffer();
  ImageManager().Clear();
  ASSERT_TRUE(Xmllint(out));
  const std::string path = ::testing::TempDir() + "xmloutdoc_image_" + std::to_string(::getpid()) + ".xml";
  std::ofstream(path, std::ios::binary) << out;
  const std::string expected = path + ".bin";
  std::ofstream(expected, std::ios::binary) << bytes;
  const std::string check =
      "python3 -c \"import base64,sys,xml.etree.ElementTree as E;"
      "r=E.parse(sys.argv[1]).getroot();i=r.findall('data/image');"
      "assert len(i)==1 and i[0].get('name')=='logo.jpg' and i[0].get('partition')=='system',i;"
      "assert base64.b64decode(i[0].text)==open(sys.argv[2],'rb').read()\" '" + path + "' '" + expected + "'";
  EXPECT_EQ(std::system(check.c_str()), 0) << out;
}

TEST(XmlOutputDocumentTest, PropertiesOfTheDocument) {
  struct Case {
    const char16_t* name;
    const char16_t* value;
    bool report;
    const char* encoding;
  };
  const Case cases[] = {
      {u"ENCODING", u" cp1252 ", false, "windows-1252"}, {u"encoding", u"UTF-8", false, "UTF-8"},
      {u"REPORT", u"true", true, "ISO-8859-1"},          {u"REPORT", u"1", true, "ISO-8859-1"},
      {u"report", u"yes", false, "ISO-8859-1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(U8(c.name) + "=" + U8(c.value));
    TPRTXMLDocument doc;
    doc.SetProperty(c.name, c.value);
    EXPECT_EQ(doc.IsReportMode(), c.report);
    EXPECT_EQ(U8(doc.GetEncoding()), c.encoding);
    bool found = false;
    EXPECT_EQ(U8(doc.GetProperty(u"Encoding", found)), U8(c.name) == "ENCODING" || U8(c.name) == "encoding" ? U8(c.value) : "");
  }
  TPRTXMLDocument doc;
  bool found = false;
  EXPECT_EQ(U8(doc.GetElementAttributes(u"", found)), "ERRORLIST\nIMAGELIST\nIMAGEINFOLIST\nWARNINGLIST\nINPUTREFUSED");
  EXPECT_TRUE(found);
  doc.SetProperty(u"BACKGROUNDFORM", u"");
  EXPECT_TRUE(doc.GetImageList().empty());
}

// Only images the registry knows are listed, under the name it resolves them to.
TEST(XmlOutputDocumentTest, UsedImagesAreThoseTheRegistryResolves) {
  ASSERT_TRUE(ImageManager().AddImageData(u"system", u"", u"usedseal.png", u"LYT", std::string("\x89PNG")));
  ASSERT_TRUE(ImageManager().AddImageData(u"events", u"de", u"usedlogo.jpg", u"LYT", std::string("\xFF\xD8")));
  TPRTXMLDocument doc;
  doc.AddUsedImage(u"", u"", u"system");
  doc.AddUsedImage(u"usednowhere", u"", u"system");
  doc.AddUsedImage(u"usedseal", u"", u"system");
  doc.AddUsedImage(u"usedlogo", u"de", u"events");
  bool found = false;
  EXPECT_EQ(U8(doc.GetProperty(u"IMAGEINFOLIST", found)), "system\t\tusedseal.png\nevents\tde\tusedlogo.jpg");
  EXPECT_EQ(U8(doc.GetProperty(u"IMAGELIST", found)), "system/usedseal.png\nevents/de/usedlogo.jpg");
}

TEST(XmlOutputDocumentTest, FieldsAreFoundByNameAndLeaveWithTheirTree) {
  TPRTXMLDocument doc;
  doc.StartElement(u"FIELD");
  doc.SetAttribute(u"FIELD_NAME", u"seat");
  doc.PrintText(u"12");
  doc.EndElement(u"FIELD");
  bool found = false;
  EXPECT_EQ(U8(doc.GetElementAttribute(u"SEAT", u"content", found)), "12");
  EXPECT_TRUE(found);
  EXPECT_EQ(U8(doc.GetElementAttributes(u"seat", found)), "FIELD_NAME\nCONTENT");
  EXPECT_EQ(U8(doc.GetFieldNames()), "seat");

  // A new report drops the old tree; its fields must not be reachable any more.
  doc.MarkStarted();
  EXPECT_EQ(U8(doc.GetFieldNames()), "");
  doc.GetElementAttribute(u"seat", u"content", found);
  EXPECT_FALSE(found);
}

TEST(XmlOutputDocumentTest, FieldRectanglesAndHitTesting) {
  TPRTXMLDocument doc;
  doc.StartElement(u"FIELD");
  doc.SetAttribute(u"NAME", u"total");
  auto* field = static_cast<TXMLFieldNode*>(doc.GetCurrentElement());
  doc.EndElement(u"FIELD");
  doc.StartElement(u"FIELD");
  doc.SetAttribute(u"NAME", u"offpage");
  auto* offpage = static_cast<TXMLFieldNode*>(doc.GetCurrentElement());
  offpage->SetFieldRect(-1, 0, 500, 500, 1);

  field->SetFieldRect(72000, 100000, 200000, 12000, 3);
  bool found = false;
  EXPECT_EQ(U8(field->GetAttribute(u"FIELD_LEFT", found)), "72000");
  EXPECT_EQ(U8(field->GetAttribute(u"FIELD_TOP", found)), "100000");
  EXPECT_EQ(U8(field->GetAttribute(u"FIELD_WIDTH", found)), "200000");
  EXPECT_EQ(U8(field->GetAttribute(u"FIELD_HEIGHT", found)), "12000");
  EXPECT_EQ(U8(field->GetAttribute(u"FIELD_PAGENUM", found)), "3");

  uwstring name;
  EXPECT_EQ(doc.FindFieldAt(272000, 112000, 3, &name), field);  // right and bottom edges count
  EXPECT_EQ(U8(name), "total");
  EXPECT_EQ(doc.FindFieldAt(272001, 112000, 3), nullptr);
  EXPECT_EQ(doc.FindFieldAt(100000, 105000, 2), nullptr);
  EXPECT_EQ(doc.FindFieldAt(0, 0, 1), nullptr);  // a field at left -1 is never hit
}

// Lone surrogates and U+FFFE/U+FFFF in texts, attribute values and names cannot be
// carried by XML 1.0, not even as references: the output stays well-formed in every
// encoding, a lone surrogate is U+FFFD, the non-characters are gone, pairs are kept.
TEST(XmlOutputDocumentTest, CharactersXmlCannotCarryNeverReachTheOutput) {
  const char16_t lead[] = {0xD800, 0};
  const char16_t trail[] = {u'a', 0xDC00, u'b', 0};
  const char16_t nonchars[] = {u'c', 0xFFFE, 0xFFFF, u'd', 0};
  const char16_t pair[] = {0xD83D, 0xDE00, 0};
  const char16_t badName[] = {u'N', 0xD800, 0};
  for (const char16_t* encoding : {u"UTF-8", u"cp1252", u"UTF-16"}) {
    SCOPED_TRACE(U8(icu::UnicodeString(encoding)));
    const uintn_t h = lyt_doc_create(u"odd", u"XML");
    lyt_doc_setencoding(h, encoding);
    lyt_rpt_startelement(h, u"DOCUMENT");
    lyt_rpt_startelement(h, u"FIELD");
    lyt_rpt_setattribute(h, u"NAME", u"odd");
    for (const char16_t* text : {lead, trail, nonchars, pair}) {
      lyt_rpt_setattribute(h, u"TITLE", text);
      lyt_rpt_setattribute(h, badName, text);
      lyt_rpt_printtext(h, text);
    }
    lyt_rpt_endelement(h, u"FIELD");
    lyt_rpt_endelement(h, u"DOCUMENT");
    intn_t size = 0;
    lyt_doc_output2buf(h, nullptr, &size);
    std::string out(static_cast<size_t>(size), '\0');
    EXPECT_EQ(lyt_doc_output2buf(h, out.data(), &size), 0);
    lyt_doc_destroy(h);
    std::string recoded;
    EXPECT_TRUE(Xmllint(out, &recoded)) << out;
    EXPECT_EQ(recoded.find("&#55"), std::string::npos) << recoded;
    EXPECT_NE(recoded.find("\uFFFDa\uFFFDbcd\U0001F600"), std::string::npos) << recoded;
    EXPECT_NE(recoded.find("TITLE=\"\U0001F600\""), std::string::npos) << recoded;
  }
}

}  // namespace
}  // namespace qvt
