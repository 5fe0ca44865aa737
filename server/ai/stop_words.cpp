/*
 * Decides whether a word is too common to be of use as a keyword, for Russian and English
 * together. Two constant lists are merged into one hash set on first use, and lookups compare
 * exact bytes. A word with a curly apostrophe that misses gets a second lookup with a straight
 * one, so the lists need just one spelling of a contraction.
 */
#include "server/ai/stop_words.h"

#include <string>
#include <unordered_set>

namespace kiv::server::ai {

namespace {

// Short lists on purpose: function words, pronouns, auxiliaries and the journaling fillers
// ("сегодня", "today") that would otherwise top every diary's keywords.
constexpr std::string_view kRussian[] = {
    "а",       "без",     "более",   "бы",      "был",     "была",  "были",   "было",   "быть",
    "в",       "вам",     "вас",     "ведь",    "весь",    "во",    "вот",    "все",    "всегда",
    "всего",   "всех",    "всю",     "вся",     "вы",      "где",   "да",     "даже",   "для",
    "до",      "его",     "ее",      "ей",      "ему",     "если",  "есть",   "еще",    "же",
    "за",      "зачем",   "здесь",   "и",       "из",      "или",   "им",     "их",     "к",
    "как",     "какая",   "какой",   "когда",   "кто",     "куда",  "ли",     "лишь",   "между",
    "меня",    "мне",     "много",   "может",   "можно",   "мой",   "моя",    "мое",    "мои",
    "мы",      "на",      "над",     "надо",    "наш",     "нас",   "не",     "него",   "нее",
    "ней",     "нет",     "ни",      "них",     "ничего",  "но",    "ну",     "о",      "об",
    "один",    "он",      "она",     "они",     "оно",     "от",    "очень",  "по",     "под",
    "после",   "потом",   "потому",  "почти",   "при",     "про",   "раз",    "с",      "сам",
    "свой",    "своя",    "свои",    "свою",    "себе",    "себя",  "со",     "так",    "также",
    "такой",   "там",     "тебя",    "тем",     "теперь",  "то",    "тогда",  "того",   "тоже",
    "только",  "том",     "тот",     "ты",      "у",       "уж",    "уже",    "хоть",   "чего",
    "чем",     "через",   "что",     "чтоб",    "чтобы",   "чуть",  "эта",    "эти",    "этим",
    "этих",    "это",     "этого",   "этой",    "этом",    "этот",  "эту",    "я",      "который",
    "которая", "которое", "которые", "которых", "сегодня", "вчера", "завтра", "просто", "будет",
    "буду",    "будто",   "сейчас",  "очень",   "тут",     "ещё",   "мной",   "нам",    "вами",
    "ими",     "ним",     "нем",     "этому",   "себя",
};

// Entries must be lower case, and contractions must use the straight apostrophe, because that is
// the form the second lookup builds. An entry with a curly apostrophe would not be matched by that
// lookup.
constexpr std::string_view kEnglish[] = {
    "a",          "about",     "above",    "after",   "again",   "all",     "am",      "an",
    "and",        "any",       "are",      "as",      "at",      "be",      "because", "been",
    "before",     "being",     "below",    "between", "both",    "but",     "by",      "can",
    "could",      "did",       "do",       "does",    "doing",   "don't",   "down",    "during",
    "each",       "few",       "for",      "from",    "further", "had",     "has",     "have",
    "having",     "he",        "her",      "here",    "hers",    "herself", "him",     "himself",
    "his",        "how",       "i",        "i'm",     "i've",    "if",      "in",      "into",
    "is",         "it",        "it's",     "its",     "itself",  "just",    "me",      "more",
    "most",       "my",        "myself",   "no",      "nor",     "not",     "now",     "of",
    "off",        "on",        "once",     "only",    "or",      "other",   "our",     "ours",
    "ourselves",  "out",       "over",     "own",     "same",    "she",     "should",  "so",
    "some",       "such",      "than",     "that",    "the",     "their",   "theirs",  "them",
    "themselves", "then",      "there",    "these",   "they",    "this",    "those",   "through",
    "to",         "too",       "under",    "until",   "up",      "very",    "was",     "we",
    "were",       "what",      "when",     "where",   "which",   "while",   "who",     "whom",
    "why",        "will",      "with",     "would",   "you",     "your",    "yours",   "yourself",
    "today",      "yesterday", "tomorrow", "also",    "really",  "much",    "many",    "still",
    "even",       "get",       "got",      "let",     "one",     "us",      "well",
};

const std::unordered_set<std::string_view>& stopWords() {
    // A function-local static is initialised once, even when several threads make the first call
    // together, and is read without locking afterwards. The set stores views, not copies; that
    // works because they point at string literals, which live as long as the program.
    static const std::unordered_set<std::string_view> words = [] {
        std::unordered_set<std::string_view> set;
        // Inserting a word that is already present changes nothing, so repeats within a list or
        // across the two are harmless. Spellings with «е» and «ё» are different bytes, which is
        // why both «еще» and «ещё» are listed.
        for (auto w : kRussian) set.insert(w);
        for (auto w : kEnglish) set.insert(w);
        return set;
    }();
    return words;
}

}  // namespace

// The caller must pass a word already folded to lower case: "The" would not be found, while "the"
// is. An empty word matches no entry and yields false.
bool isStopWord(std::string_view lowerFolded) {
    if (stopWords().contains(lowerFolded)) return true;
    // Curly apostrophes spell the same English contractions.
    const auto curly = lowerFolded.find("\xE2\x80\x99");
    // Most words leave here without allocating; a string is built just for those containing the
    // curly apostrophe.
    if (curly == std::string_view::npos) return false;
    std::string plain(lowerFolded.substr(0, curly));
    plain += '\'';
    // The curly apostrophe takes three bytes in UTF-8, hence the offset. For "don’t" it is found
    // at 3, so "don", a straight apostrophe and "t" join into "don't", which is listed. If it is
    // the last character, the offset equals the length and substr returns an empty tail. Only the
    // first one is replaced.
    plain += lowerFolded.substr(curly + 3);
    return stopWords().contains(plain);
}

}  // namespace kiv::server::ai
