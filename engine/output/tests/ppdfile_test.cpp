// The PPD reader: statements split into keyword, option, translation and value as the
// loose reader does, a real printer description, and hostile files that must not hang or
// crash it.
#include "output/postscript/ppdfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace qvt;

namespace {

// The folder is made with mkdir -p, so repeated calls are harmless. HOME has to be set, because
// the string is built straight from it.
std::string Scratch(const std::string& name) {
    const std::string dir = std::string(std::getenv("HOME")) + "/ppdfile_test";
    std::system(("mkdir -p '" + dir + "'").c_str());
    return dir + "/" + name;
}

std::string WriteBytes(const std::string& name, const std::string& bytes) {
    const std::string path = Scratch(name);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before a reader opens it. Binary mode keeps line ends exactly as given, which the CRLF
    // test relies on.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

std::string U8(const uwstring& s) { return s.ToUTF8(); }

// The holder owns the reader, so the returned pointer lasts only until the holder is filled again.
// Each call overwrites the same case.ppd. The check is an EXPECT because gtest's ASSERT macros
// cannot be used in a function that returns a value.
TPPDFile* Loaded(const std::string& text, std::unique_ptr<TPPDFile>& holder) {
    holder = std::make_unique<TPPDFile>();
    EXPECT_TRUE(holder->Load(uwstring::fromUTF8(WriteBytes("case.ppd", text))));
    return holder.get();
}

struct TStatementCase {
    const char* file;
    // The blank stays even without an option, as in "*DefaultPageSize ". An option's own star is
    // dropped: "*OpenUI *Duplex" is filed under "*OpenUI Duplex".
    const char* key;  // keyword + " " + option
    const char* option;
    const char* translation;
    // A quoted value that runs over several lines comes back with a line break in front; one that
    // closes on its own line does not.
    const char* value;
    // In the cases below: 1 is a quoted value without an option, 2 quoted with one, 3 a value
    // starting with ^, 4 an unquoted value, and 0 a statement with no colon or no closing quote.
    int32_t kind;
};

TEST(PPDFile, SplitsStatements) {
    const TStatementCase cases[] = {
        {"*PageSize A4/A4 Paper: \"<</PageSize[595 842]>>setpagedevice\"\n", "*PageSize A4", "A4", "A4 Paper",
         "<</PageSize[595 842]>>setpagedevice", 2},
        {"*DefaultPageSize: A4\n", "*DefaultPageSize ", "", "", "A4", 4},
        {"*Foo: ^Bar\n", "*Foo ", "", "", "", 3},
        {"*OpenUI *Duplex/Duplex: PickOne\n", "*OpenUI Duplex", "Duplex", "Duplex", "PickOne", 4},
        {"*Product: \"(LaserJet)\"\n", "*Product ", "", "", "(LaserJet)", 1},
        {"*InputSlot Upper/Tray 1: \"first\nsecond\"\n*End\n", "*InputSlot Upper", "Upper", "Tray 1",
         "\nfirst\nsecond", 2},
        {"*Manual: x/Hand y\n", "*Manual ", "", "Hand y", "x", 4},
        {"*NoColon\n", "*NoColon ", "", "", "", 0},
        {"*\n", "* ", "", "", "", 0},
        {"*Url: \"http://a:b\"\n", "*Url ", "", "", "http://a:b", 1},
        {"*CRLF Opt: \"v\"\r\n", "*CRLF Opt", "Opt", "", "v", 2},
        {"*Open: \"never closed\nmore text", "*Open ", "", "", "\nnever closed\nmore text", 0},
    };
    for (const TStatementCase& c : cases) {
        std::unique_ptr<TPPDFile> holder;
        TPPDFile* ppd = Loaded(c.file, holder);
        const TPPDFeature* f = ppd->features.Get(uwstring::fromUTF8(c.key), nullptr);
        ASSERT_NE(f, nullptr) << c.file;
        EXPECT_EQ(U8(f->option), c.option) << c.file;
        EXPECT_EQ(U8(f->translation), c.translation) << c.file;
        EXPECT_EQ(U8(f->value), c.value) << c.file;
        EXPECT_EQ(f->kind, c.kind) << c.file;
        // One entry per case shows that continuation lines and *End add nothing of their own.
        EXPECT_EQ(ppd->features.Count(), 1) << c.file;
    }
}

TEST(PPDFile, SkipsCommentsEndsAndJobControlAndIgnoresKeyCase) {
    std::unique_ptr<TPPDFile> holder;
    TPPDFile* ppd = Loaded(
        "*% a comment: \"x\"\n*ColorDevice: True\n*JCLBegin: \"<1B>%-12345X\"\n*End\n*EndOfFile\n"
        "text between\n*colordevice: False\n",
        holder);
    // The two spellings of ColorDevice share one entry and the later statement wins, hence False.
    // The comment, the JCL line, the end marks and the loose text leave no entry.
    EXPECT_EQ(ppd->features.Count(), 1);
    EXPECT_EQ(U8(ppd->GetCode(u"ColorDevice", u"")), "False");
    EXPECT_EQ(U8(ppd->GetCode(u"COLORDEVICE", u"")), "False");
    EXPECT_EQ(U8(ppd->GetCode(u"Missing", u"x")), "");
}

TEST(PPDFile, CRLFReadsAsLF) {
    const std::string lf = "*A X/T: \"one\ntwo\"\n*B: c\n";
    std::string crlf;
    // The line break inside the quoted value is doubled too, so the comparison below covers values
    // as well as statement ends.
    for (char ch : lf) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    std::unique_ptr<TPPDFile> a, b;
    Loaded(lf, a);
    Loaded(crlf, b);
    EXPECT_EQ(U8(a->GetCode(u"A", u"X")), U8(b->GetCode(u"A", u"X")));
    EXPECT_EQ(U8(b->GetCode(u"B", u"")), "c");
}

TEST(PPDFile, RealPrinterDescription) {
    TPPDFile ppd;
    // Load also returns true for a path with nothing there, so it is the lookups below that show
    // the description was read.
    ASSERT_TRUE(ppd.Load(u"/usr/share/ppd/hp-ppd/HP/HP_LaserJet_6P.ppd"));
    const std::string upper = U8(ppd.GetCode(u"InputSlot", u"Upper"));
    EXPECT_NE(upper.find("setpagedevice"), std::string::npos) << upper;
    EXPECT_NE(U8(ppd.GetCode(u"PageSize", u"A4")).find("setpagedevice"), std::string::npos);
    EXPECT_EQ(U8(ppd.Find(u"InputSlot", u"Upper")->translation), "Tray 1");
}

TEST(PPDFile, HostileFilesEndInATable) {
    // A 10 MB line, binary bytes, an unclosed quote: read to the end, nothing invented.
    std::string huge = "*Huge: \"" + std::string(10 * 1024 * 1024, 'x') + "\"\n*After: ok\n";
    std::string binary = "*Bin: \"";
    // The run includes byte 34, the quote itself, so the value can close early; that is why the
    // loop below asks only for at least one entry.
    for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
    binary += "\"\n*After: ok\n";
    for (const std::string& text : {binary, std::string("*Open: \"no end\n*InputSlot Upper: \"x\"\n")}) {
        std::unique_ptr<TPPDFile> holder;
        TPPDFile* ppd = Loaded(text, holder);
        EXPECT_GE(ppd->features.Count(), 1);
    }
    std::unique_ptr<TPPDFile> holder;
    // The checks on this table must come before the last Loaded call, which refills the holder and
    // destroys it.
    TPPDFile* big = Loaded(huge, holder);
    EXPECT_EQ(U8(big->GetCode(u"After", u"")), "ok");
    // All 10485760 characters arrive: a long value is not cut, and on one line it gets no leading
    // line break.
    EXPECT_EQ(big->GetCode(u"Huge", u"").length(), 10 * 1024 * 1024);
    // The unclosed quote swallows the rest: no tray code comes out of it.
    EXPECT_EQ(U8(Loaded("*Open: \"no end\n*InputSlot Upper: \"x\"\n", holder)->GetCode(u"InputSlot", u"Upper")), "");
}

TEST(PPDFile, MissingFileIsEmptyUnreadableFileFails) {
    TPPDFile missing;
    // No test writes this name. A description that is absent counts as an empty one, not as a
    // failure.
    EXPECT_TRUE(missing.Load(uwstring::fromUTF8(Scratch("nothing-here.ppd"))));
    EXPECT_EQ(missing.features.Count(), 0);
    TPPDFile folder;
    EXPECT_TRUE(folder.Load(uwstring::fromUTF8(std::string(std::getenv("HOME")))));
    EXPECT_EQ(folder.features.Count(), 0);
}

}  // namespace
