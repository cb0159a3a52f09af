// Markers: small drawings defined once and repeated at the vertices of shapes, turned along
// the path when asked to.
#pragma once

#include <memory>
#include <vector>

#include "graphics/svgstructure.h"

namespace qvt {

class TSVGElementFactory;
class TSVGPath;

class TSVGMarker : public TSVGSymbol {
public:
    explicit TSVGMarker(TSVGNode* parent) : TSVGSymbol(parent) { kind = kSVGMarker; }
    TSVGMarker(const TSVGMarker&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGMarker>(*this); }
    void ParseElementAttributes() override;

    double refX = 0, refY = 0;
    double markerWidth = 3, markerHeight = 3;
    double orientAngle = 0;
    bool orientAuto = false;
    int32_t userSpaceUnits = 0;  // 0: scaled by the shape's stroke width
};

struct TMarkerVertex {
    double angle = 0.0;  // radians, y pointing down the page
    double x = 0.0, y = 0.0;
};

// The direction at a vertex: the bisector of the incoming and outgoing directions, or the
// one of them that is not zero.
TMarkerVertex ComputeMarkerVertex(double inX, double inY, double x, double y, double outX, double outY);
// The vertices of a path in order: each move, line end, curve end and close.
std::vector<TMarkerVertex> MarkerVertices(const TPathCommands& path);
// A group placing a copy of the marker at the vertex, under the shape; the caller renders it.
std::unique_ptr<TSVGGroup> CreateMarkerInstance(TSVGPath& shape, const TSVGMarker& marker, const TMarkerVertex& vertex);

void RegisterSVGMarkers(TSVGElementFactory& factory);

}  // namespace qvt
