// The event-driven XML reader alone: a room-sized document of 3,000 elements.

#include "platform/xmlparser.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Generates a room document in memory and times how fast the parser walks it. A small subclass
// receives the start-element callbacks and adds up elements and attributes, which gives the parse
// a result to hand on. A new counter is made for every pass, and a failed parse ends the benchmark
// with an error instead of a time.
std::string makeDocument()
{
    std::string doc = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<group guid=\"g\" left=\"0\" top=\"0\">\n";
    for (int t = 0; t < 600; ++t) {
        // The &amp; in each name makes the parser decode one entity per table.
        doc += "<table guid=\"0f8fad5b-d9cb-469f-a165-70867728950e\" left=\"" + std::to_string(t * 150) +
               "\" top=\"10\" width=\"120\" height=\"120\" name=\"Table &amp; " + std::to_string(t) + "\" >\n";
        for (int s = 0; s < 4; ++s)
            doc += "<seat guid=\"7c9e6679-7425-40de-944b-e07fc1f90ae7\" left=\"0\" top=\"0\" width=\"60\" "
                   "height=\"60\" ></seat>\n";
        doc += "</table>\n";
    }
    return doc + "</group>\n";
}

class Counter : public qv::TXmlParser {
public:
    int elements = 0;
    size_t attributes = 0;

protected:
    void StartElement(const std::string&, const qv::TXmlAttributes& a) override
    {
        ++elements;
        // The document holds 3 + 600 * 6 + 2,400 * 5 = 15,603 attributes.
        attributes += a.Count();
    }
};

void BM_ParseRoomDocument(benchmark::State& state)
{
    const std::string doc = makeDocument();
    for (auto _ : state) {
        Counter c;
        if (!c.Parse(doc)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(c.attributes);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(doc.size()));
}
BENCHMARK(BM_ParseRoomDocument)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
