/*
 * Turns the drawing calls for one page into PostScript text that is appended to the page.
 * Coordinates come in as thousandths of a point. Each draw method first brings the output's font,
 * colour or line style up to date from graphicsState, and the flags fontChanged, fontSizeChanged
 * and colorUnknown decide what has to be written again. Consecutive texts share one open text
 * object, which line, shape and path drawing close first. Clips nest as q ... Q pairs mirrored in
 * clipStack, so whatever a Q undoes must also be undone or marked unknown here.
 */
#include <algorithm>
#include <climits>
#include <cmath>

#include <unicode/uchar.h>

#include "api/numbers.h"
#include "fonts/fontinfo.h"
#include "fonts/fontresources.h"
#include "fonts/ttffont.h"
#include "output/postscript/psdocument.h"

namespace qvt {

namespace {

// 12500 stands for 12.5 points.
std::string PsNum(int32_t thousandths) { return FixedToStr(thousandths, 3); }
std::string PsPair(int32_t x, int32_t y) { return PsNum(x) + " " + PsNum(y); }

// A closed path through the points: any count from two up.
std::string PsPolygonPath(const TDriverPoints& points) {
    std::string out;
    // The first point moves and the others draw lines, so two points give "x y m x y l h".
    for (size_t i = 0; i < points.size(); ++i) out += PsPair(points[i].x, points[i].y) + (i == 0 ? " m " : " l ");
    return out + "h";
}

// The comparison is exact: a matrix that is off by a rounding error takes the general branch of
// DrawImage.
bool PsIsIdentity(const TMatrix& m) { return m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.tx == 0 && m.ty == 0; }

// The text a glyph's own code copies as.
std::u32string RecordedText(const TDRV_Font& resource, int32_t id) {
    // A recorded text wins over the font's code point, even when it is empty.
    if (auto it = resource.glyphTexts.find(id); it != resource.glyphTexts.end()) return it->second;
    // A code point of 0 or below means the font knows no character for the glyph.
    if (const TGlyph* g = resource.glyphs.Get(id, nullptr); g && g->codePoint > 0)
        return std::u32string(1, static_cast<char32_t>(g->codePoint));
    return {};
}

// The code each of the first n glyphs of a shaped run is shown by in a TrueType font that
// gives each code one text (the text a PDF made from the file copies): the glyph id, or a
// code of its own where the glyph copies as other text than its id does; -1 for a glyph not
// drawn. Empty when every glyph is shown by its id.
// The run's text is handed out in reading order, a cluster's characters to its glyphs that
// advance, one each and the rest to the last; a glyph with width that copied as nothing
// would leave a gap readers take for a space inside the word, so where a cluster has more
// such glyphs than characters (a vowel drawn in two parts) they take the next cluster's,
// inside the word.
std::vector<int32_t> PsGlyphCodes(TPRT_BaseFont* font, TDRV_Font* resource, const uwstring& glyphs,
                                  const uwstring& text, const std::vector<int32_t>& clusters, int32_t n) {
    auto* ttf = dynamic_cast<TPRT_TTFFontUnicode*>(font);
    auto* psResource = dynamic_cast<TPSFont*>(resource);
    // Without a cluster for each of the n glyphs the grouping below would read past the end of
    // clusters.
    if (!ttf || ttf->isCFF || !psResource || n <= 0 || static_cast<int32_t>(clusters.size()) < n) return {};
    const std::vector<std::u32string> copies = ClusterCopyTexts(glyphs, text, clusters, clusters, n, resource);
    struct TCluster {
        std::vector<int32_t> drawn;  // in reading order
        std::u32string text;
        bool fixed = false;  // shown by its glyph ids as they are
    };
    // Holds only clusters that draw something, so every part has at least one entry in drawn,
    // which the share-out below relies on.
    std::vector<TCluster> parts;
    std::vector<int32_t> codes(static_cast<size_t>(n), -1);
    bool needed = false;
    // Neighbouring glyphs with equal cluster values form one part: clusters 0 0 2 give the ranges
    // [0,2) and [2,3).
    for (int32_t a = 0; a < n;) {
        int32_t b = a + 1;
        while (b < n && clusters[static_cast<size_t>(b)] == clusters[static_cast<size_t>(a)]) ++b;
        TCluster part;
        for (int32_t i = a; i < b; ++i) {
            const char16_t id = glyphs.charAt(i);
            // These glyphs keep the code -1, which makes the encoder in DrawGlyphRun leave them
            // out.
            if (id == 0xFFFE || id == 0xFFFF || IsLoneFormatCharacter(text, clusters, i)) continue;
            codes[static_cast<size_t>(i)] = id;
            part.drawn.push_back(i);
        }
        part.text = copies[static_cast<size_t>(a)];
        // One cluster that needs another text is enough to go on; otherwise the run is left to its
        // glyph ids.
        needed = needed || !part.text.empty();
        if (part.text.empty()) {
            // Copies as its glyph's own text already: the single glyph of its cluster.
            part.fixed = part.drawn.size() != 1 || glyphs.charAt(part.drawn[0]) == 0;
            // The glyph's own text is filled in so that this cluster can lend characters to the
            // one before it.
            if (!part.fixed) part.text = RecordedText(*resource, glyphs.charAt(part.drawn[0]));
            // A glyph without any text has nothing to lend or compare, so it stays with its id.
            part.fixed = part.fixed || part.text.empty();
        }
        if (!part.drawn.empty()) parts.push_back(std::move(part));
        a = b;
    }
    if (!needed) return {};
    // Falling cluster values mean the glyphs lie opposite to the reading order: 4 2 0 is right to
    // left. A run of a single cluster counts as left to right.
    const bool rightToLeft = clusters[0] > clusters[static_cast<size_t>(n) - 1];
    if (rightToLeft) {
        // Both the clusters and the glyphs inside each one are turned round, since the text is
        // handed out in reading order.
        std::reverse(parts.begin(), parts.end());
        for (TCluster& part : parts) std::reverse(part.drawn.begin(), part.drawn.end());
    }
    // New codes start past every glyph id and every index in use, so none can hide a real glyph.
    // With 500 glyphs and a highest index of 620 the first is 621.
    const int32_t firstFree = std::max<int32_t>(ttf->numGlyphs, resource->maxGlyphIndex + 1);
    bool own = false;
    size_t lent = 0;  // characters of this cluster the one before took
    for (size_t c = 0; c < parts.size(); ++c) {
        TCluster& part = parts[c];
        if (part.fixed) {
            // A fixed cluster is never borrowed from, and the count must not reach the cluster
            // after it.
            lent = 0;
            continue;
        }
        // Drops the characters the previous cluster took, so they are not copied twice. The
        // minimum keeps substr within the text.
        const std::u32string rest = part.text.substr(std::min(lent, part.text.size()));
        // From here on the count is for the next cluster, raised by borrow and read in the next
        // round.
        lent = 0;
        // A fixed neighbour keeps its codes and would still copy a character taken from it, so it
        // lends none.
        TCluster* next = c + 1 < parts.size() && !parts[c + 1].fixed ? &parts[c + 1] : nullptr;
        // Not across a word's end: a gap before a space is one anyway.
        auto borrow = [&]() -> std::u32string {
            if (!next || lent >= next->text.size() || u_isUWhiteSpace(static_cast<UChar32>(next->text[lent])))
                return {};
            return std::u32string(1, next->text[lent++]);
        };
        std::vector<size_t> wide;  // places in drawn
        for (size_t k = 0; k < part.drawn.size(); ++k)
            if (ttf->GlyphAdvance(glyphs.charAt(part.drawn[k])) > 0) wide.push_back(k);
        // With no advancing glyph at all, the first in reading order takes the whole text.
        if (wide.empty()) wide.push_back(0);
        std::vector<std::u32string> pieces(part.drawn.size());
        size_t at = 0;
        // Two advancing glyphs and three characters: the first gets one, the last gets two. With
        // one character the first gets it and the second borrows from the next cluster.
        for (size_t w = 0; w < wide.size(); ++w) {
            std::u32string& piece = pieces[wide[w]];
            if (at >= rest.size())
                piece = borrow();
            else if (w + 1 == wide.size())
                piece = rest.substr(at), at = rest.size();
            else
                piece = rest.substr(at++, 1);
        }
        // Glyphs without an advance have an empty piece here. If they are recorded with a text
        // they too need a code of their own, or that text would be copied in addition.
        for (size_t k = 0; k < part.drawn.size(); ++k) {
            const int32_t id = glyphs.charAt(part.drawn[k]);
            if (pieces[k] == RecordedText(*resource, id)) continue;
            const int32_t code = psResource->CopyCode(id, pieces[k], firstFree);
            if (code < 0) continue;  // no codes left: shown by its id, copied as its first text
            codes[static_cast<size_t>(part.drawn[k])] = code;
            own = true;
        }
    }
    // An empty result tells DrawGlyphRun to use the font's ordinary encoding.
    if (!own) codes.clear();
    return codes;
}

}  // namespace

TPSPage::TPSPage(TPSDocument* document) : document(document) {
    graphicsState.SetTextColor(TPDFColor::Gray, 0, 0, 0);
}

void TPSPage::SetProperty(const uwstring& key, const uwstring& value) { pageProperties.Put(key, value); }

uwstring TPSPage::GetProperty(const uwstring& key) const {
    bool found = false;
    uwstring value = pageProperties.Get(key, uwstring(), found);
    // Tests the flag, not the text: a property set to an empty value on the page hides the
    // document's.
    if (found) return value;
    return document ? document->GetProperty(key) : uwstring();
}

// --- state -------------------------------------------------------------------------------

void TPSPage::BeginText() {
    // Texts that follow each other stay in one text object.
    if (textOpen) return;
    Append("q BT\n");
    // Inside the new object nothing written earlier is relied on, so the first text writes its
    // font and colour again.
    colorUnknown = true;
    textOpen = true;
    fontChanged = true;
}

void TPSPage::EndText() {
    if (!textOpen) return;
    Append("ET Q\n");
    // The Q has dropped the colour set inside the text object, so lastColor no longer describes
    // the output. The font needs no flag here because BeginText raises it.
    colorUnknown = true;
    textOpen = false;
}

void TPSPage::ApplyFont() {
    TPRT_BaseFont* font = graphicsState.currentFont;
    // Tf takes name and size together, so a change of either writes both.
    if ((fontChanged || fontSizeChanged) && font) {
        const std::string name = font->PSFontNameIn(document);
        if (document) document->NoteFontSelected(name, font);
        Append(PSNameText(name) + " " + DoubleToStr(graphicsState.fontSize) + " Tf\n");
    }
    fontChanged = fontSizeChanged = false;
}

void TPSPage::ApplyColor(const TPDFColor* color) {
    if (!color) return;
    // Skips a colour the output already has. This holds only as long as everything that restores
    // or replaces the colour sets colorUnknown.
    if (!colorUnknown && lastColor.Equals(*color)) return;
    TPDFColor copy(color->kind, color->usage, color->c1, color->c2, color->c3, color->c4);
    Append(copy.ToString() + "\n");
    lastColor.kind = color->kind;
    lastColor.c1 = color->c1, lastColor.c2 = color->c2, lastColor.c3 = color->c3, lastColor.c4 = color->c4;
    colorUnknown = false;
}

// Fill, stroke and text share one lastColor because PostScript has a single current colour: a red
// line after a red rectangle writes no colour.
void TPSPage::ApplyFillColor() { ApplyColor(graphicsState.fillColor.get()); }
void TPSPage::ApplyStrokeColor() { ApplyColor(graphicsState.lineColor.get()); }
void TPSPage::ApplyTextColor() { ApplyColor(graphicsState.textColor.get()); }

// Writes only the values that differ from graphicsState and stores them there, which is what the
// clips save and PopClip puts back.
void TPSPage::ApplyLineStyle(double miterLimit, int32_t lineCap, int32_t lineJoin) {
    std::string out;
    if (lineCap != graphicsState.lineCap) {
        graphicsState.lineCap = lineCap;
        out += " " + IntToStr(lineCap) + " J ";
    }
    if (lineJoin != graphicsState.lineJoin) {
        graphicsState.lineJoin = lineJoin;
        out += IntToStr(lineJoin) + " j ";
    }
    if (miterLimit != graphicsState.miterLimit) {
        graphicsState.miterLimit = miterLimit;
        // The limit is rounded to hundredths: 4.0 becomes 400, printed with two decimals.
        out += FixedToStr(RoundToLayout(miterLimit * 100.0), 2) + " M ";
    }
    Append(out);
}

// --- clips -------------------------------------------------------------------------------

void TPSPage::PopClip() {
    // The "Q" brings back the line style saved with its "q"; colours and font set inside
    // are gone.
    const TSavedStyle saved = clipStack.back();
    // The stack must not be empty when this is called; both the loops and CloseClipKind see to
    // that.
    clipStack.pop_back();
    // Without this ApplyLineStyle would compare with the values set inside the clip and leave out
    // operators the output needs again.
    graphicsState.lineCap = saved.lineCap;
    graphicsState.lineJoin = saved.lineJoin;
    graphicsState.miterLimit = saved.miterLimit;
    Append("Q\n");
    colorUnknown = fontChanged = fontSizeChanged = true;
}

// Closes the innermost clip of this kind and all opened after it, since each Q can only undo the
// latest q. With P below C on the stack, closing P writes two Q.
void TPSPage::CloseClipKind(char kind) {
    size_t index = clipStack.size();
    while (index > 0 && clipStack[index - 1].kind != kind) --index;
    // No clip of this kind is open, so the others stay as they are.
    if (index == 0) return;
    while (clipStack.size() >= index) PopClip();
}

void TPSPage::ApplyClipRect() {
    // A new rectangle replaces the last rectangle or polygon clip instead of narrowing it.
    CloseClipKind('C');
    if (const TClipRect* r = graphicsState.clipRect.get()) {
        // The style is saved together with the q that follows, so stack and output stay in step.
        // Without a clip rectangle neither is added.
        clipStack.push_back({'C', graphicsState.lineCap, graphicsState.lineJoin, graphicsState.miterLimit});
        // The operator takes a width and height, hence the differences. The final newpath discards
        // the rectangle so that it does not become part of the next path.
        Append("q\n" + PsPair(r->left, r->top) + " " + PsPair(r->right - r->left, r->bottom - r->top) +
               " re W newpath\n");
    }
    colorUnknown = fontChanged = fontSizeChanged = true;
}

void TPSPage::ApplyClipPolygon(const TDriverPoints& points) {
    CloseClipKind('C');
    // Fewer than two points enclose nothing: the old clip is gone and no new one is set.
    if (points.size() >= 2) {
        clipStack.push_back({'C', graphicsState.lineCap, graphicsState.lineJoin, graphicsState.miterLimit});
        Append("q\nnewpath " + PsPolygonPath(points) + " W newpath\n");
    }
    colorUnknown = fontChanged = fontSizeChanged = true;
}

// Opens a path clip. WriteClipPathSegments then adds the outline, EndClipPath makes it the clip,
// and RestoreClip ends it.
void TPSPage::BeginClipPath() {
    // The text object has its own q, so it must end before another q is written, or the Q of
    // EndText would close the clip instead.
    EndText();
    clipStack.push_back({'P', graphicsState.lineCap, graphicsState.lineJoin, graphicsState.miterLimit});
    Append("q\n");
}

void TPSPage::EndClipPath(bool evenOdd) { Append(evenOdd ? "h eoclip newpath\n\n" : "h clip newpath\n\n"); }

void TPSPage::RestoreClip() {
    EndText();
    // Rectangle and polygon clips set inside the path clip are closed along with it.
    CloseClipKind('P');
}

// The depth is a size of clipStack: entries up to it stay open, and a stack that is no deeper is
// left alone.
void TPSPage::CloseClipsAbove(size_t depth) {
    EndText();
    while (clipStack.size() > depth) PopClip();
}

// Leaves each q recorded here matched by its Q. The text object goes first because it is the
// innermost.
void TPSPage::CloseAll() {
    EndText();
    while (!clipStack.empty()) PopClip();
    colorUnknown = true;
}

// --- text --------------------------------------------------------------------------------

void TPSPage::DrawText(int32_t x, int32_t y, int32_t angle, const uwstring& text) {
    TPRT_BaseFont* font = graphicsState.currentFont;
    if (!font || text.isEmpty() || !IsDrawableFontSize(graphicsState.fontSize)) return;
    // Encoded before the text object is opened, so a text that yields nothing writes nothing.
    const std::string operand = font->EncodeTextForFont(document, text);
    if (operand.empty()) return;
    BeginText();
    // Must follow BeginText, which raises the flags that ApplyFont and ApplyTextColor look at.
    ApplyFont();
    ApplyTextColor();
    if (angle == 0)
        Append(PsPair(x, y) + " " + operand + " Tshow\n");
    else
        Append(PsPair(x, y) + " " + IntToStr(angle) + " " + operand + " Rshow\n");
}

// Writes a shaped run as few shows as possible: glyphs that lie where the advances put them go out
// together, and any other glyph starts a new show. Positions are points relative to x0, y0, with y
// growing upwards.
void TPSPage::DrawGlyphRun(int32_t x0, int32_t y0, int32_t angle, const uwstring& glyphs, const uwstring& text,
                           const std::vector<int32_t>& charIndices, const TGlyphPositions& positions) {
    TPRT_BaseFont* font = graphicsState.currentFont;
    // Glyphs without a position are left out.
    const int32_t n = std::min<int32_t>(glyphs.length(), static_cast<int32_t>(positions.size()));
    if (!font || n <= 0 || !IsDrawableFontSize(graphicsState.fontSize)) return;
    // Encoding the whole run records every glyph with its advance in the resource.
    if (font->EncodeGlyphsForFont(document, glyphs, text, charIndices, 0, n).empty()) return;
    TDRV_Font* resource = font->FindResource(document);
    const double size = graphicsState.fontSize;
    auto advance = [&](int32_t i) -> double {  // points
        int32_t w = -1;
        if (resource)
            if (TGlyph* g = resource->glyphs.Get(glyphs.charAt(i), nullptr)) w = g->advance;
        // A glyph with no known advance takes the width of its character, or 0 if it belongs to
        // none.
        if (w < 0) {
            const int32_t c = i < static_cast<int32_t>(charIndices.size()) ? charIndices[i] : -1;
            w = (c >= 0 && c < text.length()) ? font->GetUnicodeCharWidth(text.charAt(c)) : 0;
        }
        // Widths are thousandths of the font size: 500 at 12 points advances 6 points.
        return w * size / 1000.0;
    };
    // Worked out once for the whole run, because a cluster may borrow from one that ends up in
    // another show.
    const std::vector<int32_t> codes = PsGlyphCodes(font, resource, glyphs, text, charIndices, n);
    auto encode = [&](int32_t from, int32_t to) {
        if (codes.empty()) return font->EncodeGlyphsForFont(document, glyphs, text, charIndices, from, to);
        std::vector<uint16_t> shown;
        // Undrawn glyphs have the code -1 and are skipped.
        for (int32_t i = from; i < to; ++i)
            if (codes[static_cast<size_t>(i)] >= 0) shown.push_back(static_cast<uint16_t>(codes[static_cast<size_t>(i)]));
        return TwoByteCodesOperand(shown, document);
    };
    std::string out;
    auto write = [&](int32_t from, int32_t to) {
        const std::string operand = encode(from, to);
        if (operand.empty()) return;
        // Points become thousandths, 1.5 turning into 1500; y is subtracted because the page's y
        // grows downwards here.
        const int32_t X = x0 + RoundToLayout(positions[from].first * 1000.0f);
        const int32_t Y = y0 - RoundToLayout(positions[from].second * 1000.0f);
        if (angle == 0) {
            out += PsPair(X, Y) + " " + operand + " Tshow\n";
        } else {
            double rx = 0, ry = 0;
            // Only the offset from the run's origin is turned, then the origin is added back, so
            // later shows stay on the slanted baseline.
            RotatePoint(angle, X - x0, Y - y0, rx, ry);
            out += PsPair(RoundToLayout(rx) + x0, RoundToLayout(ry) + y0) + " " + IntToStr(angle) + " " + operand +
                   " Rshow\n";
        }
    };
    int32_t start = 0;
    // The extra round at i == n writes the last show; the test on i below keeps it from reading
    // past the positions.
    for (int32_t i = 1; i <= n; ++i) {
        if (i < n && positions[i].second == positions[start].second) {
            // A glyph away from where the advances leave it (kerning, a mark) starts a
            // new show at its own place.
            // Shapers round advances (to 1/64 pt and the like): a hundredth of a point is
            // no kerning.
            const double expected = positions[i - 1].first + advance(i - 1);
            // Measured from the previous glyph's real place, so rounding does not add up. If 6.0
            // is expected, 6.005 stays in the show and 5.8 starts a new one.
            if (std::fabs(positions[i].first - expected) < 0.01) continue;
        }
        write(start, i);
        start = i;
    }
    // The shows are collected first, so a run that draws nothing opens no text object.
    if (out.empty()) return;
    BeginText();
    ApplyFont();
    ApplyTextColor();
    Append(out);
}

// --- lines, rectangles, polygons ---------------------------------------------------------

void TPSPage::DrawLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t lineWidth) {
    // Comes before the colour, since the Q of EndText would throw away a colour written inside the
    // text object. The other shapes keep the same order.
    EndText();
    ApplyStrokeColor();
    // The line width is written with every stroke, as graphicsState does not track it here.
    Append(PsPair(x1, y1) + " m \n" + PsPair(x2, y2) + " l\n" + PsNum(lineWidth) + " w S\n");
}

