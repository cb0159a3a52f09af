// A font with fixed metrics for tests of code that measures or records fonts: every
// character is `charWidth` thousandths of an em wide unless `widths` says otherwise.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "fonts/fontbase.h"

namespace qvt::testing {

class TFakeFont : public TPRT_BaseFont {
public:
    explicit TFakeFont(int32_t charWidth = 500, std::string encoding = "Cp1252")
        : charWidth(charWidth), encoding(std::move(encoding)) {
        fontKind = 0;
        familyName = "Fake";
    }

    // An entry in widths wins over charWidth, even an entry of 0.
    int32_t WidthOf(char16_t u) const {
        auto it = widths.find(u);
        return it == widths.end() ? charWidth : it->second;
    }

    // Only the code point counts, cut to 16 bits: U+1F600 is looked up as 0xF600. CanEncode cuts
    // it the same way.
    int32_t GetCharWidth(int32_t, UChar32 unicode, const std::string&) override {
        return WidthOf(static_cast<char16_t>(unicode));
    }
    void WritePSResource(IPSFontDocument*, TPSFont*) override {}
    void WritePDFFont(IPDFFontDocument*, TPDFFont*) override {}
    // Line height is 1000 and ascent 800 thousandths of the size; other kinds give 0. Adding half
    // with the value's own sign before truncating rounds halves away from zero. Size 10.5 gives
    // 10500 and 8400.
    int32_t GetMetric(int32_t kind, double size) override {
        const double v = (kind == kMetricLineHeight ? 1000 : kind == kMetricAscent ? 800 : 0) * size;
        return static_cast<int32_t>(std::trunc(v + (v < 0 ? -0.5 : 0.5)));
    }
    int32_t GetWeight() override { return 400; }
    bool IsItalic() override { return false; }
    void GetEncodingName(std::string& result) override { result = encoding; }
    // Only the key matters: a character entered in missing with the value false is still missing.
    bool CanEncode(UChar32 unicode) override { return !missing.count(static_cast<char16_t>(unicode)); }
    int32_t GetTextWidth(const uwstring& text, int32_t& stop, int32_t& count) override {
        std::vector<int32_t> ignored;
        return GetCharWidths(text, stop, count, ignored);
    }
    // Adds up the whole text, missing characters included, whereas GetCharWidths stops at the
    // first one.
    int32_t GetStringWidth(const uwstring& text) override {
        int32_t sum = 0;
        for (int32_t i = 0; i < text.length(); ++i) sum += WidthOf(text.charAt(i));
        return sum;
    }
    // stop is the index of the first character that cannot be encoded, or -1 when all can. Widths
    // are appended to out without clearing it. With b missing, "abc" at the default width gives
    // stop 1, count 1 and sum 500.
    int32_t GetCharWidths(const uwstring& text, int32_t& stop, int32_t& count, std::vector<int32_t>& out) override {
        stop = -1;
        count = 0;
        int32_t sum = 0;
        for (int32_t i = 0; i < text.length(); ++i) {
            if (!CanEncode(text.charAt(i))) {
                stop = i;
                break;
            }
            out.push_back(WidthOf(text.charAt(i)));
            sum += out.back();
            ++count;
        }
        return sum;
    }
    // Puts the whole text in one run, even where characters are missing. Width is thousandths of
    // an em times size: "ab" at size 12 gives 1000 * 12 = 12000.
    int32_t BuildFontRuns(double size, const uwstring& text, std::vector<TFontRun>& runs) override {
        TFontRun run;
        run.text = text;
        const double w = GetStringWidth(text) * size;
        run.width = static_cast<int32_t>(std::trunc(w + (w < 0 ? -0.5 : 0.5)));
        run.lineHeight = GetMetric(kMetricLineHeight, size);
        run.ascent = GetMetric(kMetricAscent, size);
        run.font = this;
        run.size = size;
        runs.push_back(run);
        return run.width;
    }
    // Makes no split: it appends one width for each UTF-16 unit.
    void SplitByFontCoverage(const uwstring& text, std::vector<int32_t>& out) override {
        for (int32_t i = 0; i < text.length(); ++i) out.push_back(WidthOf(text.charAt(i)));
    }

    int32_t charWidth;
    std::string encoding;
    std::map<char16_t, int32_t> widths;
    std::map<char16_t, bool> missing;
};

// A resource that records nothing but its kind.
class TFakeFontResource : public TDRV_Font {
public:
    // The counter belongs to the caller and must outlive the resource, whose destructor raises it;
    // null turns counting off.
    TFakeFontResource(TDRV_Document* document, TPRT_BaseFont* font, bool subset, int* deleted = nullptr)
        : TDRV_Font(document, font, subset), deleted(deleted) {}
    ~TFakeFontResource() override {
        if (deleted) ++*deleted;
    }
    int32_t GetKind() const override { return document ? document->GetKind() : 0; }
    int* deleted;
};

class TFakeDocument : public TDRV_Document {
public:
    explicit TFakeDocument(int32_t kind = PDF) : kind(kind) {}
    int32_t GetKind() const override { return kind; }
    int32_t kind;
};

}  // namespace qvt::testing
