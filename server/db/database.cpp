/*
 * Implements the database layer over SQLite and the entry points that pick a backend from a URL. A
 * transaction or read takes a connection from the backend's `begin`, records it in a slot of the
 * calling thread, and gives it back through `release`; statements prepared in between go to
 * whichever connection that slot names. Writes share one connection behind a mutex, while reads
 * draw on a pool when there is one. Statements are cached per connection and reset at commit or
 * rollback, so a `Statement&` must not be used past its transaction. Errors while opening from a
 * configuration are rethrown with passwords masked.
 */
#include "server/db/database.h"

#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <vector>

#include "server/db/migrations.h"

namespace kiv::server {

namespace {

// SQLite keeps the message on the connection until its next call, so call this right after the
// failure. A null `db` means that not even the handle could be allocated.
[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw DatabaseError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

class SqliteStatement final : public Statement {
public:
    explicit SqliteStatement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    ~SqliteStatement() override { sqlite3_finalize(m_stmt); }

    using Statement::bind;
    Statement& bind(int index, std::string_view text) override {
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so the caller's buffer may
        // be gone before `step`. The explicit length means the view needs no terminator.
        sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, std::int64_t value) override {
        sqlite3_bind_int64(m_stmt, index, value);
        return *this;
    }
    Statement& bind(int index, double value) override {
        sqlite3_bind_double(m_stmt, index, value);
        return *this;
    }
    Statement& bindNull(int index) override {
        sqlite3_bind_null(m_stmt, index);
        return *this;
    }

    bool step() override {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        // Whatever is neither a row nor the end throws, including a lock still busy after the
        // connection's timeout.
        fail(sqlite3_db_handle(m_stmt), "statement failed");
    }

    [[nodiscard]] std::string text(int column) const override {
        // Fetch the text before its byte count: this call may convert the value to UTF-8, and the
        // count must be of the converted form. SQL NULL yields a null pointer and reads as an
        // empty string; `isNull` or `optText` tells the two apart.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                 : std::string();
    }
    [[nodiscard]] std::int64_t integer(int column) const override {
        return sqlite3_column_int64(m_stmt, column);
    }
    [[nodiscard]] double real(int column) const override {
        return sqlite3_column_double(m_stmt, column);
    }
    [[nodiscard]] bool isNull(int column) const override {
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    }

    void reset() override {
        // Resetting alone keeps the old bindings, so both calls are needed; without the second, a
        // parameter left unbound would reuse the previous caller's value.
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }

private:
    sqlite3_stmt* m_stmt;
};

sqlite3* openConnection(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // Copy the message before closing, as it belongs to the handle. A failed open usually
        // still returns a handle that has to be closed.
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw DatabaseError("cannot open database " + path + ": " + message);
    }
    // Waits up to 5 seconds for a lock held by another connection or process before a statement
    // fails as busy.
    sqlite3_busy_timeout(db, 5000);
    return db;
}

class SqliteConnection final : public Connection {
public:
    explicit SqliteConnection(const std::string& path) : m_db(openConnection(path)) {}
    ~SqliteConnection() override {
        // Finalize the statements first: `sqlite3_close` refuses to close a connection that still
        // has any.
        m_statements.clear();
        sqlite3_close(m_db);
    }

    // Looks the statement up by its exact SQL text and compiles it on first use. Preparing the
    // same text again returns the same object and restarts it, so a loop over its rows must not
    // prepare that text inside.
    Statement& prepare(const std::string& sql) override {
        auto it = m_statements.find(sql);
        if (it == m_statements.end()) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size() + 1),
                                   SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
                fail(m_db, "prepare failed");
            }
            it = m_statements.emplace(sql, std::make_unique<SqliteStatement>(stmt)).first;
        }
        it->second->reset();
        m_active.push_back(it->second.get());
        return *it->second;
    }

    void exec(const std::string& sql) override {
        char* error = nullptr;
        // Runs every statement in the text, which lets one migration hold several. The error
        // string is allocated by SQLite and must be freed here.
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "unknown error";
            sqlite3_free(error);
            throw DatabaseError("SQL failed: " + message);
        }
    }

    // Counts rows of the latest INSERT, UPDATE or DELETE; a SELECT leaves the number as it was.
    [[nodiscard]] int changes() const override { return sqlite3_changes(m_db); }

    // Statements are reset first, so none keeps a read snapshot open past the transaction.
    void commit() override {
        resetActive();
        exec("COMMIT");
    }
    void rollback() noexcept override {
        resetActive();
        // SQLite ends the transaction itself on some errors, such as a full disk, and a ROLLBACK
        // would then fail. Being noexcept, this ignores the result.
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    void resetActive() {
        for (Statement* st : m_active) st->reset();
        m_active.clear();
    }

private:
    sqlite3* m_db;
    std::map<std::string, std::unique_ptr<SqliteStatement>> m_statements;
    // Statements handed out since the last reset, not owned; one prepared twice appears twice,
    // which only resets it again.
    std::vector<Statement*> m_active;
};

