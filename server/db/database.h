#pragma once

// One SQLite writer connection shared by all request threads, serialised by a mutex, and a small
// pool of read connections beside it (WAL lets readers work while the one writer commits). Writes
// go through `transaction`, which commits with WAL and synchronous=FULL, so a write that returned
// is on disk; reads go through `read` and see only committed data.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kiv::server {

/// A failure of the database itself (I/O, corruption, a broken constraint): the request fails with
/// 500.
class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A prepared statement with bound parameters. Obtained from Database::prepare while the lock is
/// held; reset on every prepare so it can be reused.
class Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : m_stmt(stmt) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) {
        return bind(index, std::string_view(text));
    }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, double value);
    Statement& bindNull(int index);
    Statement& bind(int index, const std::optional<std::string>& text);

    /// Advances to the next row; false when the statement is done. Throws DatabaseError.
    bool step();
    /// Runs a statement that returns no rows.
    void run();

    [[nodiscard]] std::string text(int column) const;
    [[nodiscard]] std::optional<std::string> optText(int column) const;
    [[nodiscard]] std::int64_t integer(int column) const;
    [[nodiscard]] double real(int column) const;
    [[nodiscard]] bool isNull(int column) const;

    void reset();

private:
    sqlite3_stmt* m_stmt;
};

class Database {
public:
    /// Opens (creating when missing) the database file, sets WAL, synchronous=FULL and foreign
    /// keys, and applies the numbered migrations that it lacks; then opens `readers` more
    /// connections, read-only, that serve `read` beside the writer (0: reads share the writer's
    /// connection). Throws DatabaseError.
    explicit Database(const std::string& path, std::size_t readers = 4);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Runs `fn` in one read transaction: a consistent snapshot of committed data. It runs on a
    /// pooled read connection, so it waits neither for a write in progress nor for its commit's
    /// fsync; inside this thread's `transaction` it runs on the writer (and sees its changes).
    /// Statements may only be used inside.
    template <typename F>
    auto read(F&& fn) {
        if (m_readers.empty() || writerOfThisThread() == this) {
            std::lock_guard lock(m_mutex);
            WriterMark mark{*this};
            ActiveReset guard{*this};
            return fn(*this);
        }
        if (readerOfThisThread().owner == this) {
            return fn(*readerOfThisThread().reader);  // a read nested in a read of this thread
        }
        ReaderLease lease(*this);
        return lease.reader().snapshot(std::forward<F>(fn));
    }

    /// Runs `fn` inside BEGIN IMMEDIATE … COMMIT with the connection locked; an exception rolls
    /// back and is rethrown. COMMIT returns after the WAL is synced, so the change is durable.
    template <typename F>
    auto transaction(F&& fn) {
        std::lock_guard lock(m_mutex);
        WriterMark mark{*this};
        ActiveReset guard{*this};
        exec("BEGIN IMMEDIATE");
        try {
            if constexpr (std::is_void_v<decltype(fn(*this))>) {
                fn(*this);
                exec("COMMIT");
            } else {
                auto result = fn(*this);
                exec("COMMIT");
                return result;
            }
        } catch (...) {
            rollback();
            throw;
        }
    }

    /// The cached prepared statement for `sql`, reset and with its bindings cleared. Lock held.
    Statement& prepare(const std::string& sql);
    /// Runs SQL text without parameters (schema statements, pragmas). Lock held.
    void exec(const std::string& sql);
    /// Rows changed by the last statement. Lock held.
    [[nodiscard]] int changes() const;

    /// The schema version after the migrations ran.
    [[nodiscard]] int schemaVersion() const { return m_schemaVersion; }

private:
    struct ReaderTag {};
    Database(const std::string& path, ReaderTag);

    // Resets the statements used inside one locked section, so none keeps a read snapshot open.
    struct ActiveReset {
        Database& db;
        ~ActiveReset() { db.resetActive(); }
    };
    // Marks this thread as the writer's holder, so reads nested in a transaction use it.
    struct WriterMark {
        Database& db;
        const Database* previous = writerOfThisThread();
        explicit WriterMark(Database& d) : db(d) { writerOfThisThread() = &d; }
        ~WriterMark() { writerOfThisThread() = previous; }
        WriterMark(const WriterMark&) = delete;
        WriterMark& operator=(const WriterMark&) = delete;
    };
    // A read connection taken from the pool for one read, given back after it.
    class ReaderLease {
    public:
        explicit ReaderLease(Database& owner) : m_owner(owner), m_reader(owner.acquireReader()) {
            readerOfThisThread() = {&owner, m_reader};
        }
        ~ReaderLease() {
            readerOfThisThread() = {};
            m_owner.releaseReader(m_reader);
        }
        ReaderLease(const ReaderLease&) = delete;
        ReaderLease& operator=(const ReaderLease&) = delete;
        [[nodiscard]] Database& reader() { return *m_reader; }

    private:
        Database& m_owner;
        Database* m_reader;
    };

    // On a read connection: `fn` between BEGIN and COMMIT, so all its statements see one snapshot.
    template <typename F>
    auto snapshot(F&& fn) {
        std::lock_guard lock(m_mutex);
        exec("BEGIN");
        try {
            if constexpr (std::is_void_v<decltype(fn(*this))>) {
                fn(*this);
                resetActive();
                exec("COMMIT");
            } else {
                auto result = fn(*this);
                resetActive();
                exec("COMMIT");
                return result;
            }
        } catch (...) {
            resetActive();
            rollback();
            throw;
        }
    }

    Database* acquireReader();
    void releaseReader(Database* reader);
    void resetActive();
    void migrate();
    void rollback() noexcept;

    // What this thread holds: the writer of a database (inside its transaction), and a read
    // connection of a database (inside its read). Out of line, one thread_local each.
    struct HeldReader {
        const Database* owner = nullptr;
        Database* reader = nullptr;
    };
    static const Database*& writerOfThisThread();
    static HeldReader& readerOfThisThread();

    sqlite3* m_db = nullptr;
    std::recursive_mutex m_mutex;
    std::map<std::string, std::unique_ptr<Statement>> m_statements;
    std::vector<Statement*> m_active;
    int m_schemaVersion = 0;

    std::vector<std::unique_ptr<Database>> m_readers;
    std::mutex m_poolMutex;
    std::condition_variable m_poolFree;
    std::vector<Database*> m_idleReaders;
};

}  // namespace kiv::server
