// Paragraph shaping and line breaking: 10 MB of Latin in two fonts and two sizes, and 1 MB
// of Arabic, laid out and broken at a fixed width through TParagraphLayout and the line
// loop of TParagraphText (line areas that only count). The yardstick in the same run: raw
// hb_shape with HarfBuzz's own font functions over the same runs and fonts, plus an ICU
// line BreakIterator over the same text. Ours should stay within 1.5x of it.
#include <benchmark/benchmark.h>

#include <hb-ot.h>
#include <hb.h>
#include <unicode/brkiter.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/fontinfo.h"
#include "fonts/paragraphtext.h"

using namespace qvt;

namespace {

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* kDejaVuBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* kArabic = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";

struct TBenchInline : TInlineText {
    uwstring text;
    TFontAttributes attributes;
    uwstring GetText() const override { return text; }
    const TFontAttributes& GetFontAttributes() const override { return attributes; }
    void CreateAreas(TParagraphArea*) override {}
};

struct TCountingLine : TLineArea {
    size_t* runs = nullptr;
    void AddRuns(const TParagraphAttributes&, TParagraphArea*, std::unique_ptr<TLayoutLine> line) override {
        *runs += line->runs.size();
    }
    void SetFollowedByLine(bool) override {}
};

struct TCountingArea : TParagraphArea {
    TCountingLine line;
    size_t lines = 0;
    size_t runs = 0;
    TCountingArea() { line.runs = &runs; }
    int32_t GetInnerWidth() const override { return 300000; }  // 300 pt
    TLineArea* CreateLineArea(bool) override {
        ++lines;
        return &line;
    }
};

struct TPiece {
    uwstring text;
    const char* file;
    uwstring family;
    double size;
};
using TParagraph = std::vector<TPiece>;

bool Ready() {
    static const bool ready = [] {
        for (const char* f : {kDejaVu, kDejaVuBold, kArabic})
            if (!std::filesystem::exists(f)) return false;
        RegisterFont(uwstring::fromUTF8(kDejaVu), u"Identity-H", false, false, u"", u"", u"DejaVu Sans", 400, 0, u"");
        RegisterFont(uwstring::fromUTF8(kDejaVuBold), u"Identity-H", false, false, u"", u"", u"DejaVu Sans", 700, 0,
                     u"");
        RegisterFont(uwstring::fromUTF8(kArabic), u"Identity-H", false, false, u"", u"", u"Noto Sans Arabic", 400, 0,
                     u"");
        return true;
    }();
    return ready;
}

// Paragraphs of about 2000 characters up to the total size in UTF-8 bytes.
std::vector<TParagraph> MakeText(bool arabic, size_t totalBytes) {
    const uwstring latinWords[] = {u"seating ", u"plan ", u"for ", u"the ", u"wedding ", u"guests, ", u"table ",
                                   u"seven ", u"near ", u"window; ", u"vegetarian ", u"menu. "};
    const uwstring arabicWords[] = {u"\u0645\u0631\u062D\u0628\u0627 ", u"\u0628\u0627\u0644\u0636\u064A\u0648\u0641 ",
                                    u"\u0627\u0644\u0637\u0627\u0648\u0644\u0629 ", u"\u0644\u0627 ",
                                    u"\u0627\u0644\u0633\u0627\u0628\u0639\u0629 ", u"\u0642\u0631\u0628 "};
    std::vector<TParagraph> paragraphs;
    size_t bytes = 0;
    unsigned seed = 7;
    while (bytes < totalBytes) {
        TParagraph p;
        for (int piece = 0; piece < 8; ++piece) {
            TPiece run;
            run.file = arabic ? kArabic : (piece % 2 ? kDejaVuBold : kDejaVu);
            run.family = arabic ? u"Noto Sans Arabic" : u"DejaVu Sans";
            run.size = piece % 3 ? 10.0 : 12.0;
            for (int w = 0; w < 40; ++w) {
                seed = seed * 1103515245u + 12345u;
                run.text += arabic ? arabicWords[(seed >> 16) % 6] : latinWords[(seed >> 16) % 12];
            }
            bytes += run.text.ToUTF8().size();
            p.push_back(std::move(run));
        }
        paragraphs.push_back(std::move(p));
    }
    return paragraphs;
}

void Ours(benchmark::State& state, bool arabic, size_t bytes) {
    if (!Ready()) {
        state.SkipWithError("DejaVu Sans or Noto Sans Arabic is not installed");
        return;
    }
    const std::vector<TParagraph> text = MakeText(arabic, bytes);
    for (auto _ : state) {
        TCountingArea area;
        for (const TParagraph& p : text) {
            std::vector<TBenchInline> inlines(p.size());
            TParagraphText paragraph;
            paragraph.Init(nullptr);
            paragraph.attributes.bidi[0] = arabic ? 1 : 0;
            for (size_t i = 0; i < p.size(); ++i) {
                inlines[i].text = p[i].text;
                inlines[i].attributes.family = p[i].family;
                inlines[i].attributes.weight = p[i].file == kDejaVuBold ? 700 : 400;
                inlines[i].attributes.size = p[i].size;
                paragraph.AddTextRun(&inlines[i]);
            }
            paragraph.Layout(&area);
        }
        benchmark::DoNotOptimize(area.runs);
        state.counters["lines"] = static_cast<double>(area.lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

hb_font_t* HbFont(const char* file) {
    static std::map<std::string, hb_font_t*> fonts;
    auto& f = fonts[file];
    if (!f) {
        hb_blob_t* blob = hb_blob_create_from_file(file);
        hb_face_t* face = hb_face_create(blob, 0);
        f = hb_font_create(face);
        hb_ot_font_set_funcs(f);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    return f;
}

void Yardstick(benchmark::State& state, bool arabic, size_t bytes) {
    if (!Ready()) {
        state.SkipWithError("DejaVu Sans or Noto Sans Arabic is not installed");
        return;
    }
    const std::vector<TParagraph> text = MakeText(arabic, bytes);
    UErrorCode err = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaker(icu::BreakIterator::createLineInstance(icu::Locale("en_GB"), err));
    for (auto _ : state) {
        size_t glyphs = 0, breaks = 0;
        for (const TParagraph& p : text) {
            uwstring whole;
            for (const TPiece& piece : p) whole += piece.text;
            int32_t offset = 0;
            for (const TPiece& piece : p) {
                hb_buffer_t* buffer = hb_buffer_create();
                hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(whole.getBuffer()), whole.length(),
                                    static_cast<unsigned>(offset), piece.text.length());
                hb_buffer_guess_segment_properties(buffer);
                hb_shape(HbFont(piece.file), buffer, nullptr, 0);
                glyphs += hb_buffer_get_length(buffer);
                hb_buffer_destroy(buffer);
                offset += piece.text.length();
            }
            breaker->setText(whole);
            for (int32_t b = breaker->first(); b != icu::BreakIterator::DONE; b = breaker->next()) ++breaks;
        }
        benchmark::DoNotOptimize(glyphs);
        benchmark::DoNotOptimize(breaks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

constexpr size_t kLatinBytes = 10u << 20;
constexpr size_t kArabicBytes = 1u << 20;

void BM_LatinParagraphs(benchmark::State& s) { Ours(s, false, kLatinBytes); }
void BM_LatinYardstickHarfBuzzIcu(benchmark::State& s) { Yardstick(s, false, kLatinBytes); }
void BM_ArabicParagraphs(benchmark::State& s) { Ours(s, true, kArabicBytes); }
void BM_ArabicYardstickHarfBuzzIcu(benchmark::State& s) { Yardstick(s, true, kArabicBytes); }

}  // namespace

BENCHMARK(BM_LatinParagraphs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LatinYardstickHarfBuzzIcu)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArabicParagraphs)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ArabicYardstickHarfBuzzIcu)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