class SqliteBackend final : public Backend {
public:
    SqliteBackend(const std::string& path, std::size_t readers)
        : m_writer(std::make_unique<SqliteConnection>(path)) {
        // The order matters: the journal mode and foreign key settings have no effect inside a
        // transaction, so they precede the migrations, and the readers open only once the schema
        // is final.
        m_writer->exec("PRAGMA journal_mode=WAL");
        m_writer->exec("PRAGMA synchronous=FULL");
        m_writer->exec("PRAGMA foreign_keys=ON");
        migrate();
        for (std::size_t i = 0; i < readers; ++i) {
            auto reader = std::make_unique<SqliteConnection>(path);
            // The pool only reads; a write through it would bypass the writer's lock.
            reader->exec("PRAGMA query_only=ON");
            m_idleReaders.push_back(reader.get());
            m_readers.push_back(std::move(reader));
        }
    }

    [[nodiscard]] Dialect dialect() const override { return Dialect::Sqlite; }
    [[nodiscard]] int schemaVersion() const override { return m_schemaVersion; }

    Connection& begin(bool write) override {
        if (write || m_readers.empty()) {
            // Locked by hand because the lock outlives this function: `release` unlocks it, and
            // must run on the same thread.
            m_writerMutex.lock();
            try {
                // BEGIN IMMEDIATE takes the write lock at once, so contention with another process
                // shows up here and not halfway through, when a read turns into a write.
                m_writer->exec(write ? "BEGIN IMMEDIATE" : "BEGIN");
            } catch (...) {
                // When `begin` throws, the caller's `Lease` is never constructed and its
                // destructor never releases, so the lock has to be undone here.
                m_writerMutex.unlock();
                throw;
            }
            return *m_writer;
        }
        SqliteConnection* reader = nullptr;
        {
            std::unique_lock lock(m_poolMutex);
            m_poolFree.wait(lock, [&] { return !m_idleReaders.empty(); });
            reader = m_idleReaders.back();
            m_idleReaders.pop_back();
        }
        try {
            // A plain BEGIN takes no snapshot yet; the first SELECT fixes what this reader sees.
            reader->exec("BEGIN");
        } catch (...) {
            release(*reader, false);
            throw;
        }
        return *reader;
    }

    void release(Connection& connection, bool) noexcept override {
        // The address decides, not the flag: with no readers, a read also holds the writer and its
        // mutex.
        if (&connection == m_writer.get()) {
            m_writerMutex.unlock();
            return;
        }
        {
            std::lock_guard lock(m_poolMutex);
            // Cannot allocate, and so cannot throw: the vector already held every reader at
            // construction and its capacity never shrinks.
            m_idleReaders.push_back(static_cast<SqliteConnection*>(&connection));
        }
        m_poolFree.notify_one();
    }

private:
    // `user_version` counts the migrations applied. With version 2 and a list of 5, the loop runs
    // entries 2, 3 and 4 and stores 3, 4 and 5.
    void migrate() {
        int version = 0;
        {
            Statement& st = m_writer->prepare("PRAGMA user_version");
            if (st.step()) version = static_cast<int>(st.integer(0));
            m_writer->resetActive();
        }
        const auto& list = migrations(Dialect::Sqlite);
        if (version > static_cast<int>(list.size())) {
            throw DatabaseError("the database was written by a newer kiv-server (schema " +
                                std::to_string(version) + ")");
        }
        for (int v = version; v < static_cast<int>(list.size()); ++v) {
            m_writer->exec("BEGIN IMMEDIATE");
            try {
                m_writer->exec(list[static_cast<std::size_t>(v)]);
                // The version is stored in the database file, so it commits together with the
                // migration or not at all; after a failure the next start resumes at the same
                // entry.
                m_writer->exec("PRAGMA user_version=" + std::to_string(v + 1));
                m_writer->commit();
            } catch (...) {
                m_writer->rollback();
                throw;
            }
        }
        m_schemaVersion = static_cast<int>(list.size());
    }

    std::unique_ptr<SqliteConnection> m_writer;
    std::mutex m_writerMutex;
    int m_schemaVersion = 0;

    std::vector<std::unique_ptr<SqliteConnection>> m_readers;
    // Guards `m_idleReaders`; `m_readers` owns the connections and does not change after
    // construction.
    std::mutex m_poolMutex;
    std::condition_variable m_poolFree;
    std::vector<SqliteConnection*> m_idleReaders;
};

void replaceAll(std::string& text, std::string_view secret) {
    if (secret.empty()) return;
    // Resuming 3 characters on skips the inserted "***". Otherwise a secret of "*" would match its
    // own replacement forever, as an empty one would match at every position.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3))
        text.replace(at, secret.size(), "***");
}

