#pragma once

// One SQLite connection shared by all request threads, serialised by a mutex. Writes go through
// `transaction`, which commits with WAL and synchronous=FULL, so a write that returned is on disk.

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

/// A failure of the database itself (I/O, corruption, a broken constraint): the request fails with 500.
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
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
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
    /// keys, and applies the numbered migrations that it lacks. Throws DatabaseError.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    /// Runs `fn` with the connection locked. Statements may only be used inside.
    template <typename F>
    auto read(F&& fn) {
        std::lock_guard lock(m_mutex);
        ActiveReset guard{*this};
        return fn(*this);
    }

    /// Runs `fn` inside BEGIN IMMEDIATE … COMMIT with the connection locked; an exception rolls
    /// back and is rethrown. COMMIT returns after the WAL is synced, so the change is durable.
    template <typename F>
    auto transaction(F&& fn) {
        std::lock_guard lock(m_mutex);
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
    // Resets the statements used inside one locked section, so none keeps a read snapshot open.
    struct ActiveReset {
        Database& db;
        ~ActiveReset() {
            for (Statement* st : db.m_active) st->reset();
            db.m_active.clear();
        }
    };

    void migrate();
    void rollback() noexcept;

    sqlite3* m_db = nullptr;
    std::recursive_mutex m_mutex;
    std::map<std::string, std::unique_ptr<Statement>> m_statements;
    std::vector<Statement*> m_active;
    int m_schemaVersion = 0;
};

}  // namespace kiv::server
