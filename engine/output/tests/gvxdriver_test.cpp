/*
 * Runs drawing calls against TGVXOutputDriver and compares the text it appends to a string, one
 * command per line, with golden streams. The fixture registers a fake image finder, builds the
 * driver on its own string and drops the header, so a test sees just the lines its calls produce.
 * The driver remembers font, colours and switches between calls, so the order of calls decides
 * which lines appear. Some tests also send the written stream through ReplayGvxStream into a
 * second driver, which must write the same text again apart from what the reader drops or alters;
 * the finder has to be registered then too, because replayed images are looked up again.
 */
#include "output/gvx/gvxdriver.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/fontinfo.h"
#include "api/escapes.h"
#include "graphics/gvxstream.h"
#include "output/imagelookup.h"

using namespace qvt;

namespace {

// Images "logo" and "form" of any partition are files under /img; others are missing.
class TFakeFinder : public TImageFileFinder {
public:
    // Leaves path untouched when it returns false; the partition arguments have no influence on
    // the answer.
    bool FindImageFile(const uwstring&, const uwstring&, const uwstring& name, const uwstring& system,
                       uwstring& path) override {
        // Recorded before the name is looked at, so a lookup that fails updates it as well.
        lastSystem = system;
        if (name.startsWith(u"/img/")) {  // a replayed "DB" names the file it found
            path = name;
            return true;
        }
        // The name with a quote in it counts as found, so that the driver gets a path it cannot
        // put between quotes.
        if (name != uwstring(u"logo") && name != uwstring(u"form") && name != uwstring(u"bad\"name")) return false;
        // For example "logo" becomes /img/logo.png, the path the golden DB lines carry.
        path = uwstring(u"/img/") + name + u".png";
        return true;
    }
    uwstring lastSystem;
};

class GvxDriverTest : public ::testing::Test {
protected:
    // The finder is registered before any drawing, and the string is cleared after the constructor
    // because the constructor is what writes the header.
    void SetUp() override {
        SetImageFileFinder(&finder);
        driver = std::make_unique<TGVXOutputDriver>(nullptr, &out);
        out.clear();  // the header is checked on its own
    }
    // The registered pointer refers to a member of this fixture, so it is withdrawn before the
    // fixture is destroyed; otherwise a later lookup would use a dead object.
    void TearDown() override { SetImageFileFinder(nullptr); }

    // Splits the output at line feeds. The feed that ends the last command does not produce an
    // extra empty entry, so the size of the result is the number of commands.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Members are destroyed in reverse order: the driver goes first, while the string it was given
    // and the finder still exist.
    TFakeFinder finder;
    std::string out;
    std::unique_ptr<TGVXOutputDriver> driver;
};

// Builds one path command that owns its arguments. The caller has to keep the returned pointer,
// since the segment lists handed to the driver hold plain pointers.
std::unique_ptr<TPathCommand> Seg(int32_t kind, std::vector<double> args) {
    auto c = std::make_unique<TPathCommand>();
    c->kind = kind;
    for (double a : args) c->args.push_back(std::make_unique<TPathDouble>(a));
    return c;
}

}  // namespace

// A stream read back and replayed into a second GVX driver writes itself again, less the
// lines the reader drops (version, field marks, image-load switch, glyph runs, watermark frame).
namespace {
// Without an expected text it is derived from the stream by leaving out the lines the reader
// drops; a test whose stream comes back altered passes its own text instead.
void ExpectReplaysUnchanged(const std::string& stream, std::string expected = {}) {
    // Has to be read before the loop, which appends to the same string.
    const bool given = !expected.empty();
    std::istringstream in(stream);
    std::string line;
    while (std::getline(in, line)) {
        // A command without arguments, such as "BW", has no blank: find then returns npos and
        // substr takes the whole line.
        const std::string name = line.substr(0, line.find(' '));
        if (!given && name != "V" && name != "CI" && name != "PI" && name != "TG" && name != "RTG" && name != "BW" &&
            name != "EW")
            expected += line + "\n";
    }
    std::string again;
    TGVXOutputDriver replayed(nullptr, &again);
    // Removes the second driver's header, as SetUp did for the first, so both texts start at the
    // first command.
    again.clear();
    ReplayGvxStream(uwstring::fromUTF8(stream), &replayed, false);
    EXPECT_EQ(again, expected);
}
}  // namespace

