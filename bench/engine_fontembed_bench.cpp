// TrueType embedding. The subsetter (reduced table set) on 200 glyphs of DejaVu Sans and
// 2,000 of Droid Sans Fallback, beside fontTools' subsetter on the same ids in the same run
// (--retain-gids, the same tables; load, subset and save timed inside Python): ours should
// take at most 1/10 of its time and give at most 1.25x its size. Then all font writing of
// a 20-page document in 4 TrueType fonts (two simple, two Identity-H), objects turned into
// PDF text with their streams deflated: under 100 ms; and a Latin-only FontFile2 under 10 %
// of its source file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fonts/fontresources.h"
#include "fonts/ttffont.h"
#include "fonts/ttfsubset.h"
#include "output/outdoc.h"
#include "output/pdfobjects.h"

using namespace qvt;

namespace {

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDroid = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
const char* const kLiberation = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const char* const kLiberationSerif = "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf";

std::vector<int32_t> SpreadIds(int32_t count, int32_t glyphs) {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < count; ++i) ids.push_back(1 + static_cast<int32_t>(int64_t{i} * (glyphs - 2) / count));
    return ids;
}

int32_t GlyphCount(const char* path) {
    TPRT_TTFFont font(path, "Cp1252", false, false);
    const auto maxp = font.LoadFontData(0x6D617870);
    return maxp && maxp->size() >= 6 ? (static_cast<uint8_t>((*maxp)[4]) << 8) | static_cast<uint8_t>((*maxp)[5]) : 0;
}

// fontTools' time (seconds per run) and output size for the same ids, timed in Python.
std::pair<double, size_t> FontToolsSubset(const char* path, const std::vector<int32_t>& ids) {
    std::string idList;
    for (int32_t id : ids) idList += (idList.empty() ? "" : ",") + std::to_string(id);
    const std::string script =
        "import io,sys,time\n"
        "from fontTools import subset\nfrom fontTools.ttLib import TTFont\n"
        "ids=[int(x) for x in sys.argv[2].split(',')]\n"
        "tables=['cvt ','fpgm','glyf','head','hhea','hmtx','loca','maxp','prep']\n"
        "n=5;size=0;t0=time.perf_counter()\n"
        "for _ in range(n):\n"
        "  f=TTFont(sys.argv[1])\n"
        "  o=subset.Options();o.retain_gids=True;o.notdef_outline=True;o.recalc_bounds=False\n"
        "  o.drop_tables=[t for t in f.keys() if t not in tables and t!='GlyphOrder']\n"
        "  o.layout_features=[];o.hinting=True;o.name_IDs=[];o.glyph_names=False\n"
        "  s=subset.Subsetter(o);s.populate(gids=ids);s.subset(f)\n"
        "  b=io.BytesIO();f.save(b);size=len(b.getvalue())\n"
        "print((time.perf_counter()-t0)/n,size)\n";
    const std::string file = "/tmp/qv_fontembed_bench.py";
    std::ofstream(file) << script;
    const std::string command = "/usr/bin/python3 " + file + " '" + path + "' " + idList + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    double seconds = 0;
    size_t size = 0;
    if (pipe) {
        if (std::fscanf(pipe, "%lf %zu", &seconds, &size) != 2) seconds = 0;
        ::pclose(pipe);
    }
    std::remove(file.c_str());
    return {seconds, size};
}

void RunSubset(benchmark::State& state, const char* path, int32_t count) {
    const std::vector<int32_t> ids = SpreadIds(count, GlyphCount(path));
    std::vector<TGlyph> records;
    TInt32HashTable<TGlyph*> map(500);
    records.reserve(ids.size());
    for (int32_t id : ids) {
        records.push_back(TGlyph{id, 500, 0, 0});
        map.Put(id, &records.back());
    }
    size_t size = 0;
    for (auto _ : state) {
        std::ifstream in(path, std::ios::binary);
        TTrueTypeFontSubset subset(map, 0, false);
        subset.Run(in);
        size = subset.FontData().size();
        benchmark::DoNotOptimize(size);
    }
    const auto [fontToolsSeconds, fontToolsSize] = FontToolsSubset(path, ids);
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["fonttools_ms"] = fontToolsSeconds * 1000;
    state.counters["fonttools_bytes"] = static_cast<double>(fontToolsSize);
    state.counters["size_ratio"] = fontToolsSize ? static_cast<double>(size) / static_cast<double>(fontToolsSize) : 0;
}

