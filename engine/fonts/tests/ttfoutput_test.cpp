// The PDF objects the TrueType kinds write: widths, encodings, flags, ToUnicode, /W and
// CIDSet, and what is left out when the font program cannot be made.
#include <gtest/gtest.h>

#include <filesystem>

#include "fonts/fontbase.h"
#include "fonts/fontresources.h"
#include "fonts/ttffont.h"
#include "fakedocs.h"
#include "fonttestutil.h"
#include "output/pdfobjects.h"
#include "output/postscript/psobjects.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

TPDFBase* Entry(TPDFDictionary* dict, const std::string& key) {
    TPDFBase* value = dict ? dict->GetEntry(key) : nullptr;
    return value ? value->Resolve() : nullptr;
}

std::string Text(TPDFBase* object) { return object ? object->ToString() : std::string(); }

TPDFDictionary* Dict(TPDFBase* object) { return dynamic_cast<TPDFDictionary*>(object); }

TPDFDictionary* Descendant(TPDFFont& resource) {
    auto* array = dynamic_cast<TPDFArray*>(resource.GetEntry("DescendantFonts"));
    return array && !array->elements.empty() ? Dict(array->elements[0]->Resolve()) : nullptr;
}

}  // namespace

TEST(TrueTypeOutput, WidthsText) {
    const std::vector<std::pair<std::vector<std::pair<int32_t, int32_t>>, std::string>> cases = {
        {{{3, 500}, {4, 600}, {10, 250}}, "[ 3 [ 500 600 ] 10 [ 250 ] ]"},
        {{{3, 500}, {4, 600}, {5, 1000}, {6, 700}}, "[ 3 [ 500 600 ] 6 [ 700 ] ]"},
        {{{1, 1000}, {2, 1000}}, ""},
        {{}, ""},
    };
    for (const auto& [widths, text] : cases) EXPECT_EQ(BuildWidthsText(widths), text);
}

TEST(TrueTypeOutput, ToUnicodeBlocks) {
    std::vector<std::pair<int32_t, std::u32string>> entries;
    for (int32_t g = 0; g < 250; ++g) entries.emplace_back(g, std::u32string(1, U'A'));
    const std::string cmap = BuildToUnicodeCMap(entries);
    EXPECT_NE(cmap.find("100 beginbfchar\n<0000> <0041>\n"), std::string::npos);
    EXPECT_NE(cmap.find("100 beginbfchar\n<0064> <0041>\n"), std::string::npos);
    EXPECT_NE(cmap.find("50 beginbfchar\n<00C8> <0041>\n"), std::string::npos);
    EXPECT_NE(cmap.find("<00F9> <0041>\nendbfchar\nendcmap\n"), std::string::npos);

    // A character past U+FFFF as its surrogate pair; a ligature maps to all its characters.
    const std::string two = BuildToUnicodeCMap({{7, U"\U0001F600"}, {0x1F2, U"fi"}});
    EXPECT_NE(two.find("2 beginbfchar\n<0007> <D83DDE00>\n<01F2> <00660069>\nendbfchar\n"), std::string::npos);
    // No records: every block it opens is closed.
    const std::string none = BuildToUnicodeCMap({});
    EXPECT_EQ(none.find("beginbfchar"), std::string::npos);
    EXPECT_NE(none.find("endcodespacerange\nendcmap\n"), std::string::npos);
}

TEST(TrueTypeOutput, CIDSetBits) {
    EXPECT_EQ(BuildCIDSet({0, 3, 9}), std::string("\x90\x40", 2));
    EXPECT_EQ(BuildCIDSet({}), std::string("\x80", 1));
    EXPECT_EQ(BuildCIDSet({7, 0xFFFF}), std::string("\x01", 1));
}

