// The surface item: its lifecycle, editor, properties, redraw scheduling and edit actions.

#include "editor/surface/editor_surface_item.h"
#include "editor/surface/surface_helpers.h"

namespace kiv {

using namespace surface_detail;

// Neither m_editor nor m_view exists yet; they arrive through setEditor, or through the queued
// call in componentComplete. Until then the methods below have to cope with both being null, and
// most test for it first.
EditorSurface::EditorSurface(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setFlag(ItemAcceptsInputMethod, true);
    setFlag(ItemIsFocusScope, false);
    setActiveFocusOnTab(true);
    setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
    setAcceptHoverEvents(true);
    setFillColor(theme::paper.toQColor());
    setCursor(Qt::IBeamCursor);
    // Opaque painting promises that each pixel gets covered. The fill colour set above keeps that
    // promise, since Qt fills the background with it before paint runs.
    setOpaquePainting(true);
    m_autoScroll.setInterval(16);
    connect(&m_autoScroll, &QTimer::timeout, this, &EditorSurface::autoScrollTick);
    m_animClock.start();
    installAccessibleFactory();
}

// The editor is shared and may outlive the surface, so its document and selection callbacks, which
// capture this, and its hit-test pointer must be withdrawn here.
EditorSurface::~EditorSurface() {
    detach();
}

void EditorSurface::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // A controller usually hands its editor over right after creation; the welcome document is
    // built only for a surface that is still without one on the next turn.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The surface is also the context object of the queued call, so Qt drops the call if
            // the item is destroyed first.
            if (!m_editor) editDocument(createWelcomeDocument());
        },
        Qt::QueuedConnection);
}

// Clock and scheduler are made on the first call and reused for later documents. An editor passed
// straight to setEditor brings its own, which attach reads from it.
void EditorSurface::editDocument(Document doc) {
    if (!m_scheduler) m_scheduler = new QtScheduler(this);
    if (!m_clock) m_clock = std::make_unique<SystemClock>();
    setEditor(std::make_shared<EditorAssembly>(std::move(doc), *m_clock, *m_scheduler));
}

// The old editor must still be in m_editor while detach runs, because the blink task is cancelled
// on that editor's scheduler. Null is accepted: attach then returns at once and the surface stays
// without a view.
void EditorSurface::setEditor(std::shared_ptr<EditorAssembly> editor) {
    detach();
    m_editor = std::move(editor);
    attach();
}

void EditorSurface::detach() {
    if (m_editor && m_blinkTask) m_editor->editor.scheduler().cancel(m_blinkTask);
    m_blinkTask = 0;
    m_hover = {};
    for (auto& off : m_unsubscribe) off();
    m_unsubscribe.clear();
    if (m_editor) m_editor->editor.setHitTestProvider(nullptr);
    m_view.reset();
    m_layoutState.reset();
    // Boxes are keyed by view nodes and m_order holds raw pointers to the boxes, so these go
    // together with the view they describe.
    m_boxes.clear();
    m_order.clear();
    m_tops.clear();
}

void EditorSurface::attach() {
    if (!m_editor) return;
    Editor& editor = m_editor->editor;
    // The view's callback keeps this raw pointer. It stays valid because detach resets the view
    // before m_editor is replaced or released.
    EditorAssembly* parts = m_editor.get();
    m_view = std::make_unique<SurfaceView>(editor, editor.clock(), editor.scheduler(),
                                           [parts] { return parts->content.composing(); });
    m_view->setPlaceholder(u16s(m_placeholder));
    m_view->renderer().onAnimationEnd([this] { repaintAll(); });
    editor.setHitTestProvider(this);
    // Each subscription returns the function that ends it; detach calls them all.
    m_unsubscribe.push_back(
        editor.onDocChanged([this](const Document&, const Document&, const Transaction&) {
            markDirty();
            restartBlink();
            notifyAccessible(true);
            Q_EMIT documentChanged();
        }));
    m_unsubscribe.push_back(editor.onSelectionChanged([this](const Selection&, const Selection&) {
        markDirty();
        restartBlink();
        notifyAccessible(false);
        Q_EMIT selectionChanged();
    }));
    editor.gestureEngine().onPreviewChange([this] { repaintAll(); });
    setHighlightColor(QString::fromStdString(m_editor->highlight.color()));
    markDirty();
    Q_EMIT documentChanged();
    Q_EMIT toolChanged();
}

// Only sets flags and asks for a polish, so several edits before the next frame cost one render.
// updatePolish does the work.
void EditorSurface::markDirty() {
    m_dirty = true;
    // Drawn from updatePolish, limited to what changed.
    m_partial = true;
    polish();
}

void EditorSurface::repaintAll() {
    update(QRectF(0, 0, width(), height()).toAlignedRect());
}

// The new serial makes relayout's saved state differ, without which it would skip the fresh tree.
// With no view, m_dirty stays set, so the first pass after attach still renders.
void EditorSurface::render() {
    if (!m_view) return;
    m_view->render();
    m_dirty = false;
    ++m_renderSerial;
}

