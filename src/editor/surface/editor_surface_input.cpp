// The surface's input: keys, input method, mouse, hover and focus, handed to the editor's input
// controller.

#include "editor/surface/editor_surface_item.h"
#include "editor/surface/surface_helpers.h"

namespace kiv {

using namespace surface_detail;

// ---- events -------------------------------------------------------------------------------

void EditorSurface::keyPressEvent(QKeyEvent* e) {
    // A key is offered in a fixed order: to a running composition, the focused checkbox, the
    // editor's input controller, the platform's standard shortcuts, and at last to plain editing
    // and text. An ignored event is left for Qt to pass on.
    if (!m_editor || highlightActive()) {
        e->ignore();
        return;
    }
    ensureLaidOut();
    EditorContent& content = m_editor->content;
    // While a composition runs, keys are swallowed here, and its text comes through
    // inputMethodEvent instead.
    if (content.composing()) {
        e->accept();
        return;
    }
    // checkboxKey has already accepted or ignored the event when it returns true for Tab, so
    // nothing more is done to it here.
    if (checkboxKey(e)) return;
    const auto mods = e->modifiers();
    KeyPress key{keyName(e),
                 keyCode(e),
                 bool(mods & Qt::MetaModifier),
                 bool(mods & Qt::ControlModifier),
                 bool(mods & Qt::ShiftModifier),
                 bool(mods & Qt::AltModifier)};
    if (content.keyDown(key)) {
        e->accept();
        ensureLaidOut();
        ensureCaretVisible();
        return;
    }
    // Accepted in advance for the branches below; the last one takes it back for a key that
    // nothing wants.
    e->accept();
    if (e->matches(QKeySequence::Copy)) return copy();
    if (e->matches(QKeySequence::Cut)) return cut();
    if (e->matches(QKeySequence::Paste)) return paste();
    if (e->matches(QKeySequence::Redo)) return redo();
    if (e->matches(QKeySequence::Undo)) return undo();
    // These matches come ahead of the plain Backspace and Delete branches further down, which do
    // not look at modifiers and would take the same keys.
    if (e->matches(QKeySequence::DeleteStartOfWord)) {
        deleteTo(stepPosition(m_editor->editor.selection().head, -1, true));
    } else if (e->matches(QKeySequence::DeleteEndOfWord)) {
        const Selection sel = m_editor->editor.selection();
        // With only a caret, the text up to the next word step is selected and then deleted. With
        // a selection, or at the end of the document where the step does not move, the plain
        // forward deletion is sent alone.
        if (auto to = stepPosition(sel.head, 1, true); to && sel.isCollapsed && *to != sel.head) {
            m_editor->editor.updateSelection(Selection{sel.head, *to, false});
            content.beforeInput("deleteContentForward", std::nullopt);
        } else
            content.beforeInput("deleteContentForward", std::nullopt);
    } else if ((e->key() == Qt::Key_Backspace && (mods & Qt::ControlModifier) &&
                (mods & Qt::ShiftModifier)) ||
               (e->key() == Qt::Key_Backspace && (mods & Qt::MetaModifier))) {
        // Deletes back to the start of the wrapped line. At the line's start the target equals the
        // caret and deleteTo does nothing.
        deleteTo(lineEdge(m_editor->editor.selection().head, false));
    } else if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        content.beforeInput((mods & Qt::ShiftModifier) ? "insertLineBreak" : "insertParagraph",
                            std::nullopt);
    } else if (e->key() == Qt::Key_Backspace) {
        content.beforeInput("deleteContentBackward", std::nullopt);
    } else if (e->key() == Qt::Key_Delete) {
        content.beforeInput("deleteContentForward", std::nullopt);
    } else if (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right || e->key() == Qt::Key_Up ||
               e->key() == Qt::Key_Down || e->key() == Qt::Key_Home || e->key() == Qt::Key_End ||
               e->key() == Qt::Key_PageUp || e->key() == Qt::Key_PageDown) {
        // Returns before the common ending, which would drop the column that Up and Down have to
        // remember.
        moveCaret(e);
        return;
    } else if (!e->text().isEmpty() && !(mods & (Qt::ControlModifier | Qt::MetaModifier)) &&
               e->text().at(0).isPrint()) {
        // Only text whose first character is printable gets here. Control and Meta rule it out but
        // Alt does not, so characters typed with Alt are still inserted.
        content.beforeInput("insertText", u16s(e->text()));
    } else {
        e->ignore();
        return;
    }
    // An edit ends a run of vertical moves, so the next Up or Down takes its column from the
    // caret's new place.
    m_goalX = -1;
    ensureLaidOut();
    ensureCaretVisible();
}

