/*
 * Converts sign-in data between its stored JSON form and C++ values and checks it on the way in.
 * Reading is all or nothing: a record with a missing or mistyped field yields no value, not a
 * partly filled one. The subject read from an access token lets SessionManager::start drop a
 * stored user who doesn't match the stored tokens.
 */
#include "service/auth/auth_types.h"

#include <QJsonDocument>

namespace kiv::service {

QJsonObject AuthTokens::toJson() const {
    return QJsonObject{{QStringLiteral("accessToken"), accessToken},
                       {QStringLiteral("refreshToken"), refreshToken},
                       {QStringLiteral("expiresAt"), expiresAt}};
}

std::optional<AuthTokens> AuthTokens::fromJson(const QJsonValue& value) {
    if (!value.isObject()) return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue access = o.value(QStringLiteral("accessToken"));
    const QJsonValue refresh = o.value(QStringLiteral("refreshToken"));
    const QJsonValue expires = o.value(QStringLiteral("expiresAt"));
    // A missing key reads as Undefined and fails here too. Empty token texts pass;
    // SessionManager::isFresh treats an empty access token as not fresh.
    if (!access.isString() || !refresh.isString() || !expires.isDouble()) return std::nullopt;
    return AuthTokens{access.toString(), refresh.toString(), expires.toDouble()};
}

bool isAcceptableUser(const QJsonValue& value) {
    if (!value.isObject()) return false;
    const QJsonObject o = value.toObject();
    const auto nonEmptyText = [&](const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isString() && !v.toString().isEmpty();
    };
    const auto optionalText = [&](const char* key) {
        const QJsonValue v = o.value(QLatin1String(key));
        return v.isUndefined() || v.isNull() || v.isString();
    };
    const QJsonValue settings = o.value(QStringLiteral("settings"));
    return nonEmptyText("id") && nonEmptyText("email") && optionalText("name") &&
           optionalText("displayName") && optionalText("avatarUrl") &&
           (settings.isUndefined() || settings.isNull() || settings.isObject());
}

std::optional<QString> tokenSubject(const QString& accessToken) {
    const QStringList parts = accessToken.split(QLatin1Char('.'));
    if (parts.size() < 2) return std::nullopt;
    QByteArray payload = parts[1].toLatin1();
    // The payload is base64url without padding, so it is mapped to the standard alphabet and
    // padded to a multiple of four: 6 characters gain two '='.
    payload.replace('-', '+').replace('_', '/');
    while (payload.size() % 4 != 0) payload.append('=');
    const auto decoded =
        QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded);
    // object() on a document that failed to parse is empty, so this lookup is harmless before the
    // isObject test.
    const QJsonValue sub = doc.object().value(QStringLiteral("sub"));
    if (!doc.isObject() || !sub.isString() || sub.toString().isEmpty()) return std::nullopt;
    return sub.toString();
}

QString authStatusName(AuthStatus status) {
    switch (status) {
        case AuthStatus::Checking:
            return QStringLiteral("checking");
        case AuthStatus::Anonymous:
            return QStringLiteral("anonymous");
        case AuthStatus::Authenticated:
            return QStringLiteral("authenticated");
    }
    // Reached only by a value outside the three enumerators.
    return {};
}

}  // namespace kiv::service