// A subset simple font: the code range, /Differences of a code page, widths of used codes
// only, and /Flags of a fixed-pitch font.
TEST(TrueTypeOutput, SimpleFontEncodingsAndWidths) {
    struct Case {
        std::string file;
        const char* encoding;
        bool subset;
        std::string encodingText;
        int32_t first, last, flags;
    };
    const std::vector<Case> cases = {
        {LiberationSans(), "Cp1250", true, "/Differences [ 65 /A /B 70 /F ]", 65, 70, 32},
        {LiberationSans(), "Cp1252", true, "/WinAnsiEncoding", 65, 70, 32},
        {LiberationMono(), "Cp1252", false, "/WinAnsiEncoding", 0, 255, 33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + (c.subset ? " subset" : " whole"));
        TPRT_TTFFont font(c.file, c.encoding, true, c.subset);
        ASSERT_FALSE(font.failed) << font.loadError;
        TTestPdfDocument pdf;
        auto* resource = new TPDFFont(&pdf, &font, c.subset);
        for (int code : {65, 66, 70}) resource->usedCodes[code] = 1;
        font.WritePDFFont(&pdf, resource);
        EXPECT_EQ(Text(resource->GetEntry("Subtype")), "/TrueType");
        EXPECT_NE(Text(resource->GetEntry("Encoding")).find(c.encodingText), std::string::npos);
        EXPECT_EQ(Text(resource->GetEntry("FirstChar")), std::to_string(c.first));
        EXPECT_EQ(Text(resource->GetEntry("LastChar")), std::to_string(c.last));
        auto* widths = dynamic_cast<TPDFArray*>(Entry(resource, "Widths"));
        ASSERT_NE(widths, nullptr);
        ASSERT_EQ(static_cast<int32_t>(widths->elements.size()), c.last - c.first + 1);
        EXPECT_EQ(Text(widths->elements[static_cast<size_t>(65 - c.first)]), std::to_string(font.codeWidths[65]));
        // A whole font counts every code as used.
        EXPECT_EQ(Text(widths->elements[static_cast<size_t>(67 - c.first)]),
                  c.subset ? "0" : std::to_string(font.codeWidths[67]));
        TPDFDictionary* descriptor = Dict(Entry(resource, "FontDescriptor"));
        EXPECT_EQ(Text(Entry(descriptor, "Flags")), std::to_string(c.flags));
        EXPECT_NE(Entry(descriptor, "FontFile2"), nullptr);
    }
}

// A glyph-id font: Type0 over CIDFontType2, /W from the records, ToUnicode, and in PDF/A a
// CIDSet of exactly the glyphs of the program (glyph 0 and composite parts included).
TEST(TrueTypeOutput, UnicodeFontObjects) {
    TPRT_TTFFontUnicode font(DejaVuSans(), "Identity-H", true);
    ASSERT_FALSE(font.failed) << font.loadError;
    TTestPdfDocument pdf;
    pdf.pdfa = true;
    auto* resource = new TPDFFont(&pdf, &font, true);
    const TGlyph* a = font.FindGlyph(U'A');
    const TGlyph* aUmlaut = font.FindGlyph(U'\u00C4');  // a composite of A and the dieresis
    ASSERT_TRUE(a && aUmlaut);
    resource->AddGlyph(aUmlaut->glyphId, aUmlaut->glyphId, aUmlaut->advance, 0xC4);
    resource->AddGlyph(a->glyphId, a->glyphId, a->advance, 'A');
    font.WritePDFFont(&pdf, resource);

    EXPECT_EQ(Text(resource->GetEntry("Subtype")), "/Type0");
    EXPECT_EQ(Text(resource->GetEntry("Encoding")), "/Identity-H");
    TPDFDictionary* descendant = Descendant(*resource);
    ASSERT_NE(descendant, nullptr);
    EXPECT_EQ(Text(descendant->GetEntry("Subtype")), "/CIDFontType2");
    EXPECT_EQ(Text(descendant->GetEntry("CIDToGIDMap")), "/Identity");
    EXPECT_EQ(Text(descendant->GetEntry("W")),
              BuildWidthsText({{std::min(a->glyphId, aUmlaut->glyphId), a->glyphId < aUmlaut->glyphId ? a->advance : aUmlaut->advance},
                               {std::max(a->glyphId, aUmlaut->glyphId), a->glyphId < aUmlaut->glyphId ? aUmlaut->advance : a->advance}}));
    auto* toUnicode = dynamic_cast<TPDFStream*>(Entry(resource, "ToUnicode"));
    ASSERT_NE(toUnicode, nullptr);
    EXPECT_NE(toUnicode->data.find("2 beginbfchar\n"), std::string::npos);
    EXPECT_NE(toUnicode->data.find("> <00C4>\n"), std::string::npos);

    TPDFDictionary* descriptor = Dict(Entry(descendant, "FontDescriptor"));
    EXPECT_NE(Entry(descriptor, "FontFile2"), nullptr);
    auto* cidSet = dynamic_cast<TPDFStream*>(Entry(descriptor, "CIDSet"));
    ASSERT_NE(cidSet, nullptr);
    std::vector<int32_t> marked;
    for (size_t i = 0; i < cidSet->data.size() * 8; ++i)
        if (static_cast<uint8_t>(cidSet->data[i / 8]) & (0x80 >> (i % 8))) marked.push_back(static_cast<int32_t>(i));
    // Glyph 0, A, Ä and the dieresis Ä is made of.
    ASSERT_EQ(marked.size(), 4u);
    EXPECT_EQ(marked[0], 0);
    EXPECT_TRUE(std::count(marked.begin(), marked.end(), a->glyphId));
    EXPECT_TRUE(std::count(marked.begin(), marked.end(), aUmlaut->glyphId));
}