void EditorSurface::inputMethodEvent(QInputMethodEvent* e) {
    if (!m_editor || highlightActive()) {
        e->ignore();
        return;
    }
    // One event can carry both committed text and a new preedit. The commit is handled first, so
    // it closes the old composition before the preedit opens another.
    EditorContent& content = m_editor->content;
    const QString commit = e->commitString();
    const QString preedit = e->preeditString();
    if (content.composing()) {
        // A composition ends on a commit, or when its preedit becomes empty. In the second case
        // nullopt says that there is no text to insert.
        if (!commit.isEmpty() || preedit.isEmpty())
            content.compositionEnd(commit.isEmpty() ? std::nullopt : std::optional(u16s(commit)));
    } else if (!commit.isEmpty()) {
        content.beforeInput("insertText", u16s(commit));
    }
    if (!preedit.isEmpty()) {
        if (!content.composing()) content.compositionStart();
        // The cursor stands at the end of the preedit unless a Cursor attribute places it
        // elsewhere.
        m_preeditCursor = static_cast<int>(preedit.size());
        for (const auto& attribute : e->attributes())
            if (attribute.type == QInputMethodEvent::Cursor) m_preeditCursor = attribute.start;
    }
    // Also stored when empty, so the text of a finished composition does not stay behind.
    m_preedit = preedit;
    polish();
    repaintAll();
    e->accept();
}

QVariant EditorSurface::inputMethodQuery(Qt::InputMethodQuery query) const {
    // Qt declares this query const, while caretRect is not.
    auto* self = const_cast<EditorSurface*>(this);
    switch (query) {
        case Qt::ImEnabled:
            // Agrees with inputMethodEvent, which ignores its events while highlighting is active.
            return !highlightActive();
        case Qt::ImHints:
            return int(Qt::ImhMultiLine);
        case Qt::ImCursorRectangle: {
            if (!m_editor) return QRectF();
            return self->caretRect(m_editor->editor.selection().head).value_or(QRectF());
        }
        // Positions given to the input method count within the head's block, since
        // ImSurroundingText hands over that block's text and no more.
        case Qt::ImCursorPosition:
            return m_editor ? QVariant(static_cast<int>(m_editor->editor.selection().head.offset))
                            : QVariant(0);
        case Qt::ImAnchorPosition: {
            if (!m_editor) return 0;
            const Selection& sel = m_editor->editor.selection();
            // An anchor in another block has no place in the surrounding text. The head's offset
            // is given in its stead, which the input method reads as a bare caret.
            return static_cast<int>(sel.anchor.blockId == sel.head.blockId ? sel.anchor.offset
                                                                           : sel.head.offset);
        }
        case Qt::ImSurroundingText: {
            if (!m_editor) return QString();
            const Block* block =
                findBlock(m_editor->editor.doc(), m_editor->editor.selection().head.blockId);
            return block ? qs(kiv::blockText(*block)) : QString();
        }
        case Qt::ImCurrentSelection:
            return selectedText();
        case Qt::ImFont:
            return sansFont(kBodyPx);
        default:
            return QQuickPaintedItem::inputMethodQuery(query);
    }
}

