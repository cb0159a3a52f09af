/*
 * Turns a paragraph's text into shaped glyph runs, maps between characters and glyphs, and visual
 * runs for one line at a time. The constructor works in a fixed order: justify, level, font and
 * locale runs come first, BuildStyleRuns cuts the text wherever one of these or a text or script
 * run ends, Shape fills one info per style run, and BuildMaps derives the maps from the infos.
 * PreviousBreak and ComputeVisualRuns then rely on the finished lists. Infos hold glyphs in
 * display order but the maps number them logically, so right-to-left runs are mirrored when
 * crossing between the two.
 */
#include "fonts/paragraphlayout.h"

#include <algorithm>
#include <array>
#include <map>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include "fonts/fontbase.h"
#include "fonts/fontinfo.h"
#include "fonts/fontinstance.h"
#include "fonts/shapedtext.h"

namespace qvt {

// A code outside the list counts as simple, including the -1 that a style run info starts with.
bool IsComplexScript(int32_t script) {
    switch (script) {
        case 2: case 4: case 10: case 15: case 16: case 19: case 21: case 26: case 31: case 35: case 36: case 38:
            return true;
        default:
            return false;
    }
}

// Writes status only on failure, so the caller has to pass it in as 0. The text and the attributes
// are copied, but textRuns and scriptRuns are kept as references and must outlive the layout
// unchanged.
TParagraphLayout::TParagraphLayout(const uwstring& text, const std::vector<TTextRun>& textRuns,
                                   const std::vector<TScriptRun>& scriptRuns, const TParagraphAttributes& attributes,
                                   int32_t& status)
    : text_(text), charCount_(text.length()), textRuns_(textRuns), scriptRuns_(scriptRuns), attributes_(attributes) {
    BuildJustifyRuns();
    if (const int32_t err = BuildLevelRuns(); err != 0) {
        status = err;
        return;
    }
    BuildFontRuns();
    // A single locale run spans the whole text, so locales never cause a cut between style runs.
    // It stores a pointer, not a copy of the locale.
    localeRuns_.push_back({});
    localeRuns_.back().start = 0;
    localeRuns_.back().limit = charCount_;
    localeRuns_.back().locale = GetCurrentLocale() ? GetCurrentLocale() : &icu::Locale::getDefault();
    BuildStyleRuns();
    if (!Shape()) {
        status = kShapeNoMemory;
        return;
    }
    BuildMaps();
}

TParagraphLayout::~TParagraphLayout() {
    // The line object refers to data of the paragraph object, so it is closed first. Both go
    // before the members are destroyed, because ICU keeps pointing at the buffer of text_.
    if (lineBidi_) ubidi_close(lineBidi_);
    if (paraBidi_) ubidi_close(paraBidi_);
}

// Unless the paragraph is justified, one Whole run covers everything. Otherwise each space becomes
// a Blank run of its own and the text between spaces a Word run: "ab cd" gives Word [0,2), Blank
// [2,3), Word [3,5). Words are also cut where a text run ends.
void TParagraphLayout::BuildJustifyRuns() {
    auto add = [&](int32_t s, int32_t l, int32_t kind) {
        TJustifyRun run;
        run.start = s;
        run.limit = l;
        run.kind = kind;
        justifyRuns_.push_back(run);
    };
    if (attributes_.alignment != TParagraphAttributes::Justified) {
        add(0, charCount_, TJustifyRun::Whole);
        return;
    }
    for (const TTextRun& tr : textRuns_) {
        int32_t cut = tr.start;
        for (int32_t i = tr.start; i < tr.limit && i < charCount_; ++i) {
            if (text_.charAt(i) != u' ') continue;
            // With two spaces in a row cut already equals i at the second one, so no empty Word
            // run is added.
            if (i > cut) add(cut, i, TJustifyRun::Word);
            add(i, i + 1, TJustifyRun::Blank);
            cut = i + 1;
        }
        if (tr.limit > cut) add(cut, tr.limit, TJustifyRun::Word);
    }
    // Text behind the last text run, or the whole text when there are no runs, still gets a Word
    // run, so the list reaches charCount_.
    if (justifyRuns_.empty() || justifyRuns_.back().limit < charCount_) add(justifyRuns_.empty() ? 0 : justifyRuns_.back().limit, charCount_, TJustifyRun::Word);
}

// Splits the text into stretches of equal bidi level. The level in the attributes is the paragraph
// level; ICU derives the levels of the characters from it and the text.
int32_t TParagraphLayout::BuildLevelRuns() {
    UErrorCode err = U_ZERO_ERROR;
    paraBidi_ = ubidi_openSized(charCount_, 0, &err);
    if (U_FAILURE(err)) return err;
    // A level the bidi algorithm refuses (above 125, other than the two "default" values)
    // fails here; the caller then lays the text out without shaping.
    ubidi_setPara(paraBidi_, text_.getBuffer(), charCount_, attributes_.BidiLevel(), nullptr, &err);
    if (U_FAILURE(err)) return err;
    for (int32_t pos = 0; pos < charCount_;) {
        int32_t limit = pos;
        UBiDiLevel level = 0;
        ubidi_getLogicalRun(paraBidi_, pos, &limit, &level);
        // Guarantees progress: a limit that doesn't move past pos would otherwise repeat this loop
        // forever.
        if (limit <= pos) limit = charCount_;
        TLevelRun run;
        run.start = pos;
        run.limit = limit;
        run.level = level;
        levelRuns_.push_back(run);
        pos = limit;
    }
    return 0;
}

// Gives every stretch of a text run the font that can show it. If the second of five characters is
// missing from the main font but present in a fallback, the runs are [0,1) main, [1,2) fallback
// and [2,5) main. Runs never cross a text run, since family and size may change there.
void TParagraphLayout::BuildFontRuns() {
    // HasGlyph answers for Latin-1 remembered per font: most text asks for these again and
    // again.
    std::vector<std::pair<TPRT_BaseFont*, std::array<int8_t, 256>>> known;  // a few fonts at most
    auto hasGlyph = [&](TPRT_BaseFont* f, UChar32 c) {
        if (c >= 256) return f->HasGlyph(c);
        auto it = std::find_if(known.begin(), known.end(), [f](const auto& k) { return k.first == f; });
        if (it == known.end()) {
            known.emplace_back(f, std::array<int8_t, 256>{});
            it = known.end() - 1;
            // -1 means not asked yet, 0 no glyph, 1 glyph present.
            it->second.fill(-1);
        }
        int8_t& k = it->second[static_cast<size_t>(c)];
        if (k < 0) k = f->HasGlyph(c) ? 1 : 0;
        return k == 1;
    };
    // One instance per pair of font and size, so equal stretches share the same pointer and
    // GetFontInstance is called once for each pair.
    std::map<std::pair<TPRT_BaseFont*, float>, TPRTFontInstance*> instances;
    auto instanceOf = [&](TPRT_BaseFont* f, float size) {
        auto [it, fresh] = instances.try_emplace({f, size}, nullptr);
        if (fresh) it->second = GetFontInstance(size, f);
        return it->second;
    };
    for (const TTextRun& tr : textRuns_) {
        const TFontAttributes& a = tr.attributes;
        TPRT_BaseFont* font = FindFont(a.family, a.weight, a.italic != 0);
        const auto size = static_cast<float>(a.size);
        TPRT_BaseFont* current = nullptr;
        int32_t stretch = tr.start;
        // Closes the stretch up to end with the font in current, so it has to be called before
        // current changes. An empty stretch adds nothing.
        auto flush = [&](int32_t end) {
            if (end <= stretch) return;
            TParagraphFontRun run;
            run.start = stretch;
            run.limit = end;
            run.instance = instanceOf(current, size);
            fontRuns_.push_back(run);
            stretch = end;
        };
        // Chosen per code point: a surrogate pair is one character and never splits.
        for (int32_t i = tr.start; i < tr.limit && i < charCount_;) {
            const UChar32 c = text_.char32At(i);
            const int32_t next = i + U16_LENGTH(c);
            // The main font stays chosen when no fallback has the character either; fallbacks are
            // tried in their list order and the first match wins.
            TPRT_BaseFont* chosen = font;
            if (font && !hasGlyph(font, c)) {
                for (TPRT_BaseFont* fallback : font->fallbackFonts)
                    if (fallback && hasGlyph(fallback, c)) {
                        chosen = fallback;
                        break;
                    }
            }
            // The first character sets the font without a flush, as there is no earlier stretch to
            // close.
            if (i == tr.start) current = chosen;
            if (chosen != current) {
                flush(i);
                current = chosen;
            }
            i = next;
        }
        // A surrogate pair may carry i beyond the limit, so the end comes from the text run and
        // not from i.
        flush(std::min(tr.limit, charCount_));
    }
}

// Merges six sorted run lists by always cutting at the nearest limit. With text runs [0,4) and
// [4,10), font runs [0,6) and [6,10) and the other lists whole, the style runs are [0,4), [4,6)
// and [6,10). An exhausted list answers charCount_ and so causes no further cuts.
void TParagraphLayout::BuildStyleRuns() {
    size_t idx[6] = {0, 0, 0, 0, 0, 0};
    auto limitOf = [&](int k) -> int32_t {
        switch (k) {
            case 0: return idx[0] < levelRuns_.size() ? levelRuns_[idx[0]].limit : charCount_;
            case 1: return idx[1] < textRuns_.size() ? textRuns_[idx[1]].limit : charCount_;
            case 2: return idx[2] < scriptRuns_.size() ? scriptRuns_[idx[2]].limit : charCount_;
            case 3: return idx[3] < fontRuns_.size() ? fontRuns_[idx[3]].limit : charCount_;
            case 4: return idx[4] < localeRuns_.size() ? localeRuns_[idx[4]].limit : charCount_;
            default: return idx[5] < justifyRuns_.size() ? justifyRuns_[idx[5]].limit : charCount_;
        }
    };
    int32_t start = 0;
    while (idx[0] < levelRuns_.size() && start < charCount_) {
        int32_t limit = charCount_;
        for (int k = 0; k < 6; ++k) limit = std::min(limit, limitOf(k));
        if (limit <= start) {
            // A list whose current run ends before here (an empty run): step past it.
            for (int k = 0; k < 6; ++k)
                if (limitOf(k) <= start) ++idx[k];
            continue;
        }
        TStyleRun run;
        run.start = start;
        run.limit = limit;
        // The run stores indices into the lists, not values. An index can equal the list's size
        // once that list has run out, which is why Shape checks each one before use.
        run.level = static_cast<int32_t>(idx[0]);
        run.text = static_cast<int32_t>(idx[1]);
        run.script = static_cast<int32_t>(idx[2]);
        run.font = static_cast<int32_t>(idx[3]);
        run.locale = static_cast<int32_t>(idx[4]);
        run.justify = static_cast<int32_t>(idx[5]);
        styleRuns_.push_back(run);
        // Several lists may end at the same place, and all of them must advance together or the
        // next round would find an empty run.
        for (int k = 0; k < 6; ++k)
            if (limitOf(k) == limit) ++idx[k];
        start = limit;
    }
}

// Fills infos_ in step with styleRuns_, so one index serves both. Each run is shaped with the
// whole text at hand, and glyphBase numbers its glyphs on from those of the runs before it. False
// means a run could not be shaped, and the remaining infos stay empty.
bool TParagraphLayout::Shape() {
    infos_.resize(styleRuns_.size());
    int32_t base = 0;
    for (size_t r = 0; r < styleRuns_.size(); ++r) {
        const TStyleRun& run = styleRuns_[r];
        TStyleRunInfo& info = infos_[r];
        auto at = [](const auto& list, int32_t i) { return static_cast<size_t>(i) < list.size() ? &list[i] : nullptr; };
        if (auto* f = at(fontRuns_, run.font)) info.fontInstance = f->instance;
        if (auto* s = at(scriptRuns_, run.script)) info.script = s->script;
        if (auto* l = at(localeRuns_, run.locale)) info.locale = l->locale;
        if (auto* v = at(levelRuns_, run.level)) info.level = v->level;
        if (auto* t = at(textRuns_, run.text)) info.attributes = t->attributes;
        // The style runs adjoin, so base, the limit of the previous run, is also this run's start.
        info.runBase = base;
        info.runLimit = run.limit;
        info.glyphBase = glyphCount_;
        if (info.fontInstance) {
            if (!ShapeRun(text_, base, run.limit - base, *info.fontInstance, (info.level & 1) != 0,
                          ShapingScript(info.script), info.glyphs, info.positions, info.clusters))
                return false;
        } else {
            // No font at all: one empty glyph per character keeps every map whole.
            for (int32_t c = base; c < run.limit; ++c) {
                info.glyphs.push_back(0);
                info.clusters.push_back(c);
            }
            // Shaped right-to-left runs list their clusters in display order, and BuildMaps
            // mirrors by level, so the substitute must be reversed as well.
            if (info.level & 1) std::reverse(info.clusters.begin(), info.clusters.end());
            // An x and y pair for each glyph plus one closing pair for the end of the run.
            info.positions.assign(2 * info.glyphs.size() + 2, 0.0f);
        }
        info.glyphCount = static_cast<int32_t>(info.glyphs.size());
        glyphCount_ += info.glyphCount;
        base = run.limit;
    }
    return true;
}

// Builds the logical maps over all runs. The extra last entry in the glyph and character maps lets
// callers look up the position just past the end.
void TParagraphLayout::BuildMaps() {
    const auto G = static_cast<size_t>(glyphCount_);
    const auto N = static_cast<size_t>(charCount_);
    advances_.assign(G, 0.0f);
    glyphToChar_.assign(G + 1, 0);
    charToFirstGlyph_.assign(N + 1, -1);
    charToLastGlyph_.assign(N + 1, -1);
    for (const TStyleRunInfo& info : infos_) {
        const int32_t n = info.glyphCount;
        for (int32_t k = 0; k < n; ++k) {
            // Logical order: a right-to-left run was shaped in display order.
            const int32_t src = (info.level & 1) ? n - 1 - k : k;
            const auto g = static_cast<size_t>(info.glyphBase + k);
            advances_[g] = info.positions[2 * static_cast<size_t>(src) + 2] - info.positions[2 * static_cast<size_t>(src)];
            glyphToChar_[g] = info.clusters[static_cast<size_t>(src)];
        }
    }
    glyphToChar_[G] = charCount_;
    // Going backwards leaves the lowest glyph of a character in place, and the forward loop below
    // leaves the highest. A character made of glyphs 4 and 5 ends with first 4 and last 5.
    for (size_t g = G; g-- > 0;) charToFirstGlyph_[static_cast<size_t>(glyphToChar_[g])] = static_cast<int32_t>(g);
    for (size_t g = 0; g < G; ++g) charToLastGlyph_[static_cast<size_t>(glyphToChar_[g])] = static_cast<int32_t>(g);
    // Characters inside a cluster have no glyph of their own: they share their cluster's.
    for (const TStyleRunInfo& info : infos_) {
        int32_t first = -1, last = -1;
        for (int32_t c = info.runBase; c < info.runLimit; ++c) {
            if (charToFirstGlyph_[static_cast<size_t>(c)] >= 0) {
                first = charToFirstGlyph_[static_cast<size_t>(c)];
                last = charToLastGlyph_[static_cast<size_t>(c)];
            } else if (first >= 0) {
                charToFirstGlyph_[static_cast<size_t>(c)] = first;
                charToLastGlyph_[static_cast<size_t>(c)] = last;
            }
        }
        // A run whose first characters have no glyph (nothing shaped) borrow the next ones.
        for (int32_t c = info.runLimit; c-- > info.runBase;) {
            if (charToFirstGlyph_[static_cast<size_t>(c)] >= 0) {
                first = charToFirstGlyph_[static_cast<size_t>(c)];
                last = charToLastGlyph_[static_cast<size_t>(c)];
            } else {
                // A run without any glyphs gets the empty range glyphBase to glyphBase - 1, which
                // AppendRun recognises because right is then below left.
                charToFirstGlyph_[static_cast<size_t>(c)] = first >= 0 ? first : info.glyphBase;
                charToLastGlyph_[static_cast<size_t>(c)] = last >= 0 ? last : info.glyphBase - 1;
            }
        }
    }
    charToFirstGlyph_[N] = glyphCount_;
    charToLastGlyph_[N] = glyphCount_;
}

// Blanks at index are skipped first so that they stay at the end of the line instead of opening
// the next. For "ab cd" with boundaries 0, 3 and 5, index 2 gives 3 and index 4 gives 3 as well.
// The result can lie at or before the start of the caller's line, which the caller has to handle.
int32_t TParagraphLayout::PreviousBreak(int32_t index) {
    while (index < charCount_) {
        const UChar32 c = text_.char32At(index);
        if (!u_isWhitespace(c) && !u_iscntrl(c)) break;
        index += U16_LENGTH(c);
    }
    if (index >= charCount_) return charCount_;
    if (breaks_.empty()) {
        // All boundaries at once, walking forward: asking the iterator backwards for every
        // line costs far more on long paragraphs.
        UErrorCode err = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> breaker(icu::BreakIterator::createLineInstance(icu::Locale("th"), err));
        // Without an iterator the position itself serves as the break, and breaks_ stays empty, so
        // the next call tries again.
        if (U_FAILURE(err) || !breaker) return index;
        breaker->setText(text_);
        for (int32_t b = breaker->first(); b != icu::BreakIterator::DONE; b = breaker->next()) breaks_.push_back(b);
    }
    // The last boundary at or before index.
    auto it = std::upper_bound(breaks_.begin(), breaks_.end(), index);
    return it == breaks_.begin() ? 0 : *--it;
}

// Finds the first run whose limit lies beyond c, which works because the runs are ascending and
// adjoin. For runs [0,4) and [4,10), character 4 belongs to the second. Returns -1 outside the
// text.
int32_t TParagraphLayout::StyleRunOf(int32_t c) const {
    if (c < 0 || c >= charCount_) return -1;
    auto it = std::upper_bound(styleRuns_.begin(), styleRuns_.end(), c,
                               [](int32_t v, const TStyleRun& r) { return v < r.limit; });
    return it == styleRuns_.end() ? -1 : static_cast<int32_t>(it - styleRuns_.begin());
}

// The caller sets lineStart and lineEnd first. An invalid range or an ICU error gives a line with
// no or fewer runs, never a null pointer. The pen returns to zero here, so each line's positions
// start at its own left edge.
std::unique_ptr<TLayoutLine> TParagraphLayout::ComputeVisualRuns() {
    auto line = std::make_unique<TLayoutLine>();
    lastX_ = lastY_ = 0;
    if (lineStart >= lineEnd || lineStart < 0 || lineEnd > charCount_) return line;
    UErrorCode err = U_ZERO_ERROR;
    if (!lineBidi_) lineBidi_ = ubidi_open();
    ubidi_setLine(paraBidi_, lineStart, lineEnd, lineBidi_, &err);
    if (U_FAILURE(err)) return line;
    const int32_t count = ubidi_countRuns(lineBidi_, &err);
    for (int32_t i = 0; i < count && U_SUCCESS(err); ++i) {
        int32_t rs = 0, length = 0;
        const UBiDiDirection dir = ubidi_getVisualRun(lineBidi_, i, &rs, &length);
        // ICU counts from the start of the line, while the style runs count from the start of the
        // text.
        rs += lineStart;
        const int32_t re = rs + length - 1;
        const int32_t from = StyleRunOf(rs), to = StyleRunOf(re);
        if (from < 0 || to < 0) continue;
        // The first and last style runs may reach beyond the bidi run, so they are clipped to rs
        // and re, both inclusive.
        auto visit = [&](int32_t r) {
            const int32_t first = r == from ? rs : styleRuns_[static_cast<size_t>(r)].start;
            const int32_t last = r == to ? re : styleRuns_[static_cast<size_t>(r)].limit - 1;
            AppendRun(*line, r, first, last, rs, re);
        };
        // Inside a right-to-left stretch the later style run stands further left, so runs 2 to 4
        // are added as 4, 3, 2.
        if (dir == UBIDI_RTL)
            for (int32_t r = to; r >= from; --r) visit(r);
        else
            for (int32_t r = from; r <= to; ++r) visit(r);
    }
    return line;
}

// Adds the characters first to last of style run r, both inclusive, as one visual run. It must be
// called in display order, since each run starts at the pen position the previous one left in
// lastX_ and lastY_.
void TParagraphLayout::AppendRun(TLayoutLine& line, int32_t r, int32_t first, int32_t last, int32_t rs, int32_t re) {
    const TStyleRunInfo& info = infos_[static_cast<size_t>(r)];
    int32_t left = INT32_MAX, right = -1;
    for (int32_t c = first; c <= last; ++c) {
        left = std::min(left, charToFirstGlyph_[static_cast<size_t>(c)]);
        right = std::max(right, charToLastGlyph_[static_cast<size_t>(c)]);
    }
    auto visual = std::make_unique<TVisualRun>();
    visual->fontInstance = info.fontInstance;
    visual->rightToLeft = (info.level & 1) != 0;
    visual->attributes = info.attributes;
    // Copies: the runs outlive the layout and its text.
    visual->text = icu::UnicodeString(text_, first, last + 1 - first);
    visual->contextBefore = icu::UnicodeString(text_, rs, first - rs);
    visual->contextAfter = icu::UnicodeString(text_, last + 1, re - last);
    visual->firstChar = first;
    if (right >= left && left >= info.glyphBase) {
        // To the run's display order.
        const int32_t lastGlyph = info.glyphBase + info.glyphCount - 1;
        if (info.level & 1) {
            // Mirrors logical glyph numbers into the display order of the run. With glyphBase 10
            // and five glyphs, logical 11 to 12 become display 2 to 3; left has to be computed
            // from the old right, which is saved before being overwritten.
            const int32_t oldRight = right;
            right = lastGlyph - left;
            left = lastGlyph - oldRight;
        } else {
            left -= info.glyphBase;
            right -= info.glyphBase;
        }
        const int32_t n = right - left + 1;
        // Shifts the slice so that its first glyph lands on the pen, even when the slice starts in
        // the middle of the shaped run.
        const float dx = lastX_ - info.positions[2 * static_cast<size_t>(left)];
        const float dy = lastY_;
        visual->glyphCount = n;
        visual->glyphs.reserve(static_cast<size_t>(n));
        visual->charIndices.reserve(static_cast<size_t>(n));
        visual->positions.reserve(2 * static_cast<size_t>(n) + 2);
        for (int32_t k = 0; k < n; ++k) {
            visual->glyphs.push_back(info.glyphs[static_cast<size_t>(left + k)]);
            // Back from display order to the logical number, because glyphToChar_ is indexed that
            // way.
            const int32_t g = (info.level & 1) ? info.glyphBase + info.glyphCount - 1 - (left + k)
                                               : info.glyphBase + left + k;
            visual->charIndices.push_back(glyphToChar_[static_cast<size_t>(g)] - first);
        }
        for (int32_t k = 0; k <= n; ++k) {
            visual->positions.push_back(info.positions[2 * static_cast<size_t>(left + k)] + dx);
            visual->positions.push_back(info.positions[2 * static_cast<size_t>(left + k) + 1] + dy);
        }
        lastX_ = visual->positions[visual->positions.size() - 2];
        lastY_ = visual->positions.back();
    } else {
        // A run without glyphs still carries the closing pair, so positions keeps its 2n + 2
        // entries and the pen stays put.
        visual->positions = {lastX_, lastY_};
    }
    line.runs.push_back(std::move(visual));
}

// Computed on first request and then kept; while the ascent is still 0 the next call computes
// again.
void TParagraphLayout::ComputeMetrics() {
    if (ascent_ > 0 || charCount_ == 0) return;
    int32_t maxDescentLeading = 0;
    for (const TParagraphFontRun& run : fontRuns_) {
        if (!run.instance) continue;
        ascent_ = std::max(ascent_, run.instance->getAscent());
        descent_ = std::max(descent_, run.instance->getDescent());
        maxDescentLeading = std::max(maxDescentLeading, run.instance->getDescent() + run.instance->getLeading());
    }
    // Leading is what the deepest descent plus leading adds to the largest descent. Descents 3 and
    // 5 with leadings 4 and 1 give sums 7 and 6, so the leading is 7 - 5 = 2.
    leading_ = maxDescentLeading - descent_;
}

int32_t TParagraphLayout::GetAscent() {
    ComputeMetrics();
    return ascent_;
}

int32_t TParagraphLayout::GetDescent() {
    ComputeMetrics();
    return descent_;
}

int32_t TParagraphLayout::GetLeading() {
    ComputeMetrics();
    return leading_;
}

}  // namespace qvt
