// PDF/A-1b documents: the objects a new document gets, the XMP packet completed at writing,
// the file-level marks and the conformance flags images raise.
#include <gtest/gtest.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "output/drvimage.h"
#include "output/pdfdocument.h"

using namespace qvt;

namespace {

// Unpacks zlib data of up to 64 KiB. Larger or damaged data makes uncompress fail and gives an
// empty string, which cannot equal the expected profile.
std::string Inflate(const std::string& data) {
    std::string out(1 << 16, '\0');
    // Goes in as the room available and comes back as the number of bytes written, to which the
    // buffer is then cut.
    uLongf size = out.size();
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                   data.size()) != Z_OK)
        return {};
    out.resize(size);
    return out;
}

// Write fills the string that was handed to the document's constructor, so callers can read their
// own variable and ignore the returned copy.
std::string Written(TPDFDocument& doc, const std::string& file) {
    doc.Write();
    return file;
}

// The packet between its opening lines and its closing text.
std::string PacketBody(const std::string& packet) {
    // The end of the fixed PDF/A identification block, after which the variable part of the packet
    // begins.
    const std::string open = "<pdfaid:conformance>B</pdfaid:conformance>\n  </rdf:Description>\n";
    const std::string close = "</rdf:RDF>\n";
    const size_t from = packet.find(open);
    // Searched from the end, so that the same text inside an extra piece of metadata would not cut
    // the body short.
    const size_t to = packet.rfind(close);
    // A text no expected body contains, so a malformed packet shows up clearly in the failure
    // message.
    if (from == std::string::npos || to == std::string::npos) return "<no packet>";
    return packet.substr(from + open.size(), to - from - open.size());
}

// Each property stands in a description of its own that declares just the namespace it needs, so
// the expected bodies are put together from these openings.
const char* const kXmpDescription = "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n";
const char* const kPdfDescription = "  <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\">\n";
const char* const kDcDescription = "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n";

// The last block of every expected body, present even when no information was set.
std::string Producer() {
    return std::string(kPdfDescription) + "   <pdf:Producer>Brimvale PDF 2.0</pdf:Producer>\n  </rdf:Description>\n";
}

}  // namespace

// Compares the complete file, including byte offsets, so a change in the length of any object
// shows up in the xref table too.
TEST(PdfA, EmptyDocumentFile) {
    std::string file;
    TPDFDocument doc(nullptr, &file, true);
    Written(doc, file);
    // The profile stream's bytes are checked by inflating them; the rest is compared whole.
    const std::string head = "3 0 obj\n<< /Length ";
    // Object 3 holds the colour profile; the searches below start from its header so that they
    // find its stream and not a later one.
    const size_t at = file.find(head);
    ASSERT_NE(at, std::string::npos);
    // The 7 skips "stream" and its line feed.
    const size_t start = file.find("stream\n", at) + 7;
    const size_t end = file.find("\nendstream", start);
    const std::string icc = file.substr(start, end - start);
    std::ifstream profile("/usr/share/color/icc/sRGB.icc", std::ios::binary);
    // A profile that is not installed leaves the input stream unreadable and this string empty,
    // which the next check reports.
    const std::string expectedIcc{std::istreambuf_iterator<char>(profile), {}};
    ASSERT_FALSE(expectedIcc.empty()) << "icc-profiles-free is not installed";
    EXPECT_EQ(Inflate(icc), expectedIcc);
    // The compressed length appears in /Length and moves every later offset, so the test stops
    // here if it differs rather than failing on the whole file.
    ASSERT_EQ(icc.size(), 2449u) << "deflate output changed: the offsets below move";

    // The first object begins at byte 15: 9 bytes of version line and 6 bytes of the comment with
    // high bytes, each counted with its line feed.
    const std::string expected =
        "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"
        "1 0 obj\n<< /Pages 2 0 R\n   /OutputIntents [ 4 0 R ]\n   /Metadata 5 0 R\n   /Type /Catalog\n>>\nendobj\n"
        "2 0 obj\n<< /Kids [ ]\n   /Count 0\n   /Type /Pages\n>>\nendobj\n"
        "3 0 obj\n<< /Length 2449\n   /N 3\n   /Filter [ /FlateDecode ]\n   /Alternate /DeviceRGB\n"
        "   /Type /OutputIntent\n>>\nstream\n<ICC>\nendstream\nendobj\n"
        "4 0 obj\n<< /Info (sRGB IEC61966-2.1)\n   /S /GTS_PDFA1\n   /OutputConditionIdentifier (Custom)\n"
        "   /DestOutputProfile 3 0 R\n   /Type /OutputIntent\n>>\nendobj\n"
        "5 0 obj\n<< /Length 522\n   /Subtype /XML\n   /Type /Metadata\n>>\nstream\n"
        "<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\">\n"
        "   <pdfaid:part>1</pdfaid:part>\n"
        "   <pdfaid:conformance>B</pdfaid:conformance>\n"
        "  </rdf:Description>\n" +
        Producer() +
        "</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"r\"?>\n"
        "\nendstream\nendobj\n"
        "6 0 obj\n<< /Producer (Brimvale PDF 2.0)\n>>\nendobj\n"
        "7 0 obj\n<< /ProcSet [ /PDF /ImageC ]\n   /Pattern <<\n>>\n   /XObject <<\n>>\n   /Font <<\n>>\n>>\nendobj\n"
        "xref\n0 8\n0000000000 65535 f \n0000000015 00000 n \n0000000114 00000 n \n0000000173 00000 n \n"
        "0000002758 00000 n \n0000002912 00000 n \n0000003521 00000 n \n0000003571 00000 n \n"
        "trailer\n<</Size 8\n/Root 1 0 R\n/ID [<0102030405060708><0102030405060708>]\n/Info 6 0 R\n>>\n"
        "startxref\n3669\n%%EOF\n";
    std::string actual = file;
    // Only this copy is shortened. The offsets and startxref in it still describe the real file
    // with all 2449 bytes, as the expected text does.
    actual.replace(start, end - start, "<ICC>");
    EXPECT_EQ(actual, expected);
    // The opening lines alone are 334 bytes.
    EXPECT_EQ(doc.XmpPacket().find(kPdfDescription), 334u);
}

