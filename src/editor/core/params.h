#pragma once

// Command parameters are JSON values; these read and write the model's records in that form:
// positions {"blockId", "offset"}, ranges {"anchor", "head"}, marks {"type", "attrs"?}.

#include "model/document/document.h"
#include "model/json/json.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

[[nodiscard]] json::Value positionToJson(const DocumentPosition& position);
[[nodiscard]] json::Value rangeToJson(const DocumentRange& range);
[[nodiscard]] json::Value selectionToJson(const Selection& selection);
[[nodiscard]] json::Value marksToJson(const std::vector<Mark>& marks);

/// Nothing when the value is not of the expected shape.
[[nodiscard]] std::optional<DocumentPosition> positionFromJson(const json::Value* value);
[[nodiscard]] std::optional<DocumentRange> rangeFromJson(const json::Value* value);
[[nodiscard]] std::optional<std::vector<Mark>> marksFromJson(const json::Value* value);

/// The parameter as a string (UTF-8) / number / bool, or nothing when absent or of another type.
[[nodiscard]] std::optional<std::string> stringParam(const json::Object& params,
                                                     std::u16string_view key);
[[nodiscard]] std::optional<std::u16string> textParam(const json::Object& params,
                                                      std::u16string_view key);
[[nodiscard]] std::optional<double> numberParam(const json::Object& params,
                                                std::u16string_view key);
[[nodiscard]] std::optional<json::Object> objectParam(const json::Object& params,
                                                      std::u16string_view key);
/// ECMAScript truthiness of a parameter (absent: false).
[[nodiscard]] bool truthyParam(const json::Object& params, std::u16string_view key);

/// A stored offset as an index into a text of `length` code units: NaN and negatives give 0,
/// fractions are cut, values past the end give `length`.
[[nodiscard]] std::size_t clampOffset(double offset, std::size_t length);

}  // namespace kiv
