#include "editor/surface/block_renderer.h"
#include "model/json/truthy.h"

#include "model/document/catalogs.h"
#include "model/document/queries.h"
#include "model/text/utf.h"

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

constexpr const char* kEntering = "kiv-block-entering";
constexpr const char* kTransition = "kiv-state-transition";
constexpr const char* kCollapsed = "kiv-block-collapsed";
constexpr const char* kHidden = "kiv-block-collapsed-hidden";

std::string stringAttr(const json::Object& attrs, std::u16string_view key, std::string fallback)
{
    const json::Value* v = attrs.find(key);
    return v && v->isString() ? toUtf8(v->asString()) : std::move(fallback);
}

std::string markAttr(const Mark& mark, std::u16string_view key)
{
    if (!mark.attrs) return {};
    const json::Value* v = mark.attrs->get(key);
    return v && v->isString() ? toUtf8(v->asString()) : std::string();
}

struct Span {
    double from;
    double to;
    const Annotation* annotation;
};

std::string stateOf(const Block& block, const Document& doc)
{
    if (const json::Value* leader = block.attrs.find(u"collapseGroupLeader"); leader && leader->isString()) {
        auto path = doc.blocks.find(toUtf8(leader->asString()));
        if (path && path->childPath.empty() && json::isTruthy(doc.blocks[path->topIndex].attrs.find(u"collapsed")))
            return "hidden";
    }
    if (json::isTruthy(block.attrs.find(u"collapsed"))) return "collapsed";
    return "expanded";
}

std::size_t badgeOf(const Block& block, const Document& doc)
{
    const json::Value* ids = block.attrs.find(u"collapseGroupIds");
    if (!ids || !ids->isArray()) return 0;
    std::size_t existing = 0;
    for (const json::Value& id : ids->asArray()) {
        if (!id.isString()) continue;
        auto path = doc.blocks.find(toUtf8(id.asString()));
        if (path && path->childPath.empty()) ++existing;
    }
    return existing;
}

bool involvedInCollapse(const Block& block)
{
    return block.attrs.contains(u"collapsed") || block.attrs.contains(u"collapseGroupLeader") ||
           block.attrs.contains(u"collapseGroupIds");
}

ViewNode::Ptr span(const std::string& cls)
{
    auto node = ViewNode::element("span");
    if (!cls.empty()) node->addClass(cls);
    return node;
}

ViewNode::Ptr textSpan(const std::string& cls, std::u16string text)
{
    auto node = span(cls);
    node->appendChild(ViewNode::text(std::move(text)));
    return node;
}

void renderTodo(const Block& block, ViewNode& el)
{
    const bool checked = json::isTruthy(block.attrs.find(u"checked"));
    auto button = ViewNode::element("button");
    button->setAttribute("type", "button");
    button->editable = false;
    button->addClass("kiv-todo-checkbox");
    button->setAttribute("data-block-id", block.id);
    button->setAttribute("aria-pressed", checked ? "true" : "false");
    button->setAttribute("aria-label", checked ? "Вернуть пункт" : "Закрыть пункт");
    auto box = span("kiv-todo-box");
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

    auto content = span("kiv-todo-content");
    if (checked) content->addClass("kiv-todo-checked");
    renderInlineContent(block, *content);
    el.appendChild(std::move(content));
}

void renderCollapsed(const Block& block, std::size_t badge, ViewNode& el)
{
    auto wrapper = span("kiv-collapsed-wrapper");
    wrapper->appendChild(textSpan("kiv-collapsed-icon", u"▸"));
    std::u16string summary;
    if (const json::Value* s = block.attrs.find(u"summary"); s && s->isString()) summary = s->asString();
    wrapper->appendChild(textSpan("kiv-collapsed-text", summary.empty() ? u"…" : summary));
    if (badge > 0) wrapper->appendChild(textSpan("kiv-collapsed-badge", u16(std::to_string(badge + 1) + " blocks")));
    el.appendChild(std::move(wrapper));
}

}  // namespace

std::string blockTagName(const Block& block)
{
    if (block.type == "heading") {
        double level = 1;
        if (const json::Value* v = block.attrs.find(u"level"); v && v->isNumber() && !std::isnan(v->asNumber()))
            level = std::clamp(v->asNumber(), 1.0, 6.0);
        return "h" + std::to_string(static_cast<int>(std::floor(level)));
    }
    if (block.type == "code") return "pre";
    if (block.type == "blockquote") return "blockquote";
    return "div";
}