// The passwords a connection string may hold: the URI's user info (user:PASSWORD@) and every
// `password=` value (a URI query parameter up to `&`, a keyword value up to a blank or quoted).
std::vector<std::string> passwordsIn(std::string_view url) {
    std::vector<std::string> out;
    if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
        const std::string_view rest = url.substr(scheme + 3);
        const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        // The last `@` and the first `:` are the limits, so a password may contain both:
        // `ann:p:w@x@db` gives `p:w@x`.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            if (const auto colon = userInfo.find(':'); colon != std::string_view::npos)
                out.emplace_back(userInfo.substr(colon + 1));
        }
    }
    for (auto at = url.find("password"); at != std::string_view::npos;
         at = url.find("password", at + 1)) {
        std::size_t i = at + 8;
        while (i < url.size() && url[i] == ' ') ++i;
        // Plain mentions such as "password failed" have no `=` and are skipped.
        if (i >= url.size() || url[i] != '=') continue;
        ++i;
        while (i < url.size() && url[i] == ' ') ++i;
        std::size_t end = i;
        if (i < url.size() && url[i] == '\'') {
            // A quoted value runs to the next quote, or to the end if none closes it. In
            // `password='a b'` the quotes are at 9 and 13, so 3 characters from 10 are taken.
            end = url.find('\'', i + 1);
            ++i;
            if (end == std::string_view::npos) end = url.size();
        } else {
            while (end < url.size() && url[end] != '&' && url[end] != ' ' && url[end] != '#') ++end;
        }
        out.emplace_back(url.substr(i, end - i));
    }
    std::vector<std::string> all;
    for (const std::string& p : out) {
        all.push_back(p);
        // An error may quote either form: `p%40w` is also masked as `p@w`. The `false` keeps a
        // plus sign from becoming a blank.
        all.push_back(httplib::detail::decode_url(p, false));
    }
    // Longer first, so a password that holds another one is replaced whole.
    std::sort(all.begin(), all.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return all;
}

std::unique_ptr<Backend> openByUrl(const DatabaseConfig& config) {
    const std::string& url = config.url;
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
        return openPostgres(config);
    if (url.rfind("sqlite:", 0) == 0) {
        const std::string path = url.substr(7);
        if (path.empty()) throw DatabaseError("the database URL sqlite: names no file");
        return openSqlite(path, config.pool);
    }
    // Checked before the bare-path fallback, so a mistyped scheme is refused instead of becoming a
    // file name.
    if (url.find("://") != std::string::npos)
        throw DatabaseError("unknown database URL " + url +
                            " (sqlite:PATH or postgresql://USER@HOST:PORT/NAME)");
    return openSqlite(url, config.pool);
}

}  // namespace

std::unique_ptr<Backend> openSqlite(const std::string& path, std::size_t readers) {
    return std::make_unique<SqliteBackend>(path, readers);
}

Database::Held& Database::heldOfThisThread() {
    // One slot per thread, shared by all `Database` objects, which is why `owner` is compared
    // before the connection is used.
    thread_local Held held;
    return held;
}

Database::Database(const std::string& path, std::size_t readers)
    : m_backend(openSqlite(path, readers)) {}

std::string withoutPassword(std::string text, std::string_view url) {
    for (const std::string& secret : passwordsIn(url)) replaceAll(text, secret);
    // Whatever else the text quotes: a URL with user info, a password= value.
    for (const std::string& secret : passwordsIn(text)) replaceAll(text, secret);
    return text;
}

Database::Database(const DatabaseConfig& config) {
    // Every error of the start (the URL refused, the server unreachable, a migration failing)
    // reaches the operator's terminal and logs; none may quote the password.
    try {
        m_backend = openByUrl(config);
    } catch (const DatabaseUnavailable& e) {
        throw DatabaseUnavailable(withoutPassword(e.what(), config.url));
    } catch (const std::exception& e) {
        throw DatabaseError(withoutPassword(e.what(), config.url));
    }
}

Database::Database(std::unique_ptr<Backend> backend) : m_backend(std::move(backend)) {}

Database::~Database() {
    m_backend->stopListening();
}

Connection& Database::current() const {
    // A thread started inside a transaction has its own empty slot, so its statements throw here
    // rather than share the connection.
    const Held& held = heldOfThisThread();
    if (held.owner != this || !held.connection)
        throw DatabaseError("a statement was used outside a transaction or read");
    return *held.connection;
}

Statement& Database::prepare(const std::string& sql) {
    return current().prepare(sql);
}

void Database::exec(const std::string& sql) {
    current().exec(sql);
}

int Database::changes() const {
    return current().changes();
}

}  // namespace kiv::server
