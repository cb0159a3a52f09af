// The PostScript document: the file around the pages (header, prolog, setup, page setup),
// duplex and paper-tray features from document and page properties, encoding vectors and
// font resources; every file it writes runs clean in Ghostscript.
#include "output/postscript/psdocument.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "api/docmanager.h"
#include "api/errorstate.h"
#include "api/hostsetup.h"
#include "fonts/fontinfo.h"
#include "layout/xmloutdoc.h"
#include "output/postscript/ppdfile.h"

using namespace qvt;

namespace {

std::string ScratchDir() {
    const std::string dir = std::string(std::getenv("HOME")) + "/psdocument_test";
    std::system(("mkdir -p '" + dir + "'").c_str());
    return dir;
}

// The search moves on by one character, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// Ghostscript's verdict on a file: empty when it ran clean.
std::string Ghostscript(const std::string& ps) {
    const std::string path = ScratchDir() + "/check.ps";
    std::ofstream(path, std::ios::binary) << ps;
    // The nullpage device runs the whole program without drawing anything. Error output is merged
    // into the pipe, and the echo adds the exit status as the last line.
    FILE* pipe = popen(("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=nullpage '" + path + "' 2>&1; echo rc=$?").c_str(), "r");
    std::string out;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
    // Clean means exit status 0 and not one other character printed. Otherwise the whole output is
    // returned, so a failed expectation shows what Ghostscript said.
    return out == "rc=0\n" ? std::string() : out;
}

// Finishing is what completes the text in the string; the result is a copy of it, and the caller's
// own string holds the same.
std::string Finished(TPSDocument& doc, std::string& out) {
    doc.Finish();
    return out;
}

TEST(PSDocument, EmptyDocumentIsAWholeFile) {
    std::string out;
    TPSDocument doc(&out);
    // With no page to compare width and height, plain duplex comes out as DuplexNoTumble.
    doc.SetProperty(u"DUPLEXMODE", u"duplex");
    Finished(doc, out);
    // Searching backwards from position 0 can match only at the start, so this tests the file's
    // opening.
    EXPECT_EQ(out.rfind("%!PS-Adobe-3.0\n%%Pages: 0\n%%EndComments\n%%BeginProlog\n/jobsave save def\n", 0), 0u);
    EXPECT_NE(out.find("% Used Images\n\nmark {\n%%BeginFeature: *DuplexNoTumble\n"), std::string::npos);
    // The tail is compared whole: with no pages, nothing stands between the end of the setup and
    // the restore that pairs with the jobsave at the top.
    EXPECT_EQ(out.substr(out.find("%%EndSetup")), "%%EndSetup\njobsave restore\n%%EOF\n");
    EXPECT_EQ(Ghostscript(out), "");
}

TEST(PSDocument, A4PageSetup) {
    std::string out;
    TPSDocument doc(&out);
    TPSPage* page = doc.NewPage();
    // Sizes are in thousandths of a point: 595276 is 595.276 and becomes 595, while 841890 is
    // 841.89 and becomes 842.
    page->width = 595276;
    page->height = 841890;
    page->Append("0.000 g\n");
    Finished(doc, out);
    // What is appended to a page lands after its setup and before showpage, inside the begin and
    // end of BVPRTprocs, so page content can use the procedures defined there.
    EXPECT_NE(out.find("%%Page: 1 1\n%%PageBoundingBox: 0 0 595 842\n%%BeginPageSetup\nBVPRTprocs begin\n"
                       "<</PageSize [595 842]\n  /ImagingBBox null>>setpagedevice\n/TextState gstate def\n"
                       "%%EndPageSetup\n0.000 g\nshowpage\n%%PageTrailer\nend % of BVPRTprocs\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Ghostscript(out), "");
}

TEST(PSDocument, PageSizeRoundsToWholePoints) {
    // The two widths sit on either side of the half: 100.499 goes down to 100, and 100.5 goes up
    // to 101. A zero size is written as it is.
    for (const auto& [width, points] : {std::pair{100499, "100"}, std::pair{100500, "101"}, std::pair{0, "0"}}) {
        std::string out;
        TPSDocument doc(&out);
        TPSPage* page = doc.NewPage();
        page->width = width;
        page->height = 0;
        Finished(doc, out);
        EXPECT_NE(out.find(std::string("<</PageSize [") + points + " 0]"), std::string::npos) << width;
    }
}

TEST(PSDocument, DuplexModes) {
    // Plain DUPLEX goes by the first page's shape: 300 by 200 is wide and tumbles, 200 by 300 is
    // tall and does not. The named variants ignore the shape, so duplex_tumble tumbles on a tall
    // page too. Case does not matter, and an unknown or empty mode writes no feature.
    const struct {
        const char16_t* mode;
        int32_t width, height;
        const char* feature;  // null: none written
    } cases[] = {
        {u"duplex_tumble", 100, 200, "*DuplexTumble"},  {u"DUPLEX", 300, 200, "*DuplexTumble"},
        {u"Duplex", 200, 300, "*DuplexNoTumble"},       {u"SIMPLEX", 1, 1, "*NoDuplex"},
        {u"DUPLEX_VERTICAL", 1, 1, "*DuplexNoTumble"},  {u"duplex_horizontal", 1, 1, "*DuplexTumble"},
        {u"BOTH", 1, 1, nullptr},                       {u"", 1, 1, nullptr},
    };
    for (const auto& c : cases) {
        std::string out;
        TPSDocument doc(&out);
        doc.SetProperty(u"DUPLEXMODE", c.mode);
        TPSPage* page = doc.NewPage();
        page->width = c.width * 1000;
        page->height = c.height * 1000;
        Finished(doc, out);
        const std::string mode = uwstring(c.mode).ToUTF8();
        if (c.feature) {
            // The feature runs inside mark { ... } stopped cleartomark. A printer that rejects the
            // request then carries on with the job, and whatever was left on the stack above the
            // mark is removed.
            EXPECT_EQ(Count(out, std::string("mark {\n%%BeginFeature: ") + c.feature + "\n   <<"), 1u) << mode;
            EXPECT_NE(out.find("\n%%EndFeature\n} stopped cleartomark\n%%EndSetup\n"), std::string::npos) << mode;
        } else {
            EXPECT_EQ(out.find("BeginFeature"), std::string::npos) << mode;
        }
        EXPECT_EQ(Ghostscript(out), "") << mode;
    }
}

TEST(PSDocument, EncodingWrittenOnceAndFontsReencoded) {
    std::string out;
    TPSDocument doc(&out);
    doc.WriteFontEncoding("Cp1252");
    doc.WriteReencodedFont("_Helvetica_Cp1252", "Helvetica", "Cp1252");
    doc.WriteFontEncoding("Cp1252");
    doc.WriteReencodedFont("_Times-Roman_Cp1252", "Times-Roman", "Cp1252");
    // Both fonts ask for the same encoding, but its vector is written only once; each font
    // resource then refers to it by name.
    EXPECT_EQ(Count(doc.encodingResourceText, "%%BeginResource: encoding Cp1252Encoding\n"), 1u);
    // Codes 32 to 34 start one run; a gap starts the next with its code.
    EXPECT_NE(doc.encodingResourceText.find("/Cp1252Encoding [\n 32/space/exclam/quotedbl/"), std::string::npos);
    // Code 129 has no glyph in the vector, so the run breaks after 128 and the next one starts
    // with its own number, 130.
    EXPECT_NE(doc.encodingResourceText.find(" 128/Euro 130/quotesinglbase/"), std::string::npos);
    EXPECT_EQ(doc.fontResourceText,
              "%%BeginResource: font _Helvetica_Cp1252\nCp1252Encoding /_Helvetica_Cp1252 /Helvetica RE\n"
              "%%EndResource\n%%BeginResource: font _Times-Roman_Cp1252\nCp1252Encoding /_Times-Roman_Cp1252 "
              "/Times-Roman RE\n%%EndResource\n");
    TPSPage* page = doc.NewPage();
    page->width = page->height = 100000;
    // The doubled backslashes leave the octal escapes for PostScript to read: \200 is code 128,
    // the Euro, and \351 is code 233, an e with an acute accent. Both depend on the font having
    // been reencoded.
    page->Append("/_Times-Roman_Cp1252 10.000000 Tf 10.000 10.000 (\\200 caf\\351) Tshow\n");
    Finished(doc, out);
    EXPECT_EQ(Ghostscript(out), "");
}

TEST(PSDocument, FontProgramAndCompositeFontResources) {
    std::string out;
    TPSDocument doc(&out);
    doc.WriteFontResource("MyFont", "%!FontType1\n");
    // The character map is written ahead of the CID font although it is passed after it. Both must
    // be defined before composefont joins them, and the pop removes the font that composefont
    // leaves on the stack.
    doc.WriteCIDFontResource("Uni", "<cidfont>\n", "<cmap>\n");
    EXPECT_EQ(doc.fontResourceText,
              "%%BeginResource: font MyFont\n%!FontType1\n%%EndResource\n"
              "%%BeginResource: font Uni\n<cmap>\n<cidfont>\n/Uni /Adobe-Identity-UCS [/CID+Uni] composefont pop\n"
              "%%EndResource\n");
}

TEST(PSDocument, DebugHandlerOnlyUnderPSDEBUG) {
    // Only "1" and "True" of these switch the handler on; "yes" leaves it out.
    for (const auto& [value, expected] : {std::pair{u"1", true}, std::pair{u"True", true}, std::pair{u"yes", false}}) {
        PrintManager().SetGlobalProperty(u"PSDEBUG", value);
        std::string out;
        TPSDocument doc(&out);
        TPSPage* page = doc.NewPage();
        page->width = page->height = 100000;
        Finished(doc, out);
        const size_t handler = out.find("%%BeginResource: procset BVPRTerrorhandler 1.0 0\n");
        EXPECT_EQ(handler != std::string::npos, expected);
        if (expected) {
            // The handler comes ahead of the main procedure set in the file, so it is defined
            // before that set is read.
            EXPECT_LT(handler, out.find("%%BeginResource: procset BVPRTprocs 1.1 0\n"));
            EXPECT_EQ(Ghostscript(out), "");
            // An error prints the diagnostic page: the error and the command that caused it.
            std::string failing = out;
            // The unknown operator goes in just before showpage, so the error is raised while the
            // page body runs, after the whole setup.
            failing.insert(failing.find("showpage\n%%PageTrailer"), "nosuchoperator\n");
            const std::string path = ScratchDir() + "/failing.ps";
            std::ofstream(path, std::ios::binary) << failing;
            // The txtwrite device sends the page's text to standard output, which lets the printed
            // diagnostic page be searched as a string.
            FILE* pipe = popen(("gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=txtwrite -o - '" + path + "' 2>&1").c_str(), "r");
            std::string text;
            char buffer[4096];
            while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
            pclose(pipe);
            EXPECT_NE(text.find("Error: undefined"), std::string::npos) << text;
            EXPECT_NE(text.find("Offending command: nosuchoperator"), std::string::npos) << text;
        }
    }
    // The property is global and outlives this test, so it is put back for the tests that follow.
    PrintManager().SetGlobalProperty(u"PSDEBUG", u"");
}

// PAPERBIN names a bin; the bin's property names the PPD option whose InputSlot code
// opens the page setup.
TEST(PSDocument, TrayCodeFromThePPD) {
    const std::string dir = ScratchDir();
    // The option name after InputSlot is what a bin's property has to match. The two codes differ
    // only in their number, so each can be counted on its own in the output.
    std::ofstream(dir + "/trays.ppd") << "*PPD-Adobe: \"4.3\"\n*InputSlot Upper/Top: \"1 dict begin end\"\n*End\n"
                                         "*InputSlot Lower/Bottom: \"2 dict begin end\"\n";
    RegisterPPDReader();
    PrintManager().SetGlobalProperty(u"PPDPATH", uwstring::fromUTF8(dir));
    std::string out;
    TPSDocument doc(&out);
    doc.SetProperty(u"PPDFILE", u"trays.ppd");
    // Three steps lead to the code: nextpaperbin gives the new page the bin PAPERBIN0, that
    // property holds Upper, and InputSlot Upper in the PPD gives the code. It has to be set before
    // the page is made.
    doc.SetProperty(u"nextpaperbin", u"PAPERBIN0");
    doc.SetProperty(u"PAPERBIN0", u"Upper");
    doc.SetProperty(u"BIN2", u"Lower");
    TPSPage* first = doc.NewPage();
    // With nextpaperbin emptied, a new page takes the bin of the page before it.
    doc.SetProperty(u"nextpaperbin", u"");
    TPSPage* second = doc.NewPage();  // inherits the first page's bin
    second->SetProperty(u"PAPERBIN", u"BIN2");
    doc.NewPage();  // inherits the bin set on the page before it
    for (const auto& page : doc.pages) page->width = page->height = 100000;
    (void)first;
    Finished(doc, out);
    EXPECT_EQ(Count(out, "BVPRTprocs begin\n1 dict begin end\n<</PageSize"), 1u) << out;
    // The code is written for each page, not only when the bin changes. The first page has Upper,
    // and the second and third both have Lower, which makes one and two.
    EXPECT_EQ(Count(out, "BVPRTprocs begin\n2 dict begin end\n<</PageSize"), 2u);
    EXPECT_EQ(Ghostscript(out), "");
    PrintManager().SetGlobalProperty(u"PPDPATH", u"");
}

// A description that exists but cannot be read: the document records why, once, and
// writes the whole file without the tray code.
class TUnreadablePPD : public IPPDFile {
public:
    // Load reports failure for any path, and the text from LoadError is what the recorded error
    // message is expected to end with.
    bool Load(const uwstring&) override { return false; }
    uwstring LoadError() const override { return u"TUWStringList: unable to read file / Permission denied"; }
};

TEST(PSDocument, UnreadablePPDIsRecordedAndLeftOut) {
    const std::string dir = ScratchDir();
    // The file is really there and holds a matching code, so the missing tray code can only come
    // from the failing reader.
    std::ofstream(dir + "/locked.ppd") << "*InputSlot Upper: \"1 dict begin end\"\n";
    // The cache is emptied before the factory is swapped, so a description kept from an earlier
    // test cannot stand in for the failing read.
    ClearPPDCache();
    SetPPDFileFactory([]() -> std::unique_ptr<IPPDFile> { return std::make_unique<TUnreadablePPD>(); });
    PrintManager().SetGlobalProperty(u"PPDPATH", uwstring::fromUTF8(dir));
    TPRTXMLDocument owner;
    // Clearing first makes sure that the code checked below was raised by this document.
    ClearErrorState();
    std::string out;
    TPSDocument doc(&out, &owner);
    doc.SetProperty(u"PPDFILE", u"locked.ppd");
    doc.SetProperty(u"nextpaperbin", u"B");
    doc.SetProperty(u"B", u"Upper");
    // Both pages want the tray, so the failed description is met with more than one page to write.
    for (int i = 0; i < 2; ++i) {
        TPSPage* page = doc.NewPage();
        page->width = page->height = 100000;
    }
    Finished(doc, out);
    EXPECT_EQ(GetErrorCode(), 451);
    EXPECT_NE(GetErrorMessage().ToUTF8().find("locked.ppd\": TUWStringList: unable to read file / Permission denied"),
              std::string::npos)
        << GetErrorMessage().ToUTF8();
    EXPECT_EQ(Count(out, "%%Page: "), 2u);
    EXPECT_EQ(out.find("1 dict begin end"), std::string::npos);
    // The end mark with its line break is six characters, so this checks that the file was written
    // right to its end.
    EXPECT_EQ(out.substr(out.size() - 6), "%%EOF\n");
    // The factory, the cache and the path are shared by the whole program. All three are put back
    // so that later tests get the ordinary reader.
    RegisterPPDReader();
    ClearPPDCache();
    PrintManager().SetGlobalProperty(u"PPDPATH", u"");
}

TEST(PSDocument, ImagesAndPatternsAreNamedInOrder) {
    std::string out;
    TPSDocument doc(&out);
    TDRV_LinearGradient twoStops;
    twoStops.stops = {{0, "R\xff\x00\x00", 1}, {1, "R\x00\x00\xff", 1}};
    TDRV_LinearGradient oneStop;
    oneStop.stops = {{0, "G\x80", 1}};
    // A gradient with a single stop yields no pattern and uses up no number, so the next one is
    // still Sh0.
    EXPECT_EQ(doc.CreatePattern(oneStop), nullptr);
    EXPECT_EQ(doc.CreatePattern(twoStops)->name, "Sh0");
    // The same gradient asked for again gets a new pattern and the next number; equal gradients
    // are not shared.
    EXPECT_EQ(doc.CreatePattern(twoStops)->name, "Sh1");
}

}  // namespace

namespace {

// A font's resource in a PostScript document is of the PostScript kind and carries a
// dictionary that a font writer fills.
TEST(PSDocument, FontResourceIsAPostScriptDictionary) {
    std::string out;
    TPSDocument doc(&out);
    TPRT_BaseFont* helvetica = FindFont(u"Helvetica", 400, false);
    ASSERT_NE(helvetica, nullptr);
    // The cast gives null for a resource of another kind, so the check after it covers both a
    // missing resource and a wrong one.
    auto* resource = dynamic_cast<TPSFont*>(helvetica->GetOrCreateResource(&doc, false));
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->GetKind(), TDRV_Document::PostScript);
    EXPECT_EQ(doc.GetKind(), TDRV_Document::PostScript);
    resource->Put("FontType", new TPSNumber(42));
    // Put takes the key without its slash, which is added on writing, and each entry ends with a
    // line break before the closing brackets.
    EXPECT_EQ(resource->ToString(), "<< /FontType 42\n>>");
}

}  // namespace
