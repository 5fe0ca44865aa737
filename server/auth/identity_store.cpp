/*
 * Stores sign-ins that are under way and maps each outside identity to a user, in the tables
 * pending_sign_ins, user_identities and users. A sign-in first goes through addPending, then
 * takePending reads and deletes its row, and resolveUser finds or creates the user. Each store
 * method runs its statements inside one transaction on the shared m_db, so a lookup and the write
 * that depends on it belong together. resolveUser matches on issuer and subject, so rows without
 * an issuer match nothing until adoptIssuer has filled it in.
 */
#include "server/auth/identity_store.h"

namespace kiv::server {

namespace {

std::string lowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Reads the user that both exits of resolveUser answer with. The column order of the SELECT must
// follow the field order of StoredUser, because the values are passed by position.
StoredUser loadUser(Database& db, const std::string& userId) {
    Statement& st = db.prepare(
        "SELECT id, provider, subject, email, name, display_name, avatar_url, settings_json FROM "
        "users WHERE id = ?");
    st.bind(1, std::string_view(userId));
    // Throwing here leaves the transaction with an error, where an empty user would let the
    // sign-in go on without an account.
    if (!st.step()) throw DatabaseError("an identity names a user that does not exist");
    return StoredUser{st.text(0),    st.text(1),    st.text(2),    st.text(3),
                      st.optText(4), st.optText(5), st.optText(6), st.text(7)};
}

}  // namespace

void SqliteIdentityStore::addPending(const PendingSignIn& pending, std::int64_t nowMs) {
    m_db.transaction([&](Database& db) {
        // Sign-ins that people abandon are never taken, so they are swept here whenever a new one
        // begins. A row that expires exactly at nowMs stays.
        db.prepare("DELETE FROM pending_sign_ins WHERE expires_at_ms < ?").bind(1, nowMs).run();
        // An empty browserHash is stored as NULL, and takePending turns NULL back into an empty
        // string.
        db.prepare(
              "INSERT INTO pending_sign_ins (state_hash, provider, redirect_url, code_verifier, "
              "nonce, created_at_ms, expires_at_ms, browser_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, std::string_view(pending.stateHash))
            .bind(2, std::string_view(pending.provider))
            .bind(3, std::string_view(pending.redirectUrl))
            .bind(4, std::string_view(pending.codeVerifier))
            .bind(5, std::string_view(pending.nonce))
            .bind(6, pending.createdAtMs)
            .bind(7, pending.expiresAtMs)
            .bind(8, pending.browserHash.empty() ? std::nullopt
                                                 : std::optional<std::string>(pending.browserHash))
            .run();
    });
}

// Does not look at the expiry, so the caller must compare expiresAtMs itself. The row is gone
// afterwards even if the sign-in then fails.
std::optional<PendingSignIn> SqliteIdentityStore::takePending(const std::string& stateHash) {
    return m_db.transaction([&](Database& db) -> std::optional<PendingSignIn> {
        // Locked, so the same state taken through two servers at once is taken once.
        Statement& st = db.prepare(
            std::string("SELECT provider, redirect_url, code_verifier, nonce, created_at_ms, "
                        "expires_at_ms, browser_hash FROM pending_sign_ins WHERE state_hash = ?") +
            db.forUpdate());
        st.bind(1, std::string_view(stateHash));
        if (!st.step()) return std::nullopt;
        // The state hash comes from the argument, so column 0 is the provider. The values are
        // copied out before the DELETE removes their row.
        PendingSignIn p{
            stateHash,  st.text(0),    st.text(1),    st.text(2),
            st.text(3), st.integer(4), st.integer(5), st.optText(6).value_or(std::string())};
        db.prepare("DELETE FROM pending_sign_ins WHERE state_hash = ?")
            .bind(1, std::string_view(stateHash))
            .run();
        return p;
    });
}

StoredUser SqliteIdentityStore::resolveUser(const OutsideIdentity& identity, bool linkVerifiedEmail,
                                            const StoredUser& created, std::int64_t nowMs) {
    // Lower-cased so that addresses differing only in case match in the linking query below. A new
    // row in users keeps created.email as it was given.
    const std::optional<std::string> email =
        identity.email ? std::optional(lowerAscii(*identity.email)) : std::nullopt;
    return m_db.transaction([&](Database& db) {
        Statement& find =
            db.prepare("SELECT user_id FROM user_identities WHERE issuer = ? AND subject = ?");
        find.bind(1, std::string_view(identity.issuer)).bind(2, std::string_view(identity.subject));
        std::string userId;
        if (find.step()) {
            userId = find.text(0);
            // A known person: the row takes whatever the provider said this time, so an e-mail it
            // no longer sends becomes NULL.
            db.prepare(
                  "UPDATE user_identities SET provider = ?, email = ?, email_verified = ?, "
                  "last_sign_in_at_ms = ? WHERE issuer = ? AND subject = ?")
                .bind(1, std::string_view(identity.provider))
                .bind(2, email)
                .bind(3, std::int64_t{identity.emailVerified ? 1 : 0})
                .bind(4, nowMs)
                .bind(5, std::string_view(identity.issuer))
                .bind(6, std::string_view(identity.subject))
                .run();
            return loadUser(db, userId);
        }
        // Both sides must be verified: the provider vouches for this address, and the stored
        // identity held it verified too. Otherwise claiming someone's address would open their
        // account. Of several matches the oldest identity wins.
        if (linkVerifiedEmail && identity.emailVerified && email) {
            Statement& linked = db.prepare(
                "SELECT user_id FROM user_identities WHERE email = ? AND email_verified = 1 "
                "ORDER BY created_at_ms LIMIT 1");
            linked.bind(1, std::string_view(*email));
            if (linked.step()) userId = linked.text(0);
        }
        if (userId.empty()) {
            // The user is named after the issuer, not the provider id: an id may be renamed or
            // pointed at another issuer, and (issuer, subject) stays unique when it is.
            userId = created.id;
            db.prepare(
                  "INSERT INTO users (id, provider, subject, email, name, display_name, "
                  "settings_json, created_at_ms) VALUES (?, ?, ?, ?, ?, ?, '{}', ?)")
                .bind(1, std::string_view(userId))
                .bind(2, std::string_view(identity.issuer))
                .bind(3, std::string_view(identity.subject))
                .bind(4, std::string_view(created.email))
                .bind(5, created.name)
                .bind(6, created.displayName)
                .bind(7, nowMs)
                .run();
        }
        // Runs for a linked user and for a new one, so the next sign-in finds the person by issuer
        // and subject without going through the e-mail again.
        db.prepare(
              "INSERT INTO user_identities (issuer, provider, subject, user_id, email, "
              "email_verified, created_at_ms, last_sign_in_at_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
            .bind(1, std::string_view(identity.issuer))
            .bind(2, std::string_view(identity.provider))
            .bind(3, std::string_view(identity.subject))
            .bind(4, std::string_view(userId))
            .bind(5, email)
            .bind(6, std::int64_t{identity.emailVerified ? 1 : 0})
            .bind(7, nowMs)
            .bind(8, nowMs)
            .run();
        return loadUser(db, userId);
    });
}

std::int64_t SqliteIdentityStore::adoptIssuer(const std::string& provider,
                                              const std::string& issuer) {
    return m_db.transaction([&](Database& db) {
        // Adopted rows no longer have a NULL issuer, so a second run leaves them alone. The issuer
        // is bound twice, as the new value and in the check for an existing (issuer, subject)
        // pair.
        db.prepare(
              "UPDATE user_identities SET issuer = ? WHERE provider = ? AND issuer IS NULL AND "
              "NOT EXISTS (SELECT 1 FROM user_identities AS known WHERE known.issuer = ? AND "
              "known.subject = user_identities.subject)")
            .bind(1, std::string_view(issuer))
            .bind(2, std::string_view(provider))
            .bind(3, std::string_view(issuer))
            .run();
        // Counted after the update, so it finds just the rows that the NOT EXISTS condition held
        // back.
        Statement& left = db.prepare(
            "SELECT COUNT(*) FROM user_identities WHERE provider = ? AND issuer IS NULL");
        left.bind(1, std::string_view(provider));
        return left.step() ? left.integer(0) : std::int64_t{0};
    });
}

}  // namespace kiv::server
