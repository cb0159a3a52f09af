// The relation matrix of 600 guests and 3,000 relations: rebuild, one cell edit and
// full 1920 x 1080 repaints while scrolling, beside a bare QPainter pass that fills the
// same cells and draws the same glyphs. Yardstick: one full repaint under 30 ms.
#include "bench/support/qtbenchmain.h"
#include "seating/ui/relationmatrix.h"

#include "controlsfixture.h"
#include "event/guestrelations.h"
#include "seatuifixture.h"
#include "ui/controls/dockform.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace qv;

// Builds one guest list with its relations and one shown matrix form, then times work on that
// form. The first call of World() does the building, and later benchmarks get the same object,
// with its scroll position and edited cell as the one before left them. The form is the last
// member and so is destroyed first, while the manager it was given a pointer to still lives.
struct TMatrixWorld {
    TMatrixWorld()
    {
        qv::Testing::ControlsApplication();
        for (int i = 0; i < 600; ++i)
            w.AddGuest("Guest" + std::to_string(i), "Family" + std::to_string(i / 5));
        // The fixed seed draws the same relations on each run, so timings stay comparable.
        std::mt19937 rng(5);
        std::uniform_int_distribution<int> pick(0, 599), pref(-6, 6);
        TGuestRelationList& rel = w.ev->GetGuestRelationList();
        // Counts stored relations, not tries: a pair with a == b, or a call that adds no entry,
        // just costs another draw.
        while (rel.Count() < 3000) {
            const int a = pick(rng), b = pick(rng);
            if (a != b)
                rel.SetRelation(w.guests[size_t(a)]->GetGUID(), w.guests[size_t(b)]->GetGUID(),
                                rel.Count() % 7 ? "LINK0" : "ESCORT", pref(rng), false);
        }
        form = std::make_unique<TFormRelationMatrix>(&manager);
        form->resize(1920, 1080);
        form->show();
    }
    qv::Testing::TFakeControlsHost controls;
    qv::testing::FakeSeatingUIHost ui;
    qv::testing::SeatUIWorld w;
    TMyDockManager manager;
    std::unique_ptr<TFormRelationMatrix> form;
};

TMatrixWorld& World()
{
    // Kept as a reference, since RunQtBenchmarks deletes the world before the application goes; a
    // static object would be destroyed only at exit, after it.
    static TMatrixWorld& world = qv::bench::KeptUntilEnd(std::make_unique<TMatrixWorld>());
    return world;
}

void BM_UpdateRelationMatrix(benchmark::State& state)
{
    // Fetched ahead of the loop, so building the world is not timed.
    TMatrixWorld& m = World();
    for (auto _ : state)
        m.form->UpdateRelationMatrix();
}
BENCHMARK(BM_UpdateRelationMatrix)->Unit(benchmark::kMillisecond);

void BM_OneCellEdit(benchmark::State& state)
{
    TMatrixWorld& m = World();
    int v = 1;
    for (auto _ : state) {
        m.form->Matrix().SetCellValue(10, 20, v);
        // Runs 1, 2, 3, 4, 5, 1, so each edit in a run differs from the one before.
        v = v == 5 ? 1 : v + 1;
    }
}
BENCHMARK(BM_OneCellEdit)->Unit(benchmark::kMillisecond);

// 50 scroll steps, each followed by a full repaint of the grid (time / 50 = one repaint).
void BM_ScrollAndRepaint(benchmark::State& state)
{
    TMatrixWorld& m = World();
    QWidget* grid = m.form->QVRelGrid;
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        for (int step = 0; step < 50; ++step) {
            m.form->QVRelGrid->verticalScrollBar()->setValue(step * 3);
            m.form->QVRelGrid->horizontalScrollBar()->setValue(step * 2);
            // Made anew for each step, because an image takes only one active painter at a time.
            QPainter p(&target);
            grid->render(&p);
        }
    }
}
BENCHMARK(BM_ScrollAndRepaint)->Unit(benchmark::kMillisecond);

// The same cells and glyphs straight onto an image, 50 times (time / 50 = one pass).
void BM_BarePainterPass(benchmark::State& state)
{
    TMatrixWorld& m = World();
    QImage target(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    const QPixmap glyph = m.form->Glyph(12, false);
    // Gives 91 columns and 49 rows; the + 1 adds the cell cut off by the edge, as column 90 starts
    // at x = 1910.
    const int cols = (1920 - 110) / 20 + 1, rows = (1080 - 110) / 20 + 1;
    for (auto _ : state) {
        for (int step = 0; step < 50; ++step) {
            QPainter p(&target);
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < cols; ++c) {
                    const QRect cell(110 + c * 20, 110 + r * 20, 20, 20);
                    // One cell in three is tinted, and step shifts the pattern.
                    p.fillRect(cell, (r + c + step) % 3 ? Qt::white : QColor(236, 240, 246));
                    if ((r * 7 + c) % 5 == 0)
                        p.drawPixmap(cell.left() + 2, cell.top() + 2, glyph);
                }
        }
    }
}
BENCHMARK(BM_BarePainterPass)->Unit(benchmark::kMillisecond);

} // namespace

QV_QT_BENCHMARK_MAIN()
