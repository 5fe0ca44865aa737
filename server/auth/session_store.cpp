/*
 * Runs the SQL for users and refresh tokens, giving each public call one read or one transaction
 * on the shared Database. The one-shot methods do their work inside that callback, while run()
 * wraps the transaction in a SqliteSessionTransaction so that a caller's rule can combine several
 * steps into one commit. Inside such a rule, user() or token() goes first: they take the row locks
 * that the later writes rely on. Placeholders are bound from 1 but result columns are read from 0,
 * so changing a SELECT list means renumbering the reads below it.
 */
#include "server/auth/session_store.h"

namespace kiv::server {

namespace {

// The row fills StoredUser by position, so the SELECT list must keep the struct's field order; two
// swapped text columns would still compile. `lock` is pasted into the SQL unescaped and must only
// ever be fixed text from this code. Plain reads leave it empty.
std::optional<StoredUser> loadUser(Database& db, const std::string& userId, const char* lock = "") {
    Statement& st = db.prepare(std::string("SELECT id, provider, subject, email, name, "
                                           "display_name, avatar_url, settings_json FROM "
                                           "users WHERE id = ?") +
                               lock);
    st.bind(1, std::string_view(userId));
    if (!st.step()) return std::nullopt;
    return StoredUser{st.text(0),    st.text(1),    st.text(2),    st.text(3),
                      st.optText(4), st.optText(5), st.optText(6), st.text(7)};
}

// Shared by addToken, which opens its own transaction, and insertToken, which joins the caller's.
// It sets no used, successor or revoked column, because markUsed and revokeFamily fill those
// later.
void storeToken(Database& db, const NewRefreshToken& token) {
    db.prepare(
          "INSERT INTO refresh_tokens (token_hash, family_id, user_id, issued_at_ms, "
          "expires_at_ms) VALUES (?, ?, ?, ?, ?)")
        .bind(1, std::string_view(token.tokenHash))
        .bind(2, std::string_view(token.familyId))
        .bind(3, std::string_view(token.userId))
        .bind(4, token.issuedAtMs)
        .bind(5, token.expiresAtMs)
        .run();
}

// Opens and commits nothing itself: it borrows the Database handed to a transaction callback, and
// that callback's end decides between commit and rollback. An object kept beyond the callback
// would run its statements outside the transaction.
class SqliteSessionTransaction final : public SessionTransaction {
public:
    explicit SqliteSessionTransaction(Database& db) : m_db(db) {}

    // Locked until the commit: a settings merge through another server waits for this one.
    std::optional<StoredUser> user(const std::string& userId) override {
        return loadUser(m_db, userId, m_db.forUpdate());
    }

    // Replaces the whole settings text without merging. Read the row with user() first in the same
    // transaction, or a change stored in between is lost. An unknown id updates no row and reports
    // nothing.
    void setSettings(const std::string& userId, const std::string& settingsJson) override {
        m_db.prepare("UPDATE users SET settings_json = ? WHERE id = ?")
            .bind(1, std::string_view(settingsJson))
            .bind(2, std::string_view(userId))
            .run();
    }

    // For an unknown hash the inner SELECT yields NULL, which equals no family_id, so nothing is
    // locked and the read below answers nullopt.
    std::optional<StoredRefreshToken> token(const std::string& tokenHash) override {
        if (m_db.dialect() == Dialect::Postgres) {
            // The whole family is locked (in one order, so two rotations cannot deadlock) before
            // its state is read: a rotation or reuse through another server waits for this
            // transaction and then reads what it committed, also tokens it added to the family.
            m_db.prepare(
                    "SELECT token_hash FROM refresh_tokens WHERE family_id = (SELECT family_id "
                    "FROM refresh_tokens WHERE token_hash = ?) ORDER BY token_hash FOR UPDATE")
                .bind(1, std::string_view(tokenHash))
                .run();
        }
        Statement& st = m_db.prepare(
            "SELECT family_id, user_id, expires_at_ms, used_at_ms, successor_hash, "
            "successor_sealed, revoked_at_ms FROM refresh_tokens WHERE token_hash = ?");
        st.bind(1, std::string_view(tokenHash));
        if (!st.step()) return std::nullopt;
        StoredRefreshToken t;
        t.familyId = st.text(0);
        t.userId = st.text(1);
        t.expiresAtMs = st.integer(2);
        // NULL stays an empty optional, which keeps "not used yet" apart from any stored time.
        if (!st.isNull(3)) t.usedAtMs = st.integer(3);
        t.successorHash = st.optText(4);
        t.successorSealed = st.optText(5);
        t.revoked = !st.isNull(6);
        return t;
    }

