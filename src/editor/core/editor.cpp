/*
 * Ties one document's engine, plugin host, gesture engine and decoration registry together through
 * callbacks set up in the constructor. A command goes through dispatch to the engine, which calls
 * back into the plugins' apply hooks, the decoration refresh and the document and selection
 * listeners. A refresh either rebuilds the plugin decorations whole or, in incremental mode,
 * recomputes the touched parts and sends the registry the difference. The callbacks capture
 * `this`, and the parts hold references to one another, so the order of construction matters.
 * destroy() drops the derived state and turns later refreshes into no-ops.
 */
#include "editor/core/editor.h"

#include "editor/core/commands/builtin_commands.h"
#include "editor/core/params.h"
#include "editor/core/plugins/word_count_plugin.h"
#include "model/document/queries.h"

#include <algorithm>

namespace kiv {

namespace {

// Gives plugins a way to add commands during initialisation without handing them the rest of the
// engine.
class EngineCommandRegistry final : public CommandRegistry {
public:
    explicit EngineCommandRegistry(TransactionEngine& engine) : m_engine(engine) {}
    void registerCommand(const std::string& name, CommandHandler handler) override {
        m_engine.registerCommand(name, std::move(handler));
    }

private:
    TransactionEngine& m_engine;
};

// An empty document has no block to name, so the caret gets an empty block id at offset 0.
Selection initialSelection(const Document& doc) {
    if (doc.blocks.empty()) return collapsedSelection("", 0);
    return collapsedSelection(doc.blocks.front().id, 0);
}

}  // namespace

Editor::Editor(EditorConfig config) : m_incremental(config.incremental) {
    // The own clock and scheduler are made only when none is lent, so m_clock and m_scheduler are
    // never null. They are declared before the engines that refer to them and therefore outlive
    // them.
    if (!config.clock) m_ownClock = std::make_unique<SystemClock>();
    if (!config.scheduler) m_ownScheduler = std::make_unique<ManualScheduler>(0);
    m_clock = config.clock ? config.clock : m_ownClock.get();
    m_scheduler = config.scheduler ? config.scheduler : m_ownScheduler.get();

    // 1. Schema, registry and plugin host are members; the gesture engine needs the clock.
    m_gestures = std::make_unique<GestureEngine>(*m_clock, *m_scheduler);

    // 2. The engine with the document and selection; the schema's validator.
    Document doc = config.doc ? std::move(*config.doc) : createDocument();
    // Must be worked out before the next line moves `doc` into the engine.
    Selection selection = config.selection ? *config.selection : initialSelection(doc);
    m_engine = std::make_unique<TransactionEngine>(std::move(doc), std::move(selection), *m_clock);
    // The schema is read at the time of the call, so whatever the plugins add to it in step 6
    // counts without setting the validator again.
    m_engine->setDocumentValidator(
        [this](const Document& d) { return m_schema.validateDocument(d); });

    // 3. Wiring.
    m_gestures->onCommit([this](const DocumentRange& range, const std::string& kind,
                                const json::Object& attrs) { commitGesture(kind, range, attrs); });
    // An empty list means that no block changed: per-block plugins recompute just their head and
    // tail, the others their whole set. std::nullopt would recompute every block.
    m_gestures->onPreviewChange([this] { refreshPluginDecorations(std::vector<std::string>{}); });
    m_pluginHost.onToolModeChange([this](ToolMode, ToolMode mode) {
        m_gestures->setToolMode(mode);
        refreshPluginDecorations(std::vector<std::string>{});
    });
    // The plugins' answer is passed back to the engine unchanged.
    m_engine->addPreApplyHook([this](const Transaction& t, const Document& d) {
        return m_pluginHost.runPreApplyHooks(t, d);
    });
    m_engine->addPostApplyHook(
        [this](const Transaction& t, const Document& oldDoc, const Document& newDoc) {
            // The hooks run before the refresh, so that plugins which keep state of their own have
            // updated it by the time they are asked for decorations.
            m_pluginHost.runPostApplyHooks(t, oldDoc, newDoc);
            refreshPluginDecorations(m_engine->lastTouched());
        });
    m_engine->setDocChangeHandler(
        [this](const Document& oldDoc, const Document& newDoc, const Transaction& t) {
            // Iterates over a copy, because a listener may add or remove listeners while it runs,
            // which would invalidate iterators into the member. A listener removed during the
            // round is still called in that round.
            const auto listeners = m_docListeners;
            for (const auto& [id, l] : listeners) l(oldDoc, newDoc, t);
        });
    m_engine->setSelectionChangeHandler([this](const Selection& oldSel, const Selection& newSel) {
        // Plugins hear of the new selection first, then the decorations follow, and the outside
        // listeners come last, so they already see decorations that match the selection.
        m_pluginHost.notifySelectionChange(oldSel, newSel);
        refreshPluginDecorations(std::vector<std::string>{});
        const auto listeners = m_selectionListeners;
        for (const auto& [id, l] : listeners) l(oldSel, newSel);
    });

    // 4. Plugins, in the given order.
    for (auto& plugin : config.plugins) m_pluginHost.registerPlugin(plugin);

    // 5. Built-in commands.
    registerBuiltinCommands(*m_engine);

    // 6. Plugin initialisation.
    PluginContext context{
        [this]() -> const Document& { return m_engine->doc(); },
        [this]() -> const Selection& { return m_engine->selection(); },
        [this](const Command& c) { return dispatch(c); },
        [this]() -> DecorationRegistry& { return m_decorations; },
        [this] { return toolMode(); },
        [this](ToolMode mode) { setToolMode(mode); },
    };
    // This adapter lives on the constructor's stack, so a plugin must not keep a reference to it
    // past initialize(). The handlers themselves are moved on to the engine.
    EngineCommandRegistry registry(*m_engine);
    m_pluginHost.initialize(context, m_schema, registry);

    // The schema is complete now: the index checks against it from here on.
    if (m_incremental) {
        // Created after the plugins are initialised, since entries checked against a half-built
        // schema could carry wrong verdicts. The engine gets a raw pointer; the editor keeps
        // ownership.
        m_index = std::make_unique<DocumentIndex>(m_schema);
        m_engine->setDocumentIndex(m_index.get());
        for (const auto& p : m_pluginHost.plugins()) {
            if (auto* wc = dynamic_cast<WordCountPlugin*>(p.get())) {
                // Replaces the plugin's own counting with the sums the index already keeps. The
                // highlight count is not among the values passed on.
                wc->setStatsSource([this] {
                    const EditorStats s = m_index->stats();
                    return DocumentStats{s.words, s.chars, s.charsNoSpaces, s.blocks,
                                         s.readingTimeMinutes};
                });
            }
        }
    }

    // 7. First decorations.
    refreshPluginDecorations(std::nullopt);
}

Editor::~Editor() {
    destroy();
}

// The flag is set before anything is torn down, so a plugin that triggers a refresh while being
// destroyed gets an early return, and a nested destroy() does nothing. The engine stays alive, so
// doc() and selection() can still be read afterwards.
void Editor::destroy() {
    if (m_destroyed) return;
    m_destroyed = true;
    m_pluginHost.destroy();
    m_decorations.clearAll();
    m_pluginDecorationIds.clear();
    m_pluginDecorations.clear();
    m_docListeners.clear();
    m_selectionListeners.clear();
}

// Undo and redo are caught before the engine's command table, so a handler registered under either
// name is not reached through this method.
bool Editor::dispatch(const Command& command) {
    if (command.type == "undo") return undo();
    if (command.type == "redo") return redo();
    return m_engine->dispatch(command);
}

void Editor::registerCommand(const std::string& name, CommandHandler handler) {
    m_engine->registerCommand(name, std::move(handler));
}

bool Editor::handleInputEvent(EditorInputEvent event) {
    // The time is always overwritten with the editor's clock, which keeps replays on a hand-driven
    // clock consistent; the source is filled in only when the caller left it empty.
    event.timestamp = m_clock->nowMs();
    if (event.source.empty()) event.source = "editor";
    return m_pluginHost.dispatchInputEvent(event, [this](const Command& c) { return dispatch(c); });
}

// The plugin host holds the mode that toolMode() reports; the gesture engine must be told as well,
// because it acts on pointer events by itself.
void Editor::setToolMode(ToolMode mode) {
    m_pluginHost.setToolMode(mode);
    m_gestures->setToolMode(mode);
    refreshPluginDecorations(std::vector<std::string>{});
}

bool Editor::commitGesture(const std::string& kind, const DocumentRange& range,
                           const json::Object& attributes) {
    // The kind becomes part of the command name: "highlight" is dispatched as "gesture:highlight",
    // so a handler must be registered under the full name.
    Command command{"gesture:" + kind, {}, "user"};
    command.params.set(u"range", rangeToJson(range));
    command.params.set(u"attributes", json::Value(attributes));
    return dispatch(command);
}

std::function<void()> Editor::onDocChanged(DocListener listener) {
    // Listeners are found by id and not by position, since positions shift when an earlier one is
    // removed. Calling the returned function twice is harmless, but it captures `this` and must
    // not be called once the editor is gone.
    const auto id = m_nextListenerId++;
    m_docListeners.emplace_back(id, std::move(listener));
    return [this, id] {
        std::erase_if(m_docListeners, [id](const auto& e) { return e.first == id; });
    };
}

std::function<void()> Editor::onSelectionChanged(SelectionListener listener) {
    const auto id = m_nextListenerId++;
    m_selectionListeners.emplace_back(id, std::move(listener));
    return [this, id] {
        std::erase_if(m_selectionListeners, [id](const auto& e) { return e.first == id; });
    };
}

EditorStats Editor::stats() const {
    if (m_index) return m_index->stats();
    // The cache is tied to the document's version, so any code that changes the document must also
    // change its version, or the old counts are returned.
    if (!m_statsCache || m_statsVersion != doc().version) {
        m_statsCache = computeEditorStats(doc());
        m_statsVersion = doc().version;
    }
    return *m_statsCache;
}

void Editor::refreshPluginDecorations(const std::optional<std::vector<std::string>>& touched) {
    if (m_destroyed) return;
    if (m_incremental)
        refreshIncremental(touched);
    else
        refreshFull();
}

// Removes what the previous refresh added and collects everything anew. Decorations that others
// put into the registry directly are not in m_pluginDecorationIds and stay.
void Editor::refreshFull() {
    for (const auto& id : m_pluginDecorationIds) m_decorations.remove(id);
    m_pluginDecorationIds.clear();
    const DecorationContext context{doc(), selection(), toolMode(), getGesturePreview()};
    for (auto& d : m_pluginHost.collectDecorations(context))
        m_pluginDecorationIds.insert(m_decorations.add(std::move(d)));
}

namespace {

// The old and new decorations of the parts that a refresh recomputed. Applied at the end, so that
// a decoration moving from one part to another (an annotation carried into the block it merged
// with) is updated, not removed after being added.
struct DecorationDiff {
    // apply() takes pointers into both vectors, so neither may grow while it runs.
    std::vector<Decoration> before;
    std::vector<Decoration> after;

