// Text on a PDF page: font selection, plain strings and shaped glyph runs.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "api/numbers.h"
#include "fonts/fontinfo.h"
#include "fonts/fontresources.h"
#include "output/pdfdocument.h"
#include "output/pdfpage.h"

namespace qvt {

namespace {

// The first text of a text object is placed from the identity matrix, so that an upright
// one needs only "x y Td"; later ones set the whole matrix.
void AppendMatrix(std::string& out, int32_t angle, int32_t x, int32_t y, bool first) {
    if (angle == 0 && first) {
        AppendShortFixed(out, x, 3);
        out += ' ';
        AppendShortFixed(out, y, 3);
        out += " Td ";
        return;
    }
    if (angle != 0) {
        const std::string m = RotationMatrixStr(angle);
        size_t start = 0;
        for (size_t end; (end = m.find(' ', start)) != std::string::npos; start = end + 1) {
            out += ShortNumberText(std::string_view(m).substr(start, end - start));
            out += ' ';
        }
    } else {
        out += "1 0 0 1 ";
    }
    AppendShortFixed(out, x, 3);
    out += ' ';
    AppendShortFixed(out, y, 3);
    out += " Tm ";
}

// Distances below this (in thousandths of the font size) are rounding, not kerning.
constexpr double kKernThreshold = 0.5;

// A PDF text string of UTF-16 with its byte-order mark, in hex.
std::string ActualTextString(const std::u32string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "<FEFF";
    auto unit = [&](uint32_t u) {
        for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(u >> shift) & 0xF];
    };
    for (char32_t c : text) {
        if (c > 0xFFFF) {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            unit(c);
        }
    }
    return out + ">";
}

}  // namespace

void TPDFPage::ApplyFont() {
    TPRT_BaseFont* font = state.currentFont;
    if ((fontChanged || fontSelectionChanged) && font) {
        // The operator is made again only for another font, resource or size: a resource
        // keeps its name for the document's life.
        TDRV_Font* resource = font->FindResource(document);
        if (font != fontOperatorFont || resource != fontOperatorResource || state.fontSize != fontOperatorSize ||
            fontOperator.empty()) {
            std::string name;
            if (auto* pdfFont = dynamic_cast<TPDFFont*>(resource)) name = pdfFont->ResourceName();
            if (name.empty()) name = font->GetFontName();
            // Written as the /Font dictionary files it: escaped like every other name.
            fontOperator = EscapePDFName(name) + " " + ShortNumberText(DoubleToStr(state.fontSize)) + " Tf\n";
            fontOperatorFont = font;
            fontOperatorResource = resource;
            fontOperatorSize = state.fontSize;
        }
        if (fontOperator != emittedFont) {
            AppendData(fontOperator);
            emittedFont = fontOperator;
        }
    }
    fontChanged = fontSelectionChanged = 0;
}

void TPDFPage::ShowText(int32_t x, int32_t y, int32_t angle, const uwstring& text) {
    TPRT_BaseFont* font = state.currentFont;
    // No font or nothing to show: no text object, never a "Tj" without its operand.
    if (!font || text.isEmpty() || !IsDrawableFontSize(state.fontSize)) return;
    const std::string operand = font->EncodeTextForFont(document, text);
    if (operand.empty()) return;
    BeginText();
    ApplyFont();
    ApplyTextColor();
    std::string& out = StartOperators();
    AppendMatrix(out, angle, x, RelY(y), !textPlaced);
    out += operand;
    out += " Tj\n";
    AppendData(out);
    textPlaced = 1;
}