bool EditorSurface::selectionContains(const DocumentPosition& pos) const {
    const Selection& sel = m_editor->editor.selection();
    if (sel.isCollapsed) return false;
    const Document& doc = m_editor->editor.doc();
    // A position becomes a pair of block index and offset, compared in that order, so (2, 9) comes
    // before (3, 0). A block that is not found gets -1 and sorts ahead of the rest.
    const auto place = [&](const DocumentPosition& p) {
        auto path = doc.blocks.find(p.blockId);
        return std::make_pair(path ? static_cast<long long>(path->topIndex) : -1LL, p.offset);
    };
    auto a = place(sel.anchor);
    auto h = place(sel.head);
    // A selection made backwards has its head first, so the ends are put in order before the test.
    if (h < a) std::swap(a, h);
    const auto p = place(pos);
    // Both ends count as inside, so a right click right at the selection's edge keeps it.
    return a <= p && p <= h;
}

void EditorSurface::mousePressEvent(QMouseEvent* e) {
    if (!m_editor) return;
    ensureLaidOut();
    if (e->button() == Qt::RightButton) {
        if (highlightActive()) return e->ignore();
        forceActiveFocus(Qt::MouseFocusReason);
        // A right click inside the selection leaves it for the menu to work on; anywhere else in
        // the text it moves the caret there first.
        if (auto pos = positionAtPoint(e->position()); pos && !selectionContains(*pos))
            placeSelection(*pos, *pos);
        Q_EMIT contextMenuRequested(e->position());
        e->accept();
        return;
    }
    // A press with another button than the right one takes the keyboard from a focused checkbox,
    // whatever the press goes on to do.
    setCheckboxFocus({});
    m_lastMouse = e->position();
    if (highlightActive()) {
        // Pointer capture: the press is accepted, so moves and the release outside still arrive.
        setKeepMouseGrab(true);
        // While this is set, moves and the release go to the editor's pointer calls and not to
        // text selection.
        m_stroke = true;
        m_editor->editor.pointerDown({e->position().x(), e->position().y()});
        repaintAll();
        e->accept();
        return;
    }
    forceActiveFocus(Qt::MouseFocusReason);
    // A triple click is a press that follows the last double click within the double-click
    // interval and less than 6 pixels away, measured as the sum of both axes.
    const bool triple =
        e->timestamp() - static_cast<quint64>(m_lastDoubleClickTime) <=
            static_cast<quint64>(QGuiApplication::styleHints()->mouseDoubleClickInterval()) &&
        (e->position() - m_lastDoubleClickPos).manhattanLength() < 6;
    if (triple) {
        // Keeps a fourth press from counting as another triple click. The subtraction above is
        // unsigned and wraps, so a timestamp of 5000 gives 1005000, far beyond the interval.
        m_lastDoubleClickTime = -1000000;
        if (auto pos = positionAtPoint(e->position())) {
            const Block* block = findBlock(m_editor->editor.doc(), pos->blockId);
            placeSelection(
                DocumentPosition{pos->blockId, 0},
                DocumentPosition{pos->blockId,
                                 static_cast<double>(block ? blockTextLength(*block) : 0)});
        }
        e->accept();
        return;
    }
    const ViewNode* target = nodeAtPoint(e->position());
    std::function<void(const std::string&)> navigate;
    // The function stays empty unless a callback is set or the signal is connected, so the view's
    // click can tell whether there is anywhere to navigate to.
    if (m_navigate || isSignalConnected(QMetaMethod::fromSignal(&EditorSurface::noteNavigate))) {
        navigate = [this](const std::string& id) {
            // Both are told when both are present, the callback first.
            if (m_navigate) m_navigate(id);
            Q_EMIT noteNavigate(QString::fromStdString(id));
        };
    }
    // The clicked element comes before the caret: if the view handles the click, the selection
    // stays and no drag begins.
    if (target && m_view->click(target, navigate)) {
        e->accept();
        return;
    }
    auto pos = positionAtPoint(e->position());
    if (!pos) return;
    const Selection sel = m_editor->editor.selection();
    const bool extend = e->modifiers() & Qt::ShiftModifier;
    // With Shift the old anchor is kept, and a drag that follows goes on extending from it.
    m_dragAnchor = extend ? sel.anchor : *pos;
    placeSelection(*m_dragAnchor, *pos);
    m_dragging = true;
    m_goalX = -1;
    e->accept();
}

