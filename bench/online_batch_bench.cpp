// The online module's bulk work: 5,000 guest updates written into one "$batch"
// body, a 5,000-part batch answer split into its results, each beside a bare
// nlohmann serialisation or parse of the same guests; and the service's metadata
// fetched from the project's own service and parsed.
#include "online/batchrequest.h"
#include "online/restmodule.h"
#include "online/tests/support/testserver.h"

#include "core/dataset.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

using namespace qv;

namespace {

constexpr int kGuests = 5000;

// mallinfo2 belongs to glibc; uordblks is the number of bytes in ordinary malloc blocks now in
// use, here turned into megabytes.
double HeapMegabytes() { return double(mallinfo2().uordblks) / (1024.0 * 1024.0); }

// Setup shared by the benchmarks: an online module logged in to the started service, and guests
// with their addresses. guests[i] and uris[i] belong together, so both lists must grow in step.
// Construction throws when the service is not running or the login fails.
struct World {
    TQVRESTModule module;
    std::vector<std::unique_ptr<TGenericDataSet>> guests;
    std::vector<std::string> uris;
    std::string metadata;
    World()
    {
        if (Server().URL.empty())
            throw std::runtime_error("the service did not start");
        if (!module.GoOnline(Server().URL, "planner", Server().Password))
            throw std::runtime_error(module.LastError());
        TRESTClient client = module.RESTClient1;
        // Kept for its size alone, which the metadata benchmark reports; that benchmark fetches
        // the document anew in each pass.
        metadata = client.Execute("GET", "$metadata", {}, {}, "application/xml", 300000).Body;
        const std::string ev = GUIDToRESTString(TGUID::NewGUID());
        for (int i = 0; i < kGuests; ++i) {
            auto g = std::make_unique<TGenericDataSet>();
            // One id serves as Person_ID, FK_person_ID and the key in the address, so that the
            // address names the same guest as the data. The event id above is common to all
            // guests.
            const std::string id = GUIDToRESTString(TGUID::NewGUID());
            g->SetField("FK_event_ID", ev);
            g->SetField("Person_ID", id);
            g->SetField("FK_person_ID", id);
            g->SetField("Firstname", "Guest" + std::to_string(i));
            // The escapes are the UTF-8 bytes of the umlaut. A hex escape takes in every hex digit
            // that follows, so the letter after it must not be one of a to f; here it is an l.
            g->SetField("SURNAME", "M\xC3\xBCller-" + std::to_string(i));
            g->SetField("CITY", "K\xC3\xB6ln");
            g->SetField("EMAIL", "guest" + std::to_string(i) + "@example.org");
            g->SetField("MENUE", "FISH");
            g->SetField("Confirmed", i % 2 ? "1" : "0");
            g->SetField("AGE", std::to_string(20 + i % 60));
            uris.push_back("Guests(FK_event_ID=guid'" + ev + "',Person_ID=guid'" + id + "')");
            guests.push_back(std::move(g));
        }
    }
};

World& W()
{
    // Built on first use and then shared. Callers fetch it ahead of their timed loops, so login
    // and guest creation stay out of the figures. If the constructor throws, the next call tries
    // again.
    static World w;
    return w;
}

void BM_BatchBody5000Guests(benchmark::State& state)
{
    World& w = W();
    double heap = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        const double before = HeapMegabytes();
        TBATCHRequest batch;
        batch.BeginChangeSet();
        // The JSON of each guest is built inside the timed loop, unlike in the yardstick below,
        // which prepares it beforehand and times the serialising alone.
        for (int i = 0; i < kGuests; ++i)
            batch.AddChangeSetPart("PUT", w.uris[i], w.module.GetEntityJSONDataForUpdate(*w.guests[i], "Guest"));
        batch.EndChangeSet();
        batch.EndBatch();
        // Read while the batch is still alive, so the difference shows what the finished request
        // holds. The largest value of all passes is reported.
        heap = std::max(heap, HeapMegabytes() - before);
        bytes = batch.Body().size();
        benchmark::DoNotOptimize(batch.Body().data());
    }
    state.counters["bodyMB"] = double(bytes) / (1024.0 * 1024.0);
    state.counters["heldMB"] = heap;
}
BENCHMARK(BM_BatchBody5000Guests)->Unit(benchmark::kMillisecond);

