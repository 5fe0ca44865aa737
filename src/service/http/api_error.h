#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <exception>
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

// NOLINTBEGIN(bugprone-macro-parentheses): the argument is a class name, which takes none.
#define KIV_DERIVED_API_ERROR(Type)                                                   \
    class Type : public ApiClientError {                                              \
    public:                                                                           \
        using ApiClientError::ApiClientError;                                         \
        [[nodiscard]] QString name() const override { return QStringLiteral(#Type); } \
    };
// NOLINTEND(bugprone-macro-parentheses)

KIV_DERIVED_API_ERROR(RefreshRequestError)
KIV_DERIVED_API_ERROR(AuthClientError)
KIV_DERIVED_API_ERROR(BackendClientError)
KIV_DERIVED_API_ERROR(AiClientError)
KIV_DERIVED_API_ERROR(NotificationsClientError)
KIV_DERIVED_API_ERROR(StatsClientError)

#undef KIV_DERIVED_API_ERROR

/// The service refused a note write (status 409) because the note there is not at the version
/// the write was based on: changed elsewhere, or (for a first save sent without a version) it
/// exists already, for instance when the answer to a draft's first save was lost. Carries the
/// service's current record of the note and its version, so that the workspace can compare,
/// keep either side, and save again on top of `currentVersion`. A BackendClientError with
/// `statusCode` 409, `code` "version_conflict" and the record as `details`.
class NoteConflictError : public BackendClientError {
public:
    /// `current`: the note as the service holds it, when known.
    NoteConflictError(ApiErrorData data, std::optional<QJsonObject> current)
        : BackendClientError(std::move(data)), m_current(std::move(current)) {}
    [[nodiscard]] QString name() const override { return QStringLiteral("NoteConflictError"); }
    /// The service's current record of the note (`id`, `title`, `content`, `version`,
    /// `updatedAt`), or none when the service sent none and it could not be read.
    [[nodiscard]] const std::optional<QJsonObject>& currentRecord() const { return m_current; }
    /// The `version` of the current record, or none.
    [[nodiscard]] std::optional<double> currentVersion() const {
        if (!m_current || !m_current->value(QStringLiteral("version")).isDouble())
            return std::nullopt;
        return m_current->value(QStringLiteral("version")).toDouble();
    }

private:
    std::optional<QJsonObject> m_current;
};

/// A failure of the transport itself (no connection, name lookup, refused, reset). Never turned
/// into an ApiClientError.
class TransportError : public std::runtime_error {
public:
    explicit TransportError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

/// A call the service did not finish answering within its time limit (a stalled connection, a
/// renewal that never ends). A kind of TransportError: the call may simply be tried again. Its
/// message is the text for the user, "Сервер не ответил за <n> с".
class NetworkTimeoutError : public TransportError {
public:
    explicit NetworkTimeoutError(qint64 timeoutMs);
    /// The limit that ran out, in milliseconds.
    [[nodiscard]] qint64 timeoutMs() const { return m_timeoutMs; }

private:
    qint64 m_timeoutMs;
};

/// Whether `error` is a failure of the network rather than an answer of the service: a
/// TransportError (no connection, refused, reset) or a NetworkTimeoutError. Such calls may be
/// offered again as they were; cancellations and service errors are not network failures.
[[nodiscard]] bool isNetworkFailure(const std::exception_ptr& error);

/// The error's message when `error` holds an error of any kind, else `fallback`.
QString errorMessageOr(const std::exception_ptr& error, const QString& fallback);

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
std::optional<ServerFault> serverFaultSummary(const std::exception_ptr& error,
                                              const QString& source);

}  // namespace kiv::service