    // Unknown, used and revoked tokens all give the same nullopt. Expiry is not looked at, so a
    // token past its expires_at_ms still answers its issue time.
    std::optional<std::int64_t> unusedTokenIssuedAt(const std::string& tokenHash) override {
        Statement& st = m_db.prepare(
            "SELECT issued_at_ms FROM refresh_tokens WHERE token_hash = ? AND used_at_ms IS NULL "
            "AND revoked_at_ms IS NULL");
        st.bind(1, std::string_view(tokenHash));
        if (!st.step()) return std::nullopt;
        return st.integer(0);
    }

    void insertToken(const NewRefreshToken& token) override { storeToken(m_db, token); }

    // Overwrites whatever is there: a second call for the same token would replace its first use
    // time and successor. The caller has to check usedAtMs from token() beforehand.
    void markUsed(const std::string& tokenHash, std::int64_t nowMs,
                  const std::string& successorHash, const std::string& successorSealed) override {
        m_db.prepare(
                "UPDATE refresh_tokens SET used_at_ms = ?, successor_hash = ?, successor_sealed = "
                "? WHERE token_hash = ?")
            .bind(1, nowMs)
            .bind(2, std::string_view(successorHash))
            .bind(3, std::string_view(successorSealed))
            .bind(4, std::string_view(tokenHash))
            .run();
    }

