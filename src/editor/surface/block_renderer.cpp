/*
 * Keeps a container's child elements in step with the document's blocks while reusing as much as
 * possible. syncDom matches blocks to entries by object address or id, redraws the elements whose
 * block, collapse state or badge changed, starts animations, drops entries of vanished blocks, and
 * resets the container's children if their sequence changed. Each redraw also refreshes the
 * entry's look, so the view tree and the drawing data describe the same block. Animations are a
 * class on the element plus a timer: play sets both, and finish removes the class.
 */
#include "editor/surface/block_renderer.h"
#include "model/json/truthy.h"

#include "model/document/catalogs.h"
#include "model/document/queries.h"
#include "model/text/utf.h"

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

// The first two classes mark running animations and are taken off by timers; the other two follow
// from the collapse state and are set anew on each redraw.
constexpr const char* kEntering = "kiv-block-entering";
constexpr const char* kTransition = "kiv-state-transition";
constexpr const char* kCollapsed = "kiv-block-collapsed";
constexpr const char* kHidden = "kiv-block-collapsed-hidden";

// A collapsed group leader takes precedence over the block's own flag, so a collapsed member of a
// collapsed group is hidden. A leader that no longer exists or is not a top-level block hides
// nothing.
std::string stateOf(const Block& block, const Document& doc) {
    if (const json::Value* leader = block.attrs.find(u"collapseGroupLeader");
        leader && leader->isString()) {
        auto path = doc.blocks.find(toUtf8(leader->asString()));
        if (path && path->childPath.empty() &&
            json::isTruthy(doc.blocks[path->topIndex].attrs.find(u"collapsed")))
            return "hidden";
    }
    if (json::isTruthy(block.attrs.find(u"collapsed"))) return "collapsed";
    return "expanded";
}

std::size_t badgeOf(const Block& block, const Document& doc) {
    const json::Value* ids = block.attrs.find(u"collapseGroupIds");
    if (!ids || !ids->isArray()) return 0;
    std::size_t existing = 0;
    // Ids of deleted or nested blocks are skipped, so the badge can be lower than the length of
    // the list.
    for (const json::Value& id : ids->asArray()) {
        if (!id.isString()) continue;
        auto path = doc.blocks.find(toUtf8(id.asString()));
        if (path && path->childPath.empty()) ++existing;
    }
    return existing;
}

// Tests for presence, not truth: a block with collapsed set to false still counts. syncDom uses
// the answer to recheck blocks whose state or badge may depend on other blocks.
bool involvedInCollapse(const Block& block) {
    return block.attrs.contains(u"collapsed") || block.attrs.contains(u"collapseGroupLeader") ||
           block.attrs.contains(u"collapseGroupIds");
}

ViewNode::Ptr span(const std::string& cls) {
    auto node = ViewNode::element("span");
    if (!cls.empty()) node->addClass(cls);
    return node;
}

ViewNode::Ptr textSpan(const std::string& cls, std::u16string text) {
    auto node = span(cls);
    node->appendChild(ViewNode::text(std::move(text)));
    return node;
}

void renderTodo(const Block& block, ViewNode& el) {
    const bool checked = json::isTruthy(block.attrs.find(u"checked"));
    auto button = ViewNode::element("button");
    button->setAttribute("type", "button");
    button->editable = false;
    button->addClass("kiv-todo-checkbox");
    button->setAttribute("data-block-id", block.id);
    button->setAttribute("aria-pressed", checked ? "true" : "false");
    button->setAttribute("aria-label", checked ? "Вернуть пункт" : "Закрыть пункт");
    auto box = span("kiv-todo-box");
    // The drawn tick is hidden from assistive technology because the button's label and pressed
    // state already tell it.
    box->setAttribute("aria-hidden", "true");
    auto svg = ViewNode::element("svg");
    svg->addClass("kiv-todo-check");
    svg->setAttribute("viewBox", "0 0 16 16");
    auto path = ViewNode::element("path");
    path->setAttribute("d", "M3.4 8.2 6.5 11.2 12.8 4.8");
    path->setAttribute("stroke", "currentColor");
    path->setAttribute("stroke-width", "2.2");
    path->setAttribute("stroke-linecap", "round");
    path->setAttribute("stroke-linejoin", "round");
    path->setAttribute("fill", "none");
    svg->appendChild(std::move(path));
    box->appendChild(std::move(svg));
    button->appendChild(std::move(box));
    el.appendChild(std::move(button));

    // The text goes into its own span beside the button, so the checked class applies to the text
    // alone.
    auto content = span("kiv-todo-content");
    if (checked) content->addClass("kiv-todo-checked");
    renderInlineContent(block, *content);
    el.appendChild(std::move(content));
}

