// The surface's caret and selection movement: by character, word, line and page.

#include "editor/surface/editor_surface_item.h"
#include "editor/surface/surface_helpers.h"

namespace kiv {

using namespace surface_detail;

// ---- selection and caret movement --------------------------------------------------------

void EditorSurface::placeSelection(const DocumentPosition& anchor, const DocumentPosition& head) {
    // Both ends are turned from document positions into DOM positions among the current block
    // elements. If either of them finds none, the selection stays as it was.
    if (!m_view) return;
    ensureLaidOut();
    const auto& els = m_view->renderer().getBlockEls();
    auto a = domPositionFor(els, anchor);
    auto h = domPositionFor(els, head);
    if (!a || !h) return;
    m_view->selectionSync().setPlatformSelection(*a, *h);
    // Comes last because it scrolls to the head of the editor's selection, so the new selection
    // has to be set before it runs.
    ensureCaretVisible();
}

// Steps inside the block's own layout first and crosses to another block only from its edge. A
// block without a layout gives nullopt, while a step that has nowhere to go gives back the
// starting position, so callers compare the two.
std::optional<DocumentPosition> EditorSurface::stepPosition(const DocumentPosition& from,
                                                            int direction, bool words) {
    int index = indexOfBlock(from.blockId);
    Box* box = boxAt(index);
    if (!box || !box->layout) return std::nullopt;
    const int length = static_cast<int>(box->layout->text().size());
    const int offset = static_cast<int>(clampOffset(from.offset, static_cast<std::size_t>(length)));
    const auto mode = words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
    // The layout steps by whole grapheme clusters, so a surrogate pair is not split. In "ab cd", a
    // step back from offset 5 gives 4 by characters and 3 by words.
    if (direction < 0 && offset > 0)
        return DocumentPosition{
            from.blockId, static_cast<double>(box->layout->previousCursorPosition(offset, mode))};
    if (direction > 0 && offset < length)
        return DocumentPosition{from.blockId,
                                static_cast<double>(box->layout->nextCursorPosition(offset, mode))};
    // Into the neighbouring shown block.
    for (int i = index + direction; i >= 0 && i < static_cast<int>(m_order.size());
         i += direction) {
        Box* next = boxAt(i);
        // Elements without an id, hidden ones and collapsed blocks are passed over, so one step
        // can jump a whole run of them.
        const std::string* id = next->el->attribute("data-block-id");
        if (!id || !next->el->displayed) continue;
        if (const BlockLook* look = m_view->renderer().look(*id);
            look && look->kind == BlockLook::Kind::Collapsed)
            continue;
        // Crossing is a step of its own, even by words: back from offset 0 lands at the end of the
        // previous block's text, not at the start of its last word.
        if (direction < 0)
            return DocumentPosition{*id, static_cast<double>(next->el->textLength())};
        return DocumentPosition{*id, 0};
    }
    // At either end of the document the position comes back unchanged, which deleteTo takes as
    // nothing to delete.
    return from;
}

// Works on the wrapped line as laid out, not on the whole paragraph.
std::optional<DocumentPosition> EditorSurface::lineEdge(const DocumentPosition& from, bool end) {
    const int index = indexOfBlock(from.blockId);
    Box* box = boxAt(index);
    if (!box || !box->layout) return std::nullopt;
    const int length = static_cast<int>(box->layout->text().size());
    const int offset = static_cast<int>(clampOffset(from.offset, static_cast<std::size_t>(length)));
    QTextLine line = box->layout->lineForTextPosition(offset);
    if (!line.isValid()) return from;
    int pos = end ? line.textStart() + line.textLength() : line.textStart();
    // A wrapped line counts the space at its break, and the offset after that space already
    // belongs to the next line. With "aaa bbb" broken after the space, the first line ends at 4,
    // so the caret goes to 3. On the last line pos equals length and a trailing space is kept.
    if (end && pos > line.textStart() && pos < length && box->layout->text().at(pos - 1).isSpace())
        --pos;
    return DocumentPosition{from.blockId, static_cast<double>(pos)};
}

// Works out a target point in viewport coordinates and hit-tests it at the end. For a page, dy is
// a distance in pixels; for a line only its sign counts.
std::optional<DocumentPosition> EditorSurface::verticalPosition(const DocumentPosition& from,
                                                                double dy, bool page) {
    auto rect = caretRect(from);
    if (!rect) return std::nullopt;
    // The column is remembered from the first vertical move, so passing through a short line does
    // not lose it. A negative value means none is held.
    if (m_goalX < 0) m_goalX = rect->x();
    double y = rect->center().y();
    if (page) {
        // The caret keeps its place in the viewport while the page scrolls under it.
        setContentY(m_contentY + dy);
    } else {
        // One line box up or down: within the block, else the nearest line of the next shown
        // block that way.
        const int index = indexOfBlock(from.blockId);
        Box* box = boxAt(index);
        // The line height divides below, so a box without one is turned away here.
        if (!box || !box->layout || box->lineHeight <= 0) return std::nullopt;
        const int dir = dy < 0 ? -1 : 1;
        const double originY = textOrigin(index).y();
        const int line = static_cast<int>(std::floor((y - originY) / box->lineHeight)) + dir;
        if (line >= 0 && line < box->layout->lineCount()) {
            y = originY + (line + 0.5) * box->lineHeight;
        } else {
            // Only hidden blocks are skipped here, so unlike in stepPosition a collapsed block can
            // be the target.
            Box* next = nullptr;
            int i = index + dir;
            for (; i >= 0 && i < static_cast<int>(m_order.size()); i += dir)
                if (boxAt(i)->el->displayed) {
                    next = boxAt(i);
                    break;
                }
            // With no shown block beyond, Up goes to the start of this block's text and Down to
            // its end.
            if (!next) {
                const Block* block = findBlock(m_editor->editor.doc(), from.blockId);
                return DocumentPosition{
                    from.blockId,
                    dir < 0 || !block ? 0.0 : static_cast<double>(blockTextLength(*block))};
            }
            // The line count and height of the neighbour are read just below, so a missing or
            // outdated layout has to be renewed first.
            if (!next->laidOut || next->revision != next->el->revision)
                layoutBox(*next, width() - 2 * padX());
            // m_tops counts from the top of the content, so the scroll offset comes off to give a
            // viewport y.
            const double top = m_tops[static_cast<std::size_t>(i)] - m_contentY;
            const int lines = next->layout ? std::max(1, next->layout->lineCount()) : 1;
            // Going down aims at the middle of the first line, going up at the middle of the last.
            // With three lines of 20 and a top padding of 4, going up gives top + 54.
            y = top + next->padTop + (dir > 0 ? 0.5 : lines - 0.5) * next->lineHeight;
            if (next->look == Look::Collapsed) y = top + next->height / 2;
        }
    }
    auto point = caretFromPoint(m_goalX, y);
    if (!point || !m_view) return std::nullopt;
    return modelPositionFor(m_view->editable(), m_view->renderer().getBlockEls(), point->node,
                            point->offset);
}

void EditorSurface::moveCaret(QKeyEvent* e) {
    // The keys below only choose a new head. With Shift the old anchor stays and the selection
    // grows or shrinks; without it both ends go to the new head.
    const Selection sel = m_editor->editor.selection();
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    const bool words = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    std::optional<DocumentPosition> head;
    const int key = e->key();
    // Up, Down and the page keys share the remembered column, and any other key drops it.
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp &&
        key != Qt::Key_PageDown)
        m_goalX = -1;
    const Document& doc = m_editor->editor.doc();
    const bool anchorFirst = comparePositions(doc, sel.anchor, sel.head) <= 0;
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const int dir = key == Qt::Key_Left ? -1 : 1;
            // A plain arrow on a selection moves to its edge on that side without a step. Left
            // picks the anchor if it comes first in the document, otherwise the head; Right picks
            // the other end.
            if (!extend && !sel.isCollapsed && !words) {
                head = (dir < 0) == anchorFirst ? sel.anchor : sel.head;
                break;
            }
            head = stepPosition(sel.head, dir, words);
            break;
        }
        case Qt::Key_Up:
            head = verticalPosition(sel.head, -1, false);
            break;
        case Qt::Key_Down:
            head = verticalPosition(sel.head, 1, false);
            break;
        // A page is nine tenths of the height, so at 600 pixels it moves by 540 and 60 stay in
        // sight.
        case Qt::Key_PageUp:
            head = verticalPosition(sel.head, -height() * 0.9, true);
            break;
        case Qt::Key_PageDown:
            head = verticalPosition(sel.head, height() * 0.9, true);
            break;
        case Qt::Key_Home:
            if (e->modifiers() & Qt::ControlModifier)
                head = DocumentPosition{doc.blocks.front().id, 0};
            else
                head = lineEdge(sel.head, false);
            break;
        case Qt::Key_End:
            if (e->modifiers() & Qt::ControlModifier)
                head = DocumentPosition{doc.blocks.back().id,
                                        static_cast<double>(blockTextLength(doc.blocks.back()))};
            else
                head = lineEdge(sel.head, true);
            break;
        default:
            return;
    }
    if (!head) return;
    placeSelection(extend ? sel.anchor : *head, *head);
}

