#pragma once

// Turning a document into Markdown, HTML, plain text or its JSON text. Only top-level blocks are
// exported (JSON excepted, which is the whole document).

#include <optional>
#include <string>
#include <string_view>

#include "model/document/document.h"

namespace kiv {

[[nodiscard]] std::u16string toMarkdown(const Document& doc);
[[nodiscard]] std::u16string toHtml(const Document& doc);
[[nodiscard]] std::u16string toPlaintext(const Document& doc);
/// serializeDocument, as UTF-16.
[[nodiscard]] std::u16string toJson(const Document& doc);

/// The text in "markdown", "json", "html" or "plaintext"; none for any other format name.
[[nodiscard]] std::optional<std::u16string> exportAs(std::string_view format, const Document& doc);

/// A heading's level as the export reads it: `level` as a number (numeric strings by value;
/// absent, 0 or not a number → 1), whole part, held between 1 and 6.
[[nodiscard]] int headingLevel(const Block& block);

}  // namespace kiv
