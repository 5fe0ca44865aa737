#pragma once

// The server's database: SQLite (one file, the default) or PostgreSQL (several servers may share
// it). Stores reach it only through `transaction` and `read`, and inside them through `prepare`
// (SQL with positional `?` parameters, bound; never spliced), `exec` and `changes`.
//
// SQLite: one writer connection shared by all request threads, serialised by a mutex, and a small
// pool of read connections beside it (WAL lets readers work while the one writer commits). A write
// that returned is on disk (WAL, synchronous=FULL).
//
// PostgreSQL: a pool of connections, each used by one transaction at a time. Writes run at READ
// COMMITTED, so a store that reads a row and then decides on it takes the row lock first
// (`forUpdate()`); reads run in a REPEATABLE READ READ ONLY transaction (one snapshot, as on
// SQLite). A connection that was lost is replaced at the next use; while the server cannot be
// reached, calls throw DatabaseUnavailable (the request answers 503).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace kiv::server {

/// A failure of the database itself (I/O, corruption, a broken constraint): the request fails with
/// 500.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The database server cannot be reached (refused, lost, shut down): the request fails with 503
/// and a later one may succeed.
class DatabaseUnavailable : public DatabaseError {
public:
    using DatabaseError::DatabaseError;
};

enum class Dialect { Sqlite, Postgres };

/// A prepared statement with bound parameters (1-based), obtained from Database::prepare inside a
/// transaction or read; reset on every prepare so it can be reused.
class Statement {
public:
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    virtual ~Statement() = default;

    virtual Statement& bind(int index, std::string_view text) = 0;
    Statement& bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    virtual Statement& bind(int index, std::int64_t value) = 0;
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    virtual Statement& bind(int index, double value) = 0;
    virtual Statement& bindNull(int index) = 0;
    Statement& bind(int index, const std::optional<std::string>& text) {
        return text ? bind(index, std::string_view(*text)) : bindNull(index);
    }

    /// Advances to the next row (running the statement on the first call); false when it is done.
    /// Throws DatabaseError.
    virtual bool step() = 0;
    /// Runs a statement that returns no rows.
    void run() {
        while (step()) {
        }
    }

    [[nodiscard]] virtual std::string text(int column) const = 0;
    [[nodiscard]] std::optional<std::string> optText(int column) const {
        if (isNull(column)) return std::nullopt;
        return text(column);
    }
    [[nodiscard]] virtual std::int64_t integer(int column) const = 0;
    [[nodiscard]] virtual double real(int column) const = 0;
    [[nodiscard]] virtual bool isNull(int column) const = 0;

    virtual void reset() = 0;
};

/// One connection of a backend, held by one thread for one transaction or read.
class Connection {
public:
    virtual ~Connection() = default;
    virtual Statement& prepare(const std::string& sql) = 0;
    virtual void exec(const std::string& sql) = 0;
    [[nodiscard]] virtual int changes() const = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
};

/// What a database server offers: connections for writes and reads, the dialect, and (on a server
/// several instances share) the messages its triggers send between the instances.
class Backend {
public:
    virtual ~Backend() = default;
    [[nodiscard]] virtual Dialect dialect() const = 0;
    /// A connection with a transaction begun (a write, or a read-only snapshot). Blocks while
    /// the pool is busy. Throws DatabaseUnavailable / DatabaseError.
    virtual Connection& begin(bool write) = 0;
    /// Gives back a connection after commit or rollback.
    virtual void release(Connection& connection, bool write) noexcept = 0;
    [[nodiscard]] virtual int schemaVersion() const = 0;
    /// This server's name in the messages between instances (empty: there are no others).
    [[nodiscard]] virtual std::string instanceId() const { return {}; }

    // NOLINTBEGIN(performance-unnecessary-value-param): by value, as a backend keeps them.
    /// Calls `listener(payload)` for each message on `channel`, on a thread of the backend. Call
    /// before `startListening`.
    virtual void listen(const std::string& channel,
                        std::function<void(const std::string&)> listener) {
        (void)channel;
        (void)listener;
    }
    /// Calls `fn` after messages may have been missed (the listening connection was lost and is
    /// back).
    virtual void onMessagesMissed(std::function<void()> fn) { (void)fn; }
    // NOLINTEND(performance-unnecessary-value-param)
    virtual void startListening() {}
    virtual void stopListening() {}
};

struct DatabaseConfig {
    /// "sqlite:PATH", a bare path (SQLite), or "postgresql://…" / "postgres://…" (libpq URI).
    std::string url;
    /// SQLite: read connections beside the writer (0: reads share it). PostgreSQL: connections in
    /// the pool (at least 1).
    std::size_t pool = 4;
    // PostgreSQL: bounds that keep a slow or locked database from holding request threads; each
    // passed answers DatabaseUnavailable (503). 0: no bound.
    /// One statement's run (`statement_timeout` of every pooled connection).
    std::chrono::milliseconds statementTimeout{15000};
    /// A wait for a row or table lock (`lock_timeout`).
    std::chrono::milliseconds lockTimeout{5000};
    /// A wait for a pooled connection while all are busy.
    std::chrono::milliseconds poolWait{5000};
};

