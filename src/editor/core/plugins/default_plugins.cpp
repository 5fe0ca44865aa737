/*
 * Defines the small built-in plugins and builds the plugin list for an editor. They add annotation
 * and block types to the schema, register a command, react to keys and turn document state into
 * decorations. The decorating ones hold no state of their own: what they return is worked out from
 * the block or context handed in. Changes go the other way, as a dispatched command or as a
 * transaction built from steps, so nothing here edits the document directly.
 */
#include "editor/core/plugins/default_plugins.h"

#include "editor/core/params.h"
#include "editor/core/plugins/export_plugin.h"
#include "editor/core/plugins/note_link_plugin.h"
#include "editor/core/plugins/todo_list_plugin.h"
#include "editor/core/plugins/word_count_plugin.h"
#include "editor/core/transaction_engine.h"
#include "model/document/catalogs.h"
#include "model/document/queries.h"
#include "model/steps/steps.h"

#include <algorithm>
#include <cctype>

namespace kiv {

namespace {

// The decoration id is built from the annotation's id, so it does not change when the range does.
// Yellow is used only when there is no color attribute; a color that is present is copied as it
// is.
Decoration highlightDecoration(const Annotation& a) {
    json::Object attrs;
    const json::Value* color = a.attrs.find(u"color");
    attrs.set(u"color", color ? *color : json::Value(u"yellow"));
    return Decoration{"highlight-deco-" + a.id, "highlight", a.range, std::move(attrs),
                      "highlight-plugin"};
}

/// Highlights: the stroke preview and one decoration per highlight annotation.
class HighlightPlugin final : public Plugin {
public:
    HighlightPlugin() : Plugin("highlight", "0.1.0", 500) {}
    void onSchemaExtend(Schema& schema) override {
        if (!schema.hasAnnotation("highlight"))
            schema.registerAnnotation(AnnotationSpec{
                "highlight", {{"color", AttributeSpec{json::Value(u"yellow"), false, {}}}}, true});
    }
    [[nodiscard]] bool decorates() const override { return true; }
    [[nodiscard]] bool decoratesPerBlock() const override { return true; }
    // Plugin::onDecorate calls this before the block pass, so the preview comes ahead of the
    // stored highlights. It needs both highlight mode and a gesture preview; the fixed id is
    // enough because there is at most one preview.
    std::vector<Decoration> decorateHead(const DecorationContext& context) override {
        if (context.toolMode != ToolMode::Highlight || !context.gesturePreview) return {};
        json::Object attrs;
        const json::Value* color = context.gesturePreview->attributes.find(u"color");
        attrs.set(u"color", color ? *color : json::Value(u"yellow"));
        attrs.set(u"opacity", json::Value(0.3));
        return {Decoration{"highlight-preview-active", "highlightPreview",
                           context.gesturePreview->range, std::move(attrs), "highlight-plugin"}};
    }
    std::vector<Decoration> decorateBlock(const Block& block, const DecorationContext&) override {
        std::vector<Decoration> out;
        for (const auto& a : block.annotations)
            if (a.type == "highlight") out.push_back(highlightDecoration(a));
        return out;
    }
    // These annotations are held by the document and not by a block, so the per-block pass does
    // not meet them.
    std::vector<Decoration> decorateTail(const DecorationContext& context) override {
        std::vector<Decoration> out;
        for (const auto& a : context.doc.crossBlockAnnotations)
            if (a.type == "highlight") out.push_back(highlightDecoration(a));
        return out;
    }
};

/// Cmd/Ctrl+Z undoes, with Shift redoes, before any other plugin sees the key.
class UndoRedoPlugin final : public Plugin {
public:
    UndoRedoPlugin() : Plugin("undo-redo", "0.1.0", 10) {}
    InputVerdict onInputEvent(EditorInputEvent& event, const DispatchFn& dispatch) override {
        if (event.type != "keydown" || !(event.metaKey || event.ctrlKey))
            return InputVerdict::Continue;
        std::string key = event.key;
        // With Shift held the key can arrive as "Z", which must match as well for redo. The lambda
        // takes unsigned char because std::tolower is undefined for negative values other than
        // EOF.
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (key != "z") return InputVerdict::Continue;
        dispatch(Command{event.shiftKey ? "redo" : "undo", {}, "user"});
        // This flag is what stops PluginHost::dispatchInputEvent, since the verdict stays
        // Continue. It is set whatever the dispatch achieved.
        event.consumed = true;
        return InputVerdict::Continue;
    }
};

// Callout blocks: the block type and one decoration for each, carrying the normalized variant.
class CalloutPlugin final : public Plugin {
public:
    CalloutPlugin() : Plugin("callout", "0.1.0", 500) {}
    void onSchemaExtend(Schema& schema) override {
        if (!schema.hasBlock("callout")) schema.registerBlock(calloutBlockSpec());
    }
    [[nodiscard]] bool decorates() const override { return true; }
    [[nodiscard]] bool decoratesPerBlock() const override { return true; }
    std::vector<Decoration> decorateBlock(const Block& block, const DecorationContext&) override {
        if (block.type != "callout") return {};
        json::Object attrs;
        attrs.set(u"variant", json::Value(normalizeCalloutVariant(block.attrs.find(u"variant"))));
        // The range is empty, at offset 0: the decoration points at the block as a whole and
        // covers no text.
        return {Decoration{"callout-deco-" + block.id, "callout",
                           DocumentRange{{block.id, 0}, {block.id, 0}}, std::move(attrs),
                           "callout-plugin"}};
    }
};

// Stores the chosen tab in the group's activeTab attribute, which TabsPlugin::decorateBlock later
// reads back. Without both parameters, or with a block that does not qualify, it answers nothing
// and builds no transaction.
std::optional<Transaction> setActiveTab(const Command& command, const CommandContext& ctx) {
    auto blockId = stringParam(command.params, u"blockId");
    const json::Value* tabIndex = command.params.find(u"tabIndex");
    if (!blockId || !tabIndex) return std::nullopt;
    auto path = ctx.doc.blocks.find(*blockId);
    // An empty childPath means that the block sits at the top level, so topIndex alone finds it.
    // Nested tab groups are turned down here.
    if (!path || !path->childPath.empty() || ctx.doc.blocks[path->topIndex].type != "tab-group")
        return std::nullopt;
    TransactionBuilder builder = ctx.createTransaction();
    builder.addStep(std::make_shared<SetBlockAttributesStep>(
        *blockId, AttributeUpdates{{u"activeTab", *tabIndex}}));
    return builder.build();
}

// Tab groups and their panels: both block types, the setActiveTab command and a decoration that
// gathers what is needed to draw the tab bar.
class TabsPlugin final : public Plugin {
public:
    TabsPlugin() : Plugin("tabs", "0.1.0", 500) {}
    void onSchemaExtend(Schema& schema) override {
        if (!schema.hasBlock("tab-group")) schema.registerBlock(tabGroupBlockSpec());
        if (!schema.hasBlock("tab-panel")) schema.registerBlock(tabPanelBlockSpec());
    }
    void onCommandsRegister(CommandRegistry& registry) override {
        registry.registerCommand("setActiveTab", setActiveTab);
    }
    [[nodiscard]] bool decorates() const override { return true; }
    [[nodiscard]] bool decoratesPerBlock() const override { return true; }
    std::vector<Decoration> decorateBlock(const Block& block, const DecorationContext&) override {
        if (block.type != "tab-group") return {};
        json::Object attrs;
        const json::Value* active = block.attrs.find(u"activeTab");
        // A missing and a null activeTab both select the first tab, index 0.
        attrs.set(u"activeTab", active && !active->isNull() ? *active : json::Value(0));
        json::Array labels;
        for (const auto& child : block.children) {
            const json::Value* label = child.attrs.find(u"label");
            // Each child adds exactly one entry, so a label's position equals its child's index.
            // Children labelled "A" and then nothing give "A", "Tab".
            labels.push_back(label && !label->isNull() ? *label : json::Value(u"Tab"));
        }
        attrs.set(u"labels", json::Value(std::move(labels)));
        return {Decoration{"tabs-deco-" + block.id, "tabGroup",
                           DocumentRange{{block.id, 0}, {block.id, 0}}, std::move(attrs),
                           "tabs-plugin"}};
    }
};

}  // namespace

std::vector<std::shared_ptr<Plugin>> createDefaultPlugins() {
    return {std::make_shared<HighlightPlugin>(), std::make_shared<NoteLinkPlugin>(),
            std::make_shared<UndoRedoPlugin>(),  std::make_shared<TodoListPlugin>(),
            std::make_shared<CalloutPlugin>(),   std::make_shared<TabsPlugin>(),
            std::make_shared<WordCountPlugin>(), std::make_shared<ExportPlugin>()};
}

}  // namespace kiv