// Configured properties are shared by all drivers and are written when a driver is constructed,
// right after the version line.
TEST(GvxDriverHeader, VersionThenConfiguredProperties) {
    SetGvxProperty(u"Resolution", u"600");
    // A property with an empty value gets no P line, which is also why setting Resolution to empty
    // below takes it out of later headers.
    SetGvxProperty(u"Empty", u"");
    std::string out;
    { TGVXOutputDriver driver(nullptr, &out); }
    SetGvxProperty(u"Resolution", u"");  // no longer applied to later drivers
    EXPECT_EQ(out, "V 1.0\nP \"Resolution\" \"600\"\n");
}

// Walks through two pages and a return to the first, and compares the whole output, so both the
// form of each line and the order in which remembered state is written are pinned.
TEST_F(GvxDriverTest, PageScriptAgainstGoldenStream) {
    driver->BeginDocument();
    driver->SetProperty(u"printer-orientation", u"landscape");
    // Unlike the orientation this property produces no P line. It names the image that
    // DrawBackgroundForm places, with the size from SetPageFormat: DB 0 0 595276 841890. The page
    // format therefore has to come first.
    driver->SetProperty(u"BackgroundForm", u"form");
    driver->NewPage();
    driver->SetPageFormat(595276, 841890);
    driver->DrawBackgroundForm();
    driver->ToggleVisibility(0);
    // SetFont alone writes nothing here. The F line waits for the first text, which is why TCg 0,
    // requested later, stands before it in the golden stream.
    driver->SetFont(u"Helvetica", 400, false, 12.0, false);
    driver->SetFont(u"Helvetica", 400, false, 12.0, false);  // unchanged: one "F"
    driver->SetTextColorGray(0);
    driver->SetTextColorGray(0);  // unchanged: one "TCg"
    driver->DrawText(1000, 2000, u"Hello");
    driver->SetFillColorRGB(255, 0, 0);
    driver->FillPolygon({{0, 0}, {10, 0}, {10, 10}});
    // Both polygon commands start with the number of points followed by the coordinate pairs; the
    // line width 500 comes last, after the points.
    driver->DrawPolygon({{0, 0}, {10, 0}, {10, 10}}, 500);
    driver->ClipPolygon({{1, 2}});
    // There is no command of its own for lifting the clip: it is written as a CR with four zeros.
    driver->ResetClip();
    driver->DrawImage(1, 2, 0, 0, u"system", u"", u"logo", 0, 80);
    // The finder does not know this name, so no DB line is written at all.
    driver->DrawImage(1, 2, 3, 4, u"system", u"", u"missing", 0, 80);
    // With a font already in use, the page start repeats F straight after NP and the first text
    // writes it once more, which gives the two F lines around TCg 0.
    driver->NewPage();
    driver->SetTextColorGray(0);  // written again on a new page
    driver->DrawText(5, 6, u"Two");
    driver->EndPage();
    // Going back to a page also states the font again, since T 7 8 is preceded by its own F line.
    driver->SelectPage(1);
    driver->DrawText(7, 8, u"Footer");
    driver->EndPage();
    driver->EndDocumentContent();

    const char* golden =
        "DS\n"
        "P \"printer-orientation\" \"landscape\"\n"
        "NP\n"
        "PF 595276 841890\n"
        "DB 0 0 595276 841890 2 60 \"system\" \"\" \"/img/form.png\"\n"
        "VC 1\n"
        "VC 0\n"
        "TCg 0\n"
        "F \"Helvetica\" 0 400 12 Cp1252 12.000000\n"
        "T 1000 2000 Hello\n"
        "FCr 255 0 0\n"
        "FP 3 0 0 10 0 10 10 \n"
        "DP 3 0 0 10 0 10 10 500\n"
        "CP 1 1 2 \n"
        "CR 0 0 0 0\n"
        "DB 1 2 0 0 0 80 \"system\" \"\" \"/img/logo.png\"\n"
        "NP\n"
        "F \"Helvetica\" 0 400 12 Cp1252 12.000000\n"
        "TCg 0\n"
        "F \"Helvetica\" 0 400 12 Cp1252 12.000000\n"
        "T 5 6 Two\n"
        "EP\n"
        "SP 1\n"
        "F \"Helvetica\" 0 400 12 Cp1252 12.000000\n"
        "T 7 8 Footer\n"
        "EP\n"
        "DF\n";
    EXPECT_EQ(out, golden);
    // The stream keeps "system" as the caller passed it, while the finder is asked with the name
    // LYT.
    EXPECT_EQ(finder.lastSystem, uwstring(u"LYT"));
}

