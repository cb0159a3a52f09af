/*
 * Fills one line with measured runs, aligns it, and later draws it, cuts it in two or gives its
 * text back. Plain text enters through FillFrom or FillAtBreaksFrom, which decide how many units
 * fit and hand them to TakeChars; shaped text enters through AddRuns. Both ways end in AddRun,
 * which appends pieces and advances width, the pen position of the line. ComputeHeight must
 * follow, since it sets the baseline, alignment offset and gaps that Render uses. A run's left
 * counts from its line, while its top is the page baseline, set just before it is drawn.
 */
#include "layout/linearea.h"

#include <algorithm>
#include <cmath>

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include "api/linebreak.h"
#include "api/numbers.h"
#include "fonts/fontinstance.h"
#include "layout/foobj.h"

namespace qvt {

namespace {

bool IsBreakSpace(char16_t c) { return c == u'\t' || c == u'\n' || c == u'\r' || c == u' '; }

// Tabs and line ends are not in this set, unlike in IsBreakSpace, and neither is the no-break
// space U+00A0.
bool IsWideSpace(char16_t c) {
    return c == 0x20 || (c >= 0x2000 && c <= 0x200B) || c == 0x205F || c == 0x3000;
}

// A cut after index d (inclusive) never leaves half of a surrogate pair on either side.
int32_t WholeCharEnd(const uwstring& text, int32_t d) {
    // With a pair at units 1 and 2, d = 1 gives 2, while d = 0 and d = 2 stay as they are.
    if (d + 1 < text.length() && U16_IS_LEAD(text.charAt(d)) && U16_IS_TRAIL(text.charAt(d + 1))) return d + 1;
    return d;
}

int32_t At(const std::vector<int32_t>& v, int64_t i) {
    // An index outside the table reads as 0, which is also the right advance before the first
    // unit.
    return i >= 0 && i < static_cast<int64_t>(v.size()) ? v[static_cast<size_t>(i)] : 0;
}

// The code is a letter followed by raw bytes, not digits: 'R' with three components or 'G' with
// one. Missing components count as 0, and an empty or other code gives gray 0.
void SetTextColour(TPRTOutputDriver* driver, const std::string& code) {
    if (!code.empty() && code[0] == 'R')
        driver->SetTextColorRGB(code.size() > 1 ? static_cast<uint8_t>(code[1]) : 0,
                                code.size() > 2 ? static_cast<uint8_t>(code[2]) : 0,
                                code.size() > 3 ? static_cast<uint8_t>(code[3]) : 0);
    else if (!code.empty() && code[0] == 'G')
        driver->SetTextColorGray(code.size() > 1 ? static_cast<uint8_t>(code[1]) : 0);
    else
        driver->SetTextColorGray(0);
}

TPRTLineArea* LineOf(const TPRTArea* run) {
    // The kind is tested before the cast because a run may have no parent, or one that is not a
    // line; PageX then takes left as a page position.
    return run->Parent() && run->Parent()->kind == kAreaLine ? static_cast<TPRTLineArea*>(run->Parent()) : nullptr;
}

}  // namespace

// --- runs --------------------------------------------------------------------------------

TPRTText::TPRTText(TPRTArea* line, TLayoutContext* document, const uwstring& t, const TFontAttributes& a)
    : TPRTArea(line, document), attributes(a), text(t) {
    kind = kAreaText;
    // Nothing is measured here: whoever creates the run sets its width, position and font, as
    // AddRun and SplitAtOffset do.
    width = 0;
    left = 0;
}

int32_t TPRTText::PageX() const {
    const TPRTLineArea* line = LineOf(this);
    return (line ? line->left : 0) + left;
}

// y is the baseline and grows downwards. At size 12 the underline is drawn 1200 below it and 600
// thick, whatever the font; the strikeout takes its height and thickness from the font and is left
// out when there is none.
void TPRTText::DrawDecorations(TPRTRenderer* renderer, int32_t x, int32_t y, int32_t length, bool strike) {
    const double size = attributes.size;
    if (attributes.flags & kFontUnderline) {
        const int32_t uy = y + RoundToInt32(size * 100);
        renderer->DrawLine(x, uy, x + length, uy, RoundToInt32(size * 50));
    }
    if (strike && (attributes.flags & kFontStrikeout) && font) {
        const int32_t p = font->GetMetric(kMetricStrikeoutPosition, size);
        const int32_t t = font->GetMetric(kMetricStrikeoutThickness, size);
        renderer->DrawLine(x, y - p, x + length, y - p, t);
    }
}

void TPRTText::Render(TPRTRenderer* renderer) {
    if (!renderer || !renderer->GetDriver()) return;
    TPRTOutputDriver* driver = renderer->GetDriver();
    const int32_t x = PageX(), y = top;
    renderer->CountWordsOffPage(x, y, width, text, font, attributes.size);
    driver->SetVisibility((attributes.flags & kFontVariableText) ? 1 : 0);
    // A lone blank looks the same in any font, but a glyph run's numbers mean something only
    // in the font they were shaped with.
    if (glyphRun || text != uwstring(u" ")) {
        driver->SetFont(attributes.family, attributes.weight, attributes.italic != 0, attributes.size, false);
        if (font) driver->SetFontObject(font, attributes.size);
        SetTextColour(driver, attributes.colour);
    }
    if (!glyphRun) {
        renderer->DrawText(x, y, text);
    } else if (renderer->SupportsGlyphRuns()) {
        // These calls go straight to the driver, so on a transformed page the point is converted
        // here and the rotation passed along. DrawText above goes through the renderer and gets
        // the plain point.
        if (renderer->IsTransformed()) {
            int32_t tx, ty;
            renderer->TransformPoint(x, y, tx, ty);
            driver->DrawRotatedGlyphText(tx, ty, renderer->GetRotation(), glyphs, text, charIndices, positions);
        } else {
            driver->DrawGlyphText(x, y, glyphs, text, charIndices, positions);
        }
    } else {
        // The driver receives the text here instead of the glyphs, so for a right-to-left run (bit
        // 0, set in AddRuns) it is also told which characters stand before and after the run.
        if (contextFlags & 1) {
            if (!contextBefore.isEmpty()) driver->SetTextContext(0, contextBefore);
            if (!contextAfter.isEmpty()) driver->SetTextContext(1, contextAfter);
        }
        if (renderer->IsTransformed()) {
            int32_t tx, ty;
            renderer->TransformPoint(x, y, tx, ty);
            driver->DrawRotatedContextText(tx, ty, contextFlags, renderer->GetRotation(), text);
        } else {
            driver->DrawContextText(x, y, contextFlags, text);
        }
    }
    // The length comes from ComputeHeight, which leaves out blanks at the end of the line; it can
    // therefore be shorter than width.
    if (underlineLength != 0) DrawDecorations(renderer, x, y, underlineLength, true);
}

void TPRTText::RenderDebugFrame(TPRTRenderer* renderer) {
    if (!renderer || !renderer->GetDriver()) return;
    TPRTOutputDriver* driver = renderer->GetDriver();
    driver->SetViewOnly(1);
    driver->SetLineColorRGB(128, 128, 128);
    // top is the baseline, so the frame starts one run height above it.
    renderer->DrawRect(PageX(), top - height, width, height, 25);
    // The colour and the view-only mode go back to fixed values, not to what they were before the
    // call.
    driver->SetLineColorGray(0);
    driver->SetViewOnly(0);
}

// Cuts the run at a unit offset. The result is this when nothing stays, null when nothing moves,
// and otherwise a new run without a parent, which the caller must insert. base is the index in
// advances of this run's first unit.
TPRTArea* TPRTText::SplitAtOffset(int32_t offset, const std::vector<int32_t>& advances, int32_t base) {
    const int32_t length = text.length();
    if (offset < 0) offset = 0;
    int32_t s = offset;
    if (offset < length) {
        bool breakAfter = false;
        // Above version 3 the line break analysis decides whether a break may follow the unit at
        // offset; up to 3 only white space counts. Such a unit stays with the first part: "ab cd"
        // cut at offset 2 becomes "ab " and "cd".
        if (LayoutVersion() > 3) {
            std::string flags;
            breakAfter = TLineBreak(text, flags) > 0 && static_cast<size_t>(offset) < flags.size() &&
                         flags[static_cast<size_t>(offset)] == ' ';
        } else {
            breakAfter = IsBreakSpace(text.charAt(offset));
        }
        if (breakAfter) s = offset + 1;
    }
    // Never between the halves of a surrogate pair.
    if (s > 0 && s < length && U16_IS_LEAD(text.charAt(s - 1)) && U16_IS_TRAIL(text.charAt(s))) ++s;
    if (s == 0) return this;
    if (s >= length) return nullptr;
    auto* part = new TPRTText(nullptr, Document(), uwstring(text, s), attributes);
    // The tail's width is the difference of two running advances. With base 4, length 5 and s = 3
    // these are entries 8 and 6, the last unit of the run and the last one that stays.
    const int64_t last = int64_t{base} + length - 1, before = int64_t{base} + s - 1;
    int32_t partWidth = 0;
    if (base >= 0 && last < static_cast<int64_t>(advances.size())) {
        partWidth = At(advances, last) - At(advances, before);
    } else if (font) {  // no advances for this run: measure
        partWidth = RoundHalfAway(font->GetStringWidth(part->text) * attributes.size);
    }
    // Keeps both widths from going negative when the table or the fresh measurement disagrees with
    // the run's own width.
    partWidth = std::clamp(partWidth, 0, std::max(width, 0));
    text.truncate(s);
    // The width has to shrink before the new run's left is taken from it, so that the tail starts
    // where this run now ends.
    width -= partWidth;
    part->width = partWidth;
    part->left = left + width;
    part->height = height;
    part->baselineOffset = baselineOffset;
    part->top = top;
    part->font = font;
    part->trailingSpaceWidth = 0;
    return part;
}

TPRTSpace::TPRTSpace(TPRTArea* line, TLayoutContext* document, const TFontAttributes& a)
    : TPRTText(line, document, uwstring(u" "), a) {
    kind = kAreaSpace;
}

void TPRTSpace::Render(TPRTRenderer* renderer) {
    if (!renderer || !renderer->GetDriver() || !(attributes.flags & kFontUnderline)) return;
    // The stretched width is used, so an underline runs on across the gaps of a justified line.
    // The strikeout is not drawn over them.
    DrawDecorations(renderer, PageX(), top, width, false);
}

TPRTPageFuncText::TPRTPageFuncText(TLayoutContext* document, const TFontAttributes& a)
    : TPRTText(nullptr, document, uwstring(), a) {
    kind = kAreaPageFuncText;
}

void TPRTPageFuncText::Render(TPRTRenderer* renderer) {
    if (!renderer || !renderer->GetDriver()) return;
    TPRTOutputDriver* driver = renderer->GetDriver();
    // The font is set twice because the width below is measured by the renderer's graphics state,
    // while the drawing needs it in the driver.
    renderer->SetFont(attributes.family, attributes.weight, attributes.italic != 0, attributes.size);
    driver->SetFont(attributes.family, attributes.weight, attributes.italic != 0, attributes.size, false);
    SetTextColour(driver, attributes.colour);
    driver->SetVisibility(1);
    // The text is set flush right in the box laid out for it: in a box 900 wide, a text of 600
    // starts 300 from the left.
    renderer->DrawText(left + width - renderer->GraphicsState().GetTextWidth(text), top, text);
    driver->SetVisibility(0);
}

TPRTDelayedText::TPRTDelayedText(TPRTArea* line, TLayoutContext* document, const TFontAttributes& a)
    : TPRTText(line, document, uwstring(u"#t"), a) {
    kind = kAreaDelayedText;
}

void TPRTDelayedText::Render(TPRTRenderer*) {
    if (!Document()) return;
    auto* filled = new TPRTPageFuncText(Document(), attributes);
    // Draws nothing itself. The box goes to the document in page coordinates, since the new text
    // has no line to add its left to.
    filled->left = PageX();
    filled->top = top;
    filled->width = width;
    filled->height = height;
    Document()->AddPageFuncText(filled);
}

// --- lines -------------------------------------------------------------------------------

TPRTLineArea::TPRTLineArea(TPRTArea* parent, TLayoutContext* document, bool first)
    : TPRTArea(parent, document), firstLine(first ? 1 : 0) {
    kind = kAreaLine;
    width = 0;
    lineCount = 1;
    if (parent) {
        availableWidth = SaturateInt32(int64_t{parent->width} - parent->rightIndent - parent->margins.right -
                                       parent->margins.left - (first ? parent->firstLineIndent : parent->leftIndent));
    }
}

void TPRTLineArea::AppendAdvances(const std::vector<int32_t>& advances, int32_t offset, int32_t count) {
    // Asking for more than the vector holds takes what is there, and a negative count takes
    // nothing. The offset turns the advances into positions on this line.
    count = std::min<int32_t>(count, static_cast<int32_t>(advances.size()));
    for (int32_t i = 0; i < count; ++i) advanceTable.push_back(advances[static_cast<size_t>(i)] + offset);
}

void TPRTLineArea::AddRun(const TRunRecord& r, const TFontAttributes& a, bool glyphMode) {
    const int32_t runHeight = r.run.lineHeight, runBaseline = r.run.ascent;
    // The pen position is read for left before it grows, so pieces must be placed in the order
    // they stand on the line.
    auto place = [&](TPRTText* piece, int32_t pieceWidth) {
        piece->left = width;
        piece->width = pieceWidth;
        piece->height = runHeight;
        piece->baselineOffset = runBaseline;
        piece->font = r.run.font;
        width += pieceWidth;
    };
    auto copyGlyphs = [&](TPRTText* piece) {
        piece->glyphRun = glyphMode ? 1 : 0;
        if (!glyphMode) return;
        piece->glyphs = r.glyphs;
        piece->positions = r.positions;
        piece->charIndices = r.charIndices;
        piece->contextBefore = r.contextBefore;
        piece->contextAfter = r.contextAfter;
        piece->contextFlags = r.contextFlags;
    };
    const uwstring& t = r.run.text;
    // Alignment 3 is justified: the run is cut at its blanks so that ComputeHeight can widen each
    // one by itself. The alignment must therefore be set before runs are added. "a  b" becomes a
    // text, two spaces and a text.
    if (alignment == 3) {
        int32_t start = 0;
        // The loop goes one step past the end so that a last word with no blank behind it is
        // placed too.
        for (int32_t i = 0; i <= t.length(); ++i) {
            if (i < t.length() && t.charAt(i) != u' ') continue;
            if (i > start) {
                const uwstring stretch(t, start, i - start);
                auto* piece = new TPRTText(this, Document(), stretch, a);
                place(piece, glyphMode ? r.run.width : r.run.GetScaledTextWidth(stretch));
                copyGlyphs(piece);
            }
            if (i < t.length()) place(new TPRTSpace(this, Document(), a), r.run.GetScaledTextWidth(u" "));
            start = i + 1;
        }
        return;
    }
    auto* piece = new TPRTText(this, Document(), t, a);
    place(piece, r.run.width);
    copyGlyphs(piece);
    if (a.flags & kFontUnderline) {
        int32_t spaces = 0;
        // Two blanks of 250 at the end give 500, which ComputeHeight takes off the underline if
        // they end the line.
        for (int32_t i = t.length() - 1; i >= 0 && t.charAt(i) == u' '; --i) ++spaces;
        piece->trailingSpaceWidth = r.run.GetScaledTextWidth(u" ") * spaces;
    }
}

void TPRTLineArea::AddRuns(const TParagraphAttributes&, TParagraphArea*, std::unique_ptr<TLayoutLine> line) {
    if (!line) return;
    for (const auto& v : line->runs) {
        if (!v) continue;
        TRunRecord r;
        const size_t n = static_cast<size_t>(std::max(v->glyphCount, 0));
        const float x0 = v->positions.size() >= 2 ? v->positions[0] : 0.0f;
        // The positions are x, y pairs with one more point than there are glyphs, the last being
        // the pen after the run: for 3 glyphs its x is entry 6. With fewer points the end equals
        // the start and the width is 0.
        const float xEnd = v->positions.size() >= 2 * n + 2 ? v->positions[2 * n] : x0;
        r.run.text = v->text;
        r.run.width = RoundToInt32((static_cast<double>(xEnd) - x0) * 1000.0);
        if (v->fontInstance) {
            r.run.font = v->fontInstance->font;
            r.run.size = v->fontInstance->size;
            r.run.lineHeight = v->fontInstance->getLineHeight();
            r.run.ascent = v->fontInstance->getAscent();
        }
        // OpenType glyph ids have 16 bits, so one unit holds each of them.
        for (size_t i = 0; i < n && i < v->glyphs.size(); ++i) r.glyphs.append(static_cast<char16_t>(v->glyphs[i] & 0xFFFF));
        // Copies up to n + 1 points. x is counted from the run's own start, since the line sets
        // where the run stands; y is kept as it is.
        for (size_t i = 0; i + 1 < v->positions.size() && i / 2 <= n; i += 2)
            r.positions.emplace_back(v->positions[i] - x0, v->positions[i + 1]);
        r.charIndices = v->charIndices;
        r.contextBefore = v->contextBefore;
        r.contextAfter = v->contextAfter;
        r.contextFlags = v->rightToLeft ? 1 : 0;
        // The attributes come from each shaped run, so one line can mix fonts and colours.
        AddRun(r, v->attributes, true);
    }
}

// Appends count units from start without asking whether they fit; the callers have settled that.
// The advances are running totals over the whole text, so the total before start is the zero
// point.
void TPRTLineArea::TakeChars(TPRTRenderer* renderer, const uwstring& text, int32_t start, int32_t count,
                             const TFontAttributes& attributes, const std::vector<int64_t>& advances) {
    const int64_t base = start > 0 && static_cast<size_t>(start - 1) < advances.size() ? advances[static_cast<size_t>(start - 1)] : 0;
    const size_t from = static_cast<size_t>(start);
    const size_t to = std::min(advances.size(), from + static_cast<size_t>(std::max(count, 0)));
    // Room at least doubles when it runs out. Reserving just what each call needs would copy the
    // table again for nearly every run added.
    if (to > from && advanceTable.capacity() < advanceTable.size() + (to - from))
        advanceTable.reserve(std::max(advanceTable.size() + (to - from), 2 * advanceTable.capacity()));
    // With advances 100, 250 and 400, start 1 and a line already 1000 wide, the new entries are
    // 1150 and 1300. This has to come before AddRun, which moves width.
    for (size_t i = from; i < to; ++i) advanceTable.push_back(SaturateInt32(advances[i] - base + width));
    // Kept from call to call: a line takes runs many times per row.
    thread_local std::vector<TFontRun> runs;
    if (start == 0 && count >= text.length())
        renderer->GraphicsState().GetTextRuns(text, runs);  // the whole text: no copy
    else
        renderer->GraphicsState().GetTextRuns(uwstring(text, start, count), runs);
    TRunRecord r;
    for (TFontRun& run : runs) {
        // One record serves the whole loop: its glyph fields stay empty because plain text is
        // added without glyphs.
        r.run = std::move(run);
        AddRun(r, attributes, false);
    }
}

uwstring TPRTLineArea::AddText(TPRTRenderer* renderer, const uwstring& text, const TFontAttributes& attributes,
                               std::vector<int64_t>& advances, bool computeAdvances) {
    if (!renderer) return text;
    renderer->SetFont(attributes.family, attributes.weight, attributes.italic != 0, attributes.size);
    // A caller that passes false must supply advances measured for this very text in this font.
    if (computeAdvances) renderer->GetCharPositions(text, advances);
    const int32_t taken = FillFrom(renderer, text, 0, attributes, advances);
    // Returns the part that did not fit, or the whole text when nothing was taken.
    return taken == 0 && text.isEmpty() ? uwstring() : uwstring(text, taken);
}

// The advances run over the whole text, so that a long text is never copied or measured
// again per line: positions are taken relative to the unit before start. Advances only grow,
// so the scans go forward from start and stop at the first position past the room.
int32_t TPRTLineArea::FillFrom(TPRTRenderer* renderer, const uwstring& text, int32_t start,
                               const TFontAttributes& attributes, const std::vector<int64_t>& advances) {
    if (!renderer) return 0;
    renderer->SetFont(attributes.family, attributes.weight, attributes.italic != 0, attributes.size);
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(advances.size()), text.length()) - start;
    if (n <= 0) return 0;
    const int64_t base = start > 0 ? advances[static_cast<size_t>(start - 1)] : 0;
    auto adv = [&](int32_t i) { return advances[static_cast<size_t>(start + i)] - base; };
    const int64_t W = width, A = availableWidth;
    // The comparison is strict: text that would end exactly at the available width does not count
    // as fitting. Without room or wrapping it is all taken and may run past the edge.
    if (adv(n - 1) + W < A || A <= 0 || wrapOption != kWrap) {
        TakeChars(renderer, text, start, n, attributes, advances);
        return n;
    }
    const double version = LayoutVersion();
    int32_t fit = -1;
    // A hyphen between letters ("Müller-Lüdenscheid") is a break opportunity too: a word is
    // cut inside only where none fits.
    auto hyphenBetweenLetters = [&](int32_t i) {
        const int32_t at = start + i;
        return text.charAt(at) == u'-' && at > 0 && at + 1 < text.length() && u_isalpha(text.charAt(at - 1)) &&
               u_isalpha(text.charAt(at + 1));
    };
    for (int32_t d = 0; d < n; ++d) {
        // The blank at d need not fit, only the text before it. With 1000 available on an empty
        // line and advances 400, 900 and 1150, where the third unit is a blank, the line takes all
        // three.
        const int64_t upTo = (d > 0 && version > 0) ? adv(d - 1) : adv(d);
        if (upTo + W >= A) break;
        if (IsBreakSpace(text.charAt(start + d))) fit = d;
        // The hyphen stays on the line, so it must fit as well.
        else if (hyphenBetweenLetters(d) && adv(d) + W < A) fit = d;
    }
    if (fit >= 0) {
        TakeChars(renderer, text, start, fit + 1, attributes, advances);
        return fit + 1;
    }
    // A word that does not fit beside other runs is left for the next line: 0 tells the caller to
    // start one. An empty line goes on and cuts the word, because returning 0 there would bring
    // the caller no further.
    if (W != 0) return 0;
    int32_t d = -1;
    while (d + 1 < n && adv(d + 1) < A) ++d;
    // A cut inside a surrogate pair backs off to before the pair; a pair wider than the
    // line is still placed whole.
    auto splitsPair = [&](int32_t i) { return WholeCharEnd(text, start + i) != start + i; };
    if (d >= 0 && splitsPair(d) && d + 1 >= n) d = d - 1;
    if (d >= 0 && splitsPair(d)) d = d - 1;
    // With d still -1 not even the first character fits. It is taken all the same, 1 unit or 2 for
    // a pair, so that each line makes progress.
    int32_t count = std::min(d >= 0 ? d + 1 : WholeCharEnd(text, start) - start + 1, text.length() - start);
    // A cut just before white space takes it along: the next line begins at its word, not
    // with a blank (nor is a blank left over a line of its own).
    while (count < n && IsBreakSpace(text.charAt(start + count))) ++count;
    TakeChars(renderer, text, start, count, attributes, advances);
    return count;
}

