/*
 * Checks how font weights and keys are formed, how big-endian data and line ends are read, and
 * where a font file is searched for. The parsing tests compare return values directly, while the
 * lookup tests share a fixture that holds a temporary folder and resets the search settings around
 * each test. A lookup test writes small files there, points one or more search sources at them,
 * and expects ResolveFontFile to give the full path of the match or an empty string.
 */
#include "fonts/fontfiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "api/docmanager.h"
#include "api/files.h"
#include "fonttestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

std::string U8(const uwstring& s) { return s.ToUTF8(); }

// Font search settings of one test, put back afterwards.
class FontSearch : public ::testing::Test {
protected:
    void SetUp() override {
        PrintManager().SetGlobalPropertyAndApply(u"FONTPATH", u"");
        SetIniPath(u"");
        // A configuration without any <dir> keeps fonts installed on the machine from answering a
        // lookup; tests that want system folders set their own.
        SetFontconfigFile(folder.Write("fonts.conf", "<fontconfig></fontconfig>"));
    }
    void TearDown() override {
        PrintManager().SetGlobalPropertyAndApply(u"FONTPATH", u"");
        SetIniPath(u"");
        SetFontconfigFile("");
    }
    TTempFolder folder;
    // Members are built before SetUp runs, so a value inherited from the shell cannot affect the
    // search.
    TEnvScope noEnv{"BV2FONTPATH", std::nullopt};
};

}  // namespace

TEST(FontWeights, NamesAndNumbers) {
    // Unrecognised text falls back to 400. The leading space is not trimmed, so " bold" gives 400
    // and not 700, and 350 and 950 are refused while 100 is taken as a number.
    const struct {
        const char16_t* text;
        int32_t weight;
    } cases[] = {{u"semibold", 600}, {u"SemiBold", 600}, {u" bold", 400}, {u"950", 400}, {u"350", 400},
                 {u"Black", 900},    {u"ultralight", 200}, {u"Regular", 400}, {u"100", 100}, {u"heavy", 900}};
    for (const auto& c : cases) EXPECT_EQ(ParseFontWeight(c.text, true), c.weight) << U8(c.text);
    // With the flag set, empty text gives -1, which callers can tell apart from an explicit 400.
    EXPECT_EQ(ParseFontWeight(u"", true), -1);
    EXPECT_EQ(ParseFontWeight(u"", false), 400);
    EXPECT_EQ(ParseFontWeightA(""), 400);
    EXPECT_EQ(ParseFontWeightA("Bold"), 700);
    EXPECT_EQ(ParseFontWeightA("DemiBold"), 600);
}

TEST(FontKeys, FamilyWeightStyle) {
    EXPECT_EQ(U8(MakeFontKey(u"Times New Roman", 700, true)), "TIMES-NEW-ROMAN_ITALIC_700");
    EXPECT_EQ(U8(MakeFontKey(u"Courier New", 400, false)), "COURIER-NEW_NORMAL_400");
    // A weight of -1 goes into the key unchanged and is not replaced by 400.
    EXPECT_EQ(U8(MakeFontKey(u"Body", -1, true)), "BODY_ITALIC_-1");
    EXPECT_EQ(MakeFontKeyA("Courier New", 400, false), "COURIER-NEW_NORMAL_400");
}

TEST(FontKeys, IndependentOfTheLibraryLocale) {
    // Upper-casing in Turkish would turn "i" into a dotted capital I.
    TLibraryLocaleScope turkish("tr_TR");
    EXPECT_EQ(U8(MakeFontKey(u"Arial", 400, false)), "ARIAL_NORMAL_400");
    EXPECT_EQ(U8(MakeFontKey(u"Lucida Sans", 700, true)), "LUCIDA-SANS_ITALIC_700");
}

TEST(FontFileReaders, BigEndianAndPastTheEnd) {
    std::istringstream in(std::string("\x01\x02\x03\x04\xFF\xFE\x7F", 7));
    EXPECT_EQ(ReadUInt32BE(in), 0x01020304u);
    // FF FE is read as two's complement: 0xFFFE - 0x10000 = -2.
    EXPECT_EQ(ReadInt16BE(in), -2);
    EXPECT_EQ(ReadUInt32BE(in), 0x7F000000u);  // one byte left: the rest reads as zero
    EXPECT_TRUE(in.fail());
    std::istringstream two(std::string("ab"));
    // The length is passed because a plain C string would end at the first padding zero.
    EXPECT_EQ(ReadBytes(two, 4), std::string("ab\0\0", 4));

    std::string out;
    // Only the low 16 bits are written, so 0x12345 becomes 23 45.
    AppendUInt16BE(out, 0x12345);
    AppendUInt32BE(out, 0xA1B2C3D4);
    EXPECT_EQ(out, std::string("\x23\x45\xA1\xB2\xC3\xD4", 6));
    // "Ab" as UTF-16BE, and a character outside Windows-1252.
    EXPECT_EQ(UTF16BEToWindows1252(std::string("\0A\0b\x20\xAC", 6)), "Ab\x80");
}

