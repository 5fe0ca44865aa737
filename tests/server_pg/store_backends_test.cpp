// The stores on both databases through one table of tests: every case runs on SQLite and on
// PostgreSQL. Concurrent writers of one note, one dedupe key or one new note id must leave exactly
// one winner on both (PostgreSQL runs writers side by side; SQLite has one writer).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "pg_support.h"
#include "server/ai/analysis_store.h"
#include "server/auth/identity_store.h"
#include "server/auth/session_store.h"
#include "server/catalog/catalog_store.h"
#include "server/db/database.h"
#include "server/notes/note_store.h"
#include "server/notifications/notification_store.h"

namespace kiv::server::test {
namespace {

// Runs the note, notification, catalogue, analysis, session and identity stores through one
// fixture whose parameter is the database dialect. SetUp prepares temporary storage, opens a
// Database over it and adds the users alice and bob, whose rows the stored data refers to. Four
// stores live in the fixture and are rebuilt with the Database by open(); the session and identity
// stores are built inside the cases that need them, over the same Database. Times are passed in as
// kNow plus an offset instead of being read from a clock, so order, expiry and day numbers can be
// checked exactly.
constexpr std::int64_t kNow = 1767225600000;  // beyond 32 bits, as every time here

// A fixture object serves one case on one dialect, so cases share no rows and may reuse ids such
// as "n1" and "alice". Either m_pg or m_root is filled, never both, and TearDown relies on that to
// know what to remove.
class StoreTest : public ::testing::TestWithParam<Dialect> {
protected:
    void SetUp() override {
        if (GetParam() == Dialect::Postgres) {
            m_pg = std::make_unique<TempPgDatabase>();
            // A failed ASSERT here leaves SetUp at once; gtest then skips the test body but still
            // calls TearDown, which therefore has to cope with m_db never having been opened.
            ASSERT_FALSE(m_pg->url().empty());
            m_url = m_pg->url();
        } else {
            // mkdtemp writes the chosen name over the X's in place, so this must be a writable
            // array and not a pointer to a literal.
            char pattern[] = "/tmp/kiv-store-test-XXXXXX";
            ASSERT_NE(::mkdtemp(pattern), nullptr);
            m_root = pattern;
            m_url = "sqlite:" + m_root + "/kiv.db";
        }
        open();
        addUser("alice");
        addUser("bob");
    }
    // The Database goes first, so its connections are closed before the temporary PostgreSQL
    // database or the SQLite directory is removed under them. The stores are destroyed later with
    // the fixture, so nothing may call them after this first reset.
    void TearDown() override {
        m_db.reset();
        m_pg.reset();
        if (!m_root.empty()) {
            // The error_code overload reports a failed removal without throwing, so leftover files
            // do not turn a passed case into a failed one.
            std::error_code ec;
            std::filesystem::remove_all(m_root, ec);
        }
    }

    // Also called in the middle of a case to imitate a restart on the same data. The old Database
    // is destroyed before the new one is constructed, so the two never overlap on one url, and
    // every store is rebuilt because the previous ones were made from the destroyed Database.
    void open() {
        m_db.reset();
        m_db = std::make_unique<Database>(DatabaseConfig{m_url, 4});
        // The Sqlite prefix of the store classes does not limit them to that database: the same
        // classes run here on whichever dialect m_url selects.
        m_notes = std::make_unique<SqliteNoteStore>(*m_db);
        m_notifications = std::make_unique<SqliteNotificationStore>(*m_db);
        m_catalog = std::make_unique<SqliteCatalogStore>(*m_db);
        m_analyses = std::make_unique<ai::SqliteAnalysisStore>(*m_db);
    }

    // Stored rows refer to a user, so a case that writes for an id not added here breaks a
    // constraint. The id doubles as the subject, which keeps users of the one provider 'test'
    // distinct.
    void addUser(const std::string& id) {
        m_db->transaction([&](Database& db) {
            db.prepare(
                  "INSERT INTO users (id, provider, subject, email, created_at_ms) VALUES (?, "
                  "'test', ?, ?, ?)")
                .bind(1, id)
                .bind(2, id)
                .bind(3, id + "@example.org")
                .bind(4, kNow)
                .run();
        });
    }