uwstring TPRTLineArea::AddTextAtBreaks(TPRTRenderer* renderer, const uwstring& text, const TFontAttributes& attributes,
                                       std::vector<int64_t>& advances, const uwstring& breaks) {
    if (!renderer) return text;
    std::string flags;
    // Only blanks in breaks mark an opportunity. The flags have one byte per text unit, as
    // TLineBreak gives them.
    for (int32_t i = 0; i < breaks.length(); ++i) flags += breaks.charAt(i) == u' ' ? ' ' : 'X';
    return uwstring(text, FillAtBreaksFrom(renderer, text, 0, attributes, advances, flags));
}

// Works like FillFrom, but the break opportunities come from flags over the whole text, indexed
// like the advances. A blank flag at a unit allows a break after it.
int32_t TPRTLineArea::FillAtBreaksFrom(TPRTRenderer* renderer, const uwstring& text, int32_t start,
                                       const TFontAttributes& attributes, const std::vector<int64_t>& advances,
                                       const std::string& breaks) {
    if (!renderer) return 0;
    renderer->SetFont(attributes.family, attributes.weight, attributes.italic != 0, attributes.size);
    const int32_t n = std::min<int32_t>(static_cast<int32_t>(advances.size()), text.length()) - start;
    if (n <= 0) return 0;
    const int64_t base = start > 0 ? advances[static_cast<size_t>(start - 1)] : 0;
    auto adv = [&](int32_t i) { return advances[static_cast<size_t>(start + i)] - base; };
    const int64_t W = width, A = availableWidth;
    if (adv(n - 1) + W < A || A <= 0 || wrapOption != kWrap) {
        TakeChars(renderer, text, start, n, attributes, advances);
        return n;
    }
    const double version = LayoutVersion();
    // Text beyond the flags offers no break. If start is already past them, the count is not
    // positive and the loop does not run.
    const int32_t marked = std::min<int32_t>(n, static_cast<int32_t>(breaks.size()) - start);
    int32_t fit = -1;
    int32_t lastInk = 0;  // white space ending at d does not count, the text's first unit always does
    for (int32_t d = 0; d < marked; ++d) {
        // Above version 4, white space may hang over the edge: the width is measured up to the
        // last visible unit, so a break after several blanks still fits if the word before them
        // does. Up to version 4 the blanks must fit as well.
        if (d == 0 || version <= 4 || !IsWideSpace(text.charAt(start + d))) lastInk = d;
        if (adv(lastInk) + W >= A) break;
        if (breaks[static_cast<size_t>(start + d)] == ' ') fit = d;
    }
    if (fit >= 0) {
        TakeChars(renderer, text, start, fit + 1, attributes, advances);
        return fit + 1;
    }
    // On a line that already has content the text moves on whole; on an empty one it is cut by
    // width, with at least one whole character taken.
    if (W != 0) return 0;
    int32_t d = -1;
    while (d + 1 < n && adv(d + 1) < A) ++d;
    // A cut that would leave the first half of a pair here goes back one unit. If that leaves
    // nothing, the count below takes the pair whole.
    if (d >= 0 && WholeCharEnd(text, start + d) != start + d) d = d - 1;
    const int32_t count = std::min(d >= 0 ? d + 1 : WholeCharEnd(text, start) - start + 1, text.length() - start);
    TakeChars(renderer, text, start, count, attributes, advances);
    return count;
}

