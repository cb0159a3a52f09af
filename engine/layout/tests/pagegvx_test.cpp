// A page laid out by its master and drawn through the real GVX driver; positions are read
// back from the stream.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "layout/foparagraph.h"
#include "layout/pagearea.h"
#include "layout/pagemaster.h"
#include "layout/paraarea.h"
#include "layouttestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

// The stream's lines that start with the command and a separator.
std::vector<std::string> Commands(const std::string& stream, const std::string& command) {
    std::vector<std::string> out;
    std::istringstream in(stream);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(command, 0) == 0 && line.size() > command.size() && !std::isalpha(static_cast<unsigned char>(line[command.size()])))
            out.push_back(line);
    return out;
}

TEST(PageThroughGvx, BodyParagraphsLandInTheBodyRegion) {
    std::string out;
    bool ok = false;
    TPRTRenderer renderer(nullptr, u"GVX", &out, ok);
    ASSERT_TRUE(ok);
    TFakeContext doc;
    doc.renderer = &renderer;
    renderer.BeginDocument();
    TPRTFOPageMaster master(&doc);
    auto* page = new TPRTPageArea(&doc);
    doc.currentPage = page;
    renderer.NewPage();
    master.CreateAreas(page);

    const struct {
        const char16_t* text;
        int32_t alignment;
    } paragraphs[] = {{u"Left", 0}, {u"Right", 1}};
    for (const auto& p : paragraphs) {
        TPRTFOParagraph para(nullptr, &doc);
        para.font.family = u"Courier";
        para.font.size = 10.0;
        para.margins = TIntRect{};
        para.alignment = p.alignment;
        para.AddText(p.text);
        para.CreateAreas(new TPRTParagraphArea(page->body, &doc));
    }
    page->body->ComputeHeight();
    page->body->Render(&renderer);
    renderer.EndPage();
    renderer.FinishDocument();
    page->Release();

    const std::vector<std::string> texts = Commands(out, "T");
    ASSERT_EQ(texts.size(), 2u) << out;
    // "T x y text": the left paragraph starts at the body's left edge, the right one ends
    // at its right edge (Courier 10 pt: 6000 a character), one line below.
    auto numbers = [](const std::string& line) {
        std::istringstream in(line.substr(1));
        int64_t x = 0, y = 0;
        in >> x >> y;
        return std::pair<int64_t, int64_t>{x, y};
    };
    const auto [x1, y1] = numbers(texts[0]);
    const auto [x2, y2] = numbers(texts[1]);
    EXPECT_EQ(x1, 72000) << texts[0];
    EXPECT_EQ(x2, 72000 + 432000 - 5 * 6000) << texts[1];
    // Baselines: the body's top plus the ascent, then one line height further down.
    renderer.SetFont(u"Courier", 400, false, 10.0);
    EXPECT_EQ(y1, 72000 + renderer.FontAscent());
    EXPECT_EQ(y2 - y1, renderer.FontHeight());
    EXPECT_NE(out.find("Left"), std::string::npos);
}

}  // namespace