// A font object adds its Fx and Fs lines after the F line of SetFont. They carry the size twice,
// rounded and exact: 10.5 appears as 11 and as 10.500000.
TEST_F(GvxDriverTest, FontObjectLinesFollowTheFontLine) {
    TPRT_BaseFont* bold = FindFont(u"Helvetica", 700, false);
    ASSERT_NE(bold, nullptr);
    driver->SetFont(u"Helvetica", 700, false, 10.5, false);
    driver->SetFontObject(bold, 10.5);
    driver->DrawRotatedText(1, 2, 90, u"Up");
    driver->SetFontObject(bold, 10.5);  // same object: nothing more
    driver->DrawContextText(3, 4, 1, u"x");
    const std::vector<std::string> lines = Lines();
    // Fatal on a mismatch, because the checks below index the lines.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "F \"Helvetica\" 0 700 11 Cp1252 10.500000");
    EXPECT_EQ(lines[1].substr(0, 4), "Fx \"");
    // The quoted name in the Fx line is left open; the comparison starts at its closing quote,
    // found as a quote followed by a blank.
    EXPECT_EQ(lines[1].substr(lines[1].find("\" ")), "\" 0 700 11 Cp1252 10.500000");
    EXPECT_EQ(lines[2], "Fs \"Helvetica-Bold\" 0 700 11 Cp1252 10.500000");
    EXPECT_EQ(lines[3], "RT 1 2 90 Up");
    EXPECT_EQ(lines[4], "CT 3 4 1 x");

    out.clear();
    // Font lines wait for the text, so the size 8 set here never reaches the output: only size 9,
    // in force when DrawText runs, is written. Clearing the string did not reset the driver.
    driver->SetFontExact(u"Times", 400, true, 8, false);  // found through the registry
    driver->SetFontExact(u"Times", 400, true, 9, false);  // same object: only the size changes
    driver->DrawText(0, 0, u"i");
    EXPECT_EQ(out, "Fx \"Times\" 1 400 9 Cp1252 9.000000\nFs \"Times-Italic\" 1 400 9 Cp1252 9.000000\nT 0 0 i\n");
}