std::vector<std::string> blockClassName(const Block& block)
{
    std::vector<std::string> classes{"kiv-block", "kiv-block-" + block.type, "kiv-soft-transition"};
    if (block.type == "todo-item") classes.emplace_back("kiv-todo-item");
    if (block.type == "callout") {
        classes.emplace_back("kiv-callout");
        classes.push_back("kiv-callout-" + toUtf8(normalizeCalloutVariant(block.attrs.find(u"variant"))));
    }
    return classes;
}

void renderInlineContent(const Block& block, ViewNode& parent)
{
    if (block.content.size() == 1 && block.content.front().text.empty()) {
        parent.appendChild(ViewNode::element("br"));
        return;
    }
    std::vector<Span> highlights;
    std::vector<Span> entities;
    for (const Annotation& a : block.annotations) {
        const double from = std::min(a.range.anchor.offset, a.range.head.offset);
        const double to = std::max(a.range.anchor.offset, a.range.head.offset);
        if (a.type == "highlight") highlights.push_back({from, to, &a});
        else if (a.type == "entity-link") entities.push_back({from, to, &a});
    }

    double offset = 0;
    std::vector<double> cuts;
    for (const TextSegment& segment : block.content) {
        if (segment.text.empty()) continue;
        const double a = offset;
        const double length = static_cast<double>(segment.text.size());
        offset += length;
        cuts.assign({0, length});
        auto addCuts = [&](const std::vector<Span>& spans) {
            for (const Span& s : spans) {
                if (s.from < a + length && s.to > a) {
                    cuts.push_back(std::clamp(s.from - a, 0.0, length));
                    cuts.push_back(std::clamp(s.to - a, 0.0, length));
                }
            }
        };
        addCuts(highlights);
        addCuts(entities);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

        for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
            const double lo = cuts[i];
            const double hi = cuts[i + 1];
            if (hi <= lo) continue;
            auto covering = [&](const std::vector<Span>& spans) -> const Annotation* {
                for (const Span& s : spans)
                    if (s.from <= a + lo && s.to >= a + hi) return s.annotation;
                return nullptr;
            };
            const Annotation* highlight = covering(highlights);
            const Annotation* entity = covering(entities);
            std::u16string text = segment.text.substr(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo));
            if (segment.marks.empty() && !highlight && !entity) {
                parent.appendChild(ViewNode::text(std::move(text)));
                continue;
            }
            auto piece = ViewNode::element("span");
            std::vector<std::string> decorations;
            for (const Mark& mark : segment.marks) {
                if (mark.type == "bold") piece->style.fontWeight = 700;
                else if (mark.type == "italic") piece->style.italic = true;
                else if (mark.type == "code") piece->addClass("kiv-inline-code");
                else if (mark.type == "underline") decorations.emplace_back("underline");
                else if (mark.type == "strikethrough") decorations.emplace_back("line-through");
                else if (mark.type == "noteLink") {
                    piece->addClass("kiv-note-link");
                    piece->setAttribute("data-note-id", markAttr(mark, u"noteId"));
                    piece->setAttribute("data-note-title", markAttr(mark, u"noteTitle"));
                }
            }
            for (std::size_t d = 0; d < decorations.size(); ++d)
                piece->style.textDecoration += (d ? " " : "") + decorations[d];
            if (highlight) {
                piece->addClass("kiv-highlight");
                piece->style.backgroundColor =
                    std::string(highlightBackground(stringAttr(highlight->attrs, u"color", "yellow")));
                piece->style.borderRadius = 2;
            }
            if (entity) {
                piece->addClass("kiv-entity");
                piece->setAttribute("data-entity-id", stringAttr(entity->attrs, u"entityId", ""));
                piece->setAttribute("data-entity-type", stringAttr(entity->attrs, u"entityType", "custom"));
                piece->setAttribute("data-annotation-id", entity->id);
            }
            piece->appendChild(ViewNode::text(std::move(text)));
            parent.appendChild(std::move(piece));
        }
    }
}

BlockRenderer::~BlockRenderer()
{
    for (auto& [id, entry] : m_entries)
        if (entry.timer) m_scheduler.cancel(entry.timer);
}

