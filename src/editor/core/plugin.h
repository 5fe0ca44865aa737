#pragma once

// The plugin interface: a plugin overrides the hooks it needs; the PluginHost calls them.

#include "editor/core/command.h"
#include "editor/core/decoration_registry.h"
#include "model/document/document.h"
#include "model/schema/schema.h"
#include "model/steps/transaction.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class Plugin;

/// What a stroke in progress would store (Part of the gesture engine's state).
struct GesturePreview {
    DocumentRange range;
    json::Object attributes;  // {color}
};

struct PluginContext {
    std::function<const Document&()> getDoc;
    std::function<const Selection&()> getSelection;
    DispatchFn dispatch;
    std::function<DecorationRegistry&()> getDecorationRegistry;
    std::function<ToolMode()> getToolMode;
    std::function<void(ToolMode)> setToolMode;
};

struct DecorationContext {
    const Document& doc;
    const Selection& selection;
    ToolMode toolMode;
    std::optional<GesturePreview> gesturePreview;
};

struct CommandContext;
using CommandHandler =
    std::function<std::optional<Transaction>(const Command&, const CommandContext&)>;

/// What onCommandsRegister receives: register adds (or replaces) a command handler.
class CommandRegistry {
public:
    virtual ~CommandRegistry() = default;
    virtual void registerCommand(const std::string& name, CommandHandler handler) = 0;
};

/// The verdict of onBeforeApply.
struct BeforeApply {
    enum class Kind { Pass, Replace, Refuse } kind = Kind::Pass;
    std::optional<Transaction> replacement;
    static BeforeApply pass() { return {}; }
    static BeforeApply refuse() { return {Kind::Refuse, std::nullopt}; }
    static BeforeApply replace(Transaction t) { return {Kind::Replace, std::move(t)}; }
};

/// onInputEvent: Continue hands the (possibly changed) event on; Drop ends the chain as if the
/// plugin had given false (the event then counts as handled).
enum class InputVerdict { Continue, Drop };

class Plugin {
public:
    Plugin(std::string name, std::string version, int priority,
           std::vector<std::string> dependencies = {})
        : m_name(std::move(name)),
          m_version(std::move(version)),
          m_dependencies(std::move(dependencies)),
          m_priority(priority) {}
    virtual ~Plugin() = default;
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] const std::string& version() const { return m_version; }
    [[nodiscard]] const std::vector<std::string>& dependencies() const { return m_dependencies; }
    [[nodiscard]] int priority() const { return m_priority; }
    /// The context given at initialisation, or null.
    [[nodiscard]] const PluginContext* context() const { return m_context ? &*m_context : nullptr; }

    virtual void initialize(const PluginContext& context) { m_context = context; }
    virtual void destroy() { m_context.reset(); }
    virtual void onSchemaExtend(Schema& /*schema*/) {}
    virtual void onCommandsRegister(CommandRegistry& /*registry*/) {}
    virtual InputVerdict onInputEvent(EditorInputEvent& /*event*/, const DispatchFn& /*dispatch*/) {
        return InputVerdict::Continue;
    }
    /// Whether the plugin produces decorations at all (others are skipped cheaply).
    [[nodiscard]] virtual bool decorates() const { return false; }
    /// The plugin's decorations for the whole state. The default joins decorateHead, then
    /// decorateBlock for each top-level block in order, then decorateTail.
    virtual std::vector<Decoration> onDecorate(const DecorationContext& context);
    /// True when onDecorate is exactly head + per-top-level-block + tail, where a block's part
    /// depends only on that block (and the tool mode): the editor then refreshes it per block.
    [[nodiscard]] virtual bool decoratesPerBlock() const { return false; }
    virtual std::vector<Decoration> decorateHead(const DecorationContext& /*context*/) {
        return {};
    }
    virtual std::vector<Decoration> decorateBlock(const Block& /*block*/,
                                                  const DecorationContext& /*context*/) {
        return {};
    }
    virtual std::vector<Decoration> decorateTail(const DecorationContext& /*context*/) {
        return {};
    }
    virtual BeforeApply onBeforeApply(const Transaction& /*transaction*/, const Document& /*doc*/) {
        return BeforeApply::pass();
    }
    virtual void onAfterApply(const Transaction& /*transaction*/, const Document& /*oldDoc*/,
                              const Document& /*newDoc*/) {}
    virtual void onSelectionChange(const Selection& /*oldSelection*/,
                                   const Selection& /*newSelection*/) {}
    virtual void onToolModeChange(ToolMode /*oldMode*/, ToolMode /*newMode*/) {}

protected:
    std::optional<PluginContext> m_context;

private:
    std::string m_name;
    std::string m_version;
    std::vector<std::string> m_dependencies;
    int m_priority;
};

}  // namespace kiv
