// kiv-server in this process on a PostgreSQL database: text PostgreSQL cannot hold is refused
// before it reaches the database, and a locked row, a slow statement or a busy pool answers 503
// within its bound instead of holding the request.
//
// The bounds are PostgreSQL's own timers and a wait for a pooled connection, so these tests wait
// real (short) times; the elapsed limits checked are generous for a loaded machine.

#include <chrono>
#include <future>

#include "pg_support.h"
#include "tests/support/nul_text_cases.h"

namespace kiv::server::test {
namespace {

class PgNulTextTest : public NulTextTest {
protected:
    void configure(ServerOptions& o) override { o.databaseUrl = m_db.url(); }

    TempPgDatabase m_db;
};

TEST_P(PgNulTextTest, RefusesAndKeepsEverything) {
    refusesAndKeepsEverything();
}

INSTANTIATE_TEST_SUITE_P(Writes, PgNulTextTest, ::testing::ValuesIn(nulTextCases()),
                         nulTextCaseName);

using namespace std::chrono_literals;

class PgBoundsTest : public ServerFixture {
protected:
    void configure(ServerOptions& o) override { o.databaseUrl = m_db.url(); }

    void restartWith(std::size_t pool, std::chrono::milliseconds lockTimeout,
                     std::chrono::milliseconds poolWait) {
        ServerOptions o = makeOptions();
        o.databaseReaders = pool;
        o.databaseLockTimeout = lockTimeout;
        o.databasePoolWait = poolWait;
        restartServer(std::move(o));
        m_session = signIn();
    }

    httplib::Result putNote(const std::string& title, std::optional<int> version) {
        std::string body = R"({"title":")" + title + R"(","content":"текст")";
        if (version) body += R"(,"version":)" + std::to_string(*version);
        return client(Family::Api)
            .Put("/notes/note-1", m_session.auth(), body + "}", "application/json");
    }

    // Holds the row of note-1 locked (as another instance's write would) until abort().
    class RowLock {
    public:
        explicit RowLock(const std::string& url) : m_connection(url), m_work(m_connection) {
            m_work.exec("SELECT id FROM notes WHERE id = 'note-1' FOR UPDATE");
        }
        void abort() { m_work.abort(); }

    private:
        pqxx::connection m_connection;
        pqxx::work m_work;
    };

    // Whether a backend of this database waits for a lock now.
    bool someoneWaitsForALock() const {
        pqxx::connection c(m_db.url());
        return pqxx::nontransaction(c)
                   .exec(
                       "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database()"
                       " AND wait_event_type = 'Lock'")[0][0]
                   .as<int>() > 0;
    }

    static void expectUnavailable(const httplib::Result& r) {
        ASSERT_TRUE(r) << "no answer: the request hung";
        EXPECT_EQ(r->status, 503) << r->body;
        EXPECT_EQ(str(parseBody(r), u"error"), "database_unavailable");
        EXPECT_EQ(r->get_header_value("Retry-After"), "5");
    }

    TempPgDatabase m_db;
    Session m_session;
};

TEST_F(PgBoundsTest, ARowLockedElsewhereAnswers503WithinTheLockTimeout) {
    restartWith(2, 300ms, 5000ms);
    ASSERT_EQ(putNote("первый", std::nullopt)->status, 200);
    RowLock lock(m_db.url());

    const auto start = std::chrono::steady_clock::now();
    const httplib::Result locked = putNote("второй", 1);
    expectUnavailable(locked);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

    // Once the lock is gone the same connections serve again, and the refused write left nothing.
    lock.abort();
    const httplib::Result after = putNote("второй", 1);
    ASSERT_EQ(after->status, 200) << after->body;
    EXPECT_EQ(num(parseBody(after), u"version"), 2);
}

TEST_F(PgBoundsTest, ABusyPoolAnswers503AfterThePoolWait) {
    restartWith(1, 10000ms, 300ms);
    ASSERT_EQ(putNote("первый", std::nullopt)->status, 200);
    RowLock lock(m_db.url());
    // The only pooled connection waits for the row lock inside a write.
    auto held = std::async(std::launch::async, [&] { return putNote("второй", 1); });
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!someoneWaitsForALock() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(someoneWaitsForALock());

    const auto start = std::chrono::steady_clock::now();
    expectUnavailable(client(Family::Api).Get("/notes", m_session.auth()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);

    lock.abort();
    const httplib::Result written = held.get();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->status, 200) << written->body;
    EXPECT_EQ(client(Family::Api).Get("/notes", m_session.auth())->status, 200);
}

TEST(PgStatementTimeoutTest, ASlowStatementIsCancelledAsUnavailableAndTheConnectionServesOn) {
    TempPgDatabase temp;
    ASSERT_FALSE(temp.url().empty());
    DatabaseConfig config;
    config.url = temp.url();
    config.pool = 1;
    config.statementTimeout = 200ms;
    Database db(config);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(db.read([](Database& d) { d.exec("SELECT pg_sleep(3)"); }), DatabaseUnavailable);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_EQ(db.read([](Database& d) {
        Statement& st = d.prepare("SELECT 40 + ?");
        st.bind(1, 2);
        return st.step() ? st.integer(0) : 0;
    }),
              42);
}

}  // namespace
}  // namespace kiv::server::test
