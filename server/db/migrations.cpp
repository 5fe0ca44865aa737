#include "server/db/migrations.h"

namespace kiv::server {

// Numbered migrations: entry i brings the schema from version i to i + 1. Never edit a released
// entry; append a new one, in both dialects (same number, same meaning). PostgreSQL keeps every
// integer in BIGINT: times are milliseconds since the epoch.

const std::vector<std::string>& sqliteMigrations() {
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
        // 4: nothing on SQLite (one server per file); on PostgreSQL, the triggers that tell the
        // other servers about changed notes and notifications.
        "SELECT 1;",
        // 5: the last version of a note id, also of a deleted one, is read when the id is
        // written again.
        "CREATE INDEX note_saves_by_note ON note_saves(user_id, note_id, version);",
        // 6: used, revoked and expired refresh tokens are found by time and purged.
        R"sql(
CREATE INDEX refresh_tokens_by_expiry ON refresh_tokens(expires_at_ms);
CREATE INDEX refresh_tokens_revoked ON refresh_tokens(revoked_at_ms) WHERE revoked_at_ms IS NOT NULL;
CREATE INDEX refresh_tokens_sealed ON refresh_tokens(used_at_ms) WHERE successor_sealed IS NOT NULL;
)sql",
        // 7: nothing on SQLite; on PostgreSQL, a revoked refresh-token family (a logout, a
        // reused token) is announced, so every server ends the event streams of that session.
        "SELECT 1;",
        // 8: an identity is the issuer's subject, not the provider id's: ids can be renamed and
        // several can name one issuer. Rows from before have no issuer until a start that
        // configures their provider id fills it in (OutsideSignIn).
        R"sql(
CREATE TABLE user_identities_keyed (
  issuer TEXT,
  provider TEXT NOT NULL,
  subject TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  email TEXT,
  email_verified INTEGER NOT NULL DEFAULT 0,
  created_at_ms INTEGER NOT NULL,
  last_sign_in_at_ms INTEGER NOT NULL
);
INSERT INTO user_identities_keyed (provider, subject, user_id, email, email_verified,
                                   created_at_ms, last_sign_in_at_ms)
  SELECT provider, subject, user_id, email, email_verified, created_at_ms, last_sign_in_at_ms
  FROM user_identities;
DROP TABLE user_identities;
ALTER TABLE user_identities_keyed RENAME TO user_identities;
CREATE UNIQUE INDEX user_identities_by_issuer ON user_identities(issuer, subject);
CREATE INDEX user_identities_without_issuer ON user_identities(provider) WHERE issuer IS NULL;
CREATE INDEX user_identities_by_user ON user_identities(user_id);
CREATE INDEX user_identities_by_email ON user_identities(email) WHERE email_verified = 1;
)sql",
        // 9: a sign-in for a target away from this machine is bound to the browser that began it:
        // the hash of a one-time cookie that browser got, which its callback must bring.
        "ALTER TABLE pending_sign_ins ADD COLUMN browser_hash TEXT;",
    };
    return list;
}

const std::vector<std::string>& postgresMigrations() {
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
  created_at_ms BIGINT NOT NULL,
  UNIQUE (provider, subject)
);
CREATE TABLE refresh_tokens (
  token_hash TEXT PRIMARY KEY,
  family_id TEXT NOT NULL,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  issued_at_ms BIGINT NOT NULL,
  expires_at_ms BIGINT NOT NULL,
  used_at_ms BIGINT,
  successor_hash TEXT,
  successor_sealed TEXT,
  revoked_at_ms BIGINT
);
CREATE INDEX refresh_tokens_family ON refresh_tokens(family_id);
CREATE TABLE notes (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  id TEXT NOT NULL,
  title TEXT NOT NULL,
  content TEXT NOT NULL,
  version BIGINT NOT NULL,
  created_at_ms BIGINT NOT NULL,
  updated_at_ms BIGINT NOT NULL,
  word_count BIGINT NOT NULL,
  plain_text TEXT NOT NULL,
  preview TEXT NOT NULL,
  search_text TEXT NOT NULL,
  entities_json TEXT,
  mood_json TEXT,
  PRIMARY KEY (user_id, id)
);
CREATE INDEX notes_by_update ON notes(user_id, updated_at_ms DESC, id DESC);
CREATE TABLE note_saves (
  seq BIGSERIAL PRIMARY KEY,
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  note_id TEXT NOT NULL,
  event TEXT NOT NULL,
  saved_at_ms BIGINT NOT NULL,
  word_count BIGINT NOT NULL,
  word_delta BIGINT NOT NULL,
  version BIGINT NOT NULL
);
CREATE INDEX note_saves_by_time ON note_saves(user_id, saved_at_ms);
CREATE TABLE user_lists (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  json TEXT NOT NULL,
  updated_at_ms BIGINT NOT NULL,
  PRIMARY KEY (user_id, kind)
);
CREATE TABLE mood_activities (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  kind TEXT NOT NULL,
  label TEXT NOT NULL,
  label_key TEXT NOT NULL,
  source TEXT NOT NULL,
  created_at_ms BIGINT NOT NULL,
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
  created_at_ms BIGINT NOT NULL,
  updated_at_ms BIGINT NOT NULL
);
CREATE INDEX notifications_by_user ON notifications(user_id, created_at_ms DESC);
CREATE UNIQUE INDEX notifications_dedupe ON notifications(user_id, dedupe_key) WHERE dedupe_key IS NOT NULL;
)sql",
        // 2: stored AI analyses.
        R"sql(
