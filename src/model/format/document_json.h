#pragma once

// The stored JSON form of a document: the writer and the checking reader.

#include <stdexcept>
#include <string>
#include <string_view>

#include "model/document/document.h"
#include "model/json/json.h"

namespace kiv {

/// A structural fault in document JSON. what() is "Invalid document at {path}: {reason}".
class DocumentValidationError : public std::runtime_error {
public:
    DocumentValidationError(std::string path, std::string reason);
    [[nodiscard]] const std::string& path() const { return m_path; }
    [[nodiscard]] const std::string& reason() const { return m_reason; }
    [[nodiscard]] static constexpr std::string_view name() { return "DocumentValidationError"; }

private:
    std::string m_path;
    std::string m_reason;
};

/// The document as a JSON value, keys in the stored order. O(n).
[[nodiscard]] json::Value documentToJson(const Document& doc);
[[nodiscard]] json::Value blockToJson(const Block& block);
[[nodiscard]] json::Value annotationToJson(const Annotation& annotation);
[[nodiscard]] json::Value segmentsToJson(const Segments& segments);
[[nodiscard]] json::Value markToJson(const Mark& mark);

/// The JSON text (UTF-8), indented by two spaces, no trailing newline. O(n).
[[nodiscard]] std::string serializeDocument(const Document& doc);

/// Parses then reads. Throws json::ParseError on malformed text (unchanged) and
/// DocumentValidationError on a structural fault. O(n).
[[nodiscard]] Document parseDocument(std::string_view utf8);
[[nodiscard]] Document parseDocument(std::u16string_view text);

/// Checks and copies a JSON value into a Document; the first fault throws
/// DocumentValidationError with its path ("root.blocks[2].content[0].text"). O(n).
[[nodiscard]] Document documentFromJson(const json::Value& value);

/// Readers for single records, with the path of the value for error messages.
[[nodiscard]] Block blockFromJson(const json::Value& value, const std::string& path = "root");
[[nodiscard]] Annotation annotationFromJson(const json::Value& value,
                                            const std::string& path = "root");
[[nodiscard]] TextSegment segmentFromJson(const json::Value& value,
                                          const std::string& path = "root");
[[nodiscard]] Mark markFromJson(const json::Value& value, const std::string& path = "root");

}  // namespace kiv