// Coordinates go through the style's matrix and are then written as whole thousandths. With a
// scale of 2, the x value 1 of the curve becomes 2000.
TEST_F(GvxDriverTest, PathsClipsAndGradientsRoundHalfAwayFromZero) {
    TSVGStyle style;
    style.fill = 1;
    style.stroke = 1;
    style.fillColor = "G\x80";
    // The length is given so that the colour is exactly the letter and three bytes; the gradient
    // stops below need it because their bytes include zeros, at which a plain literal would end.
    style.strokeColor = std::string("R\x01\x02\x03", 4);
    style.strokeWidth = 0.5;
    // Written in hundredths, so 4 appears as 400 at the end of DPf. The stroke width there is 0.5
    // * 2 * 1000 = 1000.
    style.miterLimit = 4;
    style.matrix.Scale(2, 2);  // scale factor 2 doubles the stroke width
    // Holds the commands for as long as the plain pointers in segments are used.
    std::vector<std::unique_ptr<TPathCommand>> owned;
    owned.push_back(Seg(TPathCommand::MoveTo, {0.00125, -0.00125}));  // 2.5 and -2.5 thousandths after scaling
    // 0.0002 * 2 is 0.4 thousandths and rounds to 0, while 1 becomes 2000.
    owned.push_back(Seg(TPathCommand::LineTo, {0.0002, 1}));
    owned.push_back(Seg(TPathCommand::CurveTo, {1, 2, 3, 4, 5, 6}));
    owned.push_back(Seg(7, {9, 9}));  // unknown kind: skipped
    TPathCommands segments;
    for (auto& s : owned) segments.push_back(s.get());

    driver->DrawPath(segments, style);
    driver->BeginClipPath();
    driver->ClipPathSegments(segments, style);
    driver->EndClipPath(true);
    // No BeginClipPath precedes this call and there is nothing to draw, yet the path is still
    // opened and closed: CPb, then CPz, without a CPf to apply it.
    driver->ClipPathSegments({}, style);
    driver->RestoreClip();

    TDRV_LinearGradient linear;
    linear.units = TDRV_Gradient::UserSpace;
    // In user space the end point is scaled like a path: 100 * 2 * 1000 = 200000.
    linear.x2 = 100;
    linear.stops.push_back({0, std::string("R\xFF\x00\x00", 4), 1.0});
    // The opacity becomes the first hex byte: 0.5 * 255 is 127.5, rounded up to 128, hence
    // 800000FF.
    linear.stops.push_back({1, std::string("R\x00\x00\xFF", 4), 0.5});
    driver->SetFillGradient(linear, style);
    TDRV_RadialGradient radial;
    radial.units = TDRV_Gradient::ObjectBoundingBox;
    // This gradient was given no stops, so its line ends with the count 0.
    driver->SetFillGradient(radial, style);
    TDRV_Gradient other;
    driver->SetFillGradient(other, style);  // neither kind: nothing

    const char* golden =
        "LCr 1 2 3\n"
        "FCg 128\n"
        "DPb\n"
        "DPm 3 -3\n"
        "DPl 0 2000\n"
        "DPc 2000 4000 6000 8000 10000 12000 \n"
        "DPf 1 1 0 1000 0 0 400\n"
        "CPb\n"
        "CPm 3 -3\n"
        "CPl 0 2000\n"
        "CPc 2000 4000 6000 8000 10000 12000 \n"
        "CPz\n"
        "CPf 1\n"
        "CPb\n"
        "CPz\n"
        "CPr\n"
        "FGl 1 0 0 0 200000 0 2 0 FFFF0000 100 800000FF\n"
        "FGr 0 0 500 500 500 500 500 0\n";
    EXPECT_EQ(out, golden);
    // Read back, a clip path that was begun but never applied is gone, and the stops are
    // opaque: the reader does not take their opacity.
    std::string replayed = golden;
    // The 11 characters are the unapplied CPb and CPz lines and the CPr that follows; the CPr is
    // put back. The first CPb is not matched, because a CPm comes after it.
    replayed.replace(replayed.find("CPb\nCPz\nCPr"), 11, "CPr");
    replayed.replace(replayed.find("800000FF"), 8, "FF0000FF");
    ExpectReplaysUnchanged(out, replayed);
}

