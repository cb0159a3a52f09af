// The shape elements of a drawing: path, line, rect, circle, ellipse, polyline and polygon.
// Each turns its geometry into moves, lines, cubic curves and closes in its own user units,
// and draws them through the renderer, or adds them to the clip being built.
#pragma once

#include <memory>
#include <vector>

#include "graphics/svgnode.h"

namespace qvt {

class TSVGElementFactory;

class TSVGPath : public TSVGNode {
public:
    explicit TSVGPath(TSVGNode* parent) : TSVGNode(parent) { kind = kSVGPath; }
    TSVGPath(const TSVGPath& other);
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGPath>(*this); }
    // Reads the attributes into the node's fields, then lets the table go (a drawing holds
    // thousands of shapes); only whether fill and stroke were named stays.
    void SetAttributes(const TSVGAttributes& map) override;
    bool NamesOwn(const char16_t* name) const override;
    int32_t SetStyleProperty(const uwstring& name, const uwstring& value) override;
    void ParseElementAttributes() override;
    void Render(ISVGRenderer& renderer) override;
    void ApplyAsClip(ISVGRenderer& renderer, TSVGNode* target) override;
    int64_t DrawingSize() const override { return static_cast<int64_t>(path.size()); }

    // Line, rectangle and ellipse make their commands from their fields here, in place of
    // those of an earlier drawing; the others made theirs while their attributes were read.
    virtual void BuildPath() {}
    // Whether BuildPath makes the commands anew at every drawing.
    virtual bool RebuildsPath() const { return false; }
    // Appends; an error keeps what came before it and is listed with the document's errors.
    void ParsePathData(const uwstring& text);
    void ParsePoints(const uwstring& text, bool closed);
    void MoveTo(double x, double y);
    void LineTo(double x, double y);
    void CurveTo(double x1, double y1, double x2, double y2, double x, double y);
    void ArcTo(bool large, bool sweep, double x, double y, double rx, double ry, double rotation);
    void ClosePath();
    // Places the start, middle and end markers of the style at the vertices.
    void DrawMarkers(ISVGRenderer& renderer);
    // The commands as the drivers take them.
    TPathCommands Commands() const;

    double currentX = 0, currentY = 0;
    double cubicX = 0, cubicY = 0;
    double quadX = 0, quadY = 0;
    double startX = 0, startY = 0;
    std::vector<std::unique_ptr<TPathCommand>> path;
    bool fillGiven = false;
    bool strokeGiven = false;

protected:
    // Empties the path and puts the pen back at the origin.
    void ClearPath();
    void OpenSVGPath(ISVGRenderer& renderer);
    void CloseSVGPath(ISVGRenderer& renderer);

private:
    void Append(int32_t kind, std::initializer_list<double> args);
    bool HasMeta() const;
};

class TSVGPolyline : public TSVGPath {
public:
    explicit TSVGPolyline(TSVGNode* parent) : TSVGPath(parent) { kind = kSVGPolyline; }
    TSVGPolyline(const TSVGPolyline&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGPolyline>(*this); }
    int32_t SetStyleProperty(const uwstring& name, const uwstring& value) override;
    void ParseElementAttributes() override;

protected:
    virtual bool Closed() const { return false; }
};

class TSVGPolygon : public TSVGPolyline {
public:
    explicit TSVGPolygon(TSVGNode* parent) : TSVGPolyline(parent) { kind = kSVGPolygon; }
    TSVGPolygon(const TSVGPolygon&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGPolygon>(*this); }

protected:
    bool Closed() const override { return true; }
};

class TSVGLine : public TSVGPath {
public:
    explicit TSVGLine(TSVGNode* parent) : TSVGPath(parent) { kind = kSVGLine; }
    TSVGLine(const TSVGLine&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGLine>(*this); }
    int32_t SetStyleProperty(const uwstring& name, const uwstring& value) override;
    void ParseElementAttributes() override;
    void BuildPath() override;
    bool RebuildsPath() const override { return true; }

    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

class TSVGRect : public TSVGPath {
public:
    explicit TSVGRect(TSVGNode* parent) : TSVGPath(parent) { kind = kSVGRect; }
    TSVGRect(const TSVGRect&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGRect>(*this); }
    int32_t SetStyleProperty(const uwstring& name, const uwstring& value) override;
    void ParseElementAttributes() override;
    void BuildPath() override;
    bool RebuildsPath() const override { return true; }

    double x = 0, y = 0, width = 0, height = 0, rx = 0, ry = 0;
};

class TSVGEllipse : public TSVGPath {
public:
    explicit TSVGEllipse(TSVGNode* parent) : TSVGPath(parent) { kind = kSVGEllipse; }
    TSVGEllipse(const TSVGEllipse&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGEllipse>(*this); }
    int32_t SetStyleProperty(const uwstring& name, const uwstring& value) override;
    void ParseElementAttributes() override;
    void BuildPath() override;
    bool RebuildsPath() const override { return true; }

    double cx = 0, cy = 0, rx = 0, ry = 0;
};

class TSVGCircle : public TSVGEllipse {
public:
    explicit TSVGCircle(TSVGNode* parent) : TSVGEllipse(parent) { kind = kSVGCircle; }
    TSVGCircle(const TSVGCircle&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGCircle>(*this); }
    int32_t SetStyleProperty(const uwstring& name, const uwstring& value) override;
    void ParseElementAttributes() override;
};

// Puts the shapes into the factory in place of their placeholders.
void RegisterSVGShapes(TSVGElementFactory& factory);

}  // namespace qvt
