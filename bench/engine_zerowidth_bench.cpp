// Zero-width characters in one line: a Thai word followed by N zero-width spaces (and, in the
// second, word joiners) in an embedded TrueType font, laid out and written to a PDF and to
// PostScript in a buffer. Linear: the time per character (the "per_char" counter) stays flat
// from 2,000 to 32,000 characters. Run with QV_DATA_DIR naming the data folder.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "api/qvtypeset.h"
#include "api/uwstring.h"

namespace {

const char* const kThai = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";

bool Configured() {
    static const bool done = [] {
        const std::string config = std::string("<FONTS><FONT NAME=\"Thai\" FILENAME=\"") + kThai +
                                   "\" ENCODING=\"Identity-H\" EMBEDDED=\"true\" SUBSET=\"true\"/></FONTS>";
        qvt::uwstring text = qvt::uwstring::fromUTF8(config);
        // The page set-ups the document names (QV_DATA_DIR: the data folder, as for the tests).
        const char* data = std::getenv("QV_DATA_DIR");
        qvt::uwstring folder = qvt::uwstring::fromUTF8(data ? data : "data");
        lyt_setproperty(0, u"XSIPATH", folder.getTerminatedBuffer());
        return lyt_setfontconfig(text.getTerminatedBuffer()) == 0;
    }();
    return done;
}

bool LayOut(const std::string& xml, const char16_t* format, std::vector<char>& buffer) {
    const uintn_t doc = lyt_doc_create(u"bench", format);
    if (!doc) return false;
    qvt::uwstring text = qvt::uwstring::fromUTF8(xml);
    bool ok = lyt_doc_appendxml(doc, text.getTerminatedBuffer()) == 0 && lyt_doc_finish(doc) == 0;
    intn_t size = 0;
    if (ok) {
        lyt_doc_output2buf(doc, nullptr, &size);
        buffer.resize(static_cast<size_t>(size));
        ok = size > 0 && lyt_doc_output2buf(doc, buffer.data(), &size) == 0;
    }
    lyt_doc_destroy(doc);
    return ok;
}

void ZeroWidth(benchmark::State& state, const char* character, const char16_t* format) {
    if (!Configured()) {
        state.SkipWithError("font configuration refused");
        return;
    }
    std::string line = "สวัสดี";
    for (int64_t i = 0; i < state.range(0); ++i) line += character;
    const std::string xml = "<document version=\"3.0\" format=\"A4\"><body><block font-family=\"Thai\">" + line +
                            "</block></body></document>";
    std::vector<char> out;
    for (auto _ : state)
        if (!LayOut(xml, format, out)) state.SkipWithError("layout failed");
    state.counters["per_char"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_ZeroWidthSpacesPdf(benchmark::State& s) { ZeroWidth(s, "\u200B", u"PDF"); }
void BM_ZeroWidthSpacesPostScript(benchmark::State& s) { ZeroWidth(s, "\u200B", u"PS"); }
void BM_WordJoinersPdf(benchmark::State& s) { ZeroWidth(s, "\u2060", u"PDF"); }

}  // namespace

BENCHMARK(BM_ZeroWidthSpacesPdf)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ZeroWidthSpacesPostScript)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_WordJoinersPdf)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
