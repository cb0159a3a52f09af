// Records: fill 20,000 records of 60 fields, 1,000,000 lookups, delete 10 % of the
// fields, write all as XML; the same work on std::unordered_map as the yardstick
// (a case-insensitive map, as the record's names are).
#include "core/dataset.h"
#include "core/xmlescape.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

constexpr int kRecords = 20000;
constexpr int kFields = 60;
constexpr int kLookups = 1000000;

const std::vector<std::string>& Names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        const char* base[] = {"FIRSTNAME", "SURNAME", "CITY", "STREET", "ZIP", "EMAIL", "PHONE", "COUNTRY",
                              "TITLE", "GENDER", "NOTE", "COMPANY"};
        for (int i = 0; i < kFields; ++i)
            n.push_back(std::string(base[i % 12]) + "_" + std::to_string(i));
        return n;
    }();
    return names;
}

// Names as a caller spells them: mixed case.
const std::vector<std::string>& LookupNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n = Names();
        for (auto& s : n)
            for (size_t i = 1; i < s.size(); i += 2)
                if (s[i] >= 'A' && s[i] <= 'Z')
                    s[i] = char(s[i] - 'A' + 'a');
        return n;
    }();
    return names;
}

struct CIHash {
    size_t operator()(const std::string& s) const
    {
        uint32_t h = 2166136261u;
        for (char c : s)
            h = (h ^ static_cast<unsigned char>((c >= 'a' && c <= 'z') ? c - 32 : c)) * 16777619u;
        return h;
    }
};
struct CIEq {
    bool operator()(const std::string& a, const std::string& b) const
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i) {
            char x = a[i], y = b[i];
            if ((x >= 'a' && x <= 'z' ? x - 32 : x) != (y >= 'a' && y <= 'z' ? y - 32 : y))
                return false;
        }
        return true;
    }
};
using StdRecord = std::unordered_map<std::string, std::string, CIHash, CIEq>;

std::string ValueOf(int r, int f) { return "value " + std::to_string(r) + "/" + std::to_string(f) + " <&>"; }

std::vector<std::unique_ptr<qv::TGenericDataSet>> MakeRecords()
{
    std::vector<std::unique_ptr<qv::TGenericDataSet>> records;
    records.reserve(kRecords);
    for (int r = 0; r < kRecords; ++r) {
        auto ds = std::make_unique<qv::TGenericDataSet>();
        for (int f = 0; f < kFields; ++f)
            ds->SetField(Names()[size_t(f)], ValueOf(r, f));
        records.push_back(std::move(ds));
    }
    return records;
}

std::vector<StdRecord> MakeStdRecords()
{
    std::vector<StdRecord> records(kRecords);
    for (int r = 0; r < kRecords; ++r)
        for (int f = 0; f < kFields; ++f)
            records[size_t(r)].insert_or_assign(Names()[size_t(f)], ValueOf(r, f));
    return records;
}

void BM_Record_Fill(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeRecords());
    state.SetItemsProcessed(state.iterations() * kRecords * kFields);
}
BENCHMARK(BM_Record_Fill)->Unit(benchmark::kMillisecond);

void BM_StdMap_Fill(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(MakeStdRecords());
    state.SetItemsProcessed(state.iterations() * kRecords * kFields);
}
BENCHMARK(BM_StdMap_Fill)->Unit(benchmark::kMillisecond);

void BM_Record_GetField(benchmark::State& state)
{
    auto records = MakeRecords();
    const auto& names = LookupNames();
    for (auto _ : state) {
        size_t total = 0;
        for (int i = 0; i < kLookups; ++i)
            total += records[size_t(i % kRecords)]->GetField(names[size_t((i * 7) % kFields)]).size();
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_Record_GetField)->Unit(benchmark::kMillisecond);

void BM_StdMap_GetField(benchmark::State& state)
{
    auto records = MakeStdRecords();
    const auto& names = LookupNames();
    for (auto _ : state) {
        size_t total = 0;
        for (int i = 0; i < kLookups; ++i) {
            const StdRecord& rec = records[size_t(i % kRecords)];
            auto it = rec.find(names[size_t((i * 7) % kFields)]);
            std::string v = it == rec.end() ? std::string() : it->second; // a copy, as GetField returns one
            total += v.size();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_StdMap_GetField)->Unit(benchmark::kMillisecond);

void BM_Record_DeleteTenPercent(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto records = MakeRecords();
        state.ResumeTiming();
        for (auto& r : records)
            for (int f = 0; f < kFields; f += 10)
                r->RemoveField(LookupNames()[size_t(f)]);
        state.PauseTiming();
        records.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords * (kFields / 10));
}
BENCHMARK(BM_Record_DeleteTenPercent)->Unit(benchmark::kMillisecond);

void BM_StdMap_DeleteTenPercent(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto records = MakeStdRecords();
        state.ResumeTiming();
        for (auto& r : records)
            for (int f = 0; f < kFields; f += 10)
                r.erase(LookupNames()[size_t(f)]);
        state.PauseTiming();
        records.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords * (kFields / 10));
}
BENCHMARK(BM_StdMap_DeleteTenPercent)->Unit(benchmark::kMillisecond);

void BM_Record_WriteXml(benchmark::State& state)
{
    auto records = MakeRecords();
    for (auto _ : state) {
        std::ostringstream out;
        for (const auto& r : records)
            r->writexml(out);
        benchmark::DoNotOptimize(out.str().size());
    }
    state.SetItemsProcessed(state.iterations() * kRecords * kFields);
}
BENCHMARK(BM_Record_WriteXml)->Unit(benchmark::kMillisecond);

void BM_StdMap_WriteXml(benchmark::State& state)
{
    auto records = MakeStdRecords();
    for (auto _ : state) {
        std::ostringstream out;
        std::string line;
        for (const auto& r : records)
            for (const auto& [name, value] : r) {
                line.clear();
                line += '<';
                line += name;
                line += '>';
                line += qv::XMLEscape(value);
                line += "</";
                line += name;
                line += ">\n";
                out << line;
            }
        benchmark::DoNotOptimize(out.str().size());
    }
    state.SetItemsProcessed(state.iterations() * kRecords * kFields);
}
BENCHMARK(BM_StdMap_WriteXml)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
