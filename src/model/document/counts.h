#pragma once

#include <cstddef>
#include <string_view>

#include "model/document/document.h"

namespace kiv {

/// Whether `c` is in the ECMAScript white-space and line-terminator set.
[[nodiscard]] bool isEcmaWhitespace(char16_t c);
/// `text` without leading and trailing ECMAScript whitespace.
[[nodiscard]] std::u16string_view trimEcmaWhitespace(std::u16string_view text);
/// Words in `text`: runs of characters outside that whitespace set (the server counts a note's
/// words the same way). O(n).
[[nodiscard]] std::size_t countTextWords(std::u16string_view text);

struct DocumentStats {
    std::size_t words = 0;
    std::size_t chars = 0;
    std::size_t charsNoSpaces = 0;
    std::size_t blocks = 0;
    std::size_t readingTimeMinutes = 1;

    bool operator==(const DocumentStats&) const = default;
};

// All counts look at the top-level blocks only; nested blocks are not counted.

/// Words of every segment (trimmed, split at whitespace runs), summed segment by segment.
[[nodiscard]] std::size_t countWords(const Document& doc);
/// UTF-16 code units of the top-level blocks' text, whitespace included.
[[nodiscard]] std::size_t countCharacters(const Document& doc);
/// The number of top-level blocks.
[[nodiscard]] std::size_t countBlocks(const Document& doc);
/// "highlight" annotations among the cross-block ones and the top-level blocks' own.
[[nodiscard]] std::size_t countHighlights(const Document& doc);
/// All counts at once; reading time is max(1, ceil(words / 200)) minutes.
[[nodiscard]] DocumentStats computeDocumentStats(const Document& doc);

}  // namespace kiv
