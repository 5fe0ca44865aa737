// A key press to the next drawn frame of the editable surface: the key event, the render of
// the view tree, the layout of the changed and visible blocks and the paint of what is in view
// (into an image the size of the item, as the painted item's frame does), on documents of 100
// and 10,000 blocks. The two figures should stay within 2x of each other.

#include "editor/surface/editor_surface_item.h"
#include "key_to_frame.h"
#include "theme/theme.h"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <memory>

using namespace kiv;

namespace {

void keyToFrame(benchmark::State& state) {
    const auto blocks = static_cast<std::size_t>(state.range(0));
    ManualScheduler time{0};
    auto parts = std::make_shared<EditorAssembly>(bench::makeDocument(blocks), time, time);
    EditorSurface surface;
    surface.setSize(QSizeF(800, 600));
    surface.setEditor(parts);
    bench::typeAndDraw(state, surface, *parts, time, blocks);
}

BENCHMARK(keyToFrame)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    loadThemeFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