void EditorSurface::mouseMoveEvent(QMouseEvent* e) {
    if (!m_editor) return;
    // Kept for autoScrollTick, which runs from a timer and has no event to read the pointer from.
    m_lastMouse = e->position();
    if (m_stroke) {
        m_editor->editor.pointerMove({e->position().x(), e->position().y()});
        repaintAll();
        return;
    }
    if (!m_dragging || !m_dragAnchor) return;
    // A pointer above or below the surface is brought to its nearest edge, so the drag goes on
    // selecting there.
    const double y = std::clamp<double>(e->position().y(), 0, height() - 1);
    if (auto pos = positionAtPoint(QPointF(e->position().x(), y)))
        placeSelection(*m_dragAnchor, *pos);
    const bool outside = e->position().y() < 0 || e->position().y() > height();
    // The timer runs only while the pointer is above or below the surface; sideways does not
    // count.
    if (outside && !m_autoScroll.isActive()) m_autoScroll.start();
    if (!outside) m_autoScroll.stop();
}

void EditorSurface::autoScrollTick() {
    if (!m_dragging || !m_dragAnchor) {
        m_autoScroll.stop();
        return;
    }
    // How far the pointer is beyond the edge: negative above the top, positive below the bottom.
    const double over = m_lastMouse.y() < 0 ? m_lastMouse.y() : m_lastMouse.y() - height();
    if (over == 0 || (m_lastMouse.y() >= 0 && m_lastMouse.y() <= height())) {
        m_autoScroll.stop();
        return;
    }
    // Each tick scrolls half that distance, at most 40 pixels: 30 below the bottom gives 15, and
    // 200 gives 40.
    setContentY(m_contentY + std::clamp(over / 2, -40.0, 40.0));
    ensureLaidOut();
    const double y = std::clamp<double>(m_lastMouse.y(), 0, height() - 1);
    // The selection is set directly and not through placeSelection, whose ensureCaretVisible could
    // scroll once more on top of the tick's own scroll.
    if (auto pos = positionAtPoint(QPointF(m_lastMouse.x(), y))) {
        const auto& els = m_view->renderer().getBlockEls();
        auto a = domPositionFor(els, *m_dragAnchor);
        auto h = domPositionFor(els, *pos);
        if (a && h) m_view->selectionSync().setPlatformSelection(*a, *h);
    }
}

void EditorSurface::mouseReleaseEvent(QMouseEvent* e) {
    if (!m_editor || e->button() == Qt::RightButton) return;
    if (m_stroke) {
        m_stroke = false;
        // Gives back the grab that the press took for the stroke.
        setKeepMouseGrab(false);
        m_editor->editor.pointerUp({e->position().x(), e->position().y()});
        repaintAll();
        return;
    }
    m_dragging = false;
    m_autoScroll.stop();
}

void EditorSurface::mouseDoubleClickEvent(QMouseEvent* e) {
    if (!m_editor || highlightActive()) return;
    // Time and place are kept for mousePressEvent, which tells a triple click by them.
    m_lastDoubleClickTime = static_cast<qint64>(e->timestamp());
    m_lastDoubleClickPos = e->position();
    if (auto pos = positionAtPoint(e->position())) selectWordAt(*pos);
    // Otherwise a small move before the release would replace the selected word with a drag
    // selection.
    m_dragging = false;
    e->accept();
}

void EditorSurface::hoverMoveEvent(QHoverEvent* e) {
    updateCursorShape(e->position());
    updateHoveredLink(e->position());
    updateHover(e->position());
}

void EditorSurface::hoverLeaveEvent(QHoverEvent* e) {
    // With no point given, both calls clear what was hovered.
    updateHoveredLink(std::nullopt);
    updateHover(std::nullopt);
    QQuickPaintedItem::hoverLeaveEvent(e);
}

