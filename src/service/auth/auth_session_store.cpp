/*
 * Keeps the current session in memory and mirrors it to two stores: the tokens to the secret
 * store, the user record to the key-value store. signIn() and setTokens() update memory and emit
 * changed() before they await the credential write, so listeners need not wait for it. clear() and
 * reset() also begin a new generation, which forgets the pending settings saves and aborts work
 * tied to the old session.
 */
#include "service/auth/auth_session_store.h"

#include <QJsonDocument>

namespace kiv::service {

AuthSessionStore::AuthSessionStore(SecretStore& secrets, KeyValueStore& values, QObject* parent)
    : QObject(parent), m_secrets(secrets), m_values(values) {}

void AuthSessionStore::setStatus(AuthStatus status) {
    if (m_session.status == status) return;
    m_session.status = status;
    notify();
}

void AuthSessionStore::nextGeneration() {
    // The counter moves before the abort fires, so code woken by the abort already sees the new
    // generation and can tell that its own answer is out of date.
    ++m_generation;
    m_settingsSaves = SettingsSaves{};
    // Swap first: work cancelled here may start new work, which belongs to the next session.
    const auto ending = std::exchange(m_sessionAbort, std::make_unique<AbortController>());
    ending->abort();
}

void AuthSessionStore::reset(AuthSession session) {
    nextGeneration();
    m_session = std::move(session);
    notify();
}

QCoro::Task<> AuthSessionStore::persistTokens(const AuthTokens& tokens) {
    // Serialised before the first co_await, because `tokens` is a reference that may not outlive a
    // suspension.
    const QString text =
        QString::fromUtf8(QJsonDocument(tokens.toJson()).toJson(QJsonDocument::Compact));
    const bool stored = co_await m_secrets.write(QString::fromLatin1(kTokensKey), text);
    // Reflects the latest write alone, so a later success clears it. m_warned is not cleared
    // again, which limits the signal to one per store object.
    m_sessionOnly = !stored;
    if (!stored && !m_warned) {
        m_warned = true;
        Q_EMIT credentialStoreUnavailable();
    }
}

QCoro::Task<> AuthSessionStore::signIn(QJsonObject user, AuthTokens tokens) {
    m_session.status = AuthStatus::Authenticated;
    m_session.user = user;
    m_session.tokens = tokens;
    m_session.error.reset();
    m_values.write(QString::fromLatin1(kUserKey),
                   QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact)));
    notify();
    co_await persistTokens(tokens);
}

QCoro::Task<> AuthSessionStore::setTokens(AuthTokens tokens) {
    m_session.tokens = tokens;
    notify();
    co_await persistTokens(tokens);
}

void AuthSessionStore::adoptTokens(AuthTokens tokens) {
    m_session.tokens = std::move(tokens);
    notify();
}

void AuthSessionStore::setUser(QJsonObject user) {
    // The record is written before `user` is moved into the session below; after the move its
    // content could no longer be relied on.
    m_values.write(QString::fromLatin1(kUserKey),
                   QString::fromUtf8(QJsonDocument(user).toJson(QJsonDocument::Compact)));
    m_session.user = std::move(user);
    m_session.status = AuthStatus::Authenticated;
    m_session.error.reset();
    notify();
}

void AuthSessionStore::setError(std::optional<QString> error) {
    m_session.error = std::move(error);
    notify();
}

QCoro::Task<> AuthSessionStore::clear() {
    nextGeneration();
    m_session = AuthSession{AuthStatus::Anonymous, std::nullopt, std::nullopt, std::nullopt};
    m_values.remove(QString::fromLatin1(kUserKey));
    notify();
    Q_EMIT ended();
    // Comes last because it may suspend: by now the session in memory is anonymous, the user
    // record is removed and both signals have been sent.
    co_await m_secrets.remove(QString::fromLatin1(kTokensKey));
}

std::optional<QString> AuthSessionStore::accessToken() const {
    if (!m_session.tokens) return std::nullopt;
    return m_session.tokens->accessToken;
}

std::optional<QString> AuthSessionStore::refreshToken() const {
    if (!m_session.tokens) return std::nullopt;
    return m_session.tokens->refreshToken;
}

QCoro::Task<std::optional<AuthTokens>> AuthSessionStore::readStoredTokens() {
    const auto text = co_await m_secrets.read(QString::fromLatin1(kTokensKey));
    if (!text) co_return std::nullopt;
    const auto stored = AuthTokens::fromJson(QJsonDocument::fromJson(text->toUtf8()).object());
    // After a failed write the record may be this window's own older pair (whose refresh token
    // the service has replaced); only a pair renewed later, by another window, is taken.
    if (stored && m_sessionOnly && m_session.tokens &&
        stored->expiresAt <= m_session.tokens->expiresAt) {
        // If the pair in memory expires at 2000, a stored one expiring at 1500 or at 2000 is
        // refused and one expiring at 2600 is returned. The equal case counts as the same pair.
        co_return std::nullopt;
    }
    co_return stored;
}

std::optional<QJsonObject> AuthSessionStore::readStoredUser() {
    const auto text = m_values.read(QString::fromLatin1(kUserKey));
    if (!text) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8());
    // Text that does not parse gives a document that is not an object, so a damaged record is
    // treated like an absent one.
    if (!isAcceptableUser(doc.object()) || !doc.isObject()) return std::nullopt;
    return doc.object();
}

}  // namespace kiv::service