uwstring TPRTLineArea::AddDelayedTextRuns(TPRTRenderer* renderer, const uwstring& text,
                                          const TFontAttributes& attributes) {
    if (!renderer || text.isEmpty()) return text;
    renderer->SetFont(attributes.family, attributes.weight, attributes.italic != 0, attributes.size);
    TPRT_GraphicsState& gs = renderer->GraphicsState();
    std::vector<TFontRun> runs;
    const int64_t W = width, A = availableWidth;
    // GetTextRuns returns the width and refills runs, so after a failed attempt runs describes a
    // prefix that was not chosen. That is why the chosen one is measured again before it is used.
    auto fits = [&](int32_t count) { return gs.GetTextRuns(uwstring(text, 0, count), runs) + W < A; };
    int32_t take = 0;
    if (A <= 0 || wrapOption != kWrap || fits(text.length())) {
        take = text.length();
    } else {
        // Looks for the longest prefix that ends in white space and fits, blank included, starting
        // from the end of the text.
        for (int32_t d = text.length() - 1; d >= 0 && take == 0; --d)
            if (IsBreakSpace(text.charAt(d)) && fits(d + 1)) take = d + 1;
        // With no such break, takes the longest prefix that fits without parting a surrogate pair,
        // even if the line already holds runs.
        for (int32_t c = text.length() - 1; c > 0 && take == 0; --c)
            if (!(U16_IS_LEAD(text.charAt(c - 1)) && U16_IS_TRAIL(text.charAt(c))) && fits(c)) take = c;
        if (take == 0) take = WholeCharEnd(text, 0) + 1;
    }
    gs.GetTextRuns(uwstring(text, 0, take), runs);
    for (const TFontRun& run : runs) {
        // Each font run leaves a box with its measures and font. The box's text is the fixed one
        // from the constructor, not the text measured here.
        auto* placeholder = new TPRTDelayedText(this, Document(), attributes);
        placeholder->left = width;
        placeholder->width = run.width;
        placeholder->height = run.lineHeight;
        placeholder->baselineOffset = run.ascent;
        placeholder->font = run.font;
        width += run.width;
    }
    return uwstring(text, take);
}