void TPDFPage::ShowGlyphRun(int32_t x, int32_t y, int32_t angle, const uwstring& allGlyphs, const uwstring& text,
                            const std::vector<int32_t>& allCharIndices, const TGlyphPositions& allPositions) {
    TPRT_BaseFont* font = state.currentFont;
    if (!font || !IsDrawableFontSize(state.fontSize)) return;
    // A zero-width format character (a direction mark, a joiner) takes no glyph of its own:
    // drawn, it would copy out as whatever its stand-in glyph is, a space inside a word.
    uwstring glyphs;
    std::vector<int32_t> charIndices;
    TGlyphPositions positions;
    const int32_t all = std::min<int32_t>(allGlyphs.length(), static_cast<int32_t>(allPositions.size()));
    for (int32_t i = 0; i < all; ++i) {
        const int32_t c = i < static_cast<int32_t>(allCharIndices.size()) ? allCharIndices[static_cast<size_t>(i)] : -1;
        if (c >= 0 && c < text.length() && IsLoneFormatCharacter(text, allCharIndices, i)) continue;
        glyphs.append(allGlyphs.charAt(i));
        if (i < static_cast<int32_t>(allCharIndices.size())) charIndices.push_back(c);
        positions.push_back(allPositions[static_cast<size_t>(i)]);
    }
    const int32_t n = std::min<int32_t>(glyphs.length(), static_cast<int32_t>(positions.size()));
    if (n <= 0) return;
    // Encoding the whole run first records every glyph with its advance in the resource.
    if (font->EncodeGlyphsForFont(document, allGlyphs, text, allCharIndices, 0, all).empty()) return;
    TDRV_Font* resource = font->FindResource(document);
    const double size = state.fontSize;
    auto advance = [&](int32_t i) -> double {  // points
        int32_t width = -1;
        if (resource)
            if (TGlyph* g = resource->glyphs.Get(glyphs.charAt(i), nullptr)) width = g->advance;
        if (width < 0) {
            const int32_t c = i < static_cast<int32_t>(charIndices.size()) ? charIndices[i] : -1;
            width = (c >= 0 && c < text.length()) ? font->GetUnicodeCharWidth(text.charAt(c)) : 0;
        }
        return width * size / 1000.0;
    };
    auto operand = [&](int32_t from, int32_t to) {
        return font->EncodeGlyphsForFont(document, glyphs, text, charIndices, from, to);
    };
    // What a reader copies from glyph i: a glyph's text is fixed once for the document, so a
    // glyph that is one of several of its cluster, or whose recorded text is not this
    // cluster's, carries its cluster's text as ActualText instead.
    const std::vector<std::u32string> actual = ClusterCopyTexts(glyphs, text, charIndices, allCharIndices, n, resource);

    std::string out;
    // A cluster whose glyphs stand on several baselines (a mark above a ligature) is written
    // in several pieces, one after the other; only its first piece copies as its text, the
    // others as nothing.
    int32_t lastSpoken = -1;
    int32_t start = 0;
    for (int32_t i = 1; i <= n; ++i) {
        if (i < n && positions[i].second == positions[start].second) continue;
        // One line per baseline; inside it a glyph away from where the previous advance
        // leaves it gets a TJ adjustment, so kerning and justification survive.
        const int32_t runX = x + RoundToInt32(positions[start].first * 1000.0);
        const int32_t runY = RelY(SaturateInt32(int64_t{y} - RoundToInt32(positions[start].second * 1000.0)));
        auto adjustBefore = [&](int32_t g) -> double {
            if (g <= start || size <= 0) return 0;
            const double expected = positions[g - 1].first + advance(g - 1);
            const double adjust = -(positions[g].first - expected) * 1000.0 / size;
            return std::fabs(adjust) < kKernThreshold ? 0 : adjust;
        };
        bool placed = false;
        // Pieces of the line: runs of plain glyphs, and each cluster that carries its text.
        for (int32_t a = start; a < i;) {
            int32_t b = a + 1;
            if (actual[static_cast<size_t>(a)].empty()) {
                while (b < i && actual[static_cast<size_t>(b)].empty()) ++b;
            } else {
                while (b < i && charIndices.size() > static_cast<size_t>(b) &&
                       charIndices[static_cast<size_t>(b)] == charIndices[static_cast<size_t>(a)])
                    ++b;
            }
            std::string parts;
            int32_t pieces = 0;
            bool adjusted = false;
            if (const double lead = adjustBefore(a); lead != 0) {
                parts += IntToStr(RoundToInt32(lead)) + " ";
                adjusted = true;
            }
            int32_t from = a;
            for (int32_t g = a + 1; g <= b; ++g) {
                const double adjust = g < b ? adjustBefore(g) : 0;
                if (g < b && adjust == 0) continue;
                const std::string piece = operand(from, g);
                if (!piece.empty()) {
                    parts += piece;
                    ++pieces;
                }
                if (g < b) {
                    parts += " " + IntToStr(RoundToInt32(adjust)) + " ";
                    adjusted = true;
                }
                from = g;
            }
            if (pieces > 0) {
                // Written into the text object below: only its first run starts from identity.
                if (!placed) AppendMatrix(out, angle, runX, runY, !textPlaced && out.empty());
                placed = true;
                const std::u32string& copy = actual[static_cast<size_t>(a)];
                if (!copy.empty()) {
                    const int32_t cluster = charIndices[static_cast<size_t>(a)];
                    const bool spoken = cluster == lastSpoken;
                    lastSpoken = cluster;
                    out += "/Span << /ActualText " + ActualTextString(spoken ? std::u32string() : copy) + " >> BDC ";
                }
                out += pieces == 1 && !adjusted ? parts + " Tj" : "[" + parts + "] TJ";
                out += copy.empty() ? "\n" : " EMC\n";
            }
            a = b;
        }
        start = i;
    }
    if (out.empty()) return;
    BeginText();
    ApplyFont();
    ApplyTextColor();
    AppendData(out);
    textPlaced = 1;
}

void TPDFDocument::SetFont(const uwstring& family, int32_t weight, bool italic, double size) {
    if (!currentPage) return;
    TPRT_BaseFont* font = FindFont(family, static_cast<int16_t>(weight), italic);
    if (!font) return;
    TPRT_GraphicsState& state = currentPage->state;
    if (font == state.requestedFont && size == state.fontSize) return;
    state.requestedFont = font;
    state.currentFont = font;
    state.weight = static_cast<int16_t>(weight);
    state.italic = italic ? 1 : 0;
    state.fontSize = size;
    state.fontName = family;
    currentPage->fontChanged = currentPage->fontSelectionChanged = 1;
}

void TPDFDocument::ShowGlyphRun(int32_t x, int32_t y, int32_t angle, const uwstring& glyphs, const uwstring& text,
                                const std::vector<int32_t>& charIndices, TGlyphPositions positions) {
    if (currentPage) currentPage->ShowGlyphRun(x, y, angle, glyphs, text, charIndices, positions);
}

}  // namespace qvt
