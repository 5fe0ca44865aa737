#pragma once

// The editing commands every editor registers: text, blocks, marks, collapse, annotations,
// highlight strokes and note links.

#include "editor/core/transaction_engine.h"

#include <string>

namespace kiv {

/// Registers insertText, deleteBackward, deleteForward, splitBlock, toggleMark, setBlockType,
/// toggleCollapse, addAnnotation, removeAnnotation, gesture:highlightDraw,
/// gesture:highlightErase, linkTextToNote and insertNoteLink.
void registerBuiltinCommands(TransactionEngine& engine);

/// Adds the steps that remove a non-collapsed selection to `builder`; answers the position where
/// the removed text was.
DocumentPosition deleteSelectionRange(TransactionBuilder& builder, const Document& doc,
                                      const Selection& selection);

/// True when typing a space at `offset` of `block` should give ". ": offset ≥ 2, a space before
/// it, and before that a letter, a number, or one of ) ] } " » '.
[[nodiscard]] bool isDoubleSpacePeriod(const Block& block, double offset);

/// The first 80 code units, trailing whitespace trimmed, then "…"; shorter texts stay whole.
[[nodiscard]] std::u16string collapseSummary(const std::u16string& text);

/// A stored offset as a step index: NaN and negatives give 0, fractions are cut.
[[nodiscard]] std::size_t toIndex(double offset);

}  // namespace kiv