void renderCollapsed(const Block& block, std::size_t badge, ViewNode& el) {
    auto wrapper = span("kiv-collapsed-wrapper");
    wrapper->appendChild(textSpan("kiv-collapsed-icon", u"▸"));
    std::u16string summary;
    if (const json::Value* s = block.attrs.find(u"summary"); s && s->isString())
        summary = s->asString();
    // Uses the same ellipsis fallback as blockLook; the two have to agree or the view tree and the
    // look would show different summaries.
    wrapper->appendChild(textSpan("kiv-collapsed-text", summary.empty() ? u"…" : summary));
    // The label counts the collapsed block itself too: two existing members read as "3 blocks".
    // With none there is no badge.
    if (badge > 0)
        wrapper->appendChild(
            textSpan("kiv-collapsed-badge", u16(std::to_string(badge + 1) + " blocks")));
    el.appendChild(std::move(wrapper));
}

}  // namespace

std::string blockTagName(const Block& block) {
    // Follows the same level rule as blockLook, so a level of 2.7 gives h2 here and level 2 there.
    // A change of the rule has to be made in both.
    if (block.type == "heading") {
        double level = 1;
        if (const json::Value* v = block.attrs.find(u"level");
            v && v->isNumber() && !std::isnan(v->asNumber()))
            level = std::clamp(v->asNumber(), 1.0, 6.0);
        return "h" + std::to_string(static_cast<int>(std::floor(level)));
    }
    if (block.type == "code") return "pre";
    if (block.type == "blockquote") return "blockquote";
    return "div";
}

std::vector<std::string> blockClassName(const Block& block) {
    std::vector<std::string> classes{"kiv-block", "kiv-block-" + block.type, "kiv-soft-transition"};
    if (block.type == "todo-item") classes.emplace_back("kiv-todo-item");
    if (block.type == "callout") {
        classes.emplace_back("kiv-callout");
        classes.push_back("kiv-callout-" +
                          toUtf8(normalizeCalloutVariant(block.attrs.find(u"variant"))));
    }
    return classes;
}

void renderInlineContent(const Block& block, ViewNode& parent) {
    // A lone empty segment gets a line break element. A block without segments, or with several
    // that are all empty, yields no runs and so no children.
    if (block.content.size() == 1 && block.content.front().text.empty()) {
        parent.appendChild(ViewNode::element("br"));
        return;
    }
    std::u16string text;
    for (const TextSegment& segment : block.content) text += segment.text;
    for (const StyledRun& run : styledRuns(block)) {
        std::u16string piece = text.substr(run.from, run.to - run.from);
        // A run with a mark that has no look still gets a span, since `marked` is tested here and
        // not styled().
        if (!run.marked && run.highlight.empty() && !run.entity) {
            parent.appendChild(ViewNode::text(std::move(piece)));
            continue;
        }
        auto node = ViewNode::element("span");
        if (run.bold) node->style.fontWeight = 700;
        node->style.italic = run.italic;
        if (run.code) node->addClass("kiv-inline-code");
        if (run.noteLink) {
            node->addClass("kiv-note-link");
            node->setAttribute("data-note-id", run.noteId);
            node->setAttribute("data-note-title", run.noteTitle);
        }
        // One string carries both line styles, so an underlined and struck run needs a single
        // span.
        node->style.textDecoration = run.textDecoration;
        if (!run.highlight.empty()) {
            node->addClass("kiv-highlight");
            node->style.backgroundColor = run.highlight;
            node->style.borderRadius = 2;
        }
        if (run.entity) {
            node->addClass("kiv-entity");
            node->setAttribute("data-entity-id", run.entityId);
            node->setAttribute("data-entity-type", run.entityType);
            node->setAttribute("data-annotation-id", run.annotationId);
        }
        node->appendChild(ViewNode::text(std::move(piece)));
        parent.appendChild(std::move(node));
    }
}

// Pending tasks hold `this`, so they must be cancelled before the renderer goes. The scheduler
// therefore has to outlive it.
BlockRenderer::~BlockRenderer() {
    for (auto& [id, entry] : m_entries)
        if (entry.timer) m_scheduler.cancel(entry.timer);
}

