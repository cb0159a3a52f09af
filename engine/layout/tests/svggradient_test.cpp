// SVG paint servers: gradient attributes, stops and references as the reader builds them,
// the copies drivers make, and shapes handing their gradient to the renderer.
#include "graphics/svggradient.h"

#include <gtest/gtest.h>

#include <memory>

#include "graphics/svgdocument.h"
#include "layout/renderer.h"
#include "recordingdriver.h"
#include "svgtestutil.h"

using namespace qvt;
using namespace qvt::testing;

namespace {


class SvgGradients : public TSVGDrawingTest {
protected:
    // A gradient element with stops, each given by its attributes.
    TSVGGradient* Gradient(const char16_t* name, Attrs attrs, std::initializer_list<Attrs> stops = {}) {
        doc->StartElement(name, List(attrs));
        auto* node = dynamic_cast<TSVGGradient*>(doc->CurrentNode());
        for (const Attrs& stop : stops) {
            doc->StartElement(u"stop", List(stop));
            doc->EndElement(u"stop");
        }
        doc->EndElement(name);
        return node;
    }
    TSVGLinearGradient* Linear(Attrs attrs, std::initializer_list<Attrs> stops = {}) {
        return dynamic_cast<TSVGLinearGradient*>(Gradient(u"linearGradient", attrs, stops));
    }

};

TEST_F(SvgGradients, StopsAsWritten) {
    TSVGLinearGradient* g = Linear({{u"id", u"g"}}, {
                                                         {{u"offset", u"0"}, {u"stop-color", u"red"}},
                                                         {{u"offset", u"50%"}, {u"stop-color", u"#0000ff"}},
                                                         {{u"offset", u"1.5"}, {u"stop-opacity", u"0,5"}},
                                                         {{u"offset", u"x"}, {u"stop-opacity", u"1"}, {u"style", u"stop-opacity: .25; junk"}},
                                                     });
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->stops.size(), 4u);
    EXPECT_EQ(g->stops[1].offset, 0.5);
    EXPECT_EQ(g->stops[2].offset, 1.5);  // kept as written: the PDF shading clamps
    EXPECT_EQ(g->stops[2].opacity, 0.5);
    EXPECT_EQ(g->stops[3].offset, 0.0);  // not a number
    EXPECT_EQ(g->stops[3].opacity, 0.25);  // the style declaration beats the attribute
    EXPECT_EQ(g->stops[0].color, std::string("R\xFF\x00\x00", 4));

    TSVGLinearGradient* two = Linear({}, {{{u"offset", u"0"}, {u"stop-color", u"red"}},
                                          {{u"offset", u"1"}, {u"stop-color", u"blue"}, {u"stop-opacity", u"0.5"}}});
    EXPECT_EQ(two->FormatStops(), "2 0 FFFF0000 100 800000FF");
    EXPECT_EQ(Linear({})->FormatStops(), "0");
}

TEST_F(SvgGradients, DefaultsUnitsAndFocus) {
    TSVGLinearGradient* plain = Linear({});
    EXPECT_EQ(plain->units, TDRV_Gradient::ObjectBoundingBox);
    EXPECT_EQ(plain->spread, TDRV_Gradient::Pad);
    EXPECT_EQ(plain->x1, 0);
    EXPECT_EQ(plain->x2, 1);
    EXPECT_EQ(plain->y2, 0);

    const struct {
        const char16_t* value;
        int32_t units;
    } units[] = {{u"objectBoundingBox", 0}, {u"USERSPACEONUSE", 1}, {u"nonsense", 0}};
    for (const auto& u : units) EXPECT_EQ(Linear({{u"gradientUnits", u.value}})->units, u.units) << Utf8(uwstring(u.value));
    EXPECT_EQ(Linear({{u"spreadMethod", u"Reflect"}, {u"x2", u"50%"}})->spread, TDRV_Gradient::Reflect);
    EXPECT_EQ(Linear({{u"x2", u"50%"}})->x2, 0.5);

    auto* radial = dynamic_cast<TSVGRadialGradient*>(Gradient(u"radialGradient", {{u"cx", u"0.3"}}));
    ASSERT_NE(radial, nullptr);
    EXPECT_EQ(radial->fx, 0.3);  // the focus follows the centre
    EXPECT_EQ(radial->fy, 0.5);
    radial = dynamic_cast<TSVGRadialGradient*>(Gradient(u"radialGradient", {{u"fx", u"0.1"}, {u"cx", u"0.3"}}));
    EXPECT_EQ(radial->fx, 0.1);
}