void EditorSurface::deleteTo(const std::optional<DocumentPosition>& target) {
    const Selection sel = m_editor->editor.selection();
    // An existing selection is deleted as it stands and the target is ignored.
    if (!sel.isCollapsed || !target || *target == sel.head) {
        if (!sel.isCollapsed) m_editor->content.beforeInput("deleteContentBackward", std::nullopt);
        return;
    }
    // The stretch up to the target becomes the selection, and an ordinary backward deletion then
    // removes it. It is marked as not collapsed, which holds because equal ends were turned away
    // above.
    m_editor->editor.updateSelection(Selection{*target, sel.head, false});
    m_editor->content.beforeInput("deleteContentBackward", std::nullopt);
}

void EditorSurface::selectWordAt(const DocumentPosition& pos) {
    const int index = indexOfBlock(pos.blockId);
    Box* box = boxAt(index);
    if (!box || !box->layout) return;
    const QString text = box->layout->text();
    const int offset =
        static_cast<int>(clampOffset(pos.offset, static_cast<std::size_t>(text.size())));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    finder.setPosition(offset);
    // In "one two", offset 5 lies inside a word and goes back to 4, while offset 4 already starts
    // one and stays.
    int start =
        finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            ? offset
            : finder.toPreviousBoundary();
    // Looking for the start has moved the finder, so it is set back before the end is sought.
    finder.setPosition(offset);
    // Where two words touch, the offset ends one and starts the next. The start was kept there, so
    // the end has to move on or the selection would be empty.
    int end = finder.isAtBoundary() &&
                      (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) && offset > start
                  ? offset
                  : finder.toNextBoundary();
    // The finder returns -1 when there is no boundary further on, and the text's own ends stand
    // in.
    if (start < 0) start = 0;
    if (end < 0) end = static_cast<int>(text.size());
    placeSelection(DocumentPosition{pos.blockId, static_cast<double>(start)},
                   DocumentPosition{pos.blockId, static_cast<double>(end)});
}

