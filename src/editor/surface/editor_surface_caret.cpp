// The surface's caret and selection movement: by character, word, line and page.

#include "editor/surface/editor_surface_item.h"
#include "editor/surface/surface_helpers.h"

namespace kiv {

using namespace surface_detail;

// ---- selection and caret movement --------------------------------------------------------

void EditorSurface::placeSelection(const DocumentPosition& anchor, const DocumentPosition& head) {
    if (!m_view) return;
    ensureLaidOut();
    const auto& els = m_view->renderer().getBlockEls();
    auto a = domPositionFor(els, anchor);
    auto h = domPositionFor(els, head);
    if (!a || !h) return;
    m_view->selectionSync().setPlatformSelection(*a, *h);
    ensureCaretVisible();
}

std::optional<DocumentPosition> EditorSurface::stepPosition(const DocumentPosition& from,
                                                            int direction, bool words) {
    int index = indexOfBlock(from.blockId);
    Box* box = boxAt(index);
    if (!box || !box->layout) return std::nullopt;
    const int length = static_cast<int>(box->layout->text().size());
    const int offset = static_cast<int>(clampOffset(from.offset, static_cast<std::size_t>(length)));
    const auto mode = words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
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
        if (!next->el->displayed || next->el->hasClass("kiv-block-collapsed")) continue;
        const std::string* id = next->el->attribute("data-block-id");
        if (!id) continue;
        if (direction < 0)
            return DocumentPosition{*id, static_cast<double>(next->el->textLength())};
        return DocumentPosition{*id, 0};
    }
    return from;
}

std::optional<DocumentPosition> EditorSurface::lineEdge(const DocumentPosition& from, bool end) {
    const int index = indexOfBlock(from.blockId);
    Box* box = boxAt(index);
    if (!box || !box->layout) return std::nullopt;
    const int length = static_cast<int>(box->layout->text().size());
    const int offset = static_cast<int>(clampOffset(from.offset, static_cast<std::size_t>(length)));
    QTextLine line = box->layout->lineForTextPosition(offset);
    if (!line.isValid()) return from;
    int pos = end ? line.textStart() + line.textLength() : line.textStart();
    if (end && pos > line.textStart() && pos < length && box->layout->text().at(pos - 1).isSpace())
        --pos;
    return DocumentPosition{from.blockId, static_cast<double>(pos)};
}

std::optional<DocumentPosition> EditorSurface::verticalPosition(const DocumentPosition& from,
                                                                double dy, bool page) {
    auto rect = caretRect(from);
    if (!rect) return std::nullopt;
    if (m_goalX < 0) m_goalX = rect->x();
    double y = (dy < 0 ? rect->top() - 2 : rect->bottom() + 2);
    if (page) y = rect->center().y() + dy;
    if (page) setContentY(m_contentY + dy);
    if (page) y -= dy;  // the view moved with the page
    if (page) y = rect->center().y();
    if (page) {
        // Keep the caret at the same place in the viewport after the page scroll.
    }
    const double docY = y + m_contentY;
    if (docY < padY() - 1)
        return m_order.empty() ? std::nullopt
                               : std::optional<DocumentPosition>(DocumentPosition{from.blockId, 0});
    auto point = caretFromPoint(m_goalX, y);
    if (!point || !m_view) return std::nullopt;
    return modelPositionFor(m_view->editable(), m_view->renderer().getBlockEls(), point->node,
                            point->offset);
}

void EditorSurface::moveCaret(QKeyEvent* e) {
    const Selection sel = m_editor->editor.selection();
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    const bool words = e->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    std::optional<DocumentPosition> head;
    const int key = e->key();
    if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_PageUp &&
        key != Qt::Key_PageDown)
        m_goalX = -1;
    const Document& doc = m_editor->editor.doc();
    const bool anchorFirst = comparePositions(doc, sel.anchor, sel.head) <= 0;
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right: {
            const int dir = key == Qt::Key_Left ? -1 : 1;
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
    if (!sel.isCollapsed || !target || *target == sel.head) {
        if (!sel.isCollapsed) m_editor->content.beforeInput("deleteContentBackward", std::nullopt);
        return;
    }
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
    int start =
        finder.isAtBoundary() && (finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
            ? offset
            : finder.toPreviousBoundary();
    finder.setPosition(offset);
    int end = finder.isAtBoundary() &&
                      (finder.boundaryReasons() & QTextBoundaryFinder::EndOfItem) && offset > start
                  ? offset
                  : finder.toNextBoundary();
    if (start < 0) start = 0;
    if (end < 0) end = static_cast<int>(text.size());
    placeSelection(DocumentPosition{pos.blockId, static_cast<double>(start)},
                   DocumentPosition{pos.blockId, static_cast<double>(end)});
}

void EditorSurface::ensureCaretVisible() {
    if (!m_editor) return;
    auto rect = caretRect(m_editor->editor.selection().head);
    if (!rect) return;
    if (rect->top() < 0)
        setContentY(m_contentY + rect->top() - 8);
    else if (rect->bottom() > height())
        setContentY(m_contentY + rect->bottom() - height() + 8);
}

}  // namespace kiv
