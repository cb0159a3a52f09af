// The nodes of an SVG drawing: the base every element shares (attributes, inherited paint
// style and font, transforms, interactive texts), groups, and viewport groups with a viewBox.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/attributes.h"
#include "api/hashtable.h"
#include "api/uwstring.h"
#include "output/matrix.h"
#include "output/svgstyle.h"
#include "output/textshared.h"

namespace qvt {

class ISVGRenderer;
class TSVGDocument;

// Attribute or property name → value as written; names compared ignoring case. Nodes keep
// a small table (a drawing holds thousands of them); the document's tables are larger.
class TSVGAttributes : public TUWHashMap<uwstring> {
public:
    explicit TSVGAttributes(uint32_t buckets = 16) : TUWHashMap<uwstring>(buckets) {}
    explicit TSVGAttributes(const TUWArgStringList& list, uint32_t buckets = 16);
    // The value, or empty with found false.
    uwstring Value(const uwstring& name, bool& found) const { return Get(name, uwstring(), found); }
    // Copies every entry whose name this map does not hold.
    void AddMissing(const TSVGAttributes& other);
    // The characters of the names and values.
    int64_t Size() const;
};

// Kind codes of the element classes.
enum : int32_t {
    kSVGNone = 0,
    kSVGGroup = 1,
    kSVGInnerSVG = 2,
    kSVGUsedSymbol = 3,
    kSVGSymbol = 4,
    kSVGMarker = 5,
    kSVGClipPath = 6,
    kSVGDefs = 7,
    kSVGUse = 8,
    kSVGCircle = 9,
    kSVGEllipse = 10,
    kSVGRect = 11,
    kSVGLine = 12,
    kSVGPolyline = 13,
    kSVGPolygon = 14,
    kSVGPath = 15,
    kSVGText = 17,
    kSVGTSpan = 18,
    kSVGGradient = 19,
    kSVGImage = 20,
};

// A finite number: anything else reads as unreadable (0), and magnitudes are held to a
// range whose products stay finite for the drawings' nesting limits.
double FiniteSVGNumber(double value);

class TSVGNode {
public:
    // Inherits paint style, font and current colour from the parent; the caller appends
    // the node to the parent's children.
    explicit TSVGNode(TSVGNode* parent, TSVGDocument* document = nullptr);
    // A copy with copies of every child; no parent, not in the id table.
    TSVGNode(const TSVGNode& other);
    TSVGNode& operator=(const TSVGNode&) = delete;
    virtual ~TSVGNode();

    virtual bool IsViewportElement() const { return false; }
    virtual void GetViewportSize(double& width, double& height) const;
    virtual void UpdateCTM();
    virtual void BeginViewport(ISVGRenderer&) {}
    virtual void ApplyAsClip(ISVGRenderer&, TSVGNode* /*target*/) {}
    virtual void EndViewport(ISVGRenderer&) {}
    virtual std::unique_ptr<TSVGNode> Clone() const = 0;
    virtual int32_t SetStyleProperty(const uwstring& name, const uwstring& value);
    virtual void SetAttributes(const TSVGAttributes& map);
    virtual void ParseElementAttributes() {}
    virtual void ParseFontAttributes();
    virtual void ParseFillAttributes();
    virtual void ParseStrokeAttributes();
    virtual void ParseMarkerAndClipAttributes();
    virtual void ParseInteractionAttributes();
    virtual void ParseTransformAttribute();
    virtual void Render(ISVGRenderer&) { UpdateCTM(); }
    // What drawing the node itself costs the drawing budget beyond its one node (the
    // commands of its outline, the characters of its text).
    virtual int64_t DrawingSize() const { return 0; }
    // What a copy of the node itself holds and writes beyond its one node: its drawing, its
    // texts (written again at each drawing of the copy) and its attributes.
    virtual int64_t CopySize() const;

    // Reader hooks for the element kinds that take content: a "stop" inside the node, the
    // character data of a text element, and the end of the element.
    virtual void AddStop(const TUWArgStringList&) {}
    virtual void AppendText(const uwstring&) {}
    virtual void FinishElement() {}