// Mixes calls that repeat the current state with calls that change it; a repeated value leaves no
// line, which the golden stream shows by omission.
TEST_F(GvxDriverTest, SwitchesWriteOnlyChanges) {
    driver->SetVisibility(0);     // already 0
    // Only the low byte counts, so 0x101 is written as VC 1. In the same way the 0x100 passed to
    // SetTextContext further down gives CTC 0.
    driver->SetVisibility(0x101); // low byte 1
    driver->SetNoImageLoad(1);
    driver->NewPage();            // resets VC, keeps PI
    // Still 1 from before the page change, so there is no second PI line, whereas the same
    // visibility has to be written anew.
    driver->SetNoImageLoad(1);
    driver->SetVisibility(1);
    driver->SetViewOnly(1);
    driver->SetTransform(1, 0, 0, 1, 0.5, -0.25);
    driver->SetCropHeight(100);
    driver->DrawLine(1, 2, 3, 4, 5);
    driver->DrawRect(1, 2, 3, 4, 5);
    driver->FillRect(1, 2, 3, 4);
    driver->ClipRect(1, 2, 3, 4);
    driver->BeginWatermark();
    driver->EndWatermark();
    driver->BeginSVGGroup(4, u"");
    driver->EndSVGGroup();
    // Begin and end are not paired by the driver: SVGep is written although no path group was
    // opened.
    driver->EndSVGPath();
    driver->SetMetaInfo(u"", u"", u"");  // nothing
    // One filled field is enough for a line; the empty ones are kept as "" so that the title stays
    // in second place.
    driver->SetMetaInfo(u"", u"Title", u"");
    driver->MarkField(u"name", 1, 2, 3, 4);
    driver->DrawNamedObject(1, 2, 3, 4, u"obj");
    driver->SetTextContext(0x100, u"before");
    // Started at 7 so that the zeros below prove the call wrote both values, even though "logo" is
    // an image the finder knows.
    int32_t w = 7, h = 7;
    driver->GetImageInfo(u"system", u"", u"logo", 0, 0, w, h);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_FALSE(driver->SupportsGlyphRuns());
    EXPECT_EQ(driver->GetOutputMode(), 0);
    const char* golden =
        "VC 1\n"
        "PI 1\n"
        "NP\n"
        "VC 1\n"
        "DM 1\n"
        "TM 1.000000 0.000000 0.000000 1.000000 0.500000 -0.250000\n"
        "CH 100\n"
        "DL 1 2 3 4 5\n"
        "DR 1 2 3 4 5\n"
        "FR 1 2 3 4\n"
        "CR 1 2 3 4\n"
        "BW\n"
        "EW\n"
        "SVGbg 4 \"\"\n"
        "SVGeg\n"
        "SVGep\n"
        "MI \"\" \"Title\" \"\"\n"
        "CI 1 2 3 4 name\n"
        "EO 1 2 3 4 obj\n"
        "CTC 0 before\n";
    EXPECT_EQ(out, golden);
    // No expected text is passed: the PI, CI, BW and EW lines are dropped from the golden stream
    // and the rest has to come back as it is.
    ExpectReplaysUnchanged(out);
}

// Whatever a caller passes, one call stays one line and every field stays in its place.
TEST_F(GvxDriverTest, TextsThatWouldBreakTheirLineAreMadeSafe) {
    driver->SetFont(u"Helvetica\"\n", 400, false, 9, false);  // unknown family: the default font
    // Each offending character becomes one blank, so CR LF leaves two: "a  b c d". Inside the
    // quoted font name a quote turns into an apostrophe instead.
    driver->DrawText(1, 2, u"a\r\nb\tc\u2028d");
    driver->SetTextContext(1, u"x\ny");
    driver->MarkField(u"f\nld", 0, 0, 1, 1);
    driver->DrawImage(0, 0, 1, 1, u"sys\"tem", u"", u"bad\"name", 0, 0);  // path with a quote: left out
    driver->DrawGlyphText(0, 0, uwstring(u"\x0A\x41"), u"", {}, {});
    const std::vector<std::string> lines = Lines();
    // Six calls ask for output and a font was set, but the image adds nothing: the lines are F, T,
    // CTC, CI and TG.
    ASSERT_EQ(lines.size(), 5u) << out;
    EXPECT_EQ(lines[0], "F \"Helvetica' \" 0 400 9 Cp1252 9.000000");
    EXPECT_EQ(lines[1], "T 1 2 a  b c d");
    EXPECT_EQ(lines[2], "CTC 1 x y");
    EXPECT_EQ(lines[3], "CI 0 0 1 1 f ld");
    // The first blank after the coordinates separates the fields, the second is the replaced line
    // feed.
    EXPECT_EQ(lines[4], "TG 0 0  A");
}

// Format characters shape and copy out the text: they reach the line unchanged, while C1
// controls and DEL become blanks like C0 ones.
TEST_F(GvxDriverTest, FormatCharactersStayInTheText) {
    const std::u16string kept[] = {
        u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645",  // ZWNJ
        u"\u0915\u094D\u200D\u0937",                          // ZWJ
        u"\u05E9\u05DC\u05D5\u200F\u05DD\u200E\u061C",        // RLM, LRM, ALM
        u"Wort\u00ADteil\u2060x\u200By\uFEFF",                // soft hyphen, word joiner, ZWSP, BOM
        u"\U0001F469\u200D\U0001F373",                        // emoji ZWJ sequence
    };
    for (const std::u16string& text : kept) {
        out.clear();
        driver->DrawText(1, 2, uwstring(text.c_str()));
        // Takes the last line, so that a font line written ahead of the text does not matter.
        EXPECT_EQ(Lines().back(), "T 1 2 " + uwstring(text.c_str()).ToUTF8());
    }
    out.clear();
    // The literals are split because a hex escape takes every hex digit that follows: "\x85b"
    // would be read as a single character.
    driver->DrawText(1, 2, u"a\x85" u"b\x7F" u"c\x9B" u"d");
    EXPECT_EQ(Lines().back(), "T 1 2 a b c d");
}

