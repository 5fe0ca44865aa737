#pragma once

// Keeps the surface's view tree in step with the document: one block element per top-level
// block, with its inline pieces, todo checkbox, collapse state and the short animation classes.
// Blocks are immutable shared values, so a block whose object did not change since the last
// render keeps its element and children untouched; only changed blocks (and blocks whose
// collapse state or badge changed) are rebuilt.

#include "base/clock.h"
#include "editor/surface/block_look.h"
#include "editor/surface/view_node.h"
#include "model/document/document.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv {

using BlockElementMap = std::unordered_map<std::string, ViewNode::Ptr>;

/// "heading" gives "h1".."h6" (level clamped to 1..6; missing or not a number: 1), "code" gives
/// "pre", "blockquote" the same, every other type "div".
[[nodiscard]] std::string blockTagName(const Block& block);
/// "kiv-block", "kiv-block-<type>", "kiv-soft-transition", plus the todo and callout classes.
[[nodiscard]] std::vector<std::string> blockClassName(const Block& block);
/// Appends the block's inline pieces (bare text nodes and styled spans) to `parent`; an empty
/// block gets one line break element.
void renderInlineContent(const Block& block, ViewNode& parent);

class BlockRenderer {
public:
    static constexpr double ENTERING_MS = 420;
    static constexpr double STATE_TRANSITION_MS = 260;

    /// Clock and scheduler are borrowed; animation classes are removed by scheduled tasks.
    BlockRenderer(const Clock& clock, Scheduler& scheduler)
        : m_clock(clock), m_scheduler(scheduler) {}
    ~BlockRenderer();
    BlockRenderer(const BlockRenderer&) = delete;
    BlockRenderer& operator=(const BlockRenderer&) = delete;

    /// Renders `doc` into `container` (the editable element, whose children become the block
    /// elements in document order). O(n) pointer checks plus the cost of the changed blocks.
    void syncDom(ViewNode& container, const Document& doc);
    /// Block id to element, top-level blocks only.
    [[nodiscard]] const BlockElementMap& getBlockEls() const { return m_els; }
    /// "hidden", "collapsed" or "expanded" as drawn last; nothing for an unknown id.
    [[nodiscard]] std::optional<std::string> collapseState(const std::string& blockId) const;
    /// The look of the block `blockId` as drawn last; nullptr for an unknown id. The pointer stays
    /// valid until the block's element is rebuilt.
    [[nodiscard]] const BlockLook* look(const std::string& blockId) const;
    /// The block elements in document order, as placed by the last render.
    [[nodiscard]] const std::vector<ViewNode*>& orderedElements() const { return m_orderedEls; }
    /// The ids whose elements were rebuilt by the last render.
    [[nodiscard]] const std::vector<std::string>& lastRebuilt() const { return m_lastRebuilt; }
    /// Number of elements that carry an animation class right now.
    [[nodiscard]] std::size_t animatingCount() const { return m_animatingIds.size(); }
    /// Called after a scheduled task removed an animation class.
    void onAnimationEnd(std::function<void()> listener) { m_onAnimationEnd = std::move(listener); }

private:
    struct Entry {
        ViewNode::Ptr el;
        std::string state;  // empty: never drawn
        Scheduler::Handle timer = 0;
        const Block* block = nullptr;
        std::size_t badge = 0;
        bool involved = false;  // carries a collapse attribute: its state depends on others
        std::uint64_t seen = 0;
        BlockLook look;
    };

    void play(Entry& entry, const std::string& id, const char* cls, double durationMs);
    void finish(const std::string& id, const ViewNode* element, const char* cls);

    const Clock& m_clock;
    Scheduler& m_scheduler;
    std::unordered_map<std::string, Entry> m_entries;
    BlockElementMap m_els;
    std::vector<Entry*> m_order;
    std::vector<ViewNode*> m_orderedEls;
    std::vector<std::string> m_lastRebuilt;
    Document m_doc;  // keeps the last drawn blocks alive, so their addresses identify them
    std::uint64_t m_generation = 0;
    std::unordered_set<std::string> m_animatingIds;
    std::function<void()> m_onAnimationEnd;
};

}  // namespace kiv
