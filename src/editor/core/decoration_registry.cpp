/*
 * Keeps decorations in a list for insertion order, with a map from id to list iterator for direct
 * lookup. List iterators stay valid while other elements come and go, so the map needs no repair
 * after an insertion or removal elsewhere. Mutations finish both containers before the handler
 * runs, so a handler that reads the registry sees the new state.
 */
#include "editor/core/decoration_registry.h"
#include "model/text/utf.h"

namespace kiv {

void DecorationRegistry::notify(const DecorationChange& change) const {
    if (m_handler) m_handler(change);
}

std::string DecorationRegistry::add(Decoration decoration) {
    if (decoration.id.empty()) decoration.id = generateId();
    std::string id = decoration.id;
    // Writing through the stored iterator keeps a repeated id at its old place in the order; the
    // notice still lists it as added.
    if (auto it = m_byId.find(id); it != m_byId.end()) {
        *it->second = decoration;
    } else {
        m_order.push_back(decoration);
        m_byId.emplace(id, std::prev(m_order.end()));
    }
    if (m_handler) notify(DecorationChange{{std::move(decoration)}, {}, {}});
    return id;
}

bool DecorationRegistry::remove(const std::string& id) {
    auto it = m_byId.find(id);
    if (it == m_byId.end()) return false;
    // The list node goes first because its iterator is read from the map entry erased next.
    m_order.erase(it->second);
    m_byId.erase(it);
    if (m_handler) notify(DecorationChange{{}, {id}, {}});
    return true;
}

bool DecorationRegistry::update(const std::string& id, const DocumentRange& range,
                                const std::optional<json::Object>& attributes) {
    auto it = m_byId.find(id);
    if (it == m_byId.end()) return false;
    it->second->range = range;
    if (attributes) it->second->attributes = *attributes;
    if (m_handler) notify(DecorationChange{{}, {}, {*it->second}});
    return true;
}

const Decoration* DecorationRegistry::get(const std::string& id) const {
    auto it = m_byId.find(id);
    // The pointer leads into the list node, so it holds until that decoration is removed, and
    // later updates show through it.
    return it == m_byId.end() ? nullptr : &*it->second;
}

std::vector<Decoration> DecorationRegistry::findByType(std::string_view type) const {
    std::vector<Decoration> out;
    for (const auto& d : m_order)
        if (d.type == type) out.push_back(d);
    return out;
}

std::vector<Decoration> DecorationRegistry::findBySource(std::string_view source) const {
    std::vector<Decoration> out;
    for (const auto& d : m_order)
        if (d.source == source) out.push_back(d);
    return out;
}

std::vector<Decoration> DecorationRegistry::findByRange(const DocumentRange& range) const {
    std::vector<Decoration> out;
    // Anchors are compared with anchors and heads with heads, by block id alone; offsets and the
    // blocks in between play no part.
    for (const auto& d : m_order)
        if (d.range.anchor.blockId == range.anchor.blockId ||
            d.range.head.blockId == range.head.blockId)
            out.push_back(d);
    return out;
}

void DecorationRegistry::clearBySource(std::string_view source) {
    DecorationChange change;
    for (auto it = m_order.begin(); it != m_order.end();) {
        if (it->source == source) {
            change.removed.push_back(it->id);
            // The map entry goes while the list node still exists, because the key is read from
            // that node.
            m_byId.erase(it->id);
            it = m_order.erase(it);
        } else {
            ++it;
        }
    }
    if (!change.removed.empty()) notify(change);
}

void DecorationRegistry::clearAll() {
    DecorationChange change;
    for (const auto& d : m_order) change.removed.push_back(d.id);
    m_order.clear();
    m_byId.clear();
    if (!change.removed.empty()) notify(change);
}

std::vector<Decoration> DecorationRegistry::getAll() const {
    return {m_order.begin(), m_order.end()};
}

}  // namespace kiv
