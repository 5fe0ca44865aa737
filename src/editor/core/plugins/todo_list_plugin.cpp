#include "editor/core/plugins/todo_list_plugin.h"

#include "editor/core/params.h"
#include "editor/core/transaction_engine.h"
#include "model/document/counts.h"
#include "model/document/queries.h"
#include "model/steps/steps.h"

namespace kiv {

// Scans once from the left with i. For "- [x]" the bullet and space move i to 2, the bracket to 3
// and the x to 4, where the closing bracket must be the last character. "[]" matches as unchecked.
std::optional<bool> matchTodoShortcut(std::u16string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'*')) {
        std::size_t j = i + 1;
        while (j < text.size() && isEcmaWhitespace(text[j])) ++j;
        // The bullet is skipped only if white space follows it. For "-[ ]" i stays at 0 and the
        // bracket test below fails on the dash.
        if (j > i + 1) i = j;
    }
    if (i >= text.size() || text[i] != u'[') return std::nullopt;
    ++i;
    bool checked = false;
    if (i < text.size() && (text[i] == u' ' || text[i] == u'x' || text[i] == u'X')) {
        checked = text[i] != u' ';
        ++i;
    }
    // The length test comes first, so text[i] is read only when i is the last index; a lone "["
    // stops here.
    if (i + 1 != text.size() || text[i] != u']') return std::nullopt;
    return checked;
}

namespace {

bool onlyWhitespace(const std::u16string& text) {
    return trimEcmaWhitespace(text).empty();
}

std::optional<Transaction> toggleTodoChecked(const Command& command, const CommandContext& ctx) {
    // Without a blockId parameter the block holding the selection's anchor is toggled.
    const std::string id =
        stringParam(command.params, u"blockId").value_or(ctx.selection.anchor.blockId);
    const Block* block = findBlock(ctx.doc, id);
    if (!block || block->type != "todo-item") return std::nullopt;
    const json::Value* checked = block->attrs.find(u"checked");
    // Only a boolean true counts as checked; a missing value or one of another type is toggled to
    // true.
    const bool now = checked && checked->isBool() && checked->asBool();
    TransactionBuilder builder = ctx.createTransaction();
    builder.addStep(std::make_shared<SetBlockAttributesStep>(
        id, AttributeUpdates{{u"checked", json::Value(!now)}}));
    return builder.build();
}

std::optional<Transaction> convertTodoShortcut(const Command& command, const CommandContext& ctx) {
    const Selection& sel = ctx.selection;
    if (!sel.isCollapsed) return std::nullopt;
    const Block* block = findBlock(ctx.doc, sel.anchor.blockId);
    if (!block || block->type != "paragraph") return std::nullopt;
    const std::u16string text = blockText(*block);
    const std::size_t caret = clampOffset(sel.anchor.offset, text.size());
    // This tests whether there is a match, not its value: an unchecked shortcut gives an optional
    // holding false, which must pass. The checked state itself comes from the command's parameter.
    if (!matchTodoShortcut(std::u16string_view(text).substr(0, caret))) return std::nullopt;
    json::Object attrs;
    attrs.set(u"checked", json::Value(truthyParam(command.params, u"checked")));
    attrs.set(u"indent", json::Value(0));
    TransactionBuilder builder = ctx.createTransaction();
    // Removes just the shortcut before the caret. With "- [x]Buy" and the caret at 5, "Buy" stays
    // as the item's text.
    builder.addStep(std::make_shared<DeleteTextStep>(block->id, 0, caret));
    builder.addStep(std::make_shared<SetBlockTypeStep>(block->id, "todo-item", std::move(attrs)));
    builder.setSelection(collapsedSelection(block->id, 0));
    return builder.build();
}

std::optional<Transaction> exitTodoItem(const Command&, const CommandContext& ctx) {
    const Block* block = findBlock(ctx.doc, ctx.selection.anchor.blockId);
    if (!block || block->type != "todo-item") return std::nullopt;
    const std::u16string text = blockText(*block);
    if (!onlyWhitespace(text)) return std::nullopt;
    TransactionBuilder builder = ctx.createTransaction();
    // White space is removed so that the paragraph starts empty; an item without text needs no
    // delete step.
    if (!text.empty()) builder.addStep(std::make_shared<DeleteTextStep>(block->id, 0, text.size()));
    builder.addStep(std::make_shared<SetBlockTypeStep>(block->id, "paragraph"));
    builder.setSelection(collapsedSelection(block->id, 0));
    return builder.build();
}

}  // namespace

