/*
 * Gathers steps, metadata and selections into a Transaction value, and separately runs a step list
 * over a document. The builder's setters return the builder itself, so calls can be chained.
 * build() copies what has been gathered so far and runs no step; applySteps does that.
 */
#include "model/steps/transaction.h"

#include "model/document/queries.h"
#include "model/text/utf.h"

namespace kiv {

TransactionBuilder::TransactionBuilder(Selection selectionBefore, std::string source,
                                       const Clock& clock)
    : m_id(generateId()), m_selectionBefore(std::move(selectionBefore)) {
    m_metadata.timestamp = static_cast<double>(clock.nowMs());
    m_metadata.source = std::move(source);
}

TransactionBuilder& TransactionBuilder::addStep(StepPtr step) {
    m_steps.push_back(std::move(step));
    return *this;
}

// A known key whose value has the wrong type is not rejected but kept in `extra`: "undoable" given
// the string "no" lands there, and m_metadata.undoable keeps its earlier value.
TransactionBuilder& TransactionBuilder::setMeta(const std::string& key, json::Value value) {
    if (key == "timestamp" && value.isNumber()) {
        m_metadata.timestamp = value.asNumber();
    } else if (key == "source" && value.isString()) {
        m_metadata.source = toUtf8(value.asString());
    } else if (key == "undoable" && value.isBool()) {
        m_metadata.undoable = value.asBool();
    } else if (key == "custom" && value.isObject()) {
        m_metadata.custom = value.asObject();
    } else {
        m_metadata.extra.set(fromUtf8(key), std::move(value));
    }
    return *this;
}

TransactionBuilder& TransactionBuilder::setSelection(Selection selection) {
    m_selectionAfter = std::move(selection);
    return *this;
}

Transaction TransactionBuilder::build() const {
    return Transaction{m_id, m_steps, m_metadata, m_selectionBefore, m_selectionAfter};
}

Document applySteps(const Document& doc, const std::vector<StepPtr>& steps) {
    Document current = doc;
    for (const auto& step : steps) {
        // Each step works on the result of the one before, so order matters. If a step throws, the
        // partial result is dropped with `current`.
        current = step->apply(current).doc;
    }
    return current;
}

}  // namespace kiv
