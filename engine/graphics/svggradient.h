// Paint servers of a drawing: linear and radial gradients, which shapes name from their
// fill and the drivers copy, and patterns, which are read but never painted.
#pragma once

#include <memory>

#include "graphics/svgnode.h"

namespace qvt {

class TSVGElementFactory;

// What the linear and radial gradient nodes share; each is also the driver record of its
// kind, so that drivers copy it as they copy any gradient.
class TSVGGradient : public TSVGNode {
public:
    explicit TSVGGradient(TSVGNode* parent) : TSVGNode(parent) { kind = kSVGGradient; }
    // A fresh node without parent; the gradient part is the record's to copy.
    TSVGGradient(const TSVGGradient&) : TSVGNode(nullptr) { kind = kSVGGradient; }

    virtual TDRV_Gradient& Record() = 0;
    const TDRV_Gradient& Record() const { return const_cast<TSVGGradient*>(this)->Record(); }

    int32_t SetStyleProperty(const uwstring&, const uwstring&) override { return 0; }
    void ParseElementAttributes() override;
    void AddStop(const TUWArgStringList& list) override;
    // Without stops of its own a gradient takes a copy of those it refers to.
    void FinishElement() override;
    void InheritStops();
    // A copy holds the stops and nothing of the node beyond.
    int64_t CopySize() const override { return static_cast<int64_t>(Record().stops.size()); }

    TSVGGradient* referenced = nullptr;  // an earlier gradient of the drawing; not owned
};

class TSVGLinearGradient : public TSVGGradient, public TDRV_LinearGradient {
public:
    explicit TSVGLinearGradient(TSVGNode* parent) : TSVGGradient(parent) { units = ObjectBoundingBox; }
    TSVGLinearGradient(const TSVGLinearGradient& other);
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGLinearGradient>(*this); }
    TDRV_Gradient& Record() override { return *this; }
    void ParseElementAttributes() override;
};

class TSVGRadialGradient : public TSVGGradient, public TDRV_RadialGradient {
public:
    explicit TSVGRadialGradient(TSVGNode* parent) : TSVGGradient(parent) { units = ObjectBoundingBox; }
    TSVGRadialGradient(const TSVGRadialGradient& other);
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGRadialGradient>(*this); }
    TDRV_Gradient& Record() override { return *this; }
    void ParseElementAttributes() override;
};

class TSVGPattern : public TSVGNode {
public:
    explicit TSVGPattern(TSVGNode* parent) : TSVGNode(parent) { kind = kSVGNone; }
    TSVGPattern(const TSVGPattern& other);
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGPattern>(*this); }
    int32_t SetStyleProperty(const uwstring&, const uwstring&) override { return 0; }
    void ParseElementAttributes() override;

    int32_t patternUnits = 0;         // objectBoundingBox
    int32_t patternContentUnits = 1;  // userSpaceOnUse
    TMatrix patternTransform;
    double x = 0, y = 0, width = 0, height = 0;
    TSVGPattern* referenced = nullptr;
};

void RegisterSVGPaintServers(TSVGElementFactory& factory);

}  // namespace qvt