class Database {
public:
    /// Opens (creating when missing) the SQLite file `path`, sets WAL, synchronous=FULL and
    /// foreign keys, and applies the numbered migrations that it lacks; then opens `readers` more
    /// connections, read-only, that serve `read` beside the writer (0: reads share the writer's
    /// connection). Throws DatabaseError.
    explicit Database(const std::string& path, std::size_t readers = 4);
    /// Opens the database `config.url` names and applies the migrations it lacks.
    explicit Database(const DatabaseConfig& config);
    explicit Database(std::unique_ptr<Backend> backend);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Runs `fn` in one read transaction: a consistent snapshot of committed data, on a pooled
    /// connection (so it waits neither for a write in progress nor for its commit). Inside this
    /// thread's `transaction` or `read` it runs on that connection (and sees its changes).
    /// Statements may only be used inside.
    template <typename F>
    auto read(F&& fn) {
        if (heldOfThisThread().owner == this) return fn(*this);
        Lease lease(*this, false);
        return lease.run(*this, std::forward<F>(fn));
    }

    /// Runs `fn` in one write transaction; an exception rolls back and is rethrown. On return the
    /// change is committed (SQLite: synced to disk). Nested in this thread's transaction, `fn`
    /// joins it.
    template <typename F>
    auto transaction(F&& fn) {
        if (heldOfThisThread().owner == this) {
            if (!heldOfThisThread().write) throw DatabaseError("a write was started inside a read");
            return fn(*this);
        }
        Lease lease(*this, true);
        return lease.run(*this, std::forward<F>(fn));
    }

    /// The cached prepared statement for `sql`, reset and with its bindings cleared. Only inside
    /// `transaction` or `read`. `?` marks a parameter in both dialects.
    Statement& prepare(const std::string& sql);
    /// Runs SQL text without parameters (schema statements, pragmas). Inside `transaction`/`read`.
    void exec(const std::string& sql);
    /// Rows changed by the last statement.
    [[nodiscard]] int changes() const;

    [[nodiscard]] Dialect dialect() const { return m_backend->dialect(); }
    /// " FOR UPDATE" on PostgreSQL (a row read to decide a write is locked until the commit), ""
    /// on SQLite (its one writer already excludes every other write).
    [[nodiscard]] const char* forUpdate() const {
        return dialect() == Dialect::Postgres ? " FOR UPDATE" : "";
    }
    /// The schema version after the migrations ran.
    [[nodiscard]] int schemaVersion() const { return m_backend->schemaVersion(); }

    [[nodiscard]] Backend& backend() { return *m_backend; }

private:
    struct Held {
        const Database* owner = nullptr;
        Connection* connection = nullptr;
        bool write = false;
    };
    static Held& heldOfThisThread();

    // One connection taken for one transaction or read, given back after it.
    class Lease {
    public:
        Lease(Database& db, bool write)
            : m_db(db), m_write(write), m_connection(db.m_backend->begin(write)) {
            heldOfThisThread() = {&db, &m_connection, write};
        }
        ~Lease() {
            heldOfThisThread() = {};
            m_db.m_backend->release(m_connection, m_write);
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;

        template <typename F>
        auto run(Database& db, F&& fn) {
            try {
                if constexpr (std::is_void_v<decltype(fn(db))>) {
                    fn(db);
                    m_connection.commit();
                } else {
                    auto result = fn(db);
                    m_connection.commit();
                    return result;
                }
            } catch (...) {
                m_connection.rollback();
                throw;
            }
        }

    private:
        Database& m_db;
        bool m_write;
        Connection& m_connection;
    };

    Connection& current() const;

    std::unique_ptr<Backend> m_backend;
};

/// `text` (an error message, a log line) with the password of the database URL `url` replaced by
/// "***" wherever it appears (as given or percent-decoded), and any other URL's password and any
/// `password=` value in it too. libpq echoes parts of a URL it cannot parse; a log or a start-up
/// error must not carry the password on.
[[nodiscard]] std::string withoutPassword(std::string text, std::string_view url);

/// The SQLite backend of Database(path, readers).
std::unique_ptr<Backend> openSqlite(const std::string& path, std::size_t readers);
/// The PostgreSQL backend: `config.pool` connections to `config.url` with its bounds, migrations
/// applied. Throws DatabaseUnavailable when the server cannot be reached.
std::unique_ptr<Backend> openPostgres(const DatabaseConfig& config);

}  // namespace kiv::server