void EditorSurface::updateHoveredLink(std::optional<QPointF> p) {
    QString id, title;
    QRectF rect;
    const ViewNode* link = nullptr;
    const ViewNode* blockEl = nullptr;
    if (p && m_view && !highlightActive()) {
        // Climbs from the node under the pointer to its block's element and remembers the first
        // link on the way. The checkbox is passed over even when it has a block id, as it is not
        // the block's element.
        for (const ViewNode* n = nodeAtPoint(*p); n && n != &m_view->editable(); n = n->parent()) {
            if (!link && n->hasClass("kiv-note-link")) link = n;
            if (n->attribute("data-block-id") && !n->hasClass("kiv-todo-checkbox")) {
                blockEl = n;
                break;
            }
        }
    }
    if (link && blockEl) {
        const std::string* noteId = link->attribute("data-note-id");
        const std::string* noteTitle = link->attribute("data-note-title");
        id = noteId ? QString::fromStdString(*noteId) : QString();
        title = noteTitle ? QString::fromStdString(*noteTitle) : QString();
        if (auto it = m_boxes.find(blockEl); it != m_boxes.end()) {
            for (const auto& [start, node] : it->second->textNodes) {
                // Only text directly inside the link counts. A link that wraps over two lines gets
                // one rectangle around all its pieces.
                if (node->parent() != link) continue;
                const auto end = static_cast<std::size_t>(start) + node->textContent().size();
                for (const QRectF& r : rangeRects(*blockEl->attribute("data-block-id"),
                                                  static_cast<std::size_t>(start), end))
                    rect = rect.isNull() ? r : rect.united(r);
            }
        }
    }
    // Moving about within the same link sends no signal. A changed rectangle does, even if the
    // link is the same.
    if (id == m_hoverId && title == m_hoverTitle && rect == m_hoverRect) return;
    m_hoverId = id;
    m_hoverTitle = title;
    m_hoverRect = rect;
    Q_EMIT hoveredNoteLinkChanged();
}

