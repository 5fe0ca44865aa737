/*
 * Funnels direct applies, dispatched commands, undo and redo through applyInternal, which builds
 * the next document on a copy and replaces the current one once hooks, steps and validation have
 * all agreed. Undo applies inverted steps as a fresh transaction and redo applies the recorded one
 * again, so the version rises in both cases: a change from 7 to 8 is undone as 9. Hooks and
 * listeners run after the new state is in place and may re-enter the engine.
 */
#include "editor/core/transaction_engine.h"

#include "model/document/queries.h"

namespace kiv {

TransactionEngine::TransactionEngine(Document doc, Selection selection, const Clock& clock)
    : m_doc(std::move(doc)), m_selection(std::move(selection)), m_clock(clock) {}

void TransactionEngine::setDocumentIndex(DocumentIndex* index) {
    m_index = index;
    if (m_index) m_index->reset(m_doc);
}

TransactionBuilder TransactionEngine::createTransaction(const std::string& source) const {
    return TransactionBuilder(m_selection, source, m_clock);
}

bool TransactionEngine::dispatch(const Command& command) {
    auto it = m_handlers.find(command.type);
    if (it == m_handlers.end()) return false;
    const std::string source = command.source.empty() ? "user" : command.source;
    // The context refers to the live document and selection, so a handler that dispatches a nested
    // command sees the changed values afterwards.
    CommandContext context{m_doc, m_selection,
                           [this, source] { return createTransaction(source); }};
    // Copy the handler: a nested registration must not pull it away while it runs.
    const CommandHandler handler = it->second;
    std::optional<Transaction> transaction = handler(command, context);
    if (!transaction) return false;
    return apply(*transaction);
}

bool TransactionEngine::apply(const Transaction& transaction) {
    return applyInternal(transaction, transaction.metadata.undoable);
}

bool TransactionEngine::applyInternal(const Transaction& input, bool record) {
    // Hooks form a chain: each gets the transaction the previous one returned, and the first empty
    // answer refuses the whole apply.
    std::optional<Transaction> hooked = input;
    for (const auto& hook : m_pre) {
        hooked = hook(*hooked, m_doc);
        if (!hooked) return false;
    }
    const Transaction& transaction = *hooked;

    Document next = m_doc;
    ChangeSet change;
    try {
        for (const auto& step : transaction.steps) {
            StepResult result = step->apply(next);
            // Recorded before the move below, because the change set needs the document on both
            // sides of the step.
            if (m_index) change.addStep(*step, next, result.doc);
            next = std::move(result.doc);
        }
    } catch (const std::exception&) {
        return false;
    }

    std::optional<DocumentIndex::Update> update;
    if (m_index) {
        update = m_index->check(m_doc, next, change);
        if (!update->valid) return false;
    } else if (m_validator && !m_validator(next).empty()) {
        return false;
    }

    // Set before the commit, so that the index receives the document with its final version.
    next.version = m_doc.version + 1;
    if (m_index) {
        if (update->fullReset)
            m_lastTouched.reset();
        else
            m_lastTouched = update->touchedTopLevel;
        m_index->commit(next, std::move(*update));
    } else {
        m_lastTouched.reset();
    }

    const Document oldDoc = m_doc;
    m_doc = std::move(next);
    const Selection oldSelection = m_selection;
    const bool selectionReplaced = transaction.selectionAfter.has_value();
    if (selectionReplaced) m_selection = *transaction.selectionAfter;
    // `record` comes from the transaction as passed in, the flag from the hooked one: a hook can
    // keep a change out of the history but cannot bring one in.
    if (record && transaction.metadata.undoable) {
        m_undo.push_back(transaction);
        m_redo.clear();
    }
    // Copies: a hook or listener may dispatch (a nested, complete apply).
    const Document newDoc = m_doc;
    const Selection newSelection = m_selection;
    for (const auto& hook : std::vector<PostApplyHook>(m_post)) hook(transaction, oldDoc, newDoc);
    if (m_docChange) m_docChange(oldDoc, newDoc, transaction);
    if (selectionReplaced && m_selectionChange) m_selectionChange(oldSelection, newSelection);
    return true;
}

bool TransactionEngine::undo() {
    if (m_undo.empty()) return false;
    const Transaction recorded = m_undo.back();
    Transaction inverse;
    inverse.id = generateId();
    try {
        // The last step is inverted first: steps A, B become the inverse of B, then the inverse of
        // A.
        for (auto it = recorded.steps.rbegin(); it != recorded.steps.rend(); ++it)
            inverse.steps.push_back((*it)->invert(m_doc));
    } catch (const std::exception&) {
        return false;
    }
    inverse.metadata = recorded.metadata;
    inverse.metadata.source = "history";
    inverse.metadata.undoable = false;
    inverse.selectionBefore = m_selection;
    inverse.selectionAfter = recorded.selectionBefore;
    // Without recording, the inverse adds no undo entry and leaves the redo stack uncleared.
    if (!applyInternal(inverse, false)) return false;
    // The entry moves only now: a listener of the apply above may have changed the stacks.
    for (auto it = m_undo.rbegin(); it != m_undo.rend(); ++it) {
        if (it->id == recorded.id) {
            // The base of a reverse iterator lies one element further on, so it is advanced once
            // to erase the matched entry itself.
            m_undo.erase(std::next(it).base());
            break;
        }
    }
    m_redo.push_back(recorded);
    return true;
}

bool TransactionEngine::redo() {
    if (m_redo.empty()) return false;
    const Transaction recorded = m_redo.back();
    Transaction again = recorded;
    again.metadata.undoable = false;
    if (!applyInternal(again, false)) return false;
    for (auto it = m_redo.rbegin(); it != m_redo.rend(); ++it) {
        if (it->id == recorded.id) {
            m_redo.erase(std::next(it).base());
            break;
        }
    }
    // The recorded original goes back, not `again`, so the entry keeps its undoable flag for later
    // rounds.
    m_undo.push_back(recorded);
    return true;
}

void TransactionEngine::updateSelection(const Selection& selection) {
    const Selection old = m_selection;
    m_selection = selection;
    if (m_selectionChange) m_selectionChange(old, selection);
}

}  // namespace kiv