// A font file that is gone or damaged by the time the document is written: everything but
// the program is written.
TEST(TrueTypeOutput, NoProgramWhenTheFileIsGoneOrDamaged) {
    TTempFolder folder;
    for (const bool truncate : {false, true}) {
        SCOPED_TRACE(truncate ? "truncated" : "deleted");
        const std::string path = folder.Copy("probe.ttf", LiberationSans());
        TPRT_TTFFontUnicode unicode(path, "Identity-H", true);
        TPRT_TTFFont simple(path, "Cp1252", true, true);
        ASSERT_FALSE(unicode.failed || simple.failed);
        if (truncate)
            std::filesystem::resize_file(path, 2000);
        else
            std::filesystem::remove(path);
        TTestPdfDocument pdf;
        auto* r1 = new TPDFFont(&pdf, &unicode, true);
        auto* r2 = new TPDFFont(&pdf, &simple, true);
        const TGlyph* g = unicode.FindGlyph(U'x');
        r1->AddGlyph(g->glyphId, g->glyphId, g->advance, 'x');
        r2->usedCodes[static_cast<int>('x')] = 1;
        unicode.WritePDFFont(&pdf, r1);
        simple.WritePDFFont(&pdf, r2);
        TPDFDictionary* d1 = Dict(Entry(Descendant(*r1), "FontDescriptor"));
        TPDFDictionary* d2 = Dict(Entry(r2, "FontDescriptor"));
        ASSERT_TRUE(d1 && d2);
        EXPECT_EQ(Entry(d1, "FontFile2"), nullptr);
        EXPECT_EQ(Entry(d2, "FontFile2"), nullptr);
        EXPECT_NE(Entry(r1, "ToUnicode"), nullptr);
        EXPECT_NE(Entry(r2, "Widths"), nullptr);
    }
}

// A symbolic simple font shows each code as its own character through its symbol table:
// no /Encoding, /Flags 4, widths and program glyphs of the codes' symbols.
TEST(TrueTypeOutput, SymbolicSimpleFont) {
    TTempFolder folder;
    std::string message;
    if (!MakeFontFixtures(folder.Path(), message)) GTEST_SKIP() << "fontTools fixtures not made: " << message;
    TPRT_TTFFont font(folder.Path() + "/symbol.ttf", "Cp1252", true, true);
    ASSERT_FALSE(font.failed) << font.loadError;
    ASSERT_TRUE(font.isSymbolic);
    TTestPdfDocument pdf;
    auto* resource = new TPDFFont(&pdf, &font, true);
    resource->usedCodes[0x41] = resource->usedCodes[0x42] = 1;
    font.WritePDFFont(&pdf, resource);
    EXPECT_EQ(resource->GetEntry("Encoding"), nullptr);
    EXPECT_EQ(Text(Entry(resource, "Widths")), "[ 600 800 ]");  // A, then the symbol glyph
    TPDFDictionary* descriptor = Dict(Entry(resource, "FontDescriptor"));
    EXPECT_EQ(Text(Entry(descriptor, "Flags")), "4");
    auto* program = dynamic_cast<TPDFStream*>(Entry(descriptor, "FontFile2"));
    ASSERT_NE(program, nullptr);
    EXPECT_GT(program->data.size(), 100u);
}

