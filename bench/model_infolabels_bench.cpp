// Info labels painted in guest mode after a change to the event, so that every paint
// evaluates the templates again: a label whose template nests "SEATS.TABLE." n times
// on a table of six seats (6^n lines without a bound), beside the same room with a
// plain "[TABLEID]" label (the yardstick), and one whose lines reach the 64 KB text
// bound. Target: within a frame (16 ms) at every n.
// Run in Release.

#include "fakeevent.h"
#include "bench/support/roombench.h"

#include "drawing/graphics.h"
#include "model/groupelements.h"
#include "model/infolabels.h"
#include "model/roomgroup.h"
#include "model/tablefactory.h"
#include "model/tables.h"
#include "ui/gdiplus.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace qv;
using namespace qv::Testing;

namespace {

// 40 tables of six seats on a 1920 x 1080 room, the first carrying the label.
std::unique_ptr<TQV_Group> makeRoom(const std::string& templ)
{
    auto room = std::make_unique<TQV_Group>(TQVRect::Create(0, 0, 1920, 1080));
    TQV_TableFactory& f = TableFactory();
    TQV_Table* first = nullptr;
    for (int i = 0; i < 40; ++i) {
        auto* t = static_cast<TQV_Table*>(room->AddChild(f.CreateRectTable(1, 2, 1, 2, 1, 2, "rctable2", 0, 0, false)));
        t->FRect.X = (i % 8) * 240;
        t->FRect.Y = (i / 8) * 216;
        t->FLabel = std::to_string(i + 1);
        if (!first)
            first = t;
    }
    TQV_LabelObject::Create(first->GetWidth(), 0, templ, "Arial", first, 10, 0, 0xFFFF0000, 0)->UpdateObject();
    return room;
}

void paintAfterChanges(benchmark::State& state, const std::string& templ)
{
    RegisterGroupElements();
    FakeEventHost host;
    FakeEvent event;
    host.Event = &event;
    SetModelHost(&host);
    SetPaintViewMode(vmGuestMode);
    auto room = makeRoom(templ);
    room->CalcCenterPoints();
    auto target = GetGraphicsFactory()->CreateBitmap(1920, 1080, 0);
    auto cvs = target->GetGraphics();
    const TViewOptions options{voSeatNumbers, voTableLabels, voInfoLabels};
    auto paint = [&] {
        cvs->Clear(0xFFFFFFFF);
        room->DrawGPObject(cvs, 0, 0, options, dsScreenRender, nullptr);
        room->DrawInfoLabels(cvs, 0, 0);
    };
    paint(); // table pictures cached
    auto* label = static_cast<TQV_LabelObject*>(room->GetChild(0)->GetLabel(0));
    for (auto _ : state) {
        ++host.LastModified; // the event changed: the label evaluates again
        paint();
        benchmark::DoNotOptimize(target->GetPixel(960, 540));
    }
    state.counters["text_bytes"] = double(label->GetInfoLabelText().size());
    room.reset();
    SetModelHost(nullptr);
}

void BM_PaintPlainLabel(benchmark::State& state) { paintAfterChanges(state, "[TABLEID]"); }
BENCHMARK(BM_PaintPlainLabel)->Unit(benchmark::kMillisecond);

void BM_PaintNestedLabel(benchmark::State& state)
{
    std::string templ = "[";
    for (int64_t i = 0; i < state.range(0); ++i)
        templ += "SEATS.TABLE.";
    paintAfterChanges(state, templ + "TABLEID]");
}
BENCHMARK(BM_PaintNestedLabel)->DenseRange(3, 8)->Arg(14)->ArgNames({"n"})->Unit(benchmark::kMillisecond);

// Lines of 40 characters: the text bound (64 KB) ends the evaluation before the item bound.
void BM_PaintLongLinesLabel(benchmark::State& state)
{
    paintAfterChanges(state, "[SEATS.TABLE.SEATS.TABLE.SEATS.TABLE.SEATS.TABLE.SEATS.TABLE.SEATS.{TABLEID "
                             "\" - a line of text as long as a name\"}]");
}
BENCHMARK(BM_PaintLongLinesLabel)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) { return qv::bench::RunRoomBenchmarks(argc, argv); }
