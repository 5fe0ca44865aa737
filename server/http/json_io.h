#pragma once

// Reading request bodies and writing JSON answers. Routes only parse and serialise; the checks
// here name the offending field in 400/422 answers.

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/json/json.h"
#include "server/http/api_error.h"

namespace kiv::server {

/// Deepest JSON nesting accepted in a request body; deeper bodies answer 400.
inline constexpr std::size_t kMaxJsonDepth = 64;

/// Writes `value` as the response body with Content-Type application/json.
void sendJson(httplib::Response& res, int status, const json::Value& value);

/// An object with one member: `{key: value}`, the envelope most answers use.
json::Value wrapInObject(std::u16string_view key, json::Value value);

/// Writes the error body {message, error, details}.
void sendError(httplib::Response& res, int status, const std::string& code,
               const std::string& message, const json::Value& details = nullptr);

/// Parses the request body as JSON (nesting bounded by kMaxJsonDepth). Throws ApiError 400 naming
/// the fault's position for malformed JSON, 415 when the Content-Type is not JSON, 422 naming the
/// member ("entities[0].name") when a text holds U+0000, which no database stores as sent.
[[nodiscard]] json::Value parseJsonBody(const httplib::Request& req);

/// The body parsed and required to be an object (422 "body" otherwise).
[[nodiscard]] json::Object parseJsonObjectBody(const httplib::Request& req);

/// The length (1 to 4) of the well-formed UTF-8 sequence at the start of `text`, or 0 when it
/// starts with a byte that is not one (a stray continuation byte, an overlong form, an encoded
/// surrogate, a value above U+10FFFF, a truncated sequence) or `text` is empty.
[[nodiscard]] std::size_t validUtf8SequenceLength(std::string_view text);

/// The byte offset of the first ill-formed UTF-8 sequence in `text`, or nullopt when it is all
/// well-formed. O(n).
[[nodiscard]] std::optional<std::size_t> invalidUtf8At(std::string_view text);

/// Whether a text anywhere in `value` (a member's key included) holds U+0000.
[[nodiscard]] bool holdsNul(const json::Value& value);

/// UTF-16 ↔ UTF-8 shorthands.
[[nodiscard]] std::string utf8(std::u16string_view text);
[[nodiscard]] std::u16string utf16(std::string_view text);

/// Field readers over a JSON object; each throws ApiError 422 naming `path` when the member has
/// the wrong type, and the `require…` forms also when it is absent.
[[nodiscard]] std::u16string requireString(const json::Object& object, std::u16string_view name,
                                           const std::string& path);
[[nodiscard]] std::optional<std::u16string> optionalString(const json::Object& object,
                                                           std::u16string_view name,
                                                           const std::string& path);
[[nodiscard]] std::optional<double> optionalNumber(const json::Object& object,
                                                   std::u16string_view name,
                                                   const std::string& path);

/// A positive integer query parameter between 1 and `max`, or `fallback` when absent. 422 naming
/// the parameter otherwise.
[[nodiscard]] int queryLimit(const httplib::Request& req, const std::string& name, int fallback,
                             int max);

/// Appends `utf8` (valid UTF-8) as a JSON string literal, escaped as JSON.stringify escapes it.
/// Lets hot paths write answers straight from stored UTF-8 without a UTF-16 round trip. O(n).
void appendJsonString(std::string& out, std::string_view utf8);

/// ISO 8601 UTC text with milliseconds, "2024-05-01T10:00:00.000Z".
[[nodiscard]] std::string isoTime(std::int64_t ms);

}  // namespace kiv::server
