#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "model/document/document.h"
#include "model/json/json.h"
#include "model/steps/step.h"

namespace kiv {

struct TransactionMetadata {
    double timestamp = 0;         // ms since the Unix epoch when the builder was made
    std::string source = "user";  // "user", or "history" for the editor's undo and redo
    bool undoable = true;
    json::Object custom;
    json::Object extra;  // any other top-level key given to setMeta
};

struct Transaction {
    std::string id;
    std::vector<StepPtr> steps;
    TransactionMetadata metadata;
    Selection selectionBefore;
    std::optional<Selection> selectionAfter;
};

/// Collects steps into a transaction. Draws the id and the timestamp (from `clock`, injected so
/// tests control time) when made.
class TransactionBuilder {
public:
    explicit TransactionBuilder(Selection selectionBefore, std::string source = "user",
                                const Clock& clock = SystemClock::instance());

    TransactionBuilder& addStep(StepPtr step);
    /// Sets one top-level metadata key: "timestamp" (number), "source" (string), "undoable"
    /// (bool) and "custom" (object) go to their fields when the value has that type; everything
    /// else goes to `extra`.
    TransactionBuilder& setMeta(const std::string& key, json::Value value);
    TransactionBuilder& setSelection(Selection selection);
    [[nodiscard]] const std::vector<StepPtr>& steps() const { return m_steps; }
    /// A transaction with a copy of the step list and of the metadata; later addStep calls do
    /// not reach it.
    [[nodiscard]] Transaction build() const;

private:
    std::string m_id;
    std::vector<StepPtr> m_steps;
    TransactionMetadata m_metadata;
    Selection m_selectionBefore;
    std::optional<Selection> m_selectionAfter;
};

/// Applies the steps in order. Throws StepError from the first failing step; `doc` is unchanged.
[[nodiscard]] Document applySteps(const Document& doc, const std::vector<StepPtr>& steps);

}  // namespace kiv