// Every escaped field reads back to what was written; a replay onto a second driver gives
// the same stream.
TEST_F(GvxDriverTest, ReplayReadsEveryLineBackLosslessly) {
    const char16_t raw[] = u"q\"uote \\ tab\t lf\n cr\r nul\u0000 six\u0006 bel\u0007 \u00e9\u05d0";
    // The text contains a NUL, so its length is passed explicitly; the 1 subtracted is the
    // literal's own terminator.
    const uwstring tricky(raw, static_cast<int32_t>(std::size(raw) - 1));
    const uwstring tricky2 = uwstring(u"shift-in\u000F") + tricky;
    driver->BeginDocument();
    driver->SetProperty(tricky, tricky);
    driver->SetMetaInfo(tricky2, u"t", tricky);
    driver->BeginSVGPath(4, 8, tricky);
    driver->BeginSVGGroup(2, tricky);
    driver->NewPage();
    driver->SetPageFormat(100, 200);
    driver->SetFont(u"Times", 700, true, 10, false);
    driver->SetTextColorRGB(1, 2, 3);
    // The leading blanks check that the reader takes just one blank as the separator and leaves
    // the others to the text.
    driver->DrawText(100, 200, u"  two leading blanks and \"quotes\"");
    driver->DrawRotatedContextText(1, 2, 1, 45, u"\u05e9\u05dc\u05d5\u05dd");
    driver->SetLineColorGray(9);
    driver->FillPolygon({{1, 2}, {3, 4}});
    driver->DrawPolygon({{1, 2}, {3, 4}}, 7);
    driver->SetNoImageLoad(1);
    driver->SetViewOnly(1);
    driver->SetTransform(0.5, 0, 0, 0.5, 10, 20);
    driver->DrawImage(1, 2, 3, 4, u"system", u"de", u"logo", 1, 75);
    driver->ClipRect(1, 2, 3, 4);
    driver->ResetClip();
    driver->EndPage();
    driver->EndDocumentContent();
    const std::string first = out;

    std::string second;
    TGVXOutputDriver replayed(nullptr, &second);
    second.clear();
    // The replay looks up the image by the path in the DB line; the fake finder returns such a
    // path unchanged, so the line comes out the same.
    ReplayGvxStream(uwstring::fromUTF8(first), &replayed, false);
    // The reader drops the image-load switch; everything else comes back as written.
    std::string expected = first;
    expected.erase(expected.find("PI 1\n"), 5);
    EXPECT_EQ(second, expected);

    // The fields come back exactly, U+000F as U+0006.
    std::istringstream in(first);
    std::string line;
    // Stops with the MI line left in the variable; rfind with position 0 matches only at the start
    // of a line.
    while (std::getline(in, line) && line.rfind("MI ", 0) != 0) {
    }
    TGvxStreamParser parser;
    // The parsed record belongs to the caller, hence the unique_ptr.
    std::unique_ptr<TGvxStreamRecord> mi(parser.ParseLine(uwstring::fromUTF8(line)));
    ASSERT_NE(mi, nullptr);
    // Comparing the two streams cannot show that U+000F came back as U+0006, since both were
    // written alike; the parsed fields show it. Only the first field contains U+000F.
    uwstring unescaped = tricky2;
    unescaped.findAndReplace(uwstring(u"\u000F"), uwstring(u"\u0006"));
    EXPECT_EQ(UnescapeQuotedText(mi->GetStringArg(0)), unescaped);
    EXPECT_EQ(UnescapeQuotedText(mi->GetStringArg(1)), uwstring(u"t"));
    EXPECT_EQ(UnescapeQuotedText(mi->GetStringArg(2)), tricky);
}
