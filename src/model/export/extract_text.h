#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/document/document.h"
#include "model/json/json.h"

namespace kiv {

struct ExtractTextOptions {
    std::optional<std::size_t> limit;  // UTF-16 code units; unlimited when absent
    bool normalizeWhitespace = false;
};

/// The plain text of a document in any form the application holds: a JSON value (a document, a
/// note's content envelope with "document", a raw-text record {"__kiv_raw__": true, "text"}), a
/// text that is JSON of those (or else is the text itself), or a Document. Never throws.
[[nodiscard]] std::u16string extractDocumentText(const json::Value& input,
                                                 const ExtractTextOptions& options = {});
[[nodiscard]] std::u16string extractDocumentText(std::u16string_view input,
                                                 const ExtractTextOptions& options = {});
[[nodiscard]] inline std::u16string extractDocumentText(const std::u16string& input,
                                                        const ExtractTextOptions& options = {}) {
    return extractDocumentText(std::u16string_view(input), options);
}
[[nodiscard]] inline std::u16string extractDocumentText(const char16_t* input,
                                                        const ExtractTextOptions& options = {}) {
    return extractDocumentText(std::u16string_view(input), options);
}
[[nodiscard]] std::u16string extractDocumentText(const Document& doc,
                                                 const ExtractTextOptions& options = {});

}  // namespace kiv
