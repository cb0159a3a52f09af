// THashTable with GUID keys: insert and look up 1,000,000 keys, from the program's
// usual start (capacity 500, load factor 75); std::unordered_map as the yardstick.
#include "core/dataset.h"
#include "core/hashtable.h"

#include <benchmark/benchmark.h>

#include <unordered_map>
#include <vector>

namespace {

constexpr int kKeys = 1000000;

const std::vector<qv::TGUID>& Keys()
{
    static const std::vector<qv::TGUID> keys = [] {
        std::vector<qv::TGUID> k;
        k.reserve(kKeys);
        for (int i = 0; i < kKeys; ++i)
            k.push_back(qv::TGUID::NewGUID());
        return k;
    }();
    return keys;
}

void BM_HashTable_Insert(benchmark::State& state)
{
    const auto& keys = Keys();
    for (auto _ : state) {
        qv::THashTable<qv::TGUID, int> t(500, 75);
        for (int i = 0; i < kKeys; ++i)
            t.Add(keys[size_t(i)], i);
        benchmark::DoNotOptimize(t.Count());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_HashTable_Insert)->Unit(benchmark::kMillisecond);

void BM_StdMap_Insert(benchmark::State& state)
{
    const auto& keys = Keys();
    for (auto _ : state) {
        std::unordered_map<qv::TGUID, int> t;
        for (int i = 0; i < kKeys; ++i)
            t.insert_or_assign(keys[size_t(i)], i);
        benchmark::DoNotOptimize(t.size());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StdMap_Insert)->Unit(benchmark::kMillisecond);

void BM_HashTable_Lookup(benchmark::State& state)
{
    const auto& keys = Keys();
    qv::THashTable<qv::TGUID, int> t(500, 75);
    for (int i = 0; i < kKeys; ++i)
        t.Add(keys[size_t(i)], i);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kKeys; ++i)
            sum += t.Get(keys[(size_t(i) * 7919u) % size_t(kKeys)], -1);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_HashTable_Lookup)->Unit(benchmark::kMillisecond);

void BM_StdMap_Lookup(benchmark::State& state)
{
    const auto& keys = Keys();
    std::unordered_map<qv::TGUID, int> t;
    for (int i = 0; i < kKeys; ++i)
        t.insert_or_assign(keys[size_t(i)], i);
    for (auto _ : state) {
        int64_t sum = 0;
        for (int i = 0; i < kKeys; ++i) {
            auto it = t.find(keys[(size_t(i) * 7919u) % size_t(kKeys)]);
            sum += it == t.end() ? -1 : it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(BM_StdMap_Lookup)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
