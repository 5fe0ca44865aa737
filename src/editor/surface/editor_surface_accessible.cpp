// What assistive technology sees of the surface: its text with positions. Screen readers read
// by character, word and line through the text interface, and a magnifier follows the caret
// through character extents. Offsets count UTF-16 code units of the whole text, blocks joined
// by one line break each (the surface's `text`). The todo checkboxes are the surface's children:
// toggle buttons named by what pressing them does, and the one that has the keyboard is announced
// when Tab moves onto it.

#include "editor/surface/editor_surface_item.h"
#include "editor/surface/surface_helpers.h"
#include "model/document/queries.h"
#include "model/json/truthy.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QPointer>

#include <map>

namespace kiv {

using namespace surface_detail;

namespace {

// Looks the block up afresh on each call, so a checkbox object held after its item was deleted or
// became another block type gets null, not a stale pointer.
const Block* todoBlock(const EditorSurface* surface, const std::string& id) {
    if (!surface->editor()) return nullptr;
    const Block* block = findBlock(surface->editor()->editor.doc(), id);
    return block && block->type == "todo-item" ? block : nullptr;
}

}  // namespace

/// One todo item's checkbox: a toggle button that lives as long as its surface.
class TodoCheckboxAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    TodoCheckboxAccessible(EditorSurface* surface, std::string blockId)
        : m_surface(surface), m_blockId(std::move(blockId)) {}

    bool isValid() const override { return m_surface && todoBlock(m_surface, m_blockId); }
    // No QObject stands behind a checkbox, so Qt can't find or free this interface through one;
    // SurfaceAccessible registers and deletes it by hand.
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_surface ? m_surface->window() : nullptr; }
    QAccessibleInterface* parent() const override {
        return m_surface ? QAccessible::queryAccessibleInterface(m_surface) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State st;
        st.focusable = true;
        st.checkable = true;
        st.checked = checked();
        // Keyboard focus itself stays on the surface item. A checkbox counts as focused only while
        // the surface has active focus and names this id as its focused checkbox.
        st.focused =
            m_surface && m_surface->hasActiveFocus() && m_surface->focusedCheckbox() == m_blockId;
        st.invisible = !m_surface || !m_surface->isVisible();
        return st;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return checked() ? QStringLiteral("Вернуть пункт") : QStringLiteral("Закрыть пункт");
        if (t == QAccessible::Description) {
            // The item's own words, so the button says which item it closes.
            const Block* block = m_surface ? todoBlock(m_surface, m_blockId) : nullptr;
            return block ? QString::fromStdU16String(blockText(*block)) : QString();
        }
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!m_surface || !m_surface->window()) return {};
        const QRectF r = m_surface->checkboxRectOf(m_blockId);
        if (r.isNull()) return {};
        // Only the corner is mapped to the screen; the size is kept. toAlignedRect rounds
        // outwards: x 10.4 with width 9.8 covers 10 to 21, so no edge is cut off.
        return QRectF(m_surface->mapToGlobal(r.topLeft()), r.size()).toAlignedRect();
    }
    // The class has two unrelated bases, so the action side must be reached through this cast,
    // which adjusts the pointer; a caller can't reinterpret the accessible pointer itself.
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }

    // QAccessibleActionInterface.
    QStringList actionNames() const override { return {toggleAction(), pressAction()}; }
    // Both names toggle. Validity is checked again because a client may still hold the interface
    // after the item has gone; unknown names do nothing.
    void doAction(const QString& name) override {
        if (m_surface && isValid() && (name == toggleAction() || name == pressAction()))
            m_surface->toggleTodo(m_blockId);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

    const std::string& blockId() const { return m_blockId; }

private:
    // A missing surface or block counts as unchecked, so state and name can still be asked of a
    // checkbox whose item is gone.
    bool checked() const {
        const Block* block = m_surface ? todoBlock(m_surface, m_blockId) : nullptr;
        return block && json::isTruthy(block->attrs.find(u"checked"));
    }

    QPointer<EditorSurface> m_surface;
    std::string m_blockId;
};

