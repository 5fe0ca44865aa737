/*
 * Checks the lists of entities, entity categories and mood activities that the API keeps for a
 * signed-in user. Each test writes a list or an item and compares what the server returns, because
 * the server tidies what it accepts: it trims names, drops repeats and overrules some fields.
 * Input it cannot accept is answered with 422.
 */
#include "tests/support/server_in_process.h"

namespace kiv::server::test {
namespace {

using CatalogTest = ServerFixture;

TEST_F(CatalogTest, EntitiesAreStoredWholeAndNormalised) {
    Session s = signIn();
    auto c = client(Family::Api);
    EXPECT_TRUE(parseBody(c.Get("/entities", s.auth())).get(u"entities")->asArray().empty());
    // Four go in and two stay. e1 loses its extra spaces; e2 is the same name in another case and
    // is dropped; e3 has that name too but sits in category c1, so it counts as different; e4 is
    // blank and is dropped.
    auto r = c.Put("/entities", s.auth(),
                   R"({"entities":[{"id":"e1","name":"  Война   и мир ","type":"book"},)"
                   R"({"id":"e2","name":"война И МИР","type":"book"},)"
                   R"({"id":"e3","name":"Война и мир","type":"book","categoryId":"c1"},)"
                   R"({"id":"e4","name":"   ","type":"person"}]})",
                   "application/json");
    ASSERT_EQ(r->status, 200) << r->body;
    const auto stored = parseBody(c.Get("/entities", s.auth())).get(u"entities")->asArray();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(str(stored[0], u"name"), "Война и мир");
    EXPECT_EQ(str(stored[1], u"categoryId"), "c1");

    struct Case {
        std::string body;
        std::string field;
    };
    // The field is a path to the faulty spot, counted from zero: a number as the second entity's
    // name gives entities[1].name.
    const Case cases[] = {
        {R"({"entities":{}})", "entities"},
        {R"({})", "entities"},
        {R"({"entities":[1]})", "entities[0]"},
        {R"({"entities":[{"id":"a","name":"n","type":"place"}]})", "entities[0].type"},
        {R"({"entities":[{"id":"a","name":"n","type":"book"},{"id":"b","name":2,"type":"book"}]})",
         "entities[1].name"},
    };
    for (const auto& k : cases) {
        auto bad = c.Put("/entities", s.auth(), k.body, "application/json");
        EXPECT_EQ(bad->status, 422) << k.body;
        EXPECT_EQ(str(*parseBody(bad).get(u"details"), u"field"), k.field) << k.body;
    }
    // A PUT replaces the whole list, so a body has to be refused before anything is written, even
    // when its first entity is good, as in the last case.
    EXPECT_EQ(parseBody(c.Get("/entities", s.auth())).get(u"entities")->asArray().size(), 2u)
        << "nothing lost";
}

TEST_F(CatalogTest, CategoriesStartWithDefaults) {
    Session s = signIn();
    auto c = client(Family::Api);
    auto defaults = parseBody(c.Get("/entity-categories", s.auth())).get(u"categories")->asArray();
    ASSERT_FALSE(defaults.empty());
    for (const auto& d : defaults) EXPECT_TRUE(d.get(u"isDefault")->asBool());

    // The repeated id category-1 keeps its first entry. That entry's unknown type "note" becomes
    // "other", and its claim to be a default is overruled.
    auto r = c.Put(
        "/entity-categories", s.auth(),
        R"({"categories":[{"id":"category-default-books","name":"Книги","type":"book","isDefault":true},)"
        R"({"id":"category-1","name":"Работа","type":"note","isDefault":true},)"
        R"({"id":"category-1","name":"Повтор","type":"book"}]})",
        "application/json");
    ASSERT_EQ(r->status, 200);
    // The PUT's own answer carries the list as stored, so no second request is needed.
    const auto stored = parseBody(r).get(u"categories")->asArray();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored[0].get(u"isDefault")->asBool());
    EXPECT_EQ(str(stored[1], u"type"), "other");
    EXPECT_FALSE(stored[1].get(u"isDefault")->asBool()) << "only built-in categories are default";
}

TEST_F(CatalogTest, MoodActivitiesCountNotesThatUseThem) {
    Session s = signIn();
    auto c = client(Family::Api);
    auto posted = c.Post("/mood-activities", s.auth(), R"({"label":"  Вязание ","kind":"current"})",
                         "application/json");
    ASSERT_EQ(posted->status, 201);
    auto activity = *parseBody(posted).get(u"activity");
    EXPECT_EQ(str(activity, u"label"), "Вязание");
    EXPECT_EQ(str(activity, u"source"), "custom");
    // The label differs only in case from the one above, so the answer is 200 for the existing
    // activity instead of 201 for a new one.
    EXPECT_EQ(c.Post("/mood-activities", s.auth(), R"({"label":"вязание","kind":"current"})",
                     "application/json")
                  ->status,
              200);
    // The request names no source; the server recognises this label as a preset, while the one
    // above became custom.
    EXPECT_EQ(str(*parseBody(c.Post("/mood-activities", s.auth(),
                                    R"({"label":"Спорт","kind":"planned"})", "application/json"))
                       .get(u"activity"),
                  u"source"),
              "preset");

    // Two notes whose moods name "Вязание" (once in different case) count twice.
    for (const char* id : {"note-m1", "note-m2"}) {
        // Both spellings stand in the same note, so a count of mentions would reach 4 over the two
        // notes; counting notes gives 2.
        const std::string content =
            R"({"format":"kiv.document","version":1,"document":{"id":"d","version":1,"blocks":[],"crossBlockAnnotations":[]},)"
            R"("mood":{"value":70,"label":"good","currentActivities":[{"label":"вязание","source":"custom"},{"label":"Вязание","source":"custom"}],"plannedActivities":[],"recordedAt":"2026-01-01T00:00:00.000Z"}})";
        // The content travels as a string that itself holds JSON, so stringify has to escape it
        // inside the body.
        json::Object body{{u"title", json::Value(u"t")},
                          {u"content", json::Value(kiv::u16(content))}};
        ASSERT_EQ(c.Put(std::string("/notes/") + id, s.auth(), json::stringify(json::Value(body)),
                        "application/json")
                      ->status,
                  200);
    }
    const auto list = parseBody(c.Get("/mood-activities", s.auth())).get(u"activities")->asArray();
    // Three posts, two entries: the repeat in lower case added nothing.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(str(list[0], u"label"), "Вязание");
    EXPECT_EQ(num(list[0], u"usageCount"), 2);
    EXPECT_EQ(str(list[1], u"kind"), "planned");

    EXPECT_EQ(
        c.Post("/mood-activities", s.auth(), R"({"label":"x","kind":"later"})", "application/json")
            ->status,
        422);
    // The label is not empty as sent, but nothing is left of it once trimmed.
    EXPECT_EQ(c.Post("/mood-activities", s.auth(), R"({"label":"  ","kind":"current"})",
                     "application/json")
                  ->status,
              422);
}

}  // namespace
}  // namespace kiv::server::test
