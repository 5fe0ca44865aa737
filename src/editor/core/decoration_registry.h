#pragma once

// The editor's description of drawn state (highlights, todo rows, callouts, …) for any host that
// asks. Decorations keep their insertion order; lookups by id are O(1).

#include "model/document/document.h"
#include "model/document/queries.h"
#include "model/json/json.h"

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

struct Decoration {
    std::string id;
    std::string type;
    DocumentRange range;
    json::Object attributes;
    std::string source;
    bool operator==(const Decoration&) const = default;
};

struct DecorationChange {
    std::vector<Decoration> added;
    std::vector<std::string> removed;
    std::vector<Decoration> updated;
};

class DecorationRegistry {
public:
    using ChangeHandler = std::function<void(const DecorationChange&)>;

    /// Stores the decoration (a fresh id from generateId when its id is empty) and notifies
    /// {added}. An existing id is replaced in place. Gives the stored id. O(1).
    std::string add(Decoration decoration);
    /// Removes by id; notifies {removed} only when it existed. O(1).
    bool remove(const std::string& id);
    /// Replaces the range and, when given, the attributes; notifies {updated}. False for an
    /// unknown id. O(1).
    bool update(const std::string& id, const DocumentRange& range,
                const std::optional<json::Object>& attributes = std::nullopt);
    [[nodiscard]] const Decoration* get(const std::string& id) const;
    /// O(n) scans, in insertion order.
    [[nodiscard]] std::vector<Decoration> findByType(std::string_view type) const;
    [[nodiscard]] std::vector<Decoration> findBySource(std::string_view source) const;
    /// Decorations whose anchor block is the range's anchor block or whose head block is the
    /// range's head block.
    [[nodiscard]] std::vector<Decoration> findByRange(const DocumentRange& range) const;
    /// One notice listing every removed id; none when nothing was removed.
    void clearBySource(std::string_view source);
    void clearAll();
    [[nodiscard]] std::vector<Decoration> getAll() const;
    [[nodiscard]] std::size_t size() const { return m_order.size(); }
    /// The single change handler; a new one replaces the old.
    void onChanged(ChangeHandler handler) { m_handler = std::move(handler); }

private:
    void notify(const DecorationChange& change) const;

    std::list<Decoration> m_order;
    std::unordered_map<std::string, std::list<Decoration>::iterator> m_byId;
    ChangeHandler m_handler;
};

}  // namespace kiv
