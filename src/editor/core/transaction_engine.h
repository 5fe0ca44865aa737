#pragma once

// Turns commands into transactions, applies them (pre-apply hooks, steps, validation, version),
// and keeps the undo and redo history: one entry per applied undoable transaction, no grouping, no
// depth limit.

#include "base/clock.h"
#include "editor/core/command.h"
#include "editor/core/document_index.h"
#include "editor/core/plugin.h"
#include "model/steps/transaction.h"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

struct CommandContext {
    const Document& doc;
    const Selection& selection;
    /// A builder whose selectionBefore is the current selection and whose source is the
    /// command's source.
    std::function<TransactionBuilder()> createTransaction;
};

class TransactionEngine {
public:
    using DocChangeHandler =
        std::function<void(const Document& oldDoc, const Document& newDoc, const Transaction&)>;
    using SelectionChangeHandler =
        std::function<void(const Selection& oldSelection, const Selection& newSelection)>;
    using DocumentValidator = std::function<std::vector<std::string>(const Document&)>;
    using PreApplyHook =
        std::function<std::optional<Transaction>(const Transaction&, const Document&)>;
    using PostApplyHook =
        std::function<void(const Transaction&, const Document& oldDoc, const Document& newDoc)>;

    /// `clock` stamps the transactions; it must outlive the engine.
    TransactionEngine(Document doc, Selection selection, const Clock& clock);

    void setDocChangeHandler(DocChangeHandler handler) { m_docChange = std::move(handler); }
    void setSelectionChangeHandler(SelectionChangeHandler handler) {
        m_selectionChange = std::move(handler);
    }
    /// The whole-document check; used when no index is installed.
    void setDocumentValidator(DocumentValidator validator) { m_validator = std::move(validator); }
    /// Installs an index (borrowed) that answers validation per touched block; reset to the
    /// current document here.
    void setDocumentIndex(DocumentIndex* index);
    void registerCommand(const std::string& name, CommandHandler handler) {
        m_handlers[name] = std::move(handler);
    }
    void addPreApplyHook(PreApplyHook hook) { m_pre.push_back(std::move(hook)); }
    void addPostApplyHook(PostApplyHook hook) { m_post.push_back(std::move(hook)); }

    [[nodiscard]] TransactionBuilder createTransaction(const std::string& source = "user") const;
    /// False for an unknown command, a handler that gives nothing, or a refused transaction.
    bool dispatch(const Command& command);
    /// Hooks, steps, validation, version + 1, selection, history, post hooks, listeners. False
    /// (and nothing changed) when refused or when a step fails.
    bool apply(const Transaction& transaction);
    bool undo();
    bool redo();
    [[nodiscard]] bool canUndo() const { return !m_undo.empty(); }
    [[nodiscard]] bool canRedo() const { return !m_redo.empty(); }
    [[nodiscard]] std::size_t undoDepth() const { return m_undo.size(); }
    [[nodiscard]] std::size_t redoDepth() const { return m_redo.size(); }
    /// Replaces the selection without a transaction; always notifies.
    void updateSelection(const Selection& selection);

    [[nodiscard]] const Document& doc() const { return m_doc; }
    [[nodiscard]] const Selection& selection() const { return m_selection; }
    /// The top-level block ids the last applied transaction touched, or nothing when everything
    /// must be taken as touched.
    [[nodiscard]] const std::optional<std::vector<std::string>>& lastTouched() const {
        return m_lastTouched;
    }

private:
    bool applyInternal(const Transaction& transaction, bool record);

    Document m_doc;
    Selection m_selection;
    const Clock& m_clock;
    DocChangeHandler m_docChange;
    SelectionChangeHandler m_selectionChange;
    DocumentValidator m_validator;
    DocumentIndex* m_index = nullptr;
    std::unordered_map<std::string, CommandHandler> m_handlers;
    std::vector<PreApplyHook> m_pre;
    std::vector<PostApplyHook> m_post;
    std::vector<Transaction> m_undo;
    std::vector<Transaction> m_redo;
    std::optional<std::vector<std::string>> m_lastTouched;
};

}  // namespace kiv