// Answers each query from the live editor and keeps only the ids of the checkbox interfaces. The
// text methods speak in whole-text offsets, which offsetOf and positionAt translate to and from
// block positions.
class SurfaceAccessible : public QAccessibleObject, public QAccessibleTextInterface {
public:
    explicit SurfaceAccessible(EditorSurface* surface) : QAccessibleObject(surface) {}
    ~SurfaceAccessible() override {
        // Interfaces without a QObject stay in Qt's registry until deleted explicitly, so the ones
        // made by checkbox() end here.
        for (const auto& [id, handle] : m_children) QAccessible::deleteAccessibleInterface(handle);
    }

    // The constructor accepts nothing but an EditorSurface, so the static cast holds.
    EditorSurface* surface() const { return static_cast<EditorSurface*>(object()); }

    // QAccessibleInterface.
    QAccessibleInterface* parent() const override {
        // The visual parent comes first; an item without one hangs directly under its window.
        QQuickItem* item = surface()->parentItem();
        if (item) return QAccessible::queryAccessibleInterface(item);
        return surface()->window() ? QAccessible::queryAccessibleInterface(surface()->window())
                                   : nullptr;
    }
    // The todo checkboxes in document order.
    QAccessibleInterface* child(int index) const override {
        const std::vector<std::string> ids = surface()->checkboxIds();
        if (index < 0 || index >= static_cast<int>(ids.size())) return nullptr;
        return checkbox(ids[static_cast<std::size_t>(index)]);
    }
    int childCount() const override { return static_cast<int>(surface()->checkboxIds().size()); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // Searches the interfaces already made and creates none. The map is sorted by id, not by
        // place in the document, so the index comes from checkboxIds(); an item no longer listed
        // there gives -1.
        for (const auto& [id, handle] : m_children)
            if (QAccessible::accessibleInterface(handle) == child) {
                const std::vector<std::string> ids = surface()->checkboxIds();
                const auto at = std::find(ids.begin(), ids.end(), id);
                return at == ids.end() ? -1 : static_cast<int>(at - ids.begin());
            }
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        const std::string& id = surface()->focusedCheckbox();
        return id.empty() || !surface()->hasActiveFocus() ? nullptr : checkbox(id);
    }
    /// The interface of the checkbox of todo item `id`, made once and kept while the surface
    /// lives (assistive technology holds on to it by its id).
    QAccessibleInterface* checkbox(const std::string& id) const {
        // The second request for an id must return the same object, or a client would see a new
        // button each time. Entries stay after their item is deleted; isValid() then reports that.
        if (const auto it = m_children.find(id); it != m_children.end())
            return QAccessible::accessibleInterface(it->second);
        auto* iface = new TodoCheckboxAccessible(surface(), id);
        // Registering gives the id that events and clients use and makes Qt's registry the holder
        // of the object, which is why the map stores ids and not pointers.
        m_children.emplace(id, QAccessible::registerAccessibleInterface(iface));
        return iface;
    }
    QWindow* window() const override { return surface()->window(); }
    QAccessible::Role role() const override { return QAccessible::EditableText; }
    QRect rect() const override {
        const EditorSurface* s = surface();
        if (!s->window()) return {};
        return QRectF(s->mapToGlobal(QPointF(0, 0)), s->size()).toAlignedRect();
    }
    QAccessible::State state() const override {
        QAccessible::State st;
        st.focusable = true;
        st.focused = surface()->hasActiveFocus();
        st.editable = !surface()->highlightActive();
        st.multiLine = true;
        st.selectableText = true;
        st.invisible = !surface()->isVisible();
        return st;
    }
    QString text(QAccessible::Text t) const override {
        switch (t) {
            // The attached type is private to Qt Quick, so it is recognised among the item's
            // direct children by class name and read through its properties.
            case QAccessible::Name:
            case QAccessible::Description:
                // The names a view gave through its Accessible attached properties.
                for (QObject* child : surface()->children())
                    if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
                        return child->property(t == QAccessible::Name ? "name" : "description")
                            .toString();
                return {};
            case QAccessible::Value:
                return surface()->text();
            default:
                return {};
        }
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleObject::interface_cast(type);
    }

