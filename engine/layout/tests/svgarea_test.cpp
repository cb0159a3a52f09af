/*
 * Checks an area that holds an SVG drawing: the height it takes and gives up in layout, then the
 * clip and origin it uses when drawn. Areas measure in thousandths of a point and drawings in
 * points, so the expected values often show one figure on both scales. The second test puts a
 * counting drawing behind the real renderer, whose calls a recording driver logs.
 */
#include "layout/svgarea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "layout/paraarea.h"
#include "layouttestutil.h"
#include "recordingdriver.h"

using namespace qvt;
using namespace qvt::testing;

namespace {

class TCountingDrawing : public TSVGDocument {
public:
    void Render(ISVGRenderer&, double x, double y) override {
        ++renders;
        originX = x, originY = y;
    }
    int renders = 0;
    double originX = 0, originY = 0;
};

TEST(SVGArea, HeightFromTheDrawingInPointsAndWholeMoves) {
    TFakeContext doc;
    auto* para = new TPRTParagraphArea(nullptr, &doc);
    auto* svg = new TPRTSVGArea(para, &doc);
    svg->drawing = std::make_shared<TSVGDocument>();
    svg->drawing->width = 200;
    svg->drawing->height = 100.5;
    para->ComputeHeight();
    EXPECT_EQ(svg->height, 100500);
    EXPECT_EQ(svg->LinesThatFit(100500), 1);
    EXPECT_EQ(svg->LinesThatFit(100499), 0);
    EXPECT_EQ(para->LinesThatFit(50000), 0);  // taller than the room: no line fits
    // The area already has this height, so nothing is resized.
    EXPECT_FALSE(svg->ResizeToHeight(100500));
    // Half of 100500: the width halves to 100, while 50.25 becomes the whole 50.
    EXPECT_TRUE(svg->ResizeToHeight(50250));
    EXPECT_DOUBLE_EQ(svg->drawing->width, 100);
    EXPECT_EQ(svg->drawing->height, 50);
    para->Release();
}

TEST(SVGArea, RenderClipsAndPlacesTheDrawing) {
    std::vector<std::string> log;
    TPRTRenderer renderer{nullptr, std::make_unique<TRecordingDriver>(&log)};
    TFakeContext doc;
    doc.renderer = &renderer;
    auto* svg = new TPRTSVGArea(nullptr, &doc);
    auto drawing = std::make_shared<TCountingDrawing>();
    svg->drawing = drawing;
    svg->left = 10000;
    svg->top = 2000;
    svg->width = 30000;
    svg->height = 40000;
    doc.verticalPosition = 50000;
    log.clear();
    svg->Render(&renderer);
    EXPECT_EQ(drawing->renders, 1);
    EXPECT_DOUBLE_EQ(drawing->originX, 10.0);
    // (50000 + 2000) / 1000, the context's vertical position plus the area's top.
    EXPECT_DOUBLE_EQ(drawing->originY, 52.0);
    EXPECT_NE(std::find(log.begin(), log.end(), "ClipRect 10000 52000 30000 40000"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "ResetClip"), log.end());
    EXPECT_EQ(doc.verticalPosition, 50000);
    svg->Release();
}

}  // namespace
