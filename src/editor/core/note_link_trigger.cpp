#include "editor/core/note_link_trigger.h"

#include "editor/core/params.h"
#include "model/document/queries.h"
#include "model/text/utf.h"

#include <memory>

namespace kiv {

void NoteLinkTrigger::close() {
    ++m_generation;
    const bool wasChanged = !(m_state == State{});
    m_state = State{};
    if (wasChanged) changed();
}

void NoteLinkTrigger::detect(const Document& doc, const Selection& selection) {
    if (!m_search || !selection.isCollapsed) return close();
    const Block* block = findBlock(doc, selection.anchor.blockId);
    if (!block) return close();
    const std::u16string text = blockText(*block);
    const auto caret = clampOffset(selection.anchor.offset, text.size());
    const std::u16string before = text.substr(0, caret);
    const auto at = before.rfind(u"[[");
    if (at == std::u16string::npos || before.find(u"]]", at) != std::u16string::npos)
        return close();
    std::u16string query = before.substr(at + 2);
    std::optional<ViewportPoint> position;
    if (m_caretPoint) {
        if (auto p = m_caretPoint()) position = ViewportPoint{p->x, p->y + 4};
    }
    const std::uint64_t generation = ++m_generation;
    const std::string blockId = block->id;
    // The answer may come after this trigger has moved on to another query (or closed): only the
    // answer to the current query opens the menu.
    std::weak_ptr<int> alive = m_alive;
    m_search(query, [this, alive, generation, query, position, at,
                     blockId](std::vector<NoteSearchResult> results) {
        if (alive.expired() || generation != m_generation) return;
        m_state = State{true,   query, std::move(results), 0, position, static_cast<long long>(at),
                        blockId};
        changed();
    });
}

void NoteLinkTrigger::moveSelection(int step) {
    if (m_state.results.empty()) return;
    const auto n = static_cast<long long>(m_state.results.size());
    long long next = (static_cast<long long>(m_state.selectedIndex) + step) % n;
    if (next < 0) next += n;
    m_state.selectedIndex = static_cast<std::size_t>(next);
    changed();
}

bool NoteLinkTrigger::confirm(const Selection& selection, const DispatchFn& dispatch) {
    if (!m_state.open || m_state.results.empty()) return false;
    // The replaced span [triggerOffset, caret) belongs to the trigger's own block: a caret that
    // has gone to another block (or before the "[[") would delete text that is not the query.
    if (!selection.isCollapsed || selection.anchor.blockId != m_state.blockId ||
        selection.anchor.offset < static_cast<double>(m_state.triggerOffset) + 2) {
        close();
        return false;
    }
    const NoteSearchResult chosen = m_state.results[m_state.selectedIndex];
    Command command{"insertNoteLink", {}, "user"};
    command.params.set(u"noteId", json::Value(fromUtf8(chosen.id)));
    command.params.set(u"noteTitle", json::Value(chosen.title));
    command.params.set(u"replaceFrom", json::Value(static_cast<double>(m_state.triggerOffset)));
    command.params.set(u"replaceTo", json::Value(selection.anchor.offset));
    dispatch(command);
    close();
    return true;
}

}  // namespace kiv