    // QAccessibleTextInterface.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        // There is a single selection, number 0. Any other index, a missing editor or a bare caret
        // leaves both outputs at 0.
        if (index != 0 || !surface()->editor()) return;
        const Selection& sel = surface()->editor()->editor.selection();
        if (sel.isCollapsed) return;
        // The head may lie before the anchor. Anchor 9 and head 4 are reported as 4 to 9, so the
        // direction is lost here.
        const int a = offsetOf(sel.anchor);
        const int h = offsetOf(sel.head);
        *start = std::min(a, h);
        *end = std::max(a, h);
    }
    int selectionCount() const override {
        return surface()->editor() && !surface()->editor()->editor.selection().isCollapsed ? 1 : 0;
    }
    // Replaces the current selection, since the editor holds just one.
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    // Collapses the selection to its head and removes no text.
    void removeSelection(int) override { setCursorPosition(cursorPosition()); }
    void setSelection(int, int start, int end) override {
        // The start becomes the anchor and the end the head, so the caret lands at the end. If
        // either offset is outside the text, the selection stays as it was.
        const auto a = positionAt(start);
        const auto h = positionAt(end);
        if (a && h) surface()->placeSelection(*a, *h);
    }
    int cursorPosition() const override {
        return surface()->editor() ? offsetOf(surface()->editor()->editor.selection().head) : 0;
    }
    void setCursorPosition(int position) override {
        if (const auto p = positionAt(position)) surface()->placeSelection(*p, *p);
    }
    QString text(int start, int end) const override {
        const QString all = surface()->text();
        // The end is clamped to no less than the start, so a reversed range gives an empty string.
        // In a text of 10 units, 8 to 20 becomes 8 to 10.
        start = std::clamp(start, 0, static_cast<int>(all.size()));
        end = std::clamp(end, start, static_cast<int>(all.size()));
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(surface()->text().size()); }
    QRect characterRect(int offset) const override {
        const auto p = positionAt(offset);
        EditorSurface* s = surface();
        if (!p || !s->window()) return {};
        const auto local = static_cast<std::size_t>(p->offset);
        // Asks for the one code unit after the offset and uses the first rectangle. At a block's
        // end no unit is left to cover, so the caret's rectangle stands in.
        const std::vector<QRectF> rects = s->rangeRects(p->blockId, local, local + 1);
        QRectF r;
        if (!rects.empty())
            r = rects.front();
        else if (auto caret = s->caretRect(*p))
            r = *caret;  // the break at a block's end
        // isNull() needs width and height both zero, so a caret rectangle with height but no width
        // still passes.
        if (r.isNull()) return {};
        return QRectF(s->mapToGlobal(r.topLeft()), r.size()).toAlignedRect();
    }
    int offsetAtPoint(const QPoint& point) const override {
        EditorSurface* s = surface();
        const auto p = s->positionAtPoint(s->mapFromGlobal(QPointF(point)));
        if (!p) return -1;
        // The character under the point, not the nearest boundary.
        const int offset = offsetOf(*p);
        // A point on the right half of character 4 can give boundary 5. The rectangle of character
        // 4 then contains it, so 4 is returned. Both are in screen coordinates, so they compare
        // directly.
        if (offset > 0 && characterRect(offset - 1).contains(point)) return offset - 1;
        return offset;
    }
    void scrollToSubstring(int start, int) override {
        if (const auto p = positionAt(start)) {
            // The rectangle is relative to the surface, so a line already in view moves nothing.
            // Otherwise the line is aimed a third of the way down: with height 600, contentY 100
            // and top 900, the new contentY is 800, which puts the line at 200.
            if (auto r = surface()->caretRect(*p);
                r && (r->top() < 0 || r->bottom() > surface()->height()))
                surface()->setContentY(surface()->contentY() + r->top() - surface()->height() / 3);
        }
    }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        // An empty run at the offset tells the client that no formatting is reported.
        return {};
    }

