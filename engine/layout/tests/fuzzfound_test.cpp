// Inputs the fuzzers found, each kept as a fixture in testdata/engine-fuzz and fed through
// the exported interface the way a host feeds it. Each must give its answer without a
// sanitizer report; one that is a sound document still gives a whole PDF.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/qvtypeset.h"
#include "api/uwstring.h"

namespace {

using qvt::uwstring;

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(std::getenv("QV_TESTDATA_DIR")) + "/engine-fuzz/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Lays the text out as layout XML (or report XML) into a PDF; empty when it is refused.
// `error` gets the last error text the reading left.
std::string LayOut(const std::string& text, bool layout, std::string& error) {
  lyt_setproperty(0, u"XSIPATH", uwstring::fromUTF8(std::getenv("QV_DATA_DIR")).getTerminatedBuffer());
  const uintn_t doc = lyt_doc_create(u"fuzzfound", u"PDF");
  EXPECT_NE(doc, 0u);
  std::string out;
  icu::UnicodeString body = icu::UnicodeString::fromUTF8(text);
  const intn_t read = layout ? lyt_doc_appendxml(doc, body.getTerminatedBuffer())
                             : lyt_doc_xmlappend(doc, body.getTerminatedBuffer());
  uwstring(lyt_geterror()).toUTF8String(error);
  intn_t size = 0;
  if (read == 0 && lyt_doc_finish(doc) == 0 && lyt_doc_output2buf(doc, nullptr, &size) == LYT_BUFFER_TOO_SMALL) {
    out.resize(static_cast<size_t>(size));
    if (lyt_doc_output2buf(doc, out.data(), &size) != 0) out.clear();
  }
  lyt_doc_destroy(doc);
  lyt_setproperty(0, u"XSIPATH", u"");
  return out;
}

TEST(FuzzFound, InputsGiveTheirAnswerWithoutFault) {
  const struct {
    const char* file;
    bool layout;
    bool laidOut;       // a sound document: it must come out as a PDF
    const char* error;  // what the reading reports, if anything
  } cases[] = {
      // A dynamic header inside a paragraph that waits to be placed: placing it at the
      // header's end freed the header before it was drawn.
      {"dynamic-header-after-text.layout.xml", true, true, nullptr},
      {"dynamic-header-in-block.layout.xml", true, true, nullptr},
      // Path data whose characters share their low byte with a digit or a point: the
      // reader stood still on them for ever (or repeated the last command until memory
      // ran out). Now they end with the reader's error.
      {"svg-path-dotted-capital-i.layout.xml", true, false, "Invalid Character '\u0130'"},
      {"svg-path-dotted-capital-i-after-line.layout.xml", true, false, "Invalid Character '\u0130'"},
      {"svg-path-cjk.layout.xml", true, false, "Invalid Character '\u4E30 5'"},
      // A drawing taller than a page position can say: the position after it overflowed.
      {"svg-taller-than-an-int.layout.xml", true, true, nullptr},
  };
  for (const auto& c : cases) {
    const std::string text = ReadFixture(c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    std::string error;
    const std::string pdf = LayOut(text, c.layout, error);
    if (c.error) EXPECT_NE(error.find(c.error), std::string::npos) << c.file << ": " << error;
    if (c.laidOut) {
      EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u) << c.file;
      EXPECT_NE(pdf.find("%%EOF", pdf.size() > 16 ? pdf.size() - 16 : 0), std::string::npos) << c.file;
    }
  }
}

}  // namespace
