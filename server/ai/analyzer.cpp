/*
 * Builds an analysis of one note without a language model. The text is scanned once into tokens
 * and sentences, and the pickers work from that scan: keywords and summary weigh terms by
 * frequency and by the user's index, questions are templates filled from keywords and mood, the
 * mood insight compares with the user's other notes, and suggestions come from the catalogue,
 * quotation marks and capital letters. The index is optional; without it the terms weigh alike and
 * the mood is not compared. The pickers keep no state between calls, apart from the tokenizer
 * obtained through threadTokenizer().
 */
#include "server/ai/analyzer.h"

#include "model/vocabulary/mood.h"

#include "server/ai/similarity_index.h"
#include "server/ai/text.h"
#include "server/ai/tokenizer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace kiv::server::ai {

namespace {

constexpr std::size_t kMaxKeywords = 6;
constexpr std::size_t kMaxSuggestions = 8;
// Counted in bytes of UTF-8, where a Cyrillic letter takes two, so about 350 Russian letters. The
// quote limit below counts code points instead.
constexpr std::size_t kMaxSummaryBytes = 700;
constexpr std::size_t kMaxQuotedCodePoints = 80;

using TermVector = std::unordered_map<std::string, double>;

// Only shared terms add to the dot product, while both lengths count in full: {x:1, y:1} against
// {x:1} gives 1/√2, about 0.71. A vector without weight gives 0 instead of a division by zero.
double cosine(const TermVector& a, const TermVector& b) {
    double dot = 0, na = 0, nb = 0;
    for (const auto& [term, w] : a) {
        na += w * w;
        if (const auto it = b.find(term); it != b.end()) dot += w * it->second;
    }
    for (const auto& [term, w] : b) nb += w * w;
    return na == 0 || nb == 0 ? 0 : dot / std::sqrt(na * nb);
}

double idfOf(const AnalysisContext& context, const std::string& term) {
    return context.index != nullptr ? context.index->idf(term) : 1.0;
}

// Groups tokens by their term, scores each group by frequency and rarity, and shows the group in
// one of the forms the note really uses, since the term itself may not be a readable word.
std::vector<std::string> pickKeywords(const ScannedText& scanned, const AnalysisContext& context) {
    struct Stat {
        std::uint32_t count = 0;
        std::size_t first = 0;
        std::map<std::string, std::pair<std::uint32_t, std::size_t>>
            forms;  // form → (count, first)
    };
    std::unordered_map<std::string, Stat> stats;
    for (std::size_t i = 0; i < scanned.tokens.size(); ++i) {
        const Token& token = scanned.tokens[i];
        // The length is taken in code points, so a two-letter Cyrillic word is dropped although it
        // has four bytes.
        if (token.term.empty() || token.numeric || codePointCount(token.lower) < 3) continue;
        auto [it, inserted] = stats.try_emplace(token.term);
        Stat& stat = it->second;
        if (inserted) stat.first = i;
        ++stat.count;
        // A capital inside a sentence marks a proper name, shown as written.
        const std::string form =
            token.capitalised && !token.sentenceStart ? token.surface : token.lower;
        // The count starts at 0 and the position is set only for a new form; the increment below
        // then serves new and known forms alike, and the first position stays.
        auto [formIt, formNew] = stat.forms.try_emplace(form, 0u, i);
        ++formIt->second.first;
        (void)formNew;
    }
    struct Ranked {
        double score;
        std::uint32_t count;
        std::size_t first;
        std::string form;
    };
    std::vector<Ranked> ranked;
    for (const auto& [term, stat] : stats) {
        // The comparator answers whether a ranks below b. That is why size and position are
        // compared the other way round from the count: a longer or later form is the lesser one.
        const auto best = std::max_element(stat.forms.begin(), stat.forms.end(),
                                           [](const auto& a, const auto& b) {
                                               // Most frequent form; then the shortest (closest to
                                               // the dictionary form); then the first.
                                               if (a.second.first != b.second.first)
                                                   return a.second.first < b.second.first;
                                               if (a.first.size() != b.first.size())
                                                   return a.first.size() > b.first.size();
                                               return a.second.second > b.second.second;
                                           });
        // Repetition helps less and less: with an idf of 2, one mention scores 2, and three
        // mentions score (1 + ln 3) · 2, about 4.2 and not 6.
        ranked.push_back({(1.0 + std::log(static_cast<double>(stat.count))) * idfOf(context, term),
                          stat.count, stat.first, best->first});
    }
    // First positions differ between terms, so ties are fully settled and the order does not
    // depend on how the unordered map was walked.
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.count != b.count) return a.count > b.count;
        return a.first < b.first;
    });
    std::vector<std::string> keywords;
    for (const Ranked& r : ranked) {
        if (keywords.size() == kMaxKeywords) break;
        // A form already chosen is skipped without using up one of the places.
        if (std::find(keywords.begin(), keywords.end(), r.form) == keywords.end())
            keywords.push_back(r.form);
    }
    return keywords;
}

