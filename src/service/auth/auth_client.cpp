/*
 * Talks to the auth endpoints through one SessionManager, which supplies the environment, the
 * clock and the transports. Each network call builds a Request, awaits fetchJson with
 * AuthClientError as the error to raise, and, except for logout, unpacks the part of the body its
 * caller needs. Listing providers and logging out use the plain transport; reading the user and
 * saving settings use the authorized one. The session is held by reference, so it must outlive
 * this client and its running calls.
 */
#include "service/auth/auth_client.h"

#include "service/http/fetch_json.h"

namespace kiv::service {

QString AuthClient::getAuthorizeUrl(const QString& provider, const QString& redirect) const {
    return authUrl(
               QStringLiteral("/auth/") + encodePathSegment(provider) + QStringLiteral("/start"),
               m_session.environment()) +
           queryString({{QStringLiteral("redirect"), redirect}});
}

QCoro::Task<QJsonArray> AuthClient::listProviders(AbortSignal signal) {
    Request request;
    request.url = authUrl(QStringLiteral("/auth/providers"), m_session.environment());
    request.signal = std::move(signal);
    const QJsonValue body = co_await fetchJson(
        request, {&m_session.plainTransport(), raiseAs<AuthClientError>(), &m_session.clock()});
    // toObject() and toArray() turn a value of another type into an empty one, so a body of an
    // unexpected shape yields an empty list here, not an error.
    co_return body.toObject().value(QStringLiteral("providers")).toArray();
}

QCoro::Task<QJsonObject> AuthClient::getMe(AbortSignal signal) {
    Request request;
    request.url = authUrl(QStringLiteral("/auth/me"), m_session.environment());
    request.signal = std::move(signal);
    const QJsonValue body = co_await fetchJson(
        request,
        {&m_session.authorizedTransport(), raiseAs<AuthClientError>(), &m_session.clock()});
    const QJsonValue user = body.toObject().value(QStringLiteral("user"));
    // The 500 is set here, not received. A body that is not an object also ends up here, because
    // looking up "user" in the empty object it converts to gives an undefined value.
    if (!user.isObject()) throw AuthClientError(QStringLiteral("Me response missing user"), 500);
    co_return user.toObject();
}

QCoro::Task<QJsonObject> AuthClient::updateSettings(QJsonObject patch, AbortSignal signal) {
    Request request =
        jsonRequest("PATCH", authUrl(QStringLiteral("/auth/me/settings"), m_session.environment()),
                    QJsonObject{{QStringLiteral("settings"), patch}});
    request.signal = std::move(signal);
    const QJsonValue body = co_await fetchJson(
        request,
        {&m_session.authorizedTransport(), raiseAs<AuthClientError>(), &m_session.clock()});
    const QJsonValue user = body.toObject().value(QStringLiteral("user"));
    if (!user.isObject())
        throw AuthClientError(QStringLiteral("Settings response missing user"), 500);
    co_return user.toObject();
}

QCoro::Task<> AuthClient::logout(const QString& refreshToken) {
    // `refreshToken` is a reference, so it is copied into the request body before the first
    // co_await, after which the caller's string may be gone.
    Request request =
        jsonRequest("POST", authUrl(QStringLiteral("/auth/logout"), m_session.environment()),
                    QJsonObject{{QStringLiteral("refreshToken"), refreshToken}});
    co_await fetchJson(
        request, {&m_session.plainTransport(), raiseAs<AuthClientError>(), &m_session.clock()});
}

}  // namespace kiv::service