std::optional<std::string> BlockRenderer::collapseState(const std::string& blockId) const {
    auto it = m_entries.find(blockId);
    // The state stays empty until an entry is first drawn, and that is reported like an unknown
    // id.
    if (it == m_entries.end() || it->second.state.empty()) return std::nullopt;
    return it->second.state;
}

// The pointer leads into the entry: a redraw changes what it shows, and it dangles once a sync
// drops the block.
const BlockLook* BlockRenderer::look(const std::string& blockId) const {
    auto it = m_entries.find(blockId);
    return it == m_entries.end() || it->second.state.empty() ? nullptr : &it->second.look;
}

void BlockRenderer::syncDom(ViewNode& container, const Document& doc) {
    // Each pass stamps the entries it meets with its own number. That exposes repeated ids during
    // the loop and vanished blocks after it.
    const std::uint64_t generation = ++m_generation;
    m_lastRebuilt.clear();
    // Holds addresses of entries while others may still be inserted or erased, so m_entries must
    // be a container that keeps its elements in place.
    std::vector<Entry*> order;
    order.reserve(doc.blocks.size());

    // Whether any element leaves its former place (or is new or replaced): only then are the
    // editable element's children rebuilt.
    bool moved = false;
    auto place = [&](Entry* entry, bool replaced) {
        const std::size_t at = order.size();
        // Compares with the same position in the previous pass. One block inserted at the front
        // shifts all those after it, which counts as a move.
        if (replaced || at >= m_order.size() || m_order[at] != entry) moved = true;
        order.push_back(entry);
    };
    std::size_t index = 0;
    for (const Block& block : doc.blocks) {
        Entry* entry = nullptr;
        // Shortcut for an unchanged block in an unchanged place, which saves the lookup by id. The
        // index also counts repeated ids while m_order does not, so after a repeat the shortcut
        // can miss and the lookup takes over.
        if (index < m_order.size() && m_order[index]->block == &block) entry = m_order[index];
        ++index;
        bool isNew = false;
        bool replaced = false;
        if (!entry) {
            auto it = m_entries.find(block.id);
            if (it == m_entries.end()) {
                it = m_entries.emplace(block.id, Entry{}).first;
                isNew = true;
            }
            entry = &it->second;
        }
        if (entry->seen == generation)
            continue;  // a repeated id: the first block keeps the element
        entry->seen = generation;

        const bool changed = entry->block != &block;
        // Blocks involved in collapsing go on even when unchanged, because a leader or group
        // member elsewhere may have changed their state or badge.
        if (!changed && !entry->involved) {  // the same block object, drawn the same way as before
            place(entry, false);
            continue;
        }
        if (changed) {
            const std::string tag = blockTagName(block);
            // A different tag needs a different element: a heading going from level 2 to 3 swaps
            // h2 for h3, while a mere text change keeps the element.
            if (!entry->el || entry->el->tag() != tag) {
                auto el = ViewNode::element(tag);
                el->setAttribute("data-block-id", block.id);
                el->setClasses(blockClassName(block));
                if (entry->el) {
                    // The running animation belonged to the old element, so its timer and its
                    // place among the animating ids go with it.
                    if (entry->timer) m_scheduler.cancel(entry->timer);
                    entry->timer = 0;
                    m_animatingIds.erase(block.id);
                    replaced = true;
                }
                entry->el = std::move(el);
                m_els[block.id] = entry->el;
            }
        }

        std::string state = entry->state;
        std::size_t badge = entry->badge;
        if (changed || entry->involved) {
            state = stateOf(block, doc);
            // Zero outside the collapsed state, so a change in the group of an expanded block does
            // not cause a redraw.
            badge = state == "collapsed" ? badgeOf(block, doc) : 0;
        }
        // An unchanged member is redrawn when its leader collapses, as its state goes from
        // expanded to hidden, but not on later passes while it stays hidden.
        if (changed || replaced || state != entry->state || badge != entry->badge) {
            ViewNode& el = *entry->el;
            el.setAttribute("data-block-type", block.type);
            std::vector<std::string> classes = blockClassName(block);
            // setClasses replaces the whole list, so a running animation's class has to be carried
            // over or the redraw would cut it short.
            for (const char* keep : {kEntering, kTransition})
                if (el.hasClass(keep)) classes.emplace_back(keep);
            el.setClasses(std::move(classes));
            el.removeAllChildren();
            if (state == "hidden") {
                // A hidden block keeps its element in the container without children, so it can
                // come back in place.
                el.editable = false;
                el.displayed = false;
                el.addClass(kHidden);
            } else if (state == "collapsed") {
                el.editable = false;
                el.displayed = true;
                el.addClass(kCollapsed);
                renderCollapsed(block, badge, el);
            } else {
                el.editable = true;
                el.displayed = true;
                if (block.type == "todo-item")
                    renderTodo(block, el);
                else
                    renderInlineContent(block, el);
            }
            entry->look = blockLook(block, state, badge);
            // Counts redraws of the contents; the animation classes that play adds or removes
            // leave it alone.
            ++el.revision;
            m_lastRebuilt.push_back(block.id);
        }
        if (changed) entry->involved = involvedInCollapse(block);
        entry->block = &block;
        entry->badge = badge;

        // entry->state is still the previous state here, so it must be updated after this choice.
        // Hidden to expanded plays the entering animation, expanded to collapsed the transition,
        // and a change to hidden starts none.
        if (state != "hidden" && (isNew || entry->state == "hidden"))
            play(*entry, block.id, kEntering, ENTERING_MS);
        else if (!entry->state.empty() && entry->state != state && state != "hidden")
            play(*entry, block.id, kTransition, STATE_TRANSITION_MS);
        entry->state = std::move(state);
        place(entry, replaced || isNew);
    }

    // Blocks that are gone: cancel their timers and forget them.
    if (m_entries.size() != order.size()) {
        // Each entry met in this pass was placed exactly once, so differing sizes mean that the
        // map holds leftovers.
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->second.seen == generation) {
                ++it;
                continue;
            }
            if (it->second.timer) m_scheduler.cancel(it->second.timer);
            m_animatingIds.erase(it->first);
            m_els.erase(it->first);
            it = m_entries.erase(it);
        }
    }

    // The sizes matter even when nothing moved: going from A, B, C to A, B leaves both in place
    // but one child too many. The child count catches a container whose number of children does
    // not match.
    bool samePlaces =
        !moved && order.size() == m_order.size() && order.size() == container.childCount();
    if (!samePlaces) {
        std::vector<ViewNode::Ptr> children;
        children.reserve(order.size());
        for (Entry* e : order) children.push_back(e->el);
        container.setChildren(std::move(children));
    }
    // These raw pointers are owned by the entries, so they are refilled whenever an element was
    // added, replaced, moved or dropped.
    if (!samePlaces || m_orderedEls.size() != order.size()) {
        m_orderedEls.resize(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) m_orderedEls[i] = order[i]->el.get();
    }
    // Until this line the old order may still point at entries erased above; after the erasure
    // nothing but its size may be read.
    m_order = std::move(order);

    m_doc = doc;
}

