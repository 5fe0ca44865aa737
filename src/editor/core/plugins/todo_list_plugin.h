#pragma once

#include "editor/core/plugin.h"

#include <optional>
#include <string_view>

namespace kiv {

/// Whether the text before the caret is `^(?:[-*]\s+)?\[( |x|X)?\]$` (\s: ECMAScript white
/// space); the answer is whether the item is checked.
[[nodiscard]] std::optional<bool> matchTodoShortcut(std::u16string_view textBeforeCaret);

/// Todo items: the block type, its commands, Enter/space handling and a decoration per item.
class TodoListPlugin final : public Plugin {
public:
    TodoListPlugin() : Plugin("todo-list", "0.1.0", 500) {}
    void onSchemaExtend(Schema& schema) override;
    void onCommandsRegister(CommandRegistry& registry) override;
    InputVerdict onInputEvent(EditorInputEvent& event, const DispatchFn& dispatch) override;
    [[nodiscard]] bool decorates() const override { return true; }
    [[nodiscard]] bool decoratesPerBlock() const override { return true; }
    std::vector<Decoration> decorateBlock(const Block& block,
                                          const DecorationContext& context) override;
};

}  // namespace kiv
