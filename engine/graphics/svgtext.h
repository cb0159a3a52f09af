// Text of a drawing: "text" and "tspan" gather their characters into chunks, each starting
// at an absolute position, aligned by its anchor and drawn run by run in the font and fill
// colour of the element each character belongs to.
#pragma once

#include <memory>
#include <vector>

#include "graphics/svgnode.h"

namespace qvt {

class TSVGElementFactory;

class TSVGTextPos : public TSVGNode {
public:
    explicit TSVGTextPos(TSVGNode* parent) : TSVGNode(parent) {}
    TSVGTextPos(const TSVGTextPos&) = default;
    void SetText(const uwstring& value) { text = value; }
    virtual int32_t GetTextLength() const { return text.length(); }
    int64_t DrawingSize() const override { return text.length(); }
    // Hands this element's position lists on to its tspan children, recursively.
    void DistributePositions();

    uwstring text;
    int32_t anchor = 0;  // 0 start, 1 middle, 2 end
    int32_t baselineKind = 0;  // 0 none, 1 sub, 2 super, 3 percentage, 4 length
    double baselineValue = 0;
    std::vector<double> x, y, dx, dy, rotate;

protected:
    void ParsePositions();
    void ParseAnchor();
};

class TSVGText : public TSVGTextPos {
public:
    explicit TSVGText(TSVGNode* parent) : TSVGTextPos(parent) { kind = kSVGText; }
    TSVGText(const TSVGText&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGText>(*this); }
    void ParseElementAttributes() override;
    // Every piece of character data becomes a tspan of its own.
    void AppendText(const uwstring& text) override;
    void FinishElement() override { DistributePositions(); }
    void Render(ISVGRenderer& renderer) override;

private:
    // How far AppendText has looked for text among the children, and whether it found some.
    size_t textScanned = 0;
    bool hasText = false;
};

class TSVGTSpan : public TSVGTextPos {
public:
    explicit TSVGTSpan(TSVGNode* parent) : TSVGTextPos(parent) { kind = kSVGTSpan; }
    TSVGTSpan(const TSVGTSpan&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGTSpan>(*this); }
    void ParseElementAttributes() override;
    void AppendText(const uwstring& value) override;
    void Render(ISVGRenderer&) override {}
};

// Line breaks and tabs become blanks and runs of blanks one blank, as a drawing's text is
// shown by default.
uwstring CollapseSVGBlanks(const uwstring& text);

class TSVGTextChunk {
public:
    void AddRun(TSVGTextPos& element, int32_t first, int32_t count);
    double Measure(ISVGRenderer& renderer);
    // False when the drawing budget ends it.
    bool Draw(ISVGRenderer& renderer);

    uwstring text;
    double x = 0, y = 0;
    std::vector<double> dx, dy, rotate;
    int32_t anchor = 0;
    std::vector<int32_t> nodeIndex;
    std::vector<TSVGTextPos*> nodes;
};

// Appends the chunks of the node's tspans; current is the chunk the next run continues.
void BuildTextChunks(TSVGTextPos& node, std::vector<std::unique_ptr<TSVGTextChunk>>& chunks, TSVGTextChunk*& current);
// Layout units; negative moves up.
double BaselineShift(TSVGTextPos& element, ISVGRenderer& renderer);

void RegisterSVGText(TSVGElementFactory& factory);

}  // namespace qvt