    // User units; axis 0 horizontal, 1 vertical, anything else neither.
    double ParseLength(double reference, const uwstring& text, int32_t axis) const;
    static double ParseSVGNumber(const uwstring& text);
    std::string ResolveColor(const uwstring& text) const;
    // Whether the element itself names the attribute or property (in its style too).
    virtual bool NamesOwn(const char16_t* name) const { return attributes.Contains(name); }
    void SetFillIfUnset(const std::string& code);
    // Begins the clip of the clip-path reference, and of the references that clip path makes in
    // turn; returns how many clips began (each to be restored).
    int32_t ApplyClipPath(ISVGRenderer& renderer);
    // Composes a transform list onto the own transform; raises parse_error.
    void ParseTransform(const uwstring& text);

    TSVGNode* AddChild(std::unique_ptr<TSVGNode> child);
    TSVGNode* Parent() const { return parent; }
    void SetParent(TSVGNode* node) { parent = node; }
    // The node read from the drawing that this one copies (itself when it is no copy).
    const TSVGNode* Origin() const { return origin ? origin : this; }

    int32_t kind = kSVGNone;
    TSVGAttributes attributes;
    TSVGDocument* document = nullptr;
    std::vector<std::unique_ptr<TSVGNode>> children;
    TSVGStyle style;
    TSVGFontInfo font;
    TMatrix ownTransform;
    std::string currentColor;
    uwstring id;
    uwstring title;
    uwstring description;
    int32_t cursor = 0;
    int32_t pointerEvents = 0;
    uwstring eventText;

protected:
    // Renders every child in document order, within the drawing's depth and node budget.
    void RenderChildren(ISVGRenderer& renderer);

    // Takes the entries of another attribute map (a class rule's, a referenced paint
    // server's, a parent text's) that the node does not name, within the drawing's copy
    // budget: each entry and character is parsed and held again by every node taking it.
    void TakeMissing(const TSVGAttributes& other);

private:
    void ApplyClassRule();
    void ParseStyleAttribute();

    TSVGNode* parent = nullptr;
    const TSVGNode* origin = nullptr;
};

class TSVGGroup : public TSVGNode {
public:
    explicit TSVGGroup(TSVGNode* parent, TSVGDocument* document = nullptr) : TSVGNode(parent, document) {
        kind = kSVGGroup;
    }
    TSVGGroup(const TSVGGroup& other) = default;
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGGroup>(*this); }
    void Render(ISVGRenderer& renderer) override;
};

class TSVGViewportGroup : public TSVGGroup {
public:
    explicit TSVGViewportGroup(TSVGNode* parent, TSVGDocument* document = nullptr) : TSVGGroup(parent, document) {}
    TSVGViewportGroup(const TSVGViewportGroup& other) = default;
    void ParseElementAttributes() override;
    void UpdateCTM() override;
    // The viewBox onto the viewport. drawable is false when the viewBox has no height to
    // scale by (nothing of the viewport can show).
    TMatrix ViewBoxTransform(bool* drawable = nullptr);

    double viewportWidth = 0.0;
    double viewportHeight = 0.0;
    double viewBox[4] = {0, 0, 0, 0};
    bool hasViewBox = false;
    int32_t align = 6;
    int32_t slice = 0;
    int32_t overflowMode = 1;
    // The local mapping UpdateCTM composes in; its caller sets it before each drawing.
    TMatrix localMapping;
};

class TSVGInnerSVG : public TSVGViewportGroup {
public:
    explicit TSVGInnerSVG(TSVGNode* parent, TSVGDocument* document = nullptr) : TSVGViewportGroup(parent, document) {
        kind = kSVGInnerSVG;
    }
    // A nested drawing made from any viewport group (a used symbol), subtree included.
    explicit TSVGInnerSVG(const TSVGViewportGroup& other) : TSVGViewportGroup(other) {}
    std::unique_ptr<TSVGNode> Clone() const override { return std::make_unique<TSVGInnerSVG>(*this); }
    void BeginViewport(ISVGRenderer& renderer) override;
    void EndViewport(ISVGRenderer& renderer) override;
    void Render(ISVGRenderer& renderer) override;

private:
    bool clipBegun = false;
};

// viewBox and preserveAspectRatio texts, read as the root and the viewport groups read them.
// has is true only when a fourth number was given.
void ParseViewBox(const uwstring& text, double box[4], bool& has);
void ParseAspectRatio(const uwstring& text, int32_t& align, int32_t& slice);
// The first family of a font-family list that is registered ("serif", "sans-serif" and
// "monospace" mapped first); "Helvetica" when none is.
uwstring MapFontFamily(const uwstring& value);

}  // namespace qvt
