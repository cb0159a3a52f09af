// Role definition files with dense role trees: every role lists every role after it as a
// member (n (n - 1) / 2 member elements), and every tenth role also lists the roles
// before it, which would close cycles. Reading them (parse, cycle check, parent and
// compatible sets) beside a bare parser pass over the same bytes; the read stays a small
// multiple of the pass from 200 to 2,047 roles, i.e. linear in the file.
#include "event/roledata.h"
#include "eventfakes.h"
#include "platform/xmlparser.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace qv;

namespace {

std::string DenseRoleFile(int n, bool cycles)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-roles>\n<role-config>\n";
    for (int r = 0; r < n; ++r) {
        text += "<role id=\"" + std::to_string(r) + "\" name=\"Role " + std::to_string(r) + "\">\n";
        for (int m = r + 1; m < n; ++m)
            text += "<member-role id=\"" + std::to_string(m) + "\"/>\n";
        if (cycles && r % 10 == 9)
            for (int m = 1; m < r; ++m)
                text += "<member-role id=\"" + std::to_string(m) + "\"/>\n";
        text += "</role>\n";
    }
    return text + "</role-config>\n</quorvel-roles>\n";
}

// One file per size, written once.
const std::string& RoleFile(int n, bool cycles)
{
    static std::map<std::pair<int, bool>, std::string> files;
    auto [it, added] = files.try_emplace({n, cycles});
    if (added) {
        it->second = (std::filesystem::temp_directory_path() /
                      ("qv_roles_bench_" + std::to_string(n) + (cycles ? "c" : "") + ".rol"))
                         .string();
        std::ofstream(it->second, std::ios::binary) << DenseRoleFile(n, cycles);
    }
    return it->second;
}

void ReadRoles(benchmark::State& state, bool cycles)
{
    const int n = int(state.range(0));
    const std::string& file = RoleFile(n, cycles);
    const auto bytes = int64_t(std::filesystem::file_size(file));
    for (auto _ : state) {
        TRoleConfig config;
        config.ReadSystemRoleConfigXML(file);
        benchmark::DoNotOptimize(config.RoleList().count());
        if (config.RoleList().count() != n)
            state.SkipWithError("roles missing");
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MB"] = double(bytes) / 1e6;
}

void BM_ReadDenseRoleTree(benchmark::State& state) { ReadRoles(state, false); }
void BM_ReadDenseRoleTreeWithCycles(benchmark::State& state) { ReadRoles(state, true); }

void BM_BareParserPass(benchmark::State& state)
{
    std::ifstream in(RoleFile(int(state.range(0)), false), std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        TXmlParser parser;
        int64_t elements = 0;
        parser.OnStartElement = [&](const std::string&, const TXmlAttributes&) { ++elements; };
        benchmark::DoNotOptimize(parser.Parse(text));
        benchmark::DoNotOptimize(elements);
    }
    state.SetBytesProcessed(state.iterations() * int64_t(text.size()));
}


// An event's roles with n coloured pictures numbered from 256, as two events saved
// apart carry them: the second one opened replaces every picture of the first.
const std::string& PictureFile(int n)
{
    static std::map<int, std::string> files;
    auto [it, added] = files.try_emplace(n);
    if (added) {
        std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<quorvel-roles>\n<image-config>\n";
        for (int i = 0; i < n; ++i)
            text += "<roleimage id=\"" + std::to_string(256 + i) + "\" name=\"Picture " + std::to_string(i) +
                    "\" type=\"4\" shape=\"circle\" filename=\"#00aa00\"/>\n";
        text += "</image-config>\n<role-config>\n<role id=\"0\" name=\"root\"/>\n</role-config>\n</quorvel-roles>\n";
        it->second = (std::filesystem::temp_directory_path() / ("qv_pictures_bench_" + std::to_string(n) + ".rol")).string();
        std::ofstream(it->second, std::ios::binary) << text;
    }
    return it->second;
}

void BM_ReadEventPicturesOverAnother(benchmark::State& state)
{
    const int n = int(state.range(0));
    const std::string& file = PictureFile(n);
    qv::testing::CountingRoleHost pictures;
    for (auto _ : state) {
        state.PauseTiming();
        TRoleConfig config;
        config.BeginEventRead();
        config.ReadSystemRoleConfigXML(file);
        config.EndEventRead(true);
        state.ResumeTiming();
        config.BeginEventRead();
        config.ReadSystemRoleConfigXML(file);
        config.EndEventRead(true);
        if (config.RoleImageList().count() != n)
            state.SkipWithError("pictures missing or doubled");
    }
    state.SetItemsProcessed(state.iterations() * n);
}

} // namespace

BENCHMARK(BM_ReadEventPicturesOverAnother)->Arg(2000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDenseRoleTree)->Arg(200)->Arg(800)->Arg(2047)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDenseRoleTreeWithCycles)->Arg(200)->Arg(800)->Arg(2047)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareParserPass)->Arg(200)->Arg(800)->Arg(2047)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