TEST(PdfA, PlainDocumentHasNoneOfIt) {
    std::string file;
    TPDFDocument doc(nullptr, &file, false);
    Written(doc, file);
    // The marks searched for cover the header, the trailer and the catalog as well as the packet
    // itself.
    for (const char* absent : {"%\xE2\xE3", "/ID", "/Metadata", "/OutputIntents", "xpacket"})
        EXPECT_EQ(file.find(absent), std::string::npos) << absent;
}

// One row of the table below: what is put into a document and the packet body that has to result.
struct TXmpCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> info;  // key, PDF string bytes
    std::vector<std::string> extra;                        // XMP_METADATA texts
    std::string body;                                      // between the opening lines and the closing text
};

// Found by GoogleTest through the argument's type; without it a failing case would be printed as
// raw bytes.
void PrintTo(const TXmpCase& c, std::ostream* os) { *os << c.label; }

class XmpPacket : public ::testing::TestWithParam<TXmpCase> {};

// Information and extra texts have to be in place before the write, because that is when the
// packet is completed.
TEST_P(XmpPacket, Body) {
    const TXmpCase& c = GetParam();
    std::string file;
    TPDFDocument doc(nullptr, &file, true);
    for (const auto& [key, value] : c.info) doc.SetInfo(key, value);
    // Every text gets its own line feed, which is why the expected body has each extra element on
    // a separate line.
    for (const std::string& text : c.extra) doc.extraXmp += text + "\n";
    Written(doc, file);
    EXPECT_EQ(PacketBody(doc.XmpPacket()), c.body);
}

