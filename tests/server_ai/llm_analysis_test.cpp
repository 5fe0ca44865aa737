// What a language model is asked about a note and how its answers are read.

#include "server/ai/llm_analysis.h"

#include "model/text/utf.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kiv::server::ai {
namespace {

// A model's message and the fields expected from it. The last three are compared only when valid
// is true, so refused rows leave them empty.
struct AnswerCase {
    const char* name;
    std::string content;
    bool valid;
    std::string summary;
    std::vector<std::string> questions;
    std::optional<std::string> insight;
};

class ModelAnswerTest : public ::testing::TestWithParam<AnswerCase> {};

// Validity is checked first and fatally, because the comparisons below dereference the answer. A
// refused message ends the test early, with no partly filled answer to look at.
TEST_P(ModelAnswerTest, ReadsOnlyACompleteObject) {
    const AnswerCase& c = GetParam();
    const std::optional<ModelAnswer> answer = parseModelAnswer(c.content);
    ASSERT_EQ(answer.has_value(), c.valid);
    if (!c.valid) return;
    EXPECT_EQ(answer->summary, c.summary);
    EXPECT_EQ(answer->questions, c.questions);
    EXPECT_EQ(answer->moodInsight, c.insight);
}

// Shared by the bare, the fenced and the preamble row, which must all give the same fields: text
// around the object may not change what is read from it.
const std::string kPlain =
    R"({"summary":"Итог дня.","questions":["Что дальше?","Зачем?"],"moodInsight":"Спокойно."})";

// In the trimming row " А? " becomes "А?", its repeat, the blank and the number 5 are dropped,
// "Б?" and "В?" follow, and "Г?" is cut as the fourth. Bad entries in the question list are thus
// skipped one by one, and the answer fails only if none is left. The insight is optional: null,
// absent or blank means none, but a value of another type, such as 7, rejects the whole answer. A
// missing, blank or non-text summary rejects it too, as does an object that breaks off before its
// end.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModelAnswerTest,
    ::testing::Values(
        AnswerCase{"plain", kPlain, true, "Итог дня.", {"Что дальше?", "Зачем?"}, "Спокойно."},
        AnswerCase{"fenced",
                   "```json\n" + kPlain + "\n```",
                   true,
                   "Итог дня.",
                   {"Что дальше?", "Зачем?"},
                   "Спокойно."},
        AnswerCase{"preamble",
                   "Вот ответ:\n" + kPlain + "\nНадеюсь, помог.",
                   true,
                   "Итог дня.",
                   {"Что дальше?", "Зачем?"},
                   "Спокойно."},
        AnswerCase{
            "trimmed_repeats_and_blanks_dropped_three_kept",
            R"({"summary":"  Итог. ","questions":[" А? ","А?","",5,"Б?","В?","Г?"],"moodInsight":"  "})",
            true,
            "Итог.",
            {"А?", "Б?", "В?"},
            std::nullopt},
        AnswerCase{"insight_null",
                   R"({"summary":"Итог.","questions":["А?"],"moodInsight":null})",
                   true,
                   "Итог.",
                   {"А?"},
                   std::nullopt},
        AnswerCase{"insight_absent",
                   R"({"summary":"Итог.","questions":["А?"]})",
                   true,
                   "Итог.",
                   {"А?"},
                   std::nullopt},
        AnswerCase{"insight_not_text",
                   R"({"summary":"Итог.","questions":["А?"],"moodInsight":7})",
                   false,
                   "",
                   {},
                   {}},
        AnswerCase{"summary_missing", R"({"questions":["А?"]})", false, "", {}, {}},
        AnswerCase{"summary_blank", R"({"summary":" \n","questions":["А?"]})", false, "", {}, {}},
        AnswerCase{
            "summary_not_text", R"({"summary":["x"],"questions":["А?"]})", false, "", {}, {}},
        AnswerCase{
            "questions_not_list", R"({"summary":"Итог.","questions":"А?"})", false, "", {}, {}},
        AnswerCase{"questions_all_blank",
                   R"({"summary":"Итог.","questions":[" ",null]})",
                   false,
                   "",
                   {},
                   {}},
        AnswerCase{"prose_only", "Извините, я не могу помочь с этим.", false, "", {}, {}},
        AnswerCase{"top_level_list", R"([{"summary":"x"}])", false, "", {}, {}},
        AnswerCase{"cut_off", R"({"summary":"Итог.","questions":["А?")", false, "", {}, {}},
        AnswerCase{"empty", "", false, "", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A response body and the message text to be taken from it, with nullopt where there is none to
// take.
struct EnvelopeCase {
    const char* name;
    std::string body;
    std::optional<std::string> content;
};

class CompletionContentTest : public ::testing::TestWithParam<EnvelopeCase> {};

TEST_P(CompletionContentTest, TakesTheFirstChoicesMessage) {
    EXPECT_EQ(completionContent(GetParam().body), GetParam().content);
}

// The first row has two choices, and the content of the first is returned as plain text: "{}" is
// not parsed at this stage. An error object, an empty list, a null content and a body that is not
// JSON all give nullopt, so a caller has one failure value to handle.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionContentTest,
    ::testing::Values(
        EnvelopeCase{
            "first_choice",
            R"({"choices":[{"message":{"role":"assistant","content":"{}"}},{"message":{"content":"x"}}]})",
            "{}"},
        EnvelopeCase{"no_choices", R"({"error":{"message":"quota"}})", std::nullopt},
        EnvelopeCase{"empty_choices", R"({"choices":[]})", std::nullopt},
        EnvelopeCase{"content_null", R"({"choices":[{"message":{"content":null}}]})", std::nullopt},
        EnvelopeCase{"not_json", "<html>Bad gateway</html>", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds the prompt twice from one request: first with an overlong text and a mood, then with a
// short text and no mood.
TEST(AnalysisPromptTest, CarriesTheNoteAndItsMoodWithTheTextBounded) {
    AnalysisRequest request;
    request.noteId = "note-1";
    request.title = "  Длинный   день ";
    std::string text;
    // Makes the text 500 letters longer than the limit. The letter takes two bytes in UTF-8, so a
    // limit applied to bytes instead of letters would keep only half as many and be noticed below.
    for (std::size_t i = 0; i < kMaxPromptTextChars + 500; ++i) text += "ж";
    request.text = text;
    request.mood = MoodInput{64, "good", {"Прогулка", "Чтение"}, {"Спорт"}};

    const std::vector<ChatMessage> messages = analysisPrompt(request);
    // Fatal because both messages are indexed next: the system instructions come first and the
    // note second.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].role, "system");
    EXPECT_NE(messages[0].content.find("JSON"), std::string::npos);
    EXPECT_EQ(messages[1].role, "user");
    const std::string& user = messages[1].content;
    // The title was set with extra blanks at both ends and in the middle, and it must arrive
    // trimmed and with single spaces.
    EXPECT_NE(user.find("Заголовок: Длинный день\n"), std::string::npos);
    EXPECT_NE(user.find("Настроение: 64/100 (good)"), std::string::npos);
    EXPECT_NE(user.find("Прогулка, Чтение"), std::string::npos);
    EXPECT_NE(user.find("Спорт"), std::string::npos);
    // Exactly the first kMaxPromptTextChars letters are sent, whole, and the cut is said.
    const std::string letter = "ж";
    // Measures from the first to the last "ж" in the message. This works because the title, the
    // activities and the labels contain no such letter. A label or test value with a "ж" in it
    // would stretch the span and fail the check although the cut is right.
    const std::size_t start = user.find(letter);
    const std::size_t end = user.rfind(letter) + letter.size();
    EXPECT_EQ(end - start, kMaxPromptTextChars * letter.size());
    // A round trip through the decoder must give back the same bytes, which guards against a cut
    // in the middle of a two-byte letter.
    EXPECT_EQ(kiv::toUtf8(kiv::fromUtf8(user)), user);
    EXPECT_NE(user.find("[текст обрезан]"), std::string::npos);

    request.text = "Короткая заметка.";
    request.mood.reset();
    // Copies the string, since the vector returned by analysisPrompt is gone at the end of this
    // statement and a reference into it would dangle.
    const std::string shortUser = analysisPrompt(request)[1].content;
    EXPECT_EQ(shortUser.find("обрезан"), std::string::npos);
    // The mood line stays when there is no mood and says so, rather than being left out.
    EXPECT_NE(shortUser.find("Настроение: не указано"), std::string::npos);
    EXPECT_NE(shortUser.find("Короткая заметка."), std::string::npos);
}

}  // namespace
}  // namespace kiv::server::ai
