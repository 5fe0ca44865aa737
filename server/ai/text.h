#pragma once

// Text primitives of the local AI engine: UTF-8 decoding, letter classes and case folding for the
// Latin and Cyrillic scripts, which are all the engine needs for Russian and English notes.

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::server::ai {

/// Decodes the code point at `pos` and advances `pos` past it. Malformed bytes decode as U+FFFD
/// and advance by one byte, so the loop always ends. Never throws.
char32_t nextCodePoint(std::string_view text, std::size_t& pos);

/// Appends the UTF-8 form of `cp` to `out`.
void appendUtf8(std::string& out, char32_t cp);

/// True for Latin and Cyrillic letters (incl. Latin-1 letters) and ASCII digits.
bool isWordChar(char32_t cp);
bool isCyrillic(char32_t cp);
bool isUpper(char32_t cp);

/// Lower-case of a Latin or Cyrillic letter; everything else unchanged.
char32_t toLower(char32_t cp);

/// Lower-cases the Latin and Cyrillic letters of `text`; with `foldYo`, "ё" becomes "е" as well,
/// so both spellings of a Russian word meet in one term.
std::string lowerCase(std::string_view text, bool foldYo = false);

/// Number of code points. O(n).
std::size_t codePointCount(std::string_view text);

/// Every run of white space made one space, both ends trimmed.
std::string collapseSpaces(std::string_view text);

}  // namespace kiv::server::ai