// Extra texts come first, then the standard keys in a fixed order, then the producer. Keys are
// matched with their exact case, so "TITLE" adds nothing, and neither does Trapped. Values are
// decoded before they are written: FE FF 20 AC is UTF-16BE for U+20AC and becomes the UTF-8 bytes
// E2 82 AC. The date 20240131120000 becomes 2024-01-31T12:00:00Z. The label serves as the test
// name, so it must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmpPacket,
    ::testing::Values(
        TXmpCase{"ProducerOnly", {}, {}, Producer()},
        TXmpCase{"TitleEscaped",
                 {{"Title", "A & B"}},
                 {},
                 std::string(kDcDescription) + "   <dc:title>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">A &amp; B"
                                               "</rdf:li>\n    </rdf:Alt>\n   </dc:title>\n  </rdf:Description>\n" +
                     Producer()},
        // PDFDocEncoding and UTF-16BE values both come out as UTF-8.
        TXmpCase{"AuthorLatin1",
                 {{"Author", "M\xFCller"}},
                 {},
                 std::string(kDcDescription) +
                     "   <dc:creator>\n    <rdf:Seq>\n     <rdf:li>M\xC3\xBCller</rdf:li>\n    </rdf:Seq>\n"
                     "   </dc:creator>\n  </rdf:Description>\n" + Producer()},
        TXmpCase{"SubjectUtf16",
                 {{"Subject", std::string("\xFE\xFF\x20\xAC", 4)}},
                 {},
                 std::string(kDcDescription) +
                     "   <dc:description>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">\xE2\x82\xAC</rdf:li>\n"
                     "    </rdf:Alt>\n   </dc:description>\n  </rdf:Description>\n" + Producer()},
        // What XML cannot carry is left out: a vertical tab, NUL, U+FFFE and U+FFFF; a tab stays.
        TXmpCase{"TitleWithoutXmlIllegalCharacters",
                 {{"Title", std::string("\xFE\xFF\x00\x41\x00\x0B\x00\x00\xFF\xFE\x00\x09\xFF\xFF\x00\x42", 16)}},
                 {},
                 std::string(kDcDescription) + "   <dc:title>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">A\tB"
                                               "</rdf:li>\n    </rdf:Alt>\n   </dc:title>\n  </rdf:Description>\n" +
                     Producer()},
        TXmpCase{"AuthorControlInDocEncoding",
                 {{"Author", "a\x01\x0B" "b"}},
                 {},
                 std::string(kDcDescription) +
                     "   <dc:creator>\n    <rdf:Seq>\n     <rdf:li>ab</rdf:li>\n    </rdf:Seq>\n"
                     "   </dc:creator>\n  </rdf:Description>\n" + Producer()},
        // A date that is not 14 digits is left out.
        TXmpCase{"Dates",
                 {{"CreationDate", "20240131120000"}, {"ModDate", "202401311200"}},
                 {},
                 std::string(kXmpDescription) + "   <xmp:CreateDate>2024-01-31T12:00:00Z</xmp:CreateDate>\n"
                     "  </rdf:Description>\n" + Producer()},
        TXmpCase{"UpperCaseTitleWritesNothing", {{"TITLE", "x"}}, {}, Producer()},
        TXmpCase{"TwoExtraTexts",
                 {},
                 {"<a/>", "<b/>"},
                 "\n<a/>\n<b/>\n" + Producer()},
        // Every standard key: the table's order, not the order they were set in.
        TXmpCase{"KeyOrder",
                 {{"Title", "t"}, {"Subject", "s"}, {"ModDate", "20250102030405"}, {"Author", "a"}, {"Creator", "c"},
                  {"CreationDate", "20240102030405"}, {"Trapped", "False"}, {"Keywords", "k"}},
                 {},
                 std::string(kPdfDescription) + "   <pdf:Keywords>k</pdf:Keywords>\n  </rdf:Description>\n" +
                     kXmpDescription + "   <xmp:CreateDate>2024-01-02T03:04:05Z</xmp:CreateDate>\n  </rdf:Description>\n" +
                     kXmpDescription + "   <xmp:CreatorTool>c</xmp:CreatorTool>\n  </rdf:Description>\n" +
                     kDcDescription +
                     "   <dc:creator>\n    <rdf:Seq>\n     <rdf:li>a</rdf:li>\n    </rdf:Seq>\n   </dc:creator>\n"
                     "  </rdf:Description>\n" +
                     kXmpDescription + "   <xmp:ModifyDate>2025-01-02T03:04:05Z</xmp:ModifyDate>\n  </rdf:Description>\n" +
                     kDcDescription +
                     "   <dc:description>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">s</rdf:li>\n"
                     "    </rdf:Alt>\n   </dc:description>\n  </rdf:Description>\n" +
                     kDcDescription +
                     "   <dc:title>\n    <rdf:Alt>\n     <rdf:li xml:lang=\"x-default\">t</rdf:li>\n"
                     "    </rdf:Alt>\n   </dc:title>\n  </rdf:Description>\n" +
                     Producer()}),
    [](const ::testing::TestParamInfo<TXmpCase>& info) { return std::string(info.param.label); });

// The same date takes two forms: D:20240131120000Z in the dictionary and the dashed form in the
// packet. The 12 digits given for ModDate appear in neither.
TEST(PdfA, DatesInTheInformationDictionary) {
    std::string file;
    TPDFDocument doc(nullptr, &file, true);
    doc.SetInfo("CreationDate", "20240131120000");
    doc.SetInfo("ModDate", "202401311200");
    Written(doc, file);
    EXPECT_NE(file.find("/CreationDate (D:20240131120000Z)"), std::string::npos);
    EXPECT_EQ(file.find("/ModDate"), std::string::npos);
    EXPECT_EQ(file.find("ModifyDate"), std::string::npos);
}

// Only YYYYMMDDHHMMSS makes a date; anything else is left out of both places.
TEST(PdfA, DatesThatAreNotFourteenDigitsAreLeftOut) {
    for (const char* value : {"2024-01-31", "2024-01-31Z", "", "2024013112000", "202401311200000", "2024013112000x",
                              "\xFE\xFF\x00\x32"}) {
        // A new document for each value, so that nothing set in an earlier round can hide or cause
        // a match.
        std::string file;
        TPDFDocument doc(nullptr, &file, true);
        doc.SetInfo("CreationDate", value);
        doc.SetInfo("MODDATE", value);
        Written(doc, file);
        EXPECT_EQ(file.find("Date ("), std::string::npos) << value;
        EXPECT_EQ(file.find("CreateDate"), std::string::npos) << value;
        EXPECT_EQ(file.find("ModifyDate"), std::string::npos) << value;
    }
}

