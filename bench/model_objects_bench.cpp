// Object search and room XML over a room of 3,000 objects.

#include "model/objxml.h"
#include "model/qvobjs.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <sstream>

using namespace qv;

namespace {

// Counts tables and seats together, without the room that holds them: 600 tables of four seats.
constexpr int kObjects = 3000;

// A 6000 x 4000 room: tables with four seats each, some turned, in a grid.
std::unique_ptr<TQV_Object> makeRoom()
{
    auto room = std::make_unique<TQV_Object>(qvGroup, TQVRect::Create(0, 0, 6000, 4000));
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> angle(0, 359);
    int made = 0;
    for (int row = 0; made < kObjects; ++row) {
        for (int col = 0; col < 40 && made < kObjects; ++col) {
            auto* t = NewChild<TQV_Object>(room.get(), qvTable, TQVRect::Create(col * 150, row * 150, 120, 120));
            // The count stands at a multiple of five here, so each third table is turned, 200 in
            // all.
            if (made % 3 == 0)
                t->SetAngle(angle(rng));
            ++made;
            for (int s = 0; s < 4 && made < kObjects; ++s, ++made)
                NewChild<TQV_Object>(t, qvChair, TQVRect::Create((s % 2) * 60, (s / 2) * 60, 60, 60));
        }
    }
    return room;
}

void registerKinds()
{
    // The benchmark library may call a benchmark function several times while it settles the
    // number of iterations. The flag lets the registration happen once per process.
    static bool done = false;
    if (done)
        return;
    done = true;
    // Builds the creator for one kind. The returned lambda holds the kind by value, as it is
    // called long after this function ends; absent attributes read as 0.
    auto make = [](TObjectType t) {
        return TQV_ElementClass{[t](TQV_ObjectReader&, TQV_Object*, const TXmlAttributes& a) {
                                    auto n = [&](const char* k) { return std::atoi(a.Value(k, "0").c_str()); };
                                    return std::make_unique<TQV_Object>(TQV_Object::ReadGuidfromAttribs(a), t,
                                                                        TQVRect::Create(n("left"), n("top"),
                                                                                        n("width"), n("height")));
                                },
                                TQV_ElementPlace::epChild, t == qvTable};
    };
    RegisterObjectElement("group", make(qvGroup));
    RegisterObjectElement("table", make(qvTable));
    RegisterObjectElement("seat", make(qvChair));
}

void BM_GetObjectAt(benchmark::State& state)
{
    auto room = makeRoom();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(0, 6000), y(0, 4000);
    std::vector<TQVPointF> pts(10000);
    // The points are drawn ahead of the loop, so each pass searches the same 10,000. Braces
    // evaluate from left to right, which fixes x as the first number taken from the generator.
    for (auto& p : pts)
        p = {x(rng), y(rng)};
    TQVAffine zoom;
    zoom.Scale(1, 1);
    for (auto _ : state) {
        int found = 0;
        for (const auto& p : pts) {
            int32_t hit = 0;
            // A point that meets neither table nor seat gives back the room itself, so anything
            // else counts as found. The tables end at about y = 2220, so many points in the lower
            // part of the room are misses, and both outcomes are timed.
            if (room->GetObjectAt(p, zoom, false, true, hit) != room.get())
                ++found;
        }
        benchmark::DoNotOptimize(found);
    }
    // One item is one search, so the reported rate is searches per second.
    state.SetItemsProcessed(state.iterations() * int64_t(pts.size()));
    state.counters["objects"] = kObjects;
}
BENCHMARK(BM_GetObjectAt)->Unit(benchmark::kMillisecond);

void BM_WriteRoom(benchmark::State& state)
{
    auto room = makeRoom();
    size_t bytes = 0;
    for (auto _ : state) {
        std::ostringstream out;
        room->WriteXML(out);
        bytes = out.str().size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_WriteRoom)->Unit(benchmark::kMillisecond);

void BM_ReadRoom(benchmark::State& state)
{
    registerKinds();
    auto room = makeRoom();
    std::ostringstream out;
    room->WriteXML(out);
    const std::string text = out.str();
    for (auto _ : state) {
        TQV_ObjectReader reader;
        // The written text has one outer element, so one root is expected. The break is needed
        // because SkipWithError does not end the loop.
        if (!reader.ReadText(text) || reader.Roots().size() != 1) {
            state.SkipWithError("room did not read back");
            break;
        }
        benchmark::DoNotOptimize(reader.Roots().front().get());
    }
    // Gives the reading speed in bytes of XML text per second.
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}
BENCHMARK(BM_ReadRoom)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