void EditorSurface::updateCursorShape(QPointF p) {
    if (highlightActive()) {
        setCursor(Qt::CrossCursor);
        return;
    }
    const ViewNode* node = nodeAtPoint(p);
    bool pointer = false;
    // The whole chain of parents is looked at, so text nested inside a link still gets the hand.
    for (const ViewNode* n = node; n && m_view && n != &m_view->editable(); n = n->parent()) {
        if (n->hasClass("kiv-todo-checkbox") || n->hasClass("kiv-note-link") ||
            n->hasClass("kiv-entity") || n->hasClass("kiv-block-collapsed"))
            pointer = true;
    }
    setCursor(pointer ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void EditorSurface::updateHover(std::optional<QPointF> p) {
    Hover hover;
    if (p && m_view && !highlightActive()) {
        ensureLaidOut();
        // The hit test uses the boxes' geometry in content coordinates, so the scroll offset is
        // added to the pointer's y.
        const double cy = p->y() + m_contentY;
        const int index = indexAtY(cy);
        Box* box = boxAt(index);
        const std::string* id = box ? box->el->attribute("data-block-id") : nullptr;
        const double top = index >= 0 ? m_tops[static_cast<std::size_t>(index)] : 0;
        // The box found for this y is checked against its real extent, so a pointer outside its
        // top and bottom hovers nothing.
        if (box && id && box->el->displayed && cy >= top && cy < top + box->height) {
            if (box->look == Look::Todo || box->look == Look::Collapsed) hover.blockId = *id;
            if (box->look == Look::Todo) hover.checkbox = checkboxRect(index).contains(*p);
            if (box->layout && box->lineHeight > 0) {
                const QPointF o = textOrigin(index);
                const int l = static_cast<int>(std::floor((p->y() - o.y()) / box->lineHeight));
                const QTextLine line =
                    l >= 0 && l < box->layout->lineCount() ? box->layout->lineAt(l) : QTextLine();
                const double lx = p->x() - o.x();
                if (line.isValid() && lx >= 0 && lx <= line.naturalTextWidth()) {
                    // Gives the character under the pointer and not the nearest gap between two,
                    // so the right half of a link's last letter still belongs to it.
                    const int pos = line.xToCursor(lx, QTextLine::CursorOnCharacter);
                    for (std::size_t i = 0; i < box->decor.size(); ++i) {
                        const Decor& d = box->decor[i];
                        if ((d.kind == Decor::NoteLink || d.kind == Decor::Entity) &&
                            d.from <= pos && pos < d.to) {
                            hover.blockId = *id;
                            hover.decor = static_cast<int>(i);
                        }
                    }
                }
            }
        }
    }
    // Without a change the fades keep their targets and nothing is repainted.
    if (hover == m_hover) return;
    std::vector<std::string> looks;
    if (!hover.blockId.empty()) {
        // The keys name what fades: the second decoration of block "a" gives "row:a" and
        // "decor:1:a".
        looks.push_back("row:" + hover.blockId);
        if (hover.checkbox) looks.push_back("box:" + hover.blockId);
        if (hover.decor >= 0)
            looks.push_back("decor:" + std::to_string(hover.decor) + ":" + hover.blockId);
    }
    m_fades.setTargets(looks, m_editor ? m_editor->editor.clock().nowMs() : 0, m_animated);
    // Repaint the rows of the block left and the block entered, with room for their shadows.
    for (const std::string& id : {m_hover.blockId, hover.blockId}) updateBlock(id);
    m_hover = std::move(hover);
}

void EditorSurface::updateBlock(const std::string& id) {
    // An empty id means no block and repaints nothing, so callers can pass the old and new ids
    // unchecked.
    const int index = id.empty() ? -1 : indexOfBlock(id);
    if (Box* box = boxAt(index)) {
        const double top = m_tops[static_cast<std::size_t>(index)] - m_contentY;
        // Adds 40 pixels above the block and 40 below it.
        update(QRectF(0, top - 40, width(), box->height + 80).toAlignedRect());
    }
}

double EditorSurface::hoverEase(double t) {
    return easeSoft(t);
}

void EditorSurface::setCheckboxFocus(std::string id) {
    if (id == m_checkboxFocus) return;
    // The old checkbox is repainted before its id is overwritten, the new one after.
    updateBlock(m_checkboxFocus);
    m_checkboxFocus = std::move(id);
    updateBlock(m_checkboxFocus);
    // The text has the keyboard again: the caret shows at once.
    if (m_checkboxFocus.empty() && m_focused) restartBlink();
    updateCaretRegion();
    notifyCheckboxFocus();
}

std::vector<std::string> EditorSurface::checkboxIds() const {
    // The ids follow the order of the blocks on the surface, which is the order Tab walks through
    // them.
    std::vector<std::string> ids;
    for (const Box* box : m_order)
        if (box->look == Look::Todo && box->el->displayed)
            if (const std::string* id = box->el->attribute("data-block-id")) ids.push_back(*id);
    return ids;
}

QRectF EditorSurface::checkboxRectOf(const std::string& id) {
    // A hidden block and an unknown id both give an empty rectangle.
    for (std::size_t i = 0; i < m_order.size(); ++i)
        if (const std::string* at = m_order[i]->el->attribute("data-block-id"); at && *at == id)
            return m_order[i]->el->displayed ? checkboxRect(static_cast<int>(i)) : QRectF();
    return {};
}

void EditorSurface::toggleTodo(const std::string& id) {
    if (!m_editor) return;
    // The change goes through the editor's command dispatch and is not made on the document here.
    Command command{"toggleTodoChecked", {}, "user"};
    command.params.set(u"blockId", json::Value(QString::fromStdString(id).toStdU16String()));
    m_editor->editor.dispatch(command);
}

bool EditorSurface::checkboxKey(QKeyEvent* e) {
    // Returns true when the key needs no further handling, even if the event was ignored to let
    // the focus leave. False sends the key on to the text.
    const bool plain =
        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab)) {
        const bool back = e->key() == Qt::Key_Backtab || (e->modifiers() & Qt::ShiftModifier);
        const std::vector<std::string> ids = checkboxIds();
        const auto at = std::find(ids.begin(), ids.end(), m_checkboxFocus);
        std::string next;
        // With checkboxes a, b and c, Tab goes from the text to a, then b, then c, and then
        // leaves. Shift+Tab goes from b to a, from a to the text, and from the text it leaves.
        if (!back && m_checkboxFocus.empty() && !ids.empty()) next = ids.front();
        if (!back && at != ids.end() && at + 1 != ids.end()) next = *(at + 1);
        if (back && at != ids.end() && at != ids.begin()) next = *(at - 1);
        // Past the last checkbox the focus leaves the surface; back from the first it returns
        // to the text; back from the text it leaves.
        const bool leave = next.empty() && (!back || m_checkboxFocus.empty());
        setCheckboxFocus(next);
        if (leave) {
            // An ignored Tab goes on to Qt, which can then move the focus to another item.
            e->ignore();
            return true;
        }
        e->accept();
        return true;
    }
    if (m_checkboxFocus.empty()) return false;
    switch (e->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_Meta:
        case Qt::Key_AltGr:
            return true;  // a modifier on its way to Shift+Tab and the like
        default:
            break;
    }
    // A copy is needed, because the next call clears the member and the id is still used for the
    // toggle.
    const std::string id = m_checkboxFocus;
    setCheckboxFocus({});
    if (plain &&
        (e->key() == Qt::Key_Space || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        // As a click on it: the item toggles and the text has the keyboard again.
        toggleTodo(id);
        e->accept();
        return true;
    }
    // Escape only gives the keyboard back to the text; the item keeps its state.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        return true;
    }
    return false;  // any other key goes to the text
}

