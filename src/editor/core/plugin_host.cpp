/*
 * Keeps the plugins sorted by priority and walks them for start-up, input, tool mode,
 * transactions, selection and decorations. Plugins have to be registered before initialize, which
 * reaches only those present at that moment; destroy walks them backwards and empties both
 * containers. m_plugins gives the run order and m_byName the lookup by name, and the two share
 * ownership of the same objects. An input event or a pre-apply hook can end its walk early, while
 * the plain notifications reach every plugin.
 */
#include "editor/core/plugin_host.h"

#include <algorithm>

namespace kiv {

const char* toolModeName(ToolMode mode) {
    return mode == ToolMode::Highlight ? "highlight" : "default";
}

// Builds the list in a fixed order: head, then the blocks in document order, then tail. Only the
// entries of doc.blocks are visited, so a decorateBlock that cares about children has to walk them
// itself.
std::vector<Decoration> Plugin::onDecorate(const DecorationContext& context) {
    std::vector<Decoration> out = decorateHead(context);
    for (const Block& block : context.doc.blocks) {
        auto part = decorateBlock(block, context);
        out.insert(out.end(), std::make_move_iterator(part.begin()),
                   std::make_move_iterator(part.end()));
    }
    auto tail = decorateTail(context);
    out.insert(out.end(), std::make_move_iterator(tail.begin()),
               std::make_move_iterator(tail.end()));
    return out;
}

void PluginHost::registerPlugin(std::shared_ptr<Plugin> plugin) {
    const std::string& name = plugin->name();
    if (m_byName.count(name))
        throw PluginRegistrationError("Plugin \"" + name + "\" is already registered");
    // Dependencies must be registered earlier, but this does not affect the run order: a dependent
    // with a lower priority number still runs before what it depends on. Both checks come before
    // any change, so a throw leaves the host as it was.
    for (const auto& dep : plugin->dependencies()) {
        if (!m_byName.count(dep))
            throw PluginRegistrationError("Plugin \"" + name + "\" depends on \"" + dep +
                                          "\" which is not registered");
    }
    m_plugins.push_back(plugin);
    // The sort must be stable to keep registration order among equals: priorities 500, 100, 10,
    // 500 become 10, 100, 500, 500, with the first 500 still ahead of the second.
    std::stable_sort(m_plugins.begin(), m_plugins.end(),
                     [](const auto& a, const auto& b) { return a->priority() < b->priority(); });
    m_byName.emplace(name, std::move(plugin));
}

void PluginHost::initialize(const PluginContext& context, Schema& schema,
                            CommandRegistry& registry) {
    m_context = context;
    // A separate pass, so that the schema has every plugin's types before the first plugin
    // initializes or registers a command.
    for (const auto& p : m_plugins) p->onSchemaExtend(schema);
    for (const auto& p : m_plugins) {
        p->initialize(context);
        p->onCommandsRegister(registry);
    }
}

void PluginHost::destroy() {
    for (auto it = m_plugins.rbegin(); it != m_plugins.rend(); ++it) (*it)->destroy();
    m_plugins.clear();
    m_byName.clear();
    m_context.reset();
}

Plugin* PluginHost::getPlugin(const std::string& name) const {
    auto it = m_byName.find(name);
    return it == m_byName.end() ? nullptr : it->second.get();
}

void PluginHost::setToolMode(ToolMode mode) {
    if (mode == m_toolMode) return;
    const ToolMode old = m_toolMode;
    // Stored before the hooks run, so toolMode() already answers the new mode inside them.
    m_toolMode = mode;
    for (const auto& p : m_plugins) p->onToolModeChange(old, mode);
    for (const auto& l : m_toolModeListeners) l(old, mode);
}

bool PluginHost::dispatchInputEvent(EditorInputEvent& event, const DispatchFn& dispatch) {
    for (const auto& p : m_plugins) {
        // Drop ends the walk without setting event.consumed, so callers should go by the return
        // value and not by the flag.
        if (p->onInputEvent(event, dispatch) == InputVerdict::Drop) return true;
        if (event.consumed) return true;
    }
    return event.consumed;
}

std::vector<Decoration> PluginHost::collectDecorations(const DecorationContext& context) {
    std::vector<Decoration> out;
    for (const auto& p : m_plugins) {
        if (!p->decorates()) continue;
        auto part = p->onDecorate(context);
        out.insert(out.end(), std::make_move_iterator(part.begin()),
                   std::make_move_iterator(part.end()));
    }
    return out;
}

std::optional<Transaction> PluginHost::runPreApplyHooks(const Transaction& transaction,
                                                        const Document& doc) {
    std::optional<Transaction> current;
    for (const auto& p : m_plugins) {
        // Each hook sees the latest replacement, or the original if there is none yet, always
        // against the same doc. A refusal discards earlier replacements too.
        BeforeApply verdict = p->onBeforeApply(current ? *current : transaction, doc);
        if (verdict.kind == BeforeApply::Kind::Refuse) return std::nullopt;
        if (verdict.kind == BeforeApply::Kind::Replace) current = std::move(verdict.replacement);
    }
    if (!current) current = transaction;
    return current;
}

void PluginHost::runPostApplyHooks(const Transaction& transaction, const Document& oldDoc,
                                   const Document& newDoc) {
    for (const auto& p : m_plugins) p->onAfterApply(transaction, oldDoc, newDoc);
}

void PluginHost::notifySelectionChange(const Selection& oldSelection,
                                       const Selection& newSelection) {
    for (const auto& p : m_plugins) p->onSelectionChange(oldSelection, newSelection);
}

}  // namespace kiv
