// The PostgreSQL backend (libpqxx): a pool of connections, the numbered migrations under an
// advisory lock (several instances may start at once), and LISTEN/NOTIFY between the instances.

#include <pqxx/pqxx>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "server/db/database.h"
#include "server/db/migrations.h"
#include "server/db/sql_parameters.h"

namespace kiv::server {

namespace {

// Any number: the migrations of every instance on one database take this advisory lock in turn.
constexpr std::int64_t kMigrationLock = 0x6b6976;  // "kiv"

// A connection URL without a connect timeout gets one, so an unreachable host fails a request
// (503) instead of holding it.
std::string withConnectTimeout(const std::string& url) {
    if (url.find("connect_timeout=") != std::string::npos) return url;
    return url + (url.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=5";
}

// Lost, refused and shut-down connections: the server may come back, so 503, not 500.
bool connectionLost(const pqxx::sql_error& e) {
    const std::string& state = e.sqlstate();
    return state.rfind("08", 0) == 0 || state.rfind("57P", 0) == 0;
}

// A statement cancelled by statement_timeout (57014) or a lock not granted within lock_timeout
// (55P03): the database is too busy now, a later request may pass; the connection stays good.
bool timedOut(const pqxx::sql_error& e) {
    return e.sqlstate() == "57014" || e.sqlstate() == "55P03";
}

// The session settings of every pooled connection, run once after it connects.
struct SessionSettings {
    std::string origin;  // read by the triggers that announce changes (hex digits only)
    std::chrono::milliseconds statementTimeout{0};
    std::chrono::milliseconds lockTimeout{0};

    [[nodiscard]] std::string sql() const {
        return "SET kiv.origin = '" + origin +
               "'; SET statement_timeout = " + std::to_string(statementTimeout.count()) +
               "; SET lock_timeout = " + std::to_string(lockTimeout.count());
    }
};

class PgConnection;

class PgStatement final : public Statement {
public:
    PgStatement(PgConnection& connection, std::string name)
        : m_connection(connection), m_name(std::move(name)) {}

    using Statement::bind;
    Statement& bind(int index, std::string_view text) override {
        // Parameters travel as C strings and PostgreSQL text holds no U+0000: the value would be
        // cut there. Requests refuse such text (422); anything else reaching here is a fault.
        if (text.find('\0') != std::string_view::npos)
            throw DatabaseError("a text parameter holds U+0000, which PostgreSQL cannot store");
        slot(index) = std::string(text);
        return *this;
    }
    Statement& bind(int index, std::int64_t value) override {
        slot(index) = std::to_string(value);
        return *this;
    }
    Statement& bind(int index, double value) override {
        char buffer[32];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        slot(index) = std::string(buffer, end);
        return *this;
    }
    Statement& bindNull(int index) override {
        slot(index).reset();
        return *this;
    }

    bool step() override;

    [[nodiscard]] std::string text(int column) const override {
        const pqxx::field f = m_result[m_row][column];
        return f.is_null() ? std::string() : std::string(f.c_str(), f.size());
    }
    [[nodiscard]] std::int64_t integer(int column) const override {
        const pqxx::field f = m_result[m_row][column];
        std::int64_t value = 0;
        if (!f.is_null()) std::from_chars(f.c_str(), f.c_str() + f.size(), value);
        return value;
    }
    [[nodiscard]] double real(int column) const override {
        const pqxx::field f = m_result[m_row][column];
        return f.is_null() ? 0.0 : f.as<double>();
    }
    [[nodiscard]] bool isNull(int column) const override {
        return m_result[m_row][column].is_null();
    }

    void reset() override {
        m_params.clear();
        m_result = pqxx::result();
        m_ran = false;
        m_row = 0;
    }

private:
    std::optional<std::string>& slot(int index) {
        const auto i = static_cast<std::size_t>(index - 1);
        if (m_params.size() <= i) m_params.resize(i + 1);
        return m_params[i];
    }

    PgConnection& m_connection;
    std::string m_name;
    std::vector<std::optional<std::string>> m_params;
    pqxx::result m_result;
    bool m_ran = false;
    pqxx::result::size_type m_row = 0;
};

class PgConnection final : public Connection {
public:
    PgConnection(std::string url, SessionSettings settings)
        : m_url(std::move(url)), m_settings(std::move(settings)) {}

    // Opens the connection (again, after a loss) and begins a transaction; one new connection is
    // tried when a pooled one turns out to be lost, so a restarted database server costs no
    // failed request once it is back.
    void begin(bool write) {
        for (int attempt = 0;; ++attempt) {
            try {
                if (!m_conn || !m_conn->is_open()) reconnect();
                if (write)
                    m_txn = std::make_unique<pqxx::work>(*m_conn);
                else
                    m_txn =
                        std::make_unique<pqxx::transaction<pqxx::repeatable_read, pqxx::read_only>>(
                            *m_conn);
                return;
            } catch (...) {
                m_txn.reset();
                const bool lost = isLoss(std::current_exception());
                if (lost) drop();
                if (!lost || attempt > 0) translate(std::current_exception());
            }
        }
    }

    Statement& prepare(const std::string& sql) override {
        auto it = m_statements.find(sql);
        if (it == m_statements.end()) {
            const std::string name = "s" + std::to_string(m_statements.size() + 1);
            // Outside guard: a statement the rewrite refuses is the store's fault (logic_error).
            const std::string numbered = numberedParameters(sql);
            guard([&] { m_conn->prepare(name, numbered); });
            it = m_statements.emplace(sql, std::make_unique<PgStatement>(*this, name)).first;
        }
        it->second->reset();
        return *it->second;
    }

    void exec(const std::string& sql) override {
        guard([&] { m_changes = static_cast<int>(work().exec(sql).affected_rows()); });
    }

    [[nodiscard]] int changes() const override { return m_changes; }

    void commit() override {
        guard([&] { work().commit(); });
        m_txn.reset();
    }
    void rollback() noexcept override {
        try {
            if (m_txn) m_txn->abort();
        } catch (...) {
            drop();  // the rollback failed: the connection cannot be trusted any more
        }
        m_txn.reset();
    }

    pqxx::result execPrepared(const std::string& name,
                              const std::vector<std::optional<std::string>>& params) {
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
        pqxx::result result;
        guard([&] {
            result = work().exec_prepared(name, pqxx::prepare::make_dynamic_params(values));
        });
        m_changes = static_cast<int>(result.affected_rows());
        return result;
    }

    template <typename F>
    void guard(F&& fn) {
        try {
            fn();
        } catch (...) {
            if (isLoss(std::current_exception())) drop();
            translate(std::current_exception());
        }
    }

private:
    pqxx::transaction_base& work() {
        if (!m_txn) throw DatabaseError("no transaction is open on this connection");
        return *m_txn;
    }

    void reconnect() {
        drop();
        m_conn = std::make_unique<pqxx::connection>(withConnectTimeout(m_url));
        pqxx::nontransaction(*m_conn).exec(m_settings.sql());
    }

    // Forgets the connection and its prepared statements; the next transaction opens a new one.
    void drop() noexcept {
        m_txn.reset();
        m_statements.clear();
        try {
            m_conn.reset();
        } catch (...) {
        }
    }

    static bool isLoss(const std::exception_ptr& ep) {
        try {
            std::rethrow_exception(ep);
        } catch (const pqxx::broken_connection&) {
            return true;
        } catch (const pqxx::in_doubt_error&) {
            return true;
        } catch (const pqxx::sql_error& e) {
            return connectionLost(e);
        } catch (...) {
            return false;
        }
    }

    // libpq quotes parts of a URL it cannot parse: no message carries the password on.
    [[noreturn]] void translate(const std::exception_ptr& ep) const {
        const auto text = [this](const std::string& what, const std::exception& e) {
            return withoutPassword(what + e.what(), m_url);
        };
        try {
            std::rethrow_exception(ep);
        } catch (const DatabaseError&) {
            throw;
        } catch (const pqxx::in_doubt_error& e) {
            throw DatabaseUnavailable(text("the database connection was lost at commit: ", e));
        } catch (const pqxx::broken_connection& e) {
            throw DatabaseUnavailable(text("the database server cannot be reached: ", e));
        } catch (const pqxx::sql_error& e) {
            if (connectionLost(e))
                throw DatabaseUnavailable(text("the database connection was lost: ", e));
            if (timedOut(e))
                throw DatabaseUnavailable(text("the database did not answer in time: ", e));
            throw DatabaseError(text("SQL failed: ", e));
        } catch (const std::exception& e) {
            throw DatabaseError(text("database failure: ", e));
        }
    }

    std::string m_url;
    SessionSettings m_settings;
    std::unique_ptr<pqxx::connection> m_conn;
    std::unique_ptr<pqxx::transaction_base> m_txn;
    std::map<std::string, std::unique_ptr<PgStatement>> m_statements;
    int m_changes = 0;
};

bool PgStatement::step() {
    if (!m_ran) {
        m_result = m_connection.execPrepared(m_name, m_params);
        m_ran = true;
        m_row = 0;
    } else if (m_row < m_result.size()) {
        ++m_row;
    }
    return m_row < m_result.size();
}

// LISTEN on its own connection, on its own thread; reconnects with a growing pause after a loss
// and then tells the listeners that messages may have been missed.
class PgListener : public pqxx::notification_receiver {
public:
    PgListener(pqxx::connection_base& c, const std::string& channel,
               std::function<void(const std::string&)> fn)
        : pqxx::notification_receiver(c, channel), m_fn(std::move(fn)) {}
    void operator()(const std::string& payload, int) override {
        try {
            m_fn(payload);
        } catch (...) {
            // A listener's failure must not end the listening thread.
        }
    }

private:
    std::function<void(const std::string&)> m_fn;
};

class PgBackend final : public Backend {
public:
    PgBackend(const DatabaseConfig& config, std::string origin)
        : m_url(config.url), m_origin(std::move(origin)), m_poolWait(config.poolWait) {
        const std::size_t pool = std::max<std::size_t>(config.pool, 1);
        const SessionSettings settings{m_origin, config.statementTimeout, config.lockTimeout};
        for (std::size_t i = 0; i < pool; ++i) {
            m_pool.push_back(std::make_unique<PgConnection>(m_url, settings));
            m_idle.push_back(m_pool.back().get());
        }
        migrate();
    }
    ~PgBackend() override { stopListening(); }

    [[nodiscard]] Dialect dialect() const override { return Dialect::Postgres; }
    [[nodiscard]] int schemaVersion() const override { return m_schemaVersion; }
    [[nodiscard]] std::string instanceId() const override { return m_origin; }

    Connection& begin(bool write) override {
        PgConnection* connection = nullptr;
        {
            std::unique_lock lock(m_mutex);
            const auto idle = [&] { return !m_idle.empty(); };
            if (m_poolWait.count() <= 0) {
                m_free.wait(lock, idle);
            } else if (!m_free.wait_for(lock, m_poolWait, idle)) {
                throw DatabaseUnavailable("no database connection came free within " +
                                          std::to_string(m_poolWait.count()) + " ms");
            }
            connection = m_idle.back();
            m_idle.pop_back();
        }
        try {
            connection->begin(write);
        } catch (...) {
            release(*connection, write);
            throw;
        }
        return *connection;
    }

    void release(Connection& connection, bool) noexcept override {
        {
            std::lock_guard lock(m_mutex);
            m_idle.push_back(static_cast<PgConnection*>(&connection));
        }
        m_free.notify_one();
    }

    void listen(const std::string& channel,
                std::function<void(const std::string&)> listener) override {
        m_channels.emplace_back(channel, std::move(listener));
    }
    void onMessagesMissed(std::function<void()> fn) override { m_missed.push_back(std::move(fn)); }

    // Returns once LISTEN has run (or after a few seconds when the database is not reachable
    // yet), so an instance that says it is serving also hears the others.
    void startListening() override {
        if (m_channels.empty() || m_listening.joinable()) return;
        {
            std::lock_guard lock(m_stopMutex);
            m_stop = false;
            m_heard = false;
        }
        m_listening = std::thread([this] { listenLoop(); });
        std::unique_lock lock(m_stopMutex);
        m_stopCv.wait_for(lock, std::chrono::seconds(5), [&] { return m_heard || m_stop; });
    }
    void stopListening() override {
        {
            std::lock_guard lock(m_stopMutex);
            m_stop = true;
        }
        m_stopCv.notify_all();
        if (m_listening.joinable()) m_listening.join();
    }

private:
    void migrate() {
        Connection& c = begin(true);
        try {
            // Two instances starting on one fresh database: the second waits here, then finds
            // the schema current.
            // Migrations may take longer than a request's bounds allow, and waiting for the
            // other instance's must not fail.
            c.exec("SET LOCAL statement_timeout = 0; SET LOCAL lock_timeout = 0");
            c.exec("SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")");
            c.exec("CREATE TABLE IF NOT EXISTS kiv_schema (version INTEGER NOT NULL)");
            Statement& st = c.prepare("SELECT version FROM kiv_schema");
            int version = st.step() ? static_cast<int>(st.integer(0)) : -1;
            if (version < 0) {
                c.exec("INSERT INTO kiv_schema (version) VALUES (0)");
                version = 0;
            }
            const auto& list = migrations(Dialect::Postgres);
            if (version > static_cast<int>(list.size())) {
                throw DatabaseError("the database was written by a newer kiv-server (schema " +
                                    std::to_string(version) + ")");
            }
            for (int v = version; v < static_cast<int>(list.size()); ++v)
                c.exec(list[static_cast<std::size_t>(v)]);
            c.exec("UPDATE kiv_schema SET version = " + std::to_string(list.size()));
            c.commit();
            m_schemaVersion = static_cast<int>(list.size());
        } catch (...) {
            c.rollback();
            release(c, true);
            throw;
        }
        release(c, true);
    }

    // Waits up to `delay` for stop; true when stopping.
    bool pause(std::chrono::milliseconds delay) {
        std::unique_lock lock(m_stopMutex);
        return m_stopCv.wait_for(lock, delay, [&] { return m_stop; });
    }
    bool stopping() {
        std::lock_guard lock(m_stopMutex);
        return m_stop;
    }

    void listenLoop() {
        std::chrono::milliseconds backoff(200);
        bool everConnected = false;
        while (!stopping()) {
            try {
                pqxx::connection conn(withConnectTimeout(m_url));
                std::vector<std::unique_ptr<PgListener>> receivers;
                for (const auto& [channel, fn] : m_channels)
                    receivers.push_back(std::make_unique<PgListener>(conn, channel, fn));
                // Receivers register lazily; one round trip makes sure LISTEN has run.
                pqxx::nontransaction(conn).exec("SELECT 1");
                const int pid = conn.backendpid();
                if (everConnected) {
                    for (const auto& fn : m_missed) fn();
                }
                everConnected = true;
                {
                    std::lock_guard lock(m_stopMutex);
                    m_heard = true;
                }
                m_stopCv.notify_all();
                backoff = std::chrono::milliseconds(200);
                while (!stopping()) {
                    conn.await_notification(0, 200000);
                    // A silently re-established connection may have missed messages too.
                    if (!conn.is_open() || conn.backendpid() != pid)
                        throw pqxx::broken_connection("listening connection lost");
                }
            } catch (...) {
                if (pause(backoff)) return;
                backoff = std::min(backoff * 2, std::chrono::milliseconds(5000));
            }
        }
    }

    std::string m_url;
    std::string m_origin;
    std::chrono::milliseconds m_poolWait;
    std::vector<std::unique_ptr<PgConnection>> m_pool;
    std::vector<PgConnection*> m_idle;
    std::mutex m_mutex;
    std::condition_variable m_free;
    int m_schemaVersion = 0;

    std::vector<std::pair<std::string, std::function<void(const std::string&)>>> m_channels;
    std::vector<std::function<void()>> m_missed;
    std::thread m_listening;
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    bool m_stop = false;
    bool m_heard = false;  // the first LISTEN has run
};

}  // namespace

std::unique_ptr<Backend> openPostgres(const DatabaseConfig& config) {
    std::random_device random;
    const std::uint64_t id = (std::uint64_t{random()} << 32) ^ random();
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(id));
    return std::make_unique<PgBackend>(config, hex);
}

}  // namespace kiv::server
