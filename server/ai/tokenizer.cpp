/*
 * Turns text into sentences and word tokens in one pass, then gives the tokens their index terms
 * in a second. Scanner does the first pass on byte offsets alone; Tokenizer::scan then marks stop
 * words and stems what is left, and terms keeps just the stems. The stemmers hold working state
 * between calls, which is why threadTokenizer gives each thread its own Tokenizer.
 */
#include "server/ai/tokenizer.h"

#include "server/ai/stop_words.h"
#include "server/ai/text.h"

#include <libstemmer.h>

#include <stdexcept>

namespace kiv::server::ai {

namespace {

// Line feed, U+2028 and U+2029 are left out on purpose: run must see them as sentence ends before
// it skips spaces.
bool isSpace(char32_t cp) {
    return cp == ' ' || cp == '\t' || cp == '\r' || cp == '\f' || cp == '\v' || cp == 0xA0 ||
           cp == 0x202F || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x3000;
}

bool isTerminator(char32_t cp) {
    return cp == '.' || cp == '!' || cp == '?' || cp == 0x2026;
}

bool isCloser(char32_t cp) {
    return cp == '"' || cp == '\'' || cp == ')' || cp == ']' || cp == 0xBB || cp == 0x201D ||
           cp == 0x2019;
}

bool isJoiner(char32_t cp) {
    return cp == '-' || cp == '\'' || cp == 0x2019;
}

// Abbreviations after which a full stop does not end a sentence.
bool isAbbreviation(std::string_view lowerFolded) {
    static constexpr std::string_view list[] = {
        "т",   "г",    "гг", "др",  "см", "ср", "стр", "им",  "ул",  "д",   "тыс", "млн",
        "руб", "напр", "mr", "mrs", "ms", "dr", "vs",  "etc", "e.g", "i.e", "st"};
    for (auto a : list)
        if (a == lowerFolded) return true;
    return false;
}

// While a sentence is open, its index is out.sentences.size(), the place closeSentence will push
// it to. Tokens are stamped with that number, so a sentence must not be pushed before its last
// token is read.
struct Scanner {
    std::string_view text;
    ScannedText out;
    std::size_t sentenceBegin =
        std::string_view::npos;  // first non-space byte of the open sentence
    std::size_t sentenceEnd = 0;
    bool wordsInSentence = false;

    // Only visible characters are passed in, so the sentence range starts and ends without white
    // space.
    void touch(std::size_t begin, std::size_t end) {
        if (sentenceBegin == std::string_view::npos) sentenceBegin = begin;
        sentenceEnd = end;
    }

    // Does nothing to the list when no visible character was seen, so blank lines and repeated
    // closes add no empty sentence.
    void closeSentence() {
        if (sentenceBegin != std::string_view::npos)
            out.sentences.push_back({sentenceBegin, sentenceEnd});
        sentenceBegin = std::string_view::npos;
        wordsInSentence = false;
    }

    // The next non-space code point at or after `pos` on the same line, or 0.
    char32_t peekWord(std::size_t pos) const {
        while (pos < text.size()) {
            const char32_t cp = nextCodePoint(text, pos);
            if (cp == '\n') return 0;
            if (!isSpace(cp)) return cp;
        }
        return 0;
    }

    void run() {
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t start = pos;
            const char32_t cp = nextCodePoint(text, pos);
            if (cp == '\n' || cp == 0x2028 || cp == 0x2029) {
                closeSentence();
                continue;
            }
            if (isSpace(cp)) continue;
            if (isWordChar(cp)) {
                pos = readWord(start, pos);
                continue;
            }
            touch(start, pos);
            if (!isTerminator(cp)) continue;
            // Swallow the rest of "?!", "..." and closing quotes, then decide.
            std::size_t after = pos;
            // `probe` reads ahead and `after` follows only on a match, so the first character that
            // does not belong stays unread for the main loop.
            while (after < text.size()) {
                std::size_t probe = after;
                const char32_t next = nextCodePoint(text, probe);
                if (!isTerminator(next) && !isCloser(next)) break;
                after = probe;
            }
            touch(start, after);
            pos = after;
            if (pos < text.size()) {
                std::size_t probe = pos;
                const char32_t next = nextCodePoint(text, probe);
                if (!isSpace(next) && next != '\n') continue;  // "3.14", "e.g."
            }
            // Applies only when the full stop directly follows the last word of the open sentence.
            // In "J. Smith" the token "j" is one capitalised letter, and in "Dr. Brown" the token
            // "dr" is in the list, so neither stop closes the sentence.
            if (cp == '.' && !out.tokens.empty() &&
                out.tokens.back().sentence == out.sentences.size() &&
                out.tokens.back().end == start) {
                const Token& last = out.tokens.back();
                if ((last.capitalised && codePointCount(last.lower) == 1) ||
                    isAbbreviation(lowerCase(last.lower, true)))
                    continue;
            }
            // A small letter next means the sentence goes on, as in "etc. and". A capital, a
            // digit, a punctuation mark or the end of the line (0) lets it close.
            const char32_t following = peekWord(pos);
            if (following != 0 && isWordChar(following) && !isUpper(following) &&
                !(following >= '0' && following <= '9'))
                continue;
            closeSentence();
        }
        closeSentence();
    }

