// A GVX document through the exported interface: the driver's header, its begun document
// and the properties the host sets reach the output; content is refused with 441 and the
// reason, never dropped silently.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "api/errorstate.h"
#include "api/qvtypeset.h"
#include "api/uwstring.h"
#include "fonts/fontinfo.h"

using namespace qvt;

namespace {

std::string Output(uintn_t doc) {
    intn_t size = 0;
    lyt_doc_output2buf(doc, nullptr, &size);
    std::string bytes(static_cast<size_t>(size), '\0');
    EXPECT_EQ(lyt_doc_output2buf(doc, bytes.data(), &size), 0);
    return bytes;
}

std::string LastError() { return uwstring(lyt_geterror()).ToUTF8(); }

}  // namespace

TEST(GvxDocument, CreatedBegunGivenPropertiesFinishedAndDelivered) {
    SetGvxProperty(u"Resolution", u"600");
    const uintn_t doc = lyt_doc_create(u"gvxdoc", u"gvx");
    SetGvxProperty(u"Resolution", u"");
    ASSERT_NE(doc, 0u) << LastError();
    EXPECT_EQ(lyt_setproperty(doc, u"title", u"Seating"), 0);
    EXPECT_EQ(lyt_doc_finish(doc), 0);
    EXPECT_EQ(lyt_doc_finish(doc), 0);
    EXPECT_EQ(Output(doc), "V 1.0\nP \"Resolution\" \"600\"\nDS\nP \"title\" \"Seating\"\n");
    EXPECT_EQ(lyt_doc_destroy(doc), 0);
}

TEST(GvxDocument, LoadedFileKeepsTheDocumentAndSaysTheContentIsMissing) {
    const std::string path = ::testing::TempDir() + "gvx_load_test.xml";
    {
        std::ofstream out(path, std::ios::binary);
        out << "<document><p>Table 4</p></document>";
    }
    const uintn_t doc = lyt_doc_load(u"gvxload", uwstring::fromUTF8(path).getTerminatedBuffer(), u"GVX");
    ASSERT_NE(doc, 0u) << LastError();
    EXPECT_NE(LastError().find("report elements into pages is not available"), std::string::npos) << LastError();
    EXPECT_EQ(Output(doc), "V 1.0\nDS\n");
    EXPECT_EQ(lyt_doc_destroy(doc), 0);
}

TEST(GvxDocument, ContentAnswers441NamingWhatIsMissing) {
    const uintn_t doc = lyt_doc_create(u"gvxcontent", u"GVX");
    ASSERT_NE(doc, 0u);
    const struct {
        const char* what;
        intn_t code;
    } calls[] = {
        {"report elements", lyt_rpt_startelement(doc, u"BODY")},
        {"report text", lyt_rpt_printtext(doc, u"Ada")},
        {"layout XML", lyt_doc_appendxml(doc, u"<document><p>x</p></document>")},
        {"appended GVX streams", lyt_doc_appendgvx(doc, u"NP\nT 1 2 x\n")},
    };
    for (const auto& c : calls) {
        EXPECT_EQ(c.code, 441) << c.what;
    }
    EXPECT_NE(LastError().find("appended GVX streams"), std::string::npos) << LastError();
    EXPECT_EQ(lyt_rpt_printtext(doc, u"Ada"), 441);
    EXPECT_NE(LastError().find("report text"), std::string::npos) << LastError();
    EXPECT_EQ(Output(doc), "V 1.0\nDS\n");  // nothing half-laid-out
    EXPECT_EQ(lyt_doc_destroy(doc), 0);

    EXPECT_EQ(lyt_doc_create(u"pdfdoc", u"PDF"), 0u);
    EXPECT_NE(LastError().find("\"PDF\" is not available"), std::string::npos) << LastError();
    EXPECT_EQ(lyt_doc_create(u"psdoc", u"PS"), 0u);
    EXPECT_NE(LastError().find("\"PS\" is not available"), std::string::npos) << LastError();
}