CREATE TABLE IF NOT EXISTS ai_analyses (
  user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  note_id TEXT NOT NULL,
  input_hash TEXT NOT NULL,
  analysis_json TEXT NOT NULL,
  created_at_ms BIGINT NOT NULL,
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
  email_verified BIGINT NOT NULL DEFAULT 0,
  created_at_ms BIGINT NOT NULL,
  last_sign_in_at_ms BIGINT NOT NULL,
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
  created_at_ms BIGINT NOT NULL,
  expires_at_ms BIGINT NOT NULL
);
CREATE INDEX pending_sign_ins_by_expiry ON pending_sign_ins(expires_at_ms);
)sql",
        // 4: every changed note and notification is announced (at commit) to the servers sharing
        // the database, with the setting `kiv.origin` of the writing server, so each can skip its
        // own. Ids only: a receiver reads what it needs.
        R"sql(
CREATE FUNCTION kiv_announce_note() RETURNS trigger LANGUAGE plpgsql AS $$
DECLARE r RECORD;
BEGIN
  IF TG_OP = 'DELETE' THEN r := OLD; ELSE r := NEW; END IF;
  PERFORM pg_notify('kiv_note', json_build_object('origin', current_setting('kiv.origin', true),
                                                  'user', r.user_id, 'id', r.id)::text);
  RETURN NULL;
END $$;
CREATE TRIGGER notes_announce AFTER INSERT OR UPDATE OR DELETE ON notes
  FOR EACH ROW EXECUTE FUNCTION kiv_announce_note();
CREATE FUNCTION kiv_announce_notification() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('kiv_notification',
                    json_build_object('origin', current_setting('kiv.origin', true),
                                      'user', NEW.user_id, 'id', NEW.id)::text);
  RETURN NULL;
END $$;
CREATE TRIGGER notifications_announce AFTER INSERT OR UPDATE ON notifications
  FOR EACH ROW EXECUTE FUNCTION kiv_announce_notification();
)sql",
        // 5: the last version of a note id, also of a deleted one, is read when the id is
        // written again.
        "CREATE INDEX note_saves_by_note ON note_saves(user_id, note_id, version);",
        // 6: used, revoked and expired refresh tokens are found by time and purged.
        R"sql(
CREATE INDEX refresh_tokens_by_expiry ON refresh_tokens(expires_at_ms);
CREATE INDEX refresh_tokens_revoked ON refresh_tokens(revoked_at_ms) WHERE revoked_at_ms IS NOT NULL;
CREATE INDEX refresh_tokens_sealed ON refresh_tokens(used_at_ms) WHERE successor_sealed IS NOT NULL;
)sql",
        // 7: a refresh-token family revoked (a logout, a reused token) is announced at commit
        // with the user and the family, so every server ends the event streams of that session.
        // One row per token changes; identical payloads of one transaction arrive once.
        R"sql(
CREATE FUNCTION kiv_announce_session_end() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('kiv_session_end',
                    json_build_object('origin', current_setting('kiv.origin', true),
                                      'user', NEW.user_id, 'id', NEW.family_id)::text);
  RETURN NULL;
END $$;
CREATE TRIGGER refresh_tokens_announce_revocation AFTER UPDATE OF revoked_at_ms ON refresh_tokens
  FOR EACH ROW WHEN (OLD.revoked_at_ms IS NULL AND NEW.revoked_at_ms IS NOT NULL)
  EXECUTE FUNCTION kiv_announce_session_end();
)sql",
        // 8: an identity is the issuer's subject, not the provider id's: ids can be renamed and
        // several can name one issuer. Rows from before have no issuer until a start that
        // configures their provider id fills it in (OutsideSignIn).
        R"sql(
ALTER TABLE user_identities DROP CONSTRAINT user_identities_pkey;
ALTER TABLE user_identities ADD COLUMN issuer TEXT;
CREATE UNIQUE INDEX user_identities_by_issuer ON user_identities(issuer, subject);
CREATE INDEX user_identities_without_issuer ON user_identities(provider) WHERE issuer IS NULL;
)sql",
        // 9: a sign-in for a target away from this machine is bound to the browser that began it:
        // the hash of a one-time cookie that browser got, which its callback must bring.
        "ALTER TABLE pending_sign_ins ADD COLUMN browser_hash TEXT;",
    };
    return list;
}

const std::vector<std::string>& migrations(Dialect dialect) {
    return dialect == Dialect::Postgres ? postgresMigrations() : sqliteMigrations();
}

}  // namespace kiv::server
