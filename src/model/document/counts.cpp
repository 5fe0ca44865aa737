/*
 * Counts words, UTF-16 units, top-level blocks and highlights, and supplies the whitespace test
 * and trim that other text code builds on. Trimming, word splitting and the non-whitespace count
 * all ask the same classifier, so they agree on what separates words. No state is kept between
 * calls: the combined statistics call the single counts, then make a further pass of their own
 * over the text.
 */
#include "model/document/counts.h"

#include <algorithm>

namespace kiv {

bool isEcmaWhitespace(char16_t c) {
    switch (c) {
        case 0x0009:
        case 0x000A:
        case 0x000B:
        case 0x000C:
        case 0x000D:
        case 0x0020:
        case 0x00A0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
        case 0xFEFF:
            return true;
        default:
            // The range stops at U+200A, so a zero-width space (U+200B) is treated as part of a
            // word.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::u16string_view trimEcmaWhitespace(std::u16string_view text) {
    std::size_t a = 0;
    std::size_t b = text.size();
    while (a < b && isEcmaWhitespace(text[a])) {
        ++a;
    }
    // When the text is all whitespace the first loop has already moved a up to b, so this one does
    // not run and the result is empty. The returned view points into the caller's buffer, which
    // must outlive it.
    while (b > a && isEcmaWhitespace(text[b - 1])) {
        --b;
    }
    return text.substr(a, b - a);
}

std::size_t countTextWords(std::u16string_view text) {
    std::size_t words = 0;
    bool inWord = false;
    for (char16_t c : text) {
        if (isEcmaWhitespace(c)) {
            inWord = false;
        } else if (!inWord) {
            // A word is counted where it begins, so " a  bc " gives 2 without trimming first.
            inWord = true;
            ++words;
        }
    }
    return words;
}

std::size_t countWords(const Document& doc) {
    std::size_t words = 0;
    for (const Block& block : doc.blocks) {
        for (const auto& segment : block.content) {
            // Each segment starts outside a word, so "hel" and "lo" in two segments count as 2
            // words.
            words += countTextWords(segment.text);
        }
    }
    return words;
}

std::size_t countCharacters(const Document& doc) {
    std::size_t chars = 0;
    for (const Block& block : doc.blocks) {
        for (const auto& segment : block.content) {
            chars += segment.text.size();
        }
    }
    return chars;
}

std::size_t countBlocks(const Document& doc) {
    return doc.blocks.size();
}

std::size_t countHighlights(const Document& doc) {
    std::size_t count = 0;
    for (const auto& annotation : doc.crossBlockAnnotations) {
        count += annotation.type == "highlight" ? 1 : 0;
    }
    for (const Block& block : doc.blocks) {
        for (const auto& annotation : block.annotations) {
            count += annotation.type == "highlight" ? 1 : 0;
        }
    }
    return count;
}

DocumentStats computeDocumentStats(const Document& doc) {
    DocumentStats stats;
    stats.words = countWords(doc);
    stats.chars = countCharacters(doc);
    for (const Block& block : doc.blocks) {
        for (const auto& segment : block.content) {
            for (char16_t c : segment.text) {
                stats.charsNoSpaces += isEcmaWhitespace(c) ? 0 : 1;
            }
        }
    }
    stats.blocks = countBlocks(doc);
    // Adding 199 rounds the division up: 200 words give 399 / 200 = 1 and 201 give 400 / 200 = 2.
    // For 0 words the quotient is 0, which max lifts to 1.
    stats.readingTimeMinutes = std::max<std::size_t>(1, (stats.words + 199) / 200);
    return stats;
}

}  // namespace kiv
