#pragma once

// Operations on a block's inline content. Each takes a segment list and returns a new one; none
// fails. Offsets are UTF-16 code units from the start of the first segment; ranges past the end
// touch only the text that exists.

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "model/document/block.h"

namespace kiv {

/// Same length and, position by position, the same type and attributes (compared by their
/// serialisation, so key order matters); a mark without attrs equals only one without.
[[nodiscard]] bool marksEqual(const std::vector<Mark>& a, const std::vector<Mark>& b);

/// The normal form: at least one segment; one empty unmarked segment or only non-empty ones; no
/// neighbours with equal marks.
[[nodiscard]] Segments normalizeSegments(const Segments& segments);

/// Whether `segments` is already in the normal form.
[[nodiscard]] bool isNormalized(const Segments& segments);

/// Inserts `text` carrying exactly `marks` at `offset`; text at a segment boundary follows the
/// left segment; past the end it is appended. Normalised.
[[nodiscard]] Segments insertIntoSegments(const Segments& segments, std::size_t offset,
                                          std::u16string_view text,
                                          const std::vector<Mark>& marks = {});

/// Removes the text from `from` to `to`. Normalised.
[[nodiscard]] Segments deleteFromSegments(const Segments& segments, std::size_t from,
                                          std::size_t to);

/// Appends `mark` to every covered part that has no mark of its type yet (an existing mark of
/// the type keeps its attributes). Normalised.
[[nodiscard]] Segments addMarkToSegments(const Segments& segments, std::size_t from, std::size_t to,
                                         const Mark& mark);

/// Removes every mark of `markType` from the covered parts. Normalised.
[[nodiscard]] Segments removeMarkFromSegments(const Segments& segments, std::size_t from,
                                              std::size_t to, std::string_view markType);

/// Cuts the list at `offset` into a normalised left and right side.
[[nodiscard]] std::pair<Segments, Segments> splitSegments(const Segments& segments,
                                                          std::size_t offset);

/// A deep copy.
[[nodiscard]] Segments cloneSegments(const Segments& segments);

/// The segments (cut to the range) that cover `from` to `to`, marks kept; empty for an empty
/// range. Used to put deleted text back with its formatting.
[[nodiscard]] Segments sliceSegments(const Segments& segments, std::size_t from, std::size_t to);

}  // namespace kiv