void EditorSurface::scrollCodeToCaret() {
    const DocumentPosition& head = m_editor->editor.selection().head;
    const int index = indexOfBlock(head.blockId);
    Box* box = boxAt(index);
    if (!box || box->look != Look::Code || !box->layout) return;
    const int length = static_cast<int>(box->layout->text().size());
    const int pos = static_cast<int>(clampOffset(head.offset, static_cast<std::size_t>(length)));
    const QTextLine line = box->layout->lineForTextPosition(pos);
    if (!line.isValid()) return;
    const double x = line.cursorToX(pos);
    // Moves sideways just far enough to show the caret. With an inner width of 300, no scroll and
    // the caret at x 350, the new scroll is 50 plus the caret's width.
    double scroll = box->scrollX;
    if (x < scroll)
        scroll = x;
    else if (x + kCaretWidth > scroll + box->innerWidth)
        scroll = x + kCaretWidth - box->innerWidth;
    scroll = std::clamp(scroll, 0.0, box->scrollMax);
    if (scroll == box->scrollX) return;
    box->scrollX = scroll;
    const double top = m_tops[static_cast<std::size_t>(index)] - m_contentY;
    update(QRectF(0, top, width(), box->height).toAlignedRect());
}

// ---- the caret's blink ----------------------------------------------------------------------

