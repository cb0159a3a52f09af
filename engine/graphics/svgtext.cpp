/*
 * Turns text elements into positioned driver calls. While a drawing is read, the attributes fill
 * position lists with one entry per character, loose characters become tspan children, and the
 * finished element hands its lists down to them. Rendering walks the tspans and gathers their
 * characters into chunks, then measures each chunk for its anchor and draws it run by run. Chunks
 * hold plain pointers into the element tree, so they live only within one Render call.
 */
#include "graphics/svgtext.h"

#include <algorithm>
#include <cmath>

#include "api/textutil.h"
#include "graphics/svgdocument.h"
#include "graphics/svgrenderer.h"
#include "output/outputdriver.h"
#include "output/textshared.h"

namespace qvt {

namespace {

// Appends to the list, so values already in it stay in front. Empty pieces are dropped, because
// each one would shift the later values to the wrong character.
void ParseList(const TSVGNode& node, const char16_t* name, std::vector<double>& list) {
    bool found = false;
    const uwstring v = node.attributes.Value(name, found);
    if (!found) return;
    std::vector<uwstring> pieces;
    SplitString(v, u" ,", pieces);
    for (const uwstring& piece : pieces)
        if (!piece.isEmpty()) list.push_back(node.ParseLength(0, piece, 0));
}

// The font is asked for at its size on the page: size 10 under a scale of 2 becomes 20. The matrix
// must therefore be up to date before widths or heights are read.
void SetElementFont(TSVGTextPos& element, ISVGRenderer& renderer) {
    const TSVGFontInfo& f = element.font;
    renderer.SetFont(f.family, f.weight, f.style == 1, f.size * element.style.matrix.scaleFactor);
}

// Makes the element current for drawing: its transformation, font, colour and the driver's font.
void Prepare(TSVGTextPos& element, ISVGRenderer& renderer) {
    // The transformation comes first because both font calls below take their size from the
    // matrix's scale.
    element.UpdateCTM();
    SetElementFont(element, renderer);
    renderer.SetTextColorCode(element.style.fillColor);
    // The renderer's font gives the widths and the driver's font shows the text. Both get the same
    // size, or the runs would not meet where the measured widths say.
    if (TPRTOutputDriver* driver = renderer.GetDriver()) {
        const TSVGFontInfo& f = element.font;
        driver->SetFont(f.family, f.weight, f.style == 1, f.size * element.style.matrix.scaleFactor, false);
    }
}

}  // namespace

// A blank at either end is kept as one blank: "\n  a\t b " gives " a b ". Nothing is remembered
// between calls, so two neighbouring pieces can each bring a blank.
uwstring CollapseSVGBlanks(const uwstring& text) {
    uwstring out;
    bool blank = false;
    for (int32_t i = 0; i < text.length(); ++i) {
        char16_t c = text.charAt(i);
        if (c == u'\n' || c == u'\r' || c == u'\t') c = u' ';
        if (c == u' ' && blank) continue;
        blank = c == u' ';
        out.append(c);
    }
    return out;
}

// --- elements --------------------------------------------------------------------------------

void TSVGTextPos::ParsePositions() {
    ParseList(*this, u"x", x);
    ParseList(*this, u"y", y);
    ParseList(*this, u"dx", dx);
    ParseList(*this, u"dy", dy);
}

// A missing or unknown word leaves the anchor as it was.
void TSVGTextPos::ParseAnchor() {
    bool found = false;
    const uwstring v = attributes.Value(u"text-anchor", found);
    if (!found) return;
    if (EqualsNoCase(v, u"start")) anchor = 0;
    else if (EqualsNoCase(v, u"middle")) anchor = 1;
    else if (EqualsNoCase(v, u"end")) anchor = 2;
}

// Here i counts characters across all tspan children and k within one child. With x = {10, 20, 30}
// and the children "ab" and "c", the first receives {10, 20} and the second {30}.
void TSVGTextPos::DistributePositions() {
    size_t i = 0;
    for (const auto& node : children) {
        auto* child = dynamic_cast<TSVGTSpan*>(node.get());
        if (!child) continue;
        const int32_t n = child->GetTextLength();
        for (int32_t k = 0; k < n; ++k, ++i) {
            bool any = false;
            std::vector<double>* mine[4] = {&x, &y, &dx, &dy};
            std::vector<double>* theirs[4] = {&child->x, &child->y, &child->dx, &child->dy};
            for (int l = 0; l < 4; ++l) {
                if (i >= mine[l]->size()) continue;
                any = true;
                // The child's own values win. The parent's value is added only where the child's
                // list ends exactly at k, which keeps list index and character index equal.
                if (theirs[l]->size() == static_cast<size_t>(k)) theirs[l]->push_back((*mine[l])[i]);
            }
            if (!any) {
                // No list reaches this character, so none reaches a later one. The break skips the
                // loop's own increment, and adding n - k puts i on the next child's first
                // character.
                i += static_cast<size_t>(n - k);
                break;
            }
        }
        // Only now does the child hold its full share, so its own children can receive from it.
        child->DistributePositions();
    }
}

void TSVGText::ParseElementAttributes() {
    ParsePositions();
    ParseAnchor();
}

void TSVGText::AppendText(const uwstring& value) {
    uwstring collapsed = CollapseSVGBlanks(value);
    // Indentation before the first characters of the element shows nothing.
    // Children are closed when text follows them, so each is looked at once.
    for (; !hasText && textScanned < children.size(); ++textScanned)
        if (auto* span = dynamic_cast<TSVGTSpan*>(children[textScanned].get()); span && span->GetTextLength() > 0)
            hasText = true;
    // Only blanks before the first visible text go. In "a" followed by " b" the blank separates
    // words and must stay.
    if (!hasText) {
        int32_t start = 0;
        while (start < collapsed.length() && collapsed.charAt(start) == u' ') ++start;
        collapsed = collapsed.Mid(start, collapsed.length() - start);
    }
    if (collapsed.isEmpty()) return;
    auto span = std::make_unique<TSVGTSpan>(this);
    // This tspan never parses attributes, so the anchor is copied by hand. Its positions arrive
    // through DistributePositions when the element is finished.
    span->anchor = anchor;
    span->text = collapsed;
    AddChild(std::move(span));
}

void TSVGTSpan::ParseElementAttributes() {
    ParsePositions();
    // The order matters: positions are read before the parent's attributes are merged in, so an
    // inherited x does not count as the tspan's own. The anchor and the baseline shift are read
    // afterwards and may come from the parent.
    if (Parent()) TakeMissing(Parent()->attributes);
    ParseAnchor();
    bool found = false;
    const uwstring v = attributes.Value(u"baseline-shift", found);
    if (!found) return;
    ISVGRenderer* renderer = document ? document->Renderer() : nullptr;
    const uwstring t = Trim(v);
    baselineValue = 0;
    if (EqualsNoCase(t, u"baseline")) {
        baselineKind = 0;
    } else if (EqualsNoCase(t, u"sub")) {
        baselineKind = 1;
    } else if (EqualsNoCase(t, u"super")) {
        baselineKind = 2;
    } else if (t.endsWith(u"%")) {
        baselineKind = 3;
        // Read against 100 so that the number stays a percentage, which BaselineShift divides by
        // 100 again.
        baselineValue = renderer ? renderer->ParseLengthPt(100, t) : 0;
    } else {
        baselineKind = 4;
        baselineValue = renderer ? renderer->ParseLengthPt(0, t) : 0;
    }
}

void TSVGTSpan::AppendText(const uwstring& value) { text += CollapseSVGBlanks(value); }

// --- chunks ----------------------------------------------------------------------------------

void BuildTextChunks(TSVGTextPos& node, std::vector<std::unique_ptr<TSVGTextChunk>>& chunks, TSVGTextChunk*& current) {
    auto add = [&](TSVGTextPos& span, int32_t first, int32_t count) {
        // A boundary at a tspan's first character yields an empty run, which must not create a
        // chunk without text.
        if (count <= 0) return;
        if (!current) {
            chunks.push_back(std::make_unique<TSVGTextChunk>());
            current = chunks.back().get();
        }
        current->AddRun(span, first, count);
    };
    for (const auto& child : node.children) {
        auto* span = dynamic_cast<TSVGTSpan*>(child.get());
        if (!span) continue;
        if (!span->children.empty()) {
            BuildTextChunks(*span, chunks, current);
            continue;
        }
        const int32_t n = span->GetTextLength();
        int32_t start = 0;
        for (int32_t j = 0; j < n; ++j) {
            // An absolute x or y, or a change of anchor, starts a new chunk. For "abc" with x =
            // {0, 50} this gives the chunks "a" and "bc".
            const bool boundary = (current && span->anchor != current->anchor) ||
                                  static_cast<size_t>(j) < span->x.size() || static_cast<size_t>(j) < span->y.size();
            if (!boundary) continue;
            add(*span, start, j - start);
            current = nullptr;
            start = j;
        }
        add(*span, start, n - start);
    }
}

// Keeps dx, dy, rotate and nodeIndex exactly as long as text, since Measure and Draw index them by
// character. When the run starts beyond the end of the x or y list, the last value holds.
void TSVGTextChunk::AddRun(TSVGTextPos& e, int32_t first, int32_t count) {
    text += e.text.Mid(first, count);
    const size_t a = static_cast<size_t>(first);
    if (a < e.x.size()) x = e.x[a];
    else if (!e.x.empty()) x = e.x.back();
    if (a < e.y.size()) y = e.y[a];
    else if (!e.y.empty()) y = e.y.back();
    anchor = e.anchor;
    nodes.push_back(&e);
    const int32_t d = static_cast<int32_t>(nodes.size()) - 1;
    for (size_t i = a; i < a + static_cast<size_t>(count); ++i) {
        dx.push_back(i < e.dx.size() ? e.dx[i] : 0.0);
        dy.push_back(i < e.dy.size() ? e.dy[i] : 0.0);
        rotate.push_back(i < e.rotate.size() ? e.rotate[i] : 0.0);
        nodeIndex.push_back(d);
    }
}

// Sums the width of each run in its own font plus the dx shifts, so the anchor aligns what Draw
// will show. A shift in points counts 1000 layout units; dy has no part in the width.
double TSVGTextChunk::Measure(ISVGRenderer& renderer) {
    if (nodes.empty()) return 0.0;
    SetElementFont(*nodes[0], renderer);
    int32_t current = 0, runStart = 0;
    double width = 0;
    const int32_t n = text.length();
    for (int32_t i = 0; i < n; ++i) {
        if (nodeIndex[i] != current) {
            if (i > runStart) width += renderer.GetTextWidth(text.Mid(runStart, i - runStart));
            runStart = i;
            current = nodeIndex[i];
            nodes[current]->UpdateCTM();
            SetElementFont(*nodes[current], renderer);
        }
        width += dx[i] * 1000.0;
    }
    if (n > runStart) width += renderer.GetTextWidth(text.Mid(runStart, n - runStart));
    return width;
}

namespace {

// Layout units rounded as RoundToLayout does, within a range no sum of a text's shifts leaves.
int64_t WideLayout(double value) {
    constexpr double kWide = 1e15;
    // Casting an infinity or NaN to an integer is undefined, so such a shift counts as none.
    if (!std::isfinite(value)) return 0;
    return static_cast<int64_t>(std::clamp(value < 0 ? std::ceil(value - 0.5) : std::floor(value + 0.5), -kWide, kWide));
}

}  // namespace

bool TSVGTextChunk::Draw(ISVGRenderer& renderer) {
    if (nodes.empty()) return true;
    const double w = Measure(renderer);
    // Measuring left the last run's font current: the first run draws in its own.
    Prepare(*nodes[0], renderer);
    double px = x, py = y;
    nodes[0]->style.matrix.TransformPoint(px, py);
    double X = px * 1000.0;
    // A middle anchor at 100 pt with a width of 20000 starts at 90000.
    if (anchor == 1) X -= w / 2;
    else if (anchor == 2) X -= w;
    // Kept wide and rounded once where a run is drawn: shifts that each fit may not add up
    // to a position that does.
    int64_t ix = WideLayout(X), iy = WideLayout(py * 1000.0);
    TSVGDocument* document = nodes[0]->document;
    int32_t current = 0, runStart = 0;
    bool within = true;
    // Uses the element index as it stands, so it must be called before current moves on. When the
    // document refuses the charge, nothing more of the chunk is drawn and Draw answers false.
    auto drawRun = [&](int32_t from, int32_t to) {
        const uwstring run = text.Mid(from, to - from);
        TPRTOutputDriver* driver = renderer.GetDriver();
        if (!driver || run.isEmpty() || !within) return;
        if (document && !document->Charge(run.length())) {
            within = false;
            return;
        }
        const int32_t left = RoundToLayout(static_cast<double>(ix));
        const int32_t shifted = RoundToLayout(static_cast<double>(iy) + BaselineShift(*nodes[current], renderer));
        if (renderer.GetRotation() != 0) driver->DrawRotatedText(left, shifted, renderer.GetRotation(), run);
        else driver->DrawText(left, shifted, run);
    };
    const int32_t n = text.length();
    for (int32_t i = 0; i < n && within; ++i) {
        if (nodeIndex[i] == current && dx[i] == 0 && dy[i] == 0) continue;
        // The pending run belongs to the old font and position, so it is drawn and its width added
        // before either changes.
        if (i > runStart) {
            drawRun(runStart, i);
            ix += renderer.GetTextWidth(text.Mid(runStart, i - runStart));
            runStart = i;
        }
        if (nodeIndex[i] != current) {
            current = nodeIndex[i];
            Prepare(*nodes[current], renderer);
        }
        if (dx[i] != 0) ix += WideLayout(dx[i] * 1000.0);
        if (dy[i] != 0) iy += WideLayout(dy[i] * 1000.0);
    }
    drawRun(runStart, n);
    return within;
}

// Sub and super use the font that is current, so Prepare must have run for this element. With a
// font height of 12000, 50% gives -6000.
double BaselineShift(TSVGTextPos& e, ISVGRenderer& renderer) {
    switch (e.baselineKind) {
    case 1:
        return renderer.FontHeight() - renderer.FontAscent();
    case 2:
        return -0.7 * renderer.FontAscent();
    case 3:
        SetElementFont(e, renderer);
        return -renderer.FontHeight() * e.baselineValue / 100.0;
    case 4:
        return -e.baselineValue * e.style.matrix.scaleFactor;
    default:
        return 0.0;
    }
}

// The current chunk is shared through the recursion, so a tspan without a position of its own
// continues its neighbour's chunk. The first chunk the budget stops ends the whole element.
void TSVGText::Render(ISVGRenderer& renderer) {
    UpdateCTM();
    std::vector<std::unique_ptr<TSVGTextChunk>> chunks;
    TSVGTextChunk* current = nullptr;
    BuildTextChunks(*this, chunks, current);
    for (const auto& chunk : chunks)
        if (!chunk->Draw(renderer)) return;
}

void RegisterSVGText(TSVGElementFactory& factory) {
    factory.Register(u"text", kSVGText, [](TSVGNode* p) { return std::make_unique<TSVGText>(p); });
    factory.Register(u"tspan", kSVGTSpan, [](TSVGNode* p) { return std::make_unique<TSVGTSpan>(p); });
}

}  // namespace qvt
