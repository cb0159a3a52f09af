/*
 * Builds a tree of drawing nodes from a reader's element starts, ends and text, then draws that
 * tree through a renderer. A shared factory maps element names to node makers, and the document
 * attaches each new node under the current one, steps into it and steps back out at its end. A
 * path tokenizer splits path data into commands and numbers. Faults met while reading are gathered
 * as messages, and drawing keeps its own list. Nesting, copying and drawing are each held to
 * limits counted in the document, so a small input cannot cause unbounded work.
 */
#include "graphics/svgdocument.h"

#include <algorithm>
#include <cmath>

#include "api/numbers.h"
#include "api/textutil.h"
#include "graphics/cssparser.h"
#include "graphics/svggradient.h"
#include "graphics/svgmarker.h"
#include "graphics/svgrenderer.h"
#include "graphics/svgshapes.h"
#include "graphics/svgstructure.h"
#include "graphics/svgtext.h"

namespace qvt {

// --- path tokenizer --------------------------------------------------------------------------

namespace {

std::bitset<256> CharSet(const char16_t* chars) {
    std::bitset<256> set;
    for (const char16_t* c = chars; *c; ++c) set[*c & 0xFF] = true;
    return set;
}

}  // namespace

// The signs stand among the commands, yet next() treats them as the start of a number. The
// exponent letters stand among the numbers, so they are never taken for commands.
TSVGPathTokenizer::TSVGPathTokenizer()
    : separators(CharSet(u" ,\t\n\r")),
      commands(CharSet(u"+-MmZzLlHhVvCcSsQqTtAaFfPp")),
      numbers(CharSet(u".Ee0123456789")) {}

void TSVGPathTokenizer::SetText(const uwstring& data) {
    text = data;
    position = 0;
    value = 0.0;
    command = 0;
}

// Reads one step: an optional command letter, then a number if one follows. The command stays set
// until another letter replaces it, so "M10,20 30" gives three calls with command M and the values
// 10, 20 and 30. When a command has no number after it, as with "z", the call returns true and
// value still holds the earlier number, so callers must look at command first. False means that
// only separators, or nothing, were left.
bool TSVGPathTokenizer::next() {
    const int32_t n = text.length();
    if (position >= n) return false;
    while (position < n) {
        const char16_t c = text.charAt(position);
        if (In(commands, c) || In(numbers, c)) break;
        if (!In(separators, c))
            throw parse_error(uwstring(u"TSVGPathTokenizer::next() - Invalid Character '") +
                              text.Mid(position, n - position) + u"'");
        ++position;
    }
    if (position >= n) return false;
    char16_t c = text.charAt(position);
    if (In(commands, c) && c != u'-' && c != u'+') {
        command = c;
        ++position;
        while (position < n && In(separators, text.charAt(position))) ++position;
        // A command that ends the text is a complete step; false here would lose a closing "z".
        if (position >= n) return true;
        c = text.charAt(position);
        if (!In(numbers, c) && c != u'-' && c != u'+') return true;
    }
    {
        // Every call reads something or fails, so no caller reads the same place for ever.
        int pos = position, errorPos = -1;
        const double v = StrToFloatAt(text, pos, errorPos);
        // A lone sign, point or exponent letter reads nothing and must not be read again.
        if (errorPos >= 0 || pos <= position)
            throw parse_error(uwstring(u"TSVGPathTokenizer::next() - Invalid Character '") +
                              text.Mid(position, n - position) + u"'");
        position = pos;
        // A number too large for a double becomes 0 here, so no infinity reaches the geometry.
        value = std::isfinite(v) ? FiniteSVGNumber(v) : 0.0;
    }
    return true;
}

// Reads a further argument of a command already begun. Because command persists between calls, a
// plain number passes the comparison, while a different letter in its place throws, as does the
// end of the text.
double TSVGPathTokenizer::next(char16_t expected) {
    if (!next()) throw parse_error(u"TSVGPathTokenizer::nect() - Unexpected end of path");
    if (command != expected)
        throw parse_error(uwstring(u"TSVGPathTokenizer::next() - Invalid Character '") + uwstring(1, expected) + u"'");
    return value;
}

// --- element factory -------------------------------------------------------------------------

TSVGElementFactory::TSVGElementFactory() {
    Register(u"g", kSVGGroup, [](TSVGNode* p) { return std::make_unique<TSVGGroup>(p); });
    Register(u"svg", kSVGInnerSVG, [](TSVGNode* p) { return std::make_unique<TSVGInnerSVG>(p); });
    Register(u"defs", kSVGDefs, [](TSVGNode* p) { return std::make_unique<TSVGDefs>(p); });
    Register(u"use", kSVGUse, [](TSVGNode* p) { return std::make_unique<TSVGUse>(p); });
    Register(u"symbol", kSVGSymbol, [](TSVGNode* p) { return std::make_unique<TSVGSymbol>(p); });
    Register(u"image", kSVGImage, [](TSVGNode* p) { return std::make_unique<TSVGImage>(p); });
    Register(u"clipPath", kSVGClipPath, [](TSVGNode* p) { return std::make_unique<TSVGClipPath>(p); });
    static const struct {
        const char16_t* name;
        int32_t kind;
    } kDrawing[] = {{u"path", kSVGPath},
                    {u"rect", kSVGRect},
                    {u"line", kSVGLine},
                    {u"polyline", kSVGPolyline},
                    {u"polygon", kSVGPolygon},
                    {u"circle", kSVGCircle},
                    {u"ellipse", kSVGEllipse},
                    {u"pattern", kSVGNone},
                    {u"linearGradient", kSVGGradient},
                    {u"radialGradient", kSVGGradient},
                    {u"marker", kSVGMarker},
                    {u"text", kSVGText},
                    {u"tspan", kSVGTSpan}};
    // The kind is copied into the lambda because the maker is called long after this loop has
    // ended.
    for (const auto& element : kDrawing) {
        const int32_t code = element.kind;
        Register(element.name, code, [code](TSVGNode* p) { return std::make_unique<TSVGPlaceholder>(p, code); });
        FMakers.Get(element.name, nullptr)->placeholder = true;
    }
    // These run after the loop, so a maker they register under one of the names above is put in
    // later than its placeholder.
    RegisterSVGShapes(*this);
    RegisterSVGPaintServers(*this);
    RegisterSVGMarkers(*this);
    RegisterSVGText(*this);
}

// Each call builds a new entry instead of changing the one already held, so a placeholder mark set
// earlier is not carried over to it.
void TSVGElementFactory::Register(const uwstring& name, int32_t kind, TSVGElementMaker maker) {
    auto entry = std::make_shared<Entry>();
    entry->kind = kind;
    entry->maker = std::move(maker);
    FMakers.Put(name, entry);
}

// Returns null for an unknown name or an empty maker. The registered kind is written over whatever
// the constructor set, so the kind tests in the document agree with the table.
std::unique_ptr<TSVGNode> TSVGElementFactory::Make(const uwstring& name, TSVGNode* parent) const {
    std::shared_ptr<Entry> entry = FMakers.Get(name, nullptr);
    if (!entry || !entry->maker) return nullptr;
    std::unique_ptr<TSVGNode> node = entry->maker(parent);
    if (node) node->kind = entry->kind;
    return node;
}

bool TSVGElementFactory::IsPlaceholder(const uwstring& name) const {
    std::shared_ptr<Entry> entry = FMakers.Get(name, nullptr);
    return entry && entry->placeholder;
}

// Built on first use and shared by all documents after that.
TSVGElementFactory& SVGElementFactory() {
    static TSVGElementFactory factory;
    return factory;
}

// --- document --------------------------------------------------------------------------------

TSVGDocument::TSVGDocument(ISVGRenderer* renderer) : FRenderer(renderer) { Reset(); }

// The id table holds plain pointers into the tree, so it is emptied before the nodes are
// destroyed.
TSVGDocument::~TSVGDocument() {
    FStyleRules.Clear();
    FIds.Clear();
    FRoot.reset();
}

// Starts an empty tree whose root is a group without a parent; CloseCurrent relies on that to stop
// there. Style rules, messages and the size read so far are kept.
void TSVGDocument::Reset() {
    inTitle = inDesc = inText = inPath = inStyle = false;
    FIds.Clear();
    FRoot.reset();
    FRoot = std::make_unique<TSVGGroup>(nullptr, this);
    FCurrent = FRoot.get();
    FDepth = 0;
    FIgnoredDepth = 0;
}

namespace {

int64_t ListSize(const TUWArgStringList& list) {
    int64_t size = 0;
    for (int32_t i = 0; i < list.Count(); ++i) size += list[i].key.length() + list[i].value.length();
    return size;
}

}  // namespace

void TSVGDocument::SetAttributes(const TUWArgStringList& list) {
    FReadSize += ListSize(list);
    for (int32_t i = 0; i < list.Count(); ++i) attributes.Put(list[i].key, list[i].value);
    bool found = false;
    uwstring v = attributes.Value(u"viewBox", found);
    if (found) ParseViewBox(v, viewBox, hasViewBox);
    v = attributes.Value(u"preserveAspectRatio", found);
    if (found) ParseAspectRatio(v, align, slice);
    try {
        FRoot->SetAttributes(TSVGAttributes(list));
    } catch (const parse_error& e) {
        ReportError(e);
    }
}

// Fits the viewBox into width by height and multiplies the result into the root matrix. False
// tells Render to draw nothing.
bool TSVGDocument::ComputeViewport() {
    const double vx = viewBox[0], vy = viewBox[1], vw = viewBox[2], vh = viewBox[3];
    // A viewBox without area shows nothing (and would divide by zero below).
    if (!(vw > 0) || !(vh > 0)) return false;
    double W = width, H = height;
    // A missing height follows from the viewBox's proportions and is stored: width 200 with a 100
    // by 50 viewBox gives 200 / 2 = 100.
    if (H == 0) {
        H = W / (vw / vh);
        height = H;
    }
    if (align == 0) return true;
    if (!(W > 0) || !(H > 0)) return false;
    TMatrix m;
    if (align == 1) {
        const double sx = W / vw, sy = H / vh;
        m = TMatrix(sx, 0, 0, sy, -vx * sx, -vy * sy);
        m.scaleFactor = sx;
    } else {
        const double r = W / H, q = vw / vh;
        // For example, align 6 gives 4 % 3 = 1 and 4 / 3 = 1, the middle on both axes.
        const int32_t xs = (align - 2) % 3, ys = (align - 2) / 3;  // 0 min, 1 mid, 2 max
        double s = 0, tx = -vx, ty = -vy;
        // Height sets the scale when the whole viewBox must fit a wider viewport, or when it must
        // cover a narrower one. A 100 by 100 viewBox at 0,0 in a 200 by 100 viewport, fitted in
        // the middle, gives s = 1 and tx = -(100 - 200) / 2 = 50. With slice the other branch
        // gives s = 2 and ty = -(100 - 50) / 2 = -25, so 50 units are cut off at the top after
        // scaling.
        if ((r > q && slice == 0) || (q >= r && slice == 1)) {
            s = H / vh;
            if (xs == 1) tx = -vx - (vw - W * vh / H) / 2;
            if (xs != 0 && xs != 1) tx = -vx - (vw - W * vh / H);
        } else {
            s = W / vw;
            if (ys == 1) ty = -vy - (vh - H * vw / W) / 2;
            if (ys != 0 && ys != 1) ty = -vy - (vh - H * vw / W);
        }
        m = TMatrix(s, 0, 0, s, tx * s, ty * s);
        m.scaleFactor = s;
    }
    TMatrix& c = FRoot->style.matrix;
    // The rotation is put back after the product, so fitting the viewBox leaves it as it was.
    const int32_t rotation = c.totalRotation;
    c.PreMultiply(m);
    c.totalRotation = rotation;
    return std::isfinite(c.a) && std::isfinite(c.d) && std::isfinite(c.tx) && std::isfinite(c.ty);
}

void TSVGDocument::MakeCurrent(TSVGNode* node) {
    FCurrent = node;
    ++FDepth;
}

// Surplus end tags stop at the root, so FCurrent is never null and FDepth does not fall below
// zero.
void TSVGDocument::CloseCurrent() {
    if (FCurrent == FRoot.get() || !FCurrent->Parent()) return;
    FCurrent = FCurrent->Parent();
    --FDepth;
}

// Title, desc, style and stop never become nodes: the first three set flags that steer Text, and a
// stop goes to the gradient that is current. Names the factory does not know are passed over
// without opening anything, so their known children attach to the node around them.
void TSVGDocument::StartElement(const uwstring& name, const TUWArgStringList& list) {
    FReadSize += name.length() + ListSize(list);
    // Counts the tags inside a skipped element so that its own end is recognised: the element sets
    // 1, a child makes it 2, and two ends bring it back to 0.
    if (FIgnoredDepth > 0) {
        ++FIgnoredDepth;
        return;
    }
    if (EqualsNoCase(name, u"title")) {
        inTitle = true;
        return;
    }
    if (EqualsNoCase(name, u"desc")) {
        inDesc = true;
        return;
    }
    if (EqualsNoCase(name, u"style")) {
        inStyle = true;
        return;
    }
    if (EqualsNoCase(name, u"stop")) {
        if (FCurrent->kind == kSVGGradient) FCurrent->AddStop(list);
        return;
    }
    const TSVGElementFactory& factory = SVGElementFactory();
    if (!factory.Knows(name)) return;
    const bool isPath = EqualsNoCase(name, u"path");
    if (isPath && inPath) {
        ReportError(parse_error(u"start_element: Nested path"));
        return;
    }
    if (FDepth >= kMaxNesting) {
        // Deeper content is left out whole, so that drawing, copying and destroying the tree
        // stay within the stack.
        FIgnoredDepth = 1;
        if (!FNestingReported)
            errors.push_back(u"SVG error: elements nested deeper than " + IntToUWStr(kMaxNesting) +
                             u" levels are left out");
        FNestingReported = true;
        return;
    }
    std::unique_ptr<TSVGNode> made = factory.Make(name, FCurrent);
    if (!made) return;
    if (factory.IsPlaceholder(name) && !FPlaceholdersReported.Contains(name)) {
        FPlaceholdersReported.Put(name, true);
        errors.push_back(u"SVG element \"" + name + u"\" is not drawn in this build");
    }
    TSVGNode* node = FCurrent->AddChild(std::move(made));
    MakeCurrent(node);
    if (isPath) inPath = true;
    if (EqualsNoCase(name, u"text")) inText = true;
    // The node is already current, so bad attributes are reported while the element stays open for
    // its end tag to close.
    try {
        node->SetAttributes(TSVGAttributes(list));
    } catch (const parse_error& e) {
        ReportError(e);
    }
}

// Must mirror StartElement: whatever was made current there is closed here, and nothing else.
void TSVGDocument::EndElement(const uwstring& name) {
    if (FIgnoredDepth > 0) {
        --FIgnoredDepth;
        return;
    }
    if (EqualsNoCase(name, u"title")) {
        inTitle = false;
    } else if (EqualsNoCase(name, u"desc")) {
        inDesc = false;
    } else if (EqualsNoCase(name, u"style")) {
        inStyle = false;
    } else if (EqualsNoCase(name, u"path")) {
        // A refused nested path still brings its own end tag; the flag lets just one of the two
        // close the node.
        if (inPath) {
            CloseCurrent();
            inPath = false;
        }
    } else if (EqualsNoCase(name, u"text")) {
        // FinishElement must come before CloseCurrent, while FCurrent is still the element that
        // ends.
        FCurrent->FinishElement();
        CloseCurrent();
        inText = false;
    } else if (EqualsNoCase(name, u"linearGradient") || EqualsNoCase(name, u"radialGradient")) {
        FCurrent->FinishElement();
        CloseCurrent();
    } else if (!EqualsNoCase(name, u"stop") && SVGElementFactory().Knows(name)) {
        CloseCurrent();
    }
}

// Style wins over title, title over desc, and desc over drawn text; text outside all four is
// dropped but still counts towards the size read. Titles and descriptions are appended to the
// enclosing node, so they may arrive in pieces.
void TSVGDocument::Text(const uwstring& text) {
    FReadSize += text.length();
    // Style text is CSS whether or not it stands in a CDATA section.
    if (inStyle) {
        TCSSParser().Parse(*this, text);
    } else if (inTitle) {
        FCurrent->title += text;
    } else if (inDesc) {
        FCurrent->description += text;
    } else if (inText) {
        FCurrent->AppendText(text);
    }
}

void TSVGDocument::StyleText(const uwstring& text) { Text(text); }

TSVGNode* TSVGDocument::FindById(const uwstring& id) const { return FIds.Get(id, nullptr); }

void TSVGDocument::ReportError(const parse_error& error) { errors.push_back(u"SVG error: " + error.GetMessage()); }

void TSVGDocument::PutStyleRule(const uwstring& selector, std::shared_ptr<TSVGAttributes> rule) {
    FStyleRules.Put(selector, std::move(rule));
}

// The allowance is a fixed floor plus a share for each character read so far, so it grows as
// reading goes on. A refused request adds nothing, and a smaller one may still fit later.
bool TSVGDocument::ChargeReading(int64_t units) {
    if (FCopied + units <= kCopyBudgetFloor + kCopyBudgetPerInput * FReadSize) {
        FCopied += units;
        return true;
    }
    if (!FCopiesReported)
        errors.push_back(u"SVG drawing copies more than its size allows: the copies beyond are left out");
    FCopiesReported = true;
    return false;
}

std::shared_ptr<TSVGAttributes> TSVGDocument::FindStyleRule(const uwstring& selector) const {
    return FStyleRules.Get(selector, nullptr);
}

// Reports each message once per Render, which clears the record; renderErrors itself keeps growing
// across calls.
void TSVGDocument::ReportRenderProblem(const uwstring& message) {
    if (FRenderReported.Contains(message)) return;
    FRenderReported.Put(message, true);
    renderErrors.push_back(message);
}

void TSVGDocument::ReportBudgetSpent() {
    // A limit below the budget for one drawing means that earlier drawings used up part of the
    // total, so the message names the total.
    if (FRenderLimit < kRenderBudget)
        ReportRenderProblem(u"SVG drawing stopped after " + IntToUWStr(static_cast<int32_t>(kRepeatedRenderBudget)) +
                            u" element drawings on the pages it stands on");
    else
        ReportRenderProblem(u"SVG drawing stopped after " + IntToUWStr(static_cast<int32_t>(kRenderBudget)) +
                            u" element drawings");
}

// The count rises even when entry is refused, but the depth rises only when true is returned, so a
// refused entry has no depth to give back.
bool TSVGDocument::EnterNode() {
    if (++FRenderCount > FRenderLimit) {
        ReportBudgetSpent();
        return false;
    }
    if (FRenderDepth >= kRenderDepth) {
        ReportRenderProblem(u"SVG drawing nested too deeply through use");
        return false;
    }
    ++FRenderDepth;
    return true;
}

// Each node costs one plus its CopySize, so a node with two childless children and no extra size
// costs 3. A refused copy leaves the count above the limit, which also makes later EnterNode and
// Charge calls fail.
bool TSVGDocument::ChargeCopy(const TSVGNode& original) {
    // Counted without recursion and no further than the budget reaches, so that a copy
    // refused costs no more than the budget.
    std::vector<const TSVGNode*> pending{&original};
    while (!pending.empty() && FRenderCount <= FRenderLimit) {
        const TSVGNode* node = pending.back();
        pending.pop_back();
        FRenderCount += 1 + node->CopySize();
        for (const auto& child : node->children) pending.push_back(child.get());
    }
    if (FRenderCount <= FRenderLimit) return true;
    ReportBudgetSpent();
    return false;
}

// Refused units stay counted, unlike in ChargeReading. With a limit of 10 and a count of 8,
// charging 5 makes 13 and fails, and every later charge in this Render then fails at once without
// another report.
bool TSVGDocument::Charge(int64_t units) {
    if (FRenderCount > FRenderLimit) return false;
    FRenderCount += units;
    if (FRenderCount <= FRenderLimit) return true;
    ReportBudgetSpent();
    return false;
}

// Clip paths have their own depth, apart from the node depth, and a refusal leaves it unchanged.
// EnterUse works the same way for use elements.
bool TSVGDocument::EnterClip() {
    if (FClipDepth >= kClipDepth) {
        ReportRenderProblem(u"SVG clip paths clipped by clip paths deeper than " + IntToUWStr(kClipDepth) +
                            u" levels are not applied");
        return false;
    }
    ++FClipDepth;
    return true;
}

bool TSVGDocument::EnterUse() {
    if (FUseDepth >= kUseDepth) {
        ReportRenderProblem(u"SVG use nested deeper than " + IntToUWStr(kUseDepth) + u" levels is not drawn");
        return false;
    }
    ++FUseDepth;
    return true;
}

void TSVGDocument::Render(ISVGRenderer& renderer, double x, double y) {
    FRenderDepth = 0;
    FUseDepth = 0;
    FClipDepth = 0;
    // The last drawing's count must join the total before it is cleared, or repeated drawings
    // would each get a full budget.
    FEarlierRenders += FRenderCount;
    FRenderCount = 0;
    FRenderLimit = std::min(kRenderBudget, kRepeatedRenderBudget - FEarlierRenders);
    FRenderReported.Clear();
    if (FRenderLimit <= 0) {
        ReportBudgetSpent();
        return;
    }
    TMatrix root(1, 0, 0, 1, x, y);
    if (renderer.GetRotation() != 0) {
        TMatrix rotation = renderer.GetRotationMatrix();
        rotation.PreMultiply(root);
        root = rotation;
    }
    root.totalRotation = 0;
    root.scaleFactor = 1.0;
    // The root matrix is set afresh for each drawing; otherwise the viewBox scale that
    // ComputeViewport multiplies in would build up from one Render to the next.
    FRoot->style.matrix = root;
    if (hasViewBox && !ComputeViewport()) return;
    FRoot->Render(renderer);
}

}  // namespace qvt
