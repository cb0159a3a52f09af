#include "output/pdfpage.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "fakefont.h"
#include "output/pdfdocument.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

constexpr int32_t kA4Width = 595276;
constexpr int32_t kA4Height = 841890;

class PageContent : public ::testing::Test {
protected:
    void SetUp() override {
        doc = std::make_unique<TPDFDocument>(nullptr, &file);
        doc->SetPageFormat(kA4Width, kA4Height);
        page = doc->NewPage();
    }
    std::string Content() const { return static_cast<TPDFStream*>(page->contentRef->target)->data; }

    std::string file;
    std::unique_ptr<TPDFDocument> doc;
    TPDFPage* page = nullptr;
};

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

}  // namespace

TEST_F(PageContent, StateOperatorsOnlyOnChangeAndWidthBeforeThePath) {
    page->state.SetLineColor(TPDFColor::RGB, 255, 0, 0);
    page->strokeChanged = 1;
    page->state.SetFillColor(TPDFColor::Gray, 128, 0, 0);
    page->fillChanged = 1;
    page->DrawLine(0, 0, 1000, 1000, 500);
    page->DrawLine(0, 1000, 1000, 0, 500);
    page->FillRect(1000, 2000, 3000, -4000);
    page->DrawRect(0, 0, 10, 10, 750);
    EXPECT_EQ(Content(),
              "1 0 0 RG\n"
              ".5 w\n0 0 m 1 1 l S\n"
              "0 1 m 1 0 l S\n"
              ".501 g\n1 2 3 -4 re f\n"
              ".75 w\n0 0 .01 .01 re S\n");
}

TEST_F(PageContent, LineStyleWrittenWhenItChanges) {
    TPathCommand move, line;
    move.kind = TPathCommand::MoveTo;
    move.args.push_back(std::make_unique<TPathDouble>(1));
    move.args.push_back(std::make_unique<TPathDouble>(2));
    line.kind = TPathCommand::LineTo;
    line.args.push_back(std::make_unique<TPathDouble>(3));
    line.args.push_back(std::make_unique<TPathDouble>(4));
    const TPathCommands path{&move, &line};
    TSVGStyle style;
    style.stroke = 1;
    page->DrawPath(path, style);  // cap 0, join 0, miter 4: no style operators
    style.lineJoin = 1;
    page->DrawPath(path, style);  // only the join
    page->DrawPath(path, style);  // nothing new
    EXPECT_EQ(Content(),
              "1 w\n1 839.89 m 3 837.89 l S\n"
              "1 j \n1 839.89 m 3 837.89 l S\n"
              "1 839.89 m 3 837.89 l S\n");
}

TEST_F(PageContent, ImagePlacementWithAndWithoutTransform) {
    TPDFImageStream* image = doc->AddImage(u"K", nullptr, TPDFStream::Flate);
    page->DrawImage(10000, 20000, 100000, 50000, image);
    // The same placement expressed as a transform: scale by 1/1000, move by (x, y)/1000.
    page->pendingTransform = TMatrix(0.001, 0, 0, 0.001, 10.0, 20.0);
    page->DrawImage(0, 0, 100000, 50000, image);
    // Consumed: the next image is placed plainly again.
    page->DrawImage(0, 0, 1000, 1000, image);
    EXPECT_EQ(Content(),
              "q\n100 0 0 50 10 771.89 cm\n/Im0 Do\nQ\n"
              "q\n100 0 0 50 10 771.89 cm\n/Im0 Do\nQ\n"
              "q\n1 0 0 1 0 840.89 cm\n/Im0 Do\nQ\n");
    page->DrawImage(0, 0, 10, 10, nullptr);  // nothing without an image
    EXPECT_EQ(Count(Content(), "Do"), 3u);
}

TEST_F(PageContent, TextSharesOneObjectAndNamesAreEscaped) {
    TFakeFont font;
    font.baseFontName = "Fake Sans#1";
    page->state.currentFont = &font;
    page->state.fontSize = 12;
    page->state.SetFillColor(TPDFColor::Gray, 0, 0, 0);
    page->ShowText(72000, 700000, 0, u"Hello");
    page->ShowText(72000, 680000, 90, u"(x)");
    page->FillRect(0, 0, 1000, 1000);
    page->ShowText(0, 0, 0, u"");  // nothing to show: no text object at all
    EXPECT_EQ(Content(),
              "BT\n/Fake#20Sans#231 12 Tf\n0 g\n"
              "72 700 Td (Hello) Tj\n"
              "0 1 -1 0 72 680 Tm (\\(x\\)) Tj\n"
              "ET\n0 0 1 1 re f\n");  // the black fill is the text's: not set again
}

