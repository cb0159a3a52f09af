// Type 1 fonts: the AFM reader against small files and against fontTools over the URW
// fonts, the PDF dictionaries and programs, and the PostScript program text.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/exceptions.h"
#include "fakedocs.h"
#include "fonts/fontfiles.h"
#include "fonts/fontinfo.h"
#include "fonts/fontresources.h"
#include "fonts/t1font.h"
#include "fonttestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// Metrics and programs are installed in different folders, so tests that need both copy them
// together with CopyUrw.
const std::string kAfmFolder = "/usr/share/fonts/type1/urw-base35";
const std::string kPfbFolder = "/usr/share/fonts/X11/Type1";

// The trailing space lets callers append the mode, "afm" or "pfb", followed by quoted file paths.
std::string Python() { return "/usr/bin/python3 '" + SourcePath("engine/fonts/tests/t1_reference.py") + "' "; }

// Copies the AFM and PFB of a URW font into the folder; the AFM's path.
std::string CopyUrw(const TTempFolder& folder, const std::string& name) {
    // A font is given just the AFM path and takes its program from the file of the same stem
    // beside it, so both copies must land in one folder.
    folder.Copy(name + ".pfb", kPfbFolder + "/" + name + ".pfb");
    return folder.Copy(name + ".afm", kAfmFolder + "/" + name + ".afm");
}