    // Skipping rows already revoked keeps their first revocation time, from which purgeTokens
    // counts the grace period. A token revoked at 1000 still says 1000 after another call at 5000.
    void revokeFamily(const std::string& familyId, std::int64_t nowMs) override {
        m_db.prepare(
                "UPDATE refresh_tokens SET revoked_at_ms = ? WHERE family_id = ? AND "
                "revoked_at_ms IS NULL")
            .bind(1, nowMs)
            .bind(2, std::string_view(familyId))
            .run();
    }

private:
    Database& m_db;
};

}  // namespace

std::optional<StoredUser> SqliteSessionStore::findUser(const std::string& userId) {
    return m_db.read([&](Database& db) { return loadUser(db, userId); });
}

bool SqliteSessionStore::userExists(const std::string& userId) {
    return m_db.read([&](Database& db) {
        Statement& st = db.prepare("SELECT 1 FROM users WHERE id = ?");
        st.bind(1, std::string_view(userId));
        return st.step();
    });
}

// Inserts first and looks up afterwards, so new and returning users take the same path. For a
// returning user the stored e-mail and names win over those in `created`, and its avatarUrl and
// settingsJson are never written.
StoredUser SqliteSessionStore::findOrCreateUser(const StoredUser& created, std::int64_t nowMs) {
    return m_db.transaction([&](Database& db) {
        // A first sign-in of one account through two servers at once stores one user: the
        // second insert does nothing and both read the row that won.
        db.prepare(
              "INSERT INTO users (id, provider, subject, email, name, display_name, "
              "settings_json, created_at_ms) VALUES (?, ?, ?, ?, ?, ?, '{}', ?) "
              "ON CONFLICT (provider, subject) DO NOTHING")
            .bind(1, std::string_view(created.id))
            .bind(2, std::string_view(created.provider))
            .bind(3, std::string_view(created.subject))
            .bind(4, std::string_view(created.email))
            .bind(5, created.name)
            .bind(6, created.displayName)
            .bind(7, nowMs)
            .run();
        // Searches by provider and subject because the stored id may differ from created.id: when
        // the insert did nothing, the new id was never stored.
        Statement& find = db.prepare("SELECT id FROM users WHERE provider = ? AND subject = ?");
        find.bind(1, std::string_view(created.provider)).bind(2, std::string_view(created.subject));
        if (!find.step()) throw DatabaseError("the user row vanished while signing in");
        const std::string id = find.text(0);
        return *loadUser(db, id);
    });
}

void SqliteSessionStore::addToken(const NewRefreshToken& token) {
    m_db.transaction([&](Database& db) { storeToken(db, token); });
}

// Goes through SqliteSessionTransaction to get token()'s family lock before the update. The row is
// read before revoking, so its `revoked` flag tells whether the family's token was already revoked
// earlier.
std::optional<StoredRefreshToken> SqliteSessionStore::revokeFamilyOf(const std::string& tokenHash,
                                                                     std::int64_t nowMs) {
    return m_db.transaction([&](Database& db) {
        SqliteSessionTransaction scope(db);
        auto token = scope.token(tokenHash);
        if (token) scope.revokeFamily(token->familyId, nowMs);
        return token;
    });
}

// Used tokens count too, as long as they are unexpired. The strict comparison matches the purge's
// `<=`: a token expiring at 1000 is inactive at 1000 and may be deleted at that same moment.
bool SqliteSessionStore::familyActive(const std::string& familyId, std::int64_t nowMs) {
    return m_db.read([&](Database& db) {
        Statement& st = db.prepare(
            "SELECT 1 FROM refresh_tokens WHERE family_id = ? AND revoked_at_ms IS NULL AND "
            "expires_at_ms > ? LIMIT 1");
        st.bind(1, std::string_view(familyId)).bind(2, nowMs);
        return st.step();
    });
}

// Each of the three steps has its own limit, so a batch of 100 can change up to 300 rows. Whatever
// exceeds a limit waits for the next call.
std::size_t SqliteSessionStore::purgeTokens(std::int64_t nowMs, std::int64_t graceMs,
                                            std::size_t batch) {
    return m_db.transaction([&](Database& db) {
        // Rows another server's rotation holds are left for a later purge: waiting for them
        // could only deadlock with that rotation's own purge.
        const std::string lock = db.dialect() == Dialect::Postgres ? " FOR UPDATE SKIP LOCKED" : "";
        const auto limit = static_cast<std::int64_t>(batch);
        std::size_t changed = 0;
        // A used token stays until it expires: presented again before, it is a reuse and revokes
        // its family. Presented after, it is refused as expired or unknown alike, so the row is
        // no longer needed. A revoked family can never rotate again; its rows only answered
        // "revoked" instead of "unknown".
        db.prepare(
              "DELETE FROM refresh_tokens WHERE token_hash IN (SELECT token_hash FROM "
              "refresh_tokens WHERE expires_at_ms <= ? LIMIT ?" +
              lock + ")")
            .bind(1, nowMs)
            .bind(2, limit)
            .run();
        // Read straight after each statement, since the next one replaces the count.
        changed += static_cast<std::size_t>(db.changes());
        // With nowMs 100000 and graceMs 30000 the cutoff is 70000: a token revoked at 70000 goes,
        // one revoked at 70001 stays.
        db.prepare(
              "DELETE FROM refresh_tokens WHERE token_hash IN (SELECT token_hash FROM "
              "refresh_tokens WHERE revoked_at_ms IS NOT NULL AND revoked_at_ms <= ? LIMIT "
              "?" +
              lock + ")")
            .bind(1, nowMs - graceMs)
            .bind(2, limit)
            .run();
        // Running after both deletes, the last step spends none of its limit on rows they removed.
        // It clears only the sealed text; used_at_ms and successor_hash remain, so token() still
        // reports the token as used.
        changed += static_cast<std::size_t>(db.changes());
        // The sealed successor only serves a presentation within the grace period.
        db.prepare(
              "UPDATE refresh_tokens SET successor_sealed = NULL WHERE token_hash IN (SELECT "
              "token_hash FROM refresh_tokens WHERE successor_sealed IS NOT NULL AND "
              "used_at_ms <= ? LIMIT ?" +
              lock + ")")
            .bind(1, nowMs - graceMs)
            .bind(2, limit)
            .run();
        changed += static_cast<std::size_t>(db.changes());
        return changed;
    });
}

// `scope` lives only for this call, so `fn` must not keep the reference. An exception from `fn`
// passes through uncaught to the database's transaction.
void SqliteSessionStore::run(const std::function<void(SessionTransaction&)>& fn) {
    m_db.transaction([&](Database& db) {
        SqliteSessionTransaction scope(db);
        fn(scope);
    });
}

}  // namespace kiv::server