// Yardstick: the same update JSONs serialised by nlohmann alone.
void BM_BareSerialise5000Guests(benchmark::State& state)
{
    World& w = W();
    std::vector<nlohmann::ordered_json> jsons;
    for (int i = 0; i < kGuests; ++i)
        jsons.push_back(w.module.GetEntityJSONDataForUpdate(*w.guests[i], "Guest"));
    for (auto _ : state) {
        std::string out;
        for (const auto& j : jsons)
            out += j.dump();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_BareSerialise5000Guests)->Unit(benchmark::kMillisecond);

// A 5,000-part answer as the service sends it: a changeset of 201 parts with entities.
std::string BatchAnswer(std::vector<std::string>* entities)
{
    World& w = W();
    std::string a = "--batchresponse_1\r\nContent-Type: multipart/mixed; boundary=changesetresponse_2\r\n\r\n";
    for (int i = 0; i < kGuests; ++i) {
        nlohmann::ordered_json d = w.module.GetEntityJSONData(*w.guests[i], "Guest");
        d["__metadata"] = {{"id", w.uris[i]}, {"uri", w.uris[i]}, {"type", "Guests"}};
        d["Ts_create"] = "/Date(1797225483000)/";
        // Wraps the entity in an object with the single member "d". The text is made before the
        // part's headers because Content-Length needs its size in bytes.
        const std::string body = nlohmann::ordered_json{{"d", d}}.dump();
        if (entities)
            entities->push_back(body);
        a += "--changesetresponse_2\r\nContent-Type: application/http\r\nContent-Transfer-Encoding: binary\r\n\r\n"
             "HTTP/1.1 201 Created\r\nContent-Type: application/json\r\nContent-Length: " +
             std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n";
    }
    // The closing marks carry two more dashes and go from the inside out: first the changeset,
    // then the batch around it.
    a += "--changesetresponse_2--\r\n--batchresponse_1--\r\n";
    return a;
}

void BM_BatchAnswer5000Parts(benchmark::State& state)
{
    const std::string answer = BatchAnswer(nullptr);
    double heap = 0;
    for (auto _ : state) {
        const double before = HeapMegabytes();
        bool ok = false;
        auto results = TBATCHRequest::GetBatchResults(answer, ok);
        heap = std::max(heap, HeapMegabytes() - before);
        // The size is compared before back() is called, so an empty result never reaches it.
        // Looking at the last status shows that the splitting came through to the final part.
        if (!ok || results.size() != size_t(kGuests) || results.back().FStatus != 201)
            state.SkipWithError("the answer did not split into its parts");
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["answerMB"] = double(answer.size()) / (1024.0 * 1024.0);
    state.counters["heldMB"] = heap;
}
BENCHMARK(BM_BatchAnswer5000Parts)->Unit(benchmark::kMillisecond);

// Yardstick: the same 5,000 entity texts parsed by nlohmann alone.
void BM_BareParse5000Entities(benchmark::State& state)
{
    std::vector<std::string> entities;
    // Called for the entity texts it collects; the assembled answer is dropped. Both benchmarks
    // thus work on bodies made by the same code.
    BatchAnswer(&entities);
    for (auto _ : state)
        for (const auto& e : entities)
            benchmark::DoNotOptimize(nlohmann::ordered_json::parse(e));
}
BENCHMARK(BM_BareParse5000Entities)->Unit(benchmark::kMillisecond);

void BM_MetadataFetchAndParse(benchmark::State& state)
{
    World& w = W();
    for (auto _ : state) {
        TRESTMetadata m;
        m.CreateFromREST(w.module.RESTClient1);
        if (m.Empty())
            state.SkipWithError("no metadata");
    }
    state.counters["metadataKB"] = double(w.metadata.size()) / 1024.0;
}
// Waiting for the service takes hardly any processor time, so wall-clock time is used to measure
// the fetch and to choose the iterations.
BENCHMARK(BM_MetadataFetchAndParse)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