// Layout comes first because changedRegion compares the new places and heights. m_partial is set
// only by markDirty; a polish asked for by scrolling or resizing has already scheduled a full
// repaint.
void EditorSurface::updatePolish() {
    ensureLaidOut();
    if (!m_partial) return;
    m_partial = false;
    const QRectF region = changedRegion();
    if (!region.isEmpty()) update(region.toAlignedRect());
}

QRectF EditorSurface::selectionRows() {
    // The full-width rows of the blocks from the anchor's to the head's: caret and selection
    // are drawn only there.
    if (!m_editor || m_order.empty()) return {};
    const Selection& sel = m_editor->editor.selection();
    int a = indexOfBlock(sel.anchor.blockId);
    int h = indexOfBlock(sel.head.blockId);
    if (a < 0 || h < 0) return {};
    if (a > h) std::swap(a, h);
    const double top = m_tops[static_cast<std::size_t>(a)] - m_contentY;
    const double bottom = m_tops[static_cast<std::size_t>(h)] - m_contentY +
                          m_order[static_cast<std::size_t>(h)]->height;
    // Four pixels of margin above and below: rows from 100 to 160 give a region from 96 to 164.
    return QRectF(0, top - 4, width(), bottom - top + 8)
        .intersected(QRectF(0, 0, width(), height()));
}

// Compares the blocks now in view with what m_painted recorded for the last frame. A first frame,
// a scroll or a new size gives the whole item. A block that grows also moves those below it, so
// they count as changed through their tops.
QRectF EditorSurface::changedRegion() {
    const QRectF whole(0, 0, width(), height());
    if (m_painted.empty() || m_paintedContentY != m_contentY || m_paintedSize != size())
        return whole;
    // The old rows are needed to erase the previous caret and selection, the new ones to draw
    // them.
    QRectF region = m_paintedSelection.united(selectionRows());
    std::unordered_map<const ViewNode*, bool> seen;
    const int first = indexAtY(m_contentY - 40);
    for (int i = std::max(0, first); i < static_cast<int>(m_order.size()); ++i) {
        const double top = m_tops[static_cast<std::size_t>(i)] - m_contentY;
        if (top > height() + 40) break;
        const Box& box = *m_order[static_cast<std::size_t>(i)];
        seen[box.el] = true;
        auto it = m_painted.find(box.el);
        if (it != m_painted.end() && it->second.revision == box.el->revision &&
            it->second.top == top && it->second.height == box.height && box.laidOut)
            continue;
        // Margins for what a block draws outside its box (shadows, callout borders).
        region = region.united(QRectF(0, top - 24, width(), box.height + 48));
        // A block that moved from 100 to 130 must be cleared at 100 as well as drawn at 130.
        if (it != m_painted.end())
            region = region.united(QRectF(0, it->second.top - 24, width(), it->second.height + 48));
    }
    // Blocks drawn last time but not met above were removed or left the view. Their nodes may be
    // gone, so the pointer serves only as a key and is not followed.
    for (const auto& [el, painted] : m_painted)
        if (!seen.count(el))
            region = region.united(QRectF(0, painted.top - 24, width(), painted.height + 48));
    // The placeholder sits on the first line.
    if (m_view && m_view->editable().attribute("data-placeholder"))
        region = region.united(QRectF(0, 0, width(), 120));
    return region.intersected(whole);
}

// Geometry queries call this so that they answer correctly right after an edit, before the next
// polish. It leaves m_partial set, so the repaint still follows.
void EditorSurface::ensureLaidOut() {
    if (!m_view) return;
    if (m_dirty) render();
    relayout();
}

QString EditorSurface::placeholder() const {
    return m_placeholder;
}

void EditorSurface::setPlaceholder(const QString& text) {
    if (text == m_placeholder) return;
    m_placeholder = text;
    if (m_view) m_view->setPlaceholder(u16s(text));
    markDirty();
    Q_EMIT placeholderChanged();
}

bool EditorSurface::highlightActive() const {
    return m_editor && m_editor->highlight.active();
}

// While the tool is on, the item takes no input-method text, and cut and paste return early.
// Switching it off also ends a stroke in progress.
void EditorSurface::setHighlightActive(bool on) {
    if (!m_editor || on == m_editor->highlight.active()) return;
    m_editor->highlight.setActive(on);
    setFlag(ItemAcceptsInputMethod, !on);
    setCursor(on ? Qt::CrossCursor : Qt::IBeamCursor);
    if (!on) m_stroke = false;
    repaintAll();
    Q_EMIT toolChanged();
}

QString EditorSurface::highlightColor() const {
    return m_editor ? QString::fromStdString(m_editor->highlight.color())
                    : QStringLiteral("yellow");
}

void EditorSurface::setHighlightColor(const QString& color) {
    if (!m_editor) return;
    const bool changed = color.toStdString() != m_editor->highlight.color();
    m_editor->highlight.setColor(color.toStdString());
    if (changed) Q_EMIT toolChanged();
}