void TPSPage::DrawRect(int32_t x, int32_t y, int32_t w, int32_t h, int32_t lineWidth) {
    EndText();
    ApplyStrokeColor();
    Append(PsPair(x, y) + " " + PsPair(w, h) + " re\n" + PsNum(lineWidth) + " w S\n");
}

void TPSPage::FillRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    EndText();
    ApplyFillColor();
    Append(PsPair(x, y) + " " + PsPair(w, h) + " re\nf\n");
}

void TPSPage::FillPolygon(const TDriverPoints& points) {
    EndText();
    ApplyFillColor();
    // Too few points for PsPolygonPath. The colour may already be written, and lastColor matches
    // it.
    if (points.size() < 2) return;
    Append("newpath " + PsPolygonPath(points) + " f\n");
}

void TPSPage::DrawPolygon(const TDriverPoints& points, int32_t lineWidth) {
    EndText();
    ApplyStrokeColor();
    if (points.size() < 2) return;
    Append("newpath " + PsPolygonPath(points) + " " + PsNum(lineWidth) + " w S\n");
}

// --- paths -------------------------------------------------------------------------------

std::string TPSPage::PathText(const TPathCommands& segments, const TSVGStyle& style, int32_t H, int32_t* box) const {
    // Each point goes through the style's matrix into page points, then into thousandths with y
    // turned over, since the drawing counts from the top and the output from the bottom.
    std::string out;
    auto point = [&](double x, double y, bool bound) {
        style.matrix.TransformPoint(x, y);
        const int32_t X = RoundToLayout(x * 1000.0);
        // With H at 842000, a y of 100 points becomes 742000.
        const int32_t Y = RoundToLayout(static_cast<double>(H) - y * 1000.0);
        // Only end points widen the box; the two control points of a curve are passed with bound
        // false.
        if (bound && box) {
            box[0] = std::min(box[0], X);
            box[1] = std::max(box[1], Y);
            box[2] = std::max(box[2], X);
            box[3] = std::min(box[3], Y);
        }
        return PsPair(X, Y);
    };
    for (size_t i = 0; i < segments.size(); ++i) {
        const TPathCommand* segment = segments[i];
        // Breaks the line after every four segments to keep the output lines short.
        if (i > 0 && i % 4 == 0) out += "\n";
        if (!segment) continue;
        switch (segment->kind) {
            case TPathCommand::MoveTo: out += point(segment->Arg(0), segment->Arg(1), true) + " m "; break;
            case TPathCommand::LineTo: out += point(segment->Arg(0), segment->Arg(1), true) + " l "; break;
            case TPathCommand::Close: out += " h "; break;
            case TPathCommand::CurveTo:
                out += point(segment->Arg(0), segment->Arg(1), false) + " ";
                out += point(segment->Arg(2), segment->Arg(3), false) + " ";
                out += point(segment->Arg(4), segment->Arg(5), true) + " c ";
                break;
            default: break;
        }
    }
    return out;
}