void TodoListPlugin::onSchemaExtend(Schema& schema) {
    if (!schema.hasBlock("todo-item")) schema.registerBlock(todoItemBlockSpec());
}

void TodoListPlugin::onCommandsRegister(CommandRegistry& registry) {
    registry.registerCommand("toggleTodoChecked", toggleTodoChecked);
    registry.registerCommand("convertTodoShortcut", convertTodoShortcut);
    registry.registerCommand("exitTodoItem", exitTodoItem);
}

InputVerdict TodoListPlugin::onInputEvent(EditorInputEvent& event, const DispatchFn& dispatch) {
    if (event.type != "beforeinput" || !context()) return InputVerdict::Continue;
    const Selection& sel = context()->getSelection();
    if (!sel.isCollapsed) return InputVerdict::Continue;
    const Document& doc = context()->getDoc();
    const Block* block = findBlock(doc, sel.anchor.blockId);
    if (!block) return InputVerdict::Continue;
    // Enter in a blank item leaves the list. In an item with text the event passes on unconsumed,
    // since the branch below wants a paragraph.
    if ((event.inputType == "insertParagraph" || event.inputType == "insertLineBreak") &&
        block->type == "todo-item" && onlyWhitespace(blockText(*block))) {
        dispatch(Command{"exitTodoItem", {}, "user"});
        event.consumed = true;
        return InputVerdict::Continue;
    }
    // The event arrives before the space is inserted, so the text up to the caret must already be
    // the whole shortcut. Consuming the event keeps that space from being handled as ordinary
    // input.
    if (event.inputType == "insertText" && event.data && *event.data == u" " &&
        block->type == "paragraph") {
        const std::u16string text = blockText(*block);
        const std::size_t caret = clampOffset(sel.anchor.offset, text.size());
        if (auto checked = matchTodoShortcut(std::u16string_view(text).substr(0, caret))) {
            Command command{"convertTodoShortcut", {}, "user"};
            command.params.set(u"checked", json::Value(*checked));
            dispatch(command);
            event.consumed = true;
        }
    }
    return InputVerdict::Continue;
}

std::vector<Decoration> TodoListPlugin::decorateBlock(const Block& block,
                                                      const DecorationContext&) {
    if (block.type != "todo-item") return {};
    json::Object attrs;
    const json::Value* checked = block.attrs.find(u"checked");
    bool value = false;
    // Follows JavaScript truthiness: 0, NaN, null and the empty string are unchecked, while
    // arrays, objects and any other string, even "0", are checked.
    if (checked) {
        switch (checked->type()) {
            case json::Type::Bool:
                value = checked->asBool();
                break;
            case json::Type::Number:
                // The comparison with itself is false only for NaN.
                value = checked->asNumber() != 0 && checked->asNumber() == checked->asNumber();
                break;
            case json::Type::String:
                value = !checked->asString().empty();
                break;
            case json::Type::Null:
                value = false;
                break;
            default:
                value = true;
        }
    }
    attrs.set(u"checked", json::Value(value));
    return {Decoration{"todo-deco-" + block.id, "todoItem",
                       DocumentRange{{block.id, 0}, {block.id, 0}}, std::move(attrs),
                       "todo-list-plugin"}};
}

}  // namespace kiv
