/*
 * Declares the note link plugin, which ties a schema mark and its decorations to two callbacks
 * supplied by the host. The plugin only stores the callbacks and hands them back through the
 * getters; its schema and decoration code does not call them.
 */
#pragma once

#include "editor/core/plugin.h"

#include <functional>
#include <optional>
#include <string>

namespace kiv {

/// Note links: the "noteLink" mark, a decoration per linked run, and the host's resolver and
/// navigation callbacks.
class NoteLinkPlugin final : public Plugin {
public:
    // What a resolver answers for a note id. The resolver can also answer nothing, and a note can
    // come without a preview.
    struct NoteInfo {
        std::string id;
        std::u16string title;
        std::optional<std::u16string> preview;
    };
    using Resolver = std::function<std::optional<NoteInfo>(const std::string& noteId)>;
    using Navigate = std::function<void(const std::string& noteId)>;

    NoteLinkPlugin() : Plugin("note-link", "0.1.0", 100) {}
    void setResolver(Resolver resolver) { m_resolver = std::move(resolver); }
    void setNavigate(Navigate navigate) { m_navigate = std::move(navigate); }
    [[nodiscard]] const Resolver& resolver() const { return m_resolver; }
    [[nodiscard]] const Navigate& navigate() const { return m_navigate; }

    void onSchemaExtend(Schema& schema) override;
    [[nodiscard]] bool decorates() const override { return true; }
    [[nodiscard]] bool decoratesPerBlock() const override { return true; }
    std::vector<Decoration> decorateBlock(const Block& block,
                                          const DecorationContext& context) override;

private:
    // Both are empty until set, so test them before calling: an empty std::function throws
    // std::bad_function_call.
    Resolver m_resolver;
    Navigate m_navigate;
};

}  // namespace kiv
