// A host that registers its fonts from the font resolver, as the planner does, writes a PDF
// through the C interface with the font embedded as Identity-H; a font file that vanishes
// before the document is finished leaves a valid PDF without that program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "api/qvtypeset.h"
#include "api/uwstring.h"
#include "fonttestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

std::string g_fontFile;

std::u16string U16(const std::string& utf8) {
    const uwstring text = uwstring::fromUTF8(utf8);
    return std::u16string(text.getBuffer(), static_cast<size_t>(text.length()));
}

// Registers the font the layout asks for, once, from the host's own file.
void Resolver(const uwchar_t* family, intn_t, intn_t) {
    if (uwstring(family) != uwstring(u"HostSans")) return;
    lyt_setfontconfig(U16("<FONTS><FONT NAME=\"HostSans\" FILENAME=\"" + g_fontFile +
                          "\" ENCODING=\"Identity-H\" EMBEDDED=\"true\"/></FONTS>")
                          .c_str());
}

class ResolverEmbed : public ::testing::Test {
protected:
    void SetUp() override {
        lyt_reset();
        lyt_setresolver_font(reinterpret_cast<void*>(&Resolver));
    }
    void TearDown() override {
        lyt_setresolver_font(nullptr);
        lyt_reset();
    }
    // Lays the text out in HostSans; vanish deletes the font file before finishing.
    std::string Write(const std::string& text, bool vanish) {
        const std::string pdf = folder.Path() + "/out.pdf";
        // The layout markup's definitions, as lytpdf finds them beside itself.
        lyt_setproperty(0, u"XSIPATH", U16(std::getenv("QV_DATA_DIR")).c_str());
        const uintn_t doc = lyt_doc_create(u"embed", u"PDF");
        EXPECT_NE(doc, 0u);
        const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><document version=\"3.0\" format=\"A4\"><body>"
                                "<block font-family=\"HostSans\" font-size=\"16pt\">" +
                                text + "</block></body></document>";
        EXPECT_EQ(lyt_doc_appendxml(doc, U16(xml).c_str()), 0) << uwstring(lyt_geterror()).ToUTF8();
        if (vanish) std::filesystem::remove(g_fontFile);
        EXPECT_EQ(lyt_doc_finish(doc), 0);
        EXPECT_EQ(lyt_doc_output2file(doc, U16(pdf).c_str()), 0);
        lyt_doc_destroy(doc);
        return pdf;
    }
    TTempFolder folder;
};

}  // namespace

TEST_F(ResolverEmbed, HostRegisteredFontIsEmbedded) {
    for (const bool vanish : {false, true}) {
        SCOPED_TRACE(vanish ? "file deleted before finishing" : "file kept");
        g_fontFile = folder.Copy(vanish ? "gone.ttf" : "kept.ttf", LiberationSans());
        lyt_reset();
        const std::string pdf = Write("Resolved by the host", vanish);
        std::string out;
        EXPECT_EQ(RunCommand("qpdf --check '" + pdf + "'", out), 0) << out;
        ASSERT_EQ(RunCommand("pdffonts '" + pdf + "'", out), 0);
        EXPECT_NE(out.find("CID TrueType"), std::string::npos) << out;
        EXPECT_NE(out.find(vanish ? "Identity-H       no  yes yes" : "Identity-H       yes yes yes"), std::string::npos)
            << out;
        ASSERT_EQ(RunCommand("pdftotext '" + pdf + "' -", out), 0);
        EXPECT_NE(out.find("Resolved by the host"), std::string::npos) << out;
    }
}
