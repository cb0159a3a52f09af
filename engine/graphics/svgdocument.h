// One SVG drawing inside layout XML: the reader that turns element starts and ends,
// character data and style text into a node tree, the id table and class rules, the root
// viewport, and the drawing of the tree through the renderer. Also the path-data tokenizer.
#pragma once

#include <bitset>
#include <functional>
#include <memory>
#include <vector>

#include "api/attributes.h"
#include "api/exceptions.h"
#include "api/hashtable.h"
#include "api/uwstring.h"
#include "graphics/svgnode.h"
#include "output/matrix.h"

namespace qvt {

class ISVGRenderer;

class TSVGPathTokenizer {
public:
    TSVGPathTokenizer();
    // Before each path: the text, position 0, value 0, no command.
    void SetText(const uwstring& data);
    // Reads the next token; false at the end. Raises parse_error on a character that is no
    // separator, command or number.
    bool next();
    // The next number of the given command; raises parse_error at the end or when another
    // command comes.
    double next(char16_t expected);

    uwstring text;
    int32_t position = 0;
    double value = 0.0;
    char16_t command = 0;

private:
    // Only ASCII belongs to a set: a code unit is never taken for its low byte.
    static bool In(const std::bitset<256>& set, char16_t c) { return c < 0x80 && set[c]; }
    std::bitset<256> separators;
    std::bitset<256> commands;
    std::bitset<256> numbers;
};

// Makes the node of one element kind under a parent.
using TSVGElementMaker = std::function<std::unique_ptr<TSVGNode>(TSVGNode* parent)>;

// The element kinds the reader knows, by name (ignoring case). Structure elements are
// built in; the drawing elements register here when they are built, and until then stand
// as placeholders that draw nothing and are reported once per drawing.
class TSVGElementFactory {
public:
    TSVGElementFactory();
    void Register(const uwstring& name, int32_t kind, TSVGElementMaker maker);
    // Null for a name that makes no node.
    std::unique_ptr<TSVGNode> Make(const uwstring& name, TSVGNode* parent) const;
    bool Knows(const uwstring& name) const { return FMakers.Contains(name); }
    bool IsPlaceholder(const uwstring& name) const;

private:
    struct Entry {
        int32_t kind = 0;
        TSVGElementMaker maker;
        bool placeholder = false;
    };
    TUWHashMap<std::shared_ptr<Entry>> FMakers{64};
};

TSVGElementFactory& SVGElementFactory();

class TSVGDocument {
public:
    // Nesting deeper than this is left out of the tree; references deeper than kUseDepth
    // and drawings costing more than kRenderBudget stop: each node drawn costs one, and each
    // drawing of an outline or a text as much as its commands or characters, repeats included.
    static constexpr int32_t kMaxNesting = 256;
    static constexpr int32_t kUseDepth = 32;
    static constexpr int32_t kRenderDepth = 1024;
    static constexpr int64_t kRenderBudget = 100000;
    // All drawings of one drawing together (a drawing in a page header is drawn on every
    // page) cost no more than this.
    static constexpr int64_t kRepeatedRenderBudget = 5 * kRenderBudget;
    // A gradient stop written at a fill costs what this many commands do: the drivers write
    // each as a function of its own.
    static constexpr int64_t kDrawnStopCost = 4;
    // What reading copies from one element into others (a class rule into each element
    // naming it, what a gradient or pattern takes from the one it names, a text's attributes
    // into its spans) costs its entries and characters, an inherited stop as much as a short
    // stop element: together no more than this floor and so many times what was read.
    static constexpr int64_t kCopyBudgetFloor = 256 * 1024;
    static constexpr int64_t kCopyBudgetPerInput = 4;
    static constexpr int64_t kCopiedStopCost = 16;
    // Clip paths clipped by clip paths are applied this many levels deep at most.
    static constexpr int32_t kClipDepth = 32;

    explicit TSVGDocument(ISVGRenderer* renderer = nullptr);
    TSVGDocument(const TSVGDocument&) = delete;
    TSVGDocument& operator=(const TSVGDocument&) = delete;
    virtual ~TSVGDocument();

