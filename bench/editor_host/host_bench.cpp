// A key press to the drawn frame of the editable surface, bare and inside the whole editor host
// (work area, title area, controller with its menus closed, completion and hover card), side by
// side in one run on documents of 100 and 10,000 blocks. The host should cost at most 1.2x the
// bare surface, and each should grow at most 2x from 100 to 10,000 blocks.

#include "editor/surface/editor_controller.h"
#include "editor/surface/editor_surface_item.h"
#include "editor_surface/key_to_frame.h"
#include "model/document/queries.h"
#include "model/text/utf.h"
#include "theme/theme.h"

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

Q_IMPORT_QML_PLUGIN(Kiv_ThemePlugin)
Q_IMPORT_QML_PLUGIN(Kiv_EditorPlugin)

using namespace kiv;
using kiv::bench::makeDocument;
using kiv::bench::typeAndDraw;

namespace {

void bareSurface(benchmark::State& state) {
    const auto blocks = static_cast<std::size_t>(state.range(0));
    ManualScheduler time{0};
    auto parts = std::make_shared<EditorAssembly>(makeDocument(blocks), time, time);
    EditorSurface surface;
    surface.setSize(QSizeF(800, 600));
    surface.setAnimated(false);
    surface.setEditor(parts);
    typeAndDraw(state, surface, *parts, time, blocks);
}

void wholeHost(benchmark::State& state) {
    const auto blocks = static_cast<std::size_t>(state.range(0));
    ManualScheduler time{0};
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import Kiv.Editor
        Item {
            width: 1200; height: 700
            property alias host: host
            EditorHost {
                id: host
                anchors.fill: parent
                enableWidthResize: true
                contentWidthPx: 800
                noteSearch: (q) => []
                titleSlot: Text { text: "A note"; font.pixelSize: 30 }
                onDocumentChange: (doc) => lastVersion = doc.version
                property real lastVersion: 0
            }
        })",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    if (!root) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    auto* host = root->property("host").value<QQuickItem*>();
    auto* controller = host->property("controller").value<EditorController*>();
    auto* surface = host->property("surface").value<EditorSurface*>();
    surface->setSize(QSizeF(800, 600));
    surface->setAnimated(false);
    auto parts = std::make_shared<EditorAssembly>(makeDocument(blocks), time, time);
    controller->useEditor(parts);
    typeAndDraw(state, *surface, *parts, time, blocks);
}

BENCHMARK(bareSurface)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(wholeHost)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    loadThemeFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