int32_t TPRTLineArea::GetLineText(uwstring& out) {
    out = GetText();
    return out.length();
}

uwstring TPRTLineArea::GetText() {
    uwstring out;
    for (TPRTArea* run : Children()) out.append(run->GetText());
    return out;
}

// Closes up the runs after one was released or widened; their left edges and the line's width
// would be stale otherwise.
void TPRTLineArea::Relayout() {
    int32_t x = 0;
    for (TPRTArea* run : Children()) {
        run->left = x;
        x += run->width;
    }
    width = x;
}

void TPRTLineArea::ComputeHeight() {
    TPRTArea* p = Parent();
    // The offset found below is added to left, so it starts again from the parent's edge each
    // time; a second call does not shift the line twice.
    left = p ? p->left : 0;
    lineCount = 1;
    // Neither walk below changes the list: the slots are read in place.
    int32_t x = 0;
    for (TPRTArea* run : FChildren) {
        if (!run) continue;
        run->left = x;
        x += run->width;
        // Height and baseline only grow: a value already set on the line acts as a minimum, and
        // runs that have left do not lower it.
        height = std::max(height, run->height);
        baselineOffset = std::max(baselineOffset, run->baselineOffset);
        if (run->kind == kAreaText) {
            auto* t = static_cast<TPRTText*>(run);
            if (t->attributes.flags & (kFontUnderline | kFontStrikeout)) t->underlineLength = t->width;
        }
    }
    width = x;
    // Trailing spaces of the last decorated runs are not underlined.
    for (size_t i = FChildren.size(); i-- > 0;) {
        if (!FChildren[i]) continue;
        if (FChildren[i]->kind != kAreaText) break;
        auto* t = static_cast<TPRTText*>(FChildren[i]);
        if (!(t->attributes.flags & (kFontUnderline | kFontStrikeout))) break;
        // A run 1000 wide that ends in 250 of blanks is decorated for 750. The walk stops at the
        // first run with a length left, as blanks before it are inside the line.
        if (t->trailingSpaceWidth < t->width) t->underlineLength = t->width - t->trailingSpaceWidth;
        if (t->underlineLength > 0) break;
    }
    // Without a parent there is nothing to align to: the line keeps its measures and stays at 0.
    if (!p) return;
    const bool rtl = direction != 0;
    const int32_t startIndent = firstLine ? p->firstLineIndent : p->leftIndent;
    const int32_t lg = rtl ? p->leftIndent : startIndent;
    // In a right-to-left paragraph the first line is indented from the right, so its indent takes
    // the place of the right one and the left indent stays as it is.
    const int32_t rg = rtl ? (firstLine ? p->firstLineIndent : p->rightIndent) : p->rightIndent;
    const int32_t lm = p->margins.left, rm = p->margins.right, wp = p->width;
    int32_t align = alignment;
    // The alignment becomes 0 left, 1 right, 2 centred or 3 justified. 4 and 5 follow the reading
    // direction, and 6 is the opposite side.
    if (align == 4 || align == 5) align = rtl ? 1 : 0;
    else if (align == 6) align = rtl ? 0 : 1;
    int32_t offset = 0;
    if (align == 1) {
        TPRTArea* front = nullptr;
        for (TPRTArea* run : FChildren)
            if (run) {
                front = run;
                break;
            }
        if (LayoutVersion() >= 6 && rtl && front && front->kind == kAreaSpace) {
            // The blank has to go before the offset is worked out, because Relayout makes the line
            // narrower and the offset depends on its width.
            front->Release();
            Relayout();
        }
        rightFillGap = rg;
        leftFillGap = wp - rm - width - rg - lm;
        // In a parent 10000 wide with margins of 500 and no indents, a line of 3000 starts at
        // 6500, leaving a gap of 6000 for a leader on its left.
        offset = wp - rm - width - rg;
    } else if (align == 2) {
        // What is left between the indents is shared equally, so the line is centred in the
        // indented room and not in the parent's whole width.
        const int32_t half = (wp - rm - width - lm - lg - rg) / 2;
        rightFillGap = rg + half;
        leftFillGap = lg + half;
        offset = lm + lg + half;
    } else if (align == 3) {
        leftFillGap = lg;
        rightFillGap = rg;
        offset = lm + lg;
        int32_t slack = wp - rm - width - lm - lg - rg;
        std::vector<TPRTArea*> live = Children();
        if (!live.empty()) {
            // The blank at the line's end would leave a ragged edge. It is removed and its width
            // shared among the other spaces; in a right-to-left line that end is the front run.
            TPRTArea* edge = rtl ? live.front() : live.back();
            if (edge->kind == kAreaSpace) {
                slack += edge->width;
                edge->Release();
                live = Children();
            }
        }
        std::vector<TPRTArea*> spaces;
        for (TPRTArea* run : live)
            if (run->kind == kAreaSpace) spaces.push_back(run);
        const int32_t k = static_cast<int32_t>(spaces.size());
        if (k > 0 && slack > 0) {
            // The remainder goes to the first spaces, one unit each: a slack of 1000 over 3 spaces
            // adds 334, 333 and 333, so the line ends exactly at the edge. A line that is already
            // too wide is not squeezed.
            for (int32_t i = 0; i < k; ++i) spaces[static_cast<size_t>(i)]->width += slack / k + (i < slack % k ? 1 : 0);
        }
        // Widening the spaces moved the runs behind them, so their positions are set again.
        Relayout();
    } else {
        leftFillGap = lg;
        rightFillGap = SaturateInt32(int64_t{wp} - rm - width - lm - lg);
        offset = lm + lg;
    }
    left += offset;
}

