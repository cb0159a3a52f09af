// Growth with the size of the input, through the exported interface to a PDF in a buffer:
// one paragraph of N words on the layout path, and the guest list of N rows on the report
// path. The time per word and per row (the "per_word" and "per_row" counters) should stay
// flat across the sizes once the yardstick, the same document of one word or one row (its
// fixed cost of fonts, pages and output), is taken off: (T(N) - T(1)) / N.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "api/qvtypeset.h"
#include "api/uwstring.h"

namespace {

const char* const kWords[] = {"guests", "arrive", "at",    "seven", "dinner", "is",     "served",
                              "in",     "the",    "main",  "hall",  "dancing", "follows", "after",
                              "speeches", "and",  "coffee", "on",   "terrace", "tables"};

// Lays the document out and writes the PDF into a buffer; false when any step failed.
bool LayOut(const std::string& xml, bool layoutPath, std::vector<char>& buffer) {
    const uintn_t doc = lyt_doc_create(u"bench", u"PDF");
    if (!doc) return false;
    qvt::uwstring text = qvt::uwstring::fromUTF8(xml);
    const intn_t read = layoutPath ? lyt_doc_appendxml(doc, text.getTerminatedBuffer())
                                   : lyt_doc_xmlappend(doc, text.getTerminatedBuffer());
    bool ok = read == 0 && lyt_doc_finish(doc) == 0;
    intn_t size = 0;
    if (ok) {
        lyt_doc_output2buf(doc, nullptr, &size);
        buffer.resize(static_cast<size_t>(size));
        ok = size > 0 && lyt_doc_output2buf(doc, buffer.data(), &size) == 0;
    }
    lyt_doc_destroy(doc);
    return ok;
}

std::string OneParagraph(int64_t words) {
    std::string xml = "<doc><body><p font-family=\"Helvetica\" font-size=\"10pt\">";
    for (int64_t i = 0; i < words; ++i) {
        xml += kWords[i % 20];
        xml += ' ';
    }
    return xml + "</p></body></doc>";
}

void BM_OneLongParagraph(benchmark::State& state) {
    const std::string xml = OneParagraph(state.range(0));
    std::vector<char> pdf;
    for (auto _ : state)
        if (!LayOut(xml, true, pdf)) state.SkipWithError("layout failed");
    state.counters["per_word"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_OneLongParagraph)->Arg(1)->Arg(5000)->Arg(50000)->Arg(500000)->Unit(benchmark::kMillisecond);

// The guest list as the report path gets it: six columns, a repeated header row, remarks of
// none to three lines so that rows split, a page footer with the page count.
std::string GuestList(int64_t rows) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DOCUMENT>\n"
        "<PAGE_STYLE PAGE_WIDTH=\"210mm\" PAGE_HEIGHT=\"297mm\" BODY_MARGIN_LEFT=\"20mm\" BODY_MARGIN_RIGHT=\"20mm\" "
        "BODY_MARGIN_TOP=\"30mm\" BODY_MARGIN_BOTTOM=\"28mm\" FOOTER_HEIGHT=\"25mm\"/>\n"
        "<HEADER><BLOCK FONT=\"Helvetica\" FONT_SIZE=\"11pt\" FONT_WEIGHT=\"BOLD\">Guest list</BLOCK></HEADER>\n"
        "<FOOTER><BLOCK FONT=\"Helvetica\" FONT_SIZE=\"8pt\" ALIGN=\"CENTER\">Page <PAGEFUNC TYPE=\"#\"/> of "
        "<PAGEFUNC TYPE=\"#t\"/></BLOCK></FOOTER>\n<TABLE>\n"
        "<ROWFORMAT FONT=\"Helvetica\" FONT_SIZE=\"9pt\"><COLUMN WIDTH=\"12mm\"/><COLUMN WIDTH=\"45mm\"/>"
        "<COLUMN WIDTH=\"30mm\"/><COLUMN WIDTH=\"15mm\"/><COLUMN WIDTH=\"13mm\"/><COLUMN WIDTH=\"55mm\"/></ROWFORMAT>\n"
        "<TABLE_HEADER><CELL>No.</CELL><CELL>Name</CELL><CELL>Group</CELL><CELL>Table</CELL><CELL>Seat</CELL>"
        "<CELL>Remarks</CELL></TABLE_HEADER>\n";
    uint64_t seed = 7;
    for (int64_t r = 1; r <= rows; ++r) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        std::string remarks;
        for (uint64_t w = 0; w < (seed >> 60) % 4 * 6; ++w) {
            remarks += kWords[(seed >> (w % 40)) % 20];
            remarks += ' ';
        }
        xml += "<TABLE_ROW><CELL>" + std::to_string(r) + "</CELL><CELL>" + kWords[r % 20] + " " +
               kWords[(r / 20) % 20] + "</CELL><CELL>" + kWords[(seed >> 8) % 20] + "</CELL><CELL>" +
               std::to_string(r % 40 + 1) + "</CELL><CELL>" + std::to_string(r % 12 + 1) + "</CELL><CELL>" + remarks +
               "</CELL></TABLE_ROW>\n";
    }
    return xml + "</TABLE>\n</DOCUMENT>\n";
}

void BM_GuestList(benchmark::State& state) {
    const std::string xml = GuestList(state.range(0));
    std::vector<char> pdf;
    for (auto _ : state)
        if (!LayOut(xml, false, pdf)) state.SkipWithError("layout failed");
    state.counters["per_row"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_GuestList)->Arg(1)->Arg(1000)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