// The longest start of `text` that fits in `maxBytes` and ends at a word, followed by "…".
std::string cutAtWord(std::string text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // The search includes position maxBytes itself, so a word that ends exactly at the limit is
    // kept whole: "one two" with a limit of 3 gives "one…". The ellipsis comes on top of the
    // limit.
    std::size_t end = text.rfind(' ', maxBytes);
    if (end == std::string::npos || end == 0) {
        // One endless word: cut at a code point boundary.
        end = maxBytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    }
    text.resize(end);
    // Drops separators left at the cut, so the result does not end in ",…".
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == ',' || text.back() == ';' || text.back() == ':'))
        text.pop_back();
    return text + "…";
}

// Extracts the summary from the note's own sentences: each is compared with the term vector of the
// whole note, and the closest ones are joined in the order of the text.
std::optional<std::string> pickSummary(std::string_view text, std::string_view title,
                                       const ScannedText& scanned, const AnalysisContext& context) {
    if (scanned.sentences.empty()) return std::nullopt;
    std::vector<TermVector> sentenceVectors(scanned.sentences.size());
    TermVector centroid;
    for (const Token& token : scanned.tokens) {
        if (token.term.empty() || token.sentence >= sentenceVectors.size()) continue;
        sentenceVectors[token.sentence][token.term] += 1;
        centroid[token.term] += 1;
    }
    const auto weigh = [&](TermVector& v) {
        // Each stored count is at least 1, so the logarithm is never negative. The map is changed
        // in place, so a vector must be weighed just once.
        for (auto& [term, tf] : v) tf = (1.0 + std::log(tf)) * idfOf(context, term);
    };
    weigh(centroid);
    const std::string titleKey = lowerCase(collapseSpaces(title));

    struct Scored {
        double score;
        std::size_t index;
    };
    std::vector<Scored> scored;
    // The first pass takes sentences with at least two different terms; those with a single term
    // get their chance only when the first pass found nothing.
    for (std::size_t minTerms : {2u, 1u}) {
        for (std::size_t i = 0; i < scanned.sentences.size(); ++i) {
            if (sentenceVectors[i].size() < minTerms) continue;
            const Sentence& s = scanned.sentences[i];
            // A note whose one sentence equals its title still gets a summary, because the check
            // needs a second sentence.
            if (scanned.sentences.size() > 1 &&
                lowerCase(collapseSpaces(text.substr(s.begin, s.end - s.begin))) == titleKey)
                continue;  // a heading that repeats the title summarises nothing
            TermVector v = sentenceVectors[i];
            weigh(v);
            scored.push_back({cosine(v, centroid), i});
        }
        if (!scored.empty()) break;
    }
    // Nothing qualified, for example when no token has a term: the first sentence stands in. It
    // exists, since an empty list returned above.
    if (scored.empty()) scored.push_back({0, 0});
    const std::size_t n = scored.size();
    // The length follows the number of scored sentences: up to two give one, three to six give
    // two, seven or more give three.
    const std::size_t want = n <= 2 ? 1 : n <= 6 ? 2 : 3;
    // Stable, so equally central sentences keep the order of the text and the earlier one is
    // preferred.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });
    std::vector<std::size_t> chosen;
    std::size_t bytes = 0;
    for (const Scored& s : scored) {
        if (chosen.size() == want) break;
        const Sentence& sentence = scanned.sentences[s.index];
        const std::size_t size = sentence.end - sentence.begin;
        // A sentence that does not fit is passed over, not the end of the search. With sizes 500,
        // 300 and 150 and three wanted, the first and third are taken, 650 bytes in all. Sizes are
        // those before spaces are collapsed, and the joining spaces are not counted.
        if (bytes + size > kMaxSummaryBytes) continue;
        chosen.push_back(s.index);
        bytes += size;
    }
    if (chosen.empty()) {
        // Every sentence is longer than a summary may be (a block written without a full stop):
        // the most central one, cut at a word.
        const Sentence& s = scanned.sentences[scored.front().index];
        return cutAtWord(collapseSpaces(text.substr(s.begin, s.end - s.begin)), kMaxSummaryBytes);
    }
    // Back from rank order to text order, so the summary reads in the note's sequence.
    std::sort(chosen.begin(), chosen.end());
    std::string summary;
    for (std::size_t index : chosen) {
        const Sentence& s = scanned.sentences[index];
        if (!summary.empty()) summary += ' ';
        summary += collapseSpaces(text.substr(s.begin, s.end - s.begin));
    }
    if (summary.empty()) return std::nullopt;
    return summary;
}