    // Builds a write whose derived fields agree with its text. The text goes into the JSON without
    // escaping, so callers must pass none with quotes, backslashes or line breaks. The preview is
    // cut at 40 bytes, not letters, and a Cyrillic letter takes two: "про Осень" is 17 bytes and
    // stays whole.
    static NoteWrite write(const std::string& title, const std::string& text, int words = 1) {
        NoteWrite w;
        w.title = title;
        w.content = "{\"text\":\"" + text + "\"}";
        w.plainText = text;
        w.preview = text.substr(0, 40);
        w.searchText = title + "\n" + text;
        w.wordCount = words;
        return w;
    }

    std::string m_root;
    std::string m_url;
    std::unique_ptr<TempPgDatabase> m_pg;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<SqliteNoteStore> m_notes;
    std::unique_ptr<SqliteNotificationStore> m_notifications;
    std::unique_ptr<SqliteCatalogStore> m_catalog;
    std::unique_ptr<ai::SqliteAnalysisStore> m_analyses;
};

TEST_P(StoreTest, MigrationsRunOnceAndDataOutlivesAReopen) {
    EXPECT_EQ(m_db->dialect(), GetParam());
    const int version = m_db->schemaVersion();
    EXPECT_GE(version, 3);
    ASSERT_FALSE(
        m_notes->save("alice", "n1", write("Заголовок", "текст"), std::nullopt, kNow).conflict);
    // Opening again runs the start-up path over an already migrated database; an equal version
    // below shows that no step was applied twice.
    open();
    EXPECT_EQ(m_db->schemaVersion(), version);
    const auto found = m_notes->find("alice", "n1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, "Заголовок");
    EXPECT_EQ(found->updatedAtMs, kNow);
}

TEST_P(StoreTest, NoteVersionsAdvanceAndStaleWritesConflict) {
    // One save and its expected outcome. On a conflict the returned record carries the stored
    // version, not the one the caller sent, so versionAfter is simply the stored version after the
    // step in both outcomes.
    struct Step {
        std::optional<std::int64_t> expected;
        bool conflict;
        std::int64_t versionAfter;
    };
    // Created without a version; then only the stored version is accepted.
    const Step steps[] = {{std::nullopt, false, 1}, {1, false, 2}, {1, true, 2},
                          {std::nullopt, true, 2},  {3, true, 2},  {2, false, 3}};
    int i = 0;
    for (const Step& step : steps) {
        // Traced: creation gives 1, expecting 1 gives 2, expecting 1 again is stale and stays at
        // 2, no version on an existing note conflicts, 3 is ahead of the stored 2 and conflicts
        // too, and expecting 2 gives 3.
        const NoteSaveResult r = m_notes->save("alice", "n1", write("t", "w" + std::to_string(i)),
                                               step.expected, kNow + i);
        EXPECT_EQ(r.conflict, step.conflict) << "step " << i;
        EXPECT_EQ(r.record.version, step.versionAfter) << "step " << i;
        EXPECT_EQ(r.created, i == 0) << "step " << i;
        ++i;
    }
    // Another user's note of the same id is another note.
    EXPECT_TRUE(m_notes->save("bob", "n1", write("t", "b"), std::nullopt, kNow).created);
    EXPECT_TRUE(m_notes->remove("alice", "n1", kNow + 10));
    // The second removal finds no live note and reports false, so a repeated delete is harmless
    // and can be told from the first.
    EXPECT_FALSE(m_notes->remove("alice", "n1", kNow + 11));
    EXPECT_FALSE(m_notes->find("alice", "n1"));
    EXPECT_TRUE(m_notes->find("bob", "n1"));
    // Three saves recorded for the day, the delete not among them.
    EXPECT_EQ(m_notes->activity("alice", kNow, kNow + 100).saves.size(), 3u);
    // Days are whole multiples of 86400000 ms since the epoch. kNow is exactly 20454 of them, the
    // start of a UTC day, so the small offsets used here cannot spill into a neighbouring day.
    EXPECT_EQ(m_notes->saveDays("alice", 0, kNow + 100),
              std::vector<std::int64_t>{kNow / 86400000});
}

TEST_P(StoreTest, ARecreatedNoteContinuesAboveItsDeletedVersions) {
    for (int i = 0; i < 3; ++i) {
        // The first save creates the note and passes no version; the next two pass 1 and 2, which
        // leaves the note at version 3 before it is removed.
        const std::optional<std::int64_t> expected =
            i == 0 ? std::nullopt : std::optional<std::int64_t>(i);
        ASSERT_FALSE(m_notes->save("alice", "n1", write("t", "v"), expected, kNow + i).conflict);
    }
    ASSERT_TRUE(m_notes->remove("alice", "n1", kNow + 5));
    const NoteSaveResult again =
        m_notes->save("alice", "n1", write("t", "again"), std::nullopt, kNow + 6);
    EXPECT_FALSE(again.conflict);
    EXPECT_TRUE(again.created);
    // Numbering goes on from 3 to 4. If it restarted at 1, the new note would reach 3 again after
    // two more saves, and a writer still holding the old 3 would overwrite text it had never seen.
    EXPECT_EQ(again.record.version, 4);
    // A writer that still holds version 3 of the deleted note.
    const NoteSaveResult stale = m_notes->save("alice", "n1", write("t", "stale"), 3, kNow + 7);
    EXPECT_TRUE(stale.conflict);
    EXPECT_EQ(stale.record.version, 4);
    EXPECT_EQ(m_notes->find("alice", "n1")->content, write("t", "again").content);
    // Other users' ids and other ids start at 1 as before.
    EXPECT_EQ(m_notes->save("bob", "n1", write("t", "b"), std::nullopt, kNow).record.version, 1);
    EXPECT_EQ(m_notes->save("alice", "n2", write("t", "c"), std::nullopt, kNow).record.version, 1);
}

TEST_P(StoreTest, PurgeKeepsUsedTokensUntilTheyExpireAndDropsRevokedFamilies) {
    SqliteSessionStore sessions(*m_db);
    constexpr std::int64_t kGrace = 60000;
    constexpr std::int64_t kTtl = 1000000;
    // Adds a token for alice that expires kTtl after it was issued: a0, a1 and b0 at kNow +
    // 1000000, a2 at kNow + 1500000.
    auto add = [&](const std::string& hash, const std::string& family, std::int64_t issued) {
        sessions.addToken({hash, family, "alice", issued, issued + kTtl});
    };
    add("a0", "live", kNow);
    add("a1", "live", kNow);
    add("a2", "live", kNow + 500000);
    add("b0", "gone", kNow);
    // Builds the chain a0 to a1 to a2. The two uses lie 500000 ms apart, far more than kGrace, so
    // one purge can find a0 past its grace period while a1 is still within it.
    sessions.transaction([&](SessionTransaction& tx) {
        tx.markUsed("a0", kNow, "a1", "sealed-a1");
        tx.markUsed("a1", kNow + 500000, "a2", "sealed-a2");
    });
    sessions.revokeFamilyOf("b0", kNow);
    // Prints the table as one string, hash by hash, with a plus where a sealed successor is still
    // stored. It lets each check below see deleted rows and cleared successors together.
    auto rows = [&] {
        return m_db->read([](Database& db) {
            Statement& st = db.prepare(
                "SELECT token_hash, CASE WHEN successor_sealed IS NULL THEN 0 ELSE 1 END FROM "
                "refresh_tokens ORDER BY token_hash");
            std::string out;
            while (st.step()) out += st.text(0) + (st.integer(1) != 0 ? "+ " : " ");
            return out;
        });
    };
    // Within the grace period nothing goes.
    EXPECT_EQ(sessions.purgeTokens(kNow + kGrace - 1, kGrace, 100), 0u);
    EXPECT_EQ(rows(), "a0+ a1+ a2 b0 ");
    // Past it: the revoked family goes, and the sealed successor of the token used then.
    EXPECT_EQ(sessions.purgeTokens(kNow + kGrace + 1, kGrace, 1), 2u);
    EXPECT_EQ(rows(), "a0 a1+ a2 ");
    // Expired: a0 and a1, which stayed as used tokens until then.
    EXPECT_EQ(sessions.purgeTokens(kNow + kTtl, kGrace, 100), 2u);
    EXPECT_EQ(rows(), "a2 ");
}

TEST_P(StoreTest, ConcurrentWritersOfOneVersionLeaveOneWinner) {
    ASSERT_FALSE(m_notes->save("alice", "n1", write("t", "start"), std::nullopt, kNow).conflict);
    constexpr int kWriters = 4;
    for (int round = 0; round < 5; ++round) {
        // The same expected version from every writer, and one new note id created by all.
        const std::int64_t version = m_notes->find("alice", "n1")->version;
        const std::string fresh = "new-" + std::to_string(round);
        // A starting gate: each writer adds itself and spins until all four have arrived, so the
        // saves overlap as far as possible. It is declared before the futures because a future
        // from std::async waits for its thread when destroyed, so the threads end before the
        // variables they refer to.
        std::atomic<int> ready{0};
        std::vector<std::future<std::pair<bool, bool>>> writers;
        for (int w = 0; w < kWriters; ++w) {
            // launch::async is required. A deferred task would run only inside get(), and the
            // first one would then spin forever waiting for writers that had not started. The
            // writer number is captured by value because the loop changes it.
            writers.push_back(std::async(std::launch::async, [&, w] {
                ++ready;
                while (ready.load() < kWriters) std::this_thread::yield();
                const std::string text = "writer " + std::to_string(w);
                const bool updated =
                    !m_notes->save("alice", "n1", write("t", text), version, kNow).conflict;
                const bool created =
                    m_notes->save("alice", fresh, write("t", text), std::nullopt, kNow).created;
                return std::pair{updated, created};
            }));
        }
        int updates = 0;
        int creations = 0;
        for (auto& f : writers) {
            const auto [updated, created] = f.get();
            // Each bool adds 0 or 1, so the sum is the number of winners: 0 would mean a lost
            // update, 2 or more that two writers both passed the version check.
            updates += updated;
            creations += created;
        }
        EXPECT_EQ(updates, 1) << "round " << round;
        EXPECT_EQ(creations, 1) << "round " << round;
        // Losing writers must leave no trace: four attempts move the version by one, and the new
        // note stays at 1 instead of being saved again by those that came second.
        EXPECT_EQ(m_notes->find("alice", "n1")->version, version + 1);
        EXPECT_EQ(m_notes->find("alice", fresh)->version, 1);
    }
}

TEST_P(StoreTest, ListPagesByTimeAndSearchesText) {
    const char* titles[] = {"Осень", "Зима", "Весна", "Лето"};
    for (int i = 0; i < 4; ++i) {
        // Times rise with the index, so newest first means n3, n2, n1, n0.
        m_notes->save("alice", "n" + std::to_string(i),
                      write(titles[i], std::string("про ") + titles[i]), std::nullopt, kNow + i);
    }
    bool more = false;
    auto page = m_notes->list("alice", 3, std::nullopt, "", more);
    ASSERT_EQ(page.size(), 3u);
    EXPECT_TRUE(more);
    EXPECT_EQ(page[0].id, "n3");
    // The cursor is the time and id of the last note received, n1, and the next page starts
    // strictly after it, so n1 is not repeated. `more` is written on each call and turns false
    // once the remaining notes fit.
    page = m_notes->list("alice", 3, NoteCursor{page[2].updatedAtMs, page[2].id}, "", more);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_FALSE(more);
    EXPECT_EQ(page[0].id, "n0");
    // The search needle is matched as a substring, the same on both databases.
    page = m_notes->list("alice", 10, std::nullopt, "Зим", more);
    ASSERT_EQ(page.size(), 1u);
    EXPECT_EQ(page[0].title, "Зима");
    EXPECT_TRUE(m_notes->list("alice", 10, std::nullopt, "50%_", more).empty());
    EXPECT_TRUE(m_notes->list("bob", 10, std::nullopt, "", more).empty());
    EXPECT_EQ(m_notes->texts("alice").size(), 4u);
    EXPECT_EQ(m_notes->usersWithNotes(), std::vector<std::string>{"alice"});
}

TEST_P(StoreTest, NotificationsDedupeListAndChangeStatus) {
    auto make = [](const std::string& id, std::optional<std::string> key) {
        NewNotification n;
        n.id = id;
        n.kind = "writing_streak";
        n.title = "3 дня подряд";
        n.dataJson = "{\"days\":3}";
        n.dedupeKey = std::move(key);
        return n;
    };
    ASSERT_TRUE(m_notifications->insert("alice", make("a1", "k"), kNow));
    EXPECT_FALSE(m_notifications->insert("alice", make("a2", "k"), kNow + 1));
    EXPECT_TRUE(m_notifications->insert("bob", make("b1", "k"), kNow + 1));
    // A missing key takes no part in deduplication: a3 and a4 both have none and both are stored,
    // while a2 was refused for repeating "k". Keys are also separate per user, as b1 shows.
    EXPECT_TRUE(m_notifications->insert("alice", make("a3", std::nullopt), kNow + 2));
    EXPECT_TRUE(m_notifications->insert("alice", make("a4", std::nullopt), kNow + 3));

    // The same key from several writers at once: one stored, no failure.
    std::vector<std::future<bool>> racers;
    for (int i = 0; i < 4; ++i) {
        racers.push_back(std::async(std::launch::async, [&, i] {
            return m_notifications
                ->insert("alice", make("race" + std::to_string(i), "race"), kNow + 4)
                .has_value();
        }));
    }
    int stored = 0;
    for (auto& r : racers) stored += r.get();
    EXPECT_EQ(stored, 1);

    const auto all = m_notifications->list("alice", {}, 10);
    // The four are a1, a3, a4 and the one race winner. The winner has the latest time, kNow + 4,
    // and so takes index 0, which puts a4 at index 1. An empty status list means no filter.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[1].id, "a4");  // newest first
    const auto changed = m_notifications->setStatus("alice", "a3", "read", kNow + 5);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, "read");
    EXPECT_EQ(changed->updatedAtMs, kNow + 5);
    EXPECT_FALSE(m_notifications->setStatus("bob", "a3", "read", kNow + 5));
    EXPECT_EQ(m_notifications->list("alice", {"delivered", "unread"}, 10).size(), 3u);
    EXPECT_EQ(m_notifications->list("alice", {"read"}, 10).size(), 1u);
    EXPECT_EQ(m_notifications->find("alice", "a1")->dataJson, "{\"days\":3}");
    EXPECT_FALSE(m_notifications->find("bob", "a1"));
}

TEST_P(StoreTest, CatalogueAndAnalysesKeepOneRowPerKey) {
    EXPECT_FALSE(m_catalog->list("alice", "entities"));
    m_catalog->putList("alice", "entities", "[1]", kNow);
    m_catalog->putList("alice", "entities", "[1,2]", kNow + 1);
    EXPECT_EQ(m_catalog->list("alice", "entities"), "[1,2]");
    bool created = false;
    m_catalog->addActivity("alice", {"current", "Чтение", "чтение", "preset"}, kNow, created);
    EXPECT_TRUE(created);
    // The label and source differ but the third field, "чтение", is the same, so the stored row
    // comes back unchanged and `created` is set to false: the first writer's spelling and source
    // stay.
    const StoredActivity again =
        m_catalog->addActivity("alice", {"current", "ЧТЕНИЕ", "чтение", "custom"}, kNow, created);
    EXPECT_FALSE(created);
    EXPECT_EQ(again.label, "Чтение");
    EXPECT_EQ(again.source, "preset");
    EXPECT_EQ(m_catalog->activities("alice").size(), 1u);

    m_analyses->put("alice", "n1", {"h1", "{}"}, kNow);
    m_analyses->put("alice", "n1", {"h2", "{\"a\":1}"}, kNow + 1);
    EXPECT_EQ(m_analyses->find("alice", "n1")->inputHash, "h2");
    EXPECT_FALSE(m_analyses->find("bob", "n1"));
    m_analyses->remove("alice", "n1");
    EXPECT_FALSE(m_analyses->find("alice", "n1"));
}

TEST_P(StoreTest, AFailedTransactionRollsBackAndTheConnectionStaysUsable) {
    // The first insert is valid on its own, so the empty list checked afterwards proves that it
    // was undone along with the failing one. The exception must also leave transaction() for the
    // caller to see.
    EXPECT_THROW(m_db->transaction([&](Database& db) {
        db.prepare(
              "INSERT INTO user_lists (user_id, kind, json, updated_at_ms) VALUES (?, ?, ?, ?)")
            .bind(1, "alice")
            .bind(2, "entities")
            .bind(3, "[]")
            .bind(4, kNow)
            .run();
        // A broken constraint: the user does not exist.
        db.prepare(
              "INSERT INTO user_lists (user_id, kind, json, updated_at_ms) VALUES (?, ?, ?, ?)")
            .bind(1, "nobody")
            .bind(2, "entities")
            .bind(3, "[]")
            .bind(4, kNow)
            .run();
    }),
                 DatabaseError);
    EXPECT_FALSE(m_catalog->list("alice", "entities"));
    // PostgreSQL refuses further statements on a connection whose transaction has failed until it
    // is rolled back, so a write that works here shows that the failure did not linger.
    m_catalog->putList("alice", "entities", "[3]", kNow);
    EXPECT_EQ(m_catalog->list("alice", "entities"), "[3]");
}

// Identities stored while they were keyed by the provider id (no issuer) take the issuer their id
// names at the next start; when two ids named one issuer, the older identity wins and the other
// is left without one, so the person is one user from then on.
TEST_P(StoreTest, IdentitiesWithoutAnIssuerAdoptTheirProvidersOne) {
    m_db->transaction([&](Database& db) {
        auto add = [&](const char* provider, const char* subject, const char* user,
                       std::int64_t at) {
            db.prepare(
                  "INSERT INTO user_identities (provider, subject, user_id, email, email_verified, "
                  "created_at_ms, last_sign_in_at_ms) VALUES (?, ?, ?, NULL, 0, ?, ?)")
                .bind(1, std::string_view(provider))
                .bind(2, std::string_view(subject))
                .bind(3, std::string_view(user))
                .bind(4, at)
                .bind(5, at)
                .run();
        };
        add("hub", "1001", "alice", kNow);
        add("hub-eu", "1001", "bob", kNow + 1);
        add("gone", "1001", "bob", kNow);
    });
    SqliteIdentityStore store(*m_db);
    const std::string issuer = "https://api.hub.example";
    // The result counts identities left without an issuer. Alice's row is the first to claim this
    // issuer and subject, so 0; Bob's row under "hub-eu" then names the same pair and is left out,
    // so 1.
    EXPECT_EQ(store.adoptIssuer("hub", issuer), 0);
    EXPECT_EQ(store.adoptIssuer("hub-eu", issuer), 1);
    EXPECT_EQ(store.adoptIssuer("hub", issuer), 0);  // again at the next start: nothing changes

    StoredUser created;
    created.id = "new-user";
    created.email = "x@example.org";
    OutsideIdentity person{issuer, "hub-eu", "1001", std::nullopt, false, std::nullopt};
    // The provider id is "hub-eu", whose stored row belongs to Bob, yet Alice is found: issuer and
    // subject decide, not the provider id. `created` is the user to add when nothing matches and
    // goes unused here.
    EXPECT_EQ(store.resolveUser(person, false, created, kNow).id, "alice");
    // The same subject of another issuer is someone else, whatever the provider id.
    OutsideIdentity other{
        "https://id.other.example", "hub", "1001", std::nullopt, false, std::nullopt};
    // The first call finds no match and adds new-user; the second must find the identity stored by
    // the first.
    EXPECT_EQ(store.resolveUser(other, false, created, kNow).id, "new-user");
    EXPECT_EQ(store.resolveUser(other, false, created, kNow).id, "new-user");
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values(Dialect::Sqlite, Dialect::Postgres),
                         [](const ::testing::TestParamInfo<Dialect>& info) {
                             // gtest appends this to each test name, so a failure shows its
                             // database. Names must be unique and made of letters and digits.
                             return info.param == Dialect::Sqlite ? "Sqlite" : "Postgres";
                         });

}  // namespace
}  // namespace kiv::server::test
