/*
 * Tests a SQLite wrapper on real files in fresh temporary directories. The parameterized fixture
 * opens a database with a given number of readers and a one-column table; its tests mix
 * transaction() and read() across threads, nested calls and failures. The migration tests do
 * without the fixture: they open a current database, undo newer schema parts by hand, lower
 * user_version, close it by leaving the inner block, and open the same path again so that the
 * constructor has to migrate.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "server/db/database.h"

// Reads run on their own connections beside the one writer: a read neither waits for a write in
// progress nor sees it before it commits; inside a transaction, a read sees the transaction's own
// changes.

namespace kiv::server::test {
namespace {

class DatabaseTest : public ::testing::TestWithParam<std::size_t> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kiv-server-db-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_db = std::make_unique<Database>(m_root + "/kiv.db", GetParam());
        m_db->transaction(
            [](Database& db) { db.exec("CREATE TABLE items (value INTEGER NOT NULL)"); });
    }
    void TearDown() override {
        // Closing comes first, so the connections let go of their files before the directory is
        // removed.
        m_db.reset();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    // Goes through m_db, so the answer depends on the calling thread: inside that thread's
    // transaction it includes uncommitted rows, elsewhere it does not. count(*) yields a row even
    // for an empty table, so step() goes unchecked.
    std::int64_t count() {
        return m_db->read([](Database& db) {
            Statement& st = db.prepare("SELECT count(*) FROM items");
            st.step();
            return st.integer(0);
        });
    }
    void insert(Database& db, int value) {
        db.prepare("INSERT INTO items (value) VALUES (?)").bind(1, value).run();
    }

    std::string m_root;
    std::unique_ptr<Database> m_db;
};

using ReadPoolTest = DatabaseTest;

TEST_P(ReadPoolTest, ReadBesideAnOpenWriteSeesOnlyCommittedRows) {
    m_db->transaction([&](Database& db) { insert(db, 1); });
    // written tells the main thread that row 2 is in place; release holds the transaction open
    // until the outside read has been judged.
    std::promise<void> written;
    std::promise<void> release;
    std::thread writer([&] {
        m_db->transaction([&](Database& db) {
            insert(db, 2);
            // Reads inside the transaction see its own row.
            EXPECT_EQ(count(), 2);
            written.set_value();
            release.get_future().wait();
        });
    });
    written.get_future().wait();
    // Runs on a thread of its own, so a blocked read ends in a timeout. Row 2 is still
    // uncommitted, hence the expected count of 1.
    auto reading = std::async(std::launch::async, [&] { return count(); });
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the read waited for the write";
    EXPECT_EQ(reading.get(), 1) << "an uncommitted row was read";
    release.set_value();
    writer.join();
    EXPECT_EQ(count(), 2);
}

TEST_P(ReadPoolTest, ReadsNestAndFailuresLeaveTheConnectionUsable) {
    m_db->transaction([&](Database& db) { insert(db, 7); });
    // The value 7 plus a count of 1 gives 8. The inner read starts while the outer one still holds
    // its connection, so with a single reader it must not wait for a second.
    const auto nested = m_db->read([&](Database& db) {
        Statement& st = db.prepare("SELECT value FROM items");
        st.step();
        return st.integer(0) + count();
    });
    EXPECT_EQ(nested, 8);
    EXPECT_THROW(m_db->read([](Database& db) { db.prepare("SELECT nothing FROM nowhere"); }),
                 DatabaseError);
    EXPECT_THROW(m_db->read([&](Database& db) { insert(db, 8); }), DatabaseError)
        << "reads never write";
    // Ten reads outnumber the larger pool of four, so a connection lost to one of the throws would
    // show up. The count of 1 also proves that 8 was not stored.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(count(), 1);
}

// Servers before the analyses' migration created that table themselves at start: a database
// they left at schema 1 already holds it, and the migration must keep its rows.
TEST(DatabaseMigrationTest, AnalysesTableLeftBySchemaOneIsKept) {
    char pattern[] = "/tmp/kiv-server-db-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string path = root + "/kiv.db";
    int latest = 0;
    {
        Database db(path, 0);
        // Taken from a fresh database instead of a written number, so the comparison after
        // reopening keeps up with added migrations.
        latest = db.schemaVersion();
        EXPECT_GE(latest, 2);
        db.transaction([](Database& d) {
            d.exec(
                "INSERT INTO users (id, provider, subject, email, created_at_ms) VALUES "
                "('u1', 'local', 'u1', 'u1@example.org', 0)");
            d.exec("INSERT INTO ai_analyses VALUES ('u1', 'n1', 'hash', '{}', 0)");
        });
        // What the migrations after the analyses' one created, a schema-1 database lacks.
        db.transaction([](Database& d) {
            d.exec("DROP INDEX refresh_tokens_by_expiry");
            d.exec("DROP INDEX refresh_tokens_revoked");
            d.exec("DROP INDEX refresh_tokens_sealed");
            d.exec("DROP INDEX note_saves_by_note");
            d.exec("DROP TABLE pending_sign_ins");
            d.exec("DROP TABLE user_identities");
            // SQLite treats this number as part of the transaction, so the drops and the lower
            // version take effect together.
            d.exec("PRAGMA user_version=1");
        });
    }
    Database reopened(path, 0);
    EXPECT_EQ(reopened.schemaVersion(), latest);
    EXPECT_EQ(reopened.read([](Database& d) {
        Statement& st = d.prepare("SELECT count(*) FROM ai_analyses");
        st.step();
        return st.integer(0);
    }),
              1);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// Identities were keyed by provider id and subject until schema 7: the migration keeps them, with
// no issuer yet, and no longer holds one subject per provider id.
TEST(DatabaseMigrationTest, IdentitiesStoredBeforeIssuersAreKeptWithoutAnIssuer) {
    char pattern[] = "/tmp/kiv-server-db-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string path = root + "/kiv.db";
    {
        Database db(path, 0);
        db.transaction([](Database& d) {
            d.exec(
                "INSERT INTO users (id, provider, subject, email, created_at_ms) VALUES "
                "('u1', 'hub', '1001', 'u1@example.org', 0)");
            d.exec("DROP TABLE user_identities");
            d.exec(
                "CREATE TABLE user_identities (provider TEXT NOT NULL, subject TEXT NOT NULL, "
                "user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, email TEXT, "
                "email_verified INTEGER NOT NULL DEFAULT 0, created_at_ms INTEGER NOT NULL, "
                "last_sign_in_at_ms INTEGER NOT NULL, PRIMARY KEY (provider, subject))");
            // Created 5 and last sign-in 6 differ on purpose of the check below: a migration that
            // swapped the two columns would return 6 where 5 is expected.
            d.exec(
                "INSERT INTO user_identities VALUES ('hub', '1001', 'u1', 'a@example.org', 1, 5, "
                "6)");
            d.exec("ALTER TABLE pending_sign_ins DROP COLUMN browser_hash");  // added by 9
            d.exec("PRAGMA user_version=7");
        });
    }
    Database reopened(path, 0);
    EXPECT_GE(reopened.schemaVersion(), 8);
    reopened.transaction([](Database& d) {
        // The last column is a comparison, so 1 in st.integer(6) means that the issuer is NULL.
        Statement& st = d.prepare(
            "SELECT provider, subject, user_id, email, email_verified, created_at_ms, issuer IS "
            "NULL FROM user_identities");
        ASSERT_TRUE(st.step());
        EXPECT_EQ(st.text(0), "hub");
        EXPECT_EQ(st.text(1), "1001");
        EXPECT_EQ(st.text(2), "u1");
        EXPECT_EQ(st.text(3), "a@example.org");
        EXPECT_EQ(st.integer(4), 1);
        EXPECT_EQ(st.integer(5), 5);
        EXPECT_EQ(st.integer(6), 1);
        // Same provider and subject as the kept row, a pair the old primary key would refuse a
        // second time; the issuer now tells the two apart.
        d.exec(
            "INSERT INTO user_identities (issuer, provider, subject, user_id, created_at_ms, "
            "last_sign_in_at_ms) VALUES ('https://other.example', 'hub', '1001', 'u1', 7, 7)");
    });
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

INSTANTIATE_TEST_SUITE_P(Readers, ReadPoolTest, ::testing::Values(std::size_t{4}, std::size_t{1}),
                         [](const auto& info) { return std::to_string(info.param) + "_readers"; });

}  // namespace
}  // namespace kiv::server::test