TEST_F(SvgGradients, ReferencesInheritStopsAndAttributes) {
    Linear({{u"id", u"base"}, {u"x2", u"0.25"}, {u"gradientUnits", u"userSpaceOnUse"}},
           {{{u"offset", u"0"}, {u"stop-color", u"red"}}, {{u"offset", u"1"}, {u"stop-color", u"lime"}}});
    TSVGLinearGradient* bare = Linear({{u"xlink:href", u" #base"}});
    EXPECT_EQ(bare->stops.size(), 2u);
    EXPECT_EQ(bare->x2, 0.25);
    EXPECT_EQ(bare->units, TDRV_Gradient::UserSpace);
    TSVGLinearGradient* own = Linear({{u"xlink:href", u"#base"}, {u"x2", u"0.75"}}, {{{u"offset", u"0.5"}}});
    EXPECT_EQ(own->stops.size(), 1u);
    EXPECT_EQ(own->x2, 0.75);
    // Later gradients, other kinds and itself are not found.
    EXPECT_TRUE(Linear({{u"xlink:href", u"#later"}})->stops.empty());
    Linear({{u"id", u"later"}}, {{{u"offset", u"0"}}});
    doc->StartElement(u"rect", List({{u"id", u"box"}}));
    doc->EndElement(u"rect");
    EXPECT_EQ(Linear({{u"xlink:href", u"#box"}})->referenced, nullptr);
    EXPECT_EQ(Linear({{u"id", u"self"}, {u"xlink:href", u"#self"}})->referenced, nullptr);
}

TEST_F(SvgGradients, CopiesStartWithTheIdentityTransform) {
    TSVGLinearGradient* g = Linear({{u"gradientTransform", u"rotate(30)"}, {u"x1", u"0.2"}},
                                   {{{u"offset", u"0"}, {u"stop-color", u"red"}}});
    EXPECT_NE(g->gradientTransform.b, 0);
    TDRV_LinearGradient copy(*g);  // as the drivers copy
    EXPECT_EQ(copy.gradientTransform.a, 1);
    EXPECT_EQ(copy.gradientTransform.b, 0);
    EXPECT_EQ(copy.stops.size(), 1u);
    std::unique_ptr<TSVGNode> clone = g->Clone();
    auto* linear = dynamic_cast<TSVGLinearGradient*>(clone.get());
    ASSERT_NE(linear, nullptr);
    EXPECT_EQ(linear->x1, 0.2);
    EXPECT_EQ(linear->gradientTransform.b, 0);
    EXPECT_EQ(linear->Parent(), nullptr);
}

TEST_F(SvgGradients, ShapesFillWithTheirGradientOrWithNothing) {
    Linear({{u"id", u"g"}}, {{{u"offset", u"0"}, {u"stop-color", u"red"}}, {{u"offset", u"1"}, {u"stop-color", u"blue"}}});
    doc->StartElement(u"pattern", List({{u"id", u"p"}}));
    doc->EndElement(u"pattern");
    for (const char16_t* fill : {u"url(#g)", u"url(#p)", u"url(#missing)"}) {
        doc->StartElement(u"rect", List({{u"width", u"5"}, {u"height", u"5"}, {u"fill", fill}}));
        doc->EndElement(u"rect");
    }
    log.clear();
    doc->Render(renderer, 0, 0);
    std::vector<std::string> calls;
    for (const std::string& line : log)
        if (line.rfind("SetFillGradient", 0) == 0 || line.rfind("DrawPath", 0) == 0) calls.push_back(line);
    EXPECT_EQ(calls, (std::vector<std::string>{"SetFillGradient", "DrawPath 5", "DrawPath 5", "DrawPath 5"}));
    EXPECT_TRUE(doc->errors.empty());
}

}  // namespace