// A table's rows differ only in where they stand: after the first, each row of framed cells
// with their texts says the same as the one above it, once its frame has moved the origin.
TEST_F(PageContent, FramedRowsRepeatTheirOperators) {
    TFakeFont font;
    font.baseFontName = "F";
    page->state.currentFont = &font;
    page->state.fontSize = 9;
    // A fill in force, as on a report's pages: text needs no q/Q of its own.
    page->state.SetFillColor(TPDFColor::Gray, 0, 0, 0);
    auto row = [&](int32_t top) {
        const size_t from = Content().size();
        for (int32_t x : {56693, 90709}) {
            page->ShowText(x + 2000, top - 8212, 0, u"cell");
            page->DrawRect(x + 250, top, 33516, -11825, 500);
        }
        return Content().substr(from);
    };
    row(756601);
    const std::string second = row(744276);
    const std::string third = row(731951);
    EXPECT_EQ(second, third);
    EXPECT_EQ(second,
              "BT\n58.693 -20.537 Td (cell) Tj\nET\n1 0 0 1 0 -12.325 cm\n56.943 0 33.516 -11.825 re S\n"
              "BT\n92.709 -8.212 Td (cell) Tj\nET\n90.959 0 33.516 -11.825 re S\n");
    // An image is placed from the moved origin as well.
    page->DrawImage(10000, 20000, 100000, 50000, doc->AddImage(u"K", nullptr, TPDFStream::Flate));
    EXPECT_TRUE(Content().ends_with("q\n100 0 0 50 10 39.939 cm\n/Im0 Do\nQ\n")) << Content();
}

TEST_F(PageContent, NoTextWithoutAFont) {
    page->ShowText(0, 0, 0, u"lost");
    page->ShowGlyphRun(0, 0, 0, u"ab", u"ab", {0, 1}, {{0.f, 0.f}, {5.f, 0.f}});
    EXPECT_EQ(Content(), "");
}

struct ClipCase {
    const char* name;
    const char* steps;  // R rect, P polygon, X reset, B clip path begin+end, O restore, E end of page
    const char* expected;
};

class ClipSequences : public PageContent, public ::testing::WithParamInterface<ClipCase> {};

