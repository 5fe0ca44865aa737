#pragma once

// What the editor benchmarks share: a document of headings and wrapping paragraphs, and the
// measured loop of a key press to the next drawn frame (the key event, the layout of what
// changed and what is in view, and the paint into an image the size of the item, as the painted
// item's frame does).

#include "base/clock.h"
#include "bench_document.h"
#include "editor/surface/editor_surface_item.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <functional>
#include <string>

namespace kiv::bench {

/// Puts the caret in the middle of the document and scrolls it into view.
inline void caretToMiddle(EditorSurface& surface, std::size_t blocks) {
    EditorAssembly& parts = *surface.editor();
    surface.ensureLaidOut();
    const std::string middle = parts.editor.doc().blocks[blocks / 2].id;
    parts.editor.updateSelection(collapsedSelection(middle, 10));
    surface.ensureLaidOut();
    surface.setContentY(surface.caretRectAt(static_cast<int>(blocks / 2), 10).y() - 200);
    surface.ensureLaidOut();
}

/// One key (a letter or BackSpace) and the frame after it: `afterKey` runs after the key, before
/// the drawing (the host's or the application's own work). Out of line so that a profiler counts
/// exactly this: valgrind --tool=callgrind --toggle-collect='kiv::bench::keyAndFrame*'.
[[gnu::noinline]] inline void keyAndFrame(EditorSurface& surface, bool letter, QImage& frame,
                                          const std::function<void()>& afterKey) {
    QKeyEvent press(QEvent::KeyPress, letter ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier,
                    letter ? QStringLiteral("a") : QString());
    QCoreApplication::sendEvent(&surface, &press);
    if (afterKey) afterKey();
    surface.ensureLaidOut();
    QPainter painter(&frame);
    surface.paint(&painter);
    painter.end();
    benchmark::DoNotOptimize(frame.constBits());
}

/// Types and deletes a letter where the caret is, drawing the surface after each key.
inline void typeAndDraw(benchmark::State& state, EditorSurface& surface,
                        const std::function<void()>& afterKey) {
    QImage frame(800, 600, QImage::Format_ARGB32_Premultiplied);
    bool letter = true;
    for (auto _ : state) {
        keyAndFrame(surface, letter, frame, afterKey);
        letter = !letter;
    }
}

/// Types and deletes a letter in the middle of the document, drawing the surface after each key.
inline void typeAndDraw(benchmark::State& state, EditorSurface& surface, EditorAssembly&,
                        ManualScheduler& time, std::size_t blocks) {
    caretToMiddle(surface, blocks);
    time.advance(1000);
    typeAndDraw(state, surface, std::function<void()>());
    time.runPending();
}

}  // namespace kiv::bench
