#pragma once

// One editor per open document: the current document and selection, the command handlers and
// history (TransactionEngine), the schema, the plugins, the decorations, the tool mode and the
// gesture engine. Everything runs synchronously on the calling thread.

#include "base/clock.h"
#include "editor/core/decoration_registry.h"
#include "editor/core/document_index.h"
#include "editor/core/gesture_engine.h"
#include "editor/core/plugin_host.h"
#include "editor/core/transaction_engine.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kiv {

struct EditorConfig {
    /// Default: a new document holding one empty paragraph.
    std::optional<Document> doc;
    /// Default: collapsed at offset 0 of the first top-level block.
    std::optional<Selection> selection;
    std::vector<std::shared_ptr<Plugin>> plugins;
    /// Borrowed; default: a system clock and a scheduler that runs nothing by itself.
    const Clock* clock = nullptr;
    Scheduler* scheduler = nullptr;
    /// Validate, count and decorate per touched block (default), or rebuild everything from the
    /// whole document after every change. Both give the same observable results.
    bool incremental = true;
};

class Editor {
public:
    using DocListener =
        std::function<void(const Document& oldDoc, const Document& newDoc, const Transaction&)>;
    using SelectionListener =
        std::function<void(const Selection& oldSelection, const Selection& newSelection)>;

    /// Throws PluginRegistrationError when a plugin cannot be registered.
    explicit Editor(EditorConfig config = {});
    ~Editor();
    Editor(const Editor&) = delete;
    Editor& operator=(const Editor&) = delete;

    [[nodiscard]] const Document& doc() const { return m_engine->doc(); }
    [[nodiscard]] const Selection& selection() const { return m_engine->selection(); }
    [[nodiscard]] Schema& schema() { return m_schema; }
    [[nodiscard]] TransactionEngine& transactionEngine() { return *m_engine; }
    [[nodiscard]] PluginHost& pluginHost() { return m_pluginHost; }
    [[nodiscard]] GestureEngine& gestureEngine() { return *m_gestures; }
    [[nodiscard]] DecorationRegistry& decorationRegistry() { return m_decorations; }
    [[nodiscard]] const Clock& clock() const { return *m_clock; }
    [[nodiscard]] Scheduler& scheduler() { return *m_scheduler; }

    /// "undo" and "redo" run the history; other types go to the engine. True when applied.
    bool dispatch(const Command& command);
    bool applyTransaction(const Transaction& transaction) { return m_engine->apply(transaction); }
    void registerCommand(const std::string& name, CommandHandler handler);
    void updateSelection(const Selection& selection) { m_engine->updateSelection(selection); }
    /// Passes the event through the plugins; true when one consumed (or dropped) it.
    bool handleInputEvent(EditorInputEvent event);

    [[nodiscard]] ToolMode toolMode() const { return m_pluginHost.toolMode(); }
    void setToolMode(ToolMode mode);

    void setHitTestProvider(HitTestProvider* provider) { m_gestures->setHitTestProvider(provider); }
    void setHighlightColor(std::string color) { m_gestures->setHighlightColor(std::move(color)); }
    void pointerDown(ViewportPoint p) { m_gestures->pointerDown(p); }
    void pointerMove(ViewportPoint p) { m_gestures->pointerMove(p); }
    void pointerUp(ViewportPoint p) { m_gestures->pointerUp(p); }
    void cancelGesture() { m_gestures->cancelGesture(); }
    [[nodiscard]] std::optional<GesturePreview> getGesturePreview() const {
        return m_gestures->getPreviewState();
    }
    /// Dispatches "gesture:" + kind with {range, attributes}.
    bool commitGesture(const std::string& kind, const DocumentRange& range,
                       const json::Object& attributes);

    [[nodiscard]] std::vector<Decoration> getDecorations() const { return m_decorations.getAll(); }
    [[nodiscard]] std::vector<Decoration> getDecorationsByType(std::string_view type) const {
        return m_decorations.findByType(type);
    }
    void onDecorationChanged(DecorationRegistry::ChangeHandler handler) {
        m_decorations.onChanged(std::move(handler));
    }
    [[nodiscard]] Plugin* getPlugin(const std::string& name) const {
        return m_pluginHost.getPlugin(name);
    }

    bool undo() { return m_engine->undo(); }
    bool redo() { return m_engine->redo(); }
    [[nodiscard]] bool canUndo() const { return m_engine->canUndo(); }
    [[nodiscard]] bool canRedo() const { return m_engine->canRedo(); }

    /// Adds a listener; the answer removes it again.
    std::function<void()> onDocChanged(DocListener listener);
    std::function<void()> onSelectionChanged(SelectionListener listener);

    /// Words, characters, top-level blocks and highlights of the current document. O(1) in
    /// incremental mode; O(n) once per document version otherwise.
    [[nodiscard]] EditorStats stats() const;
    [[nodiscard]] bool incremental() const { return m_incremental; }

    /// Destroys the plugins and forgets decorations and listeners. Idempotent.
    void destroy();

    /// Rebuilds the plugin decorations: `touched` names the top-level blocks that changed
    /// (nothing: any block may have changed).
    void refreshPluginDecorations(const std::optional<std::vector<std::string>>& touched);

private:
    void refreshFull();
    void refreshIncremental(const std::optional<std::vector<std::string>>& touched);

    std::unique_ptr<SystemClock> m_ownClock;
    std::unique_ptr<ManualScheduler> m_ownScheduler;
    const Clock* m_clock;
    Scheduler* m_scheduler;
    bool m_incremental;
    bool m_destroyed = false;

    Schema m_schema;
    DecorationRegistry m_decorations;
    PluginHost m_pluginHost;
    std::unique_ptr<GestureEngine> m_gestures;
    std::unique_ptr<TransactionEngine> m_engine;
    std::unique_ptr<DocumentIndex> m_index;

    std::uint64_t m_nextListenerId = 1;
    std::vector<std::pair<std::uint64_t, DocListener>> m_docListeners;
    std::vector<std::pair<std::uint64_t, SelectionListener>> m_selectionListeners;
    std::unordered_set<std::string> m_pluginDecorationIds;

    // Incremental decorations, per decorating plugin (by run order index).
    struct PluginDecorations {
        std::vector<Decoration> head;
        std::vector<Decoration> tail;
        std::unordered_map<std::string, std::vector<Decoration>> blocks;  // by top-level block id
        std::vector<Decoration> whole;  // plugins that are not per block
    };
    std::unordered_map<const Plugin*, PluginDecorations> m_pluginDecorations;

    mutable std::optional<EditorStats> m_statsCache;
    mutable double m_statsVersion = -1;
};

}  // namespace kiv