void BlockRenderer::play(Entry& entry, const std::string& id, const char* cls, double durationMs) {
    // An element has one animation at a time. The earlier timer must go, or it would end the new
    // animation too soon when both use the same class.
    if (entry.timer) m_scheduler.cancel(entry.timer);
    ViewNode& el = *entry.el;
    el.removeClass(kEntering);
    el.removeClass(kTransition);
    el.animationStartMs = static_cast<double>(m_clock.nowMs());  // restarts the animation
    el.addClass(cls);
    m_animatingIds.insert(id);
    // Kept to recognise the element later and never dereferenced, so it does no harm if the
    // element is gone by then.
    const ViewNode* element = entry.el.get();
    // Rounded up to whole milliseconds so that the class is not removed early: 180.2 would wait
    // 181.
    entry.timer = m_scheduler.schedule(static_cast<std::int64_t>(std::ceil(durationMs)),
                                       [this, id, element, cls] { finish(id, element, cls); });
}

void BlockRenderer::finish(const std::string& id, const ViewNode* element, const char* cls) {
    auto it = m_entries.find(id);
    // The block may have been dropped, or its element replaced, since the timer was set; then
    // there is nothing left to end.
    if (it == m_entries.end() || it->second.el.get() != element) return;
    // Zero means no timer is pending, which stops play, syncDom and the destructor from cancelling
    // a finished handle.
    it->second.timer = 0;
    it->second.el->removeClass(cls);
    m_animatingIds.erase(id);
    // Called last, when the entry and the set of animating ids already show the animation as over.
    if (m_onAnimationEnd) m_onAnimationEnd();
}

}  // namespace kiv