bool EditorSurface::caretShown() const {
    if (!m_editor || !m_focused || highlightActive()) return false;
    // A checkbox holding the keyboard focus has it instead of the text.
    if (!m_checkboxFocus.empty() || !m_editor->editor.selection().isCollapsed) return false;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // Qt reports a flash time of zero or less when blinking is turned off, and the caret then
    // stays lit.
    if (flash <= 0) return true;
    const double since =
        std::max(0.0, static_cast<double>(m_editor->editor.clock().nowMs()) - m_blinkStartMs);
    // Lit in the first half of each cycle: with a flash time of 1000, 1300 ms gives 300 and shows
    // it, 1600 ms gives 600 and hides it.
    return std::fmod(since, flash) < flash / 2.0;
}

void EditorSurface::restartBlink() {
    // Any edit, caret move or focus change shows the caret steadily for a half cycle, so it
    // never blinks away while the writer types.
    if (!m_editor) return;
    if (m_blinkTask) m_editor->editor.scheduler().cancel(m_blinkTask);
    // scheduleBlink does nothing while a task is recorded, so the cancelled one has to be
    // forgotten here.
    m_blinkTask = 0;
    m_blinkStartMs = static_cast<double>(m_editor->editor.clock().nowMs());
    scheduleBlink();
}

void EditorSurface::scheduleBlink() {
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (!m_editor || !m_focused || flash <= 0 || m_blinkTask) return;
    const double half = flash / 2.0;
    const double since =
        std::max(0.0, static_cast<double>(m_editor->editor.clock().nowMs()) - m_blinkStartMs);
    // Waits until the next change between lit and dark: at 1300 ms with a half cycle of 500 that
    // is 200 ms. Rounding up keeps the task from running just before the change.
    const auto delay = static_cast<std::int64_t>(std::ceil(half - std::fmod(since, half)));
    m_blinkTask = m_editor->editor.scheduler().schedule(delay, [this] {
        // Cleared first, or scheduleBlink would take this finished task for a pending one and the
        // blinking would stop.
        m_blinkTask = 0;
        updateCaretRegion();
        scheduleBlink();
    });
}

void EditorSurface::updateCaretRegion() {
    if (!m_editor) return;
    // Joined with the caret's present place, so that after a move both places are repainted.
    QRectF region = m_caretPainted;
    if (auto rect = caretRect(m_editor->editor.selection().head))
        region = region.isNull() ? *rect : region.united(*rect);
    if (!region.isNull()) update(region.adjusted(-2, -2, 2, 2).toAlignedRect());
}

void EditorSurface::ensureCaretVisible() {
    if (!m_editor) return;
    scrollCodeToCaret();
    auto rect = caretRect(m_editor->editor.selection().head);
    if (!rect) return;
    // Leaves 8 pixels free beyond the caret. In a height of 600, a caret ending at 620 scrolls the
    // content by 28 and then ends at 592.
    if (rect->top() < 0)
        setContentY(m_contentY + rect->top() - 8);
    else if (rect->bottom() > height())
        setContentY(m_contentY + rect->bottom() - height() + 8);
}

}  // namespace kiv
