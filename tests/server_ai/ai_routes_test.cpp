/*
 * Drives the analysis and similarity routes through a running server with two signed-in users, so
 * that what one stores can be looked for by the other. An analysis is posted, posted again and
 * read back, which shows the cache, and the notifications are then counted for both users. The
 * similarity test saves, changes and deletes notes through the ordinary note routes and watches
 * the matches follow. A table of bad requests at the end fixes the status, the field and the exact
 * message of each error.
 */
#include "tests/support/server_in_process.h"

namespace kiv::server::test {
namespace {

using AiRoutesTest = TwoUserFixture;

// The three texts are quoted as JSON, but `extra` is pasted in raw before the closing brace, so it
// must start with a comma and be valid JSON members itself.
std::string analyzeBody(const std::string& noteId, const std::string& title,
                        const std::string& text, const std::string& extra = "") {
    return "{\"noteId\":" + json::quote(kiv::fromUtf8(noteId)) +
           ",\"title\":" + json::quote(kiv::fromUtf8(title)) +
           ",\"text\":" + json::quote(kiv::fromUtf8(text)) + extra + "}";
}

// Answers the strings of a JSON array, or an empty list when the value is missing or no array. An
// element that is not a string becomes "?", so it shows up in a comparison instead of vanishing.
std::vector<std::string> texts(const json::Value* list) {
    std::vector<std::string> out;
    if (list == nullptr || !list->isArray()) return out;
    for (const json::Value& v : list->asArray())
        out.push_back(v.isString() ? kiv::toUtf8(v.asString()) : "?");
    return out;
}

TEST_F(AiRoutesTest, AnalysisIsStoredAnsweredFromCacheAndAnnouncedOnce) {
    // The word for "book" occurs five times in two different case forms, which must be counted
    // together to make its base form the first keyword below.
    const std::string text =
        "Вечером читаю книгу «Мастер и Маргарита». Книга о любви и свободе, книга не отпускает, и "
        "книга зовёт. "
        "Завтра обсудим книгу с Анной Петровой.";
    const std::string body =
        analyzeBody("note-0000000a", "Книга", text,
                    ",\"mood\":{\"value\":72,\"label\":\"good\",\"currentActivities\":"
                    "[{\"label\":\"Чтение\",\"source\":\"preset\"}],\"plannedActivities\":[],"
                    "\"recordedAt\":\"2024-03-04T09:00:00.000Z\"},\"entities\":[]");

    // Reading does not start an analysis: until one has been posted the route answers 404.
    const Answer none = call(Family::Ai, "GET", "/ai/notes/note-0000000a/analysis", alice);
    EXPECT_EQ(none.status, 404);
    EXPECT_EQ(str(none.body.get(u"error")), "not_found");

    const Answer first = call(Family::Ai, "POST", "/ai/analyze", alice, body);
    ASSERT_EQ(first.status, 200);
    EXPECT_EQ(texts(first.body.get(u"keywords")).front(), "книга");
    EXPECT_NE(str(first.body.get(u"summary")).find("Мастер и Маргарита"), std::string::npos);
    EXPECT_GE(texts(first.body.get(u"reflectionQuestions")).size(), 2u);
    // The insight combines the value sent in the body, 72, with a label of the server's own; the
    // label "good" from the request is not what appears.
    EXPECT_NE(str(first.body.get(u"moodInsight")).find("«Светло» (72/100)"), std::string::npos);
    const json::Value* suggested = first.body.get(u"suggestedEntities");
    // Guards the indexing below, which also relies on the order: the book title comes first.
    ASSERT_TRUE(suggested != nullptr && suggested->isArray() && suggested->asArray().size() == 2u);
    EXPECT_EQ(str(suggested->asArray()[0].get(u"name")), "Мастер и Маргарита");
    EXPECT_EQ(str(suggested->asArray()[0].get(u"type")), "book");
    const json::Value* meta = first.body.get(u"modelMeta");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(str(meta->get(u"model")), "kiv-local");
    EXPECT_EQ(str(meta->get(u"engine")), "local");
    // The analysis was just computed; the same member turns true when the stored one is served.
    EXPECT_EQ(*meta->get(u"cached"), json::Value(false));
    EXPECT_TRUE(meta->get(u"name")->isString() && meta->get(u"id")->isString());
    const std::string createdAt = str(meta->get(u"createdAt"));  // ISO 8601 in UTC
    // Checks the shape only, since the time itself varies: a moment like 2024-03-04T09:00:00.000Z
    // has 24 characters with the T at index 10.
    EXPECT_TRUE(createdAt.size() == 24 && createdAt[10] == 'T' && createdAt.back() == 'Z')
        << createdAt;
    for (const json::Value& entity : suggested->asArray()) {
        const std::string type = str(entity.get(u"type"));
        EXPECT_TRUE(type == "book" || type == "project" || type == "person" || type == "other" ||
                    type == "note")
            << type;
        // The reason may be null but may not be left out.
        EXPECT_TRUE(entity.get(u"reason")->isString() || entity.get(u"reason")->isNull());
    }

    // The same input again: the stored analysis, marked as cached; no second notification.
    const Answer again = call(Family::Ai, "POST", "/ai/analyze", alice, body);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(*again.body.get(u"modelMeta")->get(u"cached"), json::Value(true));
    // Equal text and the cached mark together show that the stored result came back, not a new
    // one.
    EXPECT_EQ(*again.body.get(u"summary"), *first.body.get(u"summary"));

    const Answer stored = call(Family::Ai, "GET", "/ai/notes/note-0000000a/analysis", alice);
    ASSERT_EQ(stored.status, 200);
    EXPECT_EQ(*stored.body.get(u"keywords"), *first.body.get(u"keywords"));
    EXPECT_EQ(*stored.body.get(u"modelMeta")->get(u"cached"), json::Value(true));
    // Another user's analysis is not found, not even confirmed to exist.
    EXPECT_EQ(call(Family::Ai, "GET", "/ai/notes/note-0000000a/analysis", bob).status, 404);

    const Answer notifications = call(Family::Notifications, "GET", "/notifications", alice);
    ASSERT_EQ(notifications.status, 200);
    int suggestions = 0;
    // Notifications of other kinds are allowed in the list and are not counted. Two analyses were
    // posted, yet only the first may have left a suggestion.
    for (const json::Value& n : notifications.body.get(u"notifications")->asArray())
        if (str(n.get(u"kind")) == "ai_suggestion") {
            ++suggestions;
            EXPECT_NE(str(n.get(u"body")).find("Мастер и Маргарита"), std::string::npos);
        }
    EXPECT_EQ(suggestions, 1);
    EXPECT_TRUE(call(Family::Notifications, "GET", "/notifications", bob)
                    .body.get(u"notifications")
                    ->asArray()
                    .empty());
}

TEST_F(AiRoutesTest, CatalogueEntitiesAreSuggestedButLinkedOnesAreNot) {
    // Fills the user's catalogue first, because the suggestion expected below is matched against
    // it.
    ASSERT_EQ(call(Family::Api, "PUT", "/entities", alice,
                   R"({"entities":[{"id":"entity-1-aaaaa","name":"Война и мир","type":"book"},)"
                   R"({"id":"entity-2-bbbbb","name":"Сад","type":"project"}]})")
                  .status,
              200);
    // The text has the title in another case form, "Войну и мир", and must still lead to the
    // catalogue entry "Война и мир". "Сад" is mentioned as well, but the request lists it as
    // already linked, so one suggestion remains.
    const Answer answer =
        call(Family::Ai, "POST", "/ai/analyze", alice,
             analyzeBody("note-0000000b", "", "Перечитываю Войну и мир и думаю про сад.",
                         R"(,"entities":[{"name":"Сад","type":"project"}])"));
    ASSERT_EQ(answer.status, 200);
    const json::Array& suggested = answer.body.get(u"suggestedEntities")->asArray();
    ASSERT_EQ(suggested.size(), 1u);
    EXPECT_EQ(str(suggested[0].get(u"name")), "Война и мир");
    EXPECT_EQ(str(suggested[0].get(u"type")), "book");
}

TEST_F(AiRoutesTest, SimilarNotesFollowSavesAndDeletesAndStayPerUser) {
    // Notes 1 and 3 share words about a garden and note 2 is about work. The other user's note has
    // the same text as the query, so it would be among the best matches if users were not kept
    // apart.
    ASSERT_EQ(
        putNote(alice, "note-00000001", "Сад", {"Посадил томаты в саду, поливаю сад каждое утро."}),
        200);
    ASSERT_EQ(putNote(alice, "note-00000002", "Работа",
                      {"Совещание по проекту затянулось, проект горит."}),
              200);
    ASSERT_EQ(
        putNote(alice, "note-00000003", "Томаты", {"Томаты в саду краснеют, сад требует полива."}),
        200);
    ASSERT_EQ(
        putNote(bob, "note-00000009", "Чужой сад", {"Томаты в саду краснеют, сад требует полива."}),
        200);

    // Asks as the first user and answers the note ids in the order received. Every match is
    // checked on the way: the similarity must be above 0 and at most 1, so notes with nothing in
    // common may not be listed.
    const auto similar = [&](const std::string& text, const std::string& exclude, int limit) {
        std::string body =
            "{\"text\":" + json::quote(kiv::fromUtf8(text)) + ",\"limit\":" + std::to_string(limit);
        if (!exclude.empty()) body += ",\"excludeNoteId\":\"" + exclude + "\"";
        const Answer a = call(Family::Ai, "POST", "/ai/similar", alice, body + "}");
        EXPECT_EQ(a.status, 200);
        std::vector<std::string> ids;
        for (const json::Value& m : a.body.get(u"matches")->asArray()) {
            ids.push_back(str(m.get(u"noteId")));
            EXPECT_TRUE(m.get(u"title")->isString() && m.get(u"preview")->isString());
            const double s = m.get(u"similarity")->asNumber();
            EXPECT_TRUE(s > 0 && s <= 1) << s;
        }
        return ids;
    };
    const std::string query = "Томаты в саду краснеют, сад требует полива.";
    // Three matches are allowed but one comes back: note 3 is excluded, note 2 shares no words
    // with the query at this point, and note 9 belongs to someone else.
    EXPECT_EQ(similar(query, "note-00000003", 3), std::vector<std::string>{"note-00000001"});
    // With room for one match, note 3 must win over note 1, since its text is the query itself.
    EXPECT_EQ(similar(query, "", 1), std::vector<std::string>{"note-00000003"});

    // A save re-indexes the note: its new words find it, its old ones no longer do.
    ASSERT_EQ(putNote(alice, "note-00000002", "Работа", {"Полил томаты в саду перед совещанием."}),
              200);
    // The new text keeps the word for "meeting" in another form, and that alone finds the note.
    // The next query leaves this word out and uses only words from the old text, so it finds
    // nothing.
    EXPECT_EQ(similar("совещание проект горит", "", 3), std::vector<std::string>{"note-00000002"});
    EXPECT_EQ(similar("проект горит", "", 3), std::vector<std::string>{});
    // The integer division accepts any success status, for example 204 as well as 200.
    EXPECT_EQ(call(Family::Api, "DELETE", "/notes/note-00000001", alice).status / 100, 2);
    // Note 1 is deleted and note 3 excluded, so note 2 is left, which matches now because its new
    // text mentions tomatoes and the garden.
    EXPECT_EQ(similar(query, "note-00000003", 5), std::vector<std::string>{"note-00000002"});
}

struct BadRequest {
    const char* name;
    const char* path;
    std::string body;
    bool signedIn;
    int status;
    // An empty text means that no field is expected, and the check of it is skipped.
    const char* field;    ///< named in details.field for 422
    const char* message;  ///< the Russian text the user reads
};

class AiBadRequestTest : public TwoUserFixture, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(AiBadRequestTest, AnswersAClearError) {
    const BadRequest& c = GetParam();
    // A case that is not signed in sends an empty token; its body is well formed, so the 401 is
    // due to the token alone.
    const Answer a = call(Family::Ai, "POST", c.path, c.signedIn ? alice : "", c.body);
    EXPECT_EQ(a.status, c.status);
    // The whole message is compared, not a fragment, so a change of wording has to be made here
    // too.
    EXPECT_EQ(str(a.body.get(u"message")), c.message);
    EXPECT_TRUE(a.body.get(u"error") != nullptr && a.body.get(u"error")->isString());
    EXPECT_TRUE(a.body.get(u"details") != nullptr);
    if (c.field[0] != '\0') {
        EXPECT_EQ(str(a.body.get(u"details") ? a.body.get(u"details")->get(u"field") : nullptr),
                  c.field);
    }
}

// Broken JSON gives 400, while JSON that can be read but does not fit gives 422 with the path of
// the field, nested ones included, as in entities[0].name. The position in the syntax error is
// where the input ends: {"noteId": has 10 characters. For the limit both the range and being whole
// are checked, with 0 and 2.5.
INSTANTIATE_TEST_SUITE_P(
    Cases, AiBadRequestTest,
    ::testing::Values(
        BadRequest{"no_token", "/ai/analyze", R"({"noteId":"n","text":"x"})", false, 401, "",
                   "Требуется действительный токен доступа"},
        BadRequest{"malformed_json", "/ai/analyze", R"({"noteId":)", true, 400, "",
                   "Некорректный JSON в теле запроса: данные обрываются в позиции 10"},
        BadRequest{"missing_text", "/ai/analyze", R"({"noteId":"note-1"})", true, 422, "text",
                   "Поле «text» обязательно"},
        BadRequest{"text_not_string", "/ai/analyze", R"({"noteId":"note-1","text":5})", true, 422,
                   "text", "Поле «text» должно быть строкой"},
        BadRequest{"mood_without_value", "/ai/analyze", R"({"noteId":"n","text":"x","mood":{}})",
                   true, 422, "mood.value", "Поле «mood.value» должно быть числом от 0 до 100"},
        BadRequest{"entity_without_name", "/ai/analyze",
                   R"({"noteId":"n","text":"x","entities":[{"type":"book"}]})", true, 422,
                   "entities[0].name", "Поле «entities[0].name» обязательно"},
        BadRequest{"similar_limit_zero", "/ai/similar", R"({"text":"x","limit":0})", true, 422,
                   "limit", "Поле «limit» должно быть целым числом от 1 до 50"},
        BadRequest{"similar_limit_fraction", "/ai/similar", R"({"text":"x","limit":2.5})", true,
                   422, "limit", "Поле «limit» должно быть целым числом от 1 до 50"},
        BadRequest{"similar_without_text", "/ai/similar", R"({"limit":3})", true, 422, "text",
                   "Поле «text» обязательно"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kiv::server::test