private:
    // Offsets of the whole text to and from document positions; O(blocks).
    int offsetOf(const DocumentPosition& pos) const {
        // Needs an editor. Each block passed adds its length plus one for the line break: with
        // blocks "abc" and "de", offset 1 in the second gives 3 + 1 + 1 = 5. An offset beyond the
        // block is clamped to its length.
        int offset = 0;
        for (const Block& block : surface()->editor()->editor.doc().blocks) {
            const auto length = static_cast<int>(blockTextLength(block));
            if (block.id == pos.blockId)
                return offset +
                       static_cast<int>(clampOffset(pos.offset, static_cast<std::size_t>(length)));
            offset += length + 1;
        }
        // An unknown block id gives the end of the text: for "abc" and "de" the sum is 7, less the
        // break that doesn't follow the last block, so 6. Without blocks it is 0.
        return offset > 0 ? offset - 1 : 0;
    }
    // The inverse of offsetOf; the two must count breaks alike, or the caret and the spoken text
    // drift apart by one per block.
    std::optional<DocumentPosition> positionAt(int offset) const {
        if (!surface()->editor() || offset < 0) return std::nullopt;
        const BlockList& blocks = surface()->editor()->editor.doc().blocks;
        for (const Block& block : blocks) {
            const auto length = static_cast<int>(blockTextLength(block));
            // The end of a block belongs to that block. With "abc" and "de", offset 3 is the end
            // of the first, and 4 becomes 4 - 4 = 0, the start of the second.
            if (offset <= length) return DocumentPosition{block.id, static_cast<double>(offset)};
            offset -= length + 1;
        }
        // Past the end of the text, or no blocks at all: callers treat this as nothing to do.
        return std::nullopt;
    }

    // Mutable because the const queries create checkboxes on first demand.
    mutable std::map<std::string, QAccessible::Id> m_children;
};

namespace {

QAccessibleInterface* surfaceAccessibleFactory(const QString& className, QObject* object) {
    // The name is the meta-object's, namespace included, so it must follow any rename of the
    // class. Null lets Qt ask the other factories.
    if (className == QLatin1String("kiv::EditorSurface"))
        if (auto* surface = qobject_cast<EditorSurface*>(object))
            return new SurfaceAccessible(surface);
    return nullptr;
}

}  // namespace

void EditorSurface::installAccessibleFactory() {
    // Factories installed later are asked first, so this one answers for the surface before the
    // Qt Quick one, which knows nothing of its text.
    static const bool installed = [] {
        // The static initialiser runs once however many surfaces call this, so the factory isn't
        // installed twice.
        QAccessible::installFactory(surfaceAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

void EditorSurface::notifyCheckboxFocus() {
    // Leaves early when no assistive technology is listening, so no interfaces are built for
    // nobody.
    if (!QAccessible::isActive() || m_checkboxFocus.empty() || !hasActiveFocus()) return;
    // The cast relies on our factory having been installed before Qt first makes and caches an
    // interface for this surface.
    auto* iface = static_cast<SurfaceAccessible*>(QAccessible::queryAccessibleInterface(this));
    if (!iface) return;
    // The event is built from the checkbox's interface, not from this object; otherwise the focus
    // would be announced on the whole text.
    QAccessibleEvent event(iface->checkbox(m_checkboxFocus), QAccessible::Focus);
    QAccessible::updateAccessibility(&event);
}

void EditorSurface::notifyAccessible(bool textChanged) {
    if (!QAccessible::isActive() || !m_editor) return;
    // The text event goes first, so a client hears of the new text before it gets offsets into it.
    // The cursor and selection events below follow in either case.
    if (textChanged) {
        QAccessibleEvent event(this, QAccessible::TextUpdated);
        QAccessible::updateAccessibility(&event);
    }
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(this);
    if (!iface || !iface->textInterface()) return;
    QAccessibleTextCursorEvent cursor(this, iface->textInterface()->cursorPosition());
    QAccessible::updateAccessibility(&cursor);
    int start = 0, end = 0;
    // A collapsed selection yields 0 and 0, and the event is still sent, so a client learns that
    // an earlier selection is gone.
    iface->textInterface()->selection(0, &start, &end);
    QAccessibleTextSelectionEvent selection(this, start, end);
    QAccessible::updateAccessibility(&selection);
}

}  // namespace kiv