bool EditorSurface::canUndo() const {
    return m_editor && m_editor->editor.canUndo();
}

QString EditorSurface::text() const {
    QStringList parts;
    // The qualified name is needed: inside the class, plain blockText finds the member that takes
    // an index.
    if (m_editor)
        for (const Block& block : m_editor->editor.doc().blocks) parts << qs(kiv::blockText(block));
    return parts.join(QLatin1Char('\n'));
}

bool EditorSurface::canRedo() const {
    return m_editor && m_editor->editor.canRedo();
}

void EditorSurface::setCompactVertical(bool on) {
    if (on == m_compactVertical) return;
    m_compactVertical = on;
    // The compact flag is not part of the saved layout state, so the state is dropped to force
    // relayout to run.
    m_layoutState.reset();
    polish();
    repaintAll();
    Q_EMIT compactVerticalChanged();
}

// The offset is held between 0 and the overflow: content of 1000 in a height of 600 allows 0 to
// 400. The polish lays out blocks that come into view.
void EditorSurface::setContentY(qreal y) {
    const double maxY = std::max(0.0, m_contentHeight - height());
    y = std::clamp<double>(y, 0.0, maxY);
    if (std::abs(y - m_contentY) < 0.01) return;
    m_contentY = y;
    polish();
    repaintAll();
    Q_EMIT contentYChanged();
}

void EditorSurface::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        polish();
        repaintAll();
    }
}

// Follows the window's width, not the item's; without a window the narrower padding applies.
double EditorSurface::padX() const {
    return window() && window()->width() >= 768 ? 32 : 24;
}

double EditorSurface::padY() const {
    return window() && window()->width() >= 768 ? 32 : 28;
}

// ---- edit actions -------------------------------------------------------------------------

QString EditorSurface::selectedText() const {
    if (!m_editor) return {};
    const Selection& sel = m_editor->editor.selection();
    if (sel.isCollapsed) return {};
    const Document& doc = m_editor->editor.doc();
    // A selection made backwards has its head first in the document; ordering the ends gives the
    // same text either way.
    const bool anchorFirst = comparePositions(doc, sel.anchor, sel.head) <= 0;
    const DocumentPosition& s = anchorFirst ? sel.anchor : sel.head;
    const DocumentPosition& e = anchorFirst ? sel.head : sel.anchor;
    auto sp = doc.blocks.find(s.blockId);
    auto ep = doc.blocks.find(e.blockId);
    if (!sp || !ep) return {};
    QStringList parts;
    // From offset 3 in block 1 to offset 2 in block 3, this takes block 1 from 3 on, all of block
    // 2 and the first two units of block 3.
    for (std::size_t i = sp->topIndex; i <= ep->topIndex && i < doc.blocks.size(); ++i) {
        const std::u16string text = kiv::blockText(doc.blocks[i]);
        const std::size_t from = i == sp->topIndex ? clampOffset(s.offset, text.size()) : 0;
        const std::size_t to = i == ep->topIndex ? clampOffset(e.offset, text.size()) : text.size();
        // The sizes are unsigned, so the subtraction is made only when it cannot wrap.
        parts << qs(text.substr(from, to > from ? to - from : 0));
    }
    return parts.join(QLatin1Char('\n'));
}

void EditorSurface::copy() {
    const QString text = selectedText();
    // With nothing selected the clipboard keeps its content.
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void EditorSurface::cut() {
    if (!m_editor || highlightActive() || m_editor->editor.selection().isCollapsed) return;
    // Runs after copy, which still needs the selection that this deletes.
    copy();
    m_editor->content.beforeInput("deleteContentBackward", std::nullopt);
}

void EditorSurface::paste() {
    if (!m_editor || highlightActive()) return;
    const QString text = QGuiApplication::clipboard()->text();
    m_editor->content.paste(u16s(text));
    // The caret's new place is known only once the pasted text is laid out.
    ensureLaidOut();
    ensureCaretVisible();
}

void EditorSurface::undo() {
    if (m_editor) m_editor->content.beforeInput("historyUndo", std::nullopt);
}

void EditorSurface::redo() {
    if (m_editor) m_editor->content.beforeInput("historyRedo", std::nullopt);
}

void EditorSurface::selectAll() {
    if (!m_editor) return;
    // Sent as a key press, so the input controller decides what becomes selected.
    KeyPress key{"a", "KeyA", false, true, false, false};
    m_editor->content.keyDown(key);
}

QString EditorSurface::blockText(int index) const {
    if (!m_editor || index < 0 || index >= blockCount()) return {};
    return qs(kiv::blockText(m_editor->editor.doc().blocks[static_cast<std::size_t>(index)]));
}

int EditorSurface::blockCount() const {
    return m_editor ? static_cast<int>(m_editor->editor.doc().blocks.size()) : 0;
}

}  // namespace kiv
