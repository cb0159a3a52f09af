/*
 * Reads marker definitions and turns a shape's path into marker drawings. MarkerVertices walks the
 * path commands and yields a position and a direction per vertex, using ComputeMarkerVertex for
 * the angle. CreateMarkerInstance then builds, for one vertex, a group under the shape that holds
 * a copy of the marker's content, scaled, turned and shifted into place. The marker itself is not
 * changed, so it can serve any number of vertices and shapes.
 */
#include "graphics/svgmarker.h"

#include <cmath>

#include "api/numbers.h"
#include "api/textutil.h"
#include "graphics/svgdocument.h"
#include "graphics/svgshapes.h"

namespace qvt {

namespace {

// Takes a number without a unit: "45" gives 45, while "45deg" is not used up to its end and gives
// 0.
double PlainNumber(const uwstring& text) {
    uwstring t = Trim(text);
    t.findAndReplace(u",", u".");
    if (t.isEmpty()) return 0.0;
    int position = 0, errorPos = -1;
    const double v = StrToFloatAt(t, position, errorPos);
    if (errorPos >= 0 || position != t.length()) return 0.0;
    return FiniteSVGNumber(v);
}

}  // namespace

void TSVGMarker::ParseElementAttributes() {
    TSVGViewportGroup::ParseElementAttributes();
    bool found = false;
    // Read before the sizes below, which are parsed differently for the two kinds of units.
    uwstring v = attributes.Value(u"markerUnits", found);
    if (found) {
        if (v == u"strokeWidth") userSpaceUnits = 0;
        else if (v == u"userSpaceOnUse") userSpaceUnits = 1;
    }
    v = attributes.Value(u"orient", found);
    if (found) {
        // Only the exact word "auto" follows the path; another value is taken as a fixed angle in
        // degrees.
        orientAuto = v == u"auto";
        if (!orientAuto) orientAngle = PlainNumber(v);
    }
    refX = refY = 0;
    v = attributes.Value(u"refX", found);
    if (found) refX = ParseLength(0, v, 0);
    v = attributes.Value(u"refY", found);
    if (found) refY = ParseLength(0, v, 1);
    markerWidth = markerHeight = 3;
    v = attributes.Value(u"markerWidth", found);
    // In stroke-width units the size is a plain multiplier without a unit; in user space it is a
    // length, where units and percentages count.
    if (found) markerWidth = userSpaceUnits ? ParseLength(0, v, 0) : PlainNumber(v);
    v = attributes.Value(u"markerHeight", found);
    if (found) markerHeight = userSpaceUnits ? ParseLength(0, v, 1) : PlainNumber(v);
}

TMarkerVertex ComputeMarkerVertex(double inX, double inY, double x, double y, double outX, double outY) {
    TMarkerVertex vertex;
    vertex.x = x;
    vertex.y = y;
    const bool hasIn = inX != 0 || inY != 0, hasOut = outX != 0 || outY != 0;
    if (hasIn && hasOut) {
        const double a1 = std::atan2(inY, inX), a2 = std::atan2(outY, outX);
        // Adding the two unit vectors gives the bisector without trouble at the turn of the
        // circle: 170 and -170 degrees add up to a vector pointing at 180, where the mean of the
        // angles would be 0. Right (1, 0) followed by down (0, 1) gives 45 degrees.
        const double sx = std::cos(a1) + std::cos(a2), sy = std::sin(a1) + std::sin(a2);
        // Reversing on the spot has no bisector: the marker follows the way in.
        vertex.angle = std::fabs(sx) < 1e-12 && std::fabs(sy) < 1e-12 ? a1 : std::atan2(sy, sx);
    } else if (hasIn) {
        vertex.angle = std::atan2(inY, inX);
    } else if (hasOut) {
        vertex.angle = std::atan2(outY, outX);
    }
    return vertex;
}

std::vector<TMarkerVertex> MarkerVertices(const TPathCommands& path) {
    struct TPoint {
        int32_t kind;  // 1 move, 2 line or curve end, 3 control point, 4 close
        double x, y;
        size_t start;  // index of the subpath's move
    };
    // Control points are kept although they carry no marker, because the direction at a curve's
    // end comes from the neighbouring control point and not from the curve's other end.
    std::vector<TPoint> points;
    size_t start = 0;
    double startX = 0, startY = 0;
    for (const TPathCommand* c : path) {
        switch (c->kind) {
        case TPathCommand::MoveTo:
            start = points.size();
            startX = c->Arg(0);
            startY = c->Arg(1);
            points.push_back({1, startX, startY, start});
            break;
        case TPathCommand::LineTo:
            points.push_back({2, c->Arg(0), c->Arg(1), start});
            break;
        case TPathCommand::CurveTo:
            points.push_back({3, c->Arg(0), c->Arg(1), start});
            points.push_back({3, c->Arg(2), c->Arg(3), start});
            points.push_back({2, c->Arg(4), c->Arg(5), start});
            break;
        case TPathCommand::Close:
            // A close ends where its subpath began.
            points.push_back({4, startX, startY, start});
            break;
        default:
            break;
        }
    }
    std::vector<TMarkerVertex> vertices;
    const size_t n = points.size();
    for (size_t i = 0; i < n; ++i) {
        const TPoint& p = points[i];
        // Skipped as a vertex, but still used as a neighbour by the points around it.
        if (p.kind == 3) continue;
        double inX = 0, inY = 0, outX = 0, outY = 0;
        if (i > 0) {
            inX = p.x - points[i - 1].x;
            inY = p.y - points[i - 1].y;
        }
        if (p.kind == 4) {
            // Leaving a closed subpath's corner goes towards its second point.
            const size_t second = p.start + 1;
            // For a move followed directly by a close, the second point would be the close itself,
            // so no outgoing direction is set. For M0,0 L10,0 L10,10 Z the close arrives along
            // (-10, -10) and leaves along (10, 0), giving -67.5 degrees.
            if (second < i) {
                outX = points[second].x - p.x;
                outY = points[second].y - p.y;
            }
        } else if (i + 1 < n) {
            outX = points[i + 1].x - p.x;
            outY = points[i + 1].y - p.y;
        }
        // The path's ends have one direction only, which is used for both sides.
        if (i == 0) {
            inX = outX;
            inY = outY;
        } else if (p.kind != 4 && i + 1 == n) {
            outX = inX;
            outY = inY;
        }
        vertices.push_back(ComputeMarkerVertex(inX, inY, p.x, p.y, outX, outY));
    }
    return vertices;
}

std::unique_ptr<TSVGGroup> CreateMarkerInstance(TSVGPath& shape, const TSVGMarker& marker, const TMarkerVertex& vertex) {
    // The shape becomes the parent, so that matrix and style context come from it, but it does not
    // own the wrapper; the shape must outlive the returned group.
    auto wrapper = std::make_unique<TSVGGroup>(nullptr, shape.document);
    wrapper->ownTransform = TMatrix(1, 0, 0, 1, vertex.x, vertex.y);
    wrapper->SetParent(&shape);
    // Built from the marker's viewport part, with its children cloned. The marker's own fields are
    // not part of that, so its size is carried over by hand below.
    auto copy = std::make_unique<TSVGInnerSVG>(static_cast<const TSVGViewportGroup&>(marker));
    copy->kind = kSVGUsedSymbol;
    copy->viewportWidth = marker.markerWidth;
    copy->viewportHeight = marker.markerHeight;
    copy->document = shape.document;
    if (shape.NamesOwn(u"stroke")) copy->SetFillIfUnset(shape.style.strokeColor);
    // The copy keeps its viewBox, so that its viewport clips its content; without one the
    // viewport is the marker's size in the marker's own units.
    if (!copy->hasViewBox) {
        copy->hasViewBox = true;
        copy->viewBox[0] = copy->viewBox[1] = 0;
        copy->viewBox[2] = marker.markerWidth;
        copy->viewBox[3] = marker.markerHeight;
    }
    // The reference point, through the viewBox, onto the vertex.
    const TMatrix box = copy->ViewBoxTransform();
    // With a viewBox of 0 0 10 10 shown at 3 by 3, the scale is 0.3 and a reference point of (5,
    // 5) becomes (1.5, 1.5); the shift is then (-1.5, -1.5).
    double ox = 0, oy = 0, rx = marker.refX, ry = marker.refY;
    box.TransformPoint(ox, oy);
    box.TransformPoint(rx, ry);
    TMatrix m;
    m.Translate(ox - rx, oy - ry);
    // A markerWidth of 3 on a stroke 2 wide is drawn 6 units wide.
    if (marker.userSpaceUnits == 0) m.Scale(shape.style.strokeWidth, shape.style.strokeWidth);
    m.Rotate(marker.orientAuto ? -vertex.angle : marker.orientAngle * M_PI / 180.0);
    copy->ownTransform = m;
    wrapper->AddChild(std::move(copy));
    return wrapper;
}

void RegisterSVGMarkers(TSVGElementFactory& factory) {
    factory.Register(u"marker", kSVGMarker, [](TSVGNode* p) { return std::make_unique<TSVGMarker>(p); });
}

}  // namespace qvt