int32_t TPRTLineArea::GetContentHeight() {
    int32_t h = height;
    for (TPRTArea* run : Children()) h = std::max(h, run->height);
    return h;
}

void TPRTLineArea::Render(TPRTRenderer* renderer) {
    TLayoutContext* document = Document();
    const int32_t y0 = document ? document->GetVerticalPosition() : 0;
    // Runs may go (a delayed text hands its page text over), so walk a copy.
    for (TPRTArea* run : Children()) {
        // Each run gets the same page baseline, so runs of different sizes stand on one line. This
        // is the top that the runs' own Render methods read.
        run->top = SaturateInt32(int64_t{y0} + top + baselineOffset);
        run->Render(renderer);
    }
    const TPRTArea* p = Parent();
    const int32_t leader = p ? p->backgroundFill.horizontalFill : 0;
    if (renderer && leader >= 3 && leader <= 7) {
        const int32_t baseline = y0 + top + baselineOffset;
        // The leaders fill the room that alignment left on each side: one ends where the text
        // begins, the other starts where it ends. A gap of zero or less draws nothing.
        if (leftFillGap > 0) renderer->DrawLeader(left - leftFillGap, baseline, leftFillGap, height, leader, 0);
        if (rightFillGap > 0) renderer->DrawLeader(left + width, baseline, rightFillGap, height, leader, 1);
    }
    // Puts back the position that the line started from, whatever the runs did to it, since a line
    // is placed by its own top relative to that position.
    if (document) document->SetVerticalPosition(y0);
}