void TPSPage::DrawPath(const TPathCommands& segments, const TSVGStyle& style, int32_t H) {
    EndText();
    const bool fill = style.fill != 0;
    const bool stroke = style.stroke != 0;
    // fill="none" and stroke="none": the path paints nothing.
    if (!fill && !stroke) return;
    // A shading matters only when the path is filled, and it then takes the place of the fill
    // colour.
    TPSPattern* pattern = fill ? graphicsState.fillShading : nullptr;
    if (stroke) ApplyStrokeColor();
    // With both fill and stroke the stroke colour is the current one, and the fill colour is
    // written inside q ... Q further down.
    if (fill && !pattern && !stroke) ApplyFillColor();
    ApplyLineStyle(style.miterLimit, style.lineCap, style.lineJoin);
    // Starts inside out, so the first end point sets all four sides.
    int32_t box[4] = {INT_MAX, -INT_MAX, -INT_MAX, INT_MAX};  // minX, maxY, maxX, minY
    std::string path = PathText(segments, style, H, box);
    if (path.empty()) return;
    std::string patternText;
    if (pattern) {
        // Needs the finished box, so PathText has to run first.
        pattern->SetMatrix(box[0], box[1], box[2], box[3], H, style.matrix);
        const bool user = pattern->shading && pattern->shading->UserSpace();
        // The Q at the end matches the q written before the clip operator below. A user-space
        // shading fills the path itself; the others add a unit square, which the pattern's matrix
        // scales.
        patternText = pattern->ToString() + " dup /Matrix get concat matrix makepattern setpattern\n" +
                      (user ? " f\nQ newpath\n" : " 0 0 1 1 re f\nQ newpath\n");
        // A shading serves one path; the next one uses the fill colour unless a shading is set
        // again.
        graphicsState.fillShading = nullptr;
    }
    // A stroke width of 2 under a scale factor of 1.5 gives 300 hundredths, that is 3 points.
    const std::string widthText =
        FixedToStr(RoundToLayout(style.strokeWidth * style.matrix.scaleFactor * 100.0), 2);
    const bool E = style.evenOdd != 0;
    if (fill && !stroke) {
        if (pattern) {
            path += (E ? " q eoclip\n" : " q clip\n") + patternText;
            // Makes the next drawing write its colour instead of trusting the one from before the
            // pattern.
            colorUnknown = true;
        } else {
            path += E ? " f* " : " f ";
        }
    } else if (stroke && !fill) {
        path += widthText + " w S ";
    } else {
        // Painting the fill uses up the path; the matching Q brings it back for the stroke.
        path += "q ";
        // Written directly and not through ApplyFillColor, so lastColor goes on naming the stroke
        // colour that the Q restores.
        if (!pattern && graphicsState.fillColor) {
            TPDFColor copy(graphicsState.fillColor->kind, graphicsState.fillColor->usage, graphicsState.fillColor->c1,
                           graphicsState.fillColor->c2, graphicsState.fillColor->c3, graphicsState.fillColor->c4);
            path += copy.ToString() + " ";
        }
        if (pattern)
            path += (E ? "q eoclip\n" : "q clip\n") + patternText;
        else
            path += E ? " f* " : " f ";
        path += " Q " + widthText + " w S";
        // The fill colour was set inside q ... Q; the stroke colour is current again.
    }
    Append(path + "\n");
}

