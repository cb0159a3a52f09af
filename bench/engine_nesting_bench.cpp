// Paragraphs nested n deep, measured and rendered: each level's content height is
// summed once, so the time grows with n, not n squared. Yardstick: the same number of
// paragraphs side by side.
#include <benchmark/benchmark.h>

#include <pthread.h>

#include <functional>
#include <memory>

#include "layout/area.h"
#include "layout/paraarea.h"
#include "layout/renderer.h"
#include "support/enginecontext.h"

using namespace qvt;
using namespace qvt::bench;

namespace {

class TFixedLine : public TPRTArea {
public:
    TFixedLine(TPRTArea* parent, TLayoutContext* doc) : TPRTArea(parent, doc) { kind = kAreaLine; }
    void ComputeHeight() override {
        height = 12000;
        lineCount = 1;
    }
    void Render(TPRTRenderer*) override {}
};

// Areas lay out and free by recursion: deep trees get a stack to match.
void OnBigStack(const std::function<void()>& work) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, size_t{1} << 30);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<const std::function<void()>*>(arg))();
        return nullptr;
    };
    pthread_create(&thread, &attr, run, const_cast<std::function<void()>*>(&work));
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

void MeasureAndRender(benchmark::State& state, bool nested) {
    TContext context;
    context.renderer = new TPRTRenderer(nullptr, std::make_unique<TNullDriver>());
    const int64_t n = state.range(0);
    for (auto _ : state) {
        state.PauseTiming();
        auto* root = new TPRTParagraphArea(nullptr, &context);
        root->width = 400000;
        TPRTArea* level = root;
        for (int64_t i = 0; i < n; ++i) {
            auto* para = new TPRTParagraphArea(nested ? level : root, &context);
            para->verticalFill = 8;
            new TFixedLine(para, &context);
            level = para;
        }
        state.ResumeTiming();
        OnBigStack([&] {
            root->ComputeHeight();
            root->Render(context.renderer);
        });
        benchmark::DoNotOptimize(root->height);
        state.PauseTiming();
        OnBigStack([&] { root->Release(); });
        state.ResumeTiming();
    }
    state.SetComplexityN(n);
    delete context.renderer;
}

void BM_NestedParagraphs(benchmark::State& state) { MeasureAndRender(state, true); }
BENCHMARK(BM_NestedParagraphs)
    ->Arg(5000)->Arg(10000)->Arg(20000)->Arg(40000)
    ->Complexity()->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SideBySideParagraphs(benchmark::State& state) { MeasureAndRender(state, false); }
BENCHMARK(BM_SideBySideParagraphs)
    ->Arg(5000)->Arg(10000)->Arg(20000)
    ->Complexity()->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