// A CFF-flavoured glyph-id font embeds the whole table CID-keyed as /CIDFontType0C, so its
// PDF/A CIDSet marks every glyph, not only those drawn.
TEST(TrueTypeOutput, CFFUnicodeFontCIDSetCoversTheWholeFont) {
    TTempFolder folder;
    const std::string ttc = folder.Path() + "/nimbus.ttc";
    std::string out;
    ASSERT_EQ(RunCommand("/usr/bin/python3 '" + SourcePath("engine/fonts/tests/cff_reference.py") +
                             "' ttc /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf '" + ttc + "'",
                         out),
              0)
        << out;
    TPRT_TTFFontUnicode font(ttc + ",0", "Identity-H", true);
    ASSERT_FALSE(font.failed) << font.loadError;
    TTestPdfDocument pdf;
    pdf.pdfa = true;
    auto* resource = new TPDFFont(&pdf, &font, true);
    const TGlyph* g = font.FindGlyph(U'Q');
    ASSERT_NE(g, nullptr);
    resource->AddGlyph(g->glyphId, g->glyphId, g->advance, 'Q');
    font.WritePDFFont(&pdf, resource);
    TPDFDictionary* descendant = Descendant(*resource);
    EXPECT_EQ(Text(descendant->GetEntry("Subtype")), "/CIDFontType0");
    EXPECT_EQ(descendant->GetEntry("CIDToGIDMap"), nullptr);
    TPDFDictionary* descriptor = Dict(Entry(descendant, "FontDescriptor"));
    auto* program = dynamic_cast<TPDFStream*>(Entry(descriptor, "FontFile3"));
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(Text(program->GetEntry("Subtype")), "/CIDFontType0C");
    auto* cidSet = dynamic_cast<TPDFStream*>(Entry(descriptor, "CIDSet"));
    ASSERT_NE(cidSet, nullptr);
    // Nimbus Sans has 855 glyphs: 106 full bytes and 7 bits of the last.
    EXPECT_EQ(cidSet->data, std::string(106, '\xFF') + std::string(1, '\xFE'));
}

// Same seed and the same calls give the same objects (subset tags included).
TEST(TrueTypeOutput, SeededOutputRepeats) {
    auto write = [] {
        SeedSubsetTags(48);
        TPRT_TTFFontUnicode font(DejaVuSans(), "Identity-H", true);
        TTestPdfDocument pdf;
        auto* resource = new TPDFFont(&pdf, &font, true);
        for (char32_t c : U"Seeded Ωмир") {
            const TGlyph* g = font.FindGlyph(static_cast<UChar32>(c));
            if (g) resource->AddGlyph(g->glyphId, g->glyphId, g->advance, static_cast<int32_t>(c));
        }
        font.WritePDFFont(&pdf, resource);
        std::string text = resource->ToString();
        for (TPDFRef* ref : pdf.objects) text += ref->WriteObject();
        return text;
    };
    const std::string first = write();
    EXPECT_NE(first.find("+DejaVuSans"), std::string::npos);
    EXPECT_EQ(write(), first);
}

// PostScript: a TrueType font writes its Type 42 program; a font with none to give (CFF
// outlines, a file gone by the time the document is written) writes no resource, so the
// document's stand-in shows its text rather than a font that cannot define.
TEST(TrueTypeOutput, PostScriptResourceOnlyWithAProgram) {
    TTempFolder folder;
    const std::string nimbus = folder.Path() + "/nimbus.ttc";
    std::string out;
    ASSERT_EQ(RunCommand("/usr/bin/python3 '" + SourcePath("engine/fonts/tests/cff_reference.py") +
                             "' ttc /usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf '" + nimbus + "'",
                         out),
              0)
        << out;
    struct TCase {
        const char* label;
        std::string spec;
        bool remove;
        bool written;
    };
    const TCase cases[] = {
        {"TrueType", folder.Copy("probe.ttf", LiberationSans()), false, true},
        {"file gone", folder.Copy("gone.ttf", LiberationSans()), true, false},
        {"CFF", nimbus + ",0", false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.label);
        TPRT_TTFFontUnicode unicode(c.spec, "Identity-H", true);
        TPRT_TTFFont simple(c.spec, "Cp1252", true, true);
        ASSERT_FALSE(unicode.failed || simple.failed);
        if (c.remove) std::filesystem::remove(c.spec);
        TTestPsDocument ps;
        auto* r1 = new TPSFont(&ps, &unicode, true);
        auto* r2 = new TPSFont(&ps, &simple, true);
        const TGlyph* g = unicode.FindGlyph(U'x');
        ASSERT_NE(g, nullptr);
        r1->AddGlyph(g->glyphId, g->glyphId, g->advance, 'x');
        r2->usedCodes[static_cast<int>('x')] = 1;
        unicode.WritePSResource(&ps, r1);
        simple.WritePSResource(&ps, r2);
        if (c.written) {
            EXPECT_EQ(ps.calls, (std::vector<std::string>{"cidfont " + unicode.GetResourceName(true),
                                                          "font " + simple.GetResourceName(true)}));
            EXPECT_NE(r2->Get("sfnts"), nullptr);
            TPSBase* charStrings = r2->Get("CharStrings");
            ASSERT_NE(charStrings, nullptr);
            EXPECT_NE(charStrings->ToString().find("/x "), std::string::npos);
        } else {
            EXPECT_TRUE(ps.calls.empty());
        }
    }
}