void TPSPage::WriteClipPathSegments(const TPathCommands& segments, const TSVGStyle& style) {
    // No box is wanted, as a clip has no shading to fit.
    Append(PathText(segments, style, height, nullptr) + "\n");
}

// --- images ------------------------------------------------------------------------------

void TPSPage::DrawImage(int32_t x, int32_t y, int32_t w, int32_t h, TPSImageStream* stream) {
    if (!stream || !stream->image) return;
    TDRV_Image* image = stream->image;
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    image->GetBoundingBox(left, top, right, bottom);
    const bool eps = image->kind == kImageEPS;
    const int32_t BW = right - left;
    // An EPS box counts y upwards, so its top is the larger value.
    const int32_t BH = top - bottom;
    const std::string* bytes = image->GetData();
    // The width and height are divisors below.
    if (eps && (BW == 0 || BH == 0 || !bytes)) return;  // no box to scale by (reported when loaded)
    const int32_t H = height;
    if (PsIsIdentity(transformation)) {
        if (eps) {
            std::string out = "BeginEPSF\n";
            // The caller gives the top edge measured from the top of the page, while PostScript
            // wants the lower left corner: H 842000, y 100000 and h 200000 give 542000.
            out += PsPair(x, H - y - h) + " translate\n0.0 rotate\n";
            // A whole-number division in thousandths: 200000 over a box 300 wide gives 666, a
            // scale of 0.666.
            out += PsNum(w / BW) + " " + PsNum(h / BH) + " scale\n";
            // Brings the lower left corner of the EPS box to the origin.
            out += IntToStr(-left) + " " + IntToStr(-bottom) + " translate\n";
            out += IntToStr(left) + " " + IntToStr(bottom) + " " + IntToStr(BW) + " " + IntToStr(BH) + " rectclip\n";
            out += "newpath\n%%BeginDocument: included EPS\n" + *bytes;
            // The closing comment has to begin a line of its own.
            if (!bytes->empty() && bytes->back() != '\n') out += "\n";
            out += "%%EndDocument\nEndEPSF\n\n";
            Append(out);
        } else {
            Append("gsave\n\n[" + PsNum(w) + " 0 0 " + PsNum(h) + " " + PsPair(x, H - y - h) + "] concat\n" + stream->name +
                   "Form bvexecform\ngrestore\n");
        }
        return;
    }
    TMatrix M;
    M.PreMultiply(transformation);
    M.Scale(1.0, -1.0);
    M.Translate(0.0, H / 1000.0);
    TMatrix S;
    S.Scale(static_cast<double>(w), static_cast<double>(-h));
    M.PreMultiply(S);
    // The scaling by -h takes (0, -1) to (0, h), the image's lower edge when y counts downwards,
    // and that corner becomes the matrix's origin.
    double tx = 0, ty = -1;
    M.TransformPoint(tx, ty);
    M.tx = tx, M.ty = ty;
    auto numbers = [](const TMatrix& m) {
        std::string s;
        for (double v : {m.a, m.b, m.c, m.d, m.tx, m.ty}) s += (s.empty() ? "" : " ") + PsNum(RoundToLayout(v * 1000.0));
        return s;
    };
    if (eps) {
        // Maps the EPS box onto the unit square that M places: in a box from 10 to 110, x 60
        // becomes 0.5.
        TMatrix N;
        N.Translate(static_cast<double>(-left), static_cast<double>(-bottom));
        N.Scale(1.0 / BW, 1.0 / BH);
        M.PreMultiply(N);
        std::string out = "BeginEPSF\n [" + numbers(M) + "] concat newpath\n%%BeginDocument: included EPS\n" + *bytes;
        if (!bytes->empty() && bytes->back() != '\n') out += "\n";
        out += "%%EndDocument\nEndEPSF\n\n";
        Append(out);
    } else {
        Append("gsave\n [" + numbers(M) + "] concat " + stream->name + "Form bvexecform\ngrestore\n");
    }
    // The transformation applies to one image; the next starts from the identity again.
    transformation = TMatrix();
}

void TPSPage::WriteInputSlot(std::string& out) const {
    const uwstring bin = GetProperty(u"paperbin");
    if (bin.isEmpty()) return;
    // The value of paperbin is itself the name of the property that holds the slot option, so the
    // lookup takes two steps. If either is empty nothing is written.
    const uwstring option = GetProperty(bin);
    if (option.isEmpty() || !document) return;
    const uwstring code = document->GetPPDCode(u"InputSlot", option);
    if (code.isEmpty()) return;
    out += code.ToWindows1252() + "\n";
}

}  // namespace qvt
