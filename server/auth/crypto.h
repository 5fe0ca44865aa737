#pragma once

// Small wrappers over OpenSSL for tokens: random bytes, SHA-256, HMAC-SHA256 and base64url.

#include <string>
#include <string_view>

namespace kiv::server::crypto {

/// `count` bytes from the OpenSSL CSPRNG. Throws std::runtime_error when it cannot deliver.
[[nodiscard]] std::string randomBytes(std::size_t count);

/// Lower-case hexadecimal of `bytes`.
[[nodiscard]] std::string toHex(std::string_view bytes);

/// SHA-256 of `data`, as raw bytes and as hex.
[[nodiscard]] std::string sha256(std::string_view data);
[[nodiscard]] std::string sha256Hex(std::string_view data);

/// HMAC-SHA256 of `data` under `key`, raw bytes.
[[nodiscard]] std::string hmacSha256(std::string_view key, std::string_view data);

/// Base64url without padding, and its inverse (false on a character outside the alphabet or an
/// impossible length).
[[nodiscard]] std::string base64UrlEncode(std::string_view bytes);
[[nodiscard]] bool base64UrlDecode(std::string_view text, std::string& out);

/// Compares in time independent of where the texts differ.
[[nodiscard]] bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace kiv::server::crypto
