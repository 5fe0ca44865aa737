/*
 * Runs analyzeNote and the tokenizer on short Russian and English texts and compares themes,
 * summary, questions, suggested entities and mood insight with fixed expectations. Four row types
 * feed parameterised tests: a row becomes a request, in some tests with a context holding a
 * catalogue or an index of other notes, and the returned NoteAnalysis is checked field by field.
 * The tokenizer is tested directly, but it also serves as the reference that cuts a note into
 * sentences when the summary is checked, so a change in sentence splitting can show up in both
 * places.
 */
#include "server/ai/analyzer.h"
#include "server/ai/similarity_index.h"
#include "server/ai/stop_words.h"
#include "server/ai/text.h"
#include "server/ai/tokenizer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace kiv::server::ai {
namespace {

// One note and what its analysis must contain. The name becomes part of the test's name, so it may
// hold ASCII letters, digits and underscores only and must be unique within the table.
struct AnalysisCase {
    const char* name;
    std::string text;
    std::optional<MoodInput> mood;
    std::string topKeyword;                  ///< the highest-ranked theme, in its written form
    std::vector<std::string> someKeywords;   ///< also among the themes
    std::vector<std::string> neverKeywords;  ///< inflected forms that must have folded into another
};

class AnalyzeNoteTest : public testing::TestWithParam<AnalysisCase> {};

TEST_P(AnalyzeNoteTest, ThemesSummaryAndQuestionsComeFromTheNote) {
    const AnalysisCase& c = GetParam();
    AnalysisRequest request;
    request.noteId = "note-00000001";
    request.text = c.text;
    request.mood = c.mood;
    // The context is empty, with no catalogue and no index supplied, so what comes back rests on
    // the request alone.
    const NoteAnalysis analysis = analyzeNote(request, {});

    // Fatal on failure because front() below needs at least one keyword.
    ASSERT_FALSE(analysis.keywords.empty());
    EXPECT_EQ(analysis.keywords.front(), c.topKeyword);
    for (const std::string& keyword : c.someKeywords)
        EXPECT_NE(std::find(analysis.keywords.begin(), analysis.keywords.end(), keyword),
                  analysis.keywords.end())
            << keyword;
    // Two keywords from one stem would mean that inflected forms were counted apart. With "проект"
    // on top, for example, "проекте" and "проектом" may not turn up as themes of their own.
    for (const std::string& keyword : c.neverKeywords)
        EXPECT_EQ(std::find(analysis.keywords.begin(), analysis.keywords.end(), keyword),
                  analysis.keywords.end())
            << keyword;
    for (const std::string& keyword : analysis.keywords) {
        EXPECT_FALSE(isStopWord(lowerCase(keyword, true))) << keyword;
        // Shown as written somewhere in the note (in lower case unless it is a name).
        EXPECT_TRUE(c.text.find(keyword) != std::string::npos ||
                    lowerCase(c.text).find(keyword) != std::string::npos)
            << keyword;
    }

    // The summary is made of whole sentences of the note, in the note's order.
    ASSERT_TRUE(analysis.summary.has_value());
    // Cuts the note with the same tokenizer and walks its sentences once, front to back, consuming
    // the summary from the left. A summary holding the same sentences in another order leaves a
    // remainder: for "B A" the walk passes A, matches B, and never returns to A.
    const ScannedText scanned = threadTokenizer().scan(c.text);
    std::size_t from = 0;
    std::string rest = *analysis.summary;
    std::size_t used = 0;
    for (const Sentence& s : scanned.sentences) {
        // The offsets are bytes into the text, with the end exclusive. Spaces are collapsed before
        // comparing, so a difference in spacing between note and summary does not count as a
        // difference in wording.
        const std::string sentence = collapseSpaces(c.text.substr(s.begin, s.end - s.begin));
        const std::size_t at = rest.find(sentence, from);
        // A match counts only where the unread part of the summary starts. A hit further on means
        // that other text stands in between, so the sentence is treated as not used.
        if (at == from) {
            // Steps over the sentence and the one space that joins it to the next. After a last
            // sentence ending at byte 200 of a 200-byte summary this gives 201, which is why the
            // check below is "at least" and not "equal".
            from = at + sentence.size() + 1;
            ++used;
        }
    }
    EXPECT_GE(used, 1u);
    EXPECT_GE(from, rest.size()) << "summary has text that is not a sentence of the note: " << rest;
    // Compared in bytes. Returning the whole note as its own summary would fail here.
    EXPECT_LT(analysis.summary->size(), c.text.size());

    // Fatal so that front() below has a question to read. Two or three questions are accepted.
    ASSERT_GE(analysis.reflectionQuestions.size(), 2u);
    ASSERT_LE(analysis.reflectionQuestions.size(), 3u);
    for (const std::string& q : analysis.reflectionQuestions) EXPECT_EQ(q.back(), '?') << q;
    // The first question has to name the top theme in guillemets, which ties the questions to the
    // keyword ranking.
    EXPECT_NE(analysis.reflectionQuestions.front().find("«" + c.topKeyword + "»"),
              std::string::npos);
    // An insight appears exactly when a mood was given. The Russian row has a mood and the English
    // one has none, so both sides are exercised.
    EXPECT_EQ(analysis.moodInsight.has_value(), c.mood.has_value());
}

// In the Russian note "проект" occurs five times in three forms, and only the folded total makes
// it the clear leader. In the English one "garden" comes to four with "Gardens" included, against
// three for "tomatoes". The theme is shown as a written form and not as a stem, hence "tomatoes"
// is expected and "tomato", which the note never contains, is excluded.
INSTANTIATE_TEST_SUITE_P(
    Languages, AnalyzeNoteTest,
    testing::Values(AnalysisCase{"russian",
                                 "Сегодня я работал над проектом почти весь день. Проект растёт, и "
                                 "в проекте уже есть редактор. "
                                 "Вечером мы гуляли в парке. Прогулка в парке помогла отдохнуть, и "
                                 "я снова думал о проекте. "
                                 "Завтра снова за проект, а вечером опять в парк.",
                                 MoodInput{72, "good", {"Работа"}, {}},
                                 "проект",
                                 {"парке"},
                                 {"проекте", "проектом", "проекта"}},
                    AnalysisCase{"english",
                                 "My garden needs water every morning. I planted tomatoes in the "
                                 "garden and the tomatoes grew "
                                 "fast. Gardens teach patience. Tomorrow I will water the garden "
                                 "again and read about tomatoes.",
                                 std::nullopt,
                                 "garden",
                                 {"tomatoes"},
                                 {"gardens", "tomato"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds texts long enough to pass the summary limit. A count of zero or less gives an empty
// string.
std::string repeat(const std::string& part, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += part;
    return out;
}

// A note with sentences too long to quote whole, and the exact summary expected for it.
struct ShortSummaryCase {
    const char* name;
    std::string text;
    std::string summary;
};

class ShortSummaryTest : public testing::TestWithParam<ShortSummaryCase> {};

// Compares the summary word for word and also bounds its size in bytes: 700 for the text plus 3
// for the ellipsis in UTF-8. Cyrillic letters take two bytes each, so the bound is reached after
// far fewer than 700 letters.
TEST_P(ShortSummaryTest, LongSentencesNeverMakeTheWholeNoteTheSummary) {
    const ShortSummaryCase& c = GetParam();
    AnalysisRequest request;
    request.noteId = "note-00000001";
    request.text = c.text;
    const NoteAnalysis analysis = analyzeNote(request, {});
    ASSERT_TRUE(analysis.summary.has_value());
    EXPECT_EQ(*analysis.summary, c.summary);
    EXPECT_LE(analysis.summary->size(), 700u + std::string("…").size());
}

// In the first row the repeated part is 36 bytes, so 19 repeats make 684 and "думаю о" brings it
// to 697. The next word with its space would add 9 and give 706, past 700, so the cut falls before
// it. In the second row the middle sentence alone is 1618 bytes. It is left out and its two
// neighbours are joined by a space.
INSTANTIATE_TEST_SUITE_P(Cases, ShortSummaryTest,
                         testing::Values(
                             // One block without a full stop: its start, cut at a word.
                             ShortSummaryCase{"run_on_block", repeat("думаю о саде и доме, ", 100),
                                              repeat("думаю о саде и доме, ", 19) + "думаю о…"},
                             // A rambling sentence is passed over for the short ones around it.
                             ShortSummaryCase{"long_sentence_among_short_ones",
                                              "Сад зацвёл. Дом " + repeat("и сад и дом ", 80) +
                                                  "стоят. Сад и дом ждут весны.",
                                              "Сад зацвёл. Сад и дом ждут весны."}),
                         [](const auto& info) { return std::string(info.param.name); });

// A note with the entities known to the user and those already linked to the note. An EntityRef is
// written as name, then type.
struct SuggestionCase {
    const char* name;
    std::string text;
    std::vector<EntityRef> catalogue;
    std::vector<EntityRef> linked;
    std::vector<SuggestedEntity> expected;  ///< in order; the reason is checked for presence only
};

class SuggestionsTest : public testing::TestWithParam<SuggestionCase> {};

// Order matters, since results are compared by position. The size check is fatal because the loop
// indexes both lists by the same counter.
TEST_P(SuggestionsTest, SuggestsQuotedTitlesNamesAndCatalogueEntries) {
    const SuggestionCase& c = GetParam();
    AnalysisRequest request;
    request.text = c.text;
    request.entities = c.linked;
    AnalysisContext context;
    context.catalogue = c.catalogue;
    const NoteAnalysis analysis = analyzeNote(request, context);
    ASSERT_EQ(analysis.suggestedEntities.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        EXPECT_EQ(analysis.suggestedEntities[i].name, c.expected[i].name) << i;
        EXPECT_EQ(analysis.suggestedEntities[i].type, c.expected[i].type) << i;
        EXPECT_TRUE(analysis.suggestedEntities[i].reason.has_value());
    }
}

// A word before the quotes can set the type: "книгу" gives book, "проект" gives project,
// "обсудили" leaves other. Two capitalised words in a row give a person, a single one gives other,
// and a capital that merely opens a sentence gives nothing. A catalogue hit is reported in the
// catalogue's spelling ("Война и мир" for "Войну и мир"), while a name found in the text keeps its
// written form ("Олегу"). Linked entities are recognised despite case endings or letter case, and
// a name met twice is suggested once, in its first form.
INSTANTIATE_TEST_SUITE_P(
    Sources, SuggestionsTest,
    testing::Values(
        SuggestionCase{"quoted_book_title",
                       "Вечером читаю книгу «Мастер и Маргарита», очень нравится.",
                       {},
                       {},
                       {{"Мастер и Маргарита", "book", {}}}},
        SuggestionCase{"quoted_project_and_plain_quotes",
                       "Запустили проект «Сад» и обсудили \"Планы на лето\" с командой.",
                       {},
                       {},
                       {{"Сад", "project", {}}, {"Планы на лето", "other", {}}}},
        SuggestionCase{"english_quotes_and_names",
                       "I started the book \u201cThe Secret Garden\u201d with Mary Lennox today.",
                       {},
                       {},
                       {{"The Secret Garden", "book", {}}, {"Mary Lennox", "person", {}}}},
        SuggestionCase{"catalogue_entry_inflected",
                       "Перечитываю Войну и мир уже третий раз.",
                       {{"Война и мир", "book"}, {"Кофе", "other"}},
                       {},
                       {{"Война и мир", "book", {}}}},
        SuggestionCase{"sentence_initial_capital_is_no_name",
                       "Вчера был тихий день. Потом пришла Анна Петрова.",
                       {},
                       {},
                       {{"Анна Петрова", "person", {}}}},
        SuggestionCase{"linked_entities_are_not_suggested",
                       "Обсудили «Сад» с Анной Петровой.",
                       {{"Сад", "project"}},
                       {{"сад", "project"}},
                       {{"Анной Петровой", "person", {}}}},
        SuggestionCase{
            "linked_entity_named_in_another_case",
            "Обсудили планы с Анной Петровой. Потом Анна Петрова ушла, а я позвонил Олегу.",
            {},
            {{"Анна Петрова", "person"}},
            {{"Олегу", "other", {}}}},
        SuggestionCase{"one_name_in_two_cases_once",
                       "Я позвонил Маше, но трубку взял брат Маши и Олег.",
                       {},
                       {},
                       {{"Маше", "other", {}}, {"Олег", "other", {}}}},
        SuggestionCase{"quoted_title_named_again",
                       "I read \"The Hobbit\" again. Reading The Hobbit with Anna calms me.",
                       {},
                       {},
                       {{"The Hobbit", "book", {}}, {"Anna", "other", {}}}},
        SuggestionCase{"nothing_to_suggest",
                       "обычный день без имён и названий.",
                       {{"Война и мир", "book"}},
                       {},
                       {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Stores three notes with mood 40 and the same activity, then analyses a note with mood 72 against
// them. Both the usual level and the average for "Работа" come to (40 + 40 + 40) / 3 = 40, and 72
// lies 32 above that.
TEST(MoodInsight, ComparesWithTheUsersOtherMoods) {
    SimilarityIndex index;
    for (int i = 0; i < 3; ++i)
        index.upsert("note-h" + std::to_string(i), {"", "", 40, {"Работа"}}, {"день"});
    // A note without a mood must stay out of the average. Counted as zero it would pull 40 down to
    // 120 / 4 = 30 and change the expected sentence.
    index.upsert("note-nomood", {"", "", std::nullopt, {}}, {"день"});
    AnalysisRequest request;
    request.noteId = "note-now";
    request.text = "Хороший день на работе, всё получилось.";
    request.mood = MoodInput{72, "good", {"Работа"}, {"Спорт"}};
    AnalysisContext context;
    // The context holds a pointer, so the index has to outlive the analyzeNote call.
    context.index = &index;
    const NoteAnalysis analysis = analyzeNote(request, context);
    ASSERT_TRUE(analysis.moodInsight.has_value());
    // The whole text is compared, so any change of wording, rounding or sentence order has to be
    // repeated here. The activity already done and the planned one appear in separate sentences,
    // and only the former gets an average.
    EXPECT_EQ(*analysis.moodInsight,
              "Настроение «Светло» (72/100). Сейчас: «Работа». В планах: «Спорт». Это заметно выше "
              "вашего обычного "
              "уровня (40/100). В записях с «Работа» настроение в среднем 40/100.");
}

struct SentenceCase {
    const char* name;
    std::string text;
    std::vector<std::string> sentences;
};

class SentenceSplitTest : public testing::TestWithParam<SentenceCase> {};

// The pieces are cut out by the raw offsets, without collapsing spaces, so the comparison also
// proves that blanks around a sentence lie outside its range.
TEST_P(SentenceSplitTest, SplitsAtSentenceEndsOnly) {
    const SentenceCase& c = GetParam();
    const ScannedText scanned = threadTokenizer().scan(c.text);
    std::vector<std::string> got;
    for (const Sentence& s : scanned.sentences)
        got.push_back(c.text.substr(s.begin, s.end - s.begin));
    EXPECT_EQ(got, c.sentences);
}

// A line break ends a sentence even without a mark, and a run such as "?!" or a closing guillemet
// stays with the sentence before it. Dots after initials, in "т. ч.", in "Dr." and inside 3.14 do
// not split, nor does an ellipsis followed by a lower-case word. Text made of blanks yields no
// sentences at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, SentenceSplitTest,
    testing::Values(SentenceCase{"lines_and_marks",
                                 "Заголовок\nПервое.  Второе?! «Третье.» Четвёртое",
                                 {"Заголовок", "Первое.", "Второе?!", "«Третье.»", "Четвёртое"}},
                    SentenceCase{"initials_and_abbreviations",
                                 "А. С. Пушкин жил в т. ч. в Москве. Конец.",
                                 {"А. С. Пушкин жил в т. ч. в Москве.", "Конец."}},
                    SentenceCase{"numbers_and_lower_case",
                                 "Версия 3.14 вышла... и работает. Dr. Smith agreed.",
                                 {"Версия 3.14 вышла... и работает.", "Dr. Smith agreed."}},
                    SentenceCase{"empty", "  \n \n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// "Ёлки" and "ЕЛКИ" must meet in one stem, so ё is folded to е and case is ignored. Terms keep the
// order of the text and their repeats, which leaves them countable. "и", "I" and the single letter
// "г" are dropped, while the number 2024 stays.
TEST(Tokenizer, StemsBothLanguagesAndFoldsYo) {
    const std::vector<std::string> terms =
        threadTokenizer().terms("Ёлки ЕЛКИ и gardens, I garden; 2024 г");
    EXPECT_EQ(terms, (std::vector<std::string>{"елк", "елк", "garden", "garden", "2024"}));
}

}  // namespace
}  // namespace kiv::server::ai