    void Reset();
    void SetAttributes(const TUWArgStringList& list);
    // Composes the root viewBox mapping into the root's transformation; false when the
    // drawing has no size to map onto (nothing shows).
    bool ComputeViewport();
    void StartElement(const uwstring& name, const TUWArgStringList& list);
    void EndElement(const uwstring& name);
    // Character data between elements: title, description, text content or style text.
    void Text(const uwstring& text);
    void StyleText(const uwstring& text);
    TSVGNode* FindById(const uwstring& id) const;
    // A later node with the same id replaces an earlier one.
    void RegisterId(const uwstring& id, TSVGNode* node) { FIds.Put(id, node); }
    void ReportError(const parse_error& error);
    // Draws the tree with its origin at (x, y) points, in the renderer's rotation.
    virtual void Render(ISVGRenderer& renderer, double x, double y);

    // Style rules (selector text → declarations) of the class sheet.
    void PutStyleRule(const uwstring& selector, std::shared_ptr<TSVGAttributes> rule);
    std::shared_ptr<TSVGAttributes> FindStyleRule(const uwstring& selector) const;
    // Charges a copy reading is about to make against the copy budget; false, with the
    // drawing's error once, when it does not fit (the copy is left out).
    bool ChargeReading(int64_t units);

    ISVGRenderer* Renderer() const { return FRenderer; }
    TSVGGroup* Root() const { return FRoot.get(); }
    TSVGNode* CurrentNode() const { return FCurrent; }
    TSVGPathTokenizer& PathTokenizer() { return FTokenizer; }

    // Messages of the drawing's own problems during one Render, once each; the area
    // reports them and empties the list.
    void ReportRenderProblem(const uwstring& message);
    // Reference and budget bookkeeping of one drawing.
    bool EnterNode();
    void LeaveNode() { --FRenderDepth; }
    bool EnterUse();
    void LeaveUse() { --FUseDepth; }
    bool EnterClip();
    void LeaveClip() { --FClipDepth; }
    // Counts the nodes of a copy about to be made (a use, a marker instance, a clip path's
    // content) against the budget; false, with the budget's message, when it is spent.
    bool ChargeCopy(const TSVGNode& original);
    // Charges what one drawing step writes (path commands, text characters); false, with
    // the budget's message, when it is spent.
    bool Charge(int64_t units);

    TSVGAttributes attributes{64};
    bool inTitle = false;
    bool inDesc = false;
    bool inText = false;
    bool inPath = false;
    bool inStyle = false;
    double width = 0.0;
    double height = 0.0;
    double viewBox[4] = {0, 0, 0, 0};
    bool hasViewBox = false;
    int32_t align = 6;
    int32_t slice = 0;
    // "SVG error: " and a parse error's message, or a placeholder's notice, in order.
    std::vector<uwstring> errors;
    std::vector<uwstring> renderErrors;

private:
    void ReportBudgetSpent();
    void MakeCurrent(TSVGNode* node);
    void CloseCurrent();

    ISVGRenderer* FRenderer = nullptr;
    TUWHashMap<TSVGNode*> FIds{500};
    TUWHashMap<std::shared_ptr<TSVGAttributes>> FStyleRules{500};
    // Characters read so far, and what reading has copied.
    int64_t FReadSize = 0;
    int64_t FCopied = 0;
    bool FCopiesReported = false;
    std::unique_ptr<TSVGGroup> FRoot;
    TSVGNode* FCurrent = nullptr;
    TSVGPathTokenizer FTokenizer;
    int32_t FDepth = 0;         // of the current node below the root
    int32_t FIgnoredDepth = 0;  // open elements below the nesting limit
    bool FNestingReported = false;
    TUWHashMap<bool> FPlaceholdersReported{16};
    // One drawing's bookkeeping.
    int32_t FRenderDepth = 0;
    int32_t FUseDepth = 0;
    int32_t FClipDepth = 0;
    int64_t FRenderCount = 0;
    // What this drawing may still cost, and what its earlier drawings cost.
    int64_t FRenderLimit = kRenderBudget;
    int64_t FEarlierRenders = 0;
    TUWHashMap<bool> FRenderReported{16};
};

}  // namespace qvt