TEST(PdfA, SwitchedOnLateCreatesTheObjectsThen) {
    std::string file;
    TPDFDocument doc(nullptr, &file, false);
    // The catalog entries and the packet are created by this call. The title set afterwards still
    // gets in, because the packet is completed only by the write.
    doc.SetPDFA(true);
    doc.SetInfo("Title", "late");
    Written(doc, file);
    EXPECT_NE(file.find("/OutputIntents"), std::string::npos);
    EXPECT_NE(file.find("/Metadata"), std::string::npos);
    EXPECT_NE(file.find("/ID [<0102030405060708><0102030405060708>]"), std::string::npos);
    EXPECT_NE(doc.XmpPacket().find("<rdf:li xml:lang=\"x-default\">late</rdf:li>"), std::string::npos);
    EXPECT_NE(doc.XmpPacket().find("<?xpacket end=\"r\"?>"), std::string::npos);
}

// The metadata object was created with the document and stays, so its packet must still be closed
// properly. The /ID and the high-byte comment depend on the mode at the time of writing and are
// gone.
TEST(PdfA, SwitchedOffLateStillCompletesThePacket) {
    std::string file;
    TPDFDocument doc(nullptr, &file, true);
    doc.SetPDFA(false);
    Written(doc, file);
    EXPECT_NE(doc.XmpPacket().find("</x:xmpmeta>\n<?xpacket end=\"r\"?>\n"), std::string::npos);
    EXPECT_EQ(file.find("/ID"), std::string::npos);
    EXPECT_EQ(file.find("%\xE2\xE3"), std::string::npos);
}

namespace {

// An image of two pixels in one row with 8 bits per component. The caller supplies matching data:
// 6 bytes for colour space 1, used here with three components, and 8 bytes for colour space 0 with
// four.
class TPixels : public TDRV_Image {
public:
    TPixels(int32_t colorSpace, std::string pixels, std::string alpha) : space(colorSpace) {
        data = std::make_shared<const std::string>(std::move(pixels));
        // An empty alpha string leaves alphaData unset, which stands for an image without
        // transparency.
        if (!alpha.empty()) alphaData = std::make_shared<const std::string>(std::move(alpha));
    }
    int32_t GetWidth() const override { return 2; }
    int32_t GetHeight() const override { return 1; }
    int32_t GetBitsPerComponent() const override { return 8; }
    int32_t GetColorSpace() const override { return space; }
    int32_t space;
};

}  // namespace

TEST(PdfA, TranslucentImageIsFlattenedOntoWhite) {
    for (const bool pdfa : {true, false}) {
        std::string file;
        TPDFDocument doc(nullptr, &file, pdfa);
        // A black pixel at half opacity and an opaque red one.
        auto image = std::make_unique<TPixels>(1, std::string("\0\0\0\xFF\0\0", 6), std::string("\x80\xFF", 2));
        // The image is handed over to the document, while the stream comes back as a plain pointer
        // that is only read here.
        TPDFImageStream* stream = doc.AddImage(u"a", std::move(image), TPDFStream::None);
        // PDF/A-1 does not allow soft masks, so the transparency goes into the colours there and
        // into an SMask otherwise.
        EXPECT_EQ(stream->GetEntry("SMask") != nullptr, !pdfa);
        // The black pixel has alpha 128 of 255, so white adds 255 - 128 = 127, or 7F, to each
        // component. The red one has alpha 255 and stays as it was. The lengths are explicit
        // because the data contains zero bytes.
        EXPECT_EQ(stream->data, pdfa ? std::string("\x7F\x7F\x7F\xFF\0\0", 6) : std::string("\0\0\0\xFF\0\0", 6));
    }
}

TEST(PdfA, CmykImageIsNoted) {
    std::string file;
    TPDFDocument doc(nullptr, &file, true);
    // Checked before the image is added, so that the change to false below can only come from the
    // image.
    EXPECT_TRUE(doc.CheckPDFA());
    // Eight bytes are two pixels of four components each.
    doc.AddImage(u"c", std::make_unique<TPixels>(0, std::string(8, '\0'), ""), TPDFStream::None);
    EXPECT_TRUE(doc.cmykUsed);
    // Adding the image still succeeds; the document merely no longer reports itself as conforming.
    EXPECT_FALSE(doc.CheckPDFA());
}
