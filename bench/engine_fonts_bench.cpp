// Font registration and width lookups of the engine's TrueType reader, each beside
// HarfBuzz doing the same work: loading every face's character map and advances, and
// a million nominal-glyph plus advance lookups. Peak memory is reported as a counter.
#include <benchmark/benchmark.h>
#include <hb.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fonts/fontinfo.h"
#include "fonts/ttffont.h"

namespace {

// Subfolders are searched too. The extension test is case-sensitive and takes single fonts only,
// so .ttc collections are left out. Sorting makes the load order the same for both benchmarks and
// from run to run.
std::vector<std::string> PackageFonts() {
    std::vector<std::string> files;
    for (const char* dir : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation2",
                            "/usr/share/fonts/truetype/noto"}) {
        // A fresh error code for each folder means that a missing package ends only its own walk
        // and the remaining folders are still read.
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            const std::string ext = it->path().extension().string();
            if (ext == ".ttf" || ext == ".otf") files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Linux gives ru_maxrss in KiB, so 204,800 becomes 200. The value is the high-water mark of the
// whole process and never falls: a benchmark that runs later also shows the peak of those before
// it. Run one alone with a filter to compare memory.
double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void BM_RegisterPackageFonts(benchmark::State& state) {
    const std::vector<std::string> files = PackageFonts();
    size_t registered = 0;
    for (auto _ : state) {
        qvt::ResetFontRegistry();
        registered = 0;
        for (const std::string& f : files)
            if (qvt::RegisterFont(qvt::uwstring::fromUTF8(f), u"Identity-H", false, false, u"", u"",
                                  qvt::uwstring::fromUTF8(f), -1, -1, u""))
                ++registered;
    }
    // The two counters differ by the number of files that RegisterFont refused in the last pass.
    state.counters["fonts"] = static_cast<double>(files.size());
    state.counters["registered"] = static_cast<double>(registered);
    state.counters["peakMB"] = PeakMegabytes();
}
BENCHMARK(BM_RegisterPackageFonts)->Unit(benchmark::kMillisecond);

void BM_HarfBuzzLoadPackageFonts(benchmark::State& state) {
    const std::vector<std::string> files = PackageFonts();
    for (auto _ : state) {
        // The fonts are held until the end of the iteration so that all of them are in memory
        // together when the peak is reached.
        std::vector<hb_font_t*> fonts;
        for (const std::string& f : files) {
            hb_blob_t* blob = hb_blob_create_from_file(f.c_str());
            hb_face_t* face = hb_face_create(blob, 0);
            // HarfBuzz objects are reference counted. The face keeps its own reference to the blob
            // and the font one to the face, so these calls drop only the local references; the
            // later hb_font_destroy releases the whole chain.
            hb_blob_destroy(blob);
            hb_font_t* font = hb_font_create(face);
            hb_face_destroy(face);
            // The character map and every advance, as the engine reads them.
            hb_set_t* unicodes = hb_set_create();
            hb_face_collect_unicodes(hb_font_get_face(font), unicodes);
            // HB_SET_VALUE_INVALID makes hb_set_next start before the first element. The glyph
            // lookup returns nonzero on success, so mapped counts the code points that have a
            // glyph.
            hb_codepoint_t u = HB_SET_VALUE_INVALID, glyph = 0;
            size_t mapped = 0;
            while (hb_set_next(unicodes, &u)) mapped += hb_font_get_nominal_glyph(font, u, &glyph);
            benchmark::DoNotOptimize(mapped);
            hb_set_destroy(unicodes);
            const unsigned glyphs = hb_face_get_glyph_count(hb_font_get_face(font));
            std::vector<hb_codepoint_t> ids(glyphs);
            // Advances are asked for in one batch over the ids 0 to glyphs - 1. The two sizeof
            // values in the call are strides, right only while both arrays are tightly packed.
            for (unsigned i = 0; i < glyphs; ++i) ids[i] = i;
            std::vector<hb_position_t> advances(glyphs);
            if (glyphs)
                hb_font_get_glyph_h_advances(font, glyphs, ids.data(), sizeof(hb_codepoint_t), advances.data(),
                                             sizeof(hb_position_t));
            benchmark::DoNotOptimize(advances.data());
            fonts.push_back(font);
        }
        // Freeing the fonts is part of the timed iteration.
        for (hb_font_t* font : fonts) hb_font_destroy(font);
    }
    state.counters["peakMB"] = PeakMegabytes();
}
BENCHMARK(BM_HarfBuzzLoadPackageFonts)->Unit(benchmark::kMillisecond);

std::string FontFile(int which) {
    return which == 0 ? "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
                      : "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
}

// Code points the font maps, cycled through by both lookups.
std::vector<UChar32> MappedCodes(const qvt::TPRT_TTFFont& font) {
    std::vector<UChar32> codes;
    // The UCS-4 table is preferred when the font has one; otherwise the codes come from
    // unicodeGlyphs. The reference avoids copying the table.
    const qvt::TGlyphTable& t = font.ucs4Glyphs.present ? font.ucs4Glyphs : font.unicodeGlyphs;
    for (const auto& [code, glyph] : t.entries) codes.push_back(static_cast<UChar32>(code));
    return codes;
}

void BM_EngineWidthLookups(benchmark::State& state) {
    qvt::TPRT_TTFFontUnicode font(FontFile(static_cast<int>(state.range(0))), "Identity-H", false);
    const std::vector<UChar32> codes = MappedCodes(font);
    for (auto _ : state) {
        int64_t sum = 0;
        // The index wraps round the code list: with three codes the order is 0, 1, 2, 0, and so
        // on. Summing the widths and handing over the sum keeps the compiler from dropping the
        // lookups.
        for (size_t i = 0; i < 1000000; ++i) sum += font.GetCharWidth(0, codes[i % codes.size()], std::string());
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(state.range(0) == 0 ? "DejaVu Sans" : "Noto Sans Arabic");
}
BENCHMARK(BM_EngineWidthLookups)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_HarfBuzzWidthLookups(benchmark::State& state) {
    // This engine font serves only to supply the codes, so HarfBuzz is asked for the same code
    // points in the same order as the engine. It is loaded before the timing starts.
    qvt::TPRT_TTFFontUnicode engineFont(FontFile(static_cast<int>(state.range(0))), "Identity-H", false);
    const std::vector<UChar32> codes = MappedCodes(engineFont);
    hb_blob_t* blob = hb_blob_create_from_file(FontFile(static_cast<int>(state.range(0))).c_str());
    hb_face_t* face = hb_face_create(blob, 0);
    hb_font_t* font = hb_font_create(face);
    for (auto _ : state) {
        int64_t sum = 0;
        for (size_t i = 0; i < 1000000; ++i) {
            hb_codepoint_t glyph = 0;
            // The advance is read only for a code that has a glyph; an unmapped one adds nothing
            // to the sum.
            if (hb_font_get_nominal_glyph(font, static_cast<hb_codepoint_t>(codes[i % codes.size()]), &glyph))
                sum += hb_font_get_glyph_h_advance(font, glyph);
        }
        benchmark::DoNotOptimize(sum);
    }
    hb_font_destroy(font);
    hb_face_destroy(face);
    hb_blob_destroy(blob);
    state.SetLabel(state.range(0) == 0 ? "DejaVu Sans" : "Noto Sans Arabic");
}
BENCHMARK(BM_HarfBuzzWidthLookups)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
