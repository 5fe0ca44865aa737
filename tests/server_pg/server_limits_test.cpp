// kiv-server in this process on a PostgreSQL database: text PostgreSQL cannot hold is refused
// before it reaches the database, a locked row, a slow statement or a busy pool answers 503
// within its bound instead of holding the request, and no error or log line quotes the password
// of the database URL.
//
// The bounds are PostgreSQL's own timers and a wait for a pooled connection, so these tests wait
// real (short) times; the elapsed limits checked are generous for a loaded machine.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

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

// On PostgreSQL an id of U+0000 or of bytes that are not UTF-8 would fail the statement (500), and
// a wrapped time would page from somewhere else.
TEST_F(PgBoundsTest, CursorsNoPageCouldHaveGivenAnswer422) {
    const Session s = signIn();
    for (const char* cursor :
         {"OTk5OTk5OTk5OTk5OTk5OTk5OTpub3RlLTE", "NTphAGI", "NTr_", "LTU6bm90ZS0x"}) {
        SCOPED_TRACE(cursor);
        auto r = client(Family::Api).Get(std::string("/notes?cursor=") + cursor, s.auth());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422) << r->body;
        const json::Value body = parseBody(r);
        ASSERT_TRUE(body.get(u"details"));
        EXPECT_EQ(str(*body.get(u"details"), u"field"), "cursor");
    }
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

// A PostgreSQL server as one that refuses the password looks to libpq: it asks for the password
// in clear text, then answers 28P01. Serves every connection until it ends.
class WrongPasswordServer {
public:
    WrongPasswordServer() {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_socket, 8) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ADD_FAILURE() << "the stand-in server cannot listen";
        }
        port = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            for (;;) {
                const int client = ::accept(m_socket, nullptr, nullptr);
                if (client < 0) return;
                serve(client);
                ::close(client);
            }
        });
    }
    ~WrongPasswordServer() {
        ::shutdown(m_socket, SHUT_RDWR);
        ::close(m_socket);
        m_thread.join();
    }
    WrongPasswordServer(const WrongPasswordServer&) = delete;
    WrongPasswordServer& operator=(const WrongPasswordServer&) = delete;

    int port = 0;

private:
    static bool readExactly(int fd, char* out, std::size_t size) {
        while (size > 0) {
            const ssize_t n = ::read(fd, out, size);
            if (n <= 0) return false;
            out += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }
    static std::uint32_t be32(const char* p) {
        return (std::uint32_t{static_cast<unsigned char>(p[0])} << 24) |
               (std::uint32_t{static_cast<unsigned char>(p[1])} << 16) |
               (std::uint32_t{static_cast<unsigned char>(p[2])} << 8) |
               std::uint32_t{static_cast<unsigned char>(p[3])};
    }
    static std::string message(char type, const std::string& body) {
        const auto length = static_cast<std::uint32_t>(body.size() + 4);
        std::string out(1, type);
        for (int shift = 24; shift >= 0; shift -= 8)
            out += static_cast<char>((length >> shift) & 0xFF);
        return out + body;
    }

    static void serve(int fd) {
        char header[8];
        // SSL and GSS encryption requests are declined; then comes the startup message.
        for (;;) {
            if (!readExactly(fd, header, 8)) return;
            const std::uint32_t length = be32(header);
            const std::uint32_t code = be32(header + 4);
            if (length == 8 && (code == 80877103 || code == 80877104)) {
                if (::write(fd, "N", 1) != 1) return;
                continue;
            }
            std::string rest(length - 8, '\0');
            if (!readExactly(fd, rest.data(), rest.size())) return;
            break;
        }
        const std::string askForPassword = message('R', std::string("\0\0\0\3", 4));
        if (::write(fd, askForPassword.data(), askForPassword.size()) < 0) return;
        char type[5];
        if (!readExactly(fd, type, 5)) return;
        std::string password(be32(type + 1) - 4, '\0');
        if (!readExactly(fd, password.data(), password.size())) return;
        const std::string refusal = message(
            'E', std::string("SFATAL\0VFATAL\0C28P01\0Mpassword authentication failed for user "
                             "\"kiv\"\0\0",
                             69));
        (void)::write(fd, refusal.data(), refusal.size());
    }

    int m_socket = -1;
    std::thread m_thread;
};

// Every way a start can fail with a password in the URL: the server refuses the connection or the
// password, or libpq cannot parse the URL and quotes it.
TEST(DatabasePasswordTest, NoStartErrorOrLogLineQuotesThePassword) {
    WrongPasswordServer wrongPassword;
    const std::string at = "127.0.0.1:" + std::to_string(wrongPassword.port);
    const std::vector<std::string> urls{
        "postgresql://kiv:S3cretPw@127.0.0.1:1/kiv",
        "postgresql://kiv:S3cretPw@" + at + "/kiv",
        "postgresql://kiv@" + at + "/kiv?password=S3cretPw",
        "postgresql://kiv:S3cretPw@[::1/kiv",
        "postgresql://kiv:S3cretPw%zz@127.0.0.1:1/kiv",
        "postgresql://kiv:S3cret%50w@[::1/kiv",
        "postgres://kiv:S3cretPw@127.0.0.1:1/kiv?sslmode=bogus",
        "mysql://kiv:S3cretPw@127.0.0.1/kiv",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        char pattern[] = "/tmp/kiv-password-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        ServerOptions o;
        o.dataDir = std::string(pattern) + "/data";
        o.databaseUrl = url;
        std::mutex mutex;
        std::string log;
        o.logSink = [&](const std::string& line) {
            std::lock_guard lock(mutex);
            log += line + "\n";
        };
        std::string error;
        try {
            ServerApp app(o);
        } catch (const std::exception& e) {
            error = e.what();
        }
        std::filesystem::remove_all(pattern);
        EXPECT_FALSE(error.empty()) << "the start failed";
        for (const std::string& text : {error, log}) {
            EXPECT_EQ(text.find("S3cret"), std::string::npos) << text;
            EXPECT_EQ(text.find("%50w"), std::string::npos) << text;
        }
    }
}

}  // namespace
}  // namespace kiv::server::test
