#pragma once

// What the server derives from a note's stored content text (the "kiv.document" envelope, a bare
// document, or plain text from older clients): its plain text, preview, word count, entities and
// mood. Derived once per write and stored beside the note.

#include <optional>
#include <string>

#include "model/json/json.h"

namespace kiv::server {

struct NoteDerived {
    std::u16string plainText;  ///< non-empty block texts (children after parents), white space runs
                               ///< made one space, joined by LF
    std::u16string preview;    ///< at most 180 UTF-16 units, from the top-level blocks
    int wordCount = 0;         ///< whitespace-separated words per segment of each top-level block
    std::optional<json::Value> entities;  ///< the envelope's `entities` list, when it has one
    std::optional<json::Value> mood;      ///< the envelope's `mood` object, when it has one
};

/// Derives the facts above. Never throws: content that is not JSON counts as plain text
/// (paragraphs split at blank lines), and blocks of unexpected shape contribute no text.
[[nodiscard]] NoteDerived deriveNoteContent(const std::u16string& content);

/// Every run of white space made one space, both ends trimmed.
[[nodiscard]] std::u16string collapseWhitespace(std::u16string_view text);

/// Lower-case form used for searching (Unicode rules, no locale).
[[nodiscard]] std::u16string searchFold(std::u16string_view text);

}  // namespace kiv::server
