// The exported interface: a large report to XML in a buffer, and loading the library.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "api/qvtypeset.h"

namespace {

// 4,000 rows of five elements each: TR, TD, FIELD (named, with text), TD (text), BLOCK.
void FillReport(uintn_t h, int rows) {
  lyt_rpt_startelement(h, u"BODY");
  lyt_rpt_startelement(h, u"TABLE");
  for (int r = 0; r < rows; ++r) {
    lyt_rpt_startelement(h, u"TR");
    lyt_rpt_startelement(h, u"TD");
    lyt_rpt_startelement(h, u"FIELD");
    lyt_rpt_setattribute(h, u"NAME", u"guest");
    lyt_rpt_printtext(h, u"M\u00FCller & Sons");
    lyt_rpt_endelement(h, u"FIELD");
    lyt_rpt_endelement(h, u"TD");
    lyt_rpt_startelement(h, u"TD");
    lyt_rpt_printtext(h, u"Table 4\nSeat 12");
    lyt_rpt_startelement(h, u"BLOCK");
    lyt_rpt_endelement(h, u"BLOCK");
    lyt_rpt_endelement(h, u"TD");
    lyt_rpt_endelement(h, u"TR");
  }
  lyt_rpt_endelement(h, u"TABLE");
  lyt_rpt_endelement(h, u"BODY");
}

void BM_Report20000ElementsToXmlBuffer(benchmark::State& state) {
  constexpr int kRows = 4000;  // 5 elements a row
  std::vector<char> buffer;
  int64_t bytes = 0;
  for (auto _ : state) {
    const uintn_t h = lyt_doc_create(u"bench", u"");
    FillReport(h, kRows);
    intn_t size = 0;
    lyt_doc_output2buf(h, nullptr, &size);
    buffer.resize(static_cast<size_t>(size));
    if (lyt_doc_output2buf(h, buffer.data(), &size) != 0) state.SkipWithError("output failed");
    bytes += size;
    lyt_doc_destroy(h);
  }
  state.counters["elements"] = kRows * 5;
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Report20000ElementsToXmlBuffer)->Unit(benchmark::kMillisecond);

std::string LibraryPath() {
  if (const char* dir = std::getenv("QV_BINARY_DIR")) return std::string(dir) + "/bin/libqvtypeset.so";
  // bench programs live in <build>/bench, the library in <build>/bin.
  char self[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
  path = path.substr(0, path.rfind('/'));
  return path.substr(0, path.rfind('/')) + "/bin/libqvtypeset.so";
}

void BM_LoadUnload100Times(benchmark::State& state) {
  const std::string path = LibraryPath();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) {
      void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!lib) {
        state.SkipWithError(dlerror());
        return;
      }
      auto create = reinterpret_cast<decltype(&lyt_doc_create)>(dlsym(lib, "lyt_doc_create"));
      benchmark::DoNotOptimize(create(u"probe", u""));
      dlclose(lib);
    }
  }
}
BENCHMARK(BM_LoadUnload100Times)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