// The last title serves "great" and also a label that matches none of the others.
std::string moodTitle(const std::string& label) {
    if (label == "awful") return "Тяжело";
    if (label == "bad") return "Неровно";
    if (label == "ok") return "Ровно";
    if (label == "good") return "Светло";
    return "На подъёме";
}

std::string moodLabelOf(int value) {
    return std::string(vocabulary::moodLabelOf(value));
}

std::string quoted(const std::string& text) {
    return "«" + text + "»";
}

// Items past `max` are left out without a sign: four items with a max of 3 give «a», «b», «c».
std::string quotedList(const std::vector<std::string>& items, std::size_t max) {
    std::string out;
    for (std::size_t i = 0; i < items.size() && i < max; ++i) {
        if (i > 0) out += ", ";
        out += quoted(items[i]);
    }
    return out;
}

// Gives two or three questions: one on the top keyword, one on the mood, and one linking the top
// two keywords when there are two. Keywords must arrive ranked, because the first ones are quoted.
std::vector<std::string> pickQuestions(const std::vector<std::string>& keywords,
                                       const std::optional<MoodInput>& mood) {
    std::vector<std::string> questions;
    if (!keywords.empty())
        questions.push_back("Что для вас сейчас самое важное в теме " + quoted(keywords[0]) + "?");
    else
        questions.emplace_back("Что в этой записи было для вас главным?");

    if (mood) {
        const std::string label = mood->label.empty() ? moodLabelOf(mood->value) : mood->label;
        // The order of the cases matters: a plan wins over the label, even "awful", and current
        // activities are asked about only when the label is none of the low or middle ones.
        if (!mood->plannedActivities.empty())
            questions.push_back("Какой первый шаг к плану " + quoted(mood->plannedActivities[0]) +
                                " вы сделаете и что может помешать?");
        else if (label == "awful" || label == "bad")
            questions.emplace_back(
                "Что могло бы немного облегчить ваше состояние в ближайшие дни?");
        else if (label == "ok")
            questions.emplace_back("Что могло бы сделать следующий день чуть светлее?");
        else if (!mood->currentActivities.empty())
            questions.push_back("Как " + quoted(mood->currentActivities[0]) +
                                " повлияло на ваше настроение и как сохранить это состояние?");
        else
            questions.emplace_back("Что дало вам силы и как сохранить это состояние?");
    } else {
        questions.emplace_back("Что вы чувствовали, когда писали эту запись?");
    }

    if (keywords.size() >= 2)
        questions.push_back("Как связаны " + quoted(keywords[0]) + " и " + quoted(keywords[1]) +
                            " в том, что вы описали?");
    return questions;
}