void TPRTLineArea::RenderDebugFrame(TPRTRenderer* renderer) {
    if (!renderer || !renderer->GetDriver()) return;
    TPRTOutputDriver* driver = renderer->GetDriver();
    const int32_t y = (Document() ? Document()->GetVerticalPosition() : 0) + top;
    driver->SetViewOnly(1);
    driver->SetLineColorRGB(128, 128, 128);
    // A line's top is its upper edge, not its baseline as in a run, so no height is taken off
    // here.
    renderer->DrawRect(left, y, width, height, 25);
    driver->SetLineColorGray(0);
    driver->SetViewOnly(0);
}

// Moves the content behind a unit offset to a new line right after this one and returns that line,
// or null when no line results. baseIndex is the index in advances of this line's first unit.
TPRTArea* TPRTLineArea::SplitAtOffset(int32_t offset, const std::vector<int32_t>& advances, int32_t baseIndex) {
    const std::vector<TPRTArea*> runs = Children();
    const bool oldRule = !Document() || LayoutVersion() < 4;
    size_t cutAfter = runs.size();  // index of the last run that stays; runs.size() = none yet
    bool found = false;
    int32_t position = 0;
    for (size_t i = 0; i < runs.size() && !found; ++i) {
        const int32_t length = runs[i]->GetText().length();
        // Before version 4, an offset on a run's first unit keeps that whole run on this line.
        // From version 4 on, the run itself is asked where to cut.
        if (offset == position && oldRule) {
            cutAfter = i;
            found = true;
        } else if (offset >= position && offset < position + length) {
            TPRTArea* part = runs[i]->SplitAtOffset(offset - position, advances, baseIndex + position);
            // The run answers with itself when nothing of it can stay. If it is the first, the
            // whole content moves and this line is left empty with its width taken down; otherwise
            // the cut falls before it.
            if (part == runs[i]) {
                if (i == 0) {
                    cutAfter = runs.size();  // everything moves
                    found = true;
                    // the whole line moves: nothing stays
                    auto* rest = new TPRTLineArea(Parent(), Document(), false);
                    if (Parent()) Parent()->InsertChildAfter(rest, this);
                    for (TPRTArea* run : runs) {
                        width -= run->width;
                        run->MoveTo(rest);
                        rest->width += run->width;
                    }
                    return rest;
                }
                cutAfter = i - 1;
            } else {
                // The cut-off part has no parent yet. Inserted behind its first half, it is then
                // moved by the common loop below. A null part means the run stays whole.
                if (part) InsertChildAfter(part, runs[i]);
                cutAfter = i;
            }
            found = true;
        }
        position += length;
    }
    if (!found) return nullptr;
    // The list is read again because a part may have been inserted since runs was copied; the old
    // copy would miss it.
    const std::vector<TPRTArea*> now = Children();
    auto it = std::find(now.begin(), now.end(), runs[cutAfter]);
    if (it == now.end() || it + 1 == now.end()) return nullptr;
    auto* rest = new TPRTLineArea(Parent(), Document(), false);
    if (Parent()) Parent()->InsertChildAfter(rest, this);
    for (auto moved = it + 1; moved != now.end(); ++moved) {
        TPRTArea* run = *moved;
        // The width is taken off before a leading space is dropped, so this line does not keep the
        // width of a space that no longer exists.
        width -= run->width;
        if (rest->ChildCount() == 0 && run->kind == kAreaSpace) {
            run->Release();  // a space never starts the new line
            continue;
        }
        run->MoveTo(rest);
        rest->width += run->width;
    }
    // Only spaces followed the cut and all were dropped. The new line is given up and null
    // returned, though this line has lost those spaces.
    if (rest->ChildCount() == 0) {
        rest->Release();
        return nullptr;
    }
    return rest;
}

// A line makes no object of its own: it adds its text to the parent's, so a paragraph laid out
// again at another width can break in other places.
TPRTFOObj* TPRTLineArea::ToFormattingObject(TPRTFOObj* parent) {
    if (!parent) return nullptr;
    for (TPRTArea* run : Children())
        if (run->kind == kAreaText || run->kind == kAreaSpace) parent->SetTextFrom(run);
    // The end of a wrapped line becomes a blank, so that its last word does not run into the next
    // line's first; a hard break stays a line feed.
    parent->AddText(hardBreak ? uwstring(u"\n") : uwstring(u" "));
    return nullptr;
}

}  // namespace qvt