TEST_P(ClipSequences, EveryQIsClosedOnce) {
    for (const char* s = GetParam().steps; *s; ++s) {
        switch (*s) {
            case 'R': page->SetClipRect(0, 0, 1000, 1000); break;
            case 'P': page->SetClipPolygon({{0, 0}, {1000, 0}, {0, 1000}}); break;
            case 'X': page->ResetClip(); break;
            case 'B':
                page->BeginClipPath();
                page->EndClipPath(false);
                break;
            case 'O': page->RestoreClip(); break;
            case 'E': page->CloseClips(); break;
        }
    }
    std::string compact;
    // Reduce the stream to its clip skeleton: q, Q, R (rectangle), P (polygon), B (path).
    const std::string content = Content();
    for (size_t i = 0; i < content.size();) {
        const size_t end = content.find('\n', i);
        const std::string line = content.substr(i, end - i);
        if (line == "q") compact += 'q';
        else if (line == "Q") compact += 'Q';
        else if (line.ends_with("re W n")) compact += 'R';
        else if (line.ends_with("l h W n")) compact += 'P';
        else if (line == "h W n") compact += 'B';
        i = end + 1;
    }
    EXPECT_EQ(compact, GetParam().expected) << GetParam().name;
    EXPECT_EQ(Count(compact, "q"), Count(compact, "Q")) << GetParam().name;
    EXPECT_EQ(page->OpenClipCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Clips, ClipSequences,
    ::testing::Values(ClipCase{"rect then reset", "RXE", "qRQ"}, ClipCase{"reset alone", "XE", ""},
                      ClipCase{"second rect closes the first", "RRXE", "qRQqRQ"},
                      ClipCase{"polygon clips", "PE", "qPQ"}, ClipCase{"rect to polygon", "RPXE", "qRQqPQ"},
                      ClipCase{"restore alone", "OE", ""}, ClipCase{"path clip restored", "BOE", "qBQ"},
                      ClipCase{"rect inside path", "BRXOE", "qBqRQQ"}, ClipCase{"left open", "RBE", "qRqBQQ"},
                      ClipCase{"reset under a path", "RBXE", "qRqBQQ"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST_F(PageContent, ColoursAndFontAreRewrittenAfterAClipIsClosed) {
    TFakeFont font;
    page->state.currentFont = &font;
    page->state.fontSize = 10;
    page->SetClipRect(0, 0, 10, 10);
    page->ShowText(0, 0, 0, u"a");
    page->ResetClip();
    page->ShowText(0, 0, 0, u"b");
    EXPECT_EQ(Count(Content(), " Tf\n"), 2u);
    EXPECT_EQ(Count(Content(), "0 g\n"), 2u);
}

struct StateCase {
    const char* name;
    // A/B font, 1/2 size 10/12, k/r black/red text, g black fill, f grey rectangle filled,
    // D rectangle stroked, T text, C clip set and closed, M state forgotten (the page left)
    const char* steps;
    const char* expected;  // the font and colour operators written, in order
};

class StateSequences : public PageContent, public ::testing::WithParamInterface<StateCase> {};

// A font or colour operator is left out only while the same one is in force.
TEST_P(StateSequences, StateIsSaidAgainWheneverItNoLongerHolds) {
    TFakeFont a, b;
    a.baseFontName = "FontA";
    b.baseFontName = "FontB";
    for (const char* s = GetParam().steps; *s; ++s) {
        switch (*s) {
            case 'A':
            case 'B':
                page->state.currentFont = *s == 'A' ? &a : &b;
                page->fontSelectionChanged = 1;
                break;
            case '1':
            case '2':
                page->state.fontSize = *s == '1' ? 10 : 12;
                page->fontSelectionChanged = 1;
                break;
            case 'k': page->textChanged |= page->state.SetTextColor(TPDFColor::Gray, 0, 0, 0); break;
            case 'r': page->textChanged |= page->state.SetTextColor(TPDFColor::RGB, 255, 0, 0); break;
            case 'g': page->fillChanged |= page->state.SetFillColor(TPDFColor::Gray, 0, 0, 0); break;
            case 'f':
                page->fillChanged |= page->state.SetFillColor(TPDFColor::Gray, 217, 0, 0);
                page->FillRect(0, 0, 1000, 1000);
                break;
            case 'D': page->DrawRect(0, 0, 1000, 1000, 500); break;
            case 'T': page->ShowText(0, 0, 0, u"x"); break;
            case 'C':
                page->SetClipRect(0, 0, 1000, 1000);
                page->ResetClip();
                break;
            case 'M':
                page->EndText();
                page->MarkColorsChanged();
                break;
            default: FAIL() << *s;
        }
    }
    std::string written;
    const std::string content = Content();
    for (size_t i = 0; i < content.size();) {
        size_t end = content.find('\n', i);
        if (end == std::string::npos) end = content.size();
        const std::string line = content.substr(i, end - i);
        i = end + 1;
        std::string token;
        if (line.ends_with(" Tf"))
            token = line.substr(line.find(' ') - 1, 1) + line.substr(line.find(' ') + 1, line.size() - line.find(' ') - 4);
        else if (line == "0 g")
            token = "k";
        else if (line == "1 0 0 rg")
            token = "r";
        else if (line == ".85 g")
            token = "f";
        else if (line.ends_with(" g") || line.ends_with(" rg"))
            token = "?" + line;
        if (token.empty()) continue;
        if (!written.empty()) written += ' ';
        written += token;
    }
    EXPECT_EQ(written, GetParam().expected) << GetParam().name << "\n" << content;
}

INSTANTIATE_TEST_SUITE_P(
    FontAndColour, StateSequences,
    ::testing::Values(StateCase{"same font and colour", "gA1kTT", "A10 k"},
                      StateCase{"size and back", "gA1kT2T1T", "A10 k A12 A10"},
                      StateCase{"other font and back", "gA1kTBTAT", "A10 k B10 A10"},
                      StateCase{"other colour and back", "gA1kTrTkT", "A10 k r k"},
                      StateCase{"fill between texts", "gA1kTfTT", "A10 k f k"},
                      StateCase{"text object inside q", "A1kTDT", "A10 k A10 k"},
                      StateCase{"clip closed", "gA1kTCT", "A10 k A10 k"},
                      StateCase{"state forgotten", "gA1kTMT", "A10 k A10 k"},
                      StateCase{"other font same size after a clip", "gA1kTCBTAT", "A10 k B10 k A10"}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

TEST(PDFFontStream, LengthsAndDeflatedProgram) {
    std::string program;
    for (int i = 0; i < 1000; ++i) program += static_cast<char>(i % 7);
    TPDFFontStream trueType(program, std::vector<int32_t>{1000});
    EXPECT_EQ(static_cast<TPDFNumber*>(trueType.GetEntry("Length"))->value, 1000);
    const std::string text = trueType.ToString();
    EXPECT_NE(text.find("/Length1 1000"), std::string::npos) << text;
    EXPECT_NE(text.find("/Filter [ /FlateDecode ]"), std::string::npos);
    EXPECT_NE(text.find("/Length " + std::to_string(trueType.data.size()) + "\n"), std::string::npos) << text;
    EXPECT_LT(trueType.data.size(), 1000u);

    TPDFFontStream type1(program, std::vector<int32_t>{600, 300, 100});
    const std::string segments = type1.ToString();
    for (const char* entry : {"/Length1 600", "/Length2 300", "/Length3 100"})
        EXPECT_NE(segments.find(entry), std::string::npos) << entry;
    TPDFFontStream cff("CFF", "Type1C");
    EXPECT_NE(cff.ToString().find("/Subtype /Type1C"), std::string::npos);
    TPDFFontStream none("x", "");
    EXPECT_EQ(none.GetEntry("Subtype"), nullptr);
}

namespace {

// The content streams of a written file, inflated: zlib checks each one's checksum.
std::vector<std::string> InflatedStreams(const std::string& file) {
    std::vector<std::string> out;
    for (size_t at = file.find("stream\n"); at != std::string::npos; at = file.find("stream\n", at + 1)) {
        if (at >= 3 && file.compare(at - 3, 3, "end") == 0) continue;
        const size_t start = at + 7;
        const size_t end = file.find("\nendstream", start);
        if (end == std::string::npos) break;
        std::string raw;
        EXPECT_TRUE(InflatePDFData(file.substr(start, end - start), raw)) << "stream " << out.size();
        out.push_back(raw);
        at = end;
    }
    return out;
}

}  // namespace

// A page drawn on at length holds no more than the limit undeflated while it is drawn on, and
// the file shows the same as one written whole.
TEST(PageParking, LongDrawingOnOnePageStaysDeflated) {
    std::string boundFile;
    TPDFDocument bound(nullptr, &boundFile);
    bound.SetPageFormat(kA4Width, kA4Height);
    TPDFPage* page = bound.NewPage();
    size_t largest = 0;
    for (int32_t i = 0; i < 200000; ++i) {
        page->FillRect(i % 5000, i % 7000, 500 + i % 3, 500);
        const auto* stream = static_cast<TPDFStream*>(page->contentRef->target);
        largest = std::max(largest, stream->data.size());
    }
    const std::string content = page->Content();
    EXPECT_GT(content.size(), 4 * TPDFPage::kUnpackedLimit);
    EXPECT_LT(largest, 2 * TPDFPage::kUnpackedLimit);
    bound.Write();
    const std::vector<std::string> streams = InflatedStreams(boundFile);
    EXPECT_NE(std::find(streams.begin(), streams.end(), content), streams.end());
}

// A page the document leaves is held deflated; drawing on it again picks up where it stopped,
// however often, and the file shows the same as one whose pages were never left.
TEST(PageParking, LeftPagesKeepTheirContentAndTheFileShowsTheSame) {
    auto draw = [](TPDFPage* page, int32_t n) {
        for (int32_t i = 0; i < 200; ++i) page->FillRect(i * 1000, n * 1000, 500, 500);
    };
    std::string plainFile, parkedFile;
    TPDFDocument plain(nullptr, &plainFile), parked(nullptr, &parkedFile);
    for (TPDFDocument* doc : {&plain, &parked}) doc->SetPageFormat(kA4Width, kA4Height);
    TPDFPage* plainPages[] = {plain.NewPage(), plain.NewPage(), plain.NewPage()};
    TPDFPage* parkedPages[] = {parked.NewPage(), parked.NewPage(), parked.NewPage()};

    EXPECT_FALSE(parkedPages[0]->Park()) << "nothing drawn yet";
    draw(plainPages[0], 1);
    draw(parkedPages[0], 1);
    const std::string firstDrawing = plainPages[0]->Content();
    ASSERT_TRUE(parkedPages[0]->Park());
    EXPECT_TRUE(parkedPages[0]->IsParked());
    EXPECT_FALSE(parkedPages[0]->Park()) << "parked once";
    EXPECT_LT(static_cast<TPDFStream*>(parkedPages[0]->contentRef->target)->data.size(), firstDrawing.size() / 4);
    EXPECT_EQ(parkedPages[0]->Content(), firstDrawing);

    draw(plainPages[1], 2);
    draw(parkedPages[1], 2);
    parkedPages[1]->Park();
    // The first page selected again, parked again, and drawn on a third time: left so when
    // the file is written.
    for (int32_t round : {3, 4}) {
        draw(plainPages[0], round);
        draw(parkedPages[0], round);
        EXPECT_FALSE(parkedPages[0]->IsParked());
        EXPECT_EQ(parkedPages[0]->Content(), plainPages[0]->Content()) << "round " << round;
        if (round == 3) {
            ASSERT_TRUE(parkedPages[0]->Park());
            EXPECT_EQ(parkedPages[0]->Content(), plainPages[0]->Content());
        }
    }
    // Selected again with nothing drawn; and a page left empty.
    parkedPages[1]->AppendData("");
    plainPages[1]->AppendData("");
    EXPECT_EQ(parkedPages[1]->Content(), plainPages[1]->Content());
    EXPECT_FALSE(parkedPages[2]->Park());

    plain.Write();
    parked.Write();
    ASSERT_FALSE(plainFile.empty());
    const std::vector<std::string> plainStreams = InflatedStreams(plainFile);
    EXPECT_EQ(InflatedStreams(parkedFile), plainStreams);
    EXPECT_GE(plainStreams.size(), 3u);
}

// Gradient patterns are frozen to their final bytes as pages are left: the file is the same,
// byte for byte, as one whose patterns stayed live, with two- and three-stop gradients of both
// kinds (the nested shading and function objects) and a page drawn on again after freezing.
TEST(PatternFreezing, FrozenPatternsWriteTheSameFile) {
    TPathCommand move, line;
    move.kind = TPathCommand::MoveTo;
    line.kind = TPathCommand::LineTo;
    for (double v : {10.0, 20.0}) move.args.push_back(std::make_unique<TPathDouble>(v));
    for (double v : {90.0, 70.0}) line.args.push_back(std::make_unique<TPathDouble>(v));
    const TPathCommands path{&move, &line};
    TSVGStyle style;
    style.fill = 1;
    TDRV_LinearGradient linear;
    TDRV_RadialGradient radial;
    linear.stops = {{0, "R\xFF\x10\x10", 1}, {0.4, "R\x10\xFF\x10", 1}, {1, "R\x10\x10\xFF", 1}};
    radial.stops = {{0, "G\x20", 1}, {1, "G\xE0", 1}};
    auto draw = [&](TPDFDocument& doc, TPDFPage* page, int round) {
        for (int i = 0; i < 4; ++i) {
            TDRV_Gradient& gradient = (i + round) % 2 ? static_cast<TDRV_Gradient&>(radial) : linear;
            gradient.units = i % 3 ? TDRV_Gradient::ObjectBoundingBox : TDRV_Gradient::UserSpace;
            page->state.fillPattern = doc.AddGradientPattern(&gradient);
            page->DrawPath(path, style);
        }
    };
    std::string liveFile, frozenFile;
    TPDFDocument live(nullptr, &liveFile), frozen(nullptr, &frozenFile);
    for (TPDFDocument* doc : {&live, &frozen}) {
        doc->SetPageFormat(kA4Width, kA4Height);
        TPDFPage* first = doc->NewPage();
        draw(*doc, first, 0);
        if (doc == &frozen) doc->FreezePlacedPatterns();
        draw(*doc, doc->NewPage(), 1);
        if (doc == &frozen) doc->FreezePlacedPatterns();
        draw(*doc, first, 2);  // the first page selected again
        doc->Write();
    }
    ASSERT_NE(liveFile.find("/FunctionType 3"), std::string::npos);
    ASSERT_NE(liveFile.find("/ShadingType 3"), std::string::npos);
    ASSERT_NE(liveFile.find("/C0 [ 1.000 0.063 0.063 ]"), std::string::npos);
    EXPECT_EQ(frozenFile, liveFile);
}
