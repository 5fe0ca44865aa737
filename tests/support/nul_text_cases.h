/*
 * Runs one scenario per case through the in-process server: sign in, store known data, snapshot
 * what the API returns, send the case's body, then check the refusal and compare a second snapshot
 * with the first. The table supplies the request and the member path the reply must name, so a new
 * case needs only a new row. Seeding has to finish before the first snapshot, or the comparison
 * would report the seeds themselves as changes.
 */
#pragma once

// Text holding U+0000 sent to every endpoint that writes: each answers 422 naming the member and
// leaves everything stored as it was. Shared by the SQLite and the PostgreSQL server tests (each
// instantiates NulTextTest; PostgreSQL would cut such text at the U+0000 or refuse it).

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/server_in_process.h"

namespace kiv::server::test {

// `family` picks the client the request goes through. `field` is matched exactly against the
// reply's `details.field` and is also built into the expected message.
struct NulTextCase {
    const char* name;
    Family family;
    const char* method;
    const char* path;
    std::string body;
    const char* field;
};

// A note content whose document text holds U+0000 (escaped inside the content text).
inline std::string documentWithText(const std::string& textJson) {
    // `textJson` is pasted in as it stands, so it must be a JSON string with its own quotes.
    const std::string content =
        R"({"format":"kiv.document","version":1,"document":{"id":"d","version":1,"blocks":[)"
        R"({"id":"b1","type":"paragraph","attrs":{},"content":[{"text":)" +
        textJson + R"(,"marks":[]}],"children":[],"annotations":[]}],"crossBlockAnnotations":[]}})";
    return json::stringify(json::Value(kiv::u16(content)));
}

inline const std::vector<NulTextCase>& nulTextCases() {
    static const std::vector<NulTextCase> cases{
        {"note_title", Family::Api, "PUT", "/notes/note-1",
         R"({"title":"за\u0000метка","content":"c","version":1})", "title"},
        {"note_plain_content", Family::Api, "PUT", "/notes/note-1",
         R"({"title":"t","content":"текст\u0000","version":1})", "content"},
        {"note_document_text", Family::Api, "PUT", "/notes/note-1",
         R"({"title":"t","content":)" + documentWithText(R"("до\u0000после")") + R"(,"version":1})",
         "content"},
        {"new_note_title", Family::Api, "PUT", "/notes/note-2",
         R"({"title":"\u0000","content":"c"})", "title"},
        {"entity_name", Family::Api, "PUT", "/entities",
         R"({"entities":[{"id":"e1","name":"Кни\u0000га","type":"book"}]})", "entities[0].name"},
        {"entity_key", Family::Api, "PUT", "/entities",
         R"({"entities":[{"id":"e1","name":"Книга","type":"book","x\u0000":1}]})", "entities[0]"},
        {"category_name", Family::Api, "PUT", "/entity-categories",
         R"({"categories":[{"id":"c1","name":"\u0000"}]})", "categories[0].name"},
        {"settings_value", Family::Auth, "PATCH", "/auth/me/settings",
         R"({"settings":{"featureFlags":{"theme":"da\u0000rk"}}})", "settings.featureFlags.theme"},
        {"settings_in_list", Family::Auth, "PATCH", "/auth/me/settings",
         R"({"settings":{"recent":["a","b\u0000"]}})", "settings.recent[1]"},
        {"mood_activity_label", Family::Api, "POST", "/mood-activities",
         R"({"label":"Бег\u0000","kind":"current"})", "label"},
    };
    return cases;
}

class NulTextTest : public ServerFixture, public ::testing::WithParamInterface<NulTextCase> {
protected:
    // Everything a refused write could have touched, as the API answers it.
    std::string stored(const Session& s) {
        std::string out;
        auto api = client(Family::Api);
        // `note-2` is never seeded; its status and body are kept so that a note created by the
        // `new_note_title` case would show up as a difference.
        for (const char* path : {"/notes/note-1", "/notes/note-2", "/notes", "/entities",
                                 "/entity-categories", "/mood-activities"}) {
            auto r = api.Get(path, s.auth());
            // A request that got no response is recorded as "-" instead of being dereferenced.
            out += std::string(path) + " " + (r ? std::to_string(r->status) + " " + r->body : "-") +
                   "\n";
        }
        auto me = client(Family::Auth).Get("/auth/me", s.auth());
        out += "/auth/me " + (me ? me->body : "-");
        return out;
    }

    // Returns void because the ASSERT macros leave the function with a plain `return`.
    void refusesAndKeepsEverything() {
        const NulTextCase& k = GetParam();
        Session s = signIn();
        auto api = client(Family::Api);
        ASSERT_EQ(api.Put("/notes/note-1", s.auth(), R"({"title":"Было","content":"текст"})",
                          "application/json")
                      ->status,
                  200);
        ASSERT_EQ(
            api.Put("/entities", s.auth(),
                    R"({"entities":[{"id":"e0","name":"Было","type":"book"}]})", "application/json")
                ->status,
            200);
        ASSERT_EQ(api.Post("/mood-activities", s.auth(), R"({"label":"Чтение","kind":"current"})",
                           "application/json")
                      ->status,
                  201);
        // The seeded theme differs from the one in `settings_value`, so an overwrite would be
        // visible.
        ASSERT_EQ(
            client(Family::Auth)
                .Patch("/auth/me/settings", s.auth(),
                       R"({"settings":{"featureFlags":{"theme":"light"}}})", "application/json")
                ->status,
            200);
        const std::string before = stored(s);

        auto c = client(k.family);
        const std::string method = k.method;
        // Any method other than POST or PATCH is sent as PUT.
        httplib::Result r = method == "POST" ? c.Post(k.path, s.auth(), k.body, "application/json")
                            : method == "PATCH"
                                ? c.Patch(k.path, s.auth(), k.body, "application/json")
                                : c.Put(k.path, s.auth(), k.body, "application/json");
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422) << r->body;
        const json::Value body = parseBody(r);
        EXPECT_EQ(str(body, u"error"), "validation_failed");
        // Stops here when `details` is absent, since the next line dereferences it.
        ASSERT_TRUE(body.get(u"details"));
        EXPECT_EQ(str(*body.get(u"details"), u"field"), k.field);
        EXPECT_EQ(str(body, u"message"),
                  std::string("Поле «") + k.field + "» содержит недопустимый символ U+0000");
        EXPECT_EQ(stored(s), before) << "a refused write changed nothing";
    }
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// struct's raw bytes.
inline void PrintTo(const NulTextCase& k, std::ostream* os) {
    *os << k.name;
}

// GoogleTest accepts only letters, digits and underscores here, and each name must be unique in
// the table.
inline std::string nulTextCaseName(const ::testing::TestParamInfo<NulTextCase>& info) {
    return info.param.name;
}

}  // namespace kiv::server::test
