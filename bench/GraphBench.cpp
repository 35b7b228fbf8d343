// One sample into the main window's trend graph, with its full redraw.
#include "display/MainGraph.h"
#include "display/graphMove.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <memory>

using namespace zw::display;

static void SetValueWithRedraw(benchmark::State& state) {
    std::unique_ptr<graphMove> g(makeGraphMove2());
    g->setFixedSize(462, 39);     // 6930 x 585 twips at 96 DPI
    for (int i = 0; i < 230; ++i) // a full buffer: 229 segments per redraw
        g->setValue(float((i * 7919) % 100000));
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g->setValue(float((i * 7919) % 100000)));
        ++i;
    }
    state.counters["samples"] = double(g->samples().size());
}
BENCHMARK(SetValueWithRedraw)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
