// The main of the benchmarks that draw rooms: an offscreen application with the drawing
// objects and the canvas factory, freed again after the run.
#pragma once

#include "drawing/graphics.h"
#include "model/segments.h"
#include "ui/gdiplus.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace qv::bench {

// beforeInit runs once the application exists, before the drawing objects are made.
inline int RunRoomBenchmarks(int argc, char** argv, void (*beforeInit)() = nullptr)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (beforeInit)
        beforeInit();
    InitGraphicsFactory();
    InitDrawingObjects();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    FreeTableStyleManager();
    FreeDrawingObjects();
    return 0;
}

} // namespace qv::bench
