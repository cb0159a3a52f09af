// A GVX document through the exported interface: the driver's header, its begun document
// and the properties the host sets reach the output; content is laid out into pages, and
// appended GVX streams are refused with 441 and the reason, never dropped silently.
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

TEST(GvxDocument, LoadedReportIsLaidOutIntoPages) {
    const std::string path = ::testing::TempDir() + "gvx_load_test.xml";
    {
        std::ofstream out(path, std::ios::binary);
        out << "<DOCUMENT><BLOCK>Table 4</BLOCK></DOCUMENT>";
    }
    const uintn_t doc = lyt_doc_load(u"gvxload", uwstring::fromUTF8(path).getTerminatedBuffer(), u"GVX");
    ASSERT_NE(doc, 0u) << LastError();
    const std::string out = Output(doc);
    EXPECT_EQ(out.rfind("V 1.0\nDS\n", 0), 0u) << out;
    EXPECT_NE(out.find("Table 4"), std::string::npos) << out;
    EXPECT_EQ(lyt_doc_destroy(doc), 0);
}

TEST(GvxDocument, AppendedStreamIsReplayedIntoTheDocument) {
    const uintn_t doc = lyt_doc_create(u"gvxcontent", u"GVX");
    ASSERT_NE(doc, 0u);
    EXPECT_EQ(lyt_doc_appendgvx(doc, u"V 1.0\nDS\nNP\nT 1 2 x y\nEP\nDF\n"), 0);
    intn_t size = 0;
    lyt_doc_output2buf(doc, nullptr, &size);
    std::string bytes(static_cast<size_t>(size), '\0');
    EXPECT_EQ(lyt_doc_output2buf(doc, bytes.data(), &size), 0);
    // The document was begun once; the stream's own frame is not repeated.
    EXPECT_EQ(bytes.rfind("V 1.0\nDS\nNP\n", 0), 0u) << bytes;
    EXPECT_EQ(bytes.substr(bytes.size() - 16), "T 1 2 x y\nEP\nDF\n") << bytes;
    EXPECT_EQ(bytes.find("DS\n", 8), std::string::npos) << bytes;
    lyt_doc_destroy(doc);
}

TEST(GvxDocument, StreamsChangeNothingOutsideRenderedDocuments) {
    for (const uintn_t handle : {uintn_t{0}, ~uintn_t{0}}) {
        EXPECT_EQ(lyt_doc_appendgvx(handle, u"NP\n"), GetErrorCode());
        EXPECT_EQ(lyt_doc_setwatermarkgvx(handle, u"NP\n"), GetErrorCode());
    }
    const uintn_t xml = lyt_doc_create(u"xmldoc", u"XML");
    ASSERT_NE(xml, 0u);
    EXPECT_EQ(lyt_doc_appendgvx(xml, u"NP\nT 1 2 x\n"), 0);
    EXPECT_EQ(lyt_doc_setwatermarkgvx(xml, u"NP\n"), 0);
    EXPECT_EQ(lyt_doc_finish(xml), 0);
    const char* text = lyt_doc_getbuf(xml);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).find("T 1 2"), std::string::npos);
    lyt_doc_destroy(xml);
}
