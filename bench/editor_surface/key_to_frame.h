#pragma once

// What the editor benchmarks share: a document of headings and wrapping paragraphs, and the
// measured loop of a key press to the next drawn frame (the key event, the layout of what
// changed and what is in view, and the paint into an image the size of the item, as the painted
// item's frame does).

#include "editor/core/scheduler.h"
#include "editor/surface/editor_surface_item.h"
#include "model/document/queries.h"
#include "model/text/utf.h"

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace kiv::bench {

/// `blocks` blocks: every tenth a level-2 heading, the rest paragraphs that wrap once.
inline Document makeDocument(std::size_t blocks) {
    std::vector<Block> list;
    list.reserve(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        Block b;
        b.id = "block-" + std::to_string(i);
        b.type = i % 10 == 0 ? "heading" : "paragraph";
        if (b.type == "heading") b.attrs.set(u"level", json::Value(2));
        b.content = {TextSegment{
            u16("Paragraph " + std::to_string(i) +
                " with a few words that wrap around the line once the window is narrow enough."),
            {}}};
        list.push_back(std::move(b));
    }
    return createDocument(std::move(list), "bench");
}

/// Types and deletes a letter in the middle of the document, drawing the surface after each key.
inline void typeAndDraw(benchmark::State& state, EditorSurface& surface, SurfaceEditor& parts,
                        ManualScheduler& time, std::size_t blocks) {
    surface.ensureLaidOut();
    // The caret in the middle of the document, scrolled into view.
    const std::string middle = parts.editor.doc().blocks[blocks / 2].id;
    parts.editor.updateSelection(collapsedSelection(middle, 10));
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

}  // namespace kiv::bench
