#pragma once

#include <QJsonValue>
#include <QString>

#include <optional>
#include <stdexcept>

namespace kiv::service {

/// What the service said about a failed call.
struct ApiErrorData {
    QString message;
    int statusCode = 0;
    std::optional<QString> code;        // the `error` member of the error body
    std::optional<QJsonValue> details;  // the `details` member of the error body
};

/// A failure the service reported (or a malformed answer, with a status the client set itself).
class ApiClientError : public std::runtime_error {
public:
    explicit ApiClientError(ApiErrorData data)
        : std::runtime_error(data.message.toStdString()), m_data(std::move(data)) {}
    ApiClientError(const QString& message, int statusCode)
        : ApiClientError(ApiErrorData{message, statusCode, std::nullopt, std::nullopt}) {}

    [[nodiscard]] virtual QString name() const { return QStringLiteral("ApiClientError"); }
    [[nodiscard]] const QString& message() const { return m_data.message; }
    [[nodiscard]] int statusCode() const { return m_data.statusCode; }
    [[nodiscard]] const std::optional<QString>& code() const { return m_data.code; }
    [[nodiscard]] const std::optional<QJsonValue>& details() const { return m_data.details; }
    [[nodiscard]] const ApiErrorData& data() const { return m_data; }

private:
    ApiErrorData m_data;
};

#define KIV_DERIVED_API_ERROR(Type)                                                   \
    class Type : public ApiClientError {                                              \
    public:                                                                           \
        using ApiClientError::ApiClientError;                                         \
        [[nodiscard]] QString name() const override { return QStringLiteral(#Type); } \
    };

KIV_DERIVED_API_ERROR(RefreshRequestError)
KIV_DERIVED_API_ERROR(AuthClientError)
KIV_DERIVED_API_ERROR(BackendClientError)
KIV_DERIVED_API_ERROR(AiClientError)
KIV_DERIVED_API_ERROR(NotificationsClientError)
KIV_DERIVED_API_ERROR(StatsClientError)

#undef KIV_DERIVED_API_ERROR

/// A failure of the transport itself (no connection, name lookup, refused, reset). Never turned
/// into an ApiClientError.
class TransportError : public std::runtime_error {
public:
    explicit TransportError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

/// The error's message when `error` holds an error of any kind, else `fallback`.
QString errorMessageOr(std::exception_ptr error, const QString& fallback);

/// What the server error screen shows about a failed load.
struct ServerFault {
    int statusCode = 0;
    QString message;
    std::optional<QString> code;
    QString source;  // "session" or "notes"
};

/// For a BackendClientError with a status from 500 to 599, its summary (message with white space
/// runs made one space and trimmed; when that is empty, longer than 180 characters or an HTML page,
/// "Сервер вернул HTTP <status>."). Nothing for every other value.
std::optional<ServerFault> serverFaultSummary(std::exception_ptr error, const QString& source);

}  // namespace kiv::service