    // `start` is the word's first byte and `pos` the byte after its first character; the result is
    // where run goes on.
    std::size_t readWord(std::size_t start, std::size_t pos) {
        std::size_t end = pos;
        while (end < text.size()) {
            std::size_t probe = end;
            const char32_t cp = nextCodePoint(text, probe);
            if (isWordChar(cp)) {
                end = probe;
                continue;
            }
            // A joiner counts only between two word characters: "well-known" is one token, while
            // the hyphen of "well- known" is left to run as punctuation. `end` moves past the
            // joiner alone, and the next round takes the letter.
            if (isJoiner(cp) && probe < text.size()) {
                std::size_t probe2 = probe;
                if (isWordChar(nextCodePoint(text, probe2))) {
                    end = probe;
                    continue;
                }
            }
            break;
        }
        Token token;
        token.surface = std::string(text.substr(start, end - start));
        token.lower = lowerCase(token.surface);
        token.begin = start;
        token.end = end;
        token.sentence = out.sentences.size();
        token.sentenceStart = !wordsInSentence;
        std::size_t p = 0;
        token.capitalised = isUpper(nextCodePoint(token.surface, p));
        token.numeric = token.surface.find_first_not_of("0123456789") == std::string::npos;
        wordsInSentence = true;
        touch(start, end);
        out.tokens.push_back(std::move(token));
        return end;
    }
};

}  // namespace

void Tokenizer::StemmerDeleter::operator()(sb_stemmer* s) const {
    sb_stemmer_delete(s);
}

// sb_stemmer_new returns null for an algorithm or encoding the library was built without. Throwing
// here means that stem can use both pointers unchecked.
Tokenizer::Tokenizer()
    : m_russian(sb_stemmer_new("russian", "UTF_8")), m_english(sb_stemmer_new("english", "UTF_8")) {
    if (!m_russian || !m_english) throw std::runtime_error("Snowball stemmers are not available");
}

Tokenizer::~Tokenizer() = default;

// One Cyrillic letter is enough to choose the Russian stemmer, so a mixed word goes there; a word
// with none goes to the English one.
std::string Tokenizer::stem(std::string_view lowerFolded) {
    bool cyrillic = false;
    for (std::size_t pos = 0; pos < lowerFolded.size();)
        if (isCyrillic(nextCodePoint(lowerFolded, pos))) {
            cyrillic = true;
            break;
        }
    sb_stemmer* stemmer = cyrillic ? m_russian.get() : m_english.get();
    // The result lies in a buffer owned by the stemmer and is overwritten by its next call, so it
    // is copied before returning. Its length comes from sb_stemmer_length. Null means the library
    // ran out of memory, and the word is then used unstemmed.
    const sb_symbol* stemmed =
        sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(lowerFolded.data()),
                        static_cast<int>(lowerFolded.size()));
    if (stemmed == nullptr) return std::string(lowerFolded);
    return std::string(reinterpret_cast<const char*>(stemmed),
                       static_cast<std::size_t>(sb_stemmer_length(stemmer)));
}

ScannedText Tokenizer::scan(std::string_view text) {
    Scanner scanner{text, {}, std::string_view::npos, 0, false};
    scanner.run();
    for (Token& token : scanner.out.tokens) {
        const std::string folded = lowerCase(token.lower, true);
        token.stopWord = isStopWord(folded);
        // Counts characters, not bytes: a single Cyrillic letter takes two bytes and would pass a
        // size check.
        const bool tooShort = codePointCount(folded) < 2;
        if (!token.stopWord && !tooShort) token.term = token.numeric ? folded : stem(folded);
    }
    // A member of a local object is not moved implicitly on return, so without std::move the token
    // and sentence lists would be copied.
    return std::move(scanner.out);
}

// Repeated words stay repeated in the result, one entry for each token that has a term.
std::vector<std::string> Tokenizer::terms(std::string_view text) {
    ScannedText scanned = scan(text);
    std::vector<std::string> result;
    result.reserve(scanned.tokens.size());
    for (Token& token : scanned.tokens)
        if (!token.term.empty()) result.push_back(std::move(token.term));
    return result;
}

// The first call on a thread builds the stemmers and can throw. The reference must not be handed
// to another thread or outlive this one.
Tokenizer& threadTokenizer() {
    thread_local Tokenizer tokenizer;
    return tokenizer;
}

}  // namespace kiv::server::ai