TEST(FontFileReaders, LineEnds) {
    // Both "\r\n" and "\n\r" count as one line end, but two equal characters are two, so blank
    // lines survive.
    EXPECT_EQ(NormaliseLineEnds("a\r\nb\n\rc\rd"), "a\nb\nc\nd");
    EXPECT_EQ(NormaliseLineEnds("x\n\ny"), "x\n\ny");
    EXPECT_EQ(NormaliseLineEnds("end"), "end");
}

TEST_F(FontSearch, EnvironmentFirstThenIniFonts) {
    const std::string a = folder.Path() + "/a", b = folder.Path() + "/b";
    folder.Write("a/other.ttf", "A");
    const std::string inB = folder.Write("b/x.ttf", "B");
    const std::string inIni = folder.Write("ini/FONTS/y.ttf", "Y");
    SetIniPath(uwstring::fromUTF8(folder.Path() + "/ini"));
    // The list also covers an empty entry, which is skipped, and a quoted folder, whose quotes are
    // removed.
    TEnvScope env("BV2FONTPATH", a + ";;\"" + b + "\"");
    EXPECT_EQ(ResolveFontFile(u"x.ttf"), inB);
    EXPECT_EQ(ResolveFontFile(u"y.ttf"), inIni);
    EXPECT_EQ(ResolveFontFile(u"missing.ttf"), "");
}

TEST_F(FontSearch, FontPathPropertyWhenNoEnvironment) {
    const std::string inP = folder.Write("p/x.ttf", "P");
    // The same name exists in a system folder, so the result shows that FONTPATH wins.
    folder.Write("sys/x.ttf", "S");
    SetFontconfigFile(folder.Write("fonts.conf", "<fontconfig><dir>" + folder.Path() + "/sys</dir></fontconfig>"));
    PrintManager().SetGlobalPropertyAndApply(u"FONTPATH", uwstring::fromUTF8(folder.Path() + "/p"));
    EXPECT_EQ(ResolveFontFile(u"x.ttf"), inP);
}

TEST_F(FontSearch, SystemFoldersWithSubfolders) {
    const std::string deep = folder.Write("sys/truetype/family/Deep.ttf", "D");
    SetFontconfigFile(folder.Write("fonts.conf", "<fontconfig>\n  <dir>" + folder.Path() + "/sys</dir>\n</fontconfig>"));
    EXPECT_EQ(ResolveFontFile(u"Deep.ttf"), deep);
    // The letter case on disk need not match the name asked for.
    EXPECT_EQ(ResolveFontFile(u"deep.TTF"), deep);
}

TEST_F(FontSearch, ParentFoldersRefusedAbsoluteAsGiven) {
    const std::string outside = folder.Write("secret.ttf", "S");
    const std::string inside = folder.Write("fonts/sub/z.ttf", "Z");
    PrintManager().SetGlobalPropertyAndApply(u"FONTPATH", uwstring::fromUTF8(folder.Path() + "/fonts"));
    EXPECT_EQ(ResolveFontFile(u"../secret.ttf"), "");
    // This climbs out of the font folder only after entering "sub". The target exists, so the
    // empty result means refusal, not a missing file.
    EXPECT_EQ(ResolveFontFile(u"sub/../../secret.ttf"), "");
    EXPECT_EQ(ResolveFontFile(u"sub\\z.ttf"), inside);  // "\" from files made elsewhere
    EXPECT_EQ(ResolveFontFile(uwstring::fromUTF8(outside)), outside);
    std::ifstream stream;
    EXPECT_TRUE(OpenFontFile(stream, uwstring::fromUTF8(inside)));
    std::ifstream none;
    EXPECT_FALSE(OpenFontFile(none, u""));
}

TEST_F(FontSearch, InstalledFontsThroughTheSystemConfiguration) {
    SetFontconfigFile("");  // the system's fonts.conf, or the usual folders without one
    EXPECT_EQ(ResolveFontFile(u"DejaVuSans.ttf"), DejaVuSans());
    EXPECT_EQ(ResolveFontFile(u"truetype/liberation/LiberationMono-Regular.ttf"), LiberationMono());
}