std::optional<std::string> BlockRenderer::collapseState(const std::string& blockId) const
{
    auto it = m_entries.find(blockId);
    if (it == m_entries.end() || it->second.state.empty()) return std::nullopt;
    return it->second.state;
}

void BlockRenderer::syncDom(ViewNode& container, const Document& doc)
{
    const std::uint64_t generation = ++m_generation;
    m_lastRebuilt.clear();
    std::vector<Entry*> order;
    order.reserve(doc.blocks.size());

    // Whether any element leaves its former place (or is new or replaced): only then are the
    // editable element's children rebuilt.
    bool moved = false;
    auto place = [&](Entry* entry, bool replaced) {
        const std::size_t at = order.size();
        if (replaced || at >= m_order.size() || m_order[at] != entry) moved = true;
        order.push_back(entry);
    };
    std::size_t index = 0;
    for (const Block& block : doc.blocks) {
        Entry* entry = nullptr;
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
        if (entry->seen == generation) continue;  // a repeated id: the first block keeps the element
        entry->seen = generation;

        const bool changed = entry->block != &block;
        if (!changed && !entry->involved) {  // the same block object, drawn the same way as before
            place(entry, false);
            continue;
        }
        if (changed) {
            const std::string tag = blockTagName(block);
            if (!entry->el || entry->el->tag() != tag) {
                auto el = ViewNode::element(tag);
                el->setAttribute("data-block-id", block.id);
                el->setClasses(blockClassName(block));
                if (entry->el) {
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
            badge = state == "collapsed" ? badgeOf(block, doc) : 0;
        }
        if (changed || replaced || state != entry->state || badge != entry->badge) {
            ViewNode& el = *entry->el;
            el.setAttribute("data-block-type", block.type);
            std::vector<std::string> classes = blockClassName(block);
            for (const char* keep : {kEntering, kTransition})
                if (el.hasClass(keep)) classes.emplace_back(keep);
            el.setClasses(std::move(classes));
            el.removeAllChildren();
            if (state == "hidden") {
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
                if (block.type == "todo-item") renderTodo(block, el);
                else renderInlineContent(block, el);
            }
            ++el.revision;
            m_lastRebuilt.push_back(block.id);
        }
        if (changed) entry->involved = involvedInCollapse(block);
        entry->block = &block;
        entry->badge = badge;

        if (state != "hidden" && (isNew || entry->state == "hidden"))
            play(*entry, block.id, kEntering, ENTERING_MS);
        else if (!entry->state.empty() && entry->state != state && state != "hidden")
            play(*entry, block.id, kTransition, STATE_TRANSITION_MS);
        entry->state = std::move(state);
        place(entry, replaced || isNew);
    }

    // Blocks that are gone: cancel their timers and forget them.
    if (m_entries.size() != order.size()) {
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

    bool samePlaces = !moved && order.size() == m_order.size() && order.size() == container.childCount();
    if (!samePlaces) {
        std::vector<ViewNode::Ptr> children;
        children.reserve(order.size());
        for (Entry* e : order) children.push_back(e->el);
        container.setChildren(std::move(children));
    }
    if (!samePlaces || m_orderedEls.size() != order.size()) {
        m_orderedEls.resize(order.size());
        for (std::size_t i = 0; i < order.size(); ++i) m_orderedEls[i] = order[i]->el.get();
    }
    m_order = std::move(order);

    m_doc = doc;
}

void BlockRenderer::play(Entry& entry, const std::string& id, const char* cls, double durationMs)
{
    if (entry.timer) m_scheduler.cancel(entry.timer);
    ViewNode& el = *entry.el;
    el.removeClass(kEntering);
    el.removeClass(kTransition);
    el.animationStartMs = m_clock.nowMs();  // restarts the animation
    el.addClass(cls);
    m_animatingIds.insert(id);
    const ViewNode* element = entry.el.get();
    entry.timer = m_scheduler.schedule(durationMs, [this, id, element, cls] { finish(id, element, cls); });
}

void BlockRenderer::finish(const std::string& id, const ViewNode* element, const char* cls)
{
    auto it = m_entries.find(id);
    if (it == m_entries.end() || it->second.el.get() != element) return;
    it->second.timer = 0;
    it->second.el->removeClass(cls);
    m_animatingIds.erase(id);
    if (m_onAnimationEnd) m_onAnimationEnd();
}

}  // namespace kiv
