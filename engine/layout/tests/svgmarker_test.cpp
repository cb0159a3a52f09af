// SVG markers: vertices and their directions, the placement of each copy, the stroke colour
// handed to the marker's content, and markers that would draw inside themselves.
#include "graphics/svgmarker.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

#include "graphics/svgdocument.h"
#include "graphics/svgshapes.h"
#include "layout/renderer.h"
#include "recordingdriver.h"
#include "svgtestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {


class SvgMarkers : public TSVGDrawingTest {
protected:
    TSVGNode* Open(const char16_t* name, Attrs attrs) {
        doc->StartElement(name, List(attrs));
        return doc->CurrentNode();
    }
    TSVGNode* Leaf(const char16_t* name, Attrs attrs) {
        TSVGNode* node = Open(name, attrs);
        doc->EndElement(name);
        return node;
    }
    int Count(const std::string& line) {
        int n = 0;
        for (const std::string& l : log) n += l == line;
        return n;
    }

};

TEST_F(SvgMarkers, VerticesAndAngles) {
    const double pi = M_PI;
    const struct {
        const char16_t* d;
        std::vector<std::array<double, 3>> vertices;  // x, y, angle
    } cases[] = {
        {u"M 0 0 L 10 0 L 10 10", {{0, 0, 0}, {10, 0, pi / 4}, {10, 10, pi / 2}}},
        {u"M 0 0 L -10 0", {{0, 0, pi}, {-10, 0, pi}}},  // leftwards points left
        {u"M 0 0 C 0 10 10 10 10 0", {{0, 0, pi / 2}, {10, 0, -pi / 2}}},
        {u"M 5 5", {{5, 5, 0}}},
        // The close comes back to (0, 0) from (10, 10) and leaves towards (10, 0).
        {u"M 0 0 L 10 0 L 10 10 Z", {{0, 0, 0}, {10, 0, pi / 4}, {10, 10, 7 * pi / 8}, {0, 0, -3 * pi / 8}}},
        // Turning back on the spot follows the way in; a second subpath comes from the
        // first one's start, not from the origin.
        {u"M 4 4 L 8 4 Z M 4 8 L 4 12", {{4, 4, 0}, {8, 4, 0}, {4, 4, pi}, {4, 8, pi / 2}, {4, 12, pi / 2}}},
    };
    for (const auto& c : cases) {
        auto* path = dynamic_cast<TSVGPath*>(Leaf(u"path", {{u"d", c.d}}));
        ASSERT_NE(path, nullptr);
        const std::vector<TMarkerVertex> vertices = MarkerVertices(path->Commands());
        ASSERT_EQ(vertices.size(), c.vertices.size()) << Utf8(uwstring(c.d));
        for (size_t i = 0; i < vertices.size(); ++i) {
            EXPECT_NEAR(vertices[i].x, c.vertices[i][0], 1e-9) << Utf8(uwstring(c.d)) << " " << i;
            EXPECT_NEAR(vertices[i].y, c.vertices[i][1], 1e-9) << Utf8(uwstring(c.d)) << " " << i;
            EXPECT_NEAR(vertices[i].angle, c.vertices[i][2], 1e-9) << Utf8(uwstring(c.d)) << " " << i;
        }
    }
}

TEST_F(SvgMarkers, AttributesAndPlacement) {
    auto* marker = dynamic_cast<TSVGMarker*>(Open(u"marker", {{u"id", u"m"}, {u"refX", u"1"}, {u"orient", u"auto"},
                                                              {u"markerWidth", u"4"}, {u"markerHeight", u"4"},
                                                              {u"viewBox", u"0 0 2 2"}}));
    Leaf(u"rect", {{u"width", u"2"}, {u"height", u"2"}});
    doc->EndElement(u"marker");
    ASSERT_NE(marker, nullptr);
    EXPECT_TRUE(marker->orientAuto);
    EXPECT_EQ(marker->markerWidth, 4);
    auto* fixed = dynamic_cast<TSVGMarker*>(Leaf(u"marker", {{u"orient", u"4x"}, {u"markerUnits", u"userSpaceOnUse"}}));
    EXPECT_FALSE(fixed->orientAuto);
    EXPECT_EQ(fixed->orientAngle, 0);  // not wholly a number
    EXPECT_EQ(fixed->userSpaceUnits, 1);
    EXPECT_EQ(fixed->markerWidth, 3);

    // The reference point lands on the vertex; viewBox 2 onto 4 wide, then the stroke width
    // 3 unless in user space.
    auto* line = dynamic_cast<TSVGPath*>(Leaf(u"line", {{u"x2", u"10"}, {u"stroke-width", u"3"}}));
    TMarkerVertex vertex;
    vertex.x = 7;
    auto mapping = [&]() {
        std::unique_ptr<TSVGGroup> instance = CreateMarkerInstance(*line, *marker, vertex);
        EXPECT_EQ(instance->ownTransform.tx, 7);
        auto* copy = dynamic_cast<TSVGViewportGroup*>(instance->children.at(0).get());
        TMatrix full = copy->ViewBoxTransform();
        full.Multiply(copy->ownTransform);
        return full;
    };
    TMatrix m = mapping();
    double x = 1, y = 0;
    m.TransformPoint(x, y);
    EXPECT_NEAR(x, 0, 1e-9);
    EXPECT_NEAR(y, 0, 1e-9);
    EXPECT_NEAR(m.a, 6, 1e-9);
    marker->userSpaceUnits = 1;
    EXPECT_NEAR(mapping().a, 2, 1e-9);
}

TEST_F(SvgMarkers, StrokeColourFillsTheMarkersContent) {
    Open(u"marker", {{u"id", u"dot"}});
    Leaf(u"rect", {{u"width", u"1"}, {u"height", u"1"}});
    Leaf(u"rect", {{u"width", u"1"}, {u"height", u"1"}, {u"fill", u"#00ff00"}});
    doc->EndElement(u"marker");
    Leaf(u"polyline", {{u"points", u"0 0 10 0 10 10 20 10"}, {u"fill", u"none"}, {u"stroke", u"#0000ff"},
                       {u"marker-start", u"url(#dot)"}, {u"marker-mid", u"url(#dot)"}, {u"marker-end", u"url(#nothing)"}});
    log.clear();
    doc->Render(renderer, 0, 0);
    // The shape, then two rectangles at the start and at each of the two middle vertices.
    int paths = 0;
    for (const std::string& l : log) paths += l.rfind("DrawPath", 0) == 0;
    EXPECT_EQ(paths, 1 + 3 * 2);
    EXPECT_EQ(Count("SetFillColorRGB 0 0 255"), 3);
    EXPECT_EQ(Count("SetFillColorRGB 0 255 0"), 3);
}

TEST_F(SvgMarkers, MarkersInsideThemselvesStop) {
    Open(u"marker", {{u"id", u"a"}});
    Leaf(u"path", {{u"d", u"M 0 0 L 1 1"}, {u"marker-start", u"url(#b)"}});
    doc->EndElement(u"marker");
    Open(u"marker", {{u"id", u"b"}});
    Leaf(u"path", {{u"d", u"M 0 0 L 1 1"}, {u"marker-start", u"url(#a)"}});
    doc->EndElement(u"marker");
    Leaf(u"path", {{u"d", u"M 0 0 L 5 5"}, {u"marker-start", u"url(#a)"}});
    doc->Render(renderer, 0, 0);
    ASSERT_EQ(doc->renderErrors.size(), 1u);
    EXPECT_EQ(Utf8(doc->renderErrors[0]), "SVG marker is drawn inside itself: #a");
}

}  // namespace