// Builds the insight sentence by sentence: today's mood and activities first, then, with an index,
// the distance from the user's usual level and the average for one of today's activities.
std::optional<std::string> pickMoodInsight(const AnalysisRequest& request,
                                           const AnalysisContext& context) {
    if (!request.mood) return std::nullopt;
    const MoodInput& mood = *request.mood;
    const std::string label = mood.label.empty() ? moodLabelOf(mood.value) : mood.label;
    std::string insight =
        "Настроение " + quoted(moodTitle(label)) + " (" + std::to_string(mood.value) + "/100).";
    if (!mood.currentActivities.empty())
        insight += " Сейчас: " + quotedList(mood.currentActivities, 3) + ".";
    if (!mood.plannedActivities.empty())
        insight += " В планах: " + quotedList(mood.plannedActivities, 3) + ".";

    if (context.index == nullptr) return insight;
    // Compare with the user's other notes that carry a mood.
    double sum = 0;
    std::size_t count = 0;
    std::map<std::string, std::pair<double, std::size_t>> byActivity;
    context.index->forEachNote([&](const std::string& noteId, const IndexedNoteInfo& info) {
        // The note itself may already be in the index; counting it would pull the average towards
        // the mood being compared.
        if (noteId == request.noteId || !info.moodValue) return;
        sum += *info.moodValue;
        ++count;
        for (const std::string& activity : info.currentActivities) {
            // The key is lower-cased here and in the lookup below, so the same activity in another
            // case is counted together. A new entry starts at zero.
            auto& entry = byActivity[lowerCase(activity)];
            entry.first += *info.moodValue;
            ++entry.second;
        }
    });
    // Fewer than three other notes with a mood are not treated as a usual level.
    if (count >= 3) {
        // Moods 60, 70 and 75 average 68.33, rounded to 68. A mood of 78 is then clearly above, 58
        // is below, and 59 to 77 count as close. The rounded average is compared, so the text
        // agrees with the number it shows.
        const int average = static_cast<int>(std::lround(sum / static_cast<double>(count)));
        const std::string usual = " вашего обычного уровня (" + std::to_string(average) + "/100).";
        if (mood.value - average >= 10)
            insight += " Это заметно выше" + usual;
        else if (average - mood.value >= 10)
            insight += " Это ниже" + usual + " Будьте к себе бережнее.";
        else
            insight += " Это близко к" + usual;
    }
    for (const std::string& activity : mood.currentActivities) {
        const auto it = byActivity.find(lowerCase(activity));
        // An activity needs two entries from other notes before its average is told. The first one
        // in the note's order that qualifies is used, and the break below keeps it to one such
        // sentence.
        if (it == byActivity.end() || it->second.second < 2) continue;
        const int average = static_cast<int>(
            std::lround(it->second.first / static_cast<double>(it->second.second)));
        insight += " В записях с " + quoted(activity) + " настроение в среднем " +
                   std::to_string(average) + "/100.";
        break;
    }
    return insight;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The entity type that the word before a quoted title hints at.
std::string typeCue(const ScannedText& scanned, std::size_t quoteBegin) {
    // Ends up as the last token that finishes before the quotation mark, and only this one is
    // checked: in "читаю новую «…»" the word "новую" decides, so the type is "other". The early
    // break relies on tokens being in text order.
    const Token* before = nullptr;
    for (const Token& token : scanned.tokens) {
        if (token.end > quoteBegin) break;
        before = &token;
    }
    if (before == nullptr) return "other";
    const std::string word = lowerCase(before->lower, true);
    // The cues are beginnings of words, so inflected forms match as well: "книгу" starts with
    // "книг", "читаю" with "чита".
    for (std::string_view cue :
         {"книг", "роман", "повест", "чита", "прочит", "дочит", "перечит", "book", "novel", "read"})
        if (startsWith(word, cue)) return "book";
    for (std::string_view cue : {"проект", "project", "стартап", "startup"})
        if (startsWith(word, cue)) return "project";
    return "other";
}

// Collects suggestions under one cap and one set of names. The first to add a name wins and a
// later one cannot change its type or reason, so the more certain sources have to add first.
struct Suggestions {
    std::vector<SuggestedEntity> list;
    std::set<std::string> seen;  // lower-cased names, linked ones included

    bool add(std::string name, std::string type, std::string reason) {
        name = collapseSpaces(name);
        if (name.empty() || list.size() >= kMaxSuggestions) return false;
        // Comes after the cap check, so a name refused because the list is full is not recorded as
        // seen.
        if (!seen.insert(lowerCase(name)).second) return false;
        list.push_back({std::move(name), std::move(type), std::move(reason)});
        return true;
    }
};

// The key for comparing words up to inflection. Note text and entity names must both go through
// it, or the same word would not match itself.
std::string stemKey(Tokenizer& tokenizer, const Token& token) {
    return tokenizer.stem(lowerCase(token.lower, true));
}

// Runs three passes from the surest source to the weakest. They share `covered`, which marks
// tokens already explained so that the capital-letter pass leaves them alone, and `out.seen`,
// which is filled with the linked names first so that they are never offered again.
std::vector<SuggestedEntity> pickSuggestions(const AnalysisRequest& request,
                                             const ScannedText& scanned,
                                             const AnalysisContext& context) {
    Tokenizer& tokenizer = threadTokenizer();
    const std::string_view text = request.text;
    Suggestions out;
    for (const EntityRef& linked : request.entities)
        out.seen.insert(lowerCase(collapseSpaces(linked.name)));
    std::vector<bool> covered(scanned.tokens.size(), false);

    // 1. Entities the note links and those of the user's catalogue, named in the text (word by
    //    word, up to inflection, so "с Анной Петровой" names "Анна Петрова"). Every mention is
    //    covered, so it is not taken for a new name below; linked entities are never suggested.
    std::vector<std::string> keys;
    // One key per token with none left out, so keys[i], covered[i] and scanned.tokens[i] describe
    // the same word.
    keys.reserve(scanned.tokens.size());
    for (const Token& token : scanned.tokens) keys.push_back(stemKey(tokenizer, token));
    const auto coverMentions = [&](const EntityRef& entity) {
        const ScannedText name = tokenizer.scan(entity.name);
        // A name without tokens must stop here: an empty key list would compare equal at every
        // position and count as found.
        if (name.tokens.empty()) return false;
        std::vector<std::string> nameKeys;
        for (const Token& token : name.tokens) nameKeys.push_back(stemKey(tokenizer, token));
        bool found = false;
        // Written as a sum because the sizes are unsigned: subtracting a name longer than the text
        // would wrap round to a huge bound.
        for (std::size_t i = 0; i + nameKeys.size() <= keys.size(); ++i) {
            if (!std::equal(nameKeys.begin(), nameKeys.end(),
                            keys.begin() + static_cast<std::ptrdiff_t>(i)))
                continue;
            for (std::size_t j = i; j < i + nameKeys.size(); ++j) covered[j] = true;
            found = true;
        }
        return found;
    };
    // The result is not needed; linked entities only mark their tokens.
    for (const EntityRef& linked : request.entities) coverMentions(linked);
    // Entities of type "note" are neither covered nor suggested. A linked entity that is also in
    // the catalogue is matched again, but add() refuses its name.
    for (const EntityRef& entity : context.catalogue)
        if (entity.type != "note" && coverMentions(entity))
            out.add(entity.name, entity.type, "Уже есть в вашем каталоге");

    // 2. Quoted titles: «…», “…”, „…“ and "…".
    std::vector<std::pair<std::size_t, std::size_t>> quotedSpans;
    std::vector<std::string> quotedTitles;
    std::size_t pos = 0;
    // nextCodePoint moves `pos` past the character it reads, so an ordinary character needs no
    // further step before the next round.
    while (pos < text.size()) {
        const std::size_t openAt = pos;
        const char32_t open = nextCodePoint(text, pos);
        char32_t close = 0;
        if (open == 0xAB)
            close = 0xBB;
        else if (open == 0x201C)
            close = 0x201D;
        else if (open == 0x201E)
            close = 0x201C;
        else if (open == '"')
            close = '"';
        if (close == 0) continue;
        std::size_t scan = pos;
        std::size_t closeAt = std::string_view::npos;
        while (scan < text.size()) {
            const std::size_t at = scan;
            const char32_t cp = nextCodePoint(text, scan);
            // A quotation has to close on its own line; otherwise a stray mark could swallow the
            // text up to a quote paragraphs later.
            if (cp == '\n') break;
            // „ may be closed by either “ or ”; the other opening marks have one closing mark
            // each.
            if (cp == close || (open == 0x201E && cp == 0x201D)) {
                closeAt = at;
                break;
            }
        }
        // Without a closing mark the walk goes on right behind the opening one, so a complete
        // quotation later in the line is still found.
        if (closeAt == std::string_view::npos) continue;
        const std::string inner = collapseSpaces(text.substr(pos, closeAt - pos));
        const std::size_t length = codePointCount(inner);
        bool hasWord = false;
        for (std::size_t p = 0; p < inner.size();)
            if (isWordChar(nextCodePoint(inner, p))) hasWord = true;
        if (hasWord && length <= kMaxQuotedCodePoints) {
            const std::string type = typeCue(scanned, openAt);
            const char* reason = type == "book" ? "Похоже на название книги"
                                 : type == "project" ? "Похоже на название проекта"
                                                     : "Название в кавычках";
            out.add(inner, type, reason);
            // Recorded even when add() refused the title as known or over the cap, so its words
            // are not picked up as names below.
            quotedSpans.emplace_back(openAt, scan);
            quotedTitles.push_back(inner);
        }
        // Continues behind the closing mark. This matters for “, which closes „…“ but also opens
        // “…”, and for the plain quote, which is its own pair.
        pos = scan;
    }
    for (std::size_t i = 0; i < scanned.tokens.size(); ++i)
        for (const auto& [b, e] : quotedSpans)
            if (scanned.tokens[i].begin >= b && scanned.tokens[i].end <= e) covered[i] = true;
    // A title named again without quotes is no new name.
    for (const std::string& title : quotedTitles) coverMentions({title, {}});

    // 3. Capitalised names inside a sentence (the first word of a sentence says nothing).
    std::set<std::string> namesSeen;  // stems of the names suggested here
    for (std::size_t i = 0; i < scanned.tokens.size();) {
        const auto isNamePart = [&](std::size_t k) {
            const Token& t = scanned.tokens[k];
            return t.capitalised && !t.sentenceStart && !t.numeric && !t.stopWord && !covered[k];
        };
        if (!isNamePart(i)) {
            ++i;
            continue;
        }
        // Extends the name while the next token also qualifies, belongs to the same sentence and
        // is parted only by white space. "Анна Петрова" in mid-sentence is one name, while the
        // comma in "Анна, Мария" makes two.
        std::size_t j = i + 1;
        while (j < scanned.tokens.size() && isNamePart(j) &&
               scanned.tokens[j].sentence == scanned.tokens[i].sentence &&
               collapseSpaces(text.substr(scanned.tokens[j - 1].end,
                                          scanned.tokens[j].begin - scanned.tokens[j - 1].end))
                   .empty())
            ++j;
        const std::size_t words = j - i;
        // One name in several cases ("Маше", "Машу") is suggested once, as first written.
        std::string nameKey;
        // The space after each stem keeps different splits apart: "ab" + "c" and "a" + "bc" would
        // otherwise give the same key.
        for (std::size_t k = i; k < j; ++k) nameKey += keys[k] + ' ';
        // A run of five or more words is passed over as a whole. Two or three words are taken for
        // a person; one or four become "other".
        if (words <= 4 && namesSeen.insert(nameKey).second) {
            const std::string name(text.substr(
                scanned.tokens[i].begin, scanned.tokens[j - 1].end - scanned.tokens[i].begin));
            out.add(name, words >= 2 && words <= 3 ? "person" : "other",
                    "Имя собственное в тексте");
        }
        i = j;
    }
    // A member of a local object is not moved by itself on return; without std::move the list
    // would be copied.
    return std::move(out.list);
}

}  // namespace

// Scans once and shares the result. Keywords must be picked before the questions, which quote
// them. The title serves only to skip a sentence that repeats it, and modelMeta keeps its
// defaults.
NoteAnalysis analyzeNote(const AnalysisRequest& request, const AnalysisContext& context) {
    const ScannedText scanned = threadTokenizer().scan(request.text);
    NoteAnalysis analysis;
    analysis.keywords = pickKeywords(scanned, context);
    analysis.summary = pickSummary(request.text, request.title, scanned, context);
    analysis.reflectionQuestions = pickQuestions(analysis.keywords, request.mood);
    analysis.moodInsight = pickMoodInsight(request, context);
    analysis.suggestedEntities = pickSuggestions(request, scanned, context);
    return analysis;
}

// Ignores modelMeta and tests presence, not content: a summary that is set but blank counts as
// something. A result straight from analyzeNote is not empty, because pickQuestions adds at least
// two questions.
bool isEmptyAnalysis(const NoteAnalysis& analysis) {
    return !analysis.summary && !analysis.moodInsight && analysis.keywords.empty() &&
           analysis.reflectionQuestions.empty() && analysis.suggestedEntities.empty();
}

}  // namespace kiv::server::ai
