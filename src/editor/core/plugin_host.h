#pragma once

// Holds the plugins in run order (priority ascending, registration order among equals) and runs
// their hooks.

#include "editor/core/plugin.h"

#include <memory>
#include <stdexcept>
#include <unordered_map>

namespace kiv {

/// Raised by PluginHost::register for a repeated name or a missing dependency.
class PluginRegistrationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PluginHost {
public:
    using ToolModeListener = std::function<void(ToolMode, ToolMode)>;

    /// Adds a plugin. Throws PluginRegistrationError with `Plugin "{name}" is already registered`
    /// or `Plugin "{name}" depends on "{dependency}" which is not registered`.
    void registerPlugin(std::shared_ptr<Plugin> plugin);
    /// Keeps the context, runs every onSchemaExtend, then initialize + onCommandsRegister plugin by
    /// plugin, all in run order.
    void initialize(const PluginContext& context, Schema& schema, CommandRegistry& registry);
    /// Destroys the plugins in reverse order and forgets them.
    void destroy();
    [[nodiscard]] Plugin* getPlugin(const std::string& name) const;
    [[nodiscard]] const std::vector<std::shared_ptr<Plugin>>& plugins() const { return m_plugins; }

    [[nodiscard]] ToolMode toolMode() const { return m_toolMode; }
    /// Changes the mode; on a change runs each plugin's onToolModeChange, then the listeners.
    void setToolMode(ToolMode mode);
    void onToolModeChange(ToolModeListener listener) {
        m_toolModeListeners.push_back(std::move(listener));
    }

    /// Hands the event along the plugins until one consumes or drops it. Answers whether the event
    /// was consumed or dropped.
    bool dispatchInputEvent(EditorInputEvent& event, const DispatchFn& dispatch);
    /// Every decorating plugin's onDecorate, concatenated in run order.
    [[nodiscard]] std::vector<Decoration> collectDecorations(const DecorationContext& context);
    /// The transaction after every onBeforeApply, or nothing when one refused it.
    [[nodiscard]] std::optional<Transaction> runPreApplyHooks(const Transaction& transaction,
                                                              const Document& doc);
    void runPostApplyHooks(const Transaction& transaction, const Document& oldDoc,
                           const Document& newDoc);
    void notifySelectionChange(const Selection& oldSelection, const Selection& newSelection);

private:
    std::vector<std::shared_ptr<Plugin>> m_plugins;
    std::unordered_map<std::string, std::shared_ptr<Plugin>> m_byName;
    std::optional<PluginContext> m_context;
    ToolMode m_toolMode = ToolMode::Default;
    std::vector<ToolModeListener> m_toolModeListeners;
};

}  // namespace kiv