    void part(const std::vector<Decoration>& oldPart, const std::vector<Decoration>& newPart) {
        before.insert(before.end(), oldPart.begin(), oldPart.end());
        after.insert(after.end(), newPart.begin(), newPart.end());
    }

    // Compares by id: what is only in `before` is removed, what is only in `after` is added, and
    // what is in both is updated if it differs. Equal decorations cause no registry call.
    void apply(DecorationRegistry& registry) const {
        if (before.empty() && after.empty()) return;
        std::unordered_map<std::string, const Decoration*> next;
        // A later decoration with the same id overwrites the earlier one here, so the last one
        // decides the content.
        for (const auto& d : after) next[d.id] = &d;
        for (const auto& d : before)
            if (!next.count(d.id)) registry.remove(d.id);
        std::unordered_map<std::string, const Decoration*> prev;
        for (const auto& d : before) prev[d.id] = &d;
        std::unordered_map<std::string, bool> done;
        for (const auto& first : after) {
            // Each id is handled once, at its first place but with its last content: for a1, b, a2
            // with a1 and a2 sharing an id, a2 is applied first and then b.
            if (!done.emplace(first.id, true).second) continue;
            const Decoration* d = next[first.id];
            auto it = prev.find(d->id);
            // update() carries just the range and the attributes, so a change of type or source
            // has to go through add().
            if (it == prev.end() || it->second->type != d->type || it->second->source != d->source)
                registry.add(*d);
            else if (!(*it->second == *d))
                registry.update(d->id, d->range, d->attributes);
        }
    }
};

}  // namespace

void Editor::refreshIncremental(const std::optional<std::vector<std::string>>& touched) {
    const DecorationContext context{doc(), selection(), toolMode(), getGesturePreview()};
    const Document& d = doc();
    DecorationDiff diff;
    for (const auto& plugin : m_pluginHost.plugins()) {
        if (!plugin->decorates()) continue;
        // The first refresh creates an empty state here, so everything the plugin returns then
        // counts as new.
        PluginDecorations& state = m_pluginDecorations[plugin.get()];
        if (!plugin->decoratesPerBlock()) {
            auto next = plugin->onDecorate(context);
            diff.part(state.whole, next);
            state.whole = std::move(next);
            continue;
        }
        auto head = plugin->decorateHead(context);
        diff.part(state.head, head);
        state.head = std::move(head);
        // Without a list every block is decorated again, and slots of blocks that no longer exist
        // vanish because the map is replaced as a whole.
        if (!touched) {
            std::unordered_map<std::string, std::vector<Decoration>> blocks;
            for (const auto& block : d.blocks) {
                auto part = plugin->decorateBlock(block, context);
                // Repeated ids (an invalid document) share one slot, in document order.
                if (!part.empty()) {
                    auto& slot = blocks[block.id];
                    slot.insert(slot.end(), std::make_move_iterator(part.begin()),
                                std::make_move_iterator(part.end()));
                }
            }
            for (auto& [id, part] : state.blocks) diff.part(part, {});
            for (auto& [id, part] : blocks) diff.part({}, part);
            state.blocks = std::move(blocks);
        } else {
            for (const auto& id : *touched) {
                std::vector<Decoration> next;
                auto path = d.blocks.find(id);
                // `touched` may name a block that was removed or is now nested in another one.
                // `next` then stays empty, which removes its old decorations and its slot. When b
                // merges into a, for example, a is decorated again and b's slot is erased.
                if (path && path->childPath.empty())
                    next = plugin->decorateBlock(d.blocks[path->topIndex], context);
                auto it = state.blocks.find(id);
                // The old part must be recorded before the slot is erased or overwritten below.
                diff.part(it == state.blocks.end() ? std::vector<Decoration>{} : it->second, next);
                if (next.empty()) {
                    if (it != state.blocks.end()) state.blocks.erase(it);
                } else {
                    state.blocks[id] = std::move(next);
                }
            }
        }
        auto tail = plugin->decorateTail(context);
        diff.part(state.tail, tail);
        state.tail = std::move(tail);
    }
    diff.apply(m_decorations);
}

}  // namespace kiv
