#pragma once

// Splits a note's plain text into sentences and word tokens, and stems each word with the Snowball
// stemmer of its script (Cyrillic words: Russian, Latin words: English).

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sb_stemmer;

namespace kiv::server::ai {

struct Token {
    std::string surface;  ///< as written
    std::string lower;    ///< lower-cased, "ё" kept (the form keywords are shown in)
    std::string term;  ///< stem of the ё-folded lower form; empty when the token carries no theme
    std::size_t sentence = 0;
    std::size_t begin = 0;  ///< byte offsets in the text
    std::size_t end = 0;
    bool sentenceStart = false;  ///< first word of its sentence
    bool capitalised = false;    ///< first letter upper-case
    bool stopWord = false;
    bool numeric = false;  ///< digits only
};

struct Sentence {
    std::size_t begin = 0;  ///< byte range in the text, trimmed of white space
    std::size_t end = 0;
};

struct ScannedText {
    std::vector<Token> tokens;
    std::vector<Sentence> sentences;
};

/// Owns one Russian and one English Snowball stemmer. Not thread-safe: use one per thread
/// (`threadTokenizer`).
class Tokenizer {
public:
    Tokenizer();
    ~Tokenizer();
    Tokenizer(const Tokenizer&) = delete;
    Tokenizer& operator=(const Tokenizer&) = delete;

    /// Sentences and tokens of `text` (UTF-8; malformed bytes are treated as separators).
    /// Sentences end at line feeds and at ".", "!", "?", "…" followed by white space, except after
    /// an initial or before a lower-case word. Stop words, one-letter words and lone digits get an
    /// empty `term`. O(n).
    [[nodiscard]] ScannedText scan(std::string_view text);

    /// Only the terms of `text`, in order (what the similarity index needs). O(n).
    [[nodiscard]] std::vector<std::string> terms(std::string_view text);

    /// Stem of one lower-cased, ё-folded word.
    [[nodiscard]] std::string stem(std::string_view lowerFolded);

private:
    struct StemmerDeleter {
        void operator()(sb_stemmer* s) const;
    };
    std::unique_ptr<sb_stemmer, StemmerDeleter> m_russian;
    std::unique_ptr<sb_stemmer, StemmerDeleter> m_english;
};

/// The calling thread's tokenizer (created on first use).
Tokenizer& threadTokenizer();

}  // namespace kiv::server::ai
