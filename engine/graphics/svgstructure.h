// Elements that organise and reuse content: defs, symbol, use, clipPath and image, and the
// placeholder that stands for a drawing element this build does not draw.
#pragma once

#include <memory>

#include "graphics/svgnode.h"

namespace qvt {

class TSVGDefs : public TSVGNode {
public:
    explicit TSVGDefs(TSVGNode* parent) : TSVGNode(parent) { kind = kSVGDefs; }
    TSVGDefs(const TSVGDefs&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGDefs>(*this); }
};

// Drawn only through "use".
class TSVGSymbol : public TSVGViewportGroup {
public:
    explicit TSVGSymbol(TSVGNode* parent) : TSVGViewportGroup(parent) { kind = kSVGSymbol; }
    TSVGSymbol(const TSVGSymbol&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGSymbol>(*this); }
    void Render(ISVGRenderer&) override {}
};

class TSVGUse : public TSVGNode {
public:
    explicit TSVGUse(TSVGNode* parent) : TSVGNode(parent) { kind = kSVGUse; }
    TSVGUse(const TSVGUse&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGUse>(*this); }
    void ParseElementAttributes() override;
    void Render(ISVGRenderer& renderer) override;

    double x = 0, y = 0, width = 0, height = 0;
    uwstring reference;
    const TSVGNode* referenced = nullptr;  // an earlier node of the drawing; not owned
};

// Drawn only as the clip of the elements that name it.
class TSVGClipPath : public TSVGNode {
public:
    explicit TSVGClipPath(TSVGNode* parent) : TSVGNode(parent) { kind = kSVGClipPath; }
    TSVGClipPath(const TSVGClipPath&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGClipPath>(*this); }
    void Render(ISVGRenderer&) override {}
    void ApplyAsClip(ISVGRenderer& renderer, TSVGNode* target) override;
};

class TSVGImage : public TSVGViewportGroup {
public:
    explicit TSVGImage(TSVGNode* parent) : TSVGViewportGroup(parent) { kind = kSVGImage; }
    TSVGImage(const TSVGImage&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGImage>(*this); }
    void ParseElementAttributes() override;
    void Render(ISVGRenderer& renderer) override;

    double x = 0, y = 0, width = 0, height = 0;
    uwstring reference;
    const TSVGNode* referenced = nullptr;
    // A name that would leave the image folders ("..", absolute): never looked up.
    bool refused = false;
};

// An element kind whose drawing is not built: it takes its place in the tree (so that its
// children, ids and end tag behave) and draws nothing.
class TSVGPlaceholder : public TSVGNode {
public:
    TSVGPlaceholder(TSVGNode* parent, int32_t code) : TSVGNode(parent) { kind = code; }
    TSVGPlaceholder(const TSVGPlaceholder&) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGPlaceholder>(*this); }
};

// Whether a name from a drawing would climb out of the search folders.
bool IsRefusedImageName(const uwstring& name);

}  // namespace qvt