void EditorSurface::wheelEvent(QWheelEvent* e) {
    // Pixel deltas are used where the device gives them; otherwise one notch of 120 units counts
    // as 48 pixels. The sign is turned because the content offset grows downwards: an angle of
    // -120 gives +48.
    double dy = e->pixelDelta().isNull() ? -e->angleDelta().y() / 120.0 * 48 : -e->pixelDelta().y();
    double dx = e->pixelDelta().isNull() ? -e->angleDelta().x() / 120.0 * 48 : -e->pixelDelta().x();
    // Shift turns a purely vertical wheel into a sideways one.
    if (dx == 0 && (e->modifiers() & Qt::ShiftModifier)) std::swap(dx, dy);
    if (dx != 0) {
        // Sideways over a code block scrolls its lines.
        ensureLaidOut();
        const int index = indexAtY(e->position().y() + m_contentY);
        // Sideways movement does nothing outside a code block with lines too wide for it, while
        // any vertical part is still applied below.
        if (Box* box = boxAt(index); box && box->look == Look::Code && box->scrollMax > 0) {
            const double scroll = std::clamp(box->scrollX + dx, 0.0, box->scrollMax);
            if (scroll != box->scrollX) {
                box->scrollX = scroll;
                const double top = m_tops[static_cast<std::size_t>(index)] - m_contentY;
                update(QRectF(0, top, width(), box->height).toAlignedRect());
            }
        }
    }
    if (dy != 0) setContentY(m_contentY + dy);
    // Accepted even when nothing could scroll, so the wheel does not pass on to an item behind.
    e->accept();
}

void EditorSurface::focusInEvent(QFocusEvent* e) {
    // Set before restartBlink, because scheduleBlink does nothing while the surface is not
    // focused.
    m_focused = true;
    restartBlink();
    repaintAll();
    QQuickPaintedItem::focusInEvent(e);
}

void EditorSurface::focusOutEvent(QFocusEvent* e) {
    // Cleared before the checkbox focus is dropped, since setCheckboxFocus would otherwise start
    // the blink again.
    m_focused = false;
    setCheckboxFocus({});
    // Cancelled and forgotten, so no blink task runs without focus and the next focusInEvent can
    // schedule a new one.
    if (m_editor && m_blinkTask) m_editor->editor.scheduler().cancel(m_blinkTask);
    m_blinkTask = 0;
    if (m_editor) m_editor->content.blur();
    repaintAll();
    QQuickPaintedItem::focusOutEvent(e);
}

}  // namespace kiv
