#include "server/db/database.h"

#include <sqlite3.h>

#include <vector>

namespace kiv::server {

namespace {

// Numbered migrations: entry i brings the schema from version i to i + 1. Never edit a released
// entry; append a new one.
const std::vector<std::string>& migrations() {
    static const std::vector<std::string> list = {
        // 1: users, refresh tokens, notes with their save history, catalogues, notifications.
        R"sql(
CREATE TABLE users (
  id TEXT PRIMARY KEY,
  provider TEXT NOT NULL,
  subject TEXT NOT NULL,
  email TEXT NOT NULL,
  name TEXT,
  display_name TEXT,
  avatar_url TEXT,
  settings_json TEXT NOT NULL DEFAULT '{}',
  created_at_ms INTEGER NOT NULL,
  UNIQUE (provider, subject)
);
CREATE TABLE refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  family_id TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  issued_at_ms INTEGER NOT NULL,
  expires_at_ms INTEGER NOT NULL,
  used_at_ms INTEGER,
  successor_hash TEXT,
  successor_sealed TEXT,
  revoked_at_ms INTEGER
);
CREATE INDEX refresh_tokens_family ON refresh_tokens(family_id);
CREATE TABLE notes (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  version INTEGER NOT NULL,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  word_count INTEGER NOT NULL,
  plain_text TEXT NOT NULL,
  preview TEXT NOT NULL,
  search_text TEXT NOT NULL,
  entities_json TEXT,
  mood_json TEXT,
  PRIMARY KEY (user_id, id)
);
CREATE INDEX notes_by_update ON notes(user_id, updated_at_ms DESC, id DESC);
CREATE TABLE note_saves (
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  note_id TEXT NOT NULL,
  event TEXT NOT NULL,
  saved_at_ms INTEGER NOT NULL,
  word_count INTEGER NOT NULL,
  word_delta INTEGER NOT NULL,
  version INTEGER NOT NULL
);
CREATE INDEX note_saves_by_time ON note_saves(user_id, saved_at_ms);
CREATE TABLE user_lists (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  json TEXT NOT NULL,
  updated_at_ms INTEGER NOT NULL,
  PRIMARY KEY (user_id, kind)
);
CREATE TABLE mood_activities (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  label TEXT NOT NULL,
  label_key TEXT NOT NULL,
  source TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  PRIMARY KEY (user_id, kind, label_key)
);
CREATE TABLE notifications (
  id TEXT PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  status TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT,
  data_json TEXT,
  dedupe_key TEXT,
  created_at_ms INTEGER NOT NULL,
  updated_at_ms INTEGER NOT NULL
);
CREATE INDEX notifications_by_user ON notifications(user_id, created_at_ms DESC);
CREATE UNIQUE INDEX notifications_dedupe ON notifications(user_id, dedupe_key) WHERE dedupe_key IS NOT NULL;
)sql",
        // 2: stored AI analyses. Servers before this migration created the table themselves at
        // start, so a database at version 1 may already hold it.
        R"sql(
CREATE TABLE IF NOT EXISTS ai_analyses (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  note_id TEXT NOT NULL,
  input_hash TEXT NOT NULL,
  analysis_json TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  PRIMARY KEY (user_id, note_id)
);
)sql",
        // 3: sign-ins through outside identity providers: one user per provider and subject, and
        // the sign-ins started but not yet come back (single use, kept under the state's hash).
        R"sql(
CREATE TABLE user_identities (
  provider TEXT NOT NULL,
  subject TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  email TEXT,
  email_verified INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  last_sign_in_at_ms INTEGER NOT NULL,
  PRIMARY KEY (provider, subject)
);
CREATE INDEX user_identities_by_user ON user_identities(user_id);
CREATE INDEX user_identities_by_email ON user_identities(email) WHERE email_verified = 1;
CREATE TABLE pending_sign_ins (
  state_hash TEXT PRIMARY KEY,
  provider TEXT NOT NULL,
  redirect_url TEXT NOT NULL,
  code_verifier TEXT NOT NULL,
  nonce TEXT NOT NULL,
  created_at_ms INTEGER NOT NULL,
  expires_at_ms INTEGER NOT NULL
);
CREATE INDEX pending_sign_ins_by_expiry ON pending_sign_ins(expires_at_ms);
)sql",
    };
    return list;
}