// These two lists hide the base class members of the same names. The overrides fill the lists
// declared here, so reading errors or warnings through a TTestPdfDocument reference would show the
// base's empty ones.
class ReportingPdfDocument : public TTestPdfDocument {
public:
    void ReportFontError(const std::string& message) override { errors.push_back(message); }
    void ReportFontWarning(const std::string& message) override { warnings.push_back(message); }
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// One metrics file given as text, with either the message its reading must fail with or a check of
// the values read. A null check means that reading without failure is all that is asked.
struct TAfmCase {
    const char* label;
    std::string text;
    const char* error;  // empty: reads
    std::function<void(TPRT_T1Font&)> check;
};

// The shortest ending that makes a header-only case readable: one glyph, A at code 65 with width
// 600. Cases put their header lines in front of it.
const std::string kTail = "StartCharMetrics 1\nC 65 ; WX 600 ; N A ;\nEndCharMetrics\nEndFontMetrics\n";

class AfmReader : public ::testing::TestWithParam<TAfmCase> {};

TEST_P(AfmReader, Reads) {
    const TAfmCase& c = GetParam();
    TTempFolder folder;
    const std::string path = folder.Write("probe.afm", c.text);
    TPRT_T1Font font(path, "", false);
    // Reading errors do not throw: the constructor sets failed and leaves the reason in loadError.
    // Only a part of the message is compared, so its wording around that part may change.
    if (*c.error) {
        EXPECT_TRUE(font.failed);
        EXPECT_NE(font.loadError.find(c.error), std::string::npos) << font.loadError;
        return;
    }
    ASSERT_FALSE(font.failed) << font.loadError;
    if (c.check) c.check(font);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AfmReader,
    ::testing::Values(
        TAfmCase{"OnlyStart", "StartCharMetrics\nEndCharMetrics\nEndFontMetrics\n", "",
                 [](TPRT_T1Font& f) {
                     // With no header lines at all the defaults show: weight 400, ascender 800,
                     // descender -200, a box reaching to 1000. Without an EncodingScheme line the
                     // font counts as symbolic.
                     EXPECT_EQ(f.weight, 400);
                     EXPECT_EQ(f.ascender, 800);
                     EXPECT_EQ(f.descender, -200);
                     EXPECT_EQ(f.bbox[2], 1000);
                     EXPECT_EQ(f.encodingScheme, "FontSpecific");
                     EXPECT_TRUE(f.isSymbolic);
                 }},
        TAfmCase{"NoStart", "FontName X\n", "'StartCharMetrics' missing", nullptr},
        TAfmCase{"NoEndChar", "StartCharMetrics 1\nC 65 ; WX 600 ; N A ;\n", "'EndCharMetrics' missing", nullptr},
        TAfmCase{"NoEndFont", "StartCharMetrics 1\nEndCharMetrics\nComment x\n", "'EndFontMetrics' missing", nullptr},
        TAfmCase{"KernWithoutEndFont", "StartCharMetrics 1\nEndCharMetrics\nStartKernPairs 1\nKPX A V -80\nEndKernPairs\n",
                 "", nullptr},
        TAfmCase{"KernUnclosed", "StartCharMetrics 1\nEndCharMetrics\nStartKernPairs 1\nKPX A V -80\n",
                 "'EndKernPairs' missing", nullptr},
        TAfmCase{"KernLongerToken", "StartCharMetrics 1\nEndCharMetrics\nStartKernPairsX\n", "'EndFontMetrics' missing",
                 nullptr},
        TAfmCase{"CrLf", "FontName Probe-Bold\r\nWeight Bold\r\n" + std::string("StartCharMetrics 1\r\n") +
                             "C 65 ; WX 600 ; N A ;\r\nEndCharMetrics\r\nEndFontMetrics\r\n",
                 "",
                 [](TPRT_T1Font& f) {
                     // The carriage return must be taken off each line; left on, the name would
                     // end in it and "Bold" would not read as 700.
                     EXPECT_EQ(f.postScriptName, "Probe-Bold");
                     EXPECT_EQ(f.weight, 700);
                     EXPECT_EQ(f.GetCharWidth(65, 0, ""), 600);
                 }},
        TAfmCase{"CrOnly", "FontName X\rStartCharMetrics 1\rEndCharMetrics\rEndFontMetrics\r",
                 "'StartCharMetrics' missing", nullptr},
        TAfmCase{"CharacterParts",
                 "StartCharMetrics 4\nC -1 ; WX 333 ; N named ;\nC 66 ; N B ;\nC ; WX 444 ; N nocode ;\n"
                 "C 67 ; WX 1 ; N C ;\nC 67 ; WX 2 ; N C2 ;\nC 46 ; WX 5 ; N .notdef ;\nEndCharMetrics\nEndFontMetrics\n",
                 "",
                 [](TPRT_T1Font& f) {
                     // Code -1 marks a glyph without a code, so looking up -1 with no name finds
                     // nothing, although the file has such a line. The next check reaches the same
                     // glyph by its name.
                     EXPECT_EQ(f.GetCharWidth(-1, 0, ""), 0);
                     EXPECT_EQ(f.GetCharWidth(0, 0, "named"), 333);
                     // A glyph line without WX still enters the table, with a width of 250.
                     EXPECT_EQ(f.GetCharWidth(66, 0, ""), 250);  // no WX
                     EXPECT_EQ(f.GetCharWidth(0, 0, "nocode"), 444);  // "C" alone is dropped
                     EXPECT_EQ(f.GetCharWidth(67, 0, ""), 2);  // the later line wins
                     // The file gives .notdef a width of 5 at code 46, yet it counts as 0.
                     EXPECT_EQ(f.GetCharWidth(46, 0, ".notdef"), 0);
                 }},
        TAfmCase{"Header",
                 "fontname  Probe Name \nITALICANGLE -12.0\nIsFixedPitch TRUE\nFontBBox -10 -250\n"
                 "UnderlinePosition -90\nUnderlineThickness 40\nCapHeight 710\nAscender 718\nDescender -207\n"
                 "STDVW 66\nEncodingScheme AdobeStandardEncoding\nWeight\n" +
                     kTail,
                 "",
                 [](TPRT_T1Font& f) {
                     // Header keys match in either case, and the value loses its outer spaces but
                     // keeps the one inside: "fontname  Probe Name " gives "Probe Name".
                     EXPECT_EQ(f.postScriptName, "Probe Name");
                     // With no FamilyName line the family falls back to the font name.
                     EXPECT_EQ(f.familyName, "Probe Name");
                     EXPECT_EQ(f.italicAngle, -12);
                     EXPECT_TRUE(f.IsItalic());
                     EXPECT_TRUE(f.fixedPitch);
                     // The FontBBox line has just two numbers; they replace the first two entries,
                     // and the other two keep their defaults of 1000 and 900.
                     EXPECT_EQ(f.bbox[0], -10);
                     EXPECT_EQ(f.bbox[1], -250);
                     EXPECT_EQ(f.bbox[2], 1000);
                     EXPECT_EQ(f.bbox[3], 900);
                     EXPECT_EQ(f.stemV, 66);
                     // A Weight line without a value leaves the default weight.
                     EXPECT_EQ(f.weight, 400);
                     EXPECT_FALSE(f.isSymbolic);
                     // Metrics are thousandths of the em times the font size, so line height at
                     // size 12 is (718 + 207) * 12 = 11100 and descent is -207 * 12 = -2484.
                     // Underline position at 0.01 is -0.9, rounded to -1. The italic angle is not
                     // scaled, and the widest advance is the box width, 1000 - (-10) = 1010.
                     EXPECT_EQ(f.GetMetric(kMetricLineHeight, 12.0), 11100);
                     EXPECT_EQ(f.GetMetric(kMetricDescent, 12.0), -2484);
                     EXPECT_EQ(f.GetMetric(kMetricUnderlinePosition, 0.01), -1);
                     EXPECT_EQ(f.GetMetric(kMetricItalicAngle, 12.0), -12);
                     EXPECT_EQ(f.GetMetric(kMetricMaxAdvance, 1.0), 1010);
                     EXPECT_EQ(f.GetMetric(kMetricStrikeoutPosition, 10.0), 3000);
                     EXPECT_EQ(f.GetMetric(kMetricLineGap, 10.0), 0);
                     // Widths by glyph name through the encoding.
                     EXPECT_EQ(f.codeWidths[65], 600);
                 }},
        TAfmCase{"ItalicHalfAway", "ItalicAngle -12.5\n" + kTail, "",
                 [](TPRT_T1Font& f) { EXPECT_EQ(f.italicAngle, -13); }},
        TAfmCase{"ItalicNotNumber", "ItalicAngle -1x\n" + kTail, "",
                 [](TPRT_T1Font& f) { EXPECT_FALSE(f.IsItalic()); }},
        TAfmCase{"AscentFromBox", "FontBBox -1 -300 900 950\nAscender 0\nDescender 0\n" + kTail, "",
                 [](TPRT_T1Font& f) {
                     // Zero for ascender and descender counts as not given: the top and bottom of
                     // the font box stand in, 950 and -300.
                     EXPECT_EQ(f.ascender, 950);
                     EXPECT_EQ(f.descender, -300);
                 }},
        TAfmCase{"HugeLine", "Comment " + std::string(1 << 20, 'x') + "\n" + kTail, "",
                 [](TPRT_T1Font& f) { EXPECT_EQ(f.GetCharWidth(65, 0, ""), 600); }},
        TAfmCase{"ZeroByteEndsLine", std::string("FontName A\0B\n", 13) + kTail, "",
                 [](TPRT_T1Font& f) { EXPECT_EQ(f.postScriptName, "A"); }},
        TAfmCase{"Empty", "", "'StartCharMetrics' missing", nullptr},
        // Widths outside 0 to 65535 and other metrics outside 16 bits are clamped, and the
        // sum of many of the widest stays a number.
        TAfmCase{"WidthsOutOfRange",
                 "Ascender 99999999\nFontBBox -2000000000 0 1 1\nStartCharMetrics 3\nC 65 ; WX 2000000000 ; N A ;\n"
                 "C 66 ; WX -600 ; N B ;\nC 67 ; WX 0 ; N C ;\nEndCharMetrics\nEndFontMetrics\n",
                 "",
                 [](TPRT_T1Font& f) {
                     EXPECT_EQ(f.GetCharWidth(65, 0, ""), 65535);
                     EXPECT_EQ(f.GetCharWidth(66, 0, ""), 0);
                     EXPECT_EQ(f.GetCharWidth(67, 0, ""), 0);
                     EXPECT_EQ(f.ascender, 32767);
                     EXPECT_EQ(f.bbox[0], -32768);
                     uwstring many;
                     // 40000 glyphs of 65535 make 2621400000, more than INT32_MAX, so both width
                     // methods must stop at that limit instead of wrapping to a negative number.
                     for (int i = 0; i < 40000; ++i) many += u'A';
                     EXPECT_EQ(f.GetStringWidth(many), INT32_MAX);
                     int32_t stop = 0, count = 0;
                     EXPECT_EQ(f.GetTextWidth(many, stop, count), INT32_MAX);
                     ReportingPdfDocument doc;
                     f.WritePDFFont(&doc, dynamic_cast<TPDFFont*>(f.GetOrCreateResource(&doc, false)));
                     // Several values of this file were clamped, but the document gets one warning
                     // for the whole font, raised when the font is written.
                     ASSERT_EQ(doc.warnings.size(), 1u);
                     EXPECT_NE(doc.warnings[0].find("clamped"), std::string::npos) << doc.warnings[0];
                 }}),
    [](const ::testing::TestParamInfo<TAfmCase>& info) { return std::string(info.param.label); });

TEST(T1Font, MissingMetricsFileFails) {
    TPRT_T1Font font("/nonexistent/none.afm", "", false);
    EXPECT_TRUE(font.failed);
}

// Every URW AFM reads as fontTools reads it.
TEST(T1Font, UrwAgreesWithAfmLib) {
    if (!std::filesystem::exists(kAfmFolder)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    std::vector<std::string> paths;
    std::string args;
    for (const auto& entry : std::filesystem::directory_iterator(kAfmFolder))
        if (entry.path().extension() == ".afm") {
            paths.push_back(entry.path().string());
            args += " '" + paths.back() + "'";
        }
    // The count is exact, so a folder with fewer or more metrics files stops the test here, before
    // any comparison.
    ASSERT_EQ(paths.size(), 35u);
    std::string out;
    ASSERT_EQ(RunCommand(Python() + "afm" + args, out), 0) << out;
    std::istringstream lines(out);
    std::string key, path;
    std::unique_ptr<TPRT_T1Font> current;
    int chars = 0;
    // Makes the checks that need a font's whole record. It runs when the next "file" key arrives
    // and once more after the loop for the last font; before the first font there is nothing to
    // check.
    auto finish = [&] {
        if (!current) return;
        TPRT_T1Font& font = *current;
        EXPECT_GT(chars, 100) << path;
        // Italic faces are italic (their angles have a decimal point).
        EXPECT_EQ(font.IsItalic(), path.find("Ital") != std::string::npos || path.find("Obli") != std::string::npos ||
                                       path.find("BdIta") != std::string::npos || path.find("Z003") != std::string::npos)
            << path;
        EXPECT_GT(font.GetMetric(kMetricLineHeight, 1.0), 0) << path;
    };
    // The script's output is read token by token, not line by line, so each branch must take
    // exactly the values that belong to its key. A value left over would be read as the next key.
    while (lines >> key) {
        if (key == "file") {
            finish();
            lines >> path;
            current = std::make_unique<TPRT_T1Font>(path, "", false);
            ASSERT_FALSE(current->failed) << current->loadError;
            chars = 0;
            continue;
        }
        ASSERT_TRUE(current);
        TPRT_T1Font& font = *current;
        {
            if (key == "name") {
                std::string name;
                lines >> name;
                EXPECT_EQ(font.postScriptName, name);
            } else if (key == "weight") {
                std::string weight;
                lines >> weight;
                // Both sides use ParseFontWeightA, so this checks that the right text was picked
                // from the file, not how a weight name maps to a number.
                EXPECT_EQ(font.weight, ParseFontWeightA(weight)) << path;
            } else if (key == "italic") {
                double angle = 0;
                lines >> angle;
                EXPECT_EQ(font.italicAngle, RoundHalfAway(angle)) << path;
            } else if (key == "bbox") {
                for (int32_t& v : font.bbox) {
                    int32_t want = 0;
                    lines >> want;
                    EXPECT_EQ(v, want) << path;
                }
            } else if (key == "underline") {
                int32_t pos = 0, thick = 0;
                lines >> pos >> thick;
                EXPECT_EQ(font.underlinePosition, pos);
                EXPECT_EQ(font.underlineThickness, thick);
            } else if (key == "char") {
                // Each glyph is looked up twice: by name with code -1, then by code with an empty
                // name. Glyphs with a negative code have no place in the encoding, so the second
                // lookup is skipped for them.
                std::string name;
                int32_t code = 0, width = 0;
                lines >> name >> code >> width;
                ++chars;
                EXPECT_EQ(font.GetCharWidth(-1, 0, name), name == ".notdef" ? 0 : width) << path << " " << name;
                if (code >= 0) EXPECT_EQ(font.GetCharWidth(code, 0, ""), width) << path << " " << code;
            }
        }
    }
    finish();
}

// --- PDF -------------------------------------------------------------------------------------

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned, since a negative char shifted right would index in front of
    // the digits.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Keeps the document together with what was written to it. The document owns the font resource, so
// resource and everything reached from it are valid just as long as this struct lives.
struct TPdfWrite {
    TTestPdfDocument doc;
    TPDFFont* resource = nullptr;
    std::string dict;
};

// Creates the font's resource in the document, then fills it, and only then takes the text, since
// ToString shows the entries present at that moment. Results go through a parameter because ASSERT
// macros need a function returning void; a failed one leaves this function but not the calling
// test.
void WritePdf(TPRT_T1Font& font, TPdfWrite& out) {
    out.resource = dynamic_cast<TPDFFont*>(font.GetOrCreateResource(&out.doc, false));
    ASSERT_NE(out.resource, nullptr);
    font.WritePDFFont(&out.doc, out.resource);
    out.dict = out.resource->ToString();
}

// Follows the reference in the font dictionary to the descriptor itself. The result is null when
// there is no such entry, as for the standard font names.
TPDFDictionary* Descriptor(TPDFFont* resource) {
    auto* ref = resource->GetEntry("FontDescriptor");
    return ref ? dynamic_cast<TPDFDictionary*>(ref->Resolve()) : nullptr;
}

// Embeds a text font and a symbol font and compares the stream with the segments the reference
// script reads from the same PFB file.
TEST(T1Font, PdfProgramEqualsT1LibSegments) {
    if (!std::filesystem::exists(kPfbFolder + "/NimbusSans-Regular.pfb")) GTEST_SKIP() << "no URW fonts";
    TTempFolder folder;
    for (const char* name : {"NimbusSans-Regular", "D050000L"}) {
        const std::string afm = CopyUrw(folder, name);
        TPRT_T1Font font(afm, "", true);
        ASSERT_FALSE(font.failed) << font.loadError;
        TPdfWrite w;
        WritePdf(font, w);
        TPDFDictionary* descriptor = Descriptor(w.resource);
        ASSERT_NE(descriptor, nullptr) << w.dict;
        auto* stream = dynamic_cast<TPDFFontStream*>(descriptor->GetEntry("FontFile")->Resolve());
        ASSERT_NE(stream, nullptr);
        std::string out;
        ASSERT_EQ(RunCommand(Python() + "pfb '" + folder.Path() + "/" + name + ".pfb'", out), 0) << out;
        std::istringstream ref(out);
        std::string key, hex;
        int32_t l1 = 0, l2 = 0, l3 = 0;
        // The script prints a label, the three segment lengths, a second label and the program in
        // hex; the labels are read into key and dropped.
        ref >> key >> l1 >> l2 >> l3 >> key >> hex;
        EXPECT_EQ(Hex(stream->data), hex);
        const std::string text = stream->ToString();
        EXPECT_NE(text.find("/Length1 " + std::to_string(l1)), std::string::npos);
        EXPECT_NE(text.find("/Length2 " + std::to_string(l2)), std::string::npos);
        EXPECT_NE(text.find("/Length3 " + std::to_string(l3)), std::string::npos);
        // In PDF descriptor flags 4 means symbolic and 32 nonsymbolic. The symbol font must also
        // go without an Encoding entry, or its codes would be read through a text encoding.
        const std::string flags = descriptor->GetEntry("Flags")->ToString();
        if (std::string(name) == "D050000L") {
            EXPECT_EQ(flags, "4");
            EXPECT_EQ(w.dict.find("/Encoding"), std::string::npos) << w.dict;  // built-in encoding
        } else {
            EXPECT_EQ(flags, "32");
            EXPECT_NE(w.dict.find("/Encoding /WinAnsiEncoding"), std::string::npos) << w.dict;
        }
    }
}

// Small made-up fonts for the dictionary cases.
std::string MiniAfm(const std::string& name, const std::string& extra) {
    // extra is placed in the header, so it must consist of whole lines, each ending in a newline.
    // The encoding scheme named here keeps the font from counting as symbolic.
    return "FontName " + name + "\nEncodingScheme AdobeStandardEncoding\n" + extra +
           "StartCharMetrics 2\nC 65 ; WX 600 ; N A ;\nC 97 ; WX 500 ; N a ;\nEndCharMetrics\nEndFontMetrics\n";
}

// Builds a PFB file of three segments, each a 0x80 byte, a type byte, a length of four bytes with
// the lowest first, and the data. A length of 258 is written as 02 01 00 00. A nonzero lengthFix
// replaces the true length of the middle segment, which with type2 lets the damage cases make a
// wrong header.
std::string Pfb(int type2, const std::string& a, const std::string& b, const std::string& c, uint32_t lengthFix = 0) {
    auto seg = [](int type, const std::string& data, uint32_t length) {
        std::string s;
        s += static_cast<char>(0x80);
        s += static_cast<char>(type);
        for (int i = 0; i < 4; ++i) s += static_cast<char>((length >> (8 * i)) & 0xFF);
        return s + data;
    };
    return seg(1, a, static_cast<uint32_t>(a.size())) +
           seg(type2, b, lengthFix ? lengthFix : static_cast<uint32_t>(b.size())) + seg(1, c, static_cast<uint32_t>(c.size()));
}

// One font name, extra header lines, encoding and weight, with the pieces of text that must and
// must not appear in the written dictionaries.
struct TDictCase {
    const char* label;
    std::string name;
    std::string afmExtra;
    const char* encoding;
    int32_t weight;
    std::vector<std::string> present;
    std::vector<std::string> absent;
};

class T1Dictionary : public ::testing::TestWithParam<TDictCase> {};

TEST_P(T1Dictionary, Writes) {
    const TDictCase& c = GetParam();
    TTempFolder folder;
    const std::string afm = folder.Write("f.afm", MiniAfm(c.name, c.afmExtra));
    folder.Write("f.pfb", Pfb(2, "%!clear\r", "\x01\x02", "cleartomark\r"));
    TPRT_T1Font font(afm, c.encoding, true);
    ASSERT_FALSE(font.failed) << font.loadError;
    // Set after loading, so that each case chooses its weight without a header line for it.
    font.weight = c.weight;
    TPdfWrite w;
    WritePdf(font, w);
    // The font dictionary and its descriptor are searched as one text, so a case can name entries
    // of either. A font without a descriptor is searched by its dictionary alone.
    std::string all = w.dict;
    if (TPDFDictionary* d = Descriptor(w.resource)) all += d->ToString();
    for (const std::string& s : c.present) EXPECT_NE(all.find(s), std::string::npos) << s << "\n" << all;
    for (const std::string& s : c.absent) EXPECT_EQ(all.find(s), std::string::npos) << s << "\n" << all;
}

// The flags add up from PDF's bits: 1 fixed pitch, 32 nonsymbolic, 131072 small capitals, 262144
// force bold. So weight 700 gives 262144 + 32 = 262176, while 600 stays at 32. "ProbeSc" with
// fixed pitch gives 131072 + 32 + 1 = 131105. "Caps" counts inside a name but "caps" does not, and
// "Bold" in the name sets no bold flag. The standard name matches in lower case too.
INSTANTIATE_TEST_SUITE_P(
    Cases, T1Dictionary,
    ::testing::Values(
        TDictCase{"StandardName", "helvetica", "", "", 400, {"/BaseFont /helvetica", "/FirstChar 0"},
                  {"/FontDescriptor", "/Widths", "/FontFile"}},
        TDictCase{"WinAnsi", "Probe", "", "WinAnsi", 400, {"/Encoding /WinAnsiEncoding", "/Flags 32", "/FontFile"}, {}},
        TDictCase{"MacRoman", "Probe", "", "MacRomanEncoding", 700, {"/Encoding /MacRomanEncoding", "/Flags 262176"},
                  {}},
        TDictCase{"Differences", "Probe", "", "Cp1250", 600, {"/Differences [ 0 /.notdef", "/A /B", "/Flags 32"}, {}},
        TDictCase{"SmallCapsSuffix", "ProbeSc", "IsFixedPitch true\n", "", 400, {"/Flags 131105"}, {}},
        TDictCase{"Caps", "ProbeCapsBold", "", "", 400, {"/Flags 131104"}, {}},
        TDictCase{"NoCaseCaps", "Probecaps", "", "", 400, {"/Flags 32"}, {}}),
    [](const ::testing::TestParamInfo<TDictCase>& info) { return std::string(info.param.label); });

TEST(T1Font, DifferencesHas257Entries) {
    TTempFolder folder;
    TPRT_T1Font font(folder.Write("f.afm", MiniAfm("Probe", "")), "Cp1250", false);
    TPdfWrite w;
    WritePdf(font, w);
    auto* enc = dynamic_cast<TPDFDictionary*>(w.resource->GetEntry("Encoding"));
    ASSERT_NE(enc, nullptr);
    auto* diff = dynamic_cast<TPDFArray*>(enc->GetEntry("Differences"));
    ASSERT_NE(diff, nullptr);
    // The array starts with the first code, 0, followed by a glyph name for each of the 256 codes,
    // which makes 257.
    EXPECT_EQ(diff->elements.size(), 257u);
}

// A damaged program is left out with its reason; the font is still written.

struct TDamageCase {
    const char* label;
    std::string pfb;
    const char* message;
};

class T1DamagedProgram : public ::testing::TestWithParam<TDamageCase> {};

// The damage must cost the font its program and nothing else: one error that gives the reason and
// the file, a descriptor without FontFile, and the widths still in place.
TEST_P(T1DamagedProgram, LeftOutAndReported) {
    const TDamageCase& c = GetParam();
    TTempFolder folder;
    const std::string afm = folder.Write("f.afm", MiniAfm("Probe", ""));
    folder.Write("f.pfb", c.pfb);
    TPRT_T1Font font(afm, "", true);
    ReportingPdfDocument doc;
    auto* resource = dynamic_cast<TPDFFont*>(font.GetOrCreateResource(&doc, false));
    font.WritePDFFont(&doc, resource);
    ASSERT_EQ(doc.errors.size(), 1u);
    EXPECT_NE(doc.errors[0].find(c.message), std::string::npos) << doc.errors[0];
    EXPECT_NE(doc.errors[0].find("f.pfb"), std::string::npos) << doc.errors[0];
    EXPECT_EQ(Descriptor(resource)->GetEntry("FontFile"), nullptr);
    EXPECT_NE(resource->GetEntry("Widths"), nullptr);
}

// A text without the 0x80 byte has no start marker. In the truncated case the first segment takes
// 6 bytes of header and 3 of data, so a cut at 12 leaves 3 bytes of the second header.
INSTANTIATE_TEST_SUITE_P(
    Cases, T1DamagedProgram,
    ::testing::Values(TDamageCase{"NoMarker", "%!PS-AdobeFont", "Start marker missing"},
                      TDamageCase{"SecondSegmentType1", Pfb(1, "a", "b", "c"), "Incorrect segment type"},
                      TDamageCase{"LengthPastEnd", Pfb(2, "a", "b", "c", 0xFFFFFFF0u), "past the end"},
                      TDamageCase{"Truncated", Pfb(2, "abc", "def", "ghi").substr(0, 12), "past the end"}),
    [](const ::testing::TestParamInfo<TDamageCase>& info) { return std::string(info.param.label); });

// --- PostScript ----------------------------------------------------------------------------

class RecordingPsDocument : public TTestPsDocument {
public:
    // The base class logs just the name of a font resource; this keeps the program text as well,
    // in the order written, so programs[0] belongs to the first "font" call.
    void WriteFontResource(const std::string& name, const std::string& program) override {
        TTestPsDocument::WriteFontResource(name, program);
        programs.push_back(program);
    }
    std::vector<std::string> programs;
};

TEST(T1Font, PostScriptProgramText) {
    TTempFolder folder;
    const std::string afm = folder.Write("f.afm", MiniAfm("Probe", ""));
    std::string binary;
    // The values run from 0 to 245, so they include bytes above 127 and the byte 10, which must
    // come out as the digits 0a and not as a line break.
    for (int i = 0; i < 50; ++i) binary += static_cast<char>(i * 5);
    folder.Write("f.pfb", Pfb(2, "%!FontType1\r\n/a 1 def\r", binary, "cleartomark\n\r"));
    TPRT_T1Font font(afm, "", true);
    RecordingPsDocument doc;
    auto* resource = dynamic_cast<TPSFont*>(font.GetOrCreateResource(&doc, false));
    font.WritePSResource(&doc, resource);
    ASSERT_EQ(doc.programs.size(), 1u);
    const std::string& p = doc.programs[0];
    // Both kinds of line end in the clear part, "\r\n" and a lone "\r", must become one newline.
    // The expected start is 12 characters, then 9, then the first three hex digits of the bytes 0
    // and 5.
    EXPECT_EQ(p.find('\r'), std::string::npos);
    EXPECT_EQ(p.substr(0, 24), "%!FontType1\n/a 1 def\n000");
    // 50 bytes: one line of 80 digits and one of 20.
    const size_t hexStart = p.find("/a 1 def\n") + 9;
    EXPECT_EQ(p.find('\n', hexStart), hexStart + 80);
    // The trailer's "\n\r" has to end up as a single newline after cleartomark.
    EXPECT_EQ(p.substr(p.size() - 12), "cleartomark\n");
    // The order counts: the re-encoding names both the encoding vector and the base font, so these
    // two are written before it. With no encoding asked for, Cp1252 is used.
    EXPECT_EQ(doc.calls, (std::vector<std::string>{"encoding Cp1252", "font Probe", "reencode _Probe_Cp1252 Probe Cp1252"}));
}

TEST(T1Font, PostScriptFromPfaAndSymbolic) {
    TTempFolder folder;
    // Only a ".pfa": PostScript takes it whole, PDF has no program.
    const std::string afm = folder.Write("f.afm", MiniAfm("Probe", ""));
    folder.Write("f.pfa", "%!PS-AdobeFont\r/x 1 def\r");
    TPRT_T1Font font(afm, "", true);
    RecordingPsDocument doc;
    font.WritePSResource(&doc, dynamic_cast<TPSFont*>(font.GetOrCreateResource(&doc, false)));
    ASSERT_EQ(doc.programs.size(), 1u);
    // The text program is written whole, with its carriage returns turned into newlines.
    EXPECT_EQ(doc.programs[0], "%!PS-AdobeFont\n/x 1 def\n");
    TPdfWrite w;
    WritePdf(font, w);
    EXPECT_EQ(Descriptor(w.resource)->GetEntry("FontFile"), nullptr);

    // A symbolic font is selected in its own encoding: no vector, no re-encoding.
    const std::string sym = folder.Write("s.afm", "FontName Dings\nStartCharMetrics 1\nC 97 ; WX 900 ; N a1 ;\n"
                                                  "EndCharMetrics\nEndFontMetrics\n");
    TPRT_T1Font dings(sym, "", false);
    ASSERT_TRUE(dings.isSymbolic);
    EXPECT_EQ(dings.codeWidths[97], 900);
    RecordingPsDocument doc2;
    dings.WritePSResource(&doc2, dynamic_cast<TPSFont*>(dings.GetOrCreateResource(&doc2, false)));
    EXPECT_EQ(doc2.calls, (std::vector<std::string>{"font _Dings_Cp1252"}));
    // The font was made without embedding, so the text written carries no program. It looks up the
    // font /Dings by name and defines it again under the name the document uses.
    EXPECT_EQ(doc2.programs[0], "/_Dings_Cp1252 /Dings findfont definefont pop\n");
}

// The eexec decryption of the first bytes of an encrypted part, after its four random ones.
std::string Decrypted(const std::string& bytes, size_t count) {
    // The starting key and the two constants below are those of Type 1's eexec encryption. The
    // key's high byte masks each byte: 55665 >> 8 is 217, so the first plain byte is c ^ 217. The
    // next key is made from the encrypted byte, not the plain one, and is cut to 16 bits.
    uint16_t r = 55665;
    std::string plain;
    for (size_t i = 0; i < bytes.size() && plain.size() < count + 4; ++i) {
        const auto c = static_cast<uint8_t>(bytes[i]);
        plain += static_cast<char>(c ^ (r >> 8));
        r = static_cast<uint16_t>((c + r) * 52845u + 22719u);
    }
    // The first four plain bytes are filler and are dropped. Input of four bytes or fewer gives an
    // empty string, and short input gives fewer than count bytes.
    return plain.size() > 4 ? plain.substr(4) : std::string();
}

// A program kept as text splits into the parts a PFB holds: the encrypted part as bytes
// whether the file has it in hex digits or binary (Debian's ".t1"), the trailer of zeros apart.
TEST(T1Font, ProgramAsTextReadsAsSegments) {
    const std::string t1 = kAfmFolder + "/NimbusSans-Regular.t1";
    if (!std::filesystem::exists(t1)) GTEST_SKIP() << "fonts-urw-base35 is not installed";
    const TPfbSegments binary = ReadPfaSegments(ReadFileBytes(t1));
    EXPECT_EQ(binary.data[0].substr(0, 23), "%!PS-AdobeFont-1.0: Nim");
    // The clear part keeps the eexec word together with its line end, so the encrypted part begins
    // with its own first byte.
    EXPECT_EQ(binary.data[0].substr(binary.data[0].size() - 6), "eexec\r");
    // Finding /Private near the start shows that the encrypted part was cut at the right byte: a
    // wrong start would decrypt to noise.
    EXPECT_NE(Decrypted(binary.data[1], 40).find("/Private"), std::string::npos);
    const std::string& trailer = binary.data[2];
    EXPECT_EQ(std::count(trailer.begin(), trailer.end(), '0'), 512);
    // Steps back over closing line ends to the last letter and takes the 11 characters that finish
    // there.
    EXPECT_EQ(trailer.substr(trailer.find_last_not_of("\r\n") - 10, 11), "cleartomark");

    // The same program with its encrypted part in lines of hex digits.
    std::string hex;
    for (size_t i = 0; i < binary.data[1].size(); ++i) {
        char two[3];
        // Without the cast a byte above 127 could be passed as a negative number, and "%02x" would
        // then produce more than two digits.
        std::snprintf(two, sizeof two, "%02x", static_cast<uint8_t>(binary.data[1][i]));
        hex += two;
        // A line break after each 32 bytes gives lines of 64 digits, which the reader has to skip.
        if (i % 32 == 31) hex += "\n";
    }
    const TPfbSegments fromHex = ReadPfaSegments(binary.data[0] + hex + "\n" + binary.data[2]);
    EXPECT_EQ(fromHex.data[0], binary.data[0]);
    // Compared inside EXPECT_TRUE so that a mismatch does not print the whole binary part.
    EXPECT_TRUE(fromHex.data[1] == binary.data[1]);
    EXPECT_EQ(fromHex.data[2], binary.data[2]);

    // A hex part with a stray letter is refused.
    EXPECT_THROW(ReadPfaSegments(binary.data[0] + "8f3a9z\n" + binary.data[2]), format_error);
}

// Ghostscript runs the program text the font writes for the URW fonts.
TEST(T1Font, GhostscriptRunsProgramText) {
    if (!std::filesystem::exists(kPfbFolder + "/NimbusSans-Regular.pfb")) GTEST_SKIP() << "no URW fonts";
    TTempFolder folder;
    std::string ps = "%!PS\n";
    for (const char* name : {"NimbusSans-Regular", "D050000L"}) {
        TPRT_T1Font font(CopyUrw(folder, name), "", true);
        RecordingPsDocument doc;
        font.WritePSResource(&doc, dynamic_cast<TPSFont*>(font.GetOrCreateResource(&doc, false)));
        // The text font writes one program. The symbol font writes a second that defines it under
        // the document's name, so 2 - 1 and 2 - 0 are expected. In both cases programs[0] is the
        // font itself, which the page then selects by its own name.
        ASSERT_EQ(doc.programs.size(), 2u - (std::string(name) == "NimbusSans-Regular"));
        ps += doc.programs[0];
        ps += "/" + std::string(name) + " findfont 20 scalefont setfont 72 700 moveto (abc) show\n";
    }
    ps += "showpage\n";
    const std::string file = folder.Write("t.ps", ps);
    std::string out;
    // The nullpage device runs the page without output, and BATCH makes Ghostscript exit after the
    // file instead of waiting for input.
    EXPECT_EQ(RunCommand("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage '" + file + "'", out), 0) << out;
    // Leaving out the first letter matches both "Error" and "error", so a message is noticed even
    // when the exit status is 0.
    EXPECT_EQ(out.find("rror"), std::string::npos) << out;
}

// Many PFB files hold their binary part as several segments in a row: they read as one, so
// the PDF program and the PostScript text are those of the file written in one segment.
TEST(T1Font, BinaryPartInSeveralSegments) {
    if (!std::filesystem::exists(kPfbFolder + "/NimbusSans-Regular.pfb")) GTEST_SKIP() << "no URW fonts";
    TTempFolder whole, split;
    const std::string wholeAfm = CopyUrw(whole, "NimbusSans-Regular");
    const std::string splitAfm = CopyUrw(split, "NimbusSans-Regular");
    std::istringstream in(ReadFileBytes(kPfbFolder + "/NimbusSans-Regular.pfb"));
    const TPfbSegments parts = ReadPfbSegments(in);
    // Writes one segment as Pfb does, but on its own, so that any number of them can be put in a
    // row.
    auto segment = [](int type, const std::string& data) {
        std::string s{static_cast<char>(0x80), static_cast<char>(type)};
        for (int i = 0; i < 4; ++i) s += static_cast<char>((data.size() >> (8 * i)) & 0xFF);
        return s + data;
    };
    const std::string& binary = parts.data[1];
    // Makes sure that all three pieces cut below have bytes in them.
    ASSERT_GT(binary.size(), 3000u);
    // Replaces the copied program with one whose binary part is in three segments of 1000 bytes, 1
    // byte and the rest. The closing 0x80 0x03 is the end-of-file marker, which has no length.
    split.Write("NimbusSans-Regular.pfb", segment(1, parts.data[0]) + segment(2, binary.substr(0, 1000)) +
                                              segment(2, binary.substr(1000, 1)) + segment(2, binary.substr(1001)) +
                                              segment(1, parts.data[2]) + "\x80\x03");
    // Index 0 holds the results of the file in one piece, index 1 those of the split one.
    std::string programs[2], texts[2];
    int i = 0;
    for (const std::string& afm : {wholeAfm, splitAfm}) {
        TPRT_T1Font font(afm, "", true);
        ASSERT_FALSE(font.failed) << font.loadError;
        TPdfWrite w;
        WritePdf(font, w);
        TPDFBase* fontFile = Descriptor(w.resource)->GetEntry("FontFile");
        ASSERT_NE(fontFile, nullptr) << afm;
        auto* stream = dynamic_cast<TPDFFontStream*>(fontFile->Resolve());
        ASSERT_NE(stream, nullptr);
        programs[i] = stream->data;
        RecordingPsDocument doc;
        font.WritePSResource(&doc, dynamic_cast<TPSFont*>(font.GetOrCreateResource(&doc, false)));
        ASSERT_EQ(doc.programs.size(), 1u);
        // The index moves on here, after both results of this font have been stored under it.
        texts[i++] = doc.programs[0];
    }
    EXPECT_TRUE(programs[1] == programs[0]);
    EXPECT_TRUE(texts[1] == texts[0]);
    const std::string file = split.Write(
        "t.ps", "%!PS\n" + texts[1] + "/NimbusSans-Regular findfont 20 scalefont setfont 72 700 moveto (Split) show\n"
                                     "showpage\n");
    std::string out;
    // The three tools run in a chain that stops at the first failure. The word must come back out
    // of the PDF as text, and pdffonts must list the font by its name.
    ASSERT_EQ(RunCommand("ps2pdf '" + file + "' '" + split.Path() + "/t.pdf' && pdftotext '" + split.Path() +
                             "/t.pdf' - && pdffonts '" + split.Path() + "/t.pdf'",
                         out),
              0)
        << out;
    EXPECT_NE(out.find("Split"), std::string::npos) << out;
    EXPECT_NE(out.find("NimbusSans-Regular"), std::string::npos) << out;
}

}  // namespace

namespace {

// Faces under one family: each takes its own key (the italic angle "-12.0" reads as -12,
// so the italic face does not take the upright one's key).
TEST(T1Font, FamilyFacesFoundByWeightAndStyle) {
    if (!std::filesystem::exists(kPfbFolder + "/NimbusSans-Regular.pfb")) GTEST_SKIP() << "no URW fonts";
    TTempFolder folder;
    // The registry builds Type 1 fonts through this function, so it is set before the first
    // RegisterFont. The reset after it removes fonts of earlier tests, which could otherwise
    // answer the lookups below.
    SetType1FontMaker(&TPRT_T1Font::Make);
    ResetFontRegistry();
    std::vector<TPRT_BaseFont*> fonts;
    // All four are registered under the family "Nimbus" with -1 for weight and style, so both must
    // come from the metrics files. The order here is the order of the indices checked below.
    for (const char* name : {"NimbusSans-Regular", "NimbusSans-Italic", "NimbusSans-Bold", "NimbusSans-BoldItalic"})
        fonts.push_back(RegisterFont(uwstring::fromUTF8(CopyUrw(folder, name)), u"Cp1252", true, false, u"", u"",
                                     u"Nimbus", -1, -1, u""));
    // Checked first, since a null entry could otherwise equal the result of a lookup that found
    // nothing.
    for (TPRT_BaseFont* f : fonts) ASSERT_NE(f, nullptr);
    EXPECT_EQ(FindFont(u"Nimbus", 400, false), fonts[0]);
    EXPECT_EQ(FindFont(u"Nimbus", 400, true), fonts[1]);
    EXPECT_EQ(FindFont(u"Nimbus", 700, false), fonts[2]);
    EXPECT_EQ(FindFont(u"Nimbus", 700, true), fonts[3]);
    // A file the registry cannot read gives no font and says why.
    EXPECT_EQ(RegisterFont(uwstring::fromUTF8(folder.Write("bad.afm", "FontName X\n")), u"", false, false, u"", u"",
                           u"Bad", -1, -1, u""),
              nullptr);
    EXPECT_NE(FontRegistry().LastRegisterError().find("'StartCharMetrics' missing"), std::string::npos);
    // Leaves an empty registry to later tests, before the folder with the registered files is
    // removed.
    ResetFontRegistry();
}

}  // namespace

// A metrics file of millions of blank lines reads in memory of about its own size, not a
// record for each line; one larger than a font program may be is refused.
TEST(AfmReaderSize, ManyLinesInBoundedMemory) {
    TTempFolder folder;
    // 32 << 20 is 33554432 line ends, so the file is a little over 32 MB with hardly any content.
    const std::string blank(32u << 20, '\n');
    const std::string path = folder.Write("big.afm", "StartFontMetrics 4.1\nFontName Big\n" + blank + kTail);
    rusage before{};
    // ru_maxrss is the highest memory use of the process so far, in KB on Linux. It is taken after
    // the test text has been built and written, so what this test adds to the peak afterwards
    // comes from reading the font.
    getrusage(RUSAGE_SELF, &before);
    {
        TPRT_T1Font font(path, "", false);
        ASSERT_FALSE(font.failed) << font.loadError;
        EXPECT_EQ(font.GetCharWidth(65, 0, ""), 600);
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024) << "KB";  // a record a line would take 512 MB

    // 65 MB of line ends is refused while the 32 MB above reads, so the size limit must lie
    // between the two.
    const std::string huge = folder.Write("huge.afm", "StartFontMetrics 4.1\n" + std::string(65u << 20, '\n') + kTail);
    TPRT_T1Font refused(huge, "", false);
    EXPECT_TRUE(refused.failed);
    EXPECT_NE(refused.loadError.find("Font metrics file too large"), std::string::npos) << refused.loadError;
}
