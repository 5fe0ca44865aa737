// A key press to the next drawn frame of the editable surface: the key event, the render of
// the view tree, the layout of the changed and visible blocks and the paint of what is in view
// (into an image the size of the item, as the painted item's frame does), on documents of 100
// and 10,000 blocks. The two figures should stay within 2x of each other.

#include "editor/surface/editor_surface_item.h"
#include "model/document/queries.h"
#include "model/text/utf.h"
#include "theme/theme.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

using namespace kiv;

namespace {

Document makeDocument(std::size_t blocks)
{
    std::vector<Block> list;
    list.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        Block b;
        b.id = "block-" + std::to_string(i);
        b.type = i % 10 == 0 ? "heading" : "paragraph";
        if (b.type == "heading") b.attrs.set(u"level", json::Value(2));
        b.content = {TextSegment{u16("Paragraph " + std::to_string(i) +
                                     " with a few words that wrap around the line once the window is narrow enough."),
                                 {}}};
        list.push_back(std::move(b));
    }
    return createDocument(std::move(list), "bench");
}

void keyToFrame(benchmark::State& state)
{
    const auto blocks = static_cast<std::size_t>(state.range(0));
    ManualScheduler time;
    auto parts = std::make_shared<SurfaceEditor>(makeDocument(blocks), time, time);
    EditorSurface surface;
    surface.setSize(QSizeF(800, 600));
    surface.setEditor(parts);
    surface.ensureLaidOut();
    // The caret in the middle of the document, scrolled into view.
    const std::string middle = parts->editor.doc().blocks[blocks / 2].id;
    parts->editor.updateSelection(collapsedSelection(middle, 10));
    surface.ensureLaidOut();
    surface.setContentY(surface.caretRectAt(static_cast<int>(blocks / 2), 10).y() - 200);
    surface.ensureLaidOut();
    time.advance(1000);

    QImage frame(800, 600, QImage::Format_ARGB32_Premultiplied);
    bool type = true;
    for (auto _ : state) {
        QKeyEvent press(QEvent::KeyPress, type ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier,
                        type ? QStringLiteral("a") : QString());
        QCoreApplication::sendEvent(&surface, &press);
        surface.ensureLaidOut();
        QPainter painter(&frame);
        surface.paint(&painter);
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
        type = !type;
    }
    time.runPending();
}

BENCHMARK(keyToFrame)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    loadThemeFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