[[noreturn]] void fail(sqlite3* db, const std::string& what) {
    throw DatabaseError(what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

}  // namespace

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement& Statement::bind(int index, std::string_view text) {
    sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}
Statement& Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(m_stmt, index, value);
    return *this;
}
Statement& Statement::bind(int index, double value) {
    sqlite3_bind_double(m_stmt, index, value);
    return *this;
}
Statement& Statement::bindNull(int index) {
    sqlite3_bind_null(m_stmt, index);
    return *this;
}
Statement& Statement::bind(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(sqlite3_db_handle(m_stmt), "statement failed");
}

void Statement::run() {
    while (step()) {
    }
}

std::string Statement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
             : std::string();
}
std::optional<std::string> Statement::optText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}
std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}
double Statement::real(int column) const {
    return sqlite3_column_double(m_stmt, column);
}
bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

void Statement::reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

namespace {

sqlite3* openConnection(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw DatabaseError("cannot open database " + path + ": " + message);
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

}  // namespace

const Database*& Database::writerOfThisThread() {
    thread_local const Database* writer = nullptr;
    return writer;
}

Database::HeldReader& Database::readerOfThisThread() {
    thread_local HeldReader held;
    return held;
}

Database::Database(const std::string& path, std::size_t readers) {
    m_db = openConnection(path);
    exec("PRAGMA journal_mode=WAL");
    exec("PRAGMA synchronous=FULL");
    exec("PRAGMA foreign_keys=ON");
    migrate();
    for (std::size_t i = 0; i < readers; ++i) {
        m_readers.push_back(std::unique_ptr<Database>(new Database(path, ReaderTag{})));
        m_idleReaders.push_back(m_readers.back().get());
    }
}

Database::Database(const std::string& path, ReaderTag) {
    m_db = openConnection(path);
    // The pool only reads; a write through it would bypass the writer's lock.
    exec("PRAGMA query_only=ON");
}

Database* Database::acquireReader() {
    std::unique_lock lock(m_poolMutex);
    m_poolFree.wait(lock, [&] { return !m_idleReaders.empty(); });
    Database* reader = m_idleReaders.back();
    m_idleReaders.pop_back();
    return reader;
}

void Database::releaseReader(Database* reader) {
    {
        std::lock_guard lock(m_poolMutex);
        m_idleReaders.push_back(reader);
    }
    m_poolFree.notify_one();
}

void Database::resetActive() {
    for (Statement* st : m_active) st->reset();
    m_active.clear();
}

Database::~Database() {
    m_readers.clear();
    m_statements.clear();
    sqlite3_close(m_db);
}

Statement& Database::prepare(const std::string& sql) {
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql.c_str(), static_cast<int>(sql.size() + 1),
                               SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
            fail(m_db, "prepare failed");
        }
        it = m_statements.emplace(sql, std::make_unique<Statement>(stmt)).first;
    }
    it->second->reset();
    m_active.push_back(it->second.get());
    return *it->second;
}

void Database::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : "unknown error";
        sqlite3_free(error);
        throw DatabaseError("SQL failed: " + message);
    }
}

int Database::changes() const {
    return sqlite3_changes(m_db);
}

void Database::rollback() noexcept {
    if (!sqlite3_get_autocommit(m_db)) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Database::migrate() {
    std::lock_guard lock(m_mutex);
    int version = 0;
    {
        Statement& st = prepare("PRAGMA user_version");
        if (st.step()) version = static_cast<int>(st.integer(0));
        st.reset();
    }
    const auto& list = migrations();
    if (version > static_cast<int>(list.size())) {
        throw DatabaseError("the database was written by a newer kiv-server (schema " +
                            std::to_string(version) + ")");
    }
    for (int v = version; v < static_cast<int>(list.size()); ++v) {
        exec("BEGIN IMMEDIATE");
        try {
            exec(list[static_cast<std::size_t>(v)]);
            exec("PRAGMA user_version=" + std::to_string(v + 1));
            exec("COMMIT");
        } catch (...) {
            rollback();
            throw;
        }
    }
    m_schemaVersion = static_cast<int>(list.size());
}

}  // namespace kiv::server
