// An SVG drawing as the layout areas see it: a size in points, a root transformation that
// places it on the page, and drawing through an output driver. The node tree comes later;
// until then a drawing draws nothing.
#pragma once

#include <array>

namespace qvt {

class TPRTOutputDriver;

class TSVGDocument {
public:
    virtual ~TSVGDocument() = default;

    // Points.
    double width = 0.0;
    double height = 0.0;

    // a b c d e f, as an SVG matrix; translations in points.
    void SetRootTransform(const std::array<double, 6>& m) { rootTransform = m; }
    const std::array<double, 6>& RootTransform() const { return rootTransform; }

    virtual void Render(TPRTOutputDriver* driver) { (void)driver; }

private:
    std::array<double, 6> rootTransform{1, 0, 0, 1, 0, 0};
};

}  // namespace qvt