void BM_SubsetDejaVu200(benchmark::State& state) { RunSubset(state, kDejaVu, 200); }
void BM_SubsetDroid2000(benchmark::State& state) { RunSubset(state, kDroid, 2000); }

class TBenchPdf : public TDRV_Document, public TPDFObjectList, public IPDFFontDocument {
public:
    int32_t GetKind() const override { return PDF; }
    TPDFObjectList* FontObjectList() override { return this; }
    bool IsPDFA() const override { return false; }
    bool HasFontName(const std::string&) const override { return false; }
    void AddFontObject(TPDFFont*) override {}
    // The fonts measured are whole: nothing to report.
    void ReportFontError(const std::string&) override {}
    void ReportFontWarning(const std::string&) override {}
};

// 20 pages of 50 lines of Latin text (argument 0: ASCII only; 1: with a dash and umlauts,
// which widen the simple fonts' code range and so their glyph set); the four fonts record
// what the pages use.
void BM_FontWriting20Pages(benchmark::State& state) {
    const std::u16string line = state.range(0) ? u"Guest list: Ada Albers, Ben Berger, Cleo Castell — table 7, seat 3 ÄÖÜ"
                                               : u"Guest list: Ada Albers, Ben Berger, Cleo Castell - table 7, seat 3 (veg)";
    TPRT_TTFFont simple1(kLiberation, "Cp1252", true, true);
    TPRT_TTFFont simple2(kLiberationSerif, "Cp1252", true, true);
    TPRT_TTFFontUnicode unicode1(kDejaVu, "Identity-H", true);
    TPRT_TTFFontUnicode unicode2(kLiberationSerif, "Identity-H", true);
    size_t fontFile2 = 0;
    double ms = 0;
    for (auto _ : state) {
        TBenchPdf pdf;
        std::vector<TPDFFont*> resources;
        for (TPRT_BaseFont* font : {static_cast<TPRT_BaseFont*>(&simple1), static_cast<TPRT_BaseFont*>(&simple2),
                                    static_cast<TPRT_BaseFont*>(&unicode1), static_cast<TPRT_BaseFont*>(&unicode2)})
            resources.push_back(new TPDFFont(&pdf, font, true));
        for (int page = 0; page < 20; ++page)
            for (int row = 0; row < 50; ++row)
                for (char16_t c : line) {
                    uint8_t code = 0;
                    if (TPRT_BaseFont::DirectLatinCode(c, code)) {
                        resources[0]->usedCodes[code] = 1;
                        resources[1]->usedCodes[code] = 1;
                    }
                    for (int k = 2; k < 4; ++k) {
                        auto* f = static_cast<TPRT_TTFFont*>(resources[static_cast<size_t>(k)]->font);
                        if (const TGlyph* g = f->FindGlyph(c))
                            if (!resources[static_cast<size_t>(k)]->HasGlyphRecord(g->glyphId))
                                resources[static_cast<size_t>(k)]->AddGlyph(g->glyphId, g->glyphId, g->advance, c);
                    }
                }
        const auto start = std::chrono::steady_clock::now();
        for (TPDFFont* r : resources) r->font->WritePDFFont(&pdf, r);
        size_t total = 0;
        for (TPDFRef* ref : pdf.objects) total += ref->WriteObject().size();
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(total);
        // The simple Liberation Sans program, before deflating.
        auto* descriptor = dynamic_cast<TPDFDictionary*>(resources[0]->GetEntry("FontDescriptor")->Resolve());
        if (auto* ref = descriptor ? descriptor->GetEntry("FontFile2") : nullptr)
            if (auto* stream = dynamic_cast<TPDFStream*>(ref->Resolve()))
                fontFile2 = static_cast<size_t>(dynamic_cast<TPDFNumber*>(stream->GetEntry("Length1"))->value);
    }
    std::ifstream source(kLiberation, std::ios::binary | std::ios::ate);
    state.counters["font_writing_ms"] = ms;
    state.counters["latin_fontfile2_percent"] = 100.0 * static_cast<double>(fontFile2) / static_cast<double>(source.tellg());
}

}  // namespace

BENCHMARK(BM_SubsetDejaVu200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubsetDroid2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FontWriting20Pages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
