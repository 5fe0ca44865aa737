#pragma once

#include "service/auth/session_manager.h"

#include <QJsonArray>
#include <QJsonObject>

namespace kiv::service {

/// The client of the auth endpoint family. Failures are AuthClientError.
class AuthClient {
public:
    explicit AuthClient(SessionManager& session) : m_session(session) {}

    /// "/auth/<provider>/start?redirect=<redirect>" on the auth base. Sends nothing.
    [[nodiscard]] QString getAuthorizeUrl(const QString& provider, const QString& redirect) const;
    /// The body's `providers` (empty when absent). Plain transport.
    QCoro::Task<QJsonArray> listProviders(AbortSignal signal = {});
    /// The signed-in user; a body without `user` fails with "Me response missing user" (500).
    QCoro::Task<QJsonObject> getMe(AbortSignal signal = {});
    /// PATCH "/auth/me/settings" with `settings`; the answer's whole user ("Settings response
    /// missing user", 500, when absent).
    QCoro::Task<QJsonObject> updateSettings(QJsonObject patch, AbortSignal signal = {});
    /// Revokes the refresh token at the service. Plain transport.
    QCoro::Task<> logout(const QString& refreshToken);

private:
    SessionManager& m_session;
};

}  // namespace kiv::service
